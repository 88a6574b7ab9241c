#pragma once
// Named intervals that mark stages of the package's work for a profiler. Linux offers no signpost service to
// the package, so an interval reaches only the SignpostCaptures alive while it begins or ends (tests read them);
// with none alive marking costs one lock and nothing more.
#include <cstdint>
#include <string>
#include <string_view>

namespace murmurik {

// One begin or end of an interval, as a capture sees it.
struct SignpostRecord {
    enum class Kind { begin, end };
    std::string subsystem;
    std::string category;
    std::string name;
    // Pairs an interval's begin with its end when intervals of one name overlap.
    std::uint64_t id = 0;
    Kind kind = Kind::begin;
    friend bool operator==(const SignpostRecord&, const SignpostRecord&) = default;
};

class Signposter {
public:
    static constexpr std::string_view subsystemDiarization = "com.murmurik.diarization";
    static constexpr std::string_view pointsOfInterest = "PointsOfInterest";

    Signposter(std::string subsystem = std::string(subsystemDiarization),
               std::string category = std::string(pointsOfInterest));

    class Interval {
    public:
        const std::string& name() const { return name_; }
        std::uint64_t id() const { return id_; }
        bool ended() const { return ended_; }

    private:
        friend class Signposter;
        Interval(std::string name, std::uint64_t id) : name_(std::move(name)), id_(id) {}
        std::string name_;
        std::uint64_t id_;
        bool ended_ = false;
    };

    // Every interval gets an id of its own.
    Interval beginInterval(std::string_view name, std::string_view message = {}) const;
    // Ending twice is harmless: only the first end is marked.
    void endInterval(Interval& interval) const;

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

private:
    void mark(const Interval& interval, SignpostRecord::Kind kind) const;

    std::string subsystem_;
    std::string category_;
};

} // namespace murmurik
