#pragma once
// The detail side: a toolbar bar 46 high on surface5 with a hairline under it, over content that scrolls,
// padded 26 at the sides, 22 on top and 34 at the bottom. Content stacks at the leading edge: widgets that
// expand fill the width, others keep their ideal width.

#include <QEasingCurve>
#include <QWidget>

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

    void addContent(QWidget* content);
    QVBoxLayout* contentLayout() const { return content_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // Scrolls, animated, until `content` (inside the body) stands at the top, as far as the body goes.
    void scrollToTop(QWidget* content, int milliseconds, QEasingCurve::Type curve = QEasingCurve::InOutQuad);

    static constexpr int kToolbarHeight = 46;

private:
    QWidget* toolbar_;
    QHBoxLayout* toolbarLayout_;
    QScrollArea* scroll_;
    QVBoxLayout* content_;
};

} // namespace parlane
