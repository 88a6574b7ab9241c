#pragma once

#include "platform/workspace/SystemSettings.h"

#include <string>
#include <string_view>
#include <vector>

namespace parlane::platform {

// Records every call in order: "prompt", then "open <address>"; opening answers `opens`.
class FakeSystemSettings final : public SystemSettings {
public:
    std::vector<std::string> calls;
    bool opens = true;

    void promptForAccessibility() override { calls.emplace_back("prompt"); }
    bool open(std::string_view address) override
    {
        calls.push_back("open " + std::string(address));
        return opens;
    }
};

} // namespace parlane::platform
