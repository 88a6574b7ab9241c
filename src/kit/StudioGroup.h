#pragma once
// A titled group box at most 680 wide at the leading edge; its rows stack under a hairline.

#include <QWidget>

class QVBoxLayout;

namespace parlane {

class KitText;

class StudioGroup : public QWidget {
    Q_OBJECT
public:
    explicit StudioGroup(const QString& title, QWidget* parent = nullptr);

    void addContent(QWidget* content);
    QVBoxLayout* contentLayout() const { return content_; }
    // The painted box (the group's own widget is as wide as its place; the box is capped).
    QWidget* box() const { return box_; }

private:
    QWidget* box_;
    QVBoxLayout* content_;
};

} // namespace parlane
