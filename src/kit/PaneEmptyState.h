#pragma once
// A symbol, a title and a message centred in the pane, 80 from the top; the message wraps at 320.

#include <QWidget>

namespace parlane {

class KitText;

class PaneEmptyState : public QWidget {
    Q_OBJECT
public:
    PaneEmptyState(const QString& symbol, const QString& title, const QString& message, QWidget* parent = nullptr);
    KitText* message() const { return message_; }

private:
    KitText* message_;
};

} // namespace parlane
