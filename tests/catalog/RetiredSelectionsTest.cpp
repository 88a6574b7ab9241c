/*
 * Tests that ModelRegistry::migrateRetiredSelections moves stored choices of retired models onto
 * their successors, and that Engine::selectedID picks a model ID for each role. Each fixture test
 * gets a fresh in-memory store built from the record schema. Records are inserted through addStyle
 * or directly, and then the migration runs on the store's main context. The migration returns the
 * old IDs it replaced and leaves no unsaved changes behind. A second run is checked to change
 * nothing and not to save.
 */
#include "catalog/Engine.h"
#include "catalog/ModelRegistry.h"
#include "model/RecordSchema.h"
#include "model/StyleRoster.h"

#include "platform/store/ModelContainer.h"
#include "platform/store/StoreError.h"

#include <gtest/gtest.h>

using namespace parlane;

namespace {

class RetiredSelectionsTest : public ::testing::Test {
protected:
    std::unique_ptr<platform::ModelContainer> store = platform::ModelContainer::inMemory(recordSchema());
    // Declared after `store` so that the container exists when its main context is bound.
    platform::ModelContext& context = store->mainContext();

    // Inserts a custom style named "S" with the given engine and normalization flag but does not
    // save it, so the caller decides when the store is written.
    std::shared_ptr<CustomStyle> addStyle(std::optional<std::string> engineRaw, std::optional<bool> normalize)
    {
        auto record = CustomStyle::create("S");
        record->setEngineRaw(std::move(engineRaw));
        record->setNormalizeBeforePolish(normalize);
        context.insert(record);
        return record;
    }
};

} // namespace

TEST_F(RetiredSelectionsTest, MovesChoicesToSuccessorsOnce)
{
    auto prefs = std::make_shared<UserPreferences>();
    prefs->setSelectedSTTModelID("parakeet-tdt-0.6b-v2");
    prefs->setSelectedPolishModelID("qwen3-4b-instruct-2507-q4km");
    context.insert(prefs);
    const auto retired = addStyle("local:smollm2-1.7b-instruct-q8", std::nullopt);
    const auto apple = addStyle("apple", false);
    const auto current = addStyle("local:qwen3-4b-q4km", true);
    // An engine of "local:" names no model, and the migration leaves it as it is.
    const auto broken = addStyle("local:", std::nullopt);
    context.save();

    // The expected IDs, listed here in alphabetical order, include s1-mini-q4km although no record
    // names it: that entry goes with the normalization flag turned off on `current`.
    EXPECT_EQ(ModelRegistry::migrateRetiredSelections(context),
              (std::vector<std::string>{"parakeet-tdt-0.6b-v2", "qwen3-4b-instruct-2507-q4km", "s1-mini-q4km",
                                        "smollm2-1.7b-instruct-q8"}));
    // No changes are pending afterwards, so the migration saved its own edits.
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(prefs->selectedSTTModelID(), "parakeet-tdt-0.6b-v3");
    EXPECT_EQ(prefs->selectedPolishModelID(), "qwen3-4b-q4km");
    EXPECT_EQ(retired->engineRaw(), "local:qwen3-1.7b-q4km");
    EXPECT_EQ(retired->normalizeBeforePolish(), std::nullopt);
    EXPECT_EQ(apple->engineRaw(), "apple");
    EXPECT_EQ(apple->normalizeBeforePolish(), false);
    EXPECT_EQ(current->engineRaw(), "local:qwen3-4b-q4km");
    // The engine is kept but the flag goes from true to false; `retired` kept its unset flag
    // instead.
    EXPECT_EQ(current->normalizeBeforePolish(), false);
    EXPECT_EQ(broken->engineRaw(), "local:");

    // A second run finds nothing and saves nothing: the one injected save failure is still waiting.
    context.injectFailure(platform::StoreOperation::save, 1);
    EXPECT_TRUE(ModelRegistry::migrateRetiredSelections(context).empty());
    EXPECT_FALSE(context.hasChanges());
    // This throw proves the second migration never called save, since that call would have used up
    // the injected failure.
    EXPECT_THROW(context.save(), platform::StoreError);
}

// The store has no UserPreferences record, and the migration still moves the style and saves it.
TEST_F(RetiredSelectionsTest, WithoutPreferencesOnlyStylesMove)
{
    const auto style = addStyle("local:qwen3-1.7b-q8", std::nullopt);
    EXPECT_EQ(ModelRegistry::migrateRetiredSelections(context), (std::vector<std::string>{"qwen3-1.7b-q8"}));
    EXPECT_EQ(style->engineRaw(), "local:qwen3-1.7b-q4km");
    EXPECT_FALSE(context.hasChanges());
}

// For polish and transcription, nothing is selected until an ID is stored. An "apple" provider
// then overrides the stored IDs with the fixed system engine IDs. Normalization is decided by the
// styles: one style with normalizesBeforePolish set yields s1-mini-q4km, while the built-in styles
// yield nothing.
TEST(EngineSelection, SelectedIDByRole)
{
    UserPreferences prefs;
    EXPECT_EQ(Engine::selectedID(EngineRole::polish, &prefs, {}), std::nullopt);
    EXPECT_EQ(Engine::selectedID(EngineRole::transcription, &prefs, {}), std::nullopt);
    prefs.setSelectedPolishModelID("qwen3-4b-q4km");
    prefs.setSelectedSTTModelID("parakeet-tdt-0.6b-v3");
    EXPECT_EQ(Engine::selectedID(EngineRole::polish, &prefs, {}), "qwen3-4b-q4km");
    EXPECT_EQ(Engine::selectedID(EngineRole::transcription, &prefs, {}), "parakeet-tdt-0.6b-v3");
    prefs.setPolishProvider("apple");
    prefs.setSttProvider("apple");
    EXPECT_EQ(Engine::selectedID(EngineRole::polish, &prefs, {}), "apple-foundation-model");
    EXPECT_EQ(Engine::selectedID(EngineRole::transcription, &prefs, {}), "apple-speech");
    EXPECT_EQ(Engine::selectedID(EngineRole::polish, nullptr, {}), std::nullopt);

    Style normalizing = Style::plain();
    normalizing.normalizesBeforePolish = true;
    EXPECT_EQ(Engine::selectedID(EngineRole::normalization, nullptr, {Style::magic(), normalizing}), "s1-mini-q4km");
    EXPECT_EQ(Engine::selectedID(EngineRole::normalization, &prefs, Style::builtIns()), std::nullopt);
}
