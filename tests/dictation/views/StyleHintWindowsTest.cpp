// The Style HUD and the coach mark on real (offscreen) windows: their texts, sizes, places, timing and flags.
#include "dictation/StyleCoachMarkManager.h"
#include "dictation/StyleHUDManager.h"
#include "dictation/views/FloatingPanel.h"
#include "dictation/views/StyleCoachMarkWindow.h"
#include "dictation/views/StyleHUDWindow.h"
#include "model/Style.h"
#include "model/UserPreferences.h"
#include "kit/Symbols.h"
#include "widgets/AccessibleTree.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

using namespace parlane;
using namespace parlane::testing;

namespace {

class StyleHintWindows : public WidgetTest {
protected:
    // Returns the name of the SymbolView with this object name under root, or an empty string when
    // there is none.
    static QString symbolIn(QWidget* root, const QString& name)
    {
        auto* symbol = findByName<SymbolView>(root, name);
        return symbol ? symbol->name() : QString();
    }
    // The dynamic_cast to a reference throws std::bad_cast if the panel is not a StyleHUDWindow.
    static FloatingPanel& windowOf(HintPanel* panel) { return dynamic_cast<StyleHUDWindow&>(*panel).window(); }

    // HUD and coach mark windows are click-through tool windows that take no focus and stay on
    // top.
    void expectFloatingClickThrough(QWidget& window)
    {
        const auto flags = window.windowFlags();
        EXPECT_TRUE(flags.testFlag(Qt::WindowTransparentForInput));
        EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
        EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
        EXPECT_TRUE(flags.testFlag(Qt::X11BypassWindowManagerHint));
        EXPECT_EQ(window.windowType(), Qt::Tool);
        EXPECT_TRUE(window.testAttribute(Qt::WA_ShowWithoutActivating));
        EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
    }
};

TEST_F(StyleHintWindows, TheHUDNamesTheStyleAtTheBottomCentreAndGrowsInPlace)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect frame = screen->geometry();
    const QRect available = screen->availableGeometry();

    // The recording panel, up while the user cycles Styles.
    FloatingPanel recordingPanel(PanelInput::takesClicks);
    recordingPanel.setGeometry(300, 40, 200, 40);
    recordingPanel.orderFront();
    const QRect recordingFrame = recordingPanel.geometry();

    // The manager runs on the fixture's clock, so the hide timing below only moves when the test
    // advances it.
    StyleHUDManager manager(&StyleHUDWindow::make, clock());
    manager.show(Style::magic());
    FloatingPanel& window = windowOf(manager.panel());
    settle();
    ASSERT_TRUE(window.isVisible());
    QWidget* content = window.content();
    EXPECT_EQ(visibleTexts(content), QStringList{QStringLiteral("Magic")});
    EXPECT_EQ(symbolIn(content, QStringLiteral("symbol")), QStringLiteral("wand.and.sparkles"));
    const QRect first = window.geometry();
    EXPECT_EQ(first.size(), content->size());
    // Doubling avoids halving odd widths. On a 0 to 800 frame a 101-wide window at x 349 gives 2 *
    // 349 + 101 = 799 against 800, within 1.
    EXPECT_LE(std::abs(first.x() * 2 + first.width() - (frame.x() * 2 + frame.width())), 1) << "centred";
    // The HUD's bottom edge sits 120 px above the bottom of the available area.
    EXPECT_EQ(first.y() + first.height(), available.y() + available.height() - 120);
    // Padding 18 / 11 around a 15 px semibold name: a small card.
    EXPECT_GT(first.width(), 18 * 2 + 14 + 8);
    EXPECT_LT(first.height(), 60);
    shot(&window, QStringLiteral("hud-magic"));
    expectFloatingClickThrough(window);

    clock().advance(0.5);
    auto longer = Style::message();
    longer.displayName = "A much longer style name";
    // A second show within the visible time reuses the panel and refits it to the longer name at
    // the same height.
    manager.show(longer);
    settle();
    EXPECT_EQ(&windowOf(manager.panel()), &window) << "the same panel";
    EXPECT_EQ(visibleTexts(&window), QStringList{QStringLiteral("A much longer style name")});
    const QRect second = window.geometry();
    EXPECT_GT(second.width(), first.width());
    EXPECT_EQ(second.height(), first.height());
    EXPECT_LE(std::abs(second.x() * 2 + second.width() - (frame.x() * 2 + frame.width())), 1) << "re-centred";
    shot(&window, QStringLiteral("hud-long-name"));

    // The first show was at 0 s and the second at 0.5 s. The HUD is still up at 1.5 s and gone by
    // 1.6 s.
    clock().advance(1.0); // 1.5 s
    EXPECT_TRUE(window.isVisible());
    clock().advance(0.1); // 1.6 s
    EXPECT_FALSE(window.isVisible());

    // The HUD's showing and hiding leave the recording panel's place and visibility untouched.
    EXPECT_EQ(recordingPanel.geometry(), recordingFrame);
    EXPECT_TRUE(recordingPanel.isVisible());
}

TEST_F(StyleHintWindows, TheHUDSaysANoticeAsPlainTextBesideTheClipboard)
{
    // The log collects accessibility announcements so the notice can be checked as spoken.
    const AccessibleEventLog log;
    StyleHUDManager manager(&StyleHUDWindow::make, clock());
    // The notice holds an em dash and markup tags, which must both come out verbatim.
    const std::string notice = "Your text is on the clipboard \u2014 press Ctrl+V to paste it <b>yourself</b>.";
    manager.showNotice(notice);
    settle();
    FloatingPanel& window = windowOf(manager.panel());
    ASSERT_TRUE(window.isVisible());
    EXPECT_EQ(visibleTexts(&window), QStringList{QString::fromStdString(notice)});
    EXPECT_EQ(log.announced(), QStringList{QString::fromStdString(notice)})
        << "said to a screen reader, which never comes to a panel that takes no focus";
    EXPECT_EQ(symbolIn(&window, QStringLiteral("symbol")), QStringLiteral("doc.on.clipboard"));
    const QRect frame = QGuiApplication::primaryScreen()->geometry();
    EXPECT_LE(window.geometry().width(), frame.width()) << "one line that fits the screen";
    EXPECT_LT(window.geometry().height(), 60);
    shot(&window, QStringLiteral("hud-notice"));
    expectFloatingClickThrough(window);
}

TEST_F(StyleHintWindows, AStyleNameIsShownAsPlainText)
{
    StyleHUDManager manager(&StyleHUDWindow::make, clock());
    auto style = Style::magic();
    // A Style with a custom id gets the paragraphsign symbol, not the symbol of the built-in Style
    // it was copied from.
    style.id = StyleID("custom-1");
    style.displayName = "<b>x</b>";
    manager.show(style);
    settle();
    FloatingPanel& window = windowOf(manager.panel());
    EXPECT_EQ(visibleTexts(&window), QStringList{QStringLiteral("<b>x</b>")});
    EXPECT_EQ(symbolIn(&window, QStringLiteral("symbol")), QStringLiteral("paragraphsign"));
    shot(&window, QStringLiteral("hud-markup-name"));
}

TEST_F(StyleHintWindows, TheCoachMarkHangsUnderTheRecordingPanel)
{
    // A saved preferences row is in the container before the coach mark manager is given it.
    auto preferences = std::make_shared<UserPreferences>();
    context().insert(preferences);
    context().save();

    FloatingPanel recordingPanel(PanelInput::takesClicks);
    recordingPanel.setGeometry(280, 40, 240, 44);
    recordingPanel.orderFront();

    StyleCoachMarkManager manager(&StyleCoachMarkWindow::make, clock());
    manager.show(recordingPanel.geometry(), container());
    settle();
    auto& window = dynamic_cast<StyleCoachMarkWindow&>(*manager.panel()).window();
    ASSERT_TRUE(window.isVisible());
    EXPECT_EQ(visibleTexts(&window),
              (QStringList{QStringLiteral("Change Style here"),
                           QStringLiteral("Pick how each dictation is polished.")}));
    EXPECT_EQ(symbolIn(&window, QStringLiteral("arrow")), QStringLiteral("arrowtriangle.up.fill"));
    EXPECT_EQ(symbolIn(&window, QStringLiteral("sparkles")), QStringLiteral("sparkles"));
    const QRect hint = window.geometry();
    // The hint's right edge lines up with the panel's right edge at 280 + 240 = 520.
    EXPECT_EQ(hint.x() + hint.width(), 280 + 240);
    // Its top is 6 px below the panel's bottom at 40 + 44 = 84, that is at 90.
    EXPECT_EQ(hint.y(), 40 + 44 + 6);
    EXPECT_EQ(hint.size(), window.content()->size());

    // The arrow's right edge sits 16 px in from the bubble's, above it.
    auto* arrow = findByName(&window, QStringLiteral("arrow"));
    auto* bubble = findByName(&window, QStringLiteral("bubble"));
    ASSERT_TRUE(arrow && bubble);
    const QRect arrowRect(arrow->mapTo(&window, QPoint()), arrow->size());
    const QRect bubbleRect(bubble->mapTo(&window, QPoint()), bubble->size());
    EXPECT_EQ(arrowRect.x() + arrowRect.width(), bubbleRect.x() + bubbleRect.width() - 16);
    EXPECT_EQ(arrowRect.y() + arrowRect.height(), bubbleRect.y());
    EXPECT_EQ(bubbleRect.x() + bubbleRect.width(), hint.width());
    shot(&window, QStringLiteral("coach-mark"));
    expectFloatingClickThrough(window);

    // Six seconds on, the coach mark has hidden while the recording panel stays up.
    clock().advance(6.0);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(recordingPanel.isVisible());
}

} // namespace
