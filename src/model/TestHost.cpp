/*
 * Reports a test run when any of a fixed list of environment variable names is present; only
 * presence matters, not the value.
 */
#include "model/TestHost.h"

namespace parlane {

bool isTestHost(const platform::Environment& environment)
{
    static const char* const names[] = {"XCTestConfigurationFilePath", "XCTestBundlePath", "XCTestSessionIdentifier",
                                        "SWIFT_TESTING_ENABLED", "PARLANE_UI_TEST"};
    for (const char* name : names)
        if (environment.contains(name))
            return true;
    return false;
}

} // namespace parlane
