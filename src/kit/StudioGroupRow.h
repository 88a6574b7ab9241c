#pragma once
// One row of a group box: title, an optional wrapping detail under it, and a trailing control at the far end. The
// trailing control is named by the title (unless it names itself) and described by the detail, as they change.

#include <QWidget>

#include <optional>

namespace parlane {

class KitText;

class StudioGroupRow : public QWidget {
    Q_OBJECT
public:
    StudioGroupRow(const QString& title, const std::optional<QString>& detail, QWidget* trailing,
                   QWidget* parent = nullptr);

    KitText* titleText() const { return title_; }
    KitText* detailText() const { return detail_; }
    QWidget* trailing() const { return trailing_; }

private:
    void nameTrailing();

    KitText* title_;
    KitText* detail_ = nullptr;
    QWidget* trailing_;
};

} // namespace parlane
