// The studio window's "Parlane" menu by keys typed through XTest, as a keyboard or screen-reader user reaches it: F10
// and Alt+P open it with its first item active, which a screen reader hears; Escape or F10 closes it with the focus
// back where it was; Return runs the active item; and the keys stay with a dialog or the onboarding sheet over the
// window and with the Key Binds screen while it records a chord.
#include "StudioSceneX11.h"

#include "kit/BindRow.h"
#include "kit/ListSearchField.h"
#include "platform/hotkeys/KeyChord.h"
#include "studio/screens/HistoryScreen.h"
#include "studio/screens/KeyBindsScreen.h"
#include "support/x11/X11TestClient.h"
#include "widgets/AccessibleTree.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

#include <algorithm>
#include <utility>
#include <vector>

namespace parlane {
namespace {

using namespace parlane::testing;
using platform::KeyChord;
namespace carbon = platform::carbon;

constexpr std::uint32_t kF10Code = 109; // the key code the hot-key kit gives F10
constexpr KeyChord kF10{kF10Code, 0};
constexpr KeyChord kAltP{carbon::key::p, carbon::optionKey};
constexpr KeyChord kEscape{carbon::key::escape, 0};
constexpr KeyChord kReturn{carbon::key::returnKey, 0};
constexpr KeyChord kDown{carbon::key::downArrow, 0};
constexpr std::pair<const char*, KeyChord> kOpeners[] = {{"F10", kF10}, {"Alt+P", kAltP}};

// Counts the showings of a menu.
struct MenuShows {
    int count = 0;
    QMetaObject::Connection connection;
    explicit MenuShows(QMenu& menu) : connection(QObject::connect(&menu, &QMenu::aboutToShow, [this] { ++count; })) {}
    ~MenuShows() { QObject::disconnect(connection); }
};

// Notes each key the application lets go of, whichever of its objects hears it.
struct KeysLetGo final : QObject {
    std::vector<int> keys;
    KeysLetGo() { qApp->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyRelease)
            keys.push_back(static_cast<QKeyEvent*>(event)->key());
        return false;
    }
};

class WindowMenuKeys : public StudioSceneX11 {
protected:
    void SetUp() override
    {
        StudioSceneX11::SetUp();
        if (IsSkipped())
            return;
        keys.emplace();
        ASSERT_TRUE(keys->connected());
    }
    void TearDown() override { keys.reset(); }

    // The window on History, active, with the focus in its search field.
    QLineEdit* windowWithFocusInAField()
    {
        startCompleted();
        QMainWindow* window = openManaged();
        EXPECT_TRUE(waitFor([&] { return wm->activeWindow() == window->winId(); }, "the window active"));
        QLineEdit* field = window->findChild<HistoryScreen*>()->searchField()->field();
        field->setFocus(Qt::OtherFocusReason);
        EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == field; }, "the focus in the field"));
        return field;
    }
    void type(KeyChord chord) { keys->pressAndRelease(chord); }
    // Types the chord and waits until the application has had its key let go, and so its press before.
    ::testing::AssertionResult typeThrough(KeyChord chord)
    {
        const int key = chord.keyCode == kF10Code ? Qt::Key_F10 : Qt::Key_P;
        KeysLetGo letGo;
        type(chord);
        return waitFor([&] { return std::ranges::count(letGo.keys, key) > 0; }, "the key let go");
    }
    static QMenu* openMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }
    ::testing::AssertionResult menuOpens()
    {
        return waitFor([&] { return openMenu() == &appMenu() && appMenu().activeAction() != nullptr; },
                       "the Parlane menu open with an item active");
    }

    std::optional<X11TestClient> keys;
};

TEST_F(WindowMenuKeys, F10OrAltPOpensTheMenuOnItsFirstItemAndEscapeOrF10ClosesItBackToTheFocus)
{
    struct Case {
        const char* name;
        KeyChord open;
        KeyChord close;
    };
    const Case cases[] = {
        {"F10, then Escape", kF10, kEscape},
        {"Alt+P, then Escape", kAltP, kEscape},
        {"F10, then F10", kF10, kF10},
    };
    QLineEdit* field = windowWithFocusInAField();
    ASSERT_FALSE(scene->checkForUpdatesAction()->isEnabled()) << "no updater on a test host";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        type(c.open);
        ASSERT_TRUE(menuOpens());
        // The first item the keys reach: "Check for Updates…", greyed here, which a reader hears is unavailable.
        EXPECT_EQ(appMenu().activeAction(), scene->checkForUpdatesAction());
        EXPECT_EQ(scene->window()->menuBar()->activeAction(), appMenu().menuAction());
        type(c.close);
        EXPECT_TRUE(waitFor(
            [&] {
                return !appMenu().isVisible() && QApplication::focusWidget() == field &&
                    QApplication::activeWindow() == scene->window();
            },
            "the menu closed and the focus back in the field"));
        EXPECT_EQ(scene->window()->menuBar()->activeAction(), nullptr);
        EXPECT_EQ(field->text(), "") << "no key went on to the field";
    }
    shot(scene->window(), "x11-window-menu-closed");
}

TEST_F(WindowMenuKeys, ReturnOnTheActiveItemRunsItsCommand)
{
    windowWithFocusInAField();
    confirmReset = false;
    type(kAltP);
    ASSERT_TRUE(menuOpens());
    ASSERT_EQ(appMenu().activeAction(), scene->checkForUpdatesAction());
    type(kDown);
    EXPECT_TRUE(waitFor([&] { return appMenu().activeAction() == scene->resetOnboardingAction(); }, "Reset active"));
    type(kReturn);
    EXPECT_TRUE(waitFor([&] { return questions == 1 && !appMenu().isVisible(); }, "the reset asked about"));
    EXPECT_FALSE(app->isQuitting());
}

// A screen reader finds the bar, the menu and its items by role and name, and hears the item the keys made active.
TEST_F(WindowMenuKeys, AScreenReaderHearsTheActiveItemAndFindsTheBarTheMenuAndItsItems)
{
    windowWithFocusInAField();
    AccessibleEventLog log;
    type(kF10);
    ASSERT_TRUE(menuOpens());
    EXPECT_TRUE(waitFor(
        [&] {
            const auto focus = log.of(QAccessible::Focus);
            return !focus.empty() && focus.back().role == QAccessible::MenuItem &&
                focus.back().name == QString::fromUtf8("Check for Updates\u2026");
        },
        "the active item told as the focus"));

    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(scene->window()->menuBar());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->role(), QAccessible::MenuBar);
    ASSERT_EQ(bar->childCount(), 1);
    QAccessibleInterface* title = bar->child(0);
    EXPECT_EQ(title->role(), QAccessible::MenuItem);
    EXPECT_EQ(title->text(QAccessible::Name), "Parlane") << "the mnemonic's marker is no part of the name";
    ASSERT_EQ(title->childCount(), 1);
    QAccessibleInterface* menu = title->child(0);
    EXPECT_EQ(menu->role(), QAccessible::PopupMenu);
    EXPECT_EQ(menu->object(), &appMenu());
    EXPECT_EQ(menu->parent()->object(), title->object()) << "the menu under its title";
    QStringList items;
    for (int i = 0; i < menu->childCount(); ++i)
        if (menu->child(i)->role() == QAccessible::MenuItem)
            items << menu->child(i)->text(QAccessible::Name) + (menu->child(i)->state().disabled ? " (dim)" : "");
    EXPECT_EQ(items, (QStringList{QString::fromUtf8("Check for Updates\u2026 (dim)"),
                                  QString::fromUtf8("Reset Onboarding\u2026"), "Quit Parlane"}));
    shot(&appMenu(), "x11-window-menu-open");
    type(kEscape);
    EXPECT_TRUE(waitFor([&] { return !appMenu().isVisible(); }, "the menu closed"));
}

// What has the keyboard before the window keeps F10 and Alt+P: a dialog over the window, the onboarding sheet, and
// the Key Binds screen recording a chord, which gets the chord.
TEST_F(WindowMenuKeys, TheKeysStayWithTheOnboardingSheet)
{
    start();
    QMainWindow* window = openManaged();
    ASSERT_TRUE(waitFor([&] { return sheetUp(); }, "the onboarding sheet"));
    ASSERT_TRUE(inFront(scene->sheet(), window));
    MenuShows shows(appMenu());
    for (const auto& [name, chord] : kOpeners) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(typeThrough(chord));
        EXPECT_EQ(shows.count, 0);
        EXPECT_TRUE(inFront(scene->sheet(), window));
    }
}

TEST_F(WindowMenuKeys, TheKeysStayWithADialogOverTheWindow)
{
    QLineEdit* field = windowWithFocusInAField();
    realQuestions = true;
    scene->resetOnboarding();
    QMessageBox* question = nullptr;
    ASSERT_TRUE(waitFor([&] { return (question = visible<QMessageBox>()) != nullptr; }, "the question"));
    ASSERT_TRUE(inFront(question, scene->window()));
    MenuShows shows(appMenu());
    for (const auto& [name, chord] : kOpeners) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(typeThrough(chord));
        EXPECT_EQ(shows.count, 0);
        EXPECT_TRUE(inFront(question, scene->window()));
    }
    type(kEscape);
    EXPECT_TRUE(backAtTheWindow(scene->window()));
    EXPECT_EQ(field->text(), "");
}

TEST_F(WindowMenuKeys, TheKeyBindsScreenRecordingAChordGetsTheKeys)
{
    windowWithFocusInAField();
    auto* screen = showScreen<KeyBindsScreen>(StudioScreen::keyBinds);
    MenuShows shows(appMenu());
    for (const auto& [name, chord] : kOpeners) {
        SCOPED_TRACE(name);
        click(screen->row("pauseRecording")->button());
        ASSERT_TRUE(screen->model().capture().isCapturing());
        type(chord);
        EXPECT_TRUE(waitFor([&] { return !screen->model().capture().isCapturing(); }, "the chord recorded"));
        settle();
        EXPECT_EQ(shows.count, 0);
        const BindRow* row = screen->row("pauseRecording");
        const QString said = row->cap()->text() + " " + row->content().refusal.value_or(QString());
        EXPECT_TRUE(said.contains(QString::fromUtf8(name))) << said.toStdString();
    }
}

} // namespace
} // namespace parlane
