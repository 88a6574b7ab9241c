#pragma once
// Named intervals that mark the stages of offline diarization for a profiler. Linux offers no
// signpost service to the package, so the hook records nothing: stages mark their intervals
// as they would where one exists, at no cost here.
#include <string>
#include <string_view>

namespace murmurik {

class Signposter {
public:
    static constexpr std::string_view subsystemDiarization = "com.murmurik.diarization";
    static constexpr std::string_view pointsOfInterest = "PointsOfInterest";

    Signposter(std::string subsystem = std::string(subsystemDiarization),
               std::string category = std::string(pointsOfInterest));

    class Interval {
    public:
        const std::string& name() const { return name_; }
        bool ended() const { return ended_; }

    private:
        friend class Signposter;
        explicit Interval(std::string name) : name_(std::move(name)) {}
        std::string name_;
        bool ended_ = false;
    };

    Interval beginInterval(std::string_view name, std::string_view message = {}) const;
    // Ending twice is harmless.
    void endInterval(Interval& interval) const;

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

private:
    std::string subsystem_;
    std::string category_;
};

} // namespace murmurik
