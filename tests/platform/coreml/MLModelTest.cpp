/*
 * Tests the model layer by building models from a description plus a prediction function, or
 * loading them from folders whose descriptor names an implementation registered by string. Each
 * prediction, batch or single, is expected to check its inputs against the description before any
 * model code runs; bad input throws DomainError, and errorText captures the message. Loader tests
 * cover folders that cannot run, and error text stays bounded even for huge descriptors.
 * Multi-array tests exercise strided layouts, views, output backings that share memory with
 * inputs, and int32 clamping. Float16 tests check conversions against known bit patterns.
 */
#include "platform/base/ShownText.h"
#include "platform/coreml/DomainError.h"
#include "platform/coreml/Float16.h"
#include "platform/coreml/MLModel.h"
#include "platform/coreml/MLModelLoader.h"
#include "platform/coreml/MLModelRegistry.h"
#include "support/ErrorText.h"
#include "support/platform/coreml/ModelFolder.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <filesystem>
#include <fstream>

using namespace parlane::platform;
using parlane::testing::errorText;
using parlane::testing::writeModelFolder;

namespace {

// y = scale * x, elementwise; the scale comes from the folder's descriptor.
MLModel scaler(float scale)
{
    auto description = MLModelDescription{}
                           .input("x", {{1, 4}, MLMultiArrayDataType::float32, {}})
                           .output("y", {{1, 4}, MLMultiArrayDataType::float32, {}});
    // The lambda captures scale by value, so each model built here keeps its own factor after
    // scaler returns.
    return MLModel::make(description, [scale](const MLFeatureProvider& in, MLPredictionOutputs& out) {
        const auto x = in.multiArray("x");
        auto y = out.multiArray("y", {1, 4}, MLMultiArrayDataType::float32);
        for (std::int64_t i = 0; i < 4; ++i)
            y.setValue(i, scale * x.value(i));
    });
}

MLDictionaryFeatureProvider inputOf(const MLMultiArray& x)
{
    return MLDictionaryFeatureProvider({{"x", x}});
}

} // namespace

TEST(MLModelLoader, RegisteredImplementationLoadsFromAFolderAndPredicts)
{
    MLModelRegistry::Registration registration(
        "test.scaler", [](const nlohmann::json& parameters, const MLModelConfiguration& configuration) {
            return scaler(parameters.at("scale").get<float>()).withConfiguration(configuration);
        });
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.filePath("Scaler.mlmodelc").toStdString();
    writeModelFolder(folder, "test.scaler", {{"scale", 3.0}});

    const auto model = MLModel::load(folder, {MLComputeUnits::cpuAndNeuralEngine, true});
    EXPECT_EQ(model.configuration().computeUnits, MLComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(model.modelDescription().inputDescriptionsByName.contains("x"));
    EXPECT_EQ(model.modelDescription().outputDescriptionsByName.at("y").multiArrayConstraint->shape,
              (MLMultiArray::Shape{1, 4}));

    // The input is 1, 2, 3, 4, so with scale 3 the last output is 3 * 4 = 12.
    auto x = MLMultiArray::make({1, 4}, MLMultiArrayDataType::float32);
    for (int i = 0; i < 4; ++i)
        x.setValue(i, i + 1);
    const auto out = model.prediction(inputOf(x));
    const auto y = out->multiArray("y");
    ASSERT_TRUE(y);
    EXPECT_EQ(y.value(3), 12.0);

    MLBatchProvider batch;
    batch.append(std::make_shared<MLDictionaryFeatureProvider>(inputOf(x)));
    batch.append(std::make_shared<MLDictionaryFeatureProvider>(inputOf(x)));
    // With no batch function given, the two inputs still give two results.
    EXPECT_EQ(model.predictions(batch).count(), 2u);

    // The wrong input shape or a missing input is refused before the model runs.
    auto wide = MLMultiArray::make({1, 5}, MLMultiArrayDataType::float32);
    // The description declares shape {1, 4}, so {1, 5} is refused.
    EXPECT_THROW(model.prediction(inputOf(wide)), DomainError);
    EXPECT_EQ(errorText([&] { model.prediction(MLDictionaryFeatureProvider{}); }),
              "Feature x is required but not specified.");
}

TEST(MLModel, BatchFunctionAnswersAWholeBatchAfterTheInputsAreChecked)
{
    const auto single = scaler(2.0f);
    // Counts calls so the test can show the batch function runs once per batch and never for a
    // batch that fails its checks.
    int batchCalls = 0;
    // Answers every batch with one result fewer than it was given.
    const auto model = MLModel::make(
        single.modelDescription(), [](const MLFeatureProvider&, MLPredictionOutputs&) {}, {},
        [&](const MLBatchProvider& inputs, const MLPredictionOptions& options) {
            ++batchCalls;
            MLBatchProvider results;
            // The `i + 1 <` bound drops the last input, so a batch of two gives one result. This
            // proves the batch function's results are returned as is rather than one per input.
            for (std::size_t i = 0; i + 1 < inputs.count(); ++i)
                results.append(single.prediction(inputs.features(i), options));
            return results;
        });
    auto x = MLMultiArray::make({1, 4}, MLMultiArrayDataType::float32);
    x.setValue(1, 5);
    MLBatchProvider batch;
    batch.append(std::make_shared<MLDictionaryFeatureProvider>(inputOf(x)));
    batch.append(std::make_shared<MLDictionaryFeatureProvider>(inputOf(x)));
    const auto results = model.predictions(batch);
    EXPECT_EQ(batchCalls, 1);
    ASSERT_EQ(results.count(), 1u);
    // Element 1 was set to 5 and the single model scales by 2, giving 10.
    EXPECT_EQ(results.features(0).multiArray("y").value(1), 10.0);
    // It survives a new configuration, and a bad input never reaches it.
    batch.append(std::make_shared<MLDictionaryFeatureProvider>(MLDictionaryFeatureProvider{}));
    // The third, empty provider fails the input check, so batchCalls stays at 1 even after
    // withConfiguration.
    EXPECT_EQ(errorText([&] { model.withConfiguration({}).predictions(batch); }),
              "Feature x is required but not specified.");
    EXPECT_EQ(batchCalls, 1);
}

TEST(MLModelLoader, FoldersThatCannotRunFailClearly)
{
    QTemporaryDir dir;
    const std::filesystem::path root = dir.path().toStdString();
    std::filesystem::create_directories(root / "Bare.mlmodelc");
    std::filesystem::create_directories(root / "Apple.mlmodelc");
    // This folder has coremldata.bin but no descriptor, unlike Unknown, which writeModelFolder
    // gives a descriptor naming an unregistered implementation.
    std::ofstream(root / "Apple.mlmodelc" / "coremldata.bin") << "x";
    writeModelFolder(root / "Unknown.mlmodelc", "test.not-registered");

    EXPECT_EQ(errorText([&] { MLModel::load(root / "Bare.mlmodelc"); }),
              "Missing coremldata.bin in model: Bare.mlmodelc");
    EXPECT_NE(errorText([&] {
                  MLModel::load(root / "Apple.mlmodelc");
              }).find("Compiled Core ML models cannot run on this platform"),
              std::string::npos);
    EXPECT_NE(errorText([&] { MLModel::load(root / "Unknown.mlmodelc"); }).find("\"test.not-registered\""),
              std::string::npos);
    EXPECT_NE(errorText([&] { MLModel::load(root / "Missing.mlmodelc"); }).find("Model not found"), std::string::npos);
}

TEST(MLModelLoader, ADescriptorOfMegabytesGivesAnErrorOfAFewKilobytes)
{
    QTemporaryDir dir;
    const std::filesystem::path root = dir.path().toStdString();
    // 1 << 20 is 1,048,576 bytes. Named writes it as a complete implementation name, while Cut
    // writes it inside an unterminated descriptor.
    const std::string huge(1 << 20, 'n');
    writeModelFolder(root / "Named.mlmodelc", huge);
    std::filesystem::create_directories(root / "Cut.mlmodelc");
    std::ofstream(root / "Cut.mlmodelc" / "coremldata.bin") << "x";
    std::ofstream(root / "Cut.mlmodelc" / MLModelLoader::descriptorFileName) << "{\"implementation\": \"" << huge;
    for (const char* folder : {"Named.mlmodelc", "Cut.mlmodelc"}) {
        SCOPED_TRACE(folder);
        const std::string error = errorText([&] { MLModel::load(root / folder); });
        // Either way the error must show a cut-off stretch of the name ending in an ellipsis, with
        // its size under twice kShownTextBytes.
        EXPECT_NE(error.find("nnn\u2026"), std::string::npos) << error.substr(0, 200);
        EXPECT_LT(error.size(), 2 * kShownTextBytes);
    }
}

TEST(MLModel, OutputBackingsReceiveOutputsEvenWhenTheyAliasInputs)
{
    // A recurrent step: state_out = state_in + 1, reading the input after writing the output.
    auto description = MLModelDescription{}
                           .input("state_in", {{3}, MLMultiArrayDataType::float32, {}})
                           .output("state_out", {{3}, MLMultiArrayDataType::float32, {}});
    const auto model = MLModel::make(description, [](const MLFeatureProvider& in, MLPredictionOutputs& out) {
        const auto input = in.multiArray("state_in");
        auto output = out.multiArray("state_out", {3}, MLMultiArrayDataType::float32);
        for (std::int64_t i = 0; i < 3; ++i)
            output.setValue(i, input.value(0) + static_cast<double>(i) + 1);
    });
    auto state = MLMultiArray::make({3}, MLMultiArrayDataType::float32);
    state.setValue(0, 10);
    MLPredictionOptions options;
    options.setOutputBackings({{"state_out", state}});
    const auto out = model.prediction(MLDictionaryFeatureProvider({{"state_in", state}}), options);
    EXPECT_TRUE(out->multiArray("state_out").isSameObject(state));
    // 13 = 10 + 2 + 1, so the step read the original 10, not the 11 already written to element 0,
    // even though input and backing are the same array.
    EXPECT_EQ(state.value(0), 11);
    EXPECT_EQ(state.value(2), 13);

    options.setOutputBackings({{"state_out", MLMultiArray::make({4}, MLMultiArrayDataType::float32)}});
    // A backing whose shape {4} differs from the declared {3} is refused.
    EXPECT_THROW(model.prediction(MLDictionaryFeatureProvider({{"state_in", state}}), options), DomainError);
}

TEST(MLMultiArray, LayoutsIndexingAndViews)
{
    auto padded = MLMultiArray::wrap(std::calloc(2 * 16, sizeof(float)), 2 * 16 * sizeof(float), {2, 5},
                                     MLMultiArrayDataType::float32, {16, 1}, [](void* p) { std::free(p); });
    // Linear index 7 in a {2, 5} shape is row 1, column 2. With strides {16, 1} that is offset 1 *
    // 16 + 2 = 18 in memory.
    padded.setValue(7, 4.5); // row 1, column 2
    EXPECT_EQ(padded.floatData()[18], 4.5f);
    const std::int64_t at[] = {1, 2};
    EXPECT_EQ(padded.value(at), 4.5);
    // The span covers (2 - 1) * 16 + (5 - 1) * 1 + 1 = 21 elements, from the first to the last
    // reachable one.
    EXPECT_EQ(padded.spanElements(), 21);

    // A layout reaching past its memory, or a view past the end, is refused.
    float small[8];
    // Eight floats cannot hold a 21-element span.
    EXPECT_THROW(MLMultiArray::wrap(small, sizeof small, {2, 5}, MLMultiArrayDataType::float32, {16, 1}, {}),
                 DomainError);
    // The buffer holds 32 floats, and three elements from offset 30 would reach index 32.
    EXPECT_THROW(padded.view(30, {3}, {1}), DomainError);
    // Negative strides are refused outright, so strided readers (the encoder frame view) never walk backwards.
    EXPECT_THROW(padded.view(16, {2}, {-16}), DomainError);
    // Offset 16 is the start of row 1, so element 2 of this view is memory offset 18.
    const auto tail = padded.view(16, {5}, {1});
    EXPECT_EQ(tail.value(2), 4.5);

    auto ints = MLMultiArray::make({2}, MLMultiArrayDataType::int32);
    ints.setValue(0, 1e12);
    ints.setValue(1, std::nan(""));
    // 1e12 is clamped to the int32 maximum, and NaN is stored as 0.
    EXPECT_EQ(ints.int32Data()[0], 2147483647);
    EXPECT_EQ(ints.int32Data()[1], 0);
    // The float accessor refuses an int32 array instead of reinterpreting its bytes.
    EXPECT_THROW(ints.floatData(), DomainError);
}

TEST(Float16, ConversionsRoundTripAndRound)
{
    const std::pair<float, std::uint16_t> cases[] = {
        {0.0f, 0x0000}, {1.0f, 0x3C00},          {-2.0f, 0xC000},     {65504.0f, 0x7BFF},
        {1e6f, 0x7C00}, {5.9604645e-8f, 0x0001}, {0.333333f, 0x3555},
    };
    for (auto [value, bits] : cases) {
        EXPECT_EQ(floatToHalf(value), bits) << value;
        // 1e6 lies beyond the largest finite half (65504 in the table) and 0.333333 has no exact
        // half form, so neither converts back to its own value.
        if (bits != 0x7C00 && bits != 0x3555) {
            EXPECT_EQ(halfToFloat(bits), value) << value;
        }
    }
    // NaN must stay NaN through both conversions.
    EXPECT_TRUE(std::isnan(halfToFloat(floatToHalf(std::nanf("")))));
}
