#pragma once
// The package's model repositories on the model hub.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace murmurik {

enum class Repo { vad, parakeet, parakeetV2, diarizer, kokoro };

inline constexpr std::string_view repoOwner = "Orvandel";

const std::array<Repo, 5>& allRepos();
// "Orvandel/<name>"
std::string_view rawValue(Repo repo);
std::optional<Repo> repoFromRawValue(std::string_view raw);
// The repository's name on the hub, without the owner.
std::string_view name(Repo repo);
// Owner, slash and name, composed when asked for.
std::string remotePath(Repo repo);
// The repository's folder inside a local model directory.
std::string_view folderName(Repo repo);

} // namespace murmurik
