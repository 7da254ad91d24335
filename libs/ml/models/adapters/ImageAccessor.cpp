/*
 * Presents the caller's 8-bit pixels through the SDK's image interface without copying them.
 */
#include "libs/ml/models/adapters/ImageAccessor.h"

#include "libs/ml/support/MLCondition.h"

namespace ml_engine {

namespace {

/// Answers from the accessor it holds; the pixels stay the caller's.
class InputImageToQuorraAdapter : public OrvelQuorra::IImage {
public:
    explicit InputImageToQuorraAdapter(const ImageAccessor& image) : m_image(image) {}

    uint64_t GetHeight() const override { return m_image.height; }
    uint64_t GetWidth() const override { return m_image.width; }
    OrvelQuorra::QuorraPixelType GetPixelType() const override { return OrvelQuorra::QuorraPixelType::BGRA; }
    const uint8_t* GetData() const override { return m_image.uint8_data.data(); }
    // Rows are taken as unpadded, with one byte per channel: 640 pixels of 4 channels give 2560.
    uint64_t GetRowBytes() const override { return m_image.width * m_image.channel_count; }

private:
    // The accessor is copied, so the caller's own accessor object may go away, but its span still
    // refers to the caller's pixels.
    ImageAccessor m_image;
};

} // namespace

std::shared_ptr<OrvelQuorra::IImage> make_input_image_adapter(const ImageAccessor& i_image) {
    ML_CONDITION(get_channel_depth(i_image) == 8, "Non 8-bit images are not supported in this conversion");
    return std::make_shared<InputImageToQuorraAdapter>(i_image);
}

} // namespace ml_engine
