/*
 * Checks both directions between interleaved images and model features. On the way in, an 8-bit
 * image becomes an image feature that views the caller's bytes, and a float image becomes a planar
 * tensor with one plane per channel. On the way out, a tensor or image output is written into the
 * pixels of a target accessor, with `OutputImage` playing the image a model returns. Refusals
 * mostly go through `failure`, which yields the text and condition of the failed check, and target
 * buffers are compared afterwards to show that a refused update wrote nothing.
 */
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/ml/core/Image.h"
#include "libs/ml/models/adapters/ImageFeatures.h"
#include "libs/ml/models/adapters/TensorUtils.h"
#include "libs/ml/models/tests/ConditionFailure.h"
#include "libs/ml/support/MLCondition.h"

using namespace ml_engine;
using OrvelQuorra::DataType;
using OrvelQuorra::ModelFeatureDescriptor;
using OrvelQuorra::QuorraFeatureType;
using OrvelQuorra::QuorraPixelType;
using OrvelQuorra::TensorShape;

namespace {

using ml_engine::testing::failure;

// Takes width first while `ImageDescriptor` takes height first, so the two are swapped here. A
// call with (5, 2) means 5 wide and 2 high.
ModelFeatureDescriptor image_descriptor(int32_t width, int32_t height, QuorraPixelType type) {
    return {QuorraFeatureType::Image, OrvelQuorra::ImageDescriptor(height, width, type)};
}

ModelFeatureDescriptor tensor_descriptor(const TensorShape& shape, DataType type) {
    return {QuorraFeatureType::Tensor, OrvelQuorra::TensorDescriptor("input", shape, false, type)};
}

/// A model's image output: contiguous rows of the given pixel type.
class OutputImage : public OrvelQuorra::IImage {
public:
    /// `row_bytes` 0 gives rows without gaps.
    OutputImage(uint64_t width, uint64_t height, QuorraPixelType type, std::vector<uint8_t> pixels,
                uint64_t row_bytes = 0)
        : m_width(width),
          m_height(height),
          m_type(type),
          m_pixels(std::move(pixels)),
          m_rowBytes(row_bytes ? row_bytes : width * (type == QuorraPixelType::RGB ? 3 : 4)) {}
    uint64_t GetHeight() const override { return m_height; }
    uint64_t GetWidth() const override { return m_width; }
    QuorraPixelType GetPixelType() const override { return m_type; }
    const uint8_t* GetData() const override { return m_pixels.data(); }
    uint64_t GetRowBytes() const override { return m_rowBytes; }

private:
    uint64_t m_width, m_height;
    QuorraPixelType m_type;
    // Owned by the image, so the pointer from `GetData` stays valid as long as the image lives.
    std::vector<uint8_t> m_pixels;
    // Unless a nonzero value is passed, this is width times 3 for RGB and times 4 for any other
    // type: 4 pixels give 12 bytes or 16.
    uint64_t m_rowBytes;
};

} // namespace

TEST(ImageFeatures, EightBitImagesBecomeImageFeaturesOverTheCallersPixels) {
    std::vector<uint8_t> pixels(4 * 2 * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i);
    const ImageAccessor image{4, 2, 3, 8, {}, pixels, {}};
    const auto feature = make_feature_input_from_image(image, image_descriptor(4, 2, QuorraPixelType::RGB));
    const auto model_input = feature->asImage();
    ASSERT_NE(model_input, nullptr);
    EXPECT_EQ(model_input->GetWidth(), 4u);
    EXPECT_EQ(model_input->GetHeight(), 2u);
    // The write comes after the feature was made, so a feature with its own copy would still read
    // 5. Sharing also means that the vector has to outlive the feature.
    pixels[5] = 200;
    EXPECT_EQ(model_input->GetData()[5], 200);

    EXPECT_EQ(
        failure([&] { make_feature_input_from_image(image, image_descriptor(4, 2, QuorraPixelType::RGBA)); }).text,
        "Image/QuorraImage channel count mismatch");
    // The width of 5 is wrong as well, yet the undefined pixel type is what fails: the type is
    // tested before the sizes.
    EXPECT_EQ(failure([&] {
                  make_feature_input_from_image(image, image_descriptor(5, 2, QuorraPixelType::Undefined));
              }).condition,
              "ML_CONDITION(image_desc.GetPixelType() != OrvelQuorra::QuorraPixelType::Undefined)");
    EXPECT_EQ(failure([&] { make_feature_input_from_image(image, image_descriptor(5, 2, QuorraPixelType::RGB)); }).text,
              "Image/QuorraImage width mismatch");
    EXPECT_EQ(failure([&] { make_feature_input_from_image(image, image_descriptor(4, 3, QuorraPixelType::RGB)); }).text,
              "Image/QuorraImage height mismatch");
    // The spans are empty, and still the text is about depth, so the depth is refused before
    // missing pixels matter.
    const ImageAccessor sixteen_bit{4, 2, 3, 16, {}, {}, {}};
    EXPECT_EQ(
        failure([&] { make_feature_input_from_image(sixteen_bit, image_descriptor(4, 2, QuorraPixelType::RGB)); }).text,
        "Only 8-bit images are supported for conversion to OrvelQuorra image");
}

TEST(ImageFeatures, FloatImagesBecomePlanarTensorsChannelByChannel) {
    constexpr std::size_t width = 64, height = 32;
    std::vector<float> pixels(width * height * 3);
    // A fixed seed gives the same pixels in each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> values(-1.0f, 1.0f);
    for (float& p : pixels)
        p = values(random);
    const ImageAccessor image{width, height, 3, 32, pixels, {}, {}};
    const auto feature = make_feature_input_from_image(image, tensor_descriptor({1, 3, 32, 64}, DataType::Float));
    const std::span<const float> planes = tensor_data_span<float>(*feature->asTensor());
    ASSERT_EQ(planes.size(), pixels.size());
    // Channel c of pixel p sits at p * 3 + c in the image and at c * 2048 + p in the tensor:
    // channel 1 of pixel 10 moves from 31 to 2058. Comparing bits demands an exact copy; == would
    // also let 0.0 pass for -0.0.
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t p = 0; p < width * height; ++p)
            ASSERT_EQ(std::memcmp(&planes[c * width * height + p], &pixels[p * 3 + c], sizeof(float)), 0)
                << "channel " << c << " pixel " << p;

    // Where an entry breaks two rules at once, its text shows which check runs first.
    const std::pair<std::function<void()>, std::string> refusals[] = {
        {[&] { make_feature_input_from_image(image, tensor_descriptor({1, 3, 32, 64}, DataType::Float16)); },
         "Only float tensors are currently supported"},
        {[&] { make_feature_input_from_image(image, tensor_descriptor({1, 3, -1, -1}, DataType::Float)); },
         "Negative dimension value encountered in TensorShape: [1, 3, -1, -1]\n"},
        {[&] { make_feature_input_from_image(image, tensor_descriptor({1, 3, 32, 63}, DataType::Float)); },
         "Image/Tensor width mismatch"},
        {[&] { make_feature_input_from_image(image, tensor_descriptor({1, 3, 31, 64}, DataType::Float)); },
         "Image/Tensor height mismatch"},
        {[&] { make_feature_input_from_image(image, tensor_descriptor({1, 1, 32, 64}, DataType::Float)); },
         "Image/Tensor channel count mismatch"},
        {[&] {
             // Four channels and a half-float tensor are both unsupported. The text names the
             // channels, so their count is tested before the tensor's data type.
             make_feature_input_from_image({width, height, 4, 32, pixels, {}, {}},
                                           tensor_descriptor({1, 4, 32, 64}, DataType::Float16));
         },
         "Support is fixed only for 1 or 3 channels, for now"},
        {[&] {
             // No pixels are supplied at all, so the depth has to be refused before the float span
             // is read.
             make_feature_input_from_image({width, height, 3, 16, {}, {}, {}},
                                           tensor_descriptor({1, 3, 32, 64}, DataType::Float));
         },
         "Only float/32-bit input images are supported for tensors, for now"},
    };
    for (const auto& [run, text] : refusals)
        EXPECT_EQ(failure(run).text, text);

    // An unsupported feature type is expected as std::invalid_argument with the type's name in its
    // text. ADD_FAILURE covers the case where nothing is thrown, which would otherwise pass
    // silently.
    try {
        make_feature_input_from_image(image, ModelFeatureDescriptor(QuorraFeatureType::Bool));
        ADD_FAILURE() << "a bool feature was made from an image";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Unsupported feature type bool; only Image and Tensor are currently supported");
    }
}

TEST(ImageFeatures, TensorOutputsAreWrittenIntoFloatPixels) {
    constexpr std::size_t width = 3, height = 2;
    const auto halves =
        std::make_shared<OrvelQuorra::QuorraFeatureTensor>(tensor_descriptor({1, 3, height, width}, DataType::Float16));
    const std::span<half_float> planes = tensor_data_span<half_float>(*halves->asTensor());
    // The 18 values run from -1.0 to 3.25 in quarter steps. Half precision holds them exactly, so
    // the comparison below can use plain equality.
    for (std::size_t i = 0; i < planes.size(); ++i)
        planes[i] = float_to_half(static_cast<float>(i) * 0.25f - 1.0f);
    // 9.0 lies outside the range of the planes, so a pixel the update skipped would fail the
    // comparison.
    std::vector<float> pixels(width * height * 3, 9.0f);
    const ImageAccessorWritable target{width, height, 3, 32, pixels, {}, {}};
    update_image_with_feature_output(target, *halves);
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t p = 0; p < width * height; ++p)
            EXPECT_EQ(pixels[p * 3 + c], half_to_float(planes[c * width * height + p]));

    const OrvelQuorra::QuorraFeatureTensor grey(tensor_descriptor({1, 1, height, width}, DataType::Float));
    // Taken after the good update, so both refusals below are measured against real pixels and not
    // against the 9.0 fill.
    std::vector<float> before = pixels;
    EXPECT_EQ(failure([&] { update_image_with_feature_output(target, grey); }).text,
              "Unexpected number of channels in the tensor");
    EXPECT_EQ(pixels, before);
    // The shape is right here, which leaves the int32 type as the cause of the failure.
    const OrvelQuorra::QuorraFeatureTensor ints(tensor_descriptor({1, 3, height, width}, DataType::Int32));
    EXPECT_THROW(update_image_with_feature_output(target, ints), std::runtime_error);
    EXPECT_EQ(pixels, before);
}

TEST(ImageFeatures, ImageOutputsFillExactlyTheTargetsBytes) {
    std::vector<uint8_t> model_pixels(4 * 2 * 3);
    // Values 1 to 70 in steps of 3. None is zero, so the zeroed target cannot match by accident.
    for (std::size_t i = 0; i < model_pixels.size(); ++i)
        model_pixels[i] = static_cast<uint8_t>(3 * i + 1);
    const OrvelQuorra::QuorraFeatureImage output(
        image_descriptor(4, 2, QuorraPixelType::RGB),
        std::make_shared<OutputImage>(4, 2, QuorraPixelType::RGB, model_pixels));

    std::vector<uint8_t> target(model_pixels.size());
    update_image_with_feature_output({4, 2, 3, 8, {}, target, {}}, output);
    EXPECT_EQ(target, model_pixels);

    // A span one byte longer or shorter than the output is refused before anything is written.
    for (const std::size_t size : {model_pixels.size() + 1, model_pixels.size() - 1, std::size_t{0}}) {
        // Sizes 25, 23 and 0 are tried against the 4 * 2 * 3 = 24 bytes of the output. Too large
        // is refused like too small: the length has to be exact.
        std::vector<uint8_t> other(size, 0);
        EXPECT_EQ(failure([&] { update_image_with_feature_output({4, 2, 3, 8, {}, other, {}}, output); }).text,
                  "Target image must hold 24 bytes of 8-bit pixels, but holds " + std::to_string(size));
        EXPECT_EQ(other, std::vector<uint8_t>(size, 0));
    }
    // The buffer has the right 24 bytes, but the accessor claims a width of 5 against the output's
    // 4. A matching byte count alone is not enough.
    EXPECT_EQ(failure([&] { update_image_with_feature_output({5, 2, 3, 8, {}, target, {}}, output); }).condition,
              "ML_CONDITION(image_width == get_width(target_image))");
    // Rows padded to 16 bytes cannot be copied as one block of pixels.
    const OrvelQuorra::QuorraFeatureImage padded_rows(
        image_descriptor(4, 2, QuorraPixelType::RGB),
        std::make_shared<OutputImage>(4, 2, QuorraPixelType::RGB, std::vector<uint8_t>(32, 9), 16));
    // This buffer has the right 24 bytes, so the gaps in the output are what fails: its rows take
    // 16 bytes, of which 4 * 3 = 12 are pixels.
    std::vector<uint8_t> untouched(model_pixels.size(), 0);
    EXPECT_EQ(failure([&] { update_image_with_feature_output({4, 2, 3, 8, {}, untouched, {}}, padded_rows); }).text,
              "Non-contiguous channels in OrvelQuorra::IImage or non-8-bit pixels, either case not yet supported");
    EXPECT_EQ(untouched, std::vector<uint8_t>(model_pixels.size(), 0));
    // Row bytes default to 4 * 4 = 16 without gaps, so the check for contiguous rows passes. The 4
    // * 2 * 4 = 32 bytes of output then meet a target of 24.
    const OrvelQuorra::QuorraFeatureImage strided(
        image_descriptor(4, 2, QuorraPixelType::BGRA),
        std::make_shared<OutputImage>(4, 2, QuorraPixelType::BGRA, std::vector<uint8_t>(32)));
    EXPECT_EQ(failure([&] { update_image_with_feature_output({4, 2, 4, 8, {}, target, {}}, strided); }).text,
              "Target image must hold 32 bytes of 8-bit pixels, but holds 24");
}
