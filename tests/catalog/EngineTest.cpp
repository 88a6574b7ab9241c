/*
 * Tests how Engine builds the list of engines shown on screen from manifest models plus two system
 * engines. It also tests the helpers for speed labels, language text, summaries and Core ML
 * availability. The model helper fills each field the catalogue reads and derives displayName from
 * the id. Before each test the fixture sets the ICU default locale to en_US, so language names
 * come out in English. Ids, labels and texts are compared exactly.
 */
#include "catalog/Engine.h"

#include "catalog/SystemEngines.h"
#include "support/platform/speech/ScriptedSpeechTranscriber.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

using namespace parlane;

namespace {

constexpr std::int64_t gib = std::int64_t{1} << 30;

// ram left at 0 gives the speed —, as the SpeedLabels cases show.
ManifestModel model(std::string id, std::string type, std::int64_t size = 0, std::int64_t ram = 0)
{
    ManifestModel m;
    m.id = std::move(id);
    m.displayName = "Name " + m.id;
    m.type = std::move(type);
    m.runtime = "gguf";
    m.sizeBytes = size;
    m.ramEstimateBytes = ram;
    m.supportedLanguages = {"en"};
    return m;
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UErrorCode status = U_ZERO_ERROR;
        // Sets ICU's default locale before each test, so the language-name checks do not depend on
        // the machine's locale.
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
};

std::vector<std::string> ids(const std::vector<Engine>& engines)
{
    std::vector<std::string> out;
    for (const auto& e : engines) {
        out.push_back(e.id);
    }
    return out;
}

} // namespace

TEST_F(EngineTest, CatalogueOrderAndSystemEngines)
{
    // Transcription models come first in manifest order, then apple-speech, then polish models,
    // then apple-foundation-model. The vad model is left out.
    const std::vector<ManifestModel> models{model("p1", "polish", 1'100'000'000, 2 * gib), model("s1", "stt"),
                                            model("other", "vad"), model("p2", "polish"), model("s2", "stt")};
    // With both flags false, neither system engine can run, and each carries an unavailable
    // reason.
    const auto engines = Engine::catalog(models, 16 * gib, false, false, platform::CoreMLRuntime());
    EXPECT_EQ(ids(engines),
              (std::vector<std::string>{"s1", "s2", "apple-speech", "p1", "p2", "apple-foundation-model"}));
    const Engine& p1 = engines[3];
    EXPECT_EQ(p1.role, EngineRole::polish);
    EXPECT_FALSE(p1.isBuiltIn);
    EXPECT_EQ(p1.format, "GGUF");
    EXPECT_EQ(p1.languages, "English");
    EXPECT_EQ(p1.speed, "Fast");
    // 1,100,000,000 bytes prints as 1.1 GB and 2 GiB (2,147,483,648 bytes) as about 2.15 GB, so
    // sizes are in decimal units. 2 GiB of 16 GiB memory is an eighth, which reads Fast.
    EXPECT_EQ(p1.summary,
              "A local polish model, run through llama.cpp on this computer. It costs 1.1 GB of disk and about "
              "2.15 GB of memory while it works.");
    ASSERT_TRUE(p1.model);
    EXPECT_EQ(p1.model->id, "p1");
    EXPECT_FALSE(p1.unavailableReason);

    const Engine& speech = engines[2];
    EXPECT_TRUE(speech.isBuiltIn);
    EXPECT_EQ(speech.displayName, "Apple Speech");
    EXPECT_EQ(speech.format, "SYSTEM");
    // Nothing is claimed of an engine this computer does not have.
    EXPECT_EQ(speech.speed, "—");
    EXPECT_EQ(speech.languages, "—");
    EXPECT_EQ(speech.unavailableReason,
              "Apple Speech doesn't run here: this system has no speech transcriber of its own.");
    EXPECT_EQ(engines[5].unavailableReason,
              "Apple Intelligence doesn't run here: this system has no on-device language model. Download a local "
              "model to polish on this computer.");
    // Where a system engine cannot run, its summary describes no other system.
    EXPECT_EQ(speech.summary, "The speech engine some operating systems build in. This computer has none, so there is "
                              "nothing here to use or download.");
    EXPECT_EQ(engines[5].summary, "The on-device language model some operating systems build in. This computer has "
                                  "none, so there is nothing here to use or download.");

    // On Linux the platform offers neither system engine.
    const auto onLinux = Engine::catalog({}, 16 * gib, SystemEngines());
    ASSERT_EQ(ids(onLinux), (std::vector<std::string>{"apple-speech", "apple-foundation-model"}));
    EXPECT_EQ(onLinux[0].unavailableReason, speech.unavailableReason);
    EXPECT_EQ(onLinux[1].unavailableReason, engines[5].unavailableReason);
    // The system engines given are the ones asked.
    SystemEngines scripted;
    // Only the transcriber is set, so only the speech engine loses its reason.
    scripted.transcriber = std::make_shared<platform::ScriptedSpeechTranscriber>();
    const auto withTranscriber = Engine::catalog({}, 16 * gib, scripted);
    EXPECT_FALSE(withTranscriber[0].unavailableReason);
    EXPECT_EQ(withTranscriber[1].unavailableReason, engines[5].unavailableReason);

    // A vad-only manifest yields just the two system engines. With both flags true neither has a
    // reason, and a memory of 0 still builds the list.
    const auto onlySystem = Engine::catalog({model("x", "vad")}, 0, true, true, platform::CoreMLRuntime());
    EXPECT_EQ(ids(onlySystem), (std::vector<std::string>{"apple-speech", "apple-foundation-model"}));
    EXPECT_FALSE(onlySystem[0].unavailableReason);
    EXPECT_FALSE(onlySystem[1].unavailableReason);
    EXPECT_TRUE(onlySystem[0].summary.starts_with("The dictation engine built into macOS."));
    EXPECT_NE(onlySystem[1].summary.find("unsafe to rewrite \xE2\x80\x94 when"), std::string::npos);
    // No built-in engine is given for normalization, even with the flag set.
    EXPECT_FALSE(Engine::builtIn(EngineRole::normalization, true));

    // Entries are compared by id alone.
    Engine renamed = p1;
    renamed.displayName = "Other";
    EXPECT_EQ(renamed, p1);
}

TEST_F(EngineTest, CoreMLModelsAreUnavailableWhereThePlatformHasNoCoreML)
{
    auto parakeet = model("parakeet-tdt-0.6b-v3", "stt", 640'000'000, gib);
    parakeet.displayName = "Parakeet TDT 0.6B v3";
    parakeet.runtime = "coreml";
    auto coremlPolish = model("cp", "polish");
    coremlPolish.runtime = "coreml";
    const std::vector<ManifestModel> models{parakeet, model("s-gguf", "stt"), model("p1", "polish"), coremlPolish};
    const std::string reason =
        "Parakeet TDT 0.6B v3 is compiled for Apple's Core ML, which this system does not have.";

    struct Case {
        const char* platform;
        bool coreML;
        std::vector<std::optional<std::string>> reasons; // s-gguf, p1 and the system engines never change
    };
    const std::vector<Case> cases{
        {"this platform", false,
         {reason, "Name cp is compiled for Apple's Core ML, which this system does not have."}},
        {"a platform with Core ML", true, {std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform);
        const platform::CoreMLRuntime runtime(c.coreML);
        // Both flags are true, so only the Core ML models change between cases. The reason is
        // built from the model's displayName.
        const auto engines = Engine::catalog(models, 16 * gib, true, true, runtime);
        ASSERT_EQ(ids(engines), (std::vector<std::string>{"parakeet-tdt-0.6b-v3", "s-gguf", "apple-speech", "p1",
                                                          "cp", "apple-foundation-model"}));
        EXPECT_EQ(engines[0].unavailableReason, c.reasons[0]);
        EXPECT_EQ(engines[4].unavailableReason, c.reasons[1]);
        // s-gguf, p1 and the two system engines sit at indices 1, 2, 3 and 5.
        for (const std::size_t always : {1, 2, 3, 5})
            EXPECT_FALSE(engines[always].unavailableReason) << engines[always].id;
        // The entry is still listed, with its download size, for the screens to show as unavailable.
        EXPECT_EQ(engines[0].sizeBytes, 640'000'000);
        EXPECT_EQ(engines[0].format, "COREML");
        EXPECT_EQ(Engine::runtimeUnavailableReason(parakeet, runtime), c.reasons[0]);
    }
    // A default runtime reports no Core ML where these tests run, which is why the first case is
    // named this platform.
    EXPECT_FALSE(platform::CoreMLRuntime().isAvailable()) << "this platform's runtime";
}

TEST_F(EngineTest, SpeedLabels)
{
    struct Case {
        std::int64_t ram;
        std::int64_t memory;
        const char* label;
    };
    // Non-positive ram or memory gives —. Otherwise the ratio picks the label, and the cases fix
    // its edges. 2 of 10 is Fast, 3 and 4 of 10 are Steady, and 41 of 100 is Heavy. 4 GiB of 16 is
    // Steady, while 7 GiB of 16 is Heavy.
    const std::vector<Case> cases{
        {1, 0, "\u2014"},   {0, 16 * gib, "\u2014"}, {-5, 16 * gib, "\u2014"},      {2, 10, "Fast"},
        {3, 10, "Steady"},  {4, 10, "Steady"},       {4 * gib, 16 * gib, "Steady"}, {7 * gib, 16 * gib, "Heavy"},
        {41, 100, "Heavy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Engine::speedLabel(c.ram, c.memory), c.label) << c.ram << "/" << c.memory;
    }
    // catalog passes on its memory of 0, so the speed is — despite the ram estimate of 5.
    EXPECT_EQ(Engine::catalog({model("s", "stt", 1, 5)}, 0, true, true, platform::CoreMLRuntime())[0].speed, "\u2014");
}

TEST_F(EngineTest, LanguagesText)
{
    struct Case {
        std::vector<std::string> identifiers;
        std::string text;
    };
    std::vector<std::string> many{"en", "de", "fr", "es", "it", "pt", "nl", "pl", "ru", "uk", "cs", "sk", "sl",
                                  "hr", "bg", "ro", "hu", "fi", "sv", "da", "el", "et", "lv", "lt", "mt"};
    // Identifiers are grouped by language in first-seen order, and empty ones are dropped. A
    // region shows only when it is that language's sole form. en-US alone keeps United States, but
    // en with en-US, or en-US with en-GB, reads English. en_GB reads like en-GB. Two languages are
    // joined with and, and 25 are counted.
    const std::vector<Case> cases{
        {{}, "\u2014"},
        {{"en", "en-US"}, "English"},
        {{"en-US"}, "English (United States)"},
        {{"en_GB"}, "English (United Kingdom)"},
        {{"en-US", "en-GB"}, "English"},
        {{"en", "de"}, "English and German"},
        {{"de", "en", "de"}, "German and English"},
        {{"", "en"}, "English"},
        {many, "25 languages"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Engine::languagesText(c.identifiers), c.text) << c.text;
    }
}

TEST_F(EngineTest, SummariesByIdThenRole)
{
    // A known id picks its own text whatever the type or role, so qwen3-4b-q4km still gets the
    // Qwen3 text as transcription. An unknown id falls back to the role's text with the size
    // written out, 512 as 512 bytes.
    EXPECT_EQ(Engine::summaryFor(model("qwen3-4b-q4km", "stt"), EngineRole::transcription),
              "Qwen3 at 4 billion parameters, 4-bit. The most careful of the local models: it holds a long dictation "
              "in mind better than the 1.7B and writes spoken amounts and addresses out properly. Slower, and wants a "
              "computer with 16 GB or more.");
    EXPECT_EQ(Engine::summaryFor(model("qwen3-1.7b-q4km", "polish"), EngineRole::polish),
              "Qwen3 at 1.7 billion parameters, 4-bit. The quickest local polish and the lightest on disk and memory, "
              "so it is the one to take on a computer with 8 GB. It leaves spoken numbers and addresses as words.");
    EXPECT_EQ(
        Engine::summaryFor(model("parakeet-tdt-0.6b-v3", "stt"), EngineRole::transcription),
        "NVIDIA's Parakeet, converted to CoreML to run on Apple's Neural Engine. Nothing you say leaves the computer it "
        "runs on, and it hears languages other than English well.");
    EXPECT_EQ(Engine::summaryFor(model("x", "stt", 512), EngineRole::transcription),
              "A local transcription model. It runs on this computer, so nothing you say leaves the machine, and it "
              "costs 512 bytes of disk once downloaded.");
}
