#pragma once
// The detail side: a toolbar bar 46 high on surface5 with a hairline under it, over content that scrolls,
// padded 26 at the sides, 22 on top and 34 at the bottom. Content stacks at the leading edge: widgets that
// expand fill the width, others keep their ideal width. Toolbar buttons may give way to a "More" menu at the
// bar's end when the bar is too narrow for all of them, so that none is cut.

#include <QEasingCurve>
#include <QList>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace parlane {

class DetailPane : public QWidget {
    Q_OBJECT
public:
    explicit DetailPane(QWidget* parent = nullptr);

    // Toolbar items left to right; a stretch is a flexible space.
    void addToolbarItem(QWidget* item);
    void addToolbarStretch();
    QHBoxLayout* toolbarLayout() const { return toolbarLayout_; }
    QWidget* toolbar() const { return toolbar_; }
    // Toolbar buttons that leave the bar for the "More" menu while it lacks room, the first given first; the
    // menu lists them in bar order and runs a button's click. Call once every item is in the bar.
    void setToolbarOverflow(const QList<QAbstractButton*>& givingWay);
    // Shows or hides a toolbar item; a button that gives way stays in the menu while there is no room for it.
    void setToolbarItemShown(QWidget* item, bool shown);
    // The buttons in the menu now, in bar order.
    QList<QAbstractButton*> overflowed() const;
    QAbstractButton* moreButton() const;

    void addContent(QWidget* content);
    QVBoxLayout* contentLayout() const { return content_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // Scrolls, animated, until `content` (inside the body) stands at the top, as far as the body goes.
    void scrollToTop(QWidget* content, int milliseconds, QEasingCurve::Type curve = QEasingCurve::InOutQuad);

    static constexpr int kToolbarHeight = 46;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitToolbar();
    int toolbarWidthWithout(const QList<QAbstractButton*>& away) const;

    QWidget* toolbar_;
    QHBoxLayout* toolbarLayout_;
    QScrollArea* scroll_;
    QVBoxLayout* content_;
    QList<QAbstractButton*> givingWay_;
    QList<QAbstractButton*> wanted_; // the giving-way buttons the screen shows
    QList<QAbstractButton*> away_;
    QAbstractButton* more_ = nullptr;
};

} // namespace parlane
