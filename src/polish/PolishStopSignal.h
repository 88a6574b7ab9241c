#pragma once

#include "polish/PolishStopReason.h"

#include <mutex>
#include <optional>

namespace parlane {

// The stop flag of one polish run, shared by the run and everything that may stop it.
// The first recorded reason wins: a cancel racing a timeout leaves exactly one of them.
class PolishStopSignal {
public:
    void record(PolishStopReason reason);
    std::optional<PolishStopReason> reason() const;

private:
    mutable std::mutex lock_;
    std::optional<PolishStopReason> stored_;
};

} // namespace parlane
