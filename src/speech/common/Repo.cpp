/*
 * Keeps one table row per repository, giving its raw identifier, its name and its local folder.
 * Forward lookups index that table by the enum's value, and repoFromRawValue scans it for an exact
 * match. remotePath joins the owner with the name.
 */
#include "speech/common/Repo.h"

namespace murmurik {
namespace {

struct RepoEntry {
    Repo repo;
    std::string_view raw;
    std::string_view name;
    std::string_view folder;
};

// The rows must stay in the enum's order, because entry() indexes them by casting the enum. The
// last row's folder differs from its name.
constexpr std::array<RepoEntry, 5> entries{{
    {Repo::vad, "Orvandel/silero-vad-coreml", "silero-vad-coreml", "silero-vad-coreml"},
    {Repo::parakeet, "Orvandel/parakeet-tdt-0.6b-v3-coreml", "parakeet-tdt-0.6b-v3-coreml",
     "parakeet-tdt-0.6b-v3-coreml"},
    {Repo::parakeetV2, "Orvandel/parakeet-tdt-0.6b-v2-coreml", "parakeet-tdt-0.6b-v2-coreml",
     "parakeet-tdt-0.6b-v2-coreml"},
    {Repo::diarizer, "Orvandel/speaker-diarization-coreml", "speaker-diarization-coreml", "speaker-diarization-coreml"},
    {Repo::kokoro, "Orvandel/kokoro-82m-coreml", "kokoro-82m-coreml", "kokoro"},
}};

const RepoEntry& entry(Repo repo)
{
    return entries[static_cast<std::size_t>(repo)];
}

} // namespace

const std::array<Repo, 5>& allRepos()
{
    static constexpr std::array<Repo, 5> repos{Repo::vad, Repo::parakeet, Repo::parakeetV2, Repo::diarizer,
                                               Repo::kokoro};
    return repos;
}

std::string_view rawValue(Repo repo)
{
    return entry(repo).raw;
}

std::optional<Repo> repoFromRawValue(std::string_view raw)
{
    // The scan needs an exact, case-sensitive match, and any unknown text gives nothing.
    for (const auto& e : entries)
        if (e.raw == raw)
            return e.repo;
    return std::nullopt;
}

std::string_view name(Repo repo)
{
    return entry(repo).name;
}

std::string remotePath(Repo repo)
{
    // This is built from repoOwner and the short name, not from the raw identifier.
    return std::string(repoOwner) + "/" + std::string(entry(repo).name);
}

std::string_view folderName(Repo repo)
{
    // The local folder name, which for one repository is shorter than its name.
    return entry(repo).folder;
}

} // namespace murmurik
