/*
 * Runs MnistModel on small graphs that return their input as scores, and then on the packaged
 * digit model. With the small graphs a test sets the scores by setting the pixels, which makes
 * ties, NaN, odd shapes and element types easy to produce. The last test reads labelled
 * handwritten images and compares the digits with the labels, with OpenCV's result for the same
 * file and with the asynchronous route. Failures are compared by exception type and text, so
 * rewording a message breaks these tests.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include <opencv2/dnn.hpp>

#include <gtest/gtest.h>

#include "libs/ml/core/testing/ScratchFolder.h"
#include "libs/ml/models/adapters/TensorUtils.h"
#include "libs/ml/models/tests/ModelTestSupport.h"
#include "libs/ml/models/wrappers/MnistModel.h"
#include "libs/ml/support/MLCondition.h"
#include "libs/ml/support/fs.h"

using namespace ml_engine;
using namespace ml_engine::test;
using OrvelQuorra::DataType;

namespace {

/// A digit model whose scores are its input: the pass-through graph of `shape` and `type`.
std::unique_ptr<MnistModel> pass_through(const std::vector<int64_t>& shape, DataType type) {
    // The file name is built from the shape and type: {1, 10} with Float gives
    // "scores_1x10_float.onnx", and {10} gives "scores_10_float.onnx". A new shape in a test needs
    // a graph of that name in the package.
    std::string name = "scores_";
    for (std::size_t i = 0; i < shape.size(); ++i)
        name += (i ? "x" : "") + std::to_string(shape[i]);
    // Any type but Double ends in "_float", so the half-precision graph cannot be had through this
    // helper and is loaded by its file name further down.
    name += type == DataType::Double ? "_double.onnx" : "_float.onnx";
    const OrvelQuorra::TensorShape tensor_shape(shape);
    return std::make_unique<MnistModel>(
        program_request(memory_metadata(package_file(name), {tensor_feature("input", tensor_shape, type)},
                                        {tensor_feature("output", tensor_shape, type)})));
}

/// A one-row grey image of `scores`.
ImageAccessor row_image(const std::vector<float>& scores) {
    // The image refers to the scores and does not own them: the vector must outlive the image and
    // any prediction still running on it.
    return {.width = scores.size(), .height = 1, .channel_count = 1, .channel_depth = 32, .float_data = scores};
}

class DigitModel : public EngineTest {};

} // namespace

TEST_F(DigitModel, TheFirstHighestScoreIsTheDigit) {
    // lowest() is the most negative float. A search that started from 0 as its best score would
    // find no digit in a row of such values; the expected answer is position 0.
    constexpr float kLowest = std::numeric_limits<float>::lowest();
    const struct {
        std::vector<float> scores;
        int32_t digit;
    } cases[] = {
        {{0.1f, 0.9f, 0.9f, 0, 0, 0, 0, 0, 0, 0}, 1},
        {std::vector<float>(10, 0.5f), 0},
        {std::vector<float>(10, kLowest), 0},
        {{-5, -4, -3, -2, -1, 0, 1, 2, 3, 4}, 9},
    };
    const auto model = pass_through({1, 10}, DataType::Float);
    // In the first row positions 1 and 2 tie at 0.9, and 1 is expected.
    for (const auto& [scores, digit] : cases) {
        EXPECT_EQ(model->predict(row_image(scores)), digit);
        EXPECT_EQ(model->predict_async(row_image(scores)).get(), digit);
    }
    // Half pixels are widened on their way in.
    std::vector<half_float> halves(10, float_to_half(0.25f));
    // 0.25 and 0.5 are exact in half precision, so rounding plays no part and position 7 is the
    // single maximum.
    halves[7] = float_to_half(0.5f);
    const ImageAccessor half_image{
        .width = 10, .height = 1, .channel_count = 1, .channel_depth = 16, .half_data = halves};
    EXPECT_EQ(pass_through({1, 10}, DataType::Float)->predict(half_image), 7);
}

TEST_F(DigitModel, OutputsOfOneOrTwoDimensionsAndTenScoresPass) {
    std::vector<float> scores(11, 0.0f);
    scores[4] = 1.0f;
    const struct {
        std::vector<int64_t> shape;
        std::string failure;
    } cases[] = {
        {{10}, ""},
        {{1, 10}, ""},
        {{2, 5}, ""},
        {{1, 1, 10}, "Postcondition \"ML_CONDITION(output_shape.dimension() == 1 || output_shape.dimension() == 2)\""},
        {{1, 11}, "Postcondition \"ML_CONDITION(output_shape.size() == 10)\""},
    };
    // {2, 5} shows that the digit is the flat position: the score of 1 sits in row 0, column 4,
    // giving 4. {1, 1, 10} also holds ten scores, so just its number of dimensions is wrong; {1,
    // 11} has two dimensions and fails on its size.
    for (const auto& [shape, failure] : cases) {
        const auto model = pass_through(shape, DataType::Float);
        // The image needs as many pixels as the input tensor has elements. Otherwise the call
        // would fail on its input, before the postconditions on the output are reached.
        const uint64_t pixels = shape.back() == 11 ? 11 : 10;
        const std::vector<float> pixel_values(scores.begin(), scores.begin() + pixels);
        const ImageAccessor image = row_image(pixel_values);
        if (failure.empty()) {
            EXPECT_EQ(model->predict(image), 4) << shape.size();
        } else {
            // Compared up to the file name; what follows it in the message is left open.
            const std::string text = failure_text<nerisupport::PostconditionViolated>([&] { model->predict(image); });
            EXPECT_TRUE(text.starts_with(failure + " failure, file: \"MnistModel.cpp\"")) << text;
        }
    }
}

TEST_F(DigitModel, BadImagesAndScoresFailAndTheModelStaysUsable) {
    const auto model = pass_through({1, 10}, DataType::Float);
    std::vector<float> nan_last(10, 0.0f);
    nan_last[0] = 5.0f;
    // NaN compares false with everything, so a plain search for the maximum would step over it and
    // answer 0 for the 5 at the front. The expected failure requires the scores after the maximum
    // to be checked too.
    nan_last[9] = NAN;
    std::vector<float> infinite(10, 0.0f);
    infinite[3] = INFINITY;
    // Thirty floats are exactly 10 pixels of 3 channels, so the channel count is the one thing
    // wrong with that image.
    const std::vector<float> three_channels(30, 0.0f);
    const std::vector<uint8_t> bytes(10, 0);
    const std::vector<float> sixteen_squared(16 * 16, 0.0f);
    const struct {
        const char* what;
        ImageAccessor image;
        std::string text;
    } cases[] = {
        {"NaN after the maximum", row_image(nan_last), "Probability value must be a valid float"},
        {"an infinite score", row_image(infinite), "Probability value must be a valid float"},
        {"three channels",
         {.width = 10, .height = 1, .channel_count = 3, .channel_depth = 32, .float_data = three_channels},
         "Input image must be single-component (grayscale)"},
        {"eight bits",
         {.width = 10, .height = 1, .channel_count = 1, .channel_depth = 8, .uint8_data = bytes},
         "To copy to planar span, image has to be float32 or float16"},
        {"16 x 16 pixels",
         {.width = 16, .height = 16, .channel_count = 1, .channel_depth = 32, .float_data = sixteen_squared},
         "Target tile's total size should agree with a total target buffer pixel count"},
        {"no pixels", {.width = 0, .height = 1, .channel_count = 1, .channel_depth = 32}, "Incorrect tile width"},
    };
    for (const auto& [what, image, text] : cases) {
        EXPECT_EQ(failure_text<nerisupport::PreconditionViolated>([&] { model->predict(image); }), text) << what;
        // The lambda covers both predict_async and get(), so the failure counts whether it is
        // thrown at the call or comes through the future.
        EXPECT_EQ(failure_text<nerisupport::PreconditionViolated>([&] { model->predict_async(image).get(); }), text)
            << what;
    }
    std::vector<float> fine(10, 0.0f);
    fine[6] = 1.0f;
    // The same model has just failed twelve times, six cases by each route, and must still answer
    // correctly.
    EXPECT_EQ(model->predict(row_image(fine)), 6);

    // An input of any element type but Float and Double is refused before the model runs.
    const MnistModel halves(program_request(
        memory_metadata(package_file("scores_1x10_half.onnx"),
                        {tensor_feature("input", OrvelQuorra::TensorShape({1, 10}), DataType::Float16)},
                        {tensor_feature("output", OrvelQuorra::TensorShape({1, 10}), DataType::Float)})));
    EXPECT_EQ(failure_text<std::runtime_error>([&] { halves.predict(row_image(fine)); }),
              "Unsupported tensor format, only double/float are supported");

    // A Double model, input and output, reads the same digit as the Float one.
    const auto doubles = pass_through({1, 10}, DataType::Double);
    EXPECT_EQ(doubles->predict(row_image(fine)), 6);
    std::vector<float> near_tie(10, 0.0f);
    near_tie[2] = 0.75f;
    // About two float steps above 0.75. In half precision both values would round to 0.75 and the
    // first, position 2, would win; the answer 8 shows that the difference survives the way
    // through the Double model.
    near_tie[8] = 0.7500001f;
    EXPECT_EQ(doubles->predict(row_image(near_tie)), model->predict(row_image(near_tie)));
    EXPECT_EQ(doubles->predict(row_image(near_tie)), 8);
}

namespace {

/// The digit of the highest of ten scores.
int32_t best_of(const float* scores) {
    // max_element returns the first of equal maxima, the same tie rule that predict is held to
    // above.
    return static_cast<int32_t>(std::max_element(scores, scores + 10) - scores);
}

} // namespace

TEST_F(DigitModel, TheCommittedPackageReadsHandwrittenDigitsItNeverSaw) {
    const std::filesystem::path root = nerisupport::get_executable_directory() / "assets" / "raw" / "ml" / "mnist";
    const MnistModel model(
        QuorraModelSpec::from_package(root, {OrvelQuorra::DeviceType::GPU, OrvelQuorra::DeviceType::CPU}));
    EXPECT_EQ(model.quorra_core().model_info().model_file_path, "model.onnx");
    // check_model raises on an invalid graph, which makes python3 exit with a status other than 0.
    // The machine needs python3 with the onnx package.
    EXPECT_EQ(OrvelQuorra::test::run(
                  "/usr/bin/python3 -c 'import onnx, sys; onnx.checker.check_model(onnx.load(sys.argv[1]))' " +
                  OrvelQuorra::test::quoted((root / "model.onnx").string())),
              0);

    const std::string pixels = package_file("handwritten.bin");
    const std::string label_bytes = package_file("handwritten_labels.bin");
    constexpr std::size_t kPixels = 28 * 28;
    const std::size_t count = label_bytes.size() / sizeof(int32_t);
    ASSERT_EQ(count, 797u);
    // These sizes must hold before the memcpy below, which copies pixels.size() bytes into images:
    // 797 * 784 * 4 = 2499392.
    ASSERT_EQ(pixels.size(), count * kPixels * sizeof(float));
    std::vector<float> images(count * kPixels);
    std::memcpy(images.data(), pixels.data(), pixels.size());
    std::vector<int32_t> labels(count);
    std::memcpy(labels.data(), label_bytes.data(), label_bytes.size());

    cv::dnn::Net peer = cv::dnn::readNetFromONNX((root / "model.onnx").string());
    int correct = 0;
    int agreed = 0;
    std::vector<int32_t> digits(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::span<const float> image(images.data() + i * kPixels, kPixels);
        digits[i] =
            model.predict({.width = 28, .height = 28, .channel_count = 1, .channel_depth = 32, .float_data = image});
        correct += digits[i] == labels[i];
        const int shape[] = {1, 1, 28, 28};
        // The Mat uses the pixels in place, as one image of one channel with 28 rows and 28
        // columns. The cast is there because the constructor takes a non-const pointer.
        peer.setInput(cv::Mat(4, shape, CV_32F, const_cast<float*>(image.data())));
        const cv::Mat scores = peer.forward();
        agreed += best_of(scores.ptr<float>()) == digits[i];
    }
    const double accuracy = double(correct) / double(count);
    const double agreement = double(agreed) / double(count);
    RecordProperty("accuracy", std::to_string(accuracy));
    RecordProperty("agreement_with_opencv", std::to_string(agreement));
    // For 797 images these limits mean at least 742 correct digits and at least 794 equal to
    // OpenCV's, so at most 3 may differ.
    EXPECT_GE(accuracy, 0.93);
    EXPECT_GE(agreement, 0.995);

    // Asynchronously, a few at a time: each prediction takes a thread of its own.
    constexpr std::size_t kInFlight = 8;
    for (std::size_t start = 0; start < count; start += kInFlight) {
        std::vector<std::future<int32_t>> pending;
        // The last round starts at 792 and holds 5 images; min keeps it from running past the end.
        for (std::size_t i = start; i < std::min(count, start + kInFlight); ++i) {
            pending.push_back(
                model.predict_async({.width = 28,
                                     .height = 28,
                                     .channel_count = 1,
                                     .channel_depth = 32,
                                     .float_data = std::span<const float>(images.data() + i * kPixels, kPixels)}));
        }
        // Futures are read in the order they were started, so pending[i] belongs to image start +
        // i whichever thread finishes first.
        for (std::size_t i = 0; i < pending.size(); ++i)
            ASSERT_EQ(pending[i].get(), digits[start + i]) << start + i;
    }
}
