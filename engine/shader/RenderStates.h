/*
 * Plain value types that describe pipeline and sampler settings, with a default for each field.
 * Raster, depth and blend states compare for equality and have a hashState overload, so they can
 * serve as hash keys. SamplerState has an ordering instead, which suits a sorted container.
 */
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>

namespace morvane {

enum class FrontFace { kCounterClockwise, kClockwise };
enum class CullMode { kBack, kFront, kFrontAndBack, kNone };
enum class FillMode { kLine, kPoint, kFill };
// The order of the enumerators decides how SamplerStates that differ in this function sort.
enum class CompareFunction { kLessEqual, kGreaterEqual, kLess, kGreater, kEqual, kNotEqual, kAlways, kNever };
enum class CompareMode { kNone, kRefToTexture };
enum class WrapMode { kRepeat, kRepeatMirror, kClampToEdge, kClampToBorder, kClampToEdgeMirror };
enum class BlendOperation { kAdd, kSubtract, kRevSubtract, kMin, kMax, kLogicalAnd, kLogicalXor };

enum class BlendFunction {
    kZero,
    kOne,
    kSourceColor,
    kInvSourceColor,
    kSourceAlpha,
    kInvSourceAlpha,
    kDestAlpha,
    kInvDestAlpha,
    kDestColor,
    kInvDestColor,
    kSourceAlphaSat
};

enum class FilterMode {
    kNearest,
    kLinear,
    kNearestMipNearest,
    kLinearMipNearest,
    kNearestMipLinear,
    kLinearMipLinear,
    kAnisotropic
};

/// The bits of a colour write mask.
namespace ColorMask {
// One bit per channel, so masks combine with |: kRgb is 7 and kRgba is 15.
inline constexpr std::uint8_t kRed = 1, kGreen = 2, kBlue = 4, kAlpha = 8;
inline constexpr std::uint8_t kRgb = kRed | kGreen | kBlue;
inline constexpr std::uint8_t kRgba = kRgb | kAlpha;
} // namespace ColorMask

struct RasterState {
    FrontFace frontFace = FrontFace::kCounterClockwise;
    CullMode cullMode = CullMode::kBack;
    FillMode fillMode = FillMode::kFill;
    float lineWidth = 1.0f;
    float pointSize = 1.0f;
    bool programPointSize = false;

    // Compares floats exactly, so a NaN line width or point size makes a state unequal to itself.
    bool operator==(const RasterState&) const = default;
};

struct DepthState {
    bool depthTestEnable = true;
    bool depthWriteEnable = true;
    CompareFunction depthCompare = CompareFunction::kLess;

    bool operator==(const DepthState&) const = default;
};

// The defaults take source times one plus destination times zero, so blending with them replaces
// the target's colour and alpha.
struct BlendAttachment {
    std::uint8_t colorMask = ColorMask::kRgba;
    BlendFunction srcColor = BlendFunction::kOne;
    BlendFunction dstColor = BlendFunction::kZero;
    BlendOperation colorOperation = BlendOperation::kAdd;
    BlendFunction srcAlpha = BlendFunction::kOne;
    BlendFunction dstAlpha = BlendFunction::kZero;
    BlendOperation alphaOperation = BlendOperation::kAdd;

    bool operator==(const BlendAttachment&) const = default;
};

struct BlendState {
    // Sizes the array below and bounds the loop in hashState, which therefore tests bits 0 to 3 of
    // blendEnable.
    static constexpr std::size_t kAttachmentCount = 4;
    // Sets eight bits, four more than there are attachments. Masks 0x0F and 0xFF select the same
    // attachments but compare unequal.
    static constexpr std::uint8_t kAllAttachments = 0xFF;

    bool alphaToCoverage = false;
    bool alphaToOne = false;
    std::uint8_t blendEnable = 0; ///< Bit i blends colour attachment i.
    std::array<BlendAttachment, kAttachmentCount> attachments{};

    bool operator==(const BlendState&) const = default;
};

struct SamplerState {
    WrapMode wrapS = WrapMode::kRepeat;
    WrapMode wrapT = WrapMode::kRepeat;
    WrapMode wrapR = WrapMode::kRepeat;
    FilterMode minFilter = FilterMode::kNearestMipLinear;
    FilterMode magFilter = FilterMode::kLinear;
    float minLod = -1000.0f;
    float maxLod = 1000.0f;
    float lodBias = 0.0f;
    float maxAnisotropy = 1.0f;
    CompareMode compareMode = CompareMode::kNone;
    CompareFunction compareFunction = CompareFunction::kLessEqual;
    bool unnormalized = false;

    // Members are compared in declaration order, so wrapS decides first and reordering the fields
    // changes the sort. The float members make the result a std::partial_ordering: a NaN is
    // unordered, which breaks the strict weak ordering that std::map and std::sort need.
    auto operator<=>(const SamplerState&) const = default;
};

std::size_t hashState(const RasterState& state);
std::size_t hashState(const DepthState& state);
/// Covers only the attachments that blend.
std::size_t hashState(const BlendState& state);

} // namespace morvane
