// The framing of the messages the relay passes: each sound one handed on whole, what is not sound never.
#include "platform/accessibility_bus/MessageFraming.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace parlane::platform;

namespace {

// A D-Bus message's bytes, as a connection sends them.
struct MessageBytes {
    bool little = true;
    std::string bytes;

    // Appends zero bytes until the length is a multiple of n; since bytes holds the whole message,
    // alignment is counted from its start, e.g. a size of 13 with pad(8) gains 3 bytes.
    void pad(std::size_t n)
    {
        while (bytes.size() % n)
            bytes += '\0';
    }
    // Aligns to 4, then writes the four bytes least significant first when little, most
    // significant first otherwise: 0x01020304 becomes 04 03 02 01 or 01 02 03 04.
    void u32(std::uint32_t value)
    {
        pad(4);
        for (int i = 0; i < 4; ++i)
            bytes += char(little ? value >> (8 * i) : value >> (8 * (3 - i)));
    }
    // A u32 length that leaves out the trailing nul, then the text and the nul.
    void string(const std::string& text)
    {
        u32(std::uint32_t(text.size()));
        bytes += text;
        bytes += '\0';
    }
    // Unlike a string, a signature has a one-byte length and no alignment before it.
    void signature(const std::string& text)
    {
        bytes += char(text.size());
        bytes += text;
        bytes += '\0';
    }
    // Each header field starts on an 8-byte boundary: the code byte, the signature of its variant,
    // then the value the callback writes.
    void field(char code, const std::string& type, const std::function<void(MessageBytes&)>& value)
    {
        pad(8);
        bytes += code;
        signature(type);
        value(*this);
    }
};

// The path of the messages written here that name one.
const std::string kRoot = "/org/a11y/atspi/accessible/root";

// A call's names, written as header fields where given.
struct Names {
    std::string destination, interface, member;
};

// A message, written field by field: what a sound one holds, and where the test says so what makes it unsound.
struct Spec {
    bool little = true;
    std::uint8_t type = 1; // 1 method call, 2 return, 3 error, 4 signal
    std::uint8_t flags = 0;
    std::uint32_t serial = 1;
    std::optional<std::uint32_t> replySerial;
    Names names;
    std::string signature; // of the body
    std::string body;      // its bytes, from an 8-aligned start
    std::optional<std::uint32_t> unixFds;
};

// The bytes of a string argument.
std::string stringBody(bool little, const std::string& text)
{
    MessageBytes m{little, {}};
    m.string(text);
    return m.bytes;
}

// Writes the 16-byte fixed header, then the header fields, patches their length in at offset 12,
// and pads to 8 so the body starts aligned.
std::string message(const Spec& spec)
{
    // The byte order, type, flags and protocol version 1.
    MessageBytes m{spec.little, {spec.little ? 'l' : 'B', char(spec.type), char(spec.flags), 1}};
    m.u32(std::uint32_t(spec.body.size()));
    m.u32(spec.serial);
    m.u32(0); // the fields' length, below
    // Only calls and signals get the path field, which is why the expected heads of the return and
    // the error have an empty path.
    if (spec.type == 1 || spec.type == 4)
        m.field(1, "o", [](MessageBytes& f) { f.string(kRoot); });
    // A field of a kind no bus sends yet, holding a structure: it is passed over.
    m.field(char(200), "(sai)", [](MessageBytes& f) {
        // A structure aligns to 8, even right after the variant's signature.
        f.pad(8);
        f.string("later");
        // The array's length in bytes: the two 4-byte integers that follow.
        f.u32(8);
        f.u32(1);
        f.u32(2);
    });
    if (spec.replySerial)
        m.field(5, "u", [&](MessageBytes& f) { f.u32(*spec.replySerial); });
    if (spec.type == 3)
        m.field(4, "s", [](MessageBytes& f) { f.string("org.freedesktop.DBus.Error.Failed"); });
    // Empty names are left out, so a signal with no destination or a reply with no names has none
    // of these fields.
    for (const auto& [code, text] :
         {std::pair{6, spec.names.destination}, {2, spec.names.interface}, {3, spec.names.member}}) {
        if (!text.empty())
            m.field(char(code), "s", [&](MessageBytes& f) { f.string(text); });
    }
    if (!spec.signature.empty())
        m.field(8, "g", [&](MessageBytes& f) { f.signature(spec.signature); });
    if (spec.unixFds)
        m.field(9, "u", [&](MessageBytes& f) { f.u32(*spec.unixFds); });
    MessageBytes length{spec.little, {}};
    // Everything past the 16-byte fixed header so far is the field array; the padding added below
    // is not counted.
    length.u32(std::uint32_t(m.bytes.size() - 16));
    m.bytes.replace(12, 4, length.bytes);
    m.pad(8);
    return m.bytes + spec.body;
}

bool sameHead(const MessageFraming::Head& a, const MessageFraming::Head& b)
{
    return a.type == b.type && a.replyExpected == b.replyExpected && a.serial == b.serial &&
        a.replySerial == b.replySerial && a.destination == b.destination && a.interface == b.interface &&
        a.member == b.member && a.signature == b.signature && a.sender == b.sender && a.path == b.path;
}

TEST(BusRelay, TheFramingHandsOnEachSoundMessageWholeAndWhetherItIsOwedAnAnswer)
{
    const Names embed{"org.a11y.atspi.Registry", "org.a11y.atspi.Socket", "Embed"};
    const Names event{"", "org.a11y.atspi.Event.Focus", "Focus"};
    const std::vector<Spec> specs{
        {true, 1, 0, 7, std::nullopt, embed, "s", stringBody(true, "body"), std::nullopt},
        {false, 1, 1, 8, std::nullopt, embed, "", "", std::nullopt},
        {false, 2, 0, 9, 7, {}, "s", stringBody(false, std::string(300, 'x')), std::nullopt},
        {false, 3, 0, 10, 70000, {}, "s", stringBody(false, "e"), std::nullopt},
        {true, 4, 1, 11, std::nullopt, event, "s", stringBody(true, "signal"), std::nullopt},
    };
    // Only the first call, with flags 0, expects an answer; the call with flags 1, the return, the
    // error and the signal do not.
    const std::vector<MessageFraming::Head> expected{
        {1, true, 7, std::nullopt, embed.destination, embed.interface, embed.member, "s", "", kRoot},
        {1, false, 8, std::nullopt, embed.destination, embed.interface, embed.member, "", "", kRoot},
        {2, false, 9, 7, "", "", "", "s", "", ""},
        {3, false, 10, 70000, "", "", "", "s", "", ""},
        {4, false, 11, std::nullopt, "", event.interface, event.member, "s", "", kRoot},
    };
    std::string stream;
    for (const Spec& spec : specs)
        stream += message(spec);
    // The same stream is fed whole, one byte at a time and in 5-byte pieces, so message boundaries
    // fall inside pieces and headers arrive split.
    for (const std::size_t piece : {stream.size(), std::size_t(1), std::size_t(5)}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        MessageFraming framing;
        std::vector<MessageFraming::Head> heads;
        std::string passed;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            ASSERT_TRUE(framing.read(std::string_view(stream).substr(at, piece),
                                     [&](const MessageFraming::Head& head, std::string_view bytes) {
                                         heads.push_back(head);
                                         passed += bytes;
                                     }));
            // By now at + min(piece, rest) bytes have been fed; the framing is mid-message exactly
            // when fewer than that have been handed on.
            EXPECT_EQ(framing.midMessage(), passed.size() < at + std::min(piece, stream.size() - at));
        }
        // Compared with the whole stream, this checks both order and that no byte was lost or
        // added.
        EXPECT_EQ(passed, stream) << "each message handed on whole, as it came";
        ASSERT_EQ(heads.size(), expected.size());
        for (std::size_t i = 0; i < heads.size(); ++i)
            EXPECT_TRUE(sameHead(heads[i], expected[i])) << "message " << i;
    }

    // What the receiving connection would refuse, or could not take without file descriptors: none of it is handed on.
    const Spec call{true, 1, 0, 1, std::nullopt, embed, "", "", std::nullopt};
    std::string otherOrder = message(call);
    // Byte 0 holds the byte order, which must be 'l' or 'B'.
    otherOrder[0] = 'x';
    std::string version = message(call);
    // Byte 3 holds the protocol version, which message always writes as 1.
    version[3] = 2;
    std::string huge = message(call);
    // The body length at offset 4, read little-endian, is 0x10000000.
    huge.replace(4, 4, std::string("\0\0\0\x10", 4)); // a body of 256 MiB
    Spec noMember = call;
    noMember.names.member.clear();
    Spec shortString = call;
    shortString.signature = "s";
    // The length says 5, but only "ab", a nul and padding follow.
    shortString.body = std::string("\x05\0\0\0ab\0\0", 8); // five bytes said, two there
    Spec asksForDescriptor = call;
    asksForDescriptor.signature = "h";
    asksForDescriptor.body = std::string(4, '\0');
    // A body of signature "h" holds a descriptor index, and the header asks for one descriptor.
    asksForDescriptor.unixFds = 1;
    Spec holdsDescriptor = asksForDescriptor;
    // The index is still there, but the header now says no descriptors come with it.
    holdsDescriptor.unixFds = 0;
    struct Broken {
        const char* what;
        std::string bytes;
    };
    for (const Broken& broken : {Broken{"another byte order", otherOrder}, Broken{"another version", version},
                                 Broken{"a body over the bound", huge}, Broken{"a call without a member", message(noMember)},
                                 Broken{"a string longer than its body", message(shortString)},
                                 Broken{"a descriptor asked for", message(asksForDescriptor)},
                                 Broken{"a descriptor's index", message(holdsDescriptor)}}) {
        SCOPED_TRACE(broken.what);
        MessageFraming framing;
        bool handed = false;
        const auto hand = [&](const MessageFraming::Head&, std::string_view) { handed = true; };
        // Each framing is fresh, so one broken message alone is enough to refuse.
        EXPECT_FALSE(framing.read(broken.bytes, hand));
        // After a refusal, even a sound call is refused and nothing is handed on.
        EXPECT_FALSE(framing.read(message(call), hand)) << "it stays broken";
        EXPECT_FALSE(handed);
    }
}

} // namespace
