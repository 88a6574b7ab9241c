#pragma once
// A browser for tests: records every address handed on, in order, and answers `opens` (false: no program took it,
// so the caller hears of the failure).

#include "platform/workspace/DesktopOpener.h"

#include <string>
#include <vector>

namespace parlane::testing {

class RecordingWebAddressOpener final : public platform::WebAddressOpener {
public:
    std::vector<std::string> opened;
    bool opens = true;

protected:
    bool handOver(const QUrl& address, std::function<void()>) override
    {
        opened.push_back(address.toString().toStdString());
        return opens;
    }
};

} // namespace parlane::testing
