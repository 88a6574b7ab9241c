#include "model/StyleEngine.h"

#include <algorithm>

namespace parlane {

std::optional<StyleEngine> StyleEngine::fromRaw(std::string_view raw)
{
    // Split once at a colon, dropping empty pieces: leading colons only make
    // empty pieces, so the split happens at the first colon after them.
    raw.remove_prefix(std::min(raw.find_first_not_of(':'), raw.size()));
    const auto colon = raw.find(':');
    const std::string_view first = raw.substr(0, colon);
    const std::string_view rest = colon == std::string_view::npos ? std::string_view{} : raw.substr(colon + 1);

    if (first.empty()) {
        return std::nullopt;
    }
    if (first == "apple") {
        return StyleEngine::apple;
    }
    if (first == "local" && !rest.empty()) {
        return StyleEngine{PolishProvider::local, std::string(rest)};
    }
    return std::nullopt;
}

std::string StyleEngine::toRaw() const
{
    if (provider == PolishProvider::apple) {
        return "apple";
    }
    return "local:" + localModelID.value_or("");
}

std::optional<std::string> engineRaw(const std::optional<StyleEngine>& engine)
{
    if (!engine) {
        return std::nullopt;
    }
    return engine->toRaw();
}

} // namespace parlane
