#pragma once
// The polish switches and the timing log over defaults of the test's own, and the language recognizer, as main makes
// them for the polish services. Each switch is at its built-in value (prefix cache and speculative road on) until
// the test stores another in `defaults`.

#include "platform/defaults/UserDefaults.h"
#include "platform/language/Cld2LanguageRecognizer.h"
#include "polish/PolishSwitches.h"
#include "polish/PolishTimingLog.h"
#include "support/TempDir.h"

namespace parlane::testing {

struct OwnPolishSwitches {
    // `timed`: the timing log is on, for tests that read a run's figures.
    explicit OwnPolishSwitches(bool timed = false)
    {
        if (timed)
            defaults.set("polishTiming", true);
    }

    TempDir dir;
    platform::UserDefaults defaults{"test.polish", dir / "polish.plist"};
    PolishSwitches switches{defaults};
    PolishTimingLog timingLog{switches};
    platform::Cld2LanguageRecognizer languages;
};

} // namespace parlane::testing
