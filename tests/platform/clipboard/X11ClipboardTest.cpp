// The clipboard's X11 layer against other clients of a real X server: a reader that takes large texts in parts,
// a flood of requests, owners that send slowly, late or stop, clipboard managers that keep our text after us, and
// what the clipboard and the workspace hold of the process while they live.
#include "platform/clipboard/X11Clipboard.h"

#include "platform/async/TaskHandle.h"
#include "platform/log/LogCapture.h"
#include "platform/workspace/Workspace.h"
#include "support/ChildTest.h"
#include "support/platform/async/ManualClock.h"
#include "support/ThreadLimit.h"
#include "support/WaitUntil.h"
#include "support/x11/X11Peer.h"
#include "support/x11/X11TestClient.h"
#include "support/x11/peer/ShownText.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

using namespace parlane::platform;
using parlane::testing::shownText;
using parlane::testing::X11Peer;
using parlane::testing::X11TestClient;

namespace {

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
long statusKiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

std::size_t entries(const char* folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

std::string letters(std::size_t size, char first)
{
    std::string text(size, ' ');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = char(first + i % 26);
    return text;
}

// Runs the clipboard's hand-over to the clipboard manager to its end. Its bound passes once `manager` has said
// `boundAfter` ("": at once), whenever the machine let it run; without that, only the manager's answer ends it.
Clipboard::HandOver handedOver(Clipboard& clipboard, X11Peer* manager = nullptr, const char* boundAfter = nullptr)
{
    ManualClock clock;
    std::optional<Clipboard::HandOver> handed;
    auto handing = parlane::platform::spawn([&](std::stop_token) -> QCoro::Task<void> {
        auto handOver = clipboard.handOverToManager(clock);
        handed = co_await std::move(handOver);
    });
    if (boundAfter) {
        if (*boundAfter) {
            EXPECT_EQ(manager->waitFor(boundAfter).substr(0, std::strlen(boundAfter)), boundAfter);
        }
        EXPECT_TRUE(parlane::testing::waitUntil([&] { return handed || clock.sleeperCount() > 0; },
                                                "the hand-over's bound to start"));
        clock.advance(X11Clipboard::kHandOverBound);
    }
    EXPECT_TRUE(parlane::testing::waitUntil([&] { return handed.has_value(); }, "the hand-over to end"));
    return handed.value_or(Clipboard::HandOver::notOurs);
}

class X11ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!X11TestClient::displayNamed())
            GTEST_SKIP() << "no X display";
        ASSERT_TRUE(other.connected());
    }

    unsigned long owner() const
    {
        return XGetSelectionOwner(other.display(), XInternAtom(other.display(), "CLIPBOARD", False));
    }

    X11TestClient other; // first: holds the display's test lock
};

TEST_F(X11ClipboardTest, ATextTooLargeForOneRequestIsServedInParts)
{
    X11Clipboard clipboard;
    ASSERT_TRUE(clipboard.connected());
    X11Peer reader("reader");
    ASSERT_TRUE(reader.started());
    for (const std::size_t size : {std::size_t(4096), std::size_t(20) * 1024 * 1024}) {
        SCOPED_TRACE(size);
        const std::string text = letters(size, 'A');
        clipboard.setText(text);
        EXPECT_EQ(reader.ask("read", "read", 60000), "read " + shownText(text));
    }
    // Two requestors at once, each with a transfer of its own.
    X11Peer second("reader");
    ASSERT_TRUE(second.started());
    const std::string text = letters(std::size_t(20) * 1024 * 1024, 'a');
    clipboard.setText(text);
    reader.send("read");
    second.send("read");
    EXPECT_EQ(reader.waitFor("read", 60000), "read " + shownText(text));
    EXPECT_EQ(second.waitFor("read", 60000), "read " + shownText(text));
}

TEST_F(X11ClipboardTest, ASharedTextIsKeptAsItIsAndServedWhole)
{
    X11Clipboard clipboard;
    ASSERT_TRUE(clipboard.connected());
    X11Peer reader("reader");
    ASSERT_TRUE(reader.started());
    const auto text = std::make_shared<const std::string>(letters(std::size_t(20) * 1024 * 1024, 'k'));
    clipboard.setSharedText(text);
    // The caller's own text, not a copy of it: a copy of tens of MiB would hold the main thread.
    EXPECT_GT(text.use_count(), 1);
    EXPECT_TRUE(clipboard.holds(*text));
    EXPECT_EQ(reader.ask("read", "read", 60000), "read " + shownText(*text));
    clipboard.setText("next");
    EXPECT_EQ(text.use_count(), 1);
}

TEST_F(X11ClipboardTest, AFloodOfRequestsLeavesOurMemoryWhereItWas)
{
    X11Clipboard clipboard;
    ASSERT_TRUE(clipboard.connected());
    const std::string text = letters(1024, 'a');
    clipboard.setText(text);
    X11Peer flood("flood");
    X11Peer reader("reader");
    ASSERT_TRUE(flood.started() && reader.started());

    // The peak from here on: an earlier one of this process (a large text) is forgotten.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = statusKiB("VmRSS");
    ASSERT_EQ(flood.ask("flood 1000000", "flooded", 600000), "flooded");
    // Every request of the flood is on its way to us before this one: once it is answered, we are through them.
    EXPECT_EQ(reader.ask("read", "read", 60000), "read " + shownText(text));
    // The sanitizers keep freed memory in quarantine, so the bound means something only without them. Falling
    // behind such a flood held tens of MiB of it at once, and kept them.
    if (!parlane::testing::sanitizedBuild) {
        EXPECT_LT(statusKiB("VmHWM") - before, 16 * 1024) << "KiB at the peak over the " << before << " before";
    }
    EXPECT_TRUE(clipboard.holds(text));
}

// CLIPBOARD as `target` through `display`, as a program of Xlib's time asks for it (parts too): the bytes and the
// type the owner answered with; none where it refused.
std::optional<std::pair<std::string, Atom>> readAs(Display* display, const char* target)
{
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, window, PropertyChangeMask);
    const Atom property = XInternAtom(display, "PARLANE_TEST_READ", False);
    const Atom incr = XInternAtom(display, "INCR", False);
    XConvertSelection(display, XInternAtom(display, "CLIPBOARD", False), XInternAtom(display, target, False), property,
                      window, CurrentTime);
    XFlush(display);
    const auto next = [&](auto matches) {
        XEvent event{};
        const bool came = parlane::testing::waitUntil(
            [&] { return XCheckIfEvent(display, &event, [](Display*, XEvent* e, XPointer m) {
                return (*reinterpret_cast<decltype(matches)*>(m))(*e) ? True : False;
            }, reinterpret_cast<XPointer>(&matches)); },
            "the clipboard's owner to answer");
        return came ? std::optional(event) : std::nullopt;
    };
    const auto take = [&](Atom& type) {
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, window, property, 0, 0x7fffffff, True, AnyPropertyType, &type, &format, &count,
                           &after, &data);
        std::string bytes(reinterpret_cast<char*>(data), data ? count : 0);
        if (data)
            XFree(data);
        return bytes;
    };
    std::optional<std::pair<std::string, Atom>> read;
    const auto notified = next([&](const XEvent& e) { return e.type == SelectionNotify; });
    if (notified && notified->xselection.property != None) {
        Atom type = None;
        std::string bytes = take(type);
        if (type == incr) {
            bytes.clear();
            for (;;) {
                if (!next([&](const XEvent& e) {
                        return e.type == PropertyNotify && e.xproperty.atom == property &&
                            e.xproperty.state == PropertyNewValue;
                    }))
                    break;
                const std::string part = take(type);
                if (type == None)
                    continue; // the notice of a value taken already (the announcement's own)
                if (part.empty()) {
                    read.emplace(bytes, type);
                    break;
                }
                bytes += part;
            }
        } else {
            read.emplace(bytes, type);
        }
    }
    XDestroyWindow(display, window);
    return read;
}

// Compound text as Xlib reads it, in a UTF-8 locale: the elements of the list it holds, joined by the NUL that
// separates them there.
std::string fromCompoundText(Display* display, const std::string& bytes)
{
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "C.UTF-8");
    XTextProperty property{reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())),
                           XInternAtom(display, "COMPOUND_TEXT", False), 8, bytes.size()};
    char** list = nullptr;
    int count = 0;
    std::string text = "(not read)";
    if (XSupportsLocale() && Xutf8TextPropertyToTextList(display, &property, &list, &count) == Success) {
        text.clear();
        for (int i = 0; i < count; ++i)
            text += (i > 0 ? std::string(1, '\0') : std::string()) + list[i];
        XFreeStringList(list);
    }
    std::setlocale(LC_CTYPE, before.c_str());
    return text;
}

// Programs from before UTF8_STRING (Eterm asks only for STRING) get the text in the targets they know, where that
// target holds all of it, in one piece or in parts; where it cannot, they are refused rather than given another text.
TEST_F(X11ClipboardTest, AnOldProgramReadsOurTextAsStringOrCompoundTextWhereTheyHoldItWhole)
{
    X11Clipboard clipboard;
    ASSERT_TRUE(clipboard.connected());
    Display* display = other.display();
    const Atom compound = XInternAtom(display, "COMPOUND_TEXT", False);

    const std::string latin = "Caf\xc3\xa9 au lait,\n\tplease.";
    clipboard.setText(latin);
    EXPECT_EQ(readAs(display, "STRING"), std::pair(std::string("Caf\xe9 au lait,\n\tplease."), Atom(XA_STRING)));
    const auto asCompound = readAs(display, "COMPOUND_TEXT");
    ASSERT_TRUE(asCompound);
    EXPECT_EQ(asCompound->second, compound);
    EXPECT_EQ(fromCompoundText(display, asCompound->first), latin);
    EXPECT_EQ(readAs(display, "text/plain"), std::nullopt) << "text/plain is ASCII";
    EXPECT_TRUE(
        clipboard.readBy(clipboard.claim(), XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)))
        << "the program read the whole text";

    const std::string wide = "5 \xe2\x82\xac for \xe6\x97\xa5\xe6\x9c\xac, caf\xc3\xa9";
    clipboard.setText(wide);
    EXPECT_EQ(readAs(display, "STRING"), std::nullopt) << "no Latin-1 form for all of it";
    const Window ofTheReader = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    EXPECT_FALSE(clipboard.readBy(clipboard.claim(), ofTheReader)) << "a refusal is no read";
    const auto wideCompound = readAs(display, "COMPOUND_TEXT");
    ASSERT_TRUE(wideCompound);
    EXPECT_EQ(fromCompoundText(display, wideCompound->first), wide);
    EXPECT_TRUE(clipboard.readBy(clipboard.claim(), ofTheReader));

    // A NUL, which Xlib reads as the end of one text of a list and the start of the next: what follows it is read
    // as it was written, not as Latin-1.
    const std::string withNul = std::string("5 \xe2\x82\xac\0\xe2\x82\xac, \xe6\x97\xa5\0caf\xc3\xa9", 20);
    clipboard.setText(withNul);
    const auto nulCompound = readAs(display, "COMPOUND_TEXT");
    ASSERT_TRUE(nulCompound);
    EXPECT_EQ(fromCompoundText(display, nulCompound->first), withNul);

    // In parts: the converted text is what goes, counted against the claim's text.
    const std::string large = letters(std::size_t(3) * 1024 * 1024, 'a') + "\xc3\xa9";
    clipboard.setText(large);
    const auto inParts = readAs(display, "STRING");
    ASSERT_TRUE(inParts);
    EXPECT_EQ(inParts->first, letters(std::size_t(3) * 1024 * 1024, 'a') + "\xe9");
    EXPECT_EQ(inParts->second, Atom(XA_STRING));
    EXPECT_EQ(readAs(display, "text/plain"), std::nullopt);
    clipboard.setText("plain");
    EXPECT_EQ(readAs(display, "text/plain"), std::pair(std::string("plain"), XInternAtom(display, "text/plain", False)));
}

// What each text target holds of a Latin-1 letter, a dash and the euro sign, which Latin-1 lacks. TEXT leaves the
// form to us: Latin-1 as STRING where that holds the whole text, as every program that asks for TEXT reads it (xedit
// takes whatever comes as Latin-1), else refused. Athena's text then asks for COMPOUND_TEXT and STRING and reads them
// as Latin-1 too: a program refused TEXT gets no compound text either, another program does.
TEST_F(X11ClipboardTest, EachTextTargetHoldsTheTextInItsOwnFormOrIsRefused)
{
    X11Clipboard clipboard;
    ASSERT_TRUE(clipboard.connected());
    Display* display = other.display();
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom compound = XInternAtom(display, "COMPOUND_TEXT", False);
    const Atom plain = XInternAtom(display, "text/plain", False);
    using Served = std::optional<std::pair<std::string, Atom>>;
    const std::string kBack = "\x1b%@\x1b(B\x1b-A";
    struct Case {
        std::string text;
        Served utf8, asText, compoundText, string, textPlain;
    };
    const Case cases[] = {
        {"caf\xc3\xa9", std::pair("caf\xc3\xa9", utf8), std::pair("caf\xe9", XA_STRING),
         std::pair("caf\xe9", compound), std::pair("caf\xe9", XA_STRING), std::nullopt},
        {"a \xe2\x80\x94 b", std::pair("a \xe2\x80\x94 b", utf8), std::nullopt,
         std::pair("a \x1b%G\xe2\x80\x94" + kBack + " b", compound), std::nullopt, std::nullopt},
        {"5 \xe2\x82\xac", std::pair("5 \xe2\x82\xac", utf8), std::nullopt,
         std::pair("5 \x1b%G\xe2\x82\xac" + kBack, compound), std::nullopt, std::nullopt},
        {"plain", std::pair("plain", utf8), std::pair("plain", XA_STRING), std::pair("plain", compound),
         std::pair("plain", XA_STRING), std::pair("plain", plain)},
    };
    Display* another = XOpenDisplay(nullptr);
    ASSERT_NE(another, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        clipboard.setText(c.text);
        EXPECT_EQ(readAs(another, "UTF8_STRING"), c.utf8);
        EXPECT_EQ(readAs(another, "COMPOUND_TEXT"), c.compoundText);
        EXPECT_EQ(readAs(another, "STRING"), c.string);
        EXPECT_EQ(readAs(another, "text/plain"), c.textPlain);
        EXPECT_EQ(readAs(display, "TEXT"), c.asText);
        const Window ofTheReader = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        EXPECT_EQ(clipboard.refusedTo(clipboard.claim(), ofTheReader), !c.asText) << "a refusal is told";
        // Athena's order after a refusal: what it reads is Latin-1 or nothing.
        EXPECT_EQ(readAs(display, "COMPOUND_TEXT"), c.asText ? c.compoundText : std::nullopt);
        EXPECT_EQ(readAs(display, "STRING"), c.string);
        EXPECT_EQ(clipboard.refusedTo(clipboard.claim(), ofTheReader), !c.asText);
    }
    XCloseDisplay(another);
}

// A program that asks only for a target that cannot hold our text pastes nothing: that is known, per text, until it
// reads the text in another target. A target we never offered is no such refusal.
TEST_F(X11ClipboardTest, AProgramRefusedOurTextForItsTargetIsKnownUntilItReadsItInAnother)
{
    X11Clipboard clipboard;
    ASSERT_TRUE(clipboard.connected());
    Display* display = other.display();
    const Window ofTheReader = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const std::string wide = "5 \xe2\x82\xac now";
    struct Case {
        const char* what;
        std::string text;
        const char* target;
        bool refused;
    };
    const Case cases[] = {
        {"STRING, outside Latin-1", wide, "STRING", true},
        {"text/plain, outside ASCII", "caf\xc3\xa9", "text/plain", true},
        {"STRING, all Latin-1", "caf\xc3\xa9", "STRING", false},
        {"a target never offered", wide, "image/png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clipboard.setText(c.text);
        EXPECT_FALSE(clipboard.refusedTo(clipboard.claim(), ofTheReader)) << "a new text, not asked for yet";
        readAs(display, c.target);
        EXPECT_EQ(clipboard.refusedTo(clipboard.claim(), ofTheReader), c.refused);
        EXPECT_FALSE(clipboard.primarySelection()->refusedTo(clipboard.primarySelection()->claim(), ofTheReader))
            << "asked of the clipboard only";
    }

    clipboard.setText(wide);
    EXPECT_EQ(readAs(display, "STRING"), std::nullopt);
    EXPECT_TRUE(clipboard.refusedTo(clipboard.claim(), ofTheReader));
    EXPECT_FALSE(clipboard.readBy(clipboard.claim(), ofTheReader));
    EXPECT_EQ(readAs(display, "UTF8_STRING"), std::pair(wide, XInternAtom(display, "UTF8_STRING", False)));
    EXPECT_TRUE(clipboard.readBy(clipboard.claim(), ofTheReader));
    EXPECT_FALSE(clipboard.refusedTo(clipboard.claim(), ofTheReader)) << "it asked again and has the text";
}

// The read's bounds are on a clock that moves only once the owner has sent its next part (which it does only after
// we took the one before), however slowly a busy machine runs it: less than the silence bound between parts, more
// in all.
TEST_F(X11ClipboardTest, AReadLastsWhileTheOwnerKeepsSendingAndEndsWhenItFallsSilent)
{
    ManualClock clock;
    X11Clipboard clipboard(X11Clipboard::kSilenceBound, X11Clipboard::kFirstAnswerBound, &clock);
    ASSERT_TRUE(clipboard.connected());
    // The read on a thread of its own, while this one moves the clock.
    const auto read = [&](const std::function<void(const std::atomic<bool>& ended)>& meanwhile) {
        std::optional<std::string> text;
        std::atomic<bool> ended = false;
        std::thread reader([&] {
            text = clipboard.text();
            ended = true;
        });
        meanwhile(ended);
        reader.join();
        return text;
    };
    {
        X11Peer slow("clipboard-slow");
        ASSERT_TRUE(slow.started());
        // Each step is under half the bound: the clock may move twice before we take the part sent last.
        const auto step = X11Clipboard::kSilenceBound * 2 / 5;
        // Five parts of letters, then the empty one that ends the transfer.
        const auto text = read([&](const std::atomic<bool>&) {
            for (int part = 1; part <= 5; ++part) {
                EXPECT_EQ(slow.waitFor("part"), "part " + std::to_string(part));
                clock.advance(step);
            }
            EXPECT_EQ(slow.waitFor("part"), "part 6");
        });
        ASSERT_GT(step * 5, X11Clipboard::kSilenceBound) << "longer than the silence bound in all";
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(shownText(*text), shownText(letters(300000, 'a')));
    }
    X11Peer stalling("clipboard-stalling"); // silent after its first part
    ASSERT_TRUE(stalling.started());
    parlane::platform::LogCapture log;
    const auto text = read([&](const std::atomic<bool>& ended) {
        EXPECT_EQ(stalling.waitFor("part"), "part 1");
        EXPECT_TRUE(parlane::testing::waitUntil(
            [&] {
                clock.advance(X11Clipboard::kSilenceBound);
                return ended.load();
            },
            "the read to end"));
    });
    EXPECT_FALSE(text.has_value());
    EXPECT_TRUE(log.contains("the clipboard's text could not be read: its owner (window class \"ParlanePeerCopy\") sent "
                             "nothing for 400 ms before its end"));
}

TEST_F(X11ClipboardTest, AnOwnerSlowToAnswerIsWaitedForAndOneThatNeverAnswersIsNamedInAWarning)
{
    {
        // Its first answer comes well past the silence between parts, as a busy program's does. The stand-in's delay
        // is stretched by a busy machine: the first answer's bound here is one that only a hang reaches.
        X11Clipboard patient(X11Clipboard::kSilenceBound, parlane::testing::waitLimit);
        ASSERT_TRUE(patient.connected());
        X11Peer late("clipboard-late");
        ASSERT_TRUE(late.started());
        EXPECT_EQ(patient.text(), "peer secret");
    }
    X11Clipboard clipboard;
    ASSERT_TRUE(clipboard.connected());
    X11Peer silent("clipboard-silent");
    ASSERT_TRUE(silent.started());
    parlane::platform::LogCapture log;
    EXPECT_EQ(clipboard.text(), std::nullopt);
    std::vector<parlane::platform::LogRecord> warnings;
    for (const auto& record : log.records())
        if (record.level == parlane::platform::LogLevel::warning)
            warnings.push_back(record);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message, "the clipboard's text could not be read: its owner (window class \"ParlanePeerCopy\") "
                                   "did not answer within 2000 ms");
}

// A desktop whose clipboard manager saves only when asked: asked at the end, it holds our text once we are gone. One
// that watches the clipboard read the text when it was set, and is not asked.
TEST_F(X11ClipboardTest, OurTextHandedToTheClipboardManagerStaysAfterUs)
{
    struct Case {
        const char* keeper;
        std::string text;
        bool watches = false;
    };
    const Case cases[] = {
        {"clipboard-keeper", "kept words"},
        {"clipboard-keeper", letters(300000, 'a')}, // in parts
        {"clipboard-several-keeper", "kept words"}, // every target in one request
        {"clipboard-watching-keeper", "kept words", true},
        {"clipboard-watching-keeper", letters(300000, 'a'), true},
    };
    for (const auto& [mode, text, watches] : cases) {
        SCOPED_TRACE(::testing::Message() << mode << " " << text.size());
        X11Peer keeper(mode);
        ASSERT_TRUE(keeper.started());
        auto clipboard = std::make_unique<X11Clipboard>();
        ASSERT_TRUE(clipboard->connected());
        clipboard->setText(text);
        if (watches) {
            EXPECT_EQ(keeper.waitFor("read", 60000), "read " + shownText(text));
            EXPECT_EQ(handedOver(*clipboard), Clipboard::HandOver::alreadyRead);
        } else {
            EXPECT_EQ(handedOver(*clipboard), Clipboard::HandOver::saved);
            EXPECT_EQ(keeper.waitFor("saved", 60000), "saved " + shownText(text));
        }
        clipboard.reset();
        EXPECT_EQ(keeper.waitFor("took over", 60000), "took over");
        // A request made before we went would have come before our going.
        EXPECT_EQ(std::count(keeper.lines().begin(), keeper.lines().end(), "asked to save"), watches ? 0 : 1);
        X11Peer reader("reader");
        ASSERT_TRUE(reader.started());
        EXPECT_EQ(reader.ask("read", "read", 60000), "read " + shownText(text));
    }
}

// The log says what the manager answered, or, without a yes, what holds at the end: whether it took the clipboard
// over or read our text since it was set. Only a text known to end with us is warned of. A manager that reads only
// after a while but answers in time is no failure. The bound passes only after the manager has done what it does.
TEST_F(X11ClipboardTest, TheHandOverIsJudgedByTheClipboardManagersAnswerOrWhatItHasDone)
{
    using HandOver = Clipboard::HandOver;
    struct Case {
        const char* what;
        const char* manager; // none: no clipboard manager runs
        const char* copy;    // another program's copy after ours
        const char* earlier; // a text of ours before "ours", on the clipboard from the same window
        const char* boundAfter; // the manager's line after which the hand-over's bound passes; none: it answers
        HandOver handed;
        std::vector<std::string> said; // at notice level and above, as "<level> <message>"
    };
    const Case cases[] = {
        {"no manager", nullptr, nullptr, nullptr, nullptr, HandOver::noManager,
         {"notice no clipboard manager runs: the clipboard's text ends with us"}},
        {"another program's copy", "clipboard-keeper", "clipboard-text", nullptr, nullptr, HandOver::notOurs, {}},
        {"a manager slow to read", "clipboard-slow-keeper", nullptr, nullptr, nullptr, HandOver::saved,
         {"notice the clipboard manager has copied the clipboard's text"}},
        {"a manager that refuses", "clipboard-refusing-keeper", nullptr, nullptr, nullptr, HandOver::refused,
         {"warning the clipboard manager refused to copy the clipboard's text: it ends with us"}},
        {"a manager that reads and never answers", "clipboard-mute-keeper", nullptr, nullptr, "saved ours",
         HandOver::readUnanswered,
         {"notice the clipboard manager has read the clipboard's text but not answered within 2000 ms"}},
        {"a manager that never answers", "clipboard-deaf-keeper", nullptr, nullptr, "", HandOver::unanswered,
         {"warning the clipboard manager neither read the clipboard's text nor answered within 2000 ms: it ends with "
          "us"}},
        {"a manager that takes the clipboard over and never answers", "clipboard-seizing-keeper", nullptr, nullptr,
         "took over", HandOver::takenOver,
         {"notice the clipboard manager has taken the clipboard over but not answered within 2000 ms"}},
        {"a manager that read the text when it was set", "clipboard-watching-keeper", nullptr, nullptr, nullptr,
         HandOver::alreadyRead,
         {"notice the clipboard manager has read the clipboard's text already: it is not asked to save it"}},
        {"a manager that read an earlier text only", "clipboard-watching-keeper", nullptr, "earlier", "asked to save",
         HandOver::unanswered,
         {"warning the clipboard manager neither read the clipboard's text nor answered within 2000 ms: it ends with "
          "us"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<X11Peer> manager, copy;
        if (c.manager) {
            manager.emplace(c.manager);
            ASSERT_TRUE(manager->started());
        }
        // It reads the text of each new owner of the clipboard: a second text from the same window it does not see.
        const bool watches = c.manager && std::string(c.manager) == "clipboard-watching-keeper";
        X11Clipboard clipboard;
        ASSERT_TRUE(clipboard.connected());
        if (c.earlier) {
            clipboard.setText(c.earlier);
            if (watches) {
                EXPECT_EQ(manager->waitFor("read"), std::string("read ") + c.earlier);
            }
        }
        clipboard.setText("ours");
        if (watches && !c.earlier) {
            EXPECT_EQ(manager->waitFor("read"), "read ours");
        }
        if (c.copy) {
            copy.emplace(c.copy);
            ASSERT_TRUE(copy->started());
        }
        parlane::platform::LogCapture log;
        EXPECT_EQ(handedOver(clipboard, manager ? &*manager : nullptr, c.boundAfter), c.handed);
        std::vector<std::string> said;
        for (const auto& record : log.records())
            if (record.level >= parlane::platform::LogLevel::notice)
                said.push_back(std::string(parlane::platform::toRaw(record.level)) + " " + record.message);
        EXPECT_EQ(said, c.said);
        if (copy) {
            EXPECT_TRUE(manager->waitFor("saved", 0).empty()) << "nothing of another program's is saved as ours";
        }
    }
}

TEST_F(X11ClipboardTest, AReadAsideLeavesTheMainThreadFreeAndEndsWithItsClipboard)
{
    // Only the clipboard's going can end a read of an owner that stops sending before this bound.
    auto clipboard = std::make_unique<X11Clipboard>(std::chrono::minutes(10));
    ASSERT_TRUE(clipboard->connected());
    for (const char* mode : {"clipboard-slow", "clipboard-stalling"}) {
        SCOPED_TRACE(mode);
        X11Peer owner(mode);
        ASSERT_TRUE(owner.started());
        std::optional<std::optional<std::string>> read;
        auto reading = parlane::platform::spawn([&](std::stop_token) -> QCoro::Task<void> {
            auto aside = clipboard->textAside();
            read = co_await std::move(aside);
        });
        // The slow owner takes over a second to send its text: a read that held the caller would be over.
        EXPECT_FALSE(read) << "the main thread is free while the owner sends";
        if (std::string(mode) == "clipboard-stalling")
            clipboard.reset();
        ASSERT_TRUE(parlane::testing::waitUntil([&] { return read.has_value(); }, "the read to end"));
        if (clipboard) {
            ASSERT_TRUE(*read);
            EXPECT_EQ(shownText(**read), shownText(letters(300000, 'a')));
        } else {
            EXPECT_EQ(*read, std::nullopt);
        }
    }
}

// What main makes and hands down holds nothing of the process once it goes.
TEST_F(X11ClipboardTest, ThreadsAndConnectionsEndWithTheirOwners)
{
    struct Case {
        const char* what;
        std::function<std::shared_ptr<void>()> make;
        std::size_t threads; // its own
        bool claims;         // the clipboard
    };
    const Case cases[] = {
        {"clipboard",
         [] {
             auto clipboard = std::make_shared<X11Clipboard>();
             clipboard->setText("held");
             return clipboard;
         },
         1, true},
        {"workspace", [] { return std::make_shared<X11Workspace>(); }, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t threads = entries("/proc/self/task");
        const std::size_t files = entries("/proc/self/fd");
        auto owned = c.make();
        EXPECT_GT(entries("/proc/self/fd"), files) << "a connection of its own";
        EXPECT_EQ(entries("/proc/self/task"), threads + c.threads);
        EXPECT_EQ(owner() != 0, c.claims);
        owned.reset();
        EXPECT_EQ(entries("/proc/self/task"), threads);
        EXPECT_EQ(entries("/proc/self/fd"), files);
        // The server drops a closed connection's selections once it has seen it close.
        EXPECT_TRUE(parlane::testing::waitUntil([&] { return owner() == 0; }, "the clipboard to have no owner"));
    }
}

} // namespace

namespace {

// Room for only `room` more open files: the limit is put just above the lowest `room` unused descriptors.
class FileLimit {
public:
    explicit FileLimit(int room)
    {
        ::getrlimit(RLIMIT_NOFILE, &before_);
        int end = 0;
        for (int found = 0; found < room; ++end)
            if (::fcntl(end, F_GETFD) < 0)
                ++found;
        rlimit lowered = before_;
        lowered.rlim_cur = rlim_t(end);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~FileLimit() { ::setrlimit(RLIMIT_NOFILE, &before_); }
    FileLimit(const FileLimit&) = delete;
    FileLimit& operator=(const FileLimit&) = delete;

private:
    rlimit before_{};
};

// Run by the next test as a process of its own, whose address space and open files it may limit.
TEST(X11ClipboardChild, DISABLED_MeetsAThreadLimitAndAFileLimit)
{
    ASSERT_TRUE(X11TestClient::displayNamed());
    parlane::platform::LogCapture log;
    const std::size_t files = entries("/proc/self/fd");
    {
        const parlane::testing::ThreadLimit limit;
        const X11Clipboard clipboard;
        EXPECT_FALSE(clipboard.connected()) << "no thread serves it";
    }
    EXPECT_TRUE(log.contains("cannot start the clipboard's serving thread (Resource temporarily unavailable); its X "
                             "connections are closed"));
    EXPECT_EQ(entries("/proc/self/fd"), files) << "both connections closed";
    {
        const FileLimit limit(2); // the two connections, and no more
        const X11Clipboard clipboard;
        EXPECT_FALSE(clipboard.connected()) << "its thread could not be woken";
    }
    EXPECT_TRUE(
        log.contains("cannot make the clipboard's wake-up (Too many open files); its X connections are closed"));
    EXPECT_EQ(entries("/proc/self/fd"), files);

    // The process goes on: a clipboard made now serves.
    X11Clipboard clipboard;
    ASSERT_TRUE(clipboard.connected());
    clipboard.setText("served");
    X11Peer reader("reader");
    ASSERT_TRUE(reader.started());
    EXPECT_EQ(reader.ask("read", "read"), "read served");
    std::cout << "ended" << std::endl;
}

TEST(X11ClipboardLimits, AClipboardWhoseThreadOrWakeUpCannotBeMadeLeavesNothingAndTheProcessGoesOn)
{
    if (!X11TestClient::displayNamed())
        GTEST_SKIP() << "no X display";
    parlane::testing::ChildTest child("X11ClipboardChild.DISABLED_MeetsAThreadLimitAndAFileLimit", {});
    EXPECT_FALSE(child.waitFor("ended").empty()) << child.output();
    EXPECT_FALSE(child.waitFor("[  PASSED  ] 1 test").empty()) << child.output();
}

} // namespace
