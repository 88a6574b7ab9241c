// Confirmations as Linux desktops make them: the destructive button is drawn in the danger colour and is never
// the default that Enter presses; Escape cancels. Enter presses the button that has the focus.
#include "kit/Question.h"

#include "kit/AlertText.h"
#include "kit/FocusRing.h"
#include "kit/Appearance.h"
#include "kit/InputStyle.h"
#include "kit/PlainTextArea.h"
#include "kit/StudioPalette.h"
#include "widgets/WidgetTest.h"
#include "widgets/Widgets.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace parlane {
namespace {

using namespace parlane::testing;

// The fixture's tests open each box or menu over a window from windowIn and run every case in both
// the light and the dark appearance.
class QuestionTest : public WidgetTest {
protected:
    // A shown window drawn in `appearance`, for the boxes to open over.
    static std::unique_ptr<QWidget> windowIn(Appearance appearance)
    {
        // The caller owns the returned window through the unique_ptr, so it goes away at the end
        // of the caller's scope, and any box made as its child goes with it.
        auto window = std::make_unique<QWidget>();
        StudioAppearance::force(window.get(), appearance);
        window->resize(400, 300);
        window->show();
        return window;
    }
};

// Each case pairs a button role with a key and the answer the callback must give, and the
// appearance loop runs every case twice.
TEST_F(QuestionTest, EnterAndEscapeNeverConfirmADestructiveQuestion)
{
    struct Case {
        QMessageBox::ButtonRole role;
        Qt::Key key;
        // An empty optional means the callback never ran, so a false here proves the question was
        // answered with no rather than left open.
        std::optional<bool> answer;
    };
    // The first three cases check that Return, keypad Enter and Escape all decline the destructive
    // question. The last checks that Escape also declines when the button only has the accept
    // role.
    const Case cases[] = {
        {QMessageBox::DestructiveRole, Qt::Key_Return, false},
        {QMessageBox::DestructiveRole, Qt::Key_Enter, false},
        {QMessageBox::DestructiveRole, Qt::Key_Escape, false},
        {QMessageBox::AcceptRole, Qt::Key_Escape, false},
    };
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        const auto parent = windowIn(appearance);
        for (const Case& c : cases) {
            // Labels any failure with the key's text, so the cases can be told apart in the
            // output.
            SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
            std::optional<bool> answer;
            // The QPointer turns null if the box is deleted once it is answered, which lets the
            // last check accept a deleted box as well as a hidden one.
            QPointer<QMessageBox> box = openQuestion(parent.get(), "Delete this?", "Gone for good.", "Delete", c.role,
                                                     [&](bool yes) { answer = yes; });
            settle();
            QPushButton* yes = nullptr;
            // Finds the confirming button by its label; if several buttons matched, the last one
            // would win.
            for (QAbstractButton* button : box->buttons())
                if (button->text() == "Delete")
                    yes = qobject_cast<QPushButton*>(button);
            // Stops this case when no button is labelled Delete or the button is not a
            // QPushButton.
            ASSERT_NE(yes, nullptr);
            if (c.role == QMessageBox::DestructiveRole) {
                EXPECT_FALSE(yes->isDefault());
                // For a destructive question the default falls to Cancel, so Enter lands there.
                EXPECT_EQ(box->defaultButton()->text(), "Cancel");
                // The danger colour is resolved for the same appearance the window was forced
                // into, so light and dark are each checked against their own value.
                EXPECT_EQ(yes->palette().color(QPalette::ButtonText), StudioPalette::danger.resolve(appearance));
                // Only one screenshot is taken across all eight runs, for dark and Return.
                if (appearance == Appearance::dark && c.key == Qt::Key_Return)
                    shot(box.data(), "destructive-question-dark");
            } else {
                EXPECT_NE(yes->palette().color(QPalette::ButtonText), StudioPalette::danger.resolve(appearance));
            }
            // The key is sent to the box as a whole, not to a chosen button.
            QTest::keyClick(box.data(), c.key);
            settle();
            EXPECT_EQ(answer, c.answer);
            EXPECT_TRUE(box.isNull() || !box->isVisible());
        }
    }
}

// Returns true as soon as one pixel matches the colour exactly, alpha included. Converting to
// ARGB32 makes pixel() give values comparable with rgba(). An empty pixmap has no rows, so the
// result is false. Antialiased edges need not match, because one exact pixel is enough.
bool drawsIn(const QPixmap& pixmap, const QColor& color)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == color.rgba())
                return true;
    return false;
}

// For each icon kind, the symbol must contain its token's exact colour, and the title must be bold
// yet keep the box's own font family.
TEST_F(QuestionTest, AnAlertShowsItsTitleInBoldAndTheKitsSymbolInTheAppearancesColour)
{
    struct Case {
        QMessageBox::Icon icon;
        ColorToken color;
    };
    // Information and Question share the accent colour, so only Warning and Critical have colours
    // of their own.
    const Case cases[] = {
        {QMessageBox::Warning, StudioPalette::warning},
        {QMessageBox::Critical, StudioPalette::danger},
        {QMessageBox::Information, StudioPalette::accent},
        {QMessageBox::Question, StudioPalette::accent},
    };
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        const auto parent = windowIn(appearance);
        for (const Case& c : cases) {
            // Labels failures by the icon's numeric enum value.
            SCOPED_TRACE(int(c.icon));
            auto* box = new QMessageBox(parent.get());
            // With this attribute set, the close() at the end of the case also deletes the box.
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setIcon(c.icon);
            styleDialog(box);
            setAlertText(box, "Reset it?", "It starts over.");
            box->open();
            settle();
            // The icon and title labels are found by the object names Qt gives them inside a
            // QMessageBox. If no label has that name, the assertion ends the case.
            const auto* icon = box->findChild<QLabel*>("qt_msgboxex_icon_label");
            ASSERT_NE(icon, nullptr);
            EXPECT_TRUE(drawsIn(icon->pixmap(), c.color.resolve(appearance)));
            // The box must still report the icon kind it was given, even though its symbol is
            // drawn in the kit's colour.
            EXPECT_EQ(box->icon(), c.icon);
            const auto* title = box->findChild<QLabel*>("qt_msgbox_label");
            ASSERT_NE(title, nullptr);
            EXPECT_TRUE(title->font().bold());
            EXPECT_EQ(title->font().family(), box->font().family());
            // Takes one screenshot per appearance, of the Warning case only.
            if (c.icon == QMessageBox::Warning)
                shot(box, appearance == Appearance::dark ? "alert-dark" : "alert-light");
            box->close();
        }
    }
}

TEST_F(QuestionTest, AMenusEdgeIsDrawnInTheStrongLineOfItsAppearance)
{
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        QMenu menu;
        StudioAppearance::force(&menu, appearance);
        styleMenu(&menu);
        menu.addAction("Check for Updates…");
        menu.addAction("Quit Parlane");
        const QImage image = menu.grab().toImage();
        const QColor edge = StudioPalette::line4.resolve(appearance);
        // Samples the left column and the right column at half the height, and the top row at half
        // the width; the bottom edge is not checked.
        EXPECT_EQ(image.pixelColor(0, image.height() / 2), edge);
        EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() / 2), edge);
        EXPECT_EQ(image.pixelColor(image.width() / 2, 0), edge);
    }
}

TEST_F(QuestionTest, ATextWidgetsOwnMenuTakesTheMenuColoursOfItsAppearance)
{
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        const auto window = windowIn(appearance);
        // Both widgets are children of the window, so they go with it at the end of each
        // appearance. The area is moved down by 60 pixels so that it does not lie over the field.
        auto* field = new QLineEdit(QStringLiteral("kuber netes"), window.get());
        styleInput(field, StudioFont::system12, StudioPalette::ink2);
        auto* area = new PlainTextArea(PlainTextArea::Mode::selectable, StudioFont::system12, StudioPalette::ink2, 4,
                                       window.get());
        area->setText(QStringLiteral("A take's text"));
        area->move(0, 60);
        area->show();
        field->show();
        settle();
        // A right click on each: Qt makes the menu afresh, as the field's child or the area's viewport's.
        for (QWidget* clicked : {static_cast<QWidget*>(field), area->viewport()}) {
            // The local point and its global equivalent describe the same spot, 4 pixels in from
            // the clicked widget's corner.
            QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(4, 4), clicked->mapToGlobal(QPoint(4, 4)));
            QApplication::sendEvent(clicked, &click);
            settle();
            QMenu* menu = nullptr;
            // Only direct children are searched, and only a visible menu counts. If more than one
            // is visible, the last one found is kept.
            for (QMenu* made : clicked->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
                if (made->isVisible())
                    menu = made;
            ASSERT_NE(menu, nullptr);
            EXPECT_EQ(menu->palette().color(QPalette::Window), StudioPalette::surface5.resolve(appearance));
            EXPECT_EQ(menu->palette().color(QPalette::WindowText), StudioPalette::ink2.resolve(appearance));
            const QImage image = menu->grab().toImage();
            EXPECT_EQ(image.pixelColor(0, image.height() / 2), StudioPalette::line4.resolve(appearance))
                << "the kit's menu edge";
            if (appearance == Appearance::dark) // in both appearances
                shot(menu, clicked == field ? "own-menu-field" : "own-menu-text");
            // Closing and settling before the next click means the next search finds only the menu
            // that click made.
            menu->close();
            settle();
        }
    }
}

// The colour in `rect` farthest from `background`: the text's own, where a glyph's stem covers whole pixels.
QColor strongestInk(const QImage& image, const QRect& rect, const QColor& background)
{
    // Distance is the sum of the absolute red, green and blue differences; alpha is ignored. For
    // example, with a background of (40,40,40), a pixel of (200,200,200) scores 480.
    const auto distance = [&](QColor c) {
        return std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
            std::abs(c.blue() - background.blue());
    };
    // Starting from the background means a rect that holds only background, or no pixels at all,
    // returns the background itself. Because the comparison is strict, the first of two equally
    // distant pixels is kept.
    QColor strongest = background;
    // QRect's bottom() and right() are the last row and column inside it, so the <= bounds cover
    // the rect exactly.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (const QColor c = image.pixelColor(x, y); distance(c) > distance(strongest))
                strongest = c;
    return strongest;
}

TEST_F(QuestionTest, ADisabledMenuItemIsDrawnDimmedInBothAppearances)
{
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        QMenu menu;
        StudioAppearance::force(&menu, appearance);
        styleMenu(&menu);
        QAction* check = menu.addAction("Check for Updates…");
        check->setEnabled(false);
        QAction* quit = menu.addAction("Quit Parlane");
        QMenu* sub = menu.addMenu("Style");
        // A disabled submenu is checked through its own row in the parent menu, the menuAction
        // below.
        sub->setEnabled(false);
        // Sizes the menu to its items before the grab, so that the actionGeometry rects match the
        // grabbed image.
        menu.adjustSize();
        const QImage image = menu.grab().toImage();
        const QColor background = StudioPalette::surface5.resolve(appearance);
        // Each channel may differ by up to 12, so (100,110,120) counts as near (110,100,131) while
        // (100,110,133) does not.
        const auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 &&
                std::abs(a.blue() - b.blue()) <= 12;
        };
        // Measuring the enabled item first shows that strongestInk finds the text colour, so a
        // miss on the dimmed items is not a sampling fault.
        const QColor enabled = strongestInk(image, menu.actionGeometry(quit), background);
        EXPECT_TRUE(near(enabled, StudioPalette::ink2.resolve(appearance))) << enabled.name().toStdString();
        for (QAction* off : {check, sub->menuAction()}) {
            const QColor dimmed = strongestInk(image, menu.actionGeometry(off), background);
            EXPECT_TRUE(near(dimmed, StudioPalette::ink6.resolve(appearance)))
                << off->text().toStdString() << " is drawn in " << dimmed.name().toStdString();
        }
        // Takes one screenshot, in the light appearance.
        if (appearance == Appearance::light)
            shot(&menu, "menu-disabled-item");
    }
}

// A reader hears a menu as one sees it: its title on the way in, a greyed item as there and unavailable (the keys
// stop at it; choosing it does nothing), and an item's shortcut where AT-SPI keeps it.
TEST_F(QuestionTest, AMenuSaysItsTitleItsGreyedItemsAndItsShortcuts)
{
    QMainWindow window;
    // The ampersand marks a mnemonic, and the accessible name checked below has it stripped.
    QMenu* menu = window.menuBar()->addMenu(QStringLiteral("&Parlane"));
    styleMenu(menu);
    QAction* updates = menu->addAction(QStringLiteral("Check for Updates\u2026"));
    updates->setEnabled(false);
    // Counts the disabled item's triggers, so any activation through Return would leave it above
    // 0.
    int chosen = 0;
    QObject::connect(updates, &QAction::triggered, [&] { ++chosen; });
    // The separator takes child index 1, so Quit is child 2 further down.
    menu->addSeparator();
    QAction* quit = menu->addAction(QStringLiteral("Quit Parlane"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    showAt(&window, {200, 100});
    activate(&window);
    menu->popup(window.mapToGlobal(QPoint(0, 30)));
    settle();
    // One Down press lands on the first item, the greyed one.
    QTest::keyClick(menu, Qt::Key_Down);
    EXPECT_EQ(menu->activeAction(), updates) << "the keys pass the greyed item by";
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_EQ(chosen, 0);

    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(menu);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->text(QAccessible::Name), "Parlane");
    QAccessibleInterface* greyed = face->child(0);
    ASSERT_NE(greyed, nullptr);
    EXPECT_EQ(greyed->text(QAccessible::Name), "Check for Updates\u2026");
    EXPECT_TRUE(greyed->state().disabled);
    // The greyed item is reported as focused because it is the menu's active action.
    EXPECT_TRUE(greyed->state().focused);
    QAccessibleInterface* quitting = face->child(2);
    ASSERT_NE(quitting, nullptr);
    EXPECT_FALSE(quitting->state().disabled);
    QAccessibleActionInterface* actions = quitting->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_FALSE(actions->actionNames().isEmpty());
    // The binding has empty first and second fields, and the shortcut comes after the second
    // semicolon, written as <Control>q.
    EXPECT_EQ(actions->keyBindingsForAction(actions->actionNames().front()), QStringList{";;<Control>q"});
    menu->hide();
}

// A keyboard user who moved to a button and presses Return gets that button; the default only when the focus is on
// no button.
TEST_F(QuestionTest, ReturnPressesTheFocusedButtonAndTheDefaultOnlyWhenNoButtonHasTheFocus)
{
    struct Case {
        QMessageBox::ButtonRole role;
        const char* focused; // nullptr: the box itself
        Qt::Key key;
        bool answer;
    };
    // A focused Delete confirms even a destructive question. With the focus on the box itself,
    // Return falls back to the default, which for a destructive question is Cancel.
    const Case cases[] = {
        {QMessageBox::DestructiveRole, "Delete", Qt::Key_Return, true},
        {QMessageBox::DestructiveRole, "Delete", Qt::Key_Enter, true},
        {QMessageBox::DestructiveRole, "Cancel", Qt::Key_Return, false},
        {QMessageBox::DestructiveRole, nullptr, Qt::Key_Return, false},
        {QMessageBox::AcceptRole, "Cancel", Qt::Key_Return, false},
        {QMessageBox::AcceptRole, "Delete", Qt::Key_Return, true},
    };
    const auto parent = windowIn(Appearance::light);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.focused ? c.focused : "no button") + " " +
                     QKeySequence(c.key).toString().toStdString());
        std::optional<bool> answer;
        QPointer<QMessageBox> box = openQuestion(parent.get(), "Delete this?", "Gone for good.", "Delete", c.role,
                                                 [&](bool yes) { answer = yes; });
        activate(box.data());
        // The target stays the box itself unless a button's label matches the case's focused name.
        QWidget* target = box.data();
        for (QAbstractButton* button : box->buttons())
            if (c.focused && button->text() == c.focused)
                target = button;
        // Tab focus reason makes the move look like one made from the keyboard.
        target->setFocus(Qt::TabFocusReason);
        // Guarantees that the key reaches the intended widget, so a wrong answer cannot come from
        // the focus landing elsewhere.
        ASSERT_EQ(QApplication::focusWidget(), target);
        // Keypad Enter carries the keypad modifier, as it does when it comes from a real keyboard.
        QTest::keyClick(target, c.key, c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        settle();
        EXPECT_EQ(answer, c.answer);
        EXPECT_TRUE(box.isNull() || !box->isVisible());
    }
}

// The default button wears the accent face, the focused one the kit's ring, and the default stays where the
// question put it while the focus moves: the two are told apart in both appearances.
TEST_F(QuestionTest, TheDefaultButtonAndTheFocusedOneAreToldApartInBothAppearances)
{
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
        const auto parent = windowIn(appearance);
        QPointer<QMessageBox> box = openQuestion(parent.get(), "Delete this recording?",
                                                 "The transcript and its polish go with it. This can't be undone.",
                                                 "Delete", QMessageBox::DestructiveRole, [](bool) {});
        activate(box.data());
        QPushButton* cancel = nullptr;
        QPushButton* remove = nullptr;
        for (QAbstractButton* button : box->buttons())
            (button->text() == "Cancel" ? cancel : remove) = qobject_cast<QPushButton*>(button);
        ASSERT_TRUE(cancel && remove);
        const QString accent = hexOf(StudioPalette::accent.resolve(appearance));
        // The button's face is sampled at one point, 4 pixels from its left edge and half way
        // down, and compared as hex strings.
        const auto face = [](QWidget* button) { return hexOf(pixelAt(button, QPoint(4, button->height() / 2))); };
        // The focus starts on Cancel, the default, before any key is pressed.
        ASSERT_EQ(QApplication::focusWidget(), cancel);
        EXPECT_EQ(face(cancel), accent) << "the default";
        EXPECT_NE(face(remove), accent);
        EXPECT_FALSE(FocusRing::shown(cancel)) << "no key has moved the focus yet";
        // This grab is the baseline against which newPixels counts the accent pixels the ring adds
        // after Tab.
        const QImage before = box->grab().toImage();
        shot(box.data(), "default-button");

        // A single Tab must move the focus to Delete.
        EXPECT_EQ(tab(), remove);
        EXPECT_TRUE(FocusRing::shown(remove));
        EXPECT_TRUE(cancel->isDefault()) << "the default stays";
        EXPECT_EQ(face(cancel), accent);
        EXPECT_NE(face(remove), accent);
        const QRect band = ringBand(box.data(), remove);
        // A band 100 pixels wide and 40 high must gain at least 140 new accent pixels.
        EXPECT_GE(newPixels(before, box->grab().toImage(), band, StudioPalette::accent.resolve(appearance)),
                  band.width() + band.height())
            << "the ring round the focused button";
        shot(box.data(), "focused-destructive-button");
        // Rejecting closes the box before the parent window is destroyed.
        box->reject();
        settle();
    }
}

} // namespace
} // namespace parlane
