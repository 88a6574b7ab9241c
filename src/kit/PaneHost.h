#pragma once
// A pane's content, kept while the record it shows stays, and the window's keyboard focus kept in the pane.
//
// The content is built once for an identity (the selected record's id) and kept while the identity stays equal, so
// the screen patches it in place and typing keeps its focus and cursor; a new identity builds new content.
//
// The window's keyboard focus stays in the pane when the focused control goes away or is switched off (a button
// replaced by others, a picker greyed while its work runs, the whole content rebuilt; the kit's button greyed keeps it
// itself), whether the window is active or a question or panel of ours stands in front of it: it goes to the control
// that took the place of the one that went, found by place (a greyed kit button there holds it greyed, a download's
// "Downloading…" where "Download" stood), else the nearest one before or after it in the pane, never to a destructive
// button or one that leads off the screen, never round to the pane's top and never out of the pane as Qt's own move
// along the window's chain would (FocusInView shows it), unless the pane has no such control left: then to the record's
// row in its list. When the focus had to go elsewhere for want of a control in the place, it comes back once a nearer
// control can take it, first of all the one that had it (even if what its work brought now stands where it stood),
// unless the user has used it where it went. The waiting is the kit's one way (HeirWait, FocusHeir); the pane adds its
// record's list and what a removal of the record does.

#include "kit/HeirWait.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace parlane {

class ListRows;

class PaneHost : public QWidget {
    Q_OBJECT
public:
    explicit PaneHost(QWidget* parent = nullptr);
    ~PaneHost() override;

    // The content for `identity`: the one shown when the identity is equal, else a new one from `make`. A screen
    // calls it each time it renders, so the focus can follow the controls the render put in place.
    QWidget* show(const QString& identity, const std::function<QWidget*()>& make);
    template <class W>
    W* show(const QString& identity, const std::function<W*()>& make)
    {
        return static_cast<W*>(show(identity, std::function<QWidget*()>([&make]() -> QWidget* { return make(); })));
    }
    // Shows nothing.
    void clear();
    // Runs `remove`, which deletes the record the pane shows: a focus in the pane goes to `list` on the record it
    // selects in its place; when it selects none, the focus stays in the pane as when its control goes. Left with
    // no control there, or with the list left empty, it goes to the control before the list in its column (the
    // search field that found the record), else to the list.
    void removeShown(ListRows* list, const std::function<void()>& remove);
    // The list whose selected row is the record the pane shows (null for none): where a focus goes that no control of
    // the pane can keep, as a stand-in until one can.
    void setRecordRows(std::function<ListRows*()> rows);

    QWidget* content() const { return content_; }
    const std::optional<QString>& identity() const { return identity_; }
    // Whether the window's keyboard focus is in the pane, on a control or waiting for one, wherever the
    // application's focus is.
    bool holdsFocus() const;

protected:
    bool focusNextPrevChild(bool next) override;

private:
    HeirWait::Away away(bool last, bool waiting);
    void focusList(ListRows* list);

    QWidget* content_ = nullptr;
    std::optional<QString> identity_;
    // The list whose record went with nothing selected in its place, until the focus has settled.
    QPointer<ListRows> emptiedList_;
    // Goes with the members, before the base deletes the content: the focus changes that brings must not reach it.
    HeirWait wait_;
};

} // namespace parlane
