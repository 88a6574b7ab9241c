/*
 * Holds the Key Binds screen's state and turns its actions into changes in the hot-key kit. A
 * captured chord, a clear or a reset bumps revision_. That one counter renews every row identity
 * and also makes the next isHeldElsewhere call probe all binds again. rebind starts the capture,
 * whose handler lands in captureResult; clear, reset, leave and the destructor stop it first.
 * Every operation that changes state ends by emitting changed. The kit's grabbed-chord signal
 * arrives queued and drops only the probe cache.
 */
#include "studio/screens/KeyBindsScreenModel.h"

#include "dictation/KeyBinds.h"
#include "dictation/RecordingCoordinator.h"
#include "platform/async/NotificationCenter.h"
#include "platform/hotkeys/HotKeyKit.h"

namespace parlane {

KeyBindsScreenModel::KeyBindsScreenModel(platform::HotKeyKit& hotKeys, const RecordingCoordinator& coordinator,
                                         QObject* parent)
    : QObject(parent), hotKeys_(hotKeys), coordinator_(coordinator), capture_(hotKeys, coordinator)
{
    // A chord another program let go is shown as such at once, not at the next change of the rows.
    connect(
        &hotKeys_, &platform::HotKeyKit::refusedChordGrabbed, this,
        [this] {
            // Forgetting the probed revision makes the next isHeldElsewhere call probe every bind
            // again, while revision_ and so the row identities stay as they are.
            heldRevision_.reset();
            emit changed();
        },
        Qt::QueuedConnection);
}

KeyBindsScreenModel::~KeyBindsScreenModel()
{
    // The capture handler calls captureResult on this model, so a recording still running must not
    // outlive it.
    capture_.stop();
}

const std::vector<KeyBindGroup>& KeyBindsScreenModel::groups()
{
    // groupCountText counts this list, so its three entries give "3 GROUPS"; the order here is the
    // order the groups are listed in.
    static const std::vector<KeyBindGroup> all{KeyBindGroup::global, KeyBindGroup::whileRecording,
                                               KeyBindGroup::anywhere};
    return all;
}

std::string KeyBindsScreenModel::groupCountText()
{
    return std::to_string(groups().size()) + " GROUPS";
}

std::string KeyBindsScreenModel::metaText(KeyBindGroup group)
{
    return std::to_string(binds(group).size()) + " shortcuts";
}

std::string KeyBindsScreenModel::crumb(KeyBindGroup group)
{
    // Every group but whileRecording, global and anywhere alike, gets the system-wide wording.
    return group == KeyBindGroup::whileRecording ? "Only while a take is running" : "Work anywhere in the system";
}

const char* KeyBindsScreenModel::note()
{
    return "Click any shortcut and press the keys you want. Start dictation is the one worth keeping \u2014 press "
           "it, talk, and press it again. Everything else is optional.";
}

std::string KeyBindsScreenModel::cap(const KeyBind& bind) const
{
    return chordText(hotKeys_, hotKeys_.chord(bind.name));
}

std::optional<std::string> KeyBindsScreenModel::refusalFor(const KeyBind& bind) const
{
    // A refusal left by this bind's own last recording wins; refusalRebinds is false in that case,
    // so the two branches never both apply.
    if (refusal_ && refusal_->bindID == bind.id())
        return refusal_->text;
    if (refusalRebinds(bind))
        return heldElsewhereRefusal(cap(bind));
    return std::nullopt;
}

bool KeyBindsScreenModel::refusalRebinds(const KeyBind& bind) const
{
    // While a new chord is being recorded for it the old one's trouble is beside the point.
    return !(refusal_ && refusal_->bindID == bind.id()) && !isCapturing(bind) && isHeldElsewhere(bind);
}

bool KeyBindsScreenModel::isHeldElsewhere(const KeyBind& bind) const
{
    // Each probe is a round trip to the X server: once per revision, not once per render.
    if (heldRevision_ != revision_) {
        // The map is rebuilt for every bind, not just the one asked about, so one stale check pays
        // for the whole screen.
        held_.clear();
        for (const auto& each : KeyBind::all())
            held_[each.id()] = isChordHeldElsewhere(hotKeys_, each);
        heldRevision_ = revision_;
    }
    const auto found = held_.find(bind.id());
    // A bind absent from the map reads as not held.
    return found != held_.end() && found->second;
}

std::string KeyBindsScreenModel::rowIdentity(const KeyBind& bind) const
{
    // An id "start" at revision 4 gives "start-4"; after the next chord change it is "start-5", so
    // the view treats the row as new.
    return bind.id() + "-" + std::to_string(revision_);
}

void KeyBindsScreenModel::selectGroup(KeyBindGroup group)
{
    // Choosing the group already shown emits nothing.
    if (group_ == group)
        return;
    group_ = group;
    emit groupChanged(group);
    emit changed();
}

void KeyBindsScreenModel::rebind(const KeyBind& bind)
{
    // The old refusal goes first so the row shows the recording; capturingID_ also hides the
    // held-elsewhere sentence through refusalRebinds.
    refusal_.reset();
    capturingID_ = bind.id();
    // Starting stops a recording that runs already; its handler is never called.
    capture_.start([this, bind](std::optional<platform::KeyChord> chord) { captureResult(bind, chord); });
    emit changed();
}

void KeyBindsScreenModel::captureResult(const KeyBind& bind, std::optional<platform::KeyChord> chord)
{
    // Cleared for both outcomes; with no chord, refusal_ and revision_ stay as they were, but
    // changed still fires so the row leaves its recording look.
    capturingID_.reset();
    if (chord) {
        const auto text =
            refusalText(hotKeys_, *chord, assignChord(hotKeys_, *chord, bind.id(), coordinator_.isRecording()));
        if (text)
            refusal_ = Refusal{bind.id(), *text};
        else
            refusal_.reset();
        // Bumped whether the chord was taken or refused, so the held-elsewhere probes run again.
        ++revision_;
    }
    emit changed();
}

void KeyBindsScreenModel::clear(const KeyBind& bind)
{
    capture_.stop();
    capturingID_.reset();
    refusal_.reset();
    hotKeys_.setChord(bind.name, std::nullopt);
    // Only clear posts this notification here; captureResult and reset post nothing themselves.
    platform::NotificationCenter::defaultCenter().post(kKeyBindsDidChange);
    ++revision_;
    emit changed();
}

void KeyBindsScreenModel::askToReset()
{
    // Repeated asks, like repeated cancels below, change nothing and emit nothing.
    if (isConfirmingReset_)
        return;
    isConfirmingReset_ = true;
    emit changed();
}

void KeyBindsScreenModel::cancelReset()
{
    if (!isConfirmingReset_)
        return;
    isConfirmingReset_ = false;
    emit changed();
}

void KeyBindsScreenModel::reset()
{
    // The question closes even if reset is called without askToReset having been answered.
    isConfirmingReset_ = false;
    capture_.stop();
    capturingID_.reset();
    refusal_.reset();
    resetKeyBinds(hotKeys_, coordinator_.isRecording());
    ++revision_;
    emit changed();
}

void KeyBindsScreenModel::leave()
{
    capture_.stop();
    // stop runs unconditionally, but changed fires only when a recording was shown; refusal_ is
    // kept.
    if (!capturingID_)
        return;
    capturingID_.reset();
    emit changed();
}

} // namespace parlane
