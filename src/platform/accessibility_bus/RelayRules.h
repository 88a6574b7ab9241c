#pragma once
// What the bus relay refuses to pass to the toolkit's bridge, and which of the toolkit's calls it bounds: Qt 6.4's
// bridge reads the arguments of a call from the bus unchecked, hangs over some of them, and waits on its main thread
// for the answers to others.

#include "platform/accessibility_bus/MessageFraming.h"
#include "platform/accessibility_bus/RefusedCalls.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlane::platform::relay {

// A call from the bus to the toolkit that the relay answers with an error instead: its error's name and message.
struct Refusal {
    const char* error;
    std::string why;
};

// Qt 6.4's bridge reads a call's arguments unchecked: a call of the accessibility interfaces (or of their properties)
// sent short (Properties.Get with one string, Text.GetText with none) ends the program, and so does every
// Properties.GetAll, which it reads as a Get. Those are refused, as refusedCalls names them; none where the call passes.
std::optional<Refusal> refusal(const MessageFraming::Head& call);

// The calls refused for the Qt the program is built with: RefusedCalls.txt, as the build read it, read once.
const std::vector<RefusedCall>& refusedCalls();

// The properties a Properties.Get or Set may name for the Qt the program is built with: ServedProperties.txt, as the
// build read it, read once.
const std::vector<ServedProperty>& servedProperties();

// Refused where a well-formed call (`bytes`) asks for what the toolkit would hang over or end on: a property it does
// not serve (its bridge answers the Get as the call the name makes, reading arguments that are not there), or a Set of
// one it only reads.
std::optional<Refusal> refusalOf(const MessageFraming::Head& call, std::string_view bytes);

// The error reply that `refused` says to call `callSerial` from `caller`.
std::string refusalReply(std::uint32_t callSerial, const std::string& caller, const Refusal& refused,
                         std::uint32_t serial);

// What the toolkit's main thread waits for: every call to the bus itself (Hello, GetNameOwner, AddMatch, which the bus
// answers at once), and the calls by which Qt's accessibility bridge sets itself up (the registry's
// GetRegisteredEvents, made again whenever a screen reader's listener comes or goes, and Embed); of those, the answers
// it reads, by the signature of their arguments (Qt 6.4 reads a GetNameOwner answer's first argument unchecked). Its
// other calls (a key's NotifyListenersSync to the registry, which waits on the screen reader's listener) it gives up
// on itself, within 100 ms.
struct Waited {
    bool bounded = false;
    const char* answer = nullptr; // the signature of the answer it reads; none: it reads none, or checks it itself
};
Waited waitedFor(const MessageFraming::Head& call);

} // namespace parlane::platform::relay
