/*
 * A value type that pairs a Kind with an optional TakeFailure. The private constructor lets only
 * the named factories build states, so a failure can be attached only through `failed`. Defaulted
 * equality compares both the kind and the failure, so two failed states with different failures
 * are unequal.
 */
#pragma once
// Where a take is. A paused take stays `recording`; only `failed` carries something, the failure it shows.

#include "dictation/TakeFailure.h"

#include <optional>
#include <string_view>

namespace parlane {

class RecordingState {
public:
    enum class Kind { failed, idle, requestingPermission, recording, processing, done };

    RecordingState() = default;
    static RecordingState failed(TakeFailure failure) { return RecordingState(Kind::failed, std::move(failure)); }
    static RecordingState idle() { return RecordingState(Kind::idle); }
    static RecordingState requestingPermission() { return RecordingState(Kind::requestingPermission); }
    static RecordingState recording() { return RecordingState(Kind::recording); }
    static RecordingState processing() { return RecordingState(Kind::processing); }
    static RecordingState done() { return RecordingState(Kind::done); }

    Kind kind() const { return kind_; }
    bool is(Kind kind) const { return kind_ == kind; }
    // The failure of a `failed` state; none otherwise.
    const std::optional<TakeFailure>& failure() const { return failure_; }

    friend bool operator==(const RecordingState&, const RecordingState&) = default;

    static constexpr std::string_view name(Kind kind)
    {
        switch (kind) {
        case Kind::failed: return "failed";
        case Kind::idle: return "idle";
        case Kind::requestingPermission: return "requestingPermission";
        case Kind::recording: return "recording";
        case Kind::processing: return "processing";
        case Kind::done: return "done";
        }
        // This is reached only for a value outside the listed kinds, and it yields an empty view.
        return {};
    }

private:
    explicit RecordingState(Kind kind, std::optional<TakeFailure> failure = std::nullopt)
        : kind_(kind), failure_(std::move(failure))
    {
    }

    // A default-constructed state is idle with no failure, equal to idle().
    Kind kind_ = Kind::idle;
    std::optional<TakeFailure> failure_;
};

} // namespace parlane
