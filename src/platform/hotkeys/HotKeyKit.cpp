/*
 * Registers global key chords with the X server and turns a press and release of a grabbed chord
 * into the name's key-up handlers. Each name has an Entry with its default chord, enabled flag,
 * handlers, held grab and any refused chord. refresh reconciles an entry with what should be
 * grabbed whenever its chord, enabled state, handlers or the keyboard mapping change. Chords are
 * stored in user defaults as a two-key dictionary, an empty one meaning cleared. pump reads the
 * display's events on the Qt loop, started by a socket notifier or a queued call; refused grabs
 * are retried on a clock.
 */
#include "platform/hotkeys/HotKeyKit.h"

#include "platform/async/Clock.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/hotkeys/CarbonKeyTable.h"
#include "platform/keys/X11ErrorTrap.h"
#include "platform/log/Logger.h"

#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <array>
#include <cstdlib>

namespace parlane::platform {

namespace {

// Made on first use and shared by every kit.
const Logger& logger()
{
    static const Logger log("HotKeyKit");
    return log;
}

// Only these four bits take part in matching a press to a grab; lock bits in an event's state are
// masked off.
constexpr unsigned int kChordModifiers = ControlMask | Mod1Mask | ShiftMask | Mod4Mask;

// Only a dictionary holding exactly keyCode and modifiers, both non-negative integers, with mask
// bits within allModifiers and a code in the table, gives a chord. Anything else gives none with
// cleared false, so the caller falls back on the default. Only an empty dictionary sets cleared.
std::optional<KeyChord> readStored(const DefaultsValue& value, bool& cleared)
{
    cleared = false;
    const auto* dictionary = value.get<DefaultsDictionary>();
    if (!dictionary)
        return std::nullopt;
    if (dictionary->empty()) {
        cleared = true;
        return std::nullopt;
    }
    if (dictionary->size() != 2)
        return std::nullopt;
    auto code = dictionary->find("keyCode");
    auto mask = dictionary->find("modifiers");
    if (code == dictionary->end() || mask == dictionary->end())
        return std::nullopt;
    const auto* codeValue = code->second.get<std::int64_t>();
    const auto* maskValue = mask->second.get<std::int64_t>();
    if (!codeValue || !maskValue || *codeValue < 0 || *maskValue < 0)
        return std::nullopt;
    // The range check comes before the cast: 4294967296 would truncate to 0, a table code, and be
    // taken as that key.
    if (*maskValue & ~std::int64_t(carbon::allModifiers) || *codeValue > 0xFFFF ||
        !carbonKey(static_cast<std::uint32_t>(*codeValue)))
        return std::nullopt;
    return KeyChord{static_cast<std::uint32_t>(*codeValue), static_cast<std::uint32_t>(*maskValue)};
}

} // namespace

// Owns the display connection; the destructor drops the notifier before closing the display, so
// nothing watches the socket once it is closed.
struct HotKeyKit::X11 {
    ::Display* display = nullptr;
    ::Window root = 0;
    // The modifier bit NumLock sits on; 0 when no modifier holds it.
    unsigned int numLockMask = 0;
    std::unique_ptr<QSocketNotifier> notifier;

    ~X11()
    {
        notifier.reset();
        if (display)
            XCloseDisplay(display);
    }

    // The lock variants every grab also takes, so that NumLock or CapsLock being on does not hide the chord.
    std::vector<unsigned int> lockVariants() const
    {
        // With NumLock on, say, Mod2, a grab of Control+A takes four: Control, Control+Lock,
        // Control+Mod2 and Control+Mod2+Lock. With no NumLock bit, or one equal to Lock, it takes
        // two.
        std::vector<unsigned int> variants{0, LockMask};
        if (numLockMask && numLockMask != LockMask) {
            variants.push_back(numLockMask);
            variants.push_back(numLockMask | LockMask);
        }
        return variants;
    }

    void readNumLockMask()
    {
        // Scans the eight modifier rows for Num_Lock's keycode; when no key carries it (keycode
        // 0), the scan is skipped and the mask stays 0.
        numLockMask = 0;
        const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
        XModifierKeymap* map = XGetModifierMapping(display);
        if (!map)
            return;
        for (int modifier = 0; modifier < 8 && numLock; ++modifier)
            for (int i = 0; i < map->max_keypermod; ++i)
                if (map->modifiermap[modifier * map->max_keypermod + i] == numLock)
                    numLockMask = 1u << modifier;
        XFreeModifiermap(map);
    }
};

HotKeyKit::HotKeyKit(UserDefaults& defaults, Server server, Clock* retryClock, QObject* parent)
    : QObject(parent), defaults_(defaults), retryClock_(retryClock)
{
    // With no server, or no DISPLAY, x11_ stays null: grab work is skipped and isChordAvailable
    // answers true.
    if (server == Server::none)
        return;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return;
    ::Display* display = XOpenDisplay(name);
    if (!display) {
        logger().warning(fmt::format("cannot open the X display {}; global key chords are off", name));
        return;
    }
    x11_ = std::make_unique<X11>();
    x11_->display = display;
    x11_->root = DefaultRootWindow(display);
    x11_->readNumLockMask();
    // Holding a chord down then sends repeated presses and one release, so a release means the user let go.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    XFlush(display);
    // Wakes pump when the server's socket has data; events Xlib has already queued are reached
    // through schedulePump instead.
    x11_->notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    connect(x11_->notifier.get(), &QSocketNotifier::activated, this, [this] { pump(); });
}

HotKeyKit::~HotKeyKit()
{
    // A cancelled sleep ends the retry at once, before anything below goes.
    retry_.cancel();
    // Ending the lifetime makes the guards held by connections false, so a connection dropped
    // later never calls refresh on a destroyed kit. Ungrabbing here leaves the server clean before
    // X11's destructor closes the display.
    lifetime_.end();
    if (x11_) {
        for (auto& [name, entry] : entries_)
            if (entry.grab)
                ungrabOnServer(*entry.grab);
    }
}

std::string HotKeyKit::defaultsKey(const std::string& name)
{
    return "hotKeys." + name;
}

bool HotKeyKit::hasDisplay() const
{
    return x11_ != nullptr;
}

HotKeyKit::Entry& HotKeyKit::entry(const HotKeyName& name)
{
    // The entry is made only once; a later call with a different default keeps the first default.
    auto [it, inserted] = entries_.try_emplace(name.rawValue);
    if (inserted)
        it->second.defaultChord = name.defaultChord;
    return it->second;
}

std::optional<KeyChord> HotKeyKit::chord(const HotKeyName& name) const
{
    // A stored value wins. One that does not read as a chord falls through to the default, unless
    // it is the empty dictionary, which means cleared. The default comes from the entry when there
    // is one, else from the name passed in.
    if (auto stored = defaults_.object(defaultsKey(name.rawValue))) {
        bool cleared = false;
        if (auto chord = readStored(*stored, cleared))
            return chord;
        if (cleared)
            return std::nullopt;
    }
    auto it = entries_.find(name.rawValue);
    return it != entries_.end() ? it->second.defaultChord : name.defaultChord;
}

void HotKeyKit::setChord(const HotKeyName& name, std::optional<KeyChord> chord)
{
    entry(name);
    DefaultsDictionary value;
    // No chord writes an empty dictionary, which chord() reads as cleared, not unset; reset
    // removes the key instead, bringing the default back.
    if (chord) {
        value["keyCode"] = std::int64_t(chord->keyCode);
        value["modifiers"] = std::int64_t(chord->modifiers);
    }
    defaults_.set(defaultsKey(name.rawValue), std::move(value));
    refresh(name.rawValue);
}

void HotKeyKit::reset(const std::vector<HotKeyName>& names)
{
    for (const auto& name : names) {
        entry(name);
        defaults_.remove(defaultsKey(name.rawValue));
        refresh(name.rawValue);
    }
}

void HotKeyKit::enable(const std::vector<HotKeyName>& names)
{
    for (const auto& name : names) {
        entry(name).enabled = true;
        refresh(name.rawValue);
    }
}

void HotKeyKit::disable(const std::vector<HotKeyName>& names)
{
    for (const auto& name : names) {
        entry(name).enabled = false;
        refresh(name.rawValue);
    }
}

bool HotKeyKit::isEnabled(const HotKeyName& name) const
{
    auto it = entries_.find(name.rawValue);
    // A name with no entry counts as enabled.
    return it == entries_.end() || it->second.enabled;
}

bool HotKeyKit::isGrabbed(const HotKeyName& name) const
{
    auto it = entries_.find(name.rawValue);
    return it != entries_.end() && it->second.grab.has_value();
}

Connection HotKeyKit::onKeyUp(const HotKeyName& name, std::function<void()> handler)
{
    auto& handlers = entry(name).handlers;
    auto connection = handlers->connect(std::move(handler));
    refresh(name.rawValue);
    // Dropping the last handler gives the grab back.
    return Connection([this, guard = lifetime_.guard(), key = name.rawValue,
                       inner = std::make_shared<Connection>(std::move(connection))] {
        // The handler is always disconnected, but refresh runs only while the kit lives.
        inner->disconnect();
        if (guard)
            refresh(key);
    });
}

// A chord becomes a grab through its keysym's keycode in the current mapping; a keysym no key
// produces gives keycode 0 and no grab.
std::optional<HotKeyKit::Grab> HotKeyKit::grabFor(KeyChord chord) const
{
    if (!x11_)
        return std::nullopt;
    const CarbonKey* key = carbonKey(chord.keyCode);
    if (!key)
        return std::nullopt;
    const KeyCode keycode = XKeysymToKeycode(x11_->display, key->keysym);
    if (keycode == 0)
        return std::nullopt;
    return Grab{keycode, xModifiersFromCarbon(chord.modifiers)};
}

bool HotKeyKit::grabOnServer(const Grab& grab)
{
    // Every variant is sent before one sync collects errors, so a single failure, such as another
    // client's grab of any variant, marks the whole chord refused.
    X11ErrorTrap trap(x11_->display);
    for (unsigned int variant : x11_->lockVariants())
        XGrabKey(x11_->display, int(grab.keycode), grab.modifiers | variant, x11_->root, False, GrabModeAsync,
                 GrabModeAsync);
    const bool refused = trap.sync() != 0;
    if (refused) {
        // Give back the variants that did succeed; an ungrab never touches another client's grab.
        for (unsigned int variant : x11_->lockVariants())
            XUngrabKey(x11_->display, int(grab.keycode), grab.modifiers | variant, x11_->root);
    }
    // Collects the errors of the ungrabs inside this trap too.
    trap.sync();
    schedulePump();
    return !refused;
}

void HotKeyKit::ungrabOnServer(const Grab& grab)
{
    X11ErrorTrap trap(x11_->display);
    for (unsigned int variant : x11_->lockVariants())
        XUngrabKey(x11_->display, int(grab.keycode), grab.modifiers | variant, x11_->root);
    trap.sync();
    schedulePump();
}

bool HotKeyKit::isLive(const Entry& entry)
{
    return entry.enabled && entry.handlers->connectionCount() > 0;
}

// Works out the wanted grab: none unless the entry is enabled, has handlers and has a chord that
// maps to a key. It then moves the server from the entry's grab to the wanted one. If Control+A
// was refused and the user picks Control+B, the stale refusal is dropped so that a refusal of
// Control+B is warned about afresh.
void HotKeyKit::refresh(const std::string& name)
{
    auto it = entries_.find(name);
    if (it == entries_.end() || !x11_)
        return;
    Entry& entry = it->second;
    std::optional<Grab> wanted;
    if (isLive(entry))
        if (auto chord = this->chord(HotKeyName{name, entry.defaultChord}))
            wanted = grabFor(*chord);
    if (wanted && entry.refused != wanted)
        entry.refused.reset();
    // Nothing changes when the grab already matches, so repeated refreshes leave the server alone.
    if (entry.grab == wanted)
        return;
    if (entry.grab) {
        ungrabOnServer(*entry.grab);
        entry.grab.reset();
    }
    if (!wanted)
        return;
    // Two of our names on one chord: the first holds the grab.
    for (const auto& [otherName, other] : entries_)
        if (otherName != name && other.grab == wanted)
            return;
    if (!grabOnServer(*wanted)) {
        // Said once per refused chord: the checks that try it again would repeat it.
        if (!entry.refused)
            logger().warning(fmt::format("the key chord of \"{}\" is held by another program", name));
        // Set even when it was already set, so that liveRefused lists this name for the retry.
        entry.refused = wanted;
        scheduleRetry();
        return;
    }
    entry.grab = wanted;
    // A grab that holds after a refusal is announced once; a first-time grab says nothing.
    if (entry.refused) {
        entry.refused.reset();
        logger().notice(fmt::format("the key chord of \"{}\" was let go by the other program and is ours now", name));
        emit refusedChordGrabbed();
    }
}

std::vector<std::string> HotKeyKit::liveRefused() const
{
    // Names whose chord was refused and that still want a grab; disabled ones, or ones with no
    // handlers, are not retried.
    std::vector<std::string> names;
    for (const auto& [name, entry] : entries_)
        if (entry.refused && isLive(entry))
            names.push_back(name);
    return names;
}

void HotKeyKit::scheduleRetry()
{
    // One retry loop at a time, and none without a clock or a display.
    if (!retryClock_ || !x11_ || (retry_.isValid() && !retry_.isFinished()))
        return;
    retry_ = spawn([this](std::stop_token token) -> QCoro::Task<void> {
        // Sleeps retrySeconds between rounds and ends once nothing live is refused or the token is
        // stopped, as the destructor does through cancel.
        do {
            co_await retryClock_->sleep(platform::seconds(retrySeconds), token);
            if (token.stop_requested())
                co_return;
            // A grab that holds now is announced (refusedChordGrabbed) and logged once.
            for (const auto& name : liveRefused())
                refresh(name);
        } while (!liveRefused().empty());
    });
}

bool HotKeyKit::isHeldElsewhere(const HotKeyName& name)
{
    const auto chord = this->chord(name);
    if (!chord || !x11_)
        return false;
    // A live entry is refreshed first; if it now holds the grab, the chord is ours and not held
    // elsewhere. Otherwise a trial grab decides.
    if (auto it = entries_.find(name.rawValue); it != entries_.end() && isLive(it->second)) {
        refresh(name.rawValue);
        if (it->second.grab)
            return false;
    }
    return !isChordAvailable(*chord);
}

bool HotKeyKit::isChordAvailable(KeyChord chord)
{
    if (!x11_)
        return true;
    const auto grab = grabFor(chord);
    if (!grab)
        return false;
    // A chord one of our names holds counts as available: the trial below ends in an ungrab, which
    // would give up our own grab.
    for (const auto& [name, entry] : entries_)
        if (entry.grab == grab)
            return true;
    X11ErrorTrap trap(x11_->display);
    // Trial grab, then release. The chord is available only if the server took every variant.
    for (unsigned int variant : x11_->lockVariants())
        XGrabKey(x11_->display, int(grab->keycode), grab->modifiers | variant, x11_->root, False, GrabModeAsync,
                 GrabModeAsync);
    const bool available = trap.sync() == 0;
    for (unsigned int variant : x11_->lockVariants())
        XUngrabKey(x11_->display, int(grab->keycode), grab->modifiers | variant, x11_->root);
    trap.sync();
    schedulePump();
    return available;
}

std::string HotKeyKit::keyText(std::uint32_t keyCode) const
{
    // Named keys give their fixed text. Character keys show what the key at that position types in
    // the current layout group, falling back to group 0, then to the table's keysym when nothing
    // printable results.
    const CarbonKey* key = carbonKey(keyCode);
    if (!key)
        return {};
    if (key->name)
        return key->name;
    unsigned long keysym = key->keysym;
    if (x11_) {
        const KeyCode keycode = XKeysymToKeycode(x11_->display, key->keysym);
        if (keycode != 0) {
            XkbStateRec state{};
            int group = 0;
            if (XkbGetState(x11_->display, XkbUseCoreKbd, &state) == Success)
                group = state.group;
            KeySym typed = XkbKeycodeToKeysym(x11_->display, keycode, group, 0);
            if (typed == NoSymbol)
                typed = XkbKeycodeToKeysym(x11_->display, keycode, 0, 0);
            if (typed != NoSymbol)
                keysym = typed;
        }
    }
    auto text = capitalisedKeysymText(keysym);
    return text.empty() ? capitalisedKeysymText(key->keysym) : text;
}

void HotKeyKit::sync()
{
    if (!x11_)
        return;
    {
        // The trap's sync waits for the server to answer every request sent, so their events are
        // queued before pump reads them.
        X11ErrorTrap trap(x11_->display);
        trap.sync();
    }
    pump();
}

void HotKeyKit::schedulePump()
{
    // A sync may read events into Xlib's queue, where the socket notifier would not see them.
    if (pumpScheduled_ || !x11_)
        return;
    // One queued pump at a time; the flag clears before pumping so that a pump which syncs can
    // schedule the next one.
    pumpScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            pumpScheduled_ = false;
            pump();
        },
        Qt::QueuedConnection);
}

void HotKeyKit::pump()
{
    if (!x11_)
        return;
    ::Display* display = x11_->display;
    // Reads only what is already pending, so the event loop never blocks here.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == KeyPress || event.type == KeyRelease)
            handleKey(event.type == KeyPress, event.xkey.keycode, event.xkey.state);
        else if (event.type == MappingNotify) {
            // A new keyboard layout can move a keysym to another keycode: grab again where it moved.
            XRefreshKeyboardMapping(&event.xmapping);
            // NumLock may have moved too, which changes the lock variants. The names are gathered
            // first, and each is then refreshed in turn.
            x11_->readNumLockMask();
            std::vector<std::string> names;
            for (const auto& [name, entry] : entries_)
                names.push_back(name);
            for (const auto& name : names)
                refresh(name);
        }
    }
}

void HotKeyKit::handleKey(bool press, unsigned int keycode, unsigned int state)
{
    if (press) {
        // Lock bits are masked off, so a press of Control with Mod2 set still matches the grab of
        // Control alone. A press that matches no grab is ignored.
        const Grab pressedGrab{keycode, state & kChordModifiers};
        for (const auto& [name, entry] : entries_)
            if (entry.grab == pressedGrab) {
                // Auto-repeated presses overwrite the same slot, so one release fires the name
                // once.
                pressed_[keycode] = name;
                return;
            }
        return;
    }
    // The release fires the name whose chord went down on this key, even when a modifier was let go first.
    auto it = pressed_.find(keycode);
    if (it == pressed_.end())
        return;
    const std::string name = it->second;
    pressed_.erase(it);
    fire(name);
}

void HotKeyKit::fire(const std::string& name)
{
    auto it = entries_.find(name);
    // A name disabled or ungrabbed between press and release does not fire.
    if (it == entries_.end() || !it->second.enabled || !it->second.grab)
        return;
    auto handlers = it->second.handlers; // a handler may change the kit's names
    handlers->notify();
}

} // namespace parlane::platform
