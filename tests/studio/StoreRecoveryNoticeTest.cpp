/*
 * Checks that a recovery notice posted through PersistenceBootstrap before any window exists comes
 * up as a message box once StoreRecoveryNoticeModifier is attached to a root that is shown. The
 * fixture builds each root and attaches the modifier with a reveal callback, a fake clipboard and
 * defaults kept in a temporary folder. The tests check the alert's texts, the on-screen order of
 * its buttons under every dialog-button layout, and what each button does. They also check that
 * queued notices show oldest first, one at a time, and never twice. The launch-notice queue is
 * cleared around every test so that no notice carries over.
 */
#include "model/LaunchNotice.h"
#include "model/PersistenceBootstrap.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/defaults/UserDefaults.h"
#include "support/model/QueuedLaunchNotices.h"
#include "support/platform/clipboard/FakeClipboard.h"
#include "studio/StoreRecoveryNoticeModifier.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QProxyStyle>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace parlane {
namespace {

using namespace parlane::testing;
using Outcome = PersistenceBootstrap::Outcome;

// Lays dialog buttons out by one platform's convention.
class LayoutStyle : public QProxyStyle {
public:
    explicit LayoutStyle(int layout) : layout_(layout) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override
    {
        // Only the button-layout hint is answered here; every other hint goes to the base style.
        // This lets one box be laid out by each platform's convention in turn.
        if (hint == SH_DialogButtonLayout)
            return layout_;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }

private:
    int layout_;
};

class StoreRecoveryNoticeTest : public WidgetTest {
protected:
    StoreRecoveryNoticeTest() { parlane::testing::clearLaunchNotices(); }
    ~StoreRecoveryNoticeTest() override
    {
        // The roots are destroyed before the queue is cleared, and the queue is cleared again so
        // that a later test starts empty.
        roots.clear();
        parlane::testing::clearLaunchNotices();
    }

    QWidget* showRoot()
    {
        auto root = std::make_unique<QWidget>();
        root->resize(900, 600);
        // The reveal callback records every path it is asked to show. When fileManager is false it
        // calls failed, which sends the modifier down its no-file-manager path. The flag is read
        // when the callback runs, not when it is attached. modifier always points at the newest
        // root's modifier.
        modifier = StoreRecoveryNoticeModifier::attach(root.get(),
                                                       {[this](const auto& file, std::function<void()> failed) {
                                                            revealed.push_back(file);
                                                            if (!fileManager)
                                                                failed();
                                                        },
                                                        &clipboard, &defaults});
        showAt(root.get(), {900, 600});
        // Settling lets the modifier see the root come on screen and raise any queued notice
        // before the test looks for it.
        settle();
        roots.push_back(std::move(root));
        return roots.back().get();
    }

    // The alert's buttons from left to right as they stand on screen.
    static QStringList buttonsLeftToRight(QMessageBox* box)
    {
        QList<QAbstractButton*> buttons = box->buttons();
        // The buttons are sorted by the x of each one's top-left corner within its window, so the
        // list follows the screen and not the order the buttons were added. For example, x values
        // of 20, 140 and 260 give Show in Files, Copy Details, OK.
        std::ranges::sort(buttons, {}, [](QAbstractButton* b) { return b->mapTo(b->window(), QPoint()).x(); });
        QStringList out;
        for (QAbstractButton* b : buttons)
            out << b->text();
        return out;
    }

    // The tests read a null alert as no notice on screen.
    QMessageBox* alert() const { return modifier ? modifier->alert() : nullptr; }

    std::vector<std::unique_ptr<QWidget>> roots;
    StoreRecoveryNoticeModifier* modifier = nullptr;
    platform::FakeClipboard clipboard;
    TempDir dir;
    platform::UserDefaults defaults{platform::kBundleIdentifier, dir / "defaults.plist"};
    std::vector<std::filesystem::path> revealed;
    bool fileManager = true;
};

TEST_F(StoreRecoveryNoticeTest, AMovedAsideStoreOffersToShowItCopyTheDetailsOrCloseInThatOrder)
{
    const Outcome moved =
        Outcome::movedAside("/home/u/Library/<b>x</b>/default.store.broken-20261212-101500", "file is not a database");
    PersistenceBootstrap::postNotice(moved);
    showRoot();
    ASSERT_NE(alert(), nullptr);
    EXPECT_TRUE(alert()->isVisible());
    EXPECT_EQ(alert()->text(), "Your history file couldn't be opened");
    EXPECT_EQ(alert()->informativeText().toStdString(), *moved.noticeText());
    // The path's markup shows as characters.
    for (QLabel* label : alert()->findChildren<QLabel*>()) {
        if (label->text() == alert()->informativeText()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
    EXPECT_EQ(buttonsLeftToRight(alert()), (QStringList{"Show in Files", "Copy Details", "OK"}));
    shot(alert(), "moved-aside");

    clipboard.setText("something else");
    // The clipboard is seeded and then its log of claims is emptied, so only the claims that Copy
    // Details makes are counted.
    clipboard.claims.clear();
    ASSERT_TRUE(answerMessageBox("Copy Details"));
    EXPECT_EQ(clipboard.text(), moved.noticeText());
    // One claim, no clear before it: a clipboard manager never finds the clipboard empty to refill.
    EXPECT_EQ(clipboard.claims, std::vector<std::optional<std::string>>{moved.noticeText()});
    // Answering the alert both closes it and drops the notice from the modifier.
    EXPECT_EQ(alert(), nullptr);
    EXPECT_FALSE(modifier->notice());
}

TEST_F(StoreRecoveryNoticeTest, ShowInFilesRevealsTheMovedStore)
{
    PersistenceBootstrap::postNotice(Outcome::movedAside("/tmp/aside/default.store.broken-1", "bad"));
    showRoot();
    ASSERT_TRUE(answerMessageBox("Show in Files"));
    EXPECT_EQ(revealed, std::vector<std::filesystem::path>{"/tmp/aside/default.store.broken-1"});
    EXPECT_EQ(alert(), nullptr);
}

TEST_F(StoreRecoveryNoticeTest, WithoutAFileManagerThePathIsShownToCopy)
{
    // Setting this makes the reveal callback report failure, so answering Show in Files brings up
    // a second box.
    fileManager = false;
    const std::string path = "/tmp/aside/default.store.broken-1";
    PersistenceBootstrap::postNotice(Outcome::movedAside(path, "bad"));
    QWidget* root = showRoot();
    ASSERT_TRUE(answerMessageBox("Show in Files"));
    settle();
    QMessageBox* notice = nullptr;
    // The visible box is searched for among all of the root's message boxes, because the first
    // alert may still exist while hidden.
    for (QMessageBox* box : root->findChildren<QMessageBox*>())
        if (box->isVisible())
            notice = box;
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), "No file manager to show it");
    EXPECT_EQ(notice->informativeText().toStdString(),
              "Parlane couldn't start a file manager. The file is here:\n\n" + path);
    bool selectable = false;
    for (QLabel* label : notice->findChildren<QLabel*>())
        if (label->text() == notice->informativeText())
            selectable = label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
    EXPECT_TRUE(selectable) << "the path can be selected and copied";
    shot(notice, "no-file-manager");
    ASSERT_TRUE(answerMessageBox("OK"));
}

TEST_F(StoreRecoveryNoticeTest, AnInMemoryStoreOffersCopyAndOkOnEveryLayout)
{
    const Outcome memory =
        Outcome::inMemory("disk full", "/home/u/.local/share/parlane/Application Support/default.store");
    PersistenceBootstrap::postNotice(memory);
    // A store that opened normally posts nothing, so the queue still holds one notice.
    PersistenceBootstrap::postNotice(Outcome::opened());
    EXPECT_EQ(parlane::testing::queuedLaunchNotices(), 1u);
    showRoot();
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->text(), "Parlane can't save to disk right now");
    EXPECT_EQ(buttonsLeftToRight(alert()), (QStringList{"Copy Details", "OK"}));
    shot(alert(), "in-memory");

    auto* box = alert()->findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    for (int layout : {QDialogButtonBox::WinLayout, QDialogButtonBox::MacLayout, QDialogButtonBox::KdeLayout,
                       QDialogButtonBox::GnomeLayout, QDialogButtonBox::AndroidLayout}) {
        SCOPED_TRACE(layout);
        // The style lives on the stack, so setStyle(nullptr) below must run before it goes out of
        // scope; otherwise the box would keep a pointer to a destroyed style.
        LayoutStyle style(layout);
        box->setStyle(&style);
        settle();
        EXPECT_EQ(buttonsLeftToRight(alert()), (QStringList{"Copy Details", "OK"}));
        box->setStyle(nullptr);
    }
    // Escape is OK.
    QTest::keyClick(alert(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(alert(), nullptr);
    // Nothing was copied, so Escape took the OK path and not Copy Details.
    EXPECT_FALSE(clipboard.text());
}

TEST_F(StoreRecoveryNoticeTest, ThreeButtonsKeepTheirOrderOnEveryLayout)
{
    PersistenceBootstrap::postNotice(Outcome::movedAside("/tmp/a", "bad"));
    showRoot();
    ASSERT_NE(alert(), nullptr);
    auto* box = alert()->findChild<QDialogButtonBox*>();
    for (int layout : {QDialogButtonBox::WinLayout, QDialogButtonBox::MacLayout, QDialogButtonBox::KdeLayout,
                       QDialogButtonBox::GnomeLayout, QDialogButtonBox::AndroidLayout}) {
        SCOPED_TRACE(layout);
        LayoutStyle style(layout);
        box->setStyle(&style);
        settle();
        EXPECT_EQ(buttonsLeftToRight(alert()), (QStringList{"Show in Files", "Copy Details", "OK"}));
        box->setStyle(nullptr);
    }
}

TEST_F(StoreRecoveryNoticeTest, QueuedNoticesShowOldestFirstOneAfterAnotherAndNeverTwice)
{
    // This notice is appended before the store notice is posted, which makes it the oldest and so
    // the first shown.
    LaunchNotice::append({"Moved from the old container", "The old folder stays.", std::nullopt, ""});
    PersistenceBootstrap::postNotice(
        Outcome::inMemory("disk full", "/home/u/.local/share/parlane/Application Support/default.store"));
    showRoot();
    EXPECT_EQ(alert()->text(), "Moved from the old container");
    ASSERT_TRUE(answerMessageBox("OK"));
    // The next notice comes up only after the one before it has been answered.
    ASSERT_NE(alert(), nullptr);
    EXPECT_TRUE(alert()->isVisible());
    EXPECT_EQ(alert()->text(), "Parlane can't save to disk right now");
    ASSERT_TRUE(answerMessageBox("Copy Details"));
    EXPECT_EQ(alert(), nullptr);
    // No other message box is left open anywhere.
    EXPECT_EQ(messageBoxText(), "");

    // The window closed and opened again, and a second root: nothing shows again.
    roots.front()->hide();
    // Showing the same root again raises nothing, since every notice has already been consumed.
    roots.front()->show();
    settle();
    EXPECT_EQ(alert(), nullptr);
    // A fresh root with its own modifier finds the queue empty too.
    showRoot();
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(messageBoxText(), "");
}

TEST_F(StoreRecoveryNoticeTest, AnEmptyQueueShowsNothing)
{
    showRoot();
    EXPECT_EQ(alert(), nullptr);
    // With nothing queued, attaching the modifier holds no notice and shows no alert.
    EXPECT_FALSE(modifier->notice());
}

} // namespace
} // namespace parlane
