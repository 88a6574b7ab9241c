#pragma once
// The calls from the bus that the relay answers on the toolkit's behalf (BusRelay.h says why): a text's
// ScrollSubstringTo, and the questions a screen reader asks of a table's selection and of its cells; and the toolkit's
// answer to GetInterfaces, with the selection added to a table's.

#include "platform/accessibility_bus/BusRelay.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace parlane::platform::relay {

inline constexpr const char* kSelection = "org.a11y.atspi.Selection";
inline constexpr const char* kTable = "org.a11y.atspi.Table";

// The text and the characters a Text.ScrollSubstringTo call names; none where it is not one as the bus's screen readers
// make it, which the toolkit is left to answer.
std::optional<TextScroll> textScrollIn(const MessageFraming::Head& head, std::string_view bytes);

// The question a screen reader's call asks of a table's selection or of one of its cells, or of any object's children,
// as libatspi asks it; none where it is not one.
std::optional<TableQuestion> tableQuestionIn(const MessageFraming::Head& head, std::string_view bytes);

// The toolkit's answer to Accessible.GetInterfaces (`bytes`), with the selection added where it says a table; empty
// where it is left as it is.
std::string withSelection(std::string_view bytes, std::uint32_t serial);

} // namespace parlane::platform::relay
