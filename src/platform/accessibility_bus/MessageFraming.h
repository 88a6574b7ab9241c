#pragma once
// The D-Bus messages the bus relay passes on: a stream read a piece at a time, each message handed on only once it is
// whole and sound.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace parlane::platform {

// A stream of D-Bus messages, read a piece at a time and handed on whole, each one read by libdbus as the receiving
// connection will read it and found sound.
class MessageFraming {
public:
    struct Head {
        std::uint8_t type = 0; // 1 method call, 2 return, 3 error, 4 signal
        bool replyExpected = false;
        std::uint32_t serial = 0;
        std::optional<std::uint32_t> replySerial;
        std::string destination, interface, member; // empty where the message names none
        std::string signature;                      // of its arguments
        std::string sender, path;                   // empty where the message names none
    };
    // Reads `bytes`, handing `onMessage` each message as soon as it is whole and sound, with its bytes; false where the
    // stream is not sound D-Bus messages (from then on it stays false). A message that asks for file descriptors or
    // holds one is not sound here: none pass.
    bool read(std::string_view bytes, const std::function<void(const Head&, std::string_view)>& onMessage);
    // Whether part of a message has been read.
    bool midMessage() const { return !message_.empty(); }

private:
    static constexpr std::size_t kFixedHeader = 16;
    bool pass(const std::function<void(const Head&, std::string_view)>& onMessage) const;

    std::string message_; // the current message, as far as it has come
    std::size_t size_ = 0; // its length, once its fixed header is read
    bool broken_ = false;
};

} // namespace parlane::platform
