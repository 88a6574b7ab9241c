#pragma once
// The Key Binds screen's state and operations, without a display: the chosen group, the reset question, the
// bind whose chord is being recorded, the last refusal, and the revision that renews every row after each
// change the screen makes. Chords are read from the hot-key kit each time; the screen keeps no copy.
// Main thread only.

#include "dictation/KeyBind.h"
#include "dictation/KeyChordCapture.h"

#include <QObject>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace parlane {

class KeyBindsScreenModel : public QObject {
    Q_OBJECT
public:
    struct Refusal {
        std::string bindID;
        std::string text;
        friend bool operator==(const Refusal&, const Refusal&) = default;
    };

    // The binds of `hotKeys`; the in-take binds follow `coordinator`'s take. Both outlive the model.
    KeyBindsScreenModel(platform::HotKeyKit& hotKeys, const RecordingCoordinator& coordinator,
                        QObject* parent = nullptr);
    // Stops a running recording.
    ~KeyBindsScreenModel() override;

    KeyBindGroup group() const { return group_; }
    bool isConfirmingReset() const { return isConfirmingReset_; }
    const std::optional<std::string>& capturingID() const { return capturingID_; }
    const std::optional<Refusal>& refusal() const { return refusal_; }
    int revision() const { return revision_; }
    KeyChordCapture& capture() { return capture_; }

    static const std::vector<KeyBindGroup>& groups();
    // "3 GROUPS"
    static std::string groupCountText();
    // "3 shortcuts"
    static std::string metaText(KeyBindGroup group);
    // The crumb's one part for the chosen group.
    static std::string crumb(KeyBindGroup group);
    static const char* note();

    // The chord the kit holds for the bind now, as text ("" for none).
    std::string cap(const KeyBind& bind) const;
    bool isCapturing(const KeyBind& bind) const { return capturingID_ == bind.id(); }
    // The last refused recording for the bind, else (unless recording for it) the sentence for a chord another
    // program holds.
    std::optional<std::string> refusalFor(const KeyBind& bind) const;
    // True when that refusal is the sentence for a chord another program holds, which asks for a click.
    bool refusalRebinds(const KeyBind& bind) const;
    // True when another program holds the bind's chord (probed once per revision).
    bool isHeldElsewhere(const KeyBind& bind) const;
    // The row's identity: the bind's name, a hyphen and the revision.
    std::string rowIdentity(const KeyBind& bind) const;

    void selectGroup(KeyBindGroup group);
    // Clears the refusal and records a chord for the bind (a recording for another bind ends unheard).
    void rebind(const KeyBind& bind);
    // The recording's answer: none (Escape) changes nothing else; a chord is assigned or refused.
    void captureResult(const KeyBind& bind, std::optional<platform::KeyChord> chord);
    // Stops the recording and sets the bind to no chord (stored, so neither a restart nor the retirement of
    // old defaults brings its default back).
    void clear(const KeyBind& bind);
    void askToReset();
    void cancelReset();
    // Stops the recording and puts every bind back to its default chord.
    void reset();
    // The screen is left: the recording stops; the refusal stays.
    void leave();

signals:
    // Any state above changed (the rows renew when the revision did).
    void changed();
    void groupChanged(parlane::KeyBindGroup group);

private:
    KeyBindGroup group_ = KeyBindGroup::global;
    bool isConfirmingReset_ = false;
    std::optional<std::string> capturingID_;
    std::optional<Refusal> refusal_;
    int revision_ = 0;
    platform::HotKeyKit& hotKeys_;
    const RecordingCoordinator& coordinator_;
    KeyChordCapture capture_;
    mutable std::optional<int> heldRevision_;
    mutable std::map<std::string, bool> held_;
};

} // namespace parlane
