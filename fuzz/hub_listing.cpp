// One folder's listing answer from the model hub. The first line names the folder listed.
#include "speech/recognizer/DownloadUtils.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    const std::string folder(newline == std::string_view::npos ? std::string_view() : input.substr(0, newline));
    const auto body = newline == std::string_view::npos ? input : input.substr(newline + 1);
    try {
        for (const auto& entry : murmurik::DownloadUtils::parseListing(folder, body))
            if (!murmurik::DownloadUtils::isSafeRepoPath(entry.item.path))
                __builtin_trap(); // an unsafe path got through
    } catch (const murmurik::HuggingFaceDownloadError&) {
    } catch (const nlohmann::json::exception&) {
    }
    return 0;
}
