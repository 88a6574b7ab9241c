#pragma once
// The list column: a header (the title, then the add button or the count), a hairline, and content that
// scrolls as a whole: a search field, section labels, row groups (ListRows), single rows, a footer.

#include <QEasingCurve>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace parlane {

class AddButton;
class KitText;
class ListRows;
class MetaText;

class ListColumn : public QWidget {
    Q_OBJECT
public:
    explicit ListColumn(const QString& title, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    // The accessory: the add button when both a label and an action are given, else the count when there is
    // one, else nothing.
    void setAccessory(std::optional<QString> count, std::optional<QString> addLabel, std::function<void()> onAdd = {});

    // Content in order, top to bottom.
    void addContent(QWidget* content);
    // What a list in the content goes by to a screen reader: the section label above it, else the column's title.
    QString nameOf(const QWidget* content) const;
    QVBoxLayout* contentLayout() const { return content_; }
    QScrollArea* scrollArea() const { return scroll_; }

    // Scrolls (through the kit's animation) so that the row, or the widget, is in view.
    void scrollToRow(ListRows* rows, int index, int milliseconds = 250,
                     QEasingCurve::Type curve = QEasingCurve::InOutQuad);
    void scrollToWidget(QWidget* widget);

    AddButton* addButton() const { return add_; }
    MetaText* countText() const { return count_; }

private:
    void scrollToRect(QWidget* from, const QRect& rect, int milliseconds = 250,
                      QEasingCurve::Type curve = QEasingCurve::InOutQuad);

    KitText* title_;
    QHBoxLayout* header_;
    AddButton* add_ = nullptr;
    MetaText* count_ = nullptr;
    QScrollArea* scroll_;
    QWidget* body_;
    QVBoxLayout* content_;
};

} // namespace parlane
