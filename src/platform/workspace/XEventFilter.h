#pragma once
// Hears the X events Qt receives on its own connection, before Qt handles them, as long as the object lives; a base
// for what listens for one kind of them. Only the X11 platform has them; elsewhere nothing is heard. Main thread.

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <xcb/xcb.h>

struct _XDisplay;

namespace parlane::platform {

class XEventFilter : public QObject, public QAbstractNativeEventFilter {
public:
    ~XEventFilter() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) final;

protected:
    // A child of `owner`. Listens only while display() is not null.
    explicit XEventFilter(QObject* owner);
    // Qt's own connection; null off X11.
    _XDisplay* display() const { return display_; }
    // Each event in turn (its type in response_type & 0x7f); Qt handles it after as ever.
    virtual void heard(const xcb_generic_event_t* event) = 0;

private:
    _XDisplay* display_ = nullptr;
};

} // namespace parlane::platform
