#pragma once
// Collects every signpost interval begun or ended while it lives (tests read them back). Captures may nest.
#include "speech/common/Signposter.h"

#include <mutex>
#include <vector>

namespace murmurik {

class SignpostCapture {
public:
    SignpostCapture();
    ~SignpostCapture();
    SignpostCapture(const SignpostCapture&) = delete;
    SignpostCapture& operator=(const SignpostCapture&) = delete;

    std::vector<SignpostRecord> records() const;

    // Called by the signposters for every begin and end.
    void add(const SignpostRecord& record);

private:
    mutable std::mutex mutex_;
    std::vector<SignpostRecord> records_;
};

} // namespace murmurik
