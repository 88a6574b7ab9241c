/*
 * Turns each key press in our own windows into a Carbon chord and passes it to the handler,
 * through an event filter on the application object. add installs the filter and the destructor
 * removes it. chordOf looks the Qt key up in the Carbon table, first as reported and then as its
 * unshifted US key. Every ShortcutOverride is accepted and consumed, so the press is not taken as
 * one of our shortcuts and arrives as a KeyPress the handler can swallow.
 */
#include "platform/hotkeys/LocalKeyMonitor.h"

#include "platform/hotkeys/CarbonKeyTable.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <map>

namespace parlane::platform {

namespace {

// Qt reports a shifted key by the character it types; the chord names the key itself (US layout).
int unshiftedQtKey(int key)
{
    // Example: Shift+1 reports Qt::Key_Exclam, which maps to Qt::Key_1, so the chord names the 1
    // key with the Shift bit. Shift+Tab reports Key_Backtab and becomes Tab. Any key not in the
    // table is returned unchanged.
    static const std::map<int, int> keys{
        {Qt::Key_Exclam, Qt::Key_1},
        {Qt::Key_At, Qt::Key_2},
        {Qt::Key_NumberSign, Qt::Key_3},
        {Qt::Key_Dollar, Qt::Key_4},
        {Qt::Key_Percent, Qt::Key_5},
        {Qt::Key_AsciiCircum, Qt::Key_6},
        {Qt::Key_Ampersand, Qt::Key_7},
        {Qt::Key_Asterisk, Qt::Key_8},
        {Qt::Key_ParenLeft, Qt::Key_9},
        {Qt::Key_ParenRight, Qt::Key_0},
        {Qt::Key_Underscore, Qt::Key_Minus},
        {Qt::Key_Plus, Qt::Key_Equal},
        {Qt::Key_BraceLeft, Qt::Key_BracketLeft},
        {Qt::Key_BraceRight, Qt::Key_BracketRight},
        {Qt::Key_Bar, Qt::Key_Backslash},
        {Qt::Key_Colon, Qt::Key_Semicolon},
        {Qt::Key_QuoteDbl, Qt::Key_Apostrophe},
        {Qt::Key_Less, Qt::Key_Comma},
        {Qt::Key_Greater, Qt::Key_Period},
        {Qt::Key_Question, Qt::Key_Slash},
        {Qt::Key_AsciiTilde, Qt::Key_QuoteLeft},
        {Qt::Key_Backtab, Qt::Key_Tab},
    };
    const auto it = keys.find(key);
    return it == keys.end() ? key : it->second;
}

} // namespace

// The handler sits in a shared_ptr so that eventFilter can hold its own copy while the handler
// destroys this monitor.
LocalKeyMonitor::LocalKeyMonitor(Handler handler) : handler_(std::make_shared<Handler>(std::move(handler)))
{
}

LocalKeyMonitor::~LocalKeyMonitor()
{
    // When the application object is already gone, there is no filter left to remove.
    if (auto* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

std::unique_ptr<LocalKeyMonitor> LocalKeyMonitor::add(Handler handler)
{
    auto* app = QCoreApplication::instance();
    // With no application object there is nothing to filter, and the handler is dropped.
    if (!app)
        return nullptr;
    std::unique_ptr<LocalKeyMonitor> monitor(new LocalKeyMonitor(std::move(handler)));
    app->installEventFilter(monitor.get());
    return monitor;
}

std::optional<KeyChord> LocalKeyMonitor::chordOf(const QKeyEvent& event)
{
    const bool keypad = event.modifiers().testFlag(Qt::KeypadModifier);
    const CarbonKey* key = carbonKeyForQtKey(event.key(), keypad);
    // The fallback runs only when the key as reported has no code, so a key with its own entry is
    // never remapped. Both lookups use the same keypad flag.
    if (!key)
        key = carbonKeyForQtKey(unshiftedQtKey(event.key()), keypad);
    if (!key)
        return std::nullopt;
    return KeyChord{key->code, carbonModifiersFromQt(event.modifiers())};
}

bool LocalKeyMonitor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override keeps our own shortcuts from taking the press before the monitor sees it.
        event->accept();
        return true;
    }
    // Events other than presses, key releases among them, go to the base filter and are not
    // swallowed.
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    // The handler may remove this monitor; nothing of it is touched after the call.
    const auto handler = handler_;
    // The handler's answer is the filter's result: true stops the press from reaching any widget.
    return (*handler)(chordOf(static_cast<const QKeyEvent&>(*event)));
}

} // namespace parlane::platform
