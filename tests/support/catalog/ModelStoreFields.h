#pragma once
// Brings a download field of the models state to the value a test needs through the state's own changes in place,
// the calls the program makes as downloads start, report and fail (each change publishes).
#include "catalog/ModelStoreViewModel.h"

#include <map>
#include <set>
#include <string>

namespace parlane::testing {

inline void setDownloadingIDs(ModelStoreViewModel& store, const std::set<std::string>& ids)
{
    for (const auto& id : std::set<std::string>(store.downloadingIDs()))
        if (!ids.contains(id))
            store.removeDownloadingID(id);
    for (const auto& id : ids)
        if (!store.downloadingIDs().contains(id))
            store.insertDownloadingID(id);
}

inline void setDownloadProgress(ModelStoreViewModel& store, const std::map<std::string, DownloadProgress>& progress)
{
    for (const auto& [id, old] : std::map<std::string, DownloadProgress>(store.downloadProgress()))
        if (!progress.contains(id))
            store.removeProgress(id);
    for (const auto& [id, value] : progress)
        store.storeProgress(id, value);
}

inline void setFailures(ModelStoreViewModel& store, const std::map<std::string, std::string>& failures)
{
    for (const auto& [id, old] : std::map<std::string, std::string>(store.failures()))
        if (!failures.contains(id))
            store.removeFailure(id);
    for (const auto& [id, message] : failures)
        store.storeFailure(id, message);
}

} // namespace parlane::testing
