/*
 * Checks Zazir2IzudoModel, which turns clouds of 3-component points into one output row per cloud.
 * Data travels as flat float arrays: cloud c starts at c * kPoints * 3 and its result at c * row
 * length. Most graphs here take a fixed batch of 24 clouds, so 30 clouds need two runs, the second
 * holding 6; several tests look at that border. Accuracy is measured against stored references,
 * while graphs that merely flatten or reverse their input make rounding, row order and padding
 * visible. Metadata comes from make_metadata, or from memory_metadata where a test needs another
 * shape or type.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

#include "libs/ml/core/testing/ScratchFolder.h"
#include "libs/ml/models/MLException.h"
#include "libs/ml/models/tests/ModelTestSupport.h"
#include "libs/ml/models/wrappers/Zazir2IzudoModel.h"
#include "libs/ml/support/MLCondition.h"

using namespace ml_engine;
using namespace ml_engine::test;
using OrvelQuorra::DataType;

namespace {

// Has to equal the second dimension that make_metadata fixes for the input, 2048; other counts are
// refused below.
constexpr uint64_t kPoints = 2048;
constexpr uint64_t kLength = 1024;
// More than one batch of 24 and less than two, so the second run is only partly filled.
constexpr uint64_t kClouds = 30;

template <typename T>
std::vector<T> elements(const std::string& bytes) {
    // The division drops trailing bytes that do not fill a whole T, and the copy below uses the
    // rounded size, so it stays within both buffers. Copying also avoids reading T through a
    // pointer that may not be aligned for it.
    std::vector<T> values(bytes.size() / sizeof(T));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

std::unique_ptr<Zazir2IzudoModel> encoder(const std::string& file, DataType type) {
    // These bytes end with the function. The model can outlive them because the metadata keeps the
    // component in a buffer of its own.
    const std::string bytes = package_file(file);
    return std::make_unique<Zazir2IzudoModel>(program_request(
        Zazir2IzudoModel::make_metadata(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), type)));
}

/// The largest difference of one component from the reference.
double worst_difference(const std::vector<float>& actual, const std::vector<double>& expected, uint64_t count) {
    // Looks at the first count values, so expected may be longer than actual: one test compares 5
    // clouds with the reference of all 30. Floats are widened to double before subtracting, which
    // adds no rounding of its own.
    double worst = 0;
    for (uint64_t i = 0; i < count; ++i)
        worst = std::max(worst, std::abs(double(actual[i]) - expected[i]));
    return worst;
}

class EncoderModel : public EngineTest {
protected:
    // Read again for each test, as gtest builds a new fixture object every time.
    const std::vector<float> clouds = elements<float>(package_file("clouds.bin"));
};

} // namespace

TEST_F(EncoderModel, EmbeddingsOfThirtyCloudsMatchNumpysForwardPass) {
    const struct {
        const char* file;
        DataType type;
        const char* reference;
    } cases[] = {{"encoder16.onnx", DataType::Float16, "reference16.bin"},
                 {"encoder32.onnx", DataType::Float, "reference32.bin"}};
    for (const auto& [file, type, reference] : cases) {
        const auto model = encoder(file, type);
        EXPECT_EQ(model->get_output_vector_length(), kLength);
        EXPECT_TRUE(model->quorra_core().model_info().is_in_memory);
        EXPECT_EQ(model->quorra_core().model_info().device_type_name, "CPU");
        const std::vector<double> expected = elements<double>(package_file(reference));
        ASSERT_EQ(expected.size(), kClouds * kLength);
        // A row that predict failed to write would keep -7 and show up in the difference.
        std::vector<float> embeddings(kClouds * kLength, -7.0f);
        model->predict(clouds, kPoints, embeddings, true, kClouds);
        const double worst = worst_difference(embeddings, expected, embeddings.size());
        RecordProperty(std::string("worst_difference_") + file, (std::ostringstream() << worst).str());
        EXPECT_LE(worst, 2e-3) << file;

        // Clouds of the second run came out in their own rows: the first of them run alone gives the same row.
        std::vector<float> alone(kLength);
        // Cloud 24 is the first one of the second run, so it sits in row 0 of its batch both here
        // and above, but with different neighbours. The values are compared for equality, without
        // a tolerance: the other rows must have no influence on it.
        model->predict(std::span(clouds).subspan(24 * kPoints * 3, kPoints * 3), kPoints, alone, true, 1);
        EXPECT_TRUE(std::equal(alone.begin(), alone.end(), embeddings.begin() + 24 * kLength)) << file;
    }
}

TEST_F(EncoderModel, OneRunOfFreeShapeTakesEveryCloud) {
    // -1 marks a dimension left free. make_metadata fixes 24 x 2048 x 3, so the features are
    // written out by hand here.
    const auto model = std::make_unique<Zazir2IzudoModel>(program_request(
        memory_metadata(package_file("encoder16.onnx"), {tensor_feature("input", {-1, -1, 3}, DataType::Float16)},
                        {tensor_feature("output", {-1, 1024}, DataType::Float16)})));
    constexpr uint64_t clouds_taken = 5;
    std::vector<float> embeddings(clouds_taken * kLength);
    // The input span holds all 30 clouds although 5 are asked for: surplus input is accepted.
    // These tests pass false as the fourth argument where the graph's batch is free or exactly
    // filled, and true wherever a batch of 24 gets another number of clouds.
    model->predict(clouds, kPoints, embeddings, false, clouds_taken);
    const std::vector<double> expected = elements<double>(package_file("reference16.bin"));
    EXPECT_LE(worst_difference(embeddings, expected, embeddings.size()), 2e-3);
}

TEST_F(EncoderModel, MetadataIsNamedByTheHashOfItsBytes) {
    const uint8_t aa[] = {'a', 'a'};
    const auto metadata = Zazir2IzudoModel::make_metadata(aa, 2, DataType::Float16);
    // The number is written without leading zeros: this id has 15 hexadecimal digits and the one
    // for no bytes has 16. Code that handles these ids cannot count on a fixed width.
    EXPECT_EQ(metadata->getId(), "SHS_89c4307b54596b7");
    EXPECT_EQ(metadata->getName(), "SHS_89c4307b54596b7");
    // A null pointer is accepted together with a size of 0 and still yields an id.
    EXPECT_EQ(Zazir2IzudoModel::make_metadata(nullptr, 0, DataType::Float)->getId(), "SHS_cbf29ce484222325");
    const uint8_t ab[] = {'a', 'b'};
    EXPECT_NE(Zazir2IzudoModel::make_metadata(ab, 2, DataType::Float16)->getId(), metadata->getId());

    const OrvelQuorra::ModelTarget& target = metadata->getTargets().at(OrvelQuorra::QuorraModelType::WinML);
    EXPECT_EQ(metadata->getTargets().size(), 1u);
    ASSERT_EQ(target.components.size(), 1u);
    EXPECT_EQ(target.components[0].type, "memory_stream");
    EXPECT_EQ(target.components[0].buffer, std::vector<uint8_t>(aa, aa + 2));
    EXPECT_EQ(target.inputNames, std::vector<std::string>{"input"});
    EXPECT_EQ(target.outputNames, std::vector<std::string>{"output"});
    EXPECT_EQ(target.inputs.at(0).tensorDescriptor().shape(), OrvelQuorra::TensorShape(24, 2048, 3));
    EXPECT_EQ(target.outputs.at(0).tensorDescriptor().shape(), OrvelQuorra::TensorShape(24, 1024));
    EXPECT_EQ(target.outputs.at(0).tensorDescriptor().tensorType(), DataType::Float16);
    EXPECT_TRUE(target.inputs.at(0).required());
    // The component is a memory stream, so there is no folder to name.
    EXPECT_TRUE(metadata->getRootDir().getPathString().empty());
}

TEST_F(EncoderModel, BadCallsFailBeforeTheOutputIsWrittenAndLeaveTheModelUsable) {
    const auto model = encoder("encoder16.onnx", DataType::Float16);
    constexpr float kUntouched = -7.0f;
    // Two clouds take 2 * 2048 * 3 = 12288 floats; this holds 12287.
    const std::vector<float> short_input(clouds.begin(), clouds.begin() + 2 * kPoints * 3 - 1);
    // Enough data for two clouds of 2049 points, just as clouds is more than enough for two of
    // 2047. What both cases miss is the graph's 2048 points.
    const std::vector<float> more_points(2 * 2049 * 3, 0.5f);
    const struct {
        const char* what;
        std::span<const float> input;
        uint64_t points;
        uint64_t output_size;
        uint64_t batches;
        std::string text;
    } cases[] = {
        {"an output one float short", clouds, kPoints, 2 * kLength - 1, 2,
         "Precondition \"ML_CONDITION(o_output_vector.size() >= get_output_vector_length() * num_batches)\""},
        {"input one float short", short_input, kPoints, 2 * kLength, 2,
         "Zazir2IzudoModel: Input data is insufficient."},
        {"2047 points", clouds, 2047, 2 * kLength, 2,
         "Target tile's total size should agree with a total target buffer pixel count"},
        {"2049 points", more_points, 2049, 2 * kLength, 2, "Zazir2IzudoModel: Input data is insufficient."},
    };
    for (const auto& [what, input, points, output_size, batches, text] : cases) {
        // A fresh output for each case, filled with a marker: after the failure every element must
        // still carry it, which rules out partial results.
        std::vector<float> output(output_size, kUntouched);
        const std::string failure = failure_text<nerisupport::PreconditionViolated>(
            [&] { model->predict(input, points, output, true, batches); });
        EXPECT_TRUE(failure.starts_with(text)) << what << ": " << failure;
        EXPECT_EQ(std::ranges::count(output, kUntouched), std::ptrdiff_t(output_size)) << what;
    }

    // A model whose input is not clouds of points: two dimensions where three are needed.
    const Zazir2IzudoModel rows(program_request(memory_metadata(package_file("scores_1x10_float.onnx"),
                                                                {tensor_feature("input", {1, 10}, DataType::Float)},
                                                                {tensor_feature("output", {1, 10}, DataType::Float)})));
    std::vector<float> ten(10, kUntouched);
    // 10 points of 3 components are the 30 floats passed, so the input size is consistent and the
    // number of dimensions is what gets refused.
    EXPECT_EQ(failure_text<nerisupport::PreconditionViolated>(
                  [&] { rows.predict(std::span(clouds).first(30), 10, ten, true, 1); }),
              "Zazir2IzudoModel: Tensor should has 3 dimensions.");
    EXPECT_EQ(std::ranges::count(ten, kUntouched), 10);

    std::vector<float> nothing(3, kUntouched);
    // Zero clouds are a valid call that writes nothing. The output is shorter than one row, but
    // the size check asks for 1024 * 0 = 0 elements and passes.
    model->predict({}, kPoints, nothing, true, 0);
    EXPECT_EQ(std::ranges::count(nothing, kUntouched), 3);

    // The batch has room for 24 rows, yet one cloud may fill just the first 1024 floats; the 5
    // behind them must keep the marker.
    std::vector<float> roomy(kLength + 5, kUntouched);
    model->predict(std::span(clouds).first(kPoints * 3), kPoints, roomy, true, 1);
    EXPECT_EQ(std::ranges::count(roomy, kUntouched), 5);
    EXPECT_TRUE(std::all_of(roomy.end() - 5, roomy.end(), [](float value) { return value == kUntouched; }));
    EXPECT_NE(roomy[0], kUntouched);
}

TEST_F(EncoderModel, PointsEnterAsNearestHalvesAndHalvesLeaveExactly) {
    // Each output row is one cloud flattened, 2048 * 3 = 6144 values, so the output shows what the
    // conversion to half and back made of every input.
    const auto model = std::make_unique<Zazir2IzudoModel>(program_request(
        memory_metadata(package_file("flattened16.onnx"), {tensor_feature("input", {24, 2048, 3}, DataType::Float16)},
                        {tensor_feature("output", {24, 6144}, DataType::Float16)})));
    // 0.1 lies between two halves; 1 + 2^-11 and 1 + 3 * 2^-11 lie halfway and go to the even neighbour.
    const struct {
        float given;
        float expected;
    } cases[] = {{0.1f, 0.0999755859375f}, {1.5f, 1.5f},
                 {1.0f + 0x1p-11f, 1.0f},  {1.0f + 3 * 0x1p-11f, 1.0f + 0x1p-9f},
                 {-2.0f, -2.0f},           {70000.0f, INFINITY}};
    // Halves just above 1 are 2^-10 apart. 1 + 2^-11 is midway between 1 and 1 + 2^-10 and goes to
    // 1; 1 + 3 * 2^-11 is midway between 1 + 2^-10 and 1 + 2^-9 and goes to the latter. 70000 is
    // beyond the largest finite half, 65504, and becomes infinity.
    std::vector<float> points(2 * kPoints * 3, 0.25f);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        points[kPoints * 3 + i] = cases[i].given;
    // The special values open the second cloud, so they are expected from 6144 on, while output[0]
    // shows that the first cloud kept its 0.25.
    std::vector<float> output(2 * 6144);
    model->predict(points, kPoints, output, true, 2);
    EXPECT_EQ(output[0], 0.25f);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(output[6144 + i], cases[i].expected) << cases[i].given;
}

TEST_F(EncoderModel, AnOutputOfAnotherElementTypeIsRefused) {
    const auto model = std::make_unique<Zazir2IzudoModel>(program_request(memory_metadata(
        package_file("flattened_double.onnx"), {tensor_feature("input", {24, 2048, 3}, DataType::Float)},
        {tensor_feature("output", {24, 6144}, DataType::Double)})));
    std::vector<float> output(6144);
    // The model was built without complaint; the Double output is refused by predict. The input is
    // Float, so the output type is the only obstacle.
    EXPECT_EQ(failure_text<nerisupport::PreconditionViolated>(
                  [&] { model->predict(std::span(clouds).first(kPoints * 3), kPoints, output, true, 1); }),
              "Zazir2IzudoModel: Only float32 and float16 output tensors are currently supported!");
}

TEST_F(EncoderModel, AShapeWithoutASizeIsRefusedAtLoadAndAFreeOneTakesTheGraphs) {
    // The graph fixes the embedding's length, which the manifest leaves free.
    const auto model = std::make_unique<Zazir2IzudoModel>(program_request(
        memory_metadata(package_file("encoder16.onnx"), {tensor_feature("input", {24, 2048, 3}, DataType::Float16)},
                        {tensor_feature("output", {24, -1}, DataType::Float16)})));
    EXPECT_EQ(model->get_output_vector_length(), kLength);
    std::vector<float> embeddings(24 * kLength);
    // Exactly one full batch, so no padding is involved.
    model->predict(clouds, kPoints, embeddings, false, 24);
    const std::vector<double> expected = elements<double>(package_file("reference16.bin"));
    EXPECT_LE(worst_difference(embeddings, expected, embeddings.size()), 2e-3);

    // The temporary model is built inside the lambda because the constructor itself must throw.
    // Unlike -1, a dimension of 0 is not taken as free.
    const std::string refused = failure_text<MLException>([&] {
        Zazir2IzudoModel(program_request(memory_metadata(package_file("encoder16.onnx"),
                                                         {tensor_feature("input", {24, 2048, 3}, DataType::Float16)},
                                                         {tensor_feature("output", {0, 1024}, DataType::Float16)})));
    });
    EXPECT_NE(refused.find("Output output is declared [0, 1024]: a dimension of 0 holds nothing"), std::string::npos)
        << refused;
}

TEST_F(EncoderModel, ItsBytesDeclareHalfPointsAndEmbeddingsOfFreeCountAsTheMetadataFixes) {
    // python3-onnx reads the same bytes, independently of the runtime's reader.
    const char* const check = R"PY(
import sys, onnx
model = onnx.load(sys.argv[1])
onnx.checker.check_model(model)
def form(value):
    kind = value.type.tensor_type
    return value.name, kind.elem_type, [d.dim_param or d.dim_value for d in kind.shape.dim]
assert form(model.graph.input[0]) == ("input", onnx.TensorProto.FLOAT16, ["batch", "points", 3]), form(model.graph.input[0])
assert form(model.graph.output[0]) == ("output", onnx.TensorProto.FLOAT16, ["batch", 1024]), form(model.graph.output[0])
assert len(model.graph.input) == 1 and len(model.graph.output) == 1
)PY";
    // The script needs paths it can open, so it and the model's bytes are written to a scratch
    // folder first.
    const OrvelQuorra::test::ScratchFolder folder;
    OrvelQuorra::test::writeFile(folder / "check.py", check);
    OrvelQuorra::test::writeFile(folder / "encoder16.onnx", package_file("encoder16.onnx"));
    // form gives a named dimension by its name and a fixed one by its number, since an empty
    // dim_param counts as false in Python. A failed assert ends the script with a non-zero status,
    // which is all this line sees.
    EXPECT_EQ(OrvelQuorra::test::run("/usr/bin/python3 " + OrvelQuorra::test::quoted(folder / "check.py") + " " +
                                     OrvelQuorra::test::quoted(folder / "encoder16.onnx")),
              0);
}

TEST_F(EncoderModel, AShortLastRunPadsWithEmptyClouds) {
    // The model hands its batch back reversed: a run's output row r is its tensor row 23 - r.
    const auto model = std::make_unique<Zazir2IzudoModel>(program_request(
        memory_metadata(package_file("reversed_batch.onnx"), {tensor_feature("input", {24, 2048, 3}, DataType::Float)},
                        {tensor_feature("output", {24, 6144}, DataType::Float)})));
    constexpr uint64_t kRow = kPoints * 3;
    std::vector<float> points(kClouds * kRow);
    // Cloud c is filled with c + 1, so no real cloud holds 0 and a zero in the output can only
    // stand for padding.
    for (uint64_t cloud = 0; cloud < kClouds; ++cloud)
        std::fill_n(points.begin() + cloud * kRow, kRow, float(cloud + 1));
    std::vector<float> output(kClouds * kRow, -7.0f);
    model->predict(points, kPoints, output, true, kClouds);
    // Row r comes from cloud 23 - r, whose value is 24 - r: row 0 holds 24 and row 23 holds 1.
    for (uint64_t row = 0; row < 24; ++row)
        EXPECT_EQ(output[row * kRow + 5], float(24 - row)) << row;
    // The second run holds clouds 24 to 29 in its rows 0 to 5; its rows 18 to 23 come out first, and are empty.
    for (uint64_t row = 24; row < kClouds; ++row)
        EXPECT_TRUE(std::all_of(output.begin() + row * kRow, output.begin() + (row + 1) * kRow, [](float value) {
            // Zero also rules out leftovers: tensor rows 18 to 23 held the values 19 to 24 in the
            // first run, and an unwritten output row would still hold -7.
            return value == 0.0f;
        })) << row;
}
