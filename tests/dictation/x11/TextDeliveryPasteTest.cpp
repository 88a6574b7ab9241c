// A real paste: the application's clipboard owns the CLIPBOARD selection, XTest posts Ctrl+V into a test
// window of another process, which asks for the selection and reads the delivered text. Other programs'
// copies (a text, an image, files, an owner that never answers) come from a further peer process.
#include "PasteFixture.h"

#include "dictation/TextDelivery.h"

#include "support/platform/async/ManualClock.h"
#include "platform/async/TaskHandle.h"
#include "platform/async/Worker.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/keys/KeyEventPoster.h"
#include "platform/workspace/Workspace.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "support/dictation/Delivered.h"
#include "support/x11/X11Peer.h"
#include "support/x11/X11TestClient.h"
#include "support/x11/peer/ShownText.h"
#include "support/platform/workspace/FakeWindowInspector.h"

#include <gtest/gtest.h>

#include "platform/clipboard/X11Clipboard.h"
#include "platform/log/LogCapture.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <X11/Xlib.h>

#include <chrono>
#include <optional>

using namespace parlane;
using parlane::testing::Paste;
using parlane::testing::delivered;
using parlane::testing::kPatientRead;
using parlane::testing::onX11;
using parlane::testing::X11Peer;
using parlane::testing::X11TestClient;
using platform::RunningApplication;

namespace {

// The program's clipboard holding "old", which a clipboard manager peer (another program than the window's) has taken
// over, and a delivery into a peer window whose outcomes are kept.
struct ManagedPaste {
    explicit ManagedPaste(const char* mode)
    {
        clipboard.setText("old");
        manager = X11Peer::ofAnotherProgram(mode, folder.path());
    }
    bool started() { return paste.started() && manager->started() && manager->waitFor("took").ends_with(" old"); }
    DeliveryRoute deliver()
    {
        return delivered(paste.delivery.deliver("dictated text", paste.target(), true, false,
                                                [this](DeliveryOutcome told) { outcomes.push_back(told); }));
    }

    platform::QtClipboard clipboard{kPatientRead};
    Paste paste{clipboard};
    const parlane::testing::TempDir folder;
    std::unique_ptr<X11Peer> manager;
    std::vector<DeliveryOutcome> outcomes;
};

TEST(TextDeliveryPaste, PastesIntoTheActiveWindow)
{
    if (!onX11())
        GTEST_SKIP() << "no X display";
    X11TestClient other;
    ASSERT_TRUE(other.connected());
    X11Peer window("window");
    ASSERT_TRUE(window.started());

    platform::ManualClock clock;
    platform::QtClipboard clipboard{kPatientRead};
    clipboard.setText("old");
    platform::X11Workspace workspace;
    platform::XTestKeyPoster keys;
    platform::FakeWindowInspector inspector;
    TextDelivery delivery({clipboard, keys, workspace, {}, {}, &inspector}, clock);
    const RunningApplication target{pid_t(window.pid()), window.window(), "ParlanePeer"};

    ASSERT_EQ(delivered(delivery.deliver("  dictated text\n", target, true, false)), DeliveryRoute::paste);
    EXPECT_TRUE(workspace.isActive(target)) << "activated at once";
    EXPECT_TRUE(window.keyLines().empty()) << "no keys before the paste delay";
    clock.advance(TextDelivery::kPasteDelaySeconds);
    EXPECT_EQ(window.waitFor("paste"), "paste dictated text");
    // The peer reads the clipboard at the chord's press and takes the releases after.
    ASSERT_FALSE(window.waitFor("release Control_L").empty());
    EXPECT_EQ(window.keyLines(),
              (std::vector<std::string>{"press Control_L", "press v", "release v", "release Control_L"}));
    EXPECT_EQ(clipboard.text(), "dictated text");
    clock.advance(TextDelivery::kRestoreDelaySeconds);
    EXPECT_EQ(clipboard.text(), "old") << "the previous text is back";
}

TEST(TextDeliveryPaste, ACopyMadeElsewhereAfterOurLastEventIsNotWhatIsPasted)
{
    if (!onX11())
        GTEST_SKIP() << "no X display";
    platform::QtClipboard clipboard{kPatientRead};
    clipboard.setText("old");
    Paste paste(clipboard);
    X11Peer copy("clipboard-text");
    ASSERT_TRUE(paste.started() && copy.started());
    // Copied again, as the user does while speaking: newer than any event our Qt connection has seen.
    ASSERT_EQ(copy.ask("claim", "claimed"), "claimed");

    ASSERT_EQ(delivered(paste.delivery.deliver("dictated text", paste.target(), true, false)), DeliveryRoute::paste);
    paste.clock.advance(TextDelivery::kPasteDelaySeconds);
    EXPECT_EQ(paste.window.waitFor("paste"), "paste dictated text");
    EXPECT_EQ(copy.waitFor("lost"), "lost");
    paste.clock.advance(TextDelivery::kRestoreDelaySeconds);
    EXPECT_EQ(clipboard.text(), "peer secret") << "the other program's text is given back";
}

TEST(TextDeliveryPaste, ACopyMadeElsewhereBeforeTheChordIsNotPasted)
{
    if (!onX11())
        GTEST_SKIP() << "no X display";
    platform::QtClipboard clipboard{kPatientRead};
    clipboard.setText("old");
    Paste paste(clipboard);
    ASSERT_TRUE(paste.started());
    platform::LogCapture log;
    ASSERT_EQ(delivered(paste.delivery.deliver("dictated text", paste.target(), true, false)), DeliveryRoute::paste);
    X11Peer copy("clipboard-text");
    ASSERT_TRUE(copy.started());

    paste.clock.advance(1.0);
    // The other program's text is read aside before the chord is decided on.
    ASSERT_TRUE(parlane::testing::waitUntil(
        [&] { return log.contains("another program took the clipboard before the paste; nothing is pasted"); },
        "the paste to be given up"));
    // A marker typed afterwards: a paste chord of ours would have reached the window first.
    paste.other.pressAndRelease({platform::carbon::key::a, 0});
    ASSERT_FALSE(paste.window.waitFor("release a").empty());
    EXPECT_EQ(paste.window.keyLines(), (std::vector<std::string>{"press a", "release a"}));
    EXPECT_EQ(clipboard.text(), "peer secret") << "the other copy stays";
}

TEST(TextDeliveryPaste, AnImageOrFilesBeforeLeaveTheDeliveredTextAfterThePaste)
{
    if (!onX11())
        GTEST_SKIP() << "no X display";
    platform::QtClipboard clipboard{kPatientRead};
    for (const char* kind : {"clipboard-image", "clipboard-files"}) {
        SCOPED_TRACE(kind);
        Paste paste(clipboard);
        X11Peer copy(kind);
        ASSERT_TRUE(paste.started() && copy.started());
        EXPECT_EQ(clipboard.text(), std::nullopt) << "no text on it";
        ASSERT_EQ(delivered(paste.delivery.deliver("dictated text", paste.target(), true, false)),
                  DeliveryRoute::paste);
        paste.clock.advance(TextDelivery::kPasteDelaySeconds);
        EXPECT_EQ(paste.window.waitFor("paste"), "paste dictated text");
        paste.clock.advance(TextDelivery::kRestoreDelaySeconds);
        EXPECT_EQ(clipboard.text(), "dictated text");
    }
}

TEST(TextDeliveryPaste, ALargeTextSentInPartsIsGivenBack)
{
    if (!onX11())
        GTEST_SKIP() << "no X display";
    platform::QtClipboard clipboard{kPatientRead};
    Paste paste(clipboard);
    X11Peer copy("clipboard-large");
    ASSERT_TRUE(paste.started() && copy.started());
    std::string large(300000, ' ');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = char('a' + i % 26);

    ASSERT_EQ(delivered(paste.delivery.deliver("dictated text", paste.target(), true, false)), DeliveryRoute::paste);
    paste.clock.advance(TextDelivery::kPasteDelaySeconds);
    EXPECT_EQ(paste.window.waitFor("paste"), "paste dictated text");
    paste.clock.advance(TextDelivery::kRestoreDelaySeconds);
    const auto given = clipboard.text();
    ASSERT_TRUE(given);
    EXPECT_EQ(given->size(), large.size());
    EXPECT_TRUE(*given == large);
}

TEST(TextDeliveryPaste, AnOwnerThatNeverAnswersHoldsNothingUp)
{
    if (!onX11())
        GTEST_SKIP() << "no X display";
    // The read's bounds are on a clock of their own, which passes the first answer's only once the owner has been
    // asked, however long a busy machine took to get there.
    platform::ManualClock reads;
    platform::X11Clipboard clipboard(std::chrono::milliseconds(50), std::chrono::milliseconds(50), &reads);
    ASSERT_TRUE(clipboard.connected());
    Paste paste(clipboard);
    X11Peer silent("clipboard-silent");
    ASSERT_TRUE(paste.started() && silent.started());
    platform::LogCapture log;

    std::optional<DeliveryRoute> route;
    auto delivering = platform::spawn([&](std::stop_token) -> QCoro::Task<void> {
        auto delivery = paste.delivery.deliver("dictated text", paste.target(), true, false);
        route = co_await std::move(delivery);
    });
    ASSERT_EQ(silent.waitFor("asked"), "asked");
    EXPECT_FALSE(route) << "the delivery waits for the owner until the bound";
    reads.advance(std::chrono::milliseconds(50));
    ASSERT_TRUE(parlane::testing::waitUntil([&] { return route.has_value(); }, "the delivery past the silent owner"));
    EXPECT_EQ(route, DeliveryRoute::paste);
    EXPECT_TRUE(log.contains("the clipboard's text could not be read: its owner (window class \"ParlanePeerCopy\") did "
                             "not answer within 50 ms"));
    paste.clock.advance(TextDelivery::kPasteDelaySeconds);
    EXPECT_EQ(paste.window.waitFor("paste"), "paste dictated text");
    // No text read: nothing is given back, and nothing is left waiting for the owner after the paste.
    paste.clock.advance(TextDelivery::kRestoreDelaySeconds);
    EXPECT_EQ(paste.clock.sleeperCount(), 0u);
    EXPECT_EQ(clipboard.text(), "dictated text") << "no answer counts as no text: nothing to give back";
}

TEST(TextDeliveryPaste, APreviousTextWhoseOwnerAnswersLateIsGivenBack)
{
    if (!onX11())
        GTEST_SKIP() << "no X display";
    // The owner's delay is a stand-in's, which a busy machine stretches past the program's own bound.
    platform::QtClipboard clipboard{kPatientRead};
    Paste paste(clipboard);
    X11Peer late("clipboard-late");
    ASSERT_TRUE(paste.started() && late.started());

    ASSERT_EQ(delivered(paste.delivery.deliver("dictated text", paste.target(), true, false)), DeliveryRoute::paste);
    paste.clock.advance(TextDelivery::kPasteDelaySeconds);
    EXPECT_EQ(paste.window.waitFor("paste"), "paste dictated text");
    paste.clock.advance(TextDelivery::kRestoreDelaySeconds);
    EXPECT_EQ(clipboard.text(), "peer secret") << "the previous text is given back";
}

// A clipboard manager that takes every copy over serves the paste itself, where nobody sees who reads it: the paste is
// not told as done, the text stays in both selections and the person is told what else pastes it.
TEST(TextDeliveryPaste, AClipboardManagerThatTakesOverEveryCopyServesThePasteWhichIsNotToldAsDone)
{
    if (!onX11())
        GTEST_SKIP() << "no X display";
    ManagedPaste managed("clipboard-manager");
    ASSERT_TRUE(managed.started());
    auto& [clipboard, paste, folder, manager, outcomes] = managed;

    ASSERT_EQ(managed.deliver(), DeliveryRoute::paste);
    // The manager has made the text its own before the chord, as a fast one does within the paste delay.
    ASSERT_EQ(manager->waitFor("took"), "took dictated text");
    EXPECT_FALSE(clipboard.holds("dictated text"));
    paste.clock.advance(TextDelivery::kPasteDelaySeconds);
    EXPECT_EQ(paste.window.waitFor("paste"), "paste dictated text");
    paste.clock.advance(TextDelivery::kRestoreDelaySeconds);
    ASSERT_TRUE(parlane::testing::waitUntil([&] { return !outcomes.empty(); }, "the outcome"));
    EXPECT_EQ(outcomes, std::vector<DeliveryOutcome>{DeliveryOutcome::onClipboard});
    EXPECT_EQ(paste.notices,
              std::vector{TextDelivery::pastedOtherwise(paste.target().facts, platform::PasteChord::controlV)});
    EXPECT_EQ(clipboard.text(), "dictated text") << "not given back";
    EXPECT_EQ(clipboard.primarySelection()->text(), "dictated text") << "for the middle button";
    for (const auto& line : manager->lines())
        EXPECT_NE(line, "refilled") << "the clipboard was never left empty for the manager to fill";
}

TEST(TextDeliveryPaste, AClipboardManagerThatRewritesEveryCopyGetsNoPasteAndTheTextIsSaidToBeInHistory)
{
    if (!onX11())
        GTEST_SKIP() << "no X display";
    ManagedPaste managed("clipboard-rewriter");
    ASSERT_TRUE(managed.started());
    auto& [clipboard, paste, folder, manager, outcomes] = managed;
    platform::LogCapture log;

    // Whether the manager rewrites the text before the delivery has looked or only before the chord, the text
    // is not pasted and the person is told where it is.
    managed.deliver();
    ASSERT_EQ(manager->waitFor("took"), "took rewritten dictated text");
    paste.clock.advance(1.0);
    ASSERT_TRUE(parlane::testing::waitUntil([&] { return !outcomes.empty(); }, "the delivery's outcome"));
    EXPECT_EQ(outcomes, std::vector<DeliveryOutcome>{DeliveryOutcome::notDelivered});
    // A marker typed afterwards: a paste chord of ours would have reached the window first. A rewrite before the
    // delivery looked left the window unactivated, so the focus is put there for the marker.
    XSetInputFocus(paste.other.display(), paste.window.window(), RevertToParent, CurrentTime);
    paste.other.pressAndRelease({platform::carbon::key::a, 0});
    ASSERT_FALSE(paste.window.waitFor("release a").empty());
    EXPECT_EQ(paste.window.keyLines(), (std::vector<std::string>{"press a", "release a"}));
    EXPECT_TRUE(log.contains("another program took the clipboard before the paste; nothing is pasted") ||
                log.contains("the clipboard did not take the text; nothing is pasted"));
    EXPECT_EQ(clipboard.text(), "rewritten dictated text") << "the manager's text stays";
}

TEST(TextDeliveryPaste, ATwentyMebibyteDictationIsPastedAndATwentyMebibyteClipboardGivenBack)
{
    if (!onX11())
        GTEST_SKIP() << "no X display";
    // The previous text is read for as long as its owner keeps sending, however slow the machine.
    platform::X11Clipboard clipboard(kPatientRead);
    ASSERT_TRUE(clipboard.connected());
    Paste paste(clipboard);
    X11Peer previous("clipboard-huge");
    ASSERT_TRUE(paste.started() && previous.started());
    std::string dictation;
    while (dictation.size() < std::size_t(20) * 1024 * 1024)
        dictation += "we ship the build on thursday ";
    std::string copied(std::size_t(20) * 1024 * 1024, ' ');
    for (std::size_t i = 0; i < copied.size(); ++i)
        copied[i] = char('a' + i % 26);

    ASSERT_EQ(delivered(paste.delivery.deliver(dictation, paste.target(), true, false)), DeliveryRoute::paste);
    paste.clock.advance(TextDelivery::kPasteDelaySeconds);
    const std::string trimmed = dictation.substr(0, dictation.size() - 1);
    EXPECT_EQ(paste.window.waitFor("paste", 60000), "paste " + parlane::testing::shownText(trimmed));
    paste.clock.advance(TextDelivery::kRestoreDelaySeconds);
    // Read by another program: it is served again, in parts.
    X11Peer reader("reader");
    ASSERT_TRUE(reader.started());
    EXPECT_EQ(reader.ask("read", "read", 60000), "read " + parlane::testing::shownText(copied));
}

TEST(TextDeliveryPaste, OurTextFieldsShareTheClipboard)
{
    if (!onX11())
        GTEST_SKIP() << "no X display";
    platform::QtClipboard clipboard;
    clipboard.setText("delivered");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("delivered")) << "served to Qt over X";
    // Qt stamps its claim with the last event it handled, as a copy in a text field follows a key press there.
    QCoreApplication::processEvents();
    QGuiApplication::clipboard()->setText(QStringLiteral("copied in a text field"));
    EXPECT_FALSE(clipboard.holds("delivered"));
    QElapsedTimer reading;
    reading.start();
    EXPECT_EQ(clipboard.text(), "copied in a text field");
    EXPECT_LT(reading.elapsed(), std::chrono::milliseconds(platform::X11Clipboard::kSilenceBound).count())
        << "read from Qt's memory, not over X from our own busy main thread";
}

} // namespace
