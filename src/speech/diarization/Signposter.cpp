/*
 * Records nothing: beginning an interval only builds it with the name and drops the message, and
 * ending only sets its flag, so repeated ends change nothing.
 */
#include "speech/diarization/Signposter.h"

namespace murmurik {

Signposter::Signposter(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category))
{
}

Signposter::Interval Signposter::beginInterval(std::string_view name, std::string_view /*message*/) const
{
    return Interval(std::string(name));
}

void Signposter::endInterval(Interval& interval) const
{
    interval.ended_ = true;
}

} // namespace murmurik
