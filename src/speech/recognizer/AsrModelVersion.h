#pragma once
// The two Parakeet versions, each with its hub repository and folder.

#include "speech/common/Repo.h"

#include <string_view>

namespace murmurik {

enum class AsrModelVersion { v2, v3 };

inline Repo repoOf(AsrModelVersion version)
{
    return version == AsrModelVersion::v2 ? Repo::parakeetV2 : Repo::parakeet;
}

// "parakeet-tdt-0.6b-v3-coreml" or "parakeet-tdt-0.6b-v2-coreml"
inline std::string_view folderNameOf(AsrModelVersion version)
{
    return folderName(repoOf(version));
}

} // namespace murmurik
