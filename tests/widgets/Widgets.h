#pragma once
// Driving and reading widgets in tests: show at a size, click, type, hover, find, read texts, tooltips,
// dimming, pixels and colours, answer a message box, and save screenshots.

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

namespace parlane {
struct ColorToken;
}

namespace parlane::testing {

// Shows `widget` as a window of `size` and lets its layouts settle.
void showAt(QWidget* widget, QSize size);
// Runs pending events (layouts, queued signals) once.
void settle();

void click(QWidget* widget, std::optional<QPoint> at = std::nullopt, Qt::MouseButton button = Qt::LeftButton);
void type(QWidget* widget, const QString& text);
// A turn of the wheel over `widget` (at its centre), as the window system brings it: one that Qt may give focus on.
void wheel(QWidget* widget, std::optional<QPoint> at = std::nullopt, int angle = -120);
// The pointer enters or leaves the widget.
void hover(QWidget* widget);
void unhover(QWidget* widget);

// The descendant of `root` with that object name (or root itself), else nullptr.
template <class T = QWidget>
T* findByName(QWidget* root, const QString& name)
{
    if (root->objectName() == name)
        if (auto* self = qobject_cast<T*>(root))
            return self;
    return root->findChild<T*>(name);
}

// The text a widget shows: a kit text's, a label's, a button's, a line edit's; empty for others.
QString shownText(const QWidget* widget);
// Every visible text under `root` in reading order (top to bottom, then leading to trailing), the rows in view
// of painted lists included.
QStringList visibleTexts(QWidget* root);
// The descendant of `root` showing exactly `text`, else nullptr.
QWidget* findByText(QWidget* root, const QString& text);

QString tooltipOf(const QWidget* widget);
// The opacity the kit dims the widget to (1.0 when not dimmed).
double dimmingOf(const QWidget* widget);
// The colour painted at `at` (logical coordinates of the widget).
QColor pixelAt(QWidget* widget, QPoint at);
// A colour as the tests compare it: "#RRGGBB", upper case.
QString hexOf(const QColor& color);
// The token's colour in the light appearance, as hexOf writes it.
QString lightHexOf(ColorToken token);

// Makes `window` the active window, so that it takes keys and its widgets focus.
void activate(QWidget* window);
// Presses Tab (Shift+Tab when `back`) in the active window; answers the widget that has the focus then.
QWidget* tab(bool back = false);
// The stops Tab makes from `from` (given the focus as Tab gives it) on, while they lie in `within`.
std::vector<QWidget*> tabStopsFrom(QWidget* from, const QWidget* within);
// How many pixels of `region` (logical coordinates of the pictures) `after` shows in `colour` (each channel within
// `tolerance`) where `before` shows something else.
int newPixels(const QImage& before, const QImage& after, const QRect& region, const QColor& colour, int tolerance = 8);
// Where the kit's focus ring round `outline` lies: its rectangle in `window`'s coordinates, grown by the ring's reach.
QRect ringBand(const QWidget* window, const QWidget* outline);

// Presses the button with `buttonText` on the visible message box; false when there is none.
bool answerMessageBox(const QString& buttonText);
// The visible message box's text and informative text, joined by a line feed; empty when none is up.
QString messageBoxText();

// Writes <name>-dark.png and <name>-light.png of `widget` into $PARLANE_SCREENSHOT_DIR/<test suite>/ when that
// variable is set; nothing otherwise. Returns the files written.
QStringList shot(QWidget* widget, const QString& name);

} // namespace parlane::testing
