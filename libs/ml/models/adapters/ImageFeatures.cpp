/*
 * Turns an image into a model's input feature and writes a model's output feature back into an
 * image, choosing the route by feature type. On the way in, 8-bit pixels are wrapped for an image
 * feature, while float pixels are rearranged from interleaved to planar order in a new tensor. On
 * the way out, an image output is copied as one block of bytes and a tensor output is rearranged
 * from planes to interleaved pixels. Each route runs its own checks before it moves pixels.
 */
#include "libs/ml/models/adapters/ImageFeatures.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "libs/ml/core/Image.h"
#include "libs/ml/models/Conditions.h"
#include "libs/ml/models/adapters/BatchHelpers.h"
#include "libs/ml/models/adapters/MLTensor.h"
#include "libs/ml/models/adapters/PixelFormats.h"
#include "libs/ml/models/adapters/TensorUtils.h"
#include "libs/ml/support/MLCondition.h"
#include "libs/ml/support/MLSafeCast.h"

namespace ml_engine {

namespace {

// Marked as never returning, so a switch that must yield a value can end in this call without a
// return after it.
[[noreturn]] void throw_unsupported_feature_type(OrvelQuorra::QuorraFeatureType type) {
    throw std::invalid_argument("Unsupported feature type " +
                                utf8_to_ascii(OrvelQuorra::GetQuorraFeatureTypeName(type)) +
                                "; only Image and Tensor are currently supported");
}

std::shared_ptr<const OrvelQuorra::QuorraFeature> image_feature_from_image(
    const ImageAccessor& i_input_image, const OrvelQuorra::ModelFeatureDescriptor& i_feature_descriptor) {
    const OrvelQuorra::ImageDescriptor image_desc = i_feature_descriptor.imageDescriptor();
    ML_CONDITION(image_desc.GetWidth() > 0);
    ML_CONDITION(image_desc.GetHeight() > 0);
    // Ruled out first, because the channel count below is derived from the pixel type.
    ML_CONDITION(image_desc.GetPixelType() != OrvelQuorra::QuorraPixelType::Undefined);
    // std::cmp_equal compares the numbers whatever their integer types, so a negative size cannot
    // match a large unsigned one through conversion.
    ML_CONDITION(std::cmp_equal(image_desc.GetWidth(), get_width(i_input_image)), "Image/QuorraImage width mismatch");
    ML_CONDITION(std::cmp_equal(image_desc.GetHeight(), get_height(i_input_image)),
                 "Image/QuorraImage height mismatch");
    ML_CONDITION(count_channels_in_quorra_pixeltype(image_desc.GetPixelType()) == get_channel_count(i_input_image),
                 "Image/QuorraImage channel count mismatch");
    // The depth is settled here because the adapter made below exposes the 8-bit span and counts
    // one byte per channel.
    ML_CONDITION(get_channel_depth(i_input_image) == 8,
                 "Only 8-bit images are supported for conversion to OrvelQuorra image");
    return std::make_shared<OrvelQuorra::QuorraFeatureImage>(i_feature_descriptor,
                                                             make_input_image_adapter(i_input_image));
}

// Copies, unlike the image route: the tensor wants whole planes one after another, while the
// source has the channels of each pixel side by side. The caller's pixels are no longer needed
// once this returns.
std::shared_ptr<const OrvelQuorra::QuorraFeature> tensor_feature_from_image(
    const ImageAccessor& i_input_image, const OrvelQuorra::ModelFeatureDescriptor& i_feature_descriptor) {
    const std::size_t image_channel_count = get_channel_count(i_input_image);
    ML_CONDITION(image_channel_count == 3 || image_channel_count == 1,
                 "Support is fixed only for 1 or 3 channels, for now");
    ML_CONDITION(get_channel_depth(i_input_image) == 32,
                 "Only float/32-bit input images are supported for tensors, for now");
    const OrvelQuorra::TensorDescriptor tensor_desc = i_feature_descriptor.tensorDescriptor();
    const OrvelQuorra::TensorShape tensor_shape = tensor_desc.shape();
    // The shape must be valid before its dimensions are taken apart below.
    ML_CONDITION(tensor_shape.valid());
    ML_CONDITION(tensor_desc.tensorType() == OrvelQuorra::DataType::Float,
                 "Only float tensors are currently supported");
    const auto [input_tensor_image_width, input_tensor_image_height, input_tensor_image_channel_count] =
        get_planar_tensor_dimensions(tensor_shape.shapeVector());
    ML_CONDITION(get_width(i_input_image) == input_tensor_image_width, "Image/Tensor width mismatch");
    ML_CONDITION(get_height(i_input_image) == input_tensor_image_height, "Image/Tensor height mismatch");
    ML_CONDITION(image_channel_count == input_tensor_image_channel_count, "Image/Tensor channel count mismatch");

    // The feature makes its tensor from the descriptor, so the pixels are written straight into
    // the feature's own memory and no second tensor is needed.
    const auto feature = std::make_shared<OrvelQuorra::QuorraFeatureTensor>(i_feature_descriptor);
    OrvelQuorra::ITensor& tensor = *feature->asTensor();
    const auto input_tensor_memory = nerisupport::safe_cast<std::size_t>(tensor.bytes());
    // The tensor must hold exactly one image. For 224 by 224 pixels and 3 channels that is 224 *
    // 224 * 3 * 4 = 602112 bytes; a tensor with room for two images is refused.
    ML_CONDITION(input_tensor_memory == input_tensor_image_width * input_tensor_image_height *
                                            input_tensor_image_channel_count * sizeof(float));
    const std::span<float> target = tensor_data_span<float>(tensor);
    const nerisupport::MLPixelTile tile(input_tensor_image_width, input_tensor_image_height);
    // Channel i goes to plane i, so three channels use the pairs (0, 0), (1, 1), (2, 2). Using one
    // tile for both source and target keeps each pixel at its position.
    copy_chunky_span_to_planar_tensor(target, image_channel_count,
                                      make_index_sequence<ChunkyToPlanarMap>(image_channel_count, 0), i_input_image,
                                      {tile, tile}, false);
    return feature;
}

// The copy at the end is a single block, so the checks before it must establish that both sides
// have the same size and the same gapless layout.
void update_image_from_image_output(const ImageAccessorWritable& target_image,
                                    const OrvelQuorra::QuorraFeature& i_feature) {
    // The shared pointer is kept for the whole function, as `input` refers to the image it holds.
    const std::shared_ptr<const OrvelQuorra::IImage> out_image = i_feature.asImage();
    ML_POSTCONDITION(out_image != nullptr);
    const OrvelQuorra::IImage& input = *out_image;
    const auto image_width = nerisupport::safe_cast<std::size_t>(input.GetWidth());
    const auto image_height = nerisupport::safe_cast<std::size_t>(input.GetHeight());
    const std::size_t image_channel_count = count_channels_in_quorra_pixeltype(input.GetPixelType());
    ML_CONDITION(image_width > 0);
    ML_CONDITION(image_height > 0);
    ML_CONDITION(input.GetData() != nullptr);
    // This one comparison rules out both padded rows and channels wider than a byte. A 100-pixel
    // row of 4 channels must take 400 bytes; rows padded to 512 bytes, or 16-bit channels taking
    // 800, are refused.
    ML_CONDITION(input.GetRowBytes() == image_width * image_channel_count,
                 "Non-contiguous channels in OrvelQuorra::IImage or non-8-bit pixels, either case not yet supported");
    ML_CONDITION(image_width == get_width(target_image));
    ML_CONDITION(image_height == get_height(target_image));
    ML_CONDITION(image_channel_count == get_channel_count(target_image));
    // Exactly the output image: a larger span would read past the model's pixels, a smaller one lose some.
    const std::size_t image_bytes = image_width * image_height * image_channel_count;
    ML_CONDITION(target_image.uint8_data.size() == image_bytes,
                 "Target image must hold " + std::to_string(image_bytes) + " bytes of 8-bit pixels, but holds " +
                     std::to_string(target_image.uint8_data.size()));
    // Rows need no separate handling, since neither side has a gap between them.
    std::copy_n(input.GetData(), image_bytes, target_image.uint8_data.data());
}

void update_image_from_tensor_output(const ImageAccessorWritable& target_image,
                                     const OrvelQuorra::QuorraFeature& i_feature) {
    const std::shared_ptr<const OrvelQuorra::ITensor> out_tensor = i_feature.asTensor();
    ML_CONDITION(out_tensor != nullptr);
    // No expected shape is given, so the dimensions used below come from the output tensor itself.
    const MLTensorReadable view(out_tensor);
    const auto [input_tensor_image_width, input_tensor_image_height, input_tensor_image_channel_count] =
        get_planar_tensor_dimensions(view);
    const std::size_t channel_count = get_channel_count(target_image);
    // The pairs built below name one plane for each channel of the target, so the two counts have
    // to agree.
    ML_CONDITION(channel_count == input_tensor_image_channel_count, "Unexpected number of channels in the tensor");
    const nerisupport::MLPixelTile tile(get_width(target_image), get_height(target_image));
    // The pixels are written through `float_data`, so the caller has to supply that span.
    copy_planar_quorra_tensor_to_chunky_span(target_image.float_data, channel_count, view,
                                             make_index_sequence<ChunkyToPlanarMap>(channel_count, 0), {tile, tile});
}

} // namespace

std::shared_ptr<const OrvelQuorra::QuorraFeature> make_feature_input_from_image(
    const ImageAccessor& i_input_image, const OrvelQuorra::ModelFeatureDescriptor& i_feature_descriptor) {
    // The descriptor decides the route, not the image: an 8-bit image offered to a tensor input is
    // refused by the depth check there instead of being converted.
    switch (i_feature_descriptor.type()) {
        case OrvelQuorra::QuorraFeatureType::Image:
            return image_feature_from_image(i_input_image, i_feature_descriptor);
        case OrvelQuorra::QuorraFeatureType::Tensor:
            return tensor_feature_from_image(i_input_image, i_feature_descriptor);
        default: throw_unsupported_feature_type(i_feature_descriptor.type());
    }
}

void update_image_with_feature_output(const ImageAccessorWritable& target_image,
                                      const OrvelQuorra::QuorraFeature& i_feature) {
    // Here the type comes from the feature that the model produced, so the target must have been
    // prepared for that kind of output: 8-bit pixels for an image, float pixels for a tensor.
    switch (i_feature.type()) {
        case OrvelQuorra::QuorraFeatureType::Image: update_image_from_image_output(target_image, i_feature); return;
        case OrvelQuorra::QuorraFeatureType::Tensor: update_image_from_tensor_output(target_image, i_feature); return;
        default: throw_unsupported_feature_type(i_feature.type());
    }
}

} // namespace ml_engine
