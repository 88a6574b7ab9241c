#pragma once
// The hot-key kit: named global shortcuts with default chords, stored in the user defaults, grabbed on the
// X server while a name is enabled and has a key-up handler, and fired on the main thread when the chord is
// released.
//
// Stored form: the key "hotKeys.<name>" holds a dictionary {"keyCode": Carbon key code, "modifiers": Carbon
// modifier mask}; an empty dictionary means the user cleared the chord ("no chord", which survives a restart).
// A value the kit cannot read (another type, a key code it does not know, a mask with other bits) counts as
// never stored: the name has its default chord. Resetting removes the key.
//
// On X11 the kit keeps its own Xlib connection, watched by a socket notifier on the main thread, and grabs
// the chord's keycode (Carbon code → keysym → keycode) on the root window with Control, Option → Mod1,
// Shift and Command → Mod4, also with the NumLock and CapsLock variants. Without a display it stores, reads
// and enables as usual, grabs nothing and answers every chord available.
//
// A grab the server refused (another program holds the chord) is tried again every `retrySeconds` on the clock
// the kit is given, while any live name is refused, so that a chord the other program lets go becomes ours
// without anyone looking at it; nothing runs while every grab holds.

#include "platform/async/Lifetime.h"
#include "platform/async/Signal.h"
#include "platform/async/TaskHandle.h"
#include "platform/hotkeys/HotKeyName.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace parlane::platform {

class Clock;
class UserDefaults;

class HotKeyKit : public QObject {
    Q_OBJECT
public:
    enum class Server {
        fromEnvironment, // $DISPLAY, when it names a server that answers
        none,            // no X connection at all
    };

    // Seconds between the tries of a refused grab.
    static constexpr double retrySeconds = 3.0;

    // Refused grabs are tried again on `retryClock` (which outlives the kit); without one, only when asked
    // (`isHeldElsewhere`) or when the name changes.
    explicit HotKeyKit(UserDefaults& defaults, Server server = Server::fromEnvironment, Clock* retryClock = nullptr,
                       QObject* parent = nullptr);
    ~HotKeyKit() override;
    HotKeyKit(const HotKeyKit&) = delete;
    HotKeyKit& operator=(const HotKeyKit&) = delete;

    static std::string defaultsKey(const std::string& name);
    // The defaults the chords are stored in.
    UserDefaults& defaults() const { return defaults_; }

    // True when the kit talks to an X server.
    bool hasDisplay() const;

    // The stored chord, the default when none was stored, none when the user cleared it.
    std::optional<KeyChord> chord(const HotKeyName& name) const;
    // Stores the chord (none: "no chord") and grabs it in place of the old one when the name is live.
    void setChord(const HotKeyName& name, std::optional<KeyChord> chord);
    // Each name back to its default chord.
    void reset(const std::vector<HotKeyName>& names);

    // A disabled name holds no grab, so its chord neither fires nor is held; names start enabled.
    void enable(const std::vector<HotKeyName>& names);
    void disable(const std::vector<HotKeyName>& names);
    bool isEnabled(const HotKeyName& name) const;
    // True while the kit holds the X grab of the name's chord.
    bool isGrabbed(const HotKeyName& name) const;

    // Runs `handler` on the main thread each time the name's chord is released while the name is enabled.
    // Dropping the connection removes it (also after the kit is gone).
    [[nodiscard]] Connection onKeyUp(const HotKeyName& name, std::function<void()> handler);

    // Whether a global grab of the chord can be had now. A chord one of our own names holds answers true
    // from the registry, without probing: a second grab by us followed by an ungrab would drop our live grab.
    bool isChordAvailable(KeyChord chord);
    // Whether another program holds the name's chord, so that pressing it never reaches us. A live name (enabled,
    // with a handler) answers by its grab, which is tried again first when the server refused it before: a
    // chord the other program has let go is taken then. Any other name is probed. Without a chord or a
    // display, false.
    bool isHeldElsewhere(const HotKeyName& name);

    // The text of a key alone: the character it types on the current keyboard layout, capitalised, or the
    // kit's name of a key that types none ("F5", "Return"); "" for a code the kit does not know.
    std::string keyText(std::uint32_t keyCode) const;

    // Waits until the X server has handled every request sent so far and handles the key events that came
    // in before that moment (the socket notifier does so on its own; tests use this as a barrier).
    void sync();

signals:
    // A chord whose grab the server refused is ours after all: what was said about it being held is stale.
    void refusedChordGrabbed();

private:
    struct X11;
    struct Grab {
        unsigned int keycode;
        unsigned int modifiers; // X modifier state without the lock variants
        friend bool operator==(const Grab&, const Grab&) = default;
    };
    struct Entry {
        std::optional<KeyChord> defaultChord;
        bool enabled = true;
        std::shared_ptr<Signal<>> handlers = std::make_shared<Signal<>>();
        std::optional<Grab> grab;
        std::optional<Grab> refused; // the grab the server last refused, until one is had
    };

    Entry& entry(const HotKeyName& name);
    static bool isLive(const Entry& entry);
    void refresh(const std::string& name);
    std::optional<Grab> grabFor(KeyChord chord) const;
    bool grabOnServer(const Grab& grab);
    void ungrabOnServer(const Grab& grab);
    void pump();
    void schedulePump();
    void handleKey(bool press, unsigned int keycode, unsigned int state);
    void fire(const std::string& name);
    // The live names whose grab the server refused.
    std::vector<std::string> liveRefused() const;
    void scheduleRetry();

    UserDefaults& defaults_;
    Clock* retryClock_;
    TaskHandle<void> retry_;
    std::unique_ptr<X11> x11_;
    std::map<std::string, Entry> entries_;
    std::map<unsigned int, std::string> pressed_; // keycode → name whose chord is down
    bool pumpScheduled_ = false;
    Lifetime lifetime_; // handler connections outliving the kit see it gone
};

} // namespace parlane::platform
