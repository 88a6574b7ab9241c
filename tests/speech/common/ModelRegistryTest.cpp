/*
 * Checks repository and folder names, the required model sets, and how ModelRegistry builds
 * addresses and proxy settings from environment variables. RegistryEnv saves each variable before
 * a test changes it and restores all of them when the test ends, so no setting leaks into the next
 * test.
 */
#include "speech/common/AppLogCapture.h"
#include "speech/common/ModelNames.h"
#include "speech/common/ModelRegistry.h"
#include "speech/common/Repo.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace murmurik;

namespace {

// Sets or clears environment variables for one test and restores them after.
class RegistryEnv {
public:
    // A null value unsets the variable; the old value is saved first, even if the name was already
    // set earlier in the same test.
    void set(const char* name, const char* value)
    {
        remember(name);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~RegistryEnv()
    {
        // Newest first, so that a name set twice ends as it was before the first.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            const auto& [name, value] = *it;
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    // Saves the current value, or nullopt if the variable is unset, so that the destructor can
    // unset it again.
    void remember(const char* name)
    {
        const char* current = std::getenv(name);
        saved_.emplace_back(name, current ? std::optional<std::string>(current) : std::nullopt);
    }
    // One entry per set call, in call order; a name may appear more than once.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace

TEST(Repo, NamesFoldersAndRawValues)
{
    // Raw values are matched exactly: a lower-case owner or a missing owner gives no repo.
    EXPECT_EQ(repoFromRawValue("Orvandel/parakeet-tdt-0.6b-v3-coreml"), Repo::parakeet);
    EXPECT_FALSE(repoFromRawValue("orvandel/parakeet-tdt-0.6b-v3-coreml"));
    EXPECT_FALSE(repoFromRawValue("parakeet-tdt-0.6b-v3-coreml"));
    for (auto repo : allRepos()) {
        EXPECT_EQ(remotePath(repo), rawValue(repo));
        // Every repo but kokoro uses its name as its folder.
        if (repo != Repo::kokoro) {
            EXPECT_EQ(folderName(repo), name(repo));
        }
    }
    EXPECT_EQ(folderName(Repo::kokoro), "kokoro");
    EXPECT_EQ(name(Repo::kokoro), "kokoro-82m-coreml");
}

TEST(ModelNames, RequiredSetsPerRepository)
{
    // The parakeetV2 set has four names and leaves out the vocabulary file.
    const auto asr = ModelNames::getRequiredModelNames(Repo::parakeetV2);
    EXPECT_EQ(asr.size(), 4u);
    EXPECT_FALSE(asr.contains("parakeet_vocab.json"));
    EXPECT_EQ(ModelNames::getRequiredModelNames(Repo::diarizer), ModelNames::Diarizer::requiredModels());
    // The variant is case-sensitive: only "offline" selects the offline set, and "Offline" falls
    // back to the default diarizer set.
    EXPECT_EQ(ModelNames::getRequiredModelNames(Repo::diarizer, "Offline"), ModelNames::Diarizer::requiredModels());
    EXPECT_EQ(ModelNames::getRequiredModelNames(Repo::diarizer, "offline"),
              ModelNames::OfflineDiarizer::requiredModels());
    EXPECT_EQ(ModelNames::getRequiredModelNames(Repo::kokoro),
              (ModelNames::NameSet{"kokoro_21_5s.mlmodelc", "kokoro_21_15s.mlmodelc"}));
}

TEST(ModelRegistry, BaseAddressPrecedence)
{
    RegistryEnv env;
    env.set("REGISTRY_URL", nullptr);
    env.set("MODEL_REGISTRY_URL", nullptr);
    // With neither variable set the public base is used; MODEL_REGISTRY_URL overrides it, and
    // REGISTRY_URL overrides both.
    EXPECT_EQ(ModelRegistry::baseURL(), ModelRegistry::publicBaseURL);
    env.set("MODEL_REGISTRY_URL", "https://model.example");
    EXPECT_EQ(ModelRegistry::baseURL(), "https://model.example");
    env.set("REGISTRY_URL", "https://registry.example/");
    EXPECT_EQ(ModelRegistry::baseURL(), "https://registry.example/");
    // A trailing slash on the base is kept, so joining gives a double slash before the repo, which
    // is followed by resolve/main and the file path.
    EXPECT_EQ(ModelRegistry::resolveModel("Orvandel/x", "a/b.bin"),
              "https://registry.example//Orvandel/x/resolve/main/a/b.bin");
    env.set("REGISTRY_URL", "http://127.0.0.1:8080");
    // API addresses put api/models after the base, then the repo, then the given path.
    EXPECT_EQ(ModelRegistry::apiModels("Orvandel/x", "tree/main"),
              "http://127.0.0.1:8080/api/models/Orvandel/x/tree/main");
    EXPECT_EQ(ModelRegistry::datasetResolveBase("o/d"), "http://127.0.0.1:8080/datasets/o/d/resolve/main");
}

TEST(ModelRegistry, AddressWithASpaceIsRefused)
{
    RegistryEnv env;
    // An address with a space is refused when it is built, and the error text carries the whole
    // joined address.
    env.set("REGISTRY_URL", "https://hub example");
    try {
        ModelRegistry::resolveModel("Orvandel/x", "f");
        FAIL();
    } catch (const ModelRegistry::Error& error) {
        EXPECT_STREQ(error.what(), "Invalid URL construction: https://hub example/Orvandel/x/resolve/main/f");
    }
}

TEST(ModelRegistry, ProxiesFromTheEnvironment)
{
    RegistryEnv env;
    AppLogCapture capture;
    env.set("http_proxy", nullptr);
    env.set("https_proxy", "http://proxy.local");
    // An HTTPS proxy without a port is refused: no settings are returned and one warning is
    // logged.
    EXPECT_FALSE(ModelRegistry::configuredProxies());
    auto warnings = capture.withPrefix("Invalid HTTPS proxy URL: http://proxy.local");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].level, AppLogger::Level::warning);

    env.set("https_proxy", "http://proxy.local:3128");
    env.set("http_proxy", "http://other:8080/path");
    // With both ports given, six settings are produced. The host is stored without its scheme and
    // the ports as integers, and the path on the HTTP proxy does not stop it.
    const auto proxies = ModelRegistry::configuredProxies();
    ASSERT_TRUE(proxies);
    EXPECT_EQ(proxies->size(), 6u);
    EXPECT_EQ(std::get<std::string>(proxies->at("HTTPSProxy")), "proxy.local");
    EXPECT_EQ(std::get<int>(proxies->at("HTTPSPort")), 3128);
    EXPECT_EQ(std::get<int>(proxies->at("HTTPPort")), 8080);
    EXPECT_TRUE(std::get<bool>(proxies->at("HTTPEnable")));
    EXPECT_EQ(capture.withPrefix("Configured HTTPS proxy: proxy.local:3128").size(), 1u);
    // The SOCKS kind gives no settings, even for an address with a host and port.
    EXPECT_FALSE(ModelRegistry::proxySettings("http://h:1", "SOCKS"));
}
