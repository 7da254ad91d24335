/*
 * Exercises loaded models through single predictions, batches and explicit bindings, mostly by
 * comparing one route with another for the same input. Small random clouds go through a PointNet
 * encoder with a symbolic or a fixed batch axis, and tiny Relu, cast and stored-output graphs give
 * values that can be checked by hand. Besides values, the tests hold the rules around them: who
 * owns an output's memory, which shapes and types are refused, and what a change of batch size
 * leaves untouched. Two tests look at the process as a whole, one predicting on several threads
 * during such changes and one measuring the heap.
 */
#include <algorithm>
#include <future>
#include <random>

#include <gtest/gtest.h>

#include "libs/ml/runtime/HalfFloat.h"
#include "libs/ml/runtime/testing/TestModels.h"
#include "libs/ml/runtime/tests/RuntimeFixture.h"
#include "tests/support/HeapUse.h"

using namespace OrvelQuorra;
using namespace OrvelQuorra::test;

namespace {

// The count is in floats, not points: a cloud of 64 points takes 192. The same seed gives the same
// cloud again, so tests give different seeds where they need different clouds.
std::vector<float> randomPoints(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
    std::vector<float> values(count);
    for (float& value : values) {
        value = coordinate(random);
    }
    return values;
}

class Model : public RuntimeTest {
protected:
    // The graph leaves its batch axis open while the metadata declares a batch of 1. The model
    // therefore takes single clouds at first, and can still stack several or be given another
    // batch size.
    static std::shared_ptr<ModelMetadata> symbolicEncoder(int64_t points) {
        return metadataFor(pointNetEncoder({.symbolicBatch = true, .batch = 1, .points = points}),
                           {tensorDescriptor("points", {1, points, 3})}, {tensorDescriptor("embedding", {1, 1024})});
    }
};

} // namespace

TEST_F(Model, BatchItemsGiveWhatSinglePredictionsGive) {
    auto [status, model] = load(symbolicEncoder(64));
    ASSERT_TRUE(status.ok()) << status.getDescription();
    InputFeatures items;
    std::vector<std::vector<float>> singles;
    // The single predictions come first and serve as the reference for both batched routes below.
    for (uint32_t k = 0; k < 3; ++k) {
        items.push_back(tensorFeature("points", {1, 64, 3}, randomPoints(192, k), DataType::Float));
        OutputFeatures single;
        ASSERT_TRUE(model->predict({items.back()}, single).ok());
        ASSERT_EQ(single.size(), 1u);
        singles.push_back(elementsOf<float>(*single[0]));
    }
    // Three items for a model with one input make predict treat them as a batch, so both calls
    // have to agree.
    for (const bool throughPredict : {false, true}) {
        OutputFeatures outputs;
        const QuorraStatus batched =
            throughPredict ? model->predict(items, outputs) : model->predictBatch(items, outputs);
        ASSERT_TRUE(batched.ok()) << batched.getDescription();
        // The method property is what tells the two apart: predict sets it and predictBatch does
        // not.
        EXPECT_EQ(batched.getPropertyMap().contains("quorraondevice.method"), throughPredict);
        ASSERT_EQ(outputs.size(), 3u);
        for (size_t k = 0; k < 3; ++k) {
            // A symbolic batch axis stacks the items into one run; their rows come out bit for bit.
            EXPECT_EQ(elementsOf<float>(*outputs[k]), singles[k]) << k;
            EXPECT_EQ(outputs[k]->asTensor()->shape(), TensorShape(1, 1024));
            // The tensor shows the item's own shape, whereas the descriptor keeps that of the
            // whole run, in which three items were stacked.
            EXPECT_EQ(outputs[k]->featureDescriptor().tensorDescriptor().shape(), TensorShape(3, 1024));
            // The items are read in place in the run's one output, 1024 floats apart.
            EXPECT_EQ(outputs[k]->asTensor()->buffer(), outputs[0]->asTensor()->buffer() + k * 4096) << k;
        }
    }

    // A fixed batch axis runs the items one by one.
    auto [fixedStatus, fixed] =
        load(metadataFor(reluModel(), {tensorDescriptor("x", {1, 4})}, {tensorDescriptor("y", {1, 4})}));
    ASSERT_TRUE(fixedStatus.ok());
    OutputFeatures outputs;
    ASSERT_TRUE(fixed
                    ->predictBatch({tensorFeature("x", {1, 4}, std::vector<float>{-1, 1, -1, 1}, DataType::Float),
                                    tensorFeature("x", {1, 4}, std::vector<float>{2, -2, 2, -2}, DataType::Float)},
                                   outputs)
                    .ok());
    // The two items give different results, so a mix-up in their order or a shared output buffer
    // would show.
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(elementsOf<float>(*outputs[0]), (std::vector<float>{0, 1, 0, 1}));
    EXPECT_EQ(elementsOf<float>(*outputs[1]), (std::vector<float>{2, 0, 2, 0}));
}

TEST_F(Model, BatchesOfUnequalItemsAreRefused) {
    auto [status, model] = load(symbolicEncoder(64));
    ASSERT_TRUE(status.ok());
    // The tensors are given no values, since these batches are refused for their names, shapes or
    // types.
    const auto item = [](const char* name, TensorShape shape, DataType type) {
        return std::make_shared<QuorraFeatureTensor>(tensorDescriptor(name, shape, type),
                                                     std::make_shared<Tensor>(type, shape));
    };
    struct Case {
        const char* name;
        InputFeatures inputs;
        STATUS_CODE code;
        const char* description;
    };
    // In the first row, points has two items and other has one, so the items cannot be split into
    // batches. A null description means that the code alone is checked, not the text.
    const Case cases[] = {
        {"uneven names",
         {item("points", {1, 64, 3}, DataType::Float), item("points", {1, 64, 3}, DataType::Float),
          item("other", {1, 64, 3}, DataType::Float)},
         INVALID_TYPE_FAILURE,
         "An uneven number of batches per input"},
        {"unequal shapes",
         {item("points", {1, 64, 3}, DataType::Float), item("points", {1, 32, 3}, DataType::Float)},
         INVALID_ARGUMENT_FAILURE,
         nullptr},
        {"doubles",
         {item("points", {1, 64, 3}, DataType::Double), item("points", {1, 64, 3}, DataType::Double)},
         INVALID_TENSOR_DATA_TYPE_FAILURE,
         nullptr},
        {"mixed types",
         {item("points", {1, 64, 3}, DataType::Float), item("points", {1, 64, 3}, DataType::Float16)},
         INVALID_TENSOR_DATA_TYPE_FAILURE,
         nullptr},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        OutputFeatures outputs;
        const QuorraStatus refused = model->predictBatch(test.inputs, outputs);
        EXPECT_EQ(refused.getCode(), test.code) << refused.getDescription();
        if (test.description) {
            EXPECT_EQ(refused.getDescription(), test.description);
        }
        // A refused batch must leave nothing behind that could be taken for a result.
        EXPECT_TRUE(outputs.empty());
    }
}

TEST_F(Model, OutputsStayTheirsAndBoundOutputsFillInPlace) {
    auto [status, model] =
        load(metadataFor(reluModel(), {tensorDescriptor("x", {1, 4})}, {tensorDescriptor("y", {1, 4})}));
    ASSERT_TRUE(status.ok());
    OutputFeatures first;
    ASSERT_TRUE(
        model->predict({tensorFeature("x", {1, 4}, std::vector<float>{1, 2, 3, 4}, DataType::Float)}, first).ok());
    OutputFeatures second;
    ASSERT_TRUE(
        model->predict({tensorFeature("x", {1, 4}, std::vector<float>{5, 6, 7, 8}, DataType::Float)}, second).ok());
    // Read after the second prediction on purpose: had both shared one buffer, the first output
    // would now hold 5 to 8.
    EXPECT_EQ(elementsOf<float>(*first[0]), (std::vector<float>{1, 2, 3, 4}));

    // Relu gives no negative values, so any -9 left at the end would mean that the caller's buffer
    // had not been filled.
    auto given = tensorFeature("y", {1, 4}, std::vector<float>(4, -9.0f), DataType::Float);
    OutputFeatures outputs = {given};
    std::shared_ptr<QuorraModel::QuorraBinding> binding;
    const QuorraStatus bound =
        model->bind({tensorFeature("x", {1, 4}, std::vector<float>{-1, 3, -1, 3}, DataType::Float)}, outputs, binding);
    ASSERT_TRUE(bound.ok());
    // Binding leaves the status without properties; the method is reported by evaluate, as
    // PREDICT.
    EXPECT_TRUE(bound.getPropertyMap().empty());
    const QuorraStatus evaluated = model->evaluate(binding);
    ASSERT_TRUE(evaluated.ok()) << evaluated.getDescription();
    EXPECT_EQ(evaluated.getProperty("quorraondevice.method"), "PREDICT");
    EXPECT_EQ(elementsOf<float>(*given), (std::vector<float>{0, 3, 0, 3}));

    // The model gives four values and this buffer holds two, so the prediction has to be refused
    // rather than write past its end.
    OutputFeatures tooSmall = {tensorFeature("y", {1, 2}, std::vector<float>(2), DataType::Float)};
    EXPECT_EQ(model->predict({tensorFeature("x", {1, 4}, std::vector<float>(4), DataType::Float)}, tooSmall).getCode(),
              INVALID_ARGUMENT_FAILURE);

    // This graph's batch is fixed at 1; setting that same size is accepted and the model goes on
    // predicting.
    EXPECT_TRUE(model->setBatchSize(1).ok());
    OutputFeatures after;
    EXPECT_TRUE(model->predict({tensorFeature("x", {1, 4}, std::vector<float>(4), DataType::Float)}, after).ok());
}

TEST_F(Model, OutputsKeepTheirShapeAndRefuseEveryResize) {
    auto [status, model] = load(symbolicEncoder(16));
    ASSERT_TRUE(status.ok()) << status.getDescription();
    const auto cloud = [](uint32_t seed) {
        return tensorFeature("points", {1, 16, 3}, randomPoints(48, seed), DataType::Float);
    };
    OutputFeatures single;
    ASSERT_TRUE(model->predict({cloud(1)}, single).ok());
    OutputFeatures stacked;
    ASSERT_TRUE(model->predictBatch({cloud(2), cloud(3)}, stacked).ok());
    ASSERT_EQ(single.size(), 1u);
    ASSERT_EQ(stacked.size(), 2u);
    // Covers an output with a run of its own and two that are rows of one shared run. Growing the
    // first row in place would run into the second.
    for (const auto& output : {single[0], stacked[0], stacked[1]}) {
        const std::shared_ptr<ITensor> tensor = output->asTensor();
        const std::vector<float> before = elementsOf<float>(*output);
        // The shapes are one of equal element count, the current shape itself, and a larger one.
        // Even the resize that would change nothing is refused, so callers cannot count on it as a
        // no-op.
        for (const TensorShape& shape : {TensorShape(1024, 1), TensorShape(1, 1024), TensorShape(2, 1024)}) {
            const QuorraStatus refused = tensor->resize(shape);
            EXPECT_EQ(refused.getCode(), UNKNOWN_ERROR);
            EXPECT_EQ(refused.getDescription(), "Tensor resizing not allowed");
        }
        EXPECT_EQ(tensor->shape(), TensorShape(1, 1024));
        EXPECT_FALSE(tensor->hasVariableShape());
        EXPECT_EQ(elementsOf<float>(*output), before);
    }
}

TEST_F(Model, ABatchSizeChangeLeavesRunsUnderWayAndEarlierBindingsAsTheyWere) {
    auto [status, model] = load(symbolicEncoder(16));
    ASSERT_TRUE(status.ok()) << status.getDescription();
    const std::vector<float> points = randomPoints(48, 7);
    const auto cloud = [&] { return tensorFeature("points", {1, 16, 3}, points, DataType::Float); };
    OutputFeatures expected;
    ASSERT_TRUE(model->predict({cloud()}, expected).ok());
    const std::vector<float> embedding = elementsOf<float>(*expected[0]);

    // Predictions on other threads while the evaluator is replaced beneath them; a batch size of one accepts their
    // inputs throughout.
    constexpr int kThreads = 4;
    constexpr int kPredictions = 150;
    std::vector<std::future<int>> runners;
    for (int t = 0; t < kThreads; ++t) {
        // The async policy is needed: a deferred task would never report ready, and the polling
        // loop below would not end. The lambda holds references to the locals above, which is
        // sound because futures from std::async wait for their task when destroyed, and runners is
        // destroyed before those locals even if an assertion leaves the test early.
        runners.push_back(std::async(std::launch::async, [&] {
            int wrong = 0;
            for (int i = 0; i < kPredictions; ++i) {
                OutputFeatures outputs;
                const QuorraStatus predicted = model->predict({cloud()}, outputs);
                // The count is checked before outputs[0] is read, as a failed prediction may leave
                // the list empty. Errors are added up here and judged on the main thread.
                wrong += !predicted.ok() || outputs.size() != 1 || elementsOf<float>(*outputs[0]) != embedding;
            }
            return wrong;
        }));
    }
    int changes = 0;
    const auto running = [&] {
        return std::any_of(runners.begin(), runners.end(), [](const std::future<int>& runner) {
            // A wait of zero only polls, so the main thread is free to go on changing the batch
            // size.
            return runner.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
        });
    };
    // Replaces the evaluator as often as it can until the last of the 4 * 150 = 600 predictions is
    // done.
    while (running()) {
        ASSERT_TRUE(model->setBatchSize(1).ok());
        ++changes;
    }
    for (std::future<int>& runner : runners) {
        EXPECT_EQ(runner.get(), 0);
    }
    // Had all runners finished before the first change, the test would have shown nothing about
    // changes under way.
    EXPECT_GT(changes, 0);

    // A binding made for batches of one still evaluates after the model takes batches of two; new ones do not bind.
    OutputFeatures given = {tensorFeature("embedding", {1, 1024}, std::vector<float>(1024), DataType::Float)};
    std::shared_ptr<QuorraModel::QuorraBinding> binding;
    ASSERT_TRUE(model->bind({cloud()}, given, binding).ok());
    ASSERT_TRUE(model->setBatchSize(2).ok());
    const QuorraStatus evaluated = model->evaluate(binding);
    ASSERT_TRUE(evaluated.ok()) << evaluated.getDescription();
    EXPECT_EQ(elementsOf<float>(*given[0]), embedding);
    std::shared_ptr<QuorraModel::QuorraBinding> later;
    // The inputs hold one cloud and the model now takes two, so a new binding fails although the
    // earlier one still evaluates.
    EXPECT_EQ(model->bind({cloud()}, given, later).getCode(), INVALID_ARGUMENT_FAILURE);
    OutputFeatures refused;
    EXPECT_EQ(model->predict({cloud()}, refused).getCode(), INVALID_ARGUMENT_FAILURE);
    // A batch of as many items as the batch size runs as one batch; one of another count is refused.
    OutputFeatures pair;
    const QuorraStatus batched = model->predictBatch({cloud(), cloud()}, pair);
    ASSERT_TRUE(batched.ok()) << batched.getDescription();
    ASSERT_EQ(pair.size(), 2u);
    for (const auto& item : pair) {
        EXPECT_EQ(elementsOf<float>(*item), embedding);
        EXPECT_EQ(item->featureDescriptor().tensorDescriptor().shape(), TensorShape(2, 1024));
    }
    OutputFeatures triple;
    EXPECT_EQ(model->predictBatch({cloud(), cloud(), cloud()}, triple).getCode(), INVALID_ARGUMENT_FAILURE);
    EXPECT_TRUE(triple.empty());

    ASSERT_TRUE(model->doUnload().ok());
    // Unloading, unlike a change of batch size, does end the use of earlier bindings.
    EXPECT_EQ(model->evaluate(binding).getCode(), MODEL_LOADING_FAILURE);
}

TEST_F(Model, HeapStaysWithinThreeTimesTheWeightsAndPredictionsLeakNothing) {
    const std::string bytes = pointNetEncoder({.half = true, .symbolicBatch = false, .batch = 2, .points = 32});
    // The model's bytes and the metadata are made before the first heap reading, so the figures
    // below do not count them.
    const auto metadata = metadataFor(bytes, {tensorDescriptor("points", {2, 32, 3}, DataType::Float16)},
                                      {tensorDescriptor("embedding", {2, 1024}, DataType::Float16)});
    // A first load sets up what the evaluator keeps for the process (its layer registry, thread pools).
    std::get<1>(load(metadata)).reset();
    const uint64_t before = morvane::test::heapBytesInUse();
    auto [status, model] = load(metadata);
    ASSERT_TRUE(status.ok());
    const uint64_t loaded = morvane::test::heapBytesInUse();
    // The limit counts weights as 4-byte floats although this model holds halves of 2 bytes. With
    // a million weights it would be 12,000,000 bytes.
    const uint64_t floatWeights = encoderWeightCount() * sizeof(float);
    RecordProperty("bytes", std::to_string(loaded - before));
    EXPECT_LE(loaded - before, 3 * floatWeights);

    // 0x3c00 is 1.0 as a half. One input serves all predictions, so the loops allocate nothing for
    // inputs themselves.
    const auto input =
        tensorFeature("points", {2, 32, 3}, std::vector<uint16_t>(2 * 32 * 3, 0x3c00), DataType::Float16);
    // A few predictions let buffers that the evaluator keeps between runs reach their size before
    // the baseline is read.
    for (int warm = 0; warm < 5; ++warm) {
        OutputFeatures outputs;
        ASSERT_TRUE(model->predict({input}, outputs).ok());
    }
    const uint64_t warmed = morvane::test::heapBytesInUse();
    for (int run = 0; run < 1000; ++run) {
        OutputFeatures outputs;
        ASSERT_TRUE(model->predict({input}, outputs).ok());
    }
    const uint64_t after = morvane::test::heapBytesInUse();
    RecordProperty("bytes_after_1000_predictions", std::to_string(after - warmed));
    // 64 KiB over 1000 predictions is about 65 bytes each. A single leaked output of 2 * 1024
    // halves takes 4096 bytes, so leaking one per prediction would come to about 4 MB.
    EXPECT_LE(after, warmed + 64 * 1024);
}

TEST_F(Model, ThirtyCloudsTakeTwoRunsOfAFixedBatchTheSecondPaddedWithZeros) {
    constexpr int64_t batch = 24;
    constexpr int64_t points = 64;
    constexpr size_t cloud = points * 3;
    constexpr size_t embedding = 1024;
    // Two models are loaded: this one with its batch fixed at 24, and a symbolic one that runs a
    // cloud by itself for comparison.
    auto [status, model] = load(metadataFor(pointNetEncoder({.batch = batch, .points = points}),
                                            {tensorDescriptor("points", {batch, points, 3})},
                                            {tensorDescriptor("embedding", {batch, 1024})}));
    ASSERT_TRUE(status.ok()) << status.getDescription();
    auto [singleStatus, single] = load(symbolicEncoder(points));
    ASSERT_TRUE(singleStatus.ok()) << singleStatus.getDescription();

    const std::vector<float> clouds = randomPoints(30 * cloud, 11);
    std::vector<std::vector<float>> rows;
    for (const size_t first : {size_t{0}, size_t{24}}) {
        // The second run holds clouds 24-29 in rows 0-5 and zeros in rows 6-23.
        std::vector<float> input(batch * cloud, 0.0f);
        // For the first run this is min(24, 30) = 24, and for the second min(24, 6) = 6. The copy
        // then starts at float 24 * 192 = 4608 and takes 1152 floats, leaving the remaining rows
        // at zero.
        const size_t count = std::min<size_t>(batch, 30 - first);
        std::copy_n(clouds.begin() + static_cast<std::ptrdiff_t>(first * cloud), count * cloud, input.begin());
        OutputFeatures outputs;
        ASSERT_TRUE(
            model->predict({tensorFeature("points", {batch, points, 3}, input, DataType::Float)}, outputs).ok());
        ASSERT_EQ(outputs.size(), 1u);
        const std::vector<float> values = elementsOf<float>(*outputs[0]);
        ASSERT_EQ(values.size(), batch * embedding);
        for (size_t row = 0; row < static_cast<size_t>(batch); ++row) {
            // Rows are appended in run order, so cloud k ends up at rows[k] for k below 30: cloud
            // 24 is row 0 of the second run and entry 24 here. The entries from 30 to 47 are
            // padding.
            rows.emplace_back(values.begin() + static_cast<std::ptrdiff_t>(row * embedding),
                              values.begin() + static_cast<std::ptrdiff_t>((row + 1) * embedding));
        }
    }
    ASSERT_EQ(rows.size(), 48u);

    // Gives the embedding of one cloud by itself. A failure is recorded and gives an empty vector,
    // which cannot equal a row of 1024.
    const auto alone = [&](std::vector<float> points3) {
        OutputFeatures outputs;
        EXPECT_TRUE(single->predict({tensorFeature("points", {1, points, 3}, points3, DataType::Float)}, outputs).ok());
        return outputs.size() == 1 ? elementsOf<float>(*outputs[0]) : std::vector<float>{};
    };
    // Every cloud's row is what the cloud gives alone, wherever its run put it.
    for (const size_t k : {size_t{0}, size_t{13}, size_t{23}, size_t{24}, size_t{29}}) {
        const std::vector<float> own(clouds.begin() + static_cast<std::ptrdiff_t>(k * cloud),
                                     clouds.begin() + static_cast<std::ptrdiff_t>((k + 1) * cloud));
        EXPECT_EQ(rows[k], alone(own)) << "cloud " << k;
    }
    // Padding goes through the encoder like any cloud, so its rows hold the embedding of an
    // all-zero cloud, which need not be zeros. Callers have to drop these rows by count.
    const std::vector<float> zero = alone(std::vector<float>(cloud, 0.0f));
    for (size_t row = 30; row < 48; ++row) {
        EXPECT_EQ(rows[row], zero) << "padding row " << row - 24;
    }
    // Makes the padding check meaningful: a real cloud must not give the same row as an empty one.
    EXPECT_NE(rows[29], zero);
}

TEST_F(Model, OutputsHoldTheModelsValuesInTheirOwnElementType) {
    // The graph casts x to its output's type: integers are cut towards zero and held to the type's range.
    const std::vector<float> x = {3.7f, -2.9f, 7.0f, 3e9f};
    // Returns the output after the model, a local of this lambda, has gone out of scope, so the
    // callers' reads also require the output to keep its memory by itself. Null is returned if no
    // output came, and callers assert on that before they read.
    const auto outputOf = [&](DataType type) -> std::shared_ptr<QuorraFeature> {
        auto [status, model] =
            load(metadataFor(castModel(type), {tensorDescriptor("x", {1, 4})}, {tensorDescriptor("y", {1, 4}, type)}));
        EXPECT_TRUE(status.ok()) << status.getDescription();
        OutputFeatures outputs;
        EXPECT_TRUE(model && model->predict({tensorFeature("x", {1, 4}, x, DataType::Float)}, outputs).ok());
        EXPECT_EQ(outputs.size(), 1u);
        if (outputs.empty()) return nullptr;
        // Four elements take 4 bytes as Int8 but 32 as Int64; a buffer sized for floats would be
        // 16 in both cases.
        EXPECT_EQ(outputs[0]->asTensor()->bytes(), 4 * SizeOfDataType(type));
        return outputs[0];
    };
    const auto int32 = outputOf(DataType::Int32);
    ASSERT_TRUE(int32);
    // Cutting towards zero turns -2.9 into -2, where rounding down would give -3.
    EXPECT_EQ(elementsOf<int32_t>(*int32), (std::vector<int32_t>{3, -2, 7, 2147483647}));
    const auto int8 = outputOf(DataType::Int8);
    ASSERT_TRUE(int8);
    EXPECT_EQ(elementsOf<int8_t>(*int8), (std::vector<int8_t>{3, -2, 7, 127}));
    const auto uint8 = outputOf(DataType::UInt8);
    ASSERT_TRUE(uint8);
    // -2.9 lies below the range of an unsigned type and is held to 0, and 3e9 is held to 255.
    EXPECT_EQ(elementsOf<uint8_t>(*uint8), (std::vector<uint8_t>{3, 0, 7, 255}));
    const auto int64 = outputOf(DataType::Int64);
    ASSERT_TRUE(int64);
    EXPECT_EQ(elementsOf<int64_t>(*int64), (std::vector<int64_t>{3, -2, 7, 3000000000}));
    const auto doubles = outputOf(DataType::Double);
    ASSERT_TRUE(doubles);
    // The expected values are float literals widened to double, because the input was float: 3.7f
    // is not the same number as 3.7.
    EXPECT_EQ(elementsOf<double>(*doubles), (std::vector<double>{3.7f, -2.9f, 7.0f, 3e9f}));

    // An element type without a size is refused when the model loads, rather than written as floats.
    auto [status, model] = load(metadataFor(castModel(DataType::Undefined), {tensorDescriptor("x", {1, 4})},
                                            {tensorDescriptor("y", {1, 4}, DataType::Undefined)}));
    EXPECT_EQ(status.getCode(), MODEL_LOADING_FAILURE);
    EXPECT_EQ(status.getDescription(), "Output y is of an element type that the evaluator cannot give");
    // The refusal leaves no model, so nothing can be predicted with an output type that has no
    // size.
    EXPECT_FALSE(model);
}

TEST_F(Model, OutputsStoredInTheGraphGiveTheirValuesBesideTheComputedOnes) {
    // Doubles represent the values of all three types exactly, so one expected list and one exact
    // comparison serve every row.
    const struct {
        const char* name;
        StoredOutput stored;
        DataType type;
        std::vector<double> values;
    } cases[] = {
        {"a Float initializer", StoredOutput::FloatInitializer, DataType::Float, {5, 6, 7, 8}},
        {"a constant node of halves", StoredOutput::HalfConstant, DataType::Float16, {0.5, -1.5, 2, 1024}},
        {"an integer initializer", StoredOutput::IntegerInitializer, DataType::Int64, {-3, 0, 40000, 7}},
    };
    // Reads the feature in its own element type and widens it. The last branch takes what is left,
    // Float16 in this table, through floats.
    const auto asDoubles = [](const QuorraFeature& feature, DataType type) {
        std::vector<double> values;
        if (type == DataType::Float) {
            for (const float value : elementsOf<float>(feature))
                values.push_back(value);
        } else if (type == DataType::Int64) {
            for (const int64_t value : elementsOf<int64_t>(feature))
                values.push_back(static_cast<double>(value));
        } else {
            const std::vector<uint16_t> halves = elementsOf<uint16_t>(feature);
            std::vector<float> floats(halves.size());
            halfToFloat(halves.data(), floats.data(), halves.size());
            values.assign(floats.begin(), floats.end());
        }
        return values;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [status, model] =
            load(metadataFor(storedOutputModel(c.stored), {tensorDescriptor("x", {1, 4})},
                             {tensorDescriptor("y", {1, 4}), tensorDescriptor("c", {1, 4}, c.type)}));
        ASSERT_TRUE(status.ok()) << status.getDescription();
        const auto input = tensorFeature("x", {1, 4}, std::vector<float>{-1, 1, -2, 2}, DataType::Float);
        OutputFeatures outputs;
        const QuorraStatus predicted = model->predict({input}, outputs);
        ASSERT_TRUE(predicted.ok()) << predicted.getDescription();
        ASSERT_EQ(outputs.size(), 2u);
        // The computed output is checked beside the stored one, so a model that gave only its
        // constants, or put the two in the wrong order, would fail here.
        EXPECT_EQ(elementsOf<float>(*outputs[0]), (std::vector<float>{0, 1, 0, 2}));
        EXPECT_EQ(outputs[1]->asTensor()->shape().dims, (std::vector<int64_t>{1, 4}));
        EXPECT_EQ(asDoubles(*outputs[1], c.type), c.values);

        // Outputs given by the caller are filled in place the same way.
        OutputFeatures given = {tensorFeature("y", {1, 4}, std::vector<float>(4), DataType::Float),
                                tensorFeature("c", {1, 4}, std::vector<uint8_t>(8 * 4), c.type)};
        // The buffer given for c has 8 * 4 = 32 bytes, enough for four Int64 values, the widest
        // type in the table; four halves need only 8 of them.
        ASSERT_TRUE(model->predict({input}, given).ok());
        EXPECT_EQ(asDoubles(*given[1], c.type), c.values);
    }
}
