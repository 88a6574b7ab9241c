/*
 * Checks how a Style's requested polish engine becomes the engine that actually runs, and what
 * gets prewarmed for it. resolvePolishEngine takes a Style, an optional preferences record, and
 * either a fixed availability or a live registry. The Style's engine wins only when it can run;
 * otherwise the preferences default is used without being tested. prewarmTarget then maps a
 * resolved engine and two take flags to what should be warmed.
 */
#include "model/UserPreferences.h"
#include "support/platform/foundation_models/ScriptedLanguageModel.h"
#include "polish/PolishEngineResolution.h"
#include "polish/PrewarmTarget.h"
#include "support/polish/ScriptedLocalPolish.h"

#include <gtest/gtest.h>

namespace parlane {
namespace {

using platform::ScriptedLanguageModel;
using platform::SystemLanguageModel;

// Builds a local-provider engine request; the id may be absent or empty so the fallback paths can
// be exercised.
StyleEngine local(std::optional<std::string> id) { return StyleEngine{PolishProvider::local, std::move(id)}; }

// Starts from the magic built-in Style and swaps only its engine, so the cases differ from one
// another only in the engine request.
Style styleAsking(std::optional<StyleEngine> engine)
{
    Style style = Style::magic();
    style.engine = std::move(engine);
    return style;
}

TEST(PolishEngineResolution, StyleEngineServesWhenItCanElseTheAppDefault)
{
    UserPreferences prefs;
    prefs.setSelectedPolishModelID("app-model");
    // Availability is a flag for the on-device engine plus the set of installed local model ids:
    // with both, the on-device engine runs and only "installed" is on disk.
    const PolishEngineAvailability both{true, {"installed"}};
    const PolishEngineAvailability none{false, {}};
    struct Case {
        const char* name;
        std::optional<StyleEngine> asked;
        PolishEngineAvailability availability;
        PolishProvider provider;
        std::optional<std::string> modelID;
        bool fellBack;
    };
    // A local request falls back whenever its id is not in the installed set, so an absent id and
    // the empty string both fall back to app-model. requested echoes the Style's own request
    // whether or not a fallback happened.
    const Case cases[] = {
        {"no Style engine", std::nullopt, both, PolishProvider::local, "app-model", false},
        {"apple available", StyleEngine::apple, both, PolishProvider::apple, std::nullopt, false},
        {"apple unavailable", StyleEngine::apple, none, PolishProvider::local, "app-model", true},
        {"local installed", local("installed"), both, PolishProvider::local, "installed", false},
        {"local not installed", local("gone"), both, PolishProvider::local, "app-model", true},
        {"local without id", local(std::nullopt), both, PolishProvider::local, "app-model", true},
        {"local with empty id", local(""), both, PolishProvider::local, "app-model", true},
    };
    for (const auto& c : cases) {
        const auto resolved = resolvePolishEngine(styleAsking(c.asked), &prefs, c.availability);
        EXPECT_EQ(resolved.provider, c.provider) << c.name;
        EXPECT_EQ(resolved.localModelID, c.modelID) << c.name;
        EXPECT_EQ(resolved.didFallBackToDefault, c.fellBack) << c.name;
        EXPECT_EQ(resolved.requested, c.asked) << c.name;
    }
}

TEST(PolishEngineResolution, AppDefaultComesFromPreferencesAndIsNeverTestedForAvailability)
{
    const PolishEngineAvailability nothingRuns{false, {}};
    // With no preferences record the default is local with no model, and it is not counted as a
    // fallback even though nothing can run.
    const auto noRecord = resolvePolishEngine(styleAsking(std::nullopt), nullptr, nothingRuns);
    EXPECT_EQ(noRecord, (ResolvedPolishEngine{PolishProvider::local, std::nullopt, std::nullopt, false}));

    UserPreferences prefs;
    prefs.setSelectedPolishModelID("not-installed");
    // Only the exact stored string "apple" selects the on-device provider; a different case,
    // "local", or no value all give local. The Style asks for an uninstalled model, so every row
    // falls back to this default.
    for (const auto& [stored, provider] : std::initializer_list<std::pair<std::optional<std::string>, PolishProvider>>{
             {"apple", PolishProvider::apple},
             {"Apple", PolishProvider::local},
             {"local", PolishProvider::local},
             {std::nullopt, PolishProvider::local}}) {
        prefs.setPolishProvider(stored);
        const auto resolved = resolvePolishEngine(styleAsking(local("gone")), &prefs, nothingRuns);
        EXPECT_EQ(resolved.provider, provider) << stored.value_or("(none)");
        // The default model id is copied from preferences although it is not installed, because
        // the default is never checked against availability.
        EXPECT_EQ(resolved.localModelID, "not-installed");
        EXPECT_TRUE(resolved.didFallBackToDefault);
    }
}

TEST(PolishEngineResolution, WithARegistryReadsTheCurrentAvailability)
{
    // A live registry holding one installed file; each resolve reads it at call time, so the
    // change made below is seen by the next call.
    testing::InstalledModelsRegistry registry({"installed.gguf"});
    UserPreferences prefs;
    EXPECT_FALSE(resolvePolishEngine(styleAsking(local("installed.gguf")), &prefs, registry.registry()).didFallBackToDefault);
    EXPECT_TRUE(resolvePolishEngine(styleAsking(local("other.gguf")), &prefs, registry.registry()).didFallBackToDefault);
    const auto apple = styleAsking(StyleEngine::apple);
    EXPECT_TRUE(resolvePolishEngine(apple, &prefs, registry.registry()).didFallBackToDefault) << "Linux has no on-device model";

    // A system whose on-device model runs.
    registry.systemEngines().languageModel = std::make_shared<ScriptedLanguageModel>();
    // The same apple Style now resolves to the on-device provider without a fallback, because the
    // registry is read again on this call.
    const auto resolved = resolvePolishEngine(apple, &prefs, registry.registry());
    EXPECT_EQ(resolved.provider, PolishProvider::apple);
    EXPECT_FALSE(resolved.didFallBackToDefault);
}

// Warming happens only for a take that polishes: a transcript-only take or a missing prompt
// profile yields nothing, whatever the engine. A local engine also needs a non-empty model id, so
// an empty or absent id yields nothing too.
TEST(PrewarmTarget, WarmsTheResolvedEngineOnlyForAPolishingTake)
{
    const ResolvedPolishEngine apple{PolishProvider::apple, std::nullopt, StyleEngine::apple, false};
    const ResolvedPolishEngine localWithID{PolishProvider::local, "qwen3-4b-q4km", std::nullopt, false};
    const ResolvedPolishEngine localEmpty{PolishProvider::local, "", std::nullopt, false};
    const ResolvedPolishEngine localNone{PolishProvider::local, std::nullopt, std::nullopt, false};
    struct Case {
        const char* name;
        bool noProfile;
        bool transcriptOnly;
        ResolvedPolishEngine engine;
        PrewarmTarget expected;
    };
    const Case cases[] = {
        {"transcript-only", false, true, apple, PrewarmTarget::nothing()},
        {"no prompt profile", true, false, localWithID, PrewarmTarget::nothing()},
        {"on-device", false, false, apple, PrewarmTarget::onDevice()},
        {"local with id", false, false, localWithID, PrewarmTarget::localModel("qwen3-4b-q4km")},
        {"local with empty id", false, false, localEmpty, PrewarmTarget::nothing()},
        {"local without id", false, false, localNone, PrewarmTarget::nothing()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(prewarmTarget(c.noProfile, c.transcriptOnly, c.engine), c.expected) << c.name;
    }
}

} // namespace
} // namespace parlane
