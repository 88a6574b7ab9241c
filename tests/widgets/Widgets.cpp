/*
 * Drives and reads widgets for tests, and each input helper (click, type, wheel, hover) ends with
 * settle so layouts and queued work have run before the test looks. Texts come from shownText,
 * which picks a widget's text by its Qt class and falls back to a "text" property; visibleTexts
 * adds the rows painted lists expose as "shownTexts" and orders everything by position in the
 * window. Pixel helpers scale logical coordinates by the image's device pixel ratio. Message box
 * helpers act on the first visible QMessageBox, and shot grabs in dark then light before restoring
 * the forced appearance.
 */
#include "widgets/Widgets.h"

#include "kit/Appearance.h"
#include "kit/Dimming.h"
#include "kit/KitPainting.h"
#include "kit/StudioPalette.h"
#include "support/WindowWaits.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace parlane::testing {

void settle()
{
    QApplication::processEvents();
    // Layout requests posted during the first pass are flushed here, and the second pass then
    // handles what those layouts queued.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();
}

void showAt(QWidget* widget, QSize size)
{
    widget->resize(size);
    widget->show();
    // Activating the layout now gives the children their geometry even if the event loop has not
    // yet run the layout.
    if (widget->layout())
        widget->layout()->activate();
    settle();
}

void click(QWidget* widget, std::optional<QPoint> at, Qt::MouseButton button)
{
    // With no point given the widget's centre is used: a 100×40 button is clicked at (49, 19).
    QTest::mouseClick(widget, button, Qt::NoModifier, at.value_or(widget->rect().center()));
    settle();
}

void type(QWidget* widget, const QString& text)
{
    QTest::keyClicks(widget, text);
    settle();
}

void wheel(QWidget* widget, std::optional<QPoint> at, int angle)
{
    const QPoint local = at.value_or(widget->rect().center());
    QWidget* window = widget->window();
    // The wheel comes in through the window system interface, with a window-relative and a global
    // position, an empty pixel delta and a vertical angle delta; -120 is one notch down.
    QWindowSystemInterface::handleWheelEvent(window->windowHandle(), QPointF(widget->mapTo(window, local)),
                                             QPointF(widget->mapToGlobal(local)), QPoint(), QPoint(0, angle));
    QWindowSystemInterface::flushWindowSystemEvents();
    settle();
}

void hover(QWidget* widget)
{
    const QPointF local = QRectF(widget->rect()).center();
    // Enter is sent by hand and WA_UnderMouse is set, so hover state does not depend on where the
    // real pointer is; the move then delivers a move event at the centre.
    QEnterEvent enter(local, widget->mapTo(widget->window(), local), widget->mapToGlobal(local));
    QApplication::sendEvent(widget, &enter);
    widget->setAttribute(Qt::WA_UnderMouse, true);
    QTest::mouseMove(widget, local.toPoint());
    settle();
}

void unhover(QWidget* widget)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
    widget->setAttribute(Qt::WA_UnderMouse, false);
    settle();
}

QString shownText(const QWidget* widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (const auto* line = qobject_cast<const QLineEdit*>(widget))
        return line->text();
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget))
        return edit->toPlainText();
    // A widget without a "text" property gives an invalid QVariant, which cannot convert, so the
    // result is empty.
    const QVariant text = widget->property("text");
    return text.canConvert<QString>() ? text.toString() : QString();
}

QStringList visibleTexts(QWidget* root)
{
    struct Item {
        QPoint at;
        QString text;
    };
    std::vector<Item> items;
    const auto collect = [&](QWidget* w) {
        // The root is always read, even when hidden; the others are read only when visible
        // relative to the root.
        if (!w->isVisibleTo(root) && w != root)
            return;
        const QPoint at = w->mapTo(root->window(), QPoint(0, 0));
        const QString text = shownText(w);
        if (!text.isEmpty())
            items.push_back({at, text});
        // Lists that paint their rows name the rows in view.
        const QStringList rows = w->property("shownTexts").toStringList();
        for (int i = 0; i < rows.size(); ++i)
            items.push_back({at + QPoint(0, i), rows[i]});
    };
    collect(root);
    for (QWidget* w : root->findChildren<QWidget*>())
        collect(w);
    // Ties keep the order of collection: the root first, then findChildren's order.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.at.y() != b.at.y() ? a.at.y() < b.at.y() : a.at.x() < b.at.x();
    });
    QStringList out;
    for (const Item& item : items)
        out << item.text;
    return out;
}

QWidget* findByText(QWidget* root, const QString& text)
{
    if (shownText(root) == text)
        return root;
    // findChildren searches recursively; the first match wins.
    for (QWidget* w : root->findChildren<QWidget*>())
        if (shownText(w) == text)
            return w;
    return nullptr;
}

QString tooltipOf(const QWidget* widget)
{
    return widget->toolTip();
}

double dimmingOf(const QWidget* widget)
{
    return Dimming::opacity(widget);
}

QColor pixelAt(QWidget* widget, QPoint at)
{
    const QImage image = widget->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    // grab is in device pixels: at ratio 2, logical (10, 5) reads pixel (20, 10).
    return image.pixelColor(QPoint(static_cast<int>(at.x() * ratio), static_cast<int>(at.y() * ratio)));
}

void activate(QWidget* window)
{
    QApplication::setActiveWindow(window);
    EXPECT_TRUE(waitForActive(window));
    settle();
}

QWidget* tab(bool back)
{
    // When nothing has focus the key goes to the active window; with neither, only settle runs.
    QWidget* from = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    if (from)
        QTest::keyClick(from, back ? Qt::Key_Backtab : Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
    settle();
    return QApplication::focusWidget();
}

std::vector<QWidget*> tabStopsFrom(QWidget* from, const QWidget* within)
{
    from->setFocus(Qt::TabFocusReason);
    settle();
    std::vector<QWidget*> stops;
    // Tab order wraps round, so the cap of 40 ends a chain that never leaves `within`; the loop
    // also stops when focus leaves `within` or nothing has it.
    for (QWidget* at = tab(); at && within->isAncestorOf(at) && stops.size() < 40; at = tab())
        stops.push_back(at);
    return stops;
}

int newPixels(const QImage& before, const QImage& after, const QRect& region, const QColor& colour, int tolerance)
{
    const qreal ratio = after.devicePixelRatio();
    // Scaling right+1 and bottom+1 covers every device pixel of each logical pixel: logical
    // (0,0)-(9,9) at ratio 2 becomes (0,0)-(19,19), clipped to the image.
    const QRect scaled = QRect(QPoint(int(region.left() * ratio), int(region.top() * ratio)),
                               QPoint(int((region.right() + 1) * ratio) - 1, int((region.bottom() + 1) * ratio) - 1))
                             .intersected(after.rect());
    const auto near = [&](QColor a) {
        return std::abs(a.red() - colour.red()) <= tolerance && std::abs(a.green() - colour.green()) <= tolerance &&
            std::abs(a.blue() - colour.blue()) <= tolerance;
    };
    int count = 0;
    for (int y = scaled.top(); y <= scaled.bottom(); ++y)
        for (int x = scaled.left(); x <= scaled.right(); ++x)
            if (near(after.pixelColor(x, y)) && before.pixelColor(x, y) != after.pixelColor(x, y))
                ++count;
    return count;
}

QRect ringBand(const QWidget* window, const QWidget* outline)
{
    const QRect rect(outline->mapTo(window, QPoint(0, 0)), outline->size());
    return rect.adjusted(-kFocusRingReach, -kFocusRingReach, kFocusRingReach, kFocusRingReach);
}

QString hexOf(const QColor& color)
{
    return color.name(QColor::HexRgb).toUpper();
}

QString lightHexOf(ColorToken token)
{
    return hexOf(token.resolve(Appearance::light));
}

static QMessageBox* visibleMessageBox()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    // A box that is not a top-level widget is found only by this second pass.
    for (QWidget* w : QApplication::allWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    return nullptr;
}

bool answerMessageBox(const QString& buttonText)
{
    QMessageBox* box = visibleMessageBox();
    if (!box)
        return false;
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == buttonText) {
            // Settling after the click lets the box close and its result be handled before
            // returning.
            button->click();
            settle();
            return true;
        }
    }
    return false;
}

QString messageBoxText()
{
    QMessageBox* box = visibleMessageBox();
    if (!box)
        return {};
    return box->informativeText().isEmpty() ? box->text() : box->text() + "\n" + box->informativeText();
}

QStringList shot(QWidget* widget, const QString& name)
{
    const QByteArray root = qgetenv("PARLANE_SCREENSHOT_DIR");
    // When the variable is unset or empty, nothing is written.
    if (root.isEmpty())
        return {};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test the folder is named "widgets".
    const QString suite = info ? QString::fromUtf8(info->test_suite_name()) : QStringLiteral("widgets");
    QDir dir(QString::fromLocal8Bit(root));
    dir.mkpath(suite);
    dir.cd(suite);
    QWidget* window = widget->window();
    // The forced appearance before the shots is kept so it can be put back afterwards.
    const auto before = StudioAppearance::forced(window);
    QStringList written;
    for (const auto& [appearance, suffix] :
         {std::pair{Appearance::dark, "dark"}, std::pair{Appearance::light, "light"}}) {
        StudioAppearance::force(window, appearance);
        settle();
        const QString file = dir.filePath(QStringLiteral("%1-%2.png").arg(name, QString::fromLatin1(suffix)));
        // A save that fails is left out of the returned list.
        if (widget->grab().save(file))
            written << file;
    }
    StudioAppearance::force(window, before);
    settle();
    return written;
}

} // namespace parlane::testing
