#pragma once
// Records the next key chord typed into one of our own windows, for a key bind. While a capture runs, all
// nine key binds are off, so that a chord a bind holds reaches the capture instead of firing the bind, and the
// focused window of ours has the whole keyboard, so that a chord another program holds reaches it too.
// Escape, with any modifiers, cancels; so does our application losing the focus. Main thread only.

#include "platform/hotkeys/KeyChord.h"

#include <functional>
#include <memory>
#include <optional>

namespace parlane {

namespace platform {
class HotKeyKit;
class KeyboardGrab;
class LocalKeyMonitor;
} // namespace platform

class RecordingCoordinator;

class KeyChordCapture {
public:
    // Called once per capture: the chord, or none when the user cancelled with Escape or turned to another
    // program.
    using Callback = std::function<void(std::optional<platform::KeyChord>)>;

    // Switches the binds of `kit`; the in-take binds follow `coordinator`'s take. Both must outlive it.
    KeyChordCapture(platform::HotKeyKit& kit, const RecordingCoordinator& coordinator);
    // Drops the monitor and gives the keyboard back without touching the binds: owners call stop when a
    // rebind is abandoned.
    ~KeyChordCapture();
    KeyChordCapture(const KeyChordCapture&) = delete;
    KeyChordCapture& operator=(const KeyChordCapture&) = delete;

    // Stops a running capture, switches all nine binds off, takes the keyboard and waits for the next key
    // press. The press that ends the capture is swallowed; so are presses of keys without a chord (a bare
    // modifier), which keep it waiting.
    void start(Callback callback);
    // Ends a capture without delivering anything: the keyboard goes back, the six always-binds come back on,
    // the in-take binds only while a take is up. Does nothing when no capture runs.
    void stop();

    bool isCapturing() const { return monitor_ != nullptr; }

private:
    platform::HotKeyKit& kit_;
    const RecordingCoordinator& coordinator_;
    std::unique_ptr<platform::LocalKeyMonitor> monitor_;
    std::unique_ptr<platform::KeyboardGrab> keyboard_;
};

} // namespace parlane
