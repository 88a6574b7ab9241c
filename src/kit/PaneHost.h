#pragma once
// Holds a pane's content for one identity (the selected record's id): the content is built once for an
// identity and kept while the identity stays equal, so the screen patches it in place and typing keeps its
// focus and cursor; a new identity builds new content.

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

private:
    QWidget* content_ = nullptr;
    std::optional<QString> identity_;
    int builds_ = 0;
};

} // namespace parlane
