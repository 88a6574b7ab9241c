#pragma once
// A loopback hub that the speech package talks to through "REGISTRY_URL", a local model directory, no access
// tokens in the environment, and a capture of the package's log.

#include "speech/common/AppLogCapture.h"
#include "speech/common/Repo.h"

#include "support/TempDir.h"
#include "support/speech/TestHub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace murmurik::testing {

class HubTest : public ::testing::Test {
protected:
    HubTest() { hub.setRoot(remote.path()); }

    std::filesystem::path remoteRepo(Repo repo) const { return remote / std::string(rawValue(repo)); }

    void put(Repo repo, const std::string& path, const std::string& content) const
    {
        auto file = remoteRepo(repo) / path;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }

    std::vector<std::string> messages() const { return logs.messages(); }

    bool logged(const std::string& text) const { return std::ranges::count(messages(), text) == 1; }

    // Requests of one kind ("/resolve/main/" for files, "/tree/main" for listings) on hub and mirror.
    std::vector<parlane::testing::RecordedRequest> requestsFor(std::string_view marker) const
    {
        std::vector<parlane::testing::RecordedRequest> found;
        for (auto& request : hub.requests()) {
            if (request.target.find(marker) != std::string::npos)
                found.push_back(request);
        }
        return found;
    }

    // Listings of a repository's root folder: one per fetch of a repository.
    std::size_t rootListings() const
    {
        std::size_t count = 0;
        for (const auto& request : requestsFor("/tree/main"))
            count += request.target.ends_with("/tree/main");
        return count;
    }

    parlane::testing::TestHub hub;
    parlane::testing::TempDir remote;
    parlane::testing::TempDir local;
    parlane::testing::ScopedEnv registry{"REGISTRY_URL", hub.baseURL().c_str()};
    parlane::testing::ScopedEnv otherRegistry{"MODEL_REGISTRY_URL", nullptr};
    parlane::testing::ScopedEnv token1{"HF_TOKEN", nullptr};
    parlane::testing::ScopedEnv token2{"HUGGING_FACE_HUB_TOKEN", nullptr};
    parlane::testing::ScopedEnv token3{"HUGGINGFACEHUB_API_TOKEN", nullptr};
    AppLogCapture logs;
};

} // namespace murmurik::testing
