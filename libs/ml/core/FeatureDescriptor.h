#pragma once

#include <cstdint>
#include <string>

#include "libs/ml/core/TensorDescriptor.h"

namespace OrvelQuorra {

/// The kinds of value that a model takes or gives.
enum class QuorraFeatureType : int32_t {
    Bool = 0,
    UInt8 = 1,
    Int32 = 2,
    Int64 = 3,
    Double = 4,
    String = 5,
    Tensor = 6,
    Image = 7,
    Undefined = 8,
};

/// Pixel layouts of image features.
enum class QuorraPixelType : int32_t {
    One = 0,
    BGR = 1,
    RGB = 2,
    RGBA = 3,
    BGRA = 4,
    Undefined = 5,
};

/// "bool", "uint8", ... "image"; "unknown" for `Undefined` and any value outside the enumeration.
std::string GetQuorraFeatureTypeName(QuorraFeatureType type);
/// "one", "BGR", "RGB", "RGBA", "BGRA"; "unknown" otherwise.
std::string GetQuorraPixelType(QuorraPixelType type);

/// The size and layout that an image feature expects.
class ImageDescriptor {
public:
    ImageDescriptor() = default;
    ImageDescriptor(int32_t height, int32_t width, QuorraPixelType pixelType)
        : m_height(height), m_width(width), m_pixelType(pixelType) {}

    int32_t GetHeight() const { return m_height; }
    int32_t GetWidth() const { return m_width; }
    QuorraPixelType GetPixelType() const { return m_pixelType; }

private:
    int32_t m_height = 0;
    int32_t m_width = 0;
    QuorraPixelType m_pixelType = QuorraPixelType::Undefined;
};

/// The description of one model input or output, as the manifest gives it.
class ModelFeatureDescriptor {
public:
    /// Kind `Undefined`, required.
    ModelFeatureDescriptor() = default;
    /// Required, with default tensor and image descriptions.
    explicit ModelFeatureDescriptor(QuorraFeatureType type) : mType(type) {}
    /// Not required.
    ModelFeatureDescriptor(QuorraFeatureType type, ImageDescriptor image)
        : mType(type), mRequired(false), mImageDescriptor(image) {}
    /// Not required.
    ModelFeatureDescriptor(QuorraFeatureType type, TensorDescriptor tensor)
        : mType(type), mRequired(false), mTensorDescriptor(std::move(tensor)) {}
    ModelFeatureDescriptor(QuorraFeatureType type, bool required, std::string name, std::string description,
                           ImageDescriptor image)
        : mType(type),
          mRequired(required),
          mName(std::move(name)),
          mDescription(std::move(description)),
          mImageDescriptor(image) {}
    ModelFeatureDescriptor(QuorraFeatureType type, bool required, std::string name, std::string description,
                           TensorDescriptor tensor)
        : mType(type),
          mRequired(required),
          mName(std::move(name)),
          mDescription(std::move(description)),
          mTensorDescriptor(std::move(tensor)) {}

    std::string name() const { return mName; }
    std::string description() const { return mDescription; }
    bool required() const { return mRequired; }
    QuorraFeatureType type() const { return mType; }
    const TensorDescriptor& tensorDescriptor() const { return mTensorDescriptor; }
    const ImageDescriptor& imageDescriptor() const { return mImageDescriptor; }

    QuorraFeatureType mType = QuorraFeatureType::Undefined;
    bool mRequired = true;
    std::string mName;
    std::string mDescription;
    TensorDescriptor mTensorDescriptor;
    ImageDescriptor mImageDescriptor;
};

} // namespace OrvelQuorra
