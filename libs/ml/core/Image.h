#pragma once

#include <cstdint>
#include <memory>

#include "libs/ml/core/FeatureDescriptor.h"

namespace OrvelQuorra {

/// An image that the caller owns and an image feature shares. The SDK only stores and hands out pointers to it.
class IImage : public std::enable_shared_from_this<IImage> {
public:
    virtual ~IImage() = default;

    /// In pixels.
    virtual uint64_t GetHeight() const = 0;
    /// In pixels.
    virtual uint64_t GetWidth() const = 0;
    virtual QuorraPixelType GetPixelType() const = 0;
    /// The first byte of the top row.
    virtual const uint8_t* GetData() const = 0;
    /// Bytes from one row's start to the next.
    virtual uint64_t GetRowBytes() const = 0;
};

} // namespace OrvelQuorra
