#pragma once
// Holds a pane's content for one identity (the selected record's id): the content is built once for an
// identity and kept while the identity stays equal, so the screen patches it in place and typing keeps its
// focus and cursor; a new identity builds new content.
//
// The keyboard's focus stays in the pane when the focused control goes away or is switched off (a button replaced
// by others, a button greyed while its work runs, the whole content rebuilt): it goes to the control that took the
// place of the one that went, else the next one in the pane, never to a destructive button, and never out of the
// pane as Qt's own move along the window's chain would.

#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

namespace parlane {

class PaneHost : public QWidget {
    Q_OBJECT
public:
    explicit PaneHost(QWidget* parent = nullptr);

    // The content for `identity`: the one shown when the identity is equal, else a new one from `make`.
    QWidget* show(const QString& identity, const std::function<QWidget*()>& make);
    template <class W>
    W* show(const QString& identity, const std::function<W*()>& make)
    {
        return static_cast<W*>(show(identity, std::function<QWidget*()>([&make]() -> QWidget* { return make(); })));
    }
    // Shows nothing.
    void clear();

    QWidget* content() const { return content_; }
    const std::optional<QString>& identity() const { return identity_; }
    // How many times content was built (tests read it).
    int builds() const { return builds_; }

protected:
    bool focusNextPrevChild(bool next) override;

private:
    void keepFocus(QWidget* leaving);
    void settleFocus();

    QWidget* content_ = nullptr;
    std::optional<QString> identity_;
    int builds_ = 0;
    // Where the control that lost the focus stood (in this widget), while the focus waits here for its successor.
    std::optional<QRect> leftPlace_;
};

} // namespace parlane
