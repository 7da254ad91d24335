#pragma once

#include "engine/shader/language/Token.h"

namespace morvane::slpp {

enum class Directive {
    Buffer,
    BufferReference,
    Uniform,
    AccelerationStruct,
    Texture,
    WorkgroupSize,
    Shared,
    Vertex,
    Task,
    Mesh,
    Fragment,
    StageEnd, ///< The closing brace of a stage section.
    Output,
    ExtensionGl,
    ExtensionVk,
    Attributes,
    SamplerState,
    RasterState,
    BlendState,
    DepthState,
    PerVertex,
    PerPrimitive,
    Payload,
    Program,
    ComputeProgram,
};

enum class BlockLayout { Scalar, Std140, Std430 };

enum class StateProperty {
    FrontFace,
    CullMode,
    FillMode,
    PointSize,
    LineWidth,
    ProgramPointSize,

    DepthTest,
    DepthWrite,
    DepthFunc,

    BlendEnable,
    AlphaToCoverage,
    AlphaToOne,
    ColorMask,
    BlendOp,
    OpRgb,
    OpAlpha,
    SrcFunc,
    SrcFuncRgb,
    SrcFuncAlpha,
    DstFunc,
    DstFuncRgb,
    DstFuncAlpha,

    MinFilter,
    MagFilter,
    WrapS,
    WrapT,
    WrapR,
    MaxAniso,
    LodMin,
    LodMax,
    LodBias,
    CompMode,
    CompFunc,
    Unnormalized,
};

/// How the text inside one kind of directive splits into tokens. Words, decimal integers and blanks are common to all.
struct Vocabulary {
    std::span<const Keyword> keywords;
    /// When given, any other character is skipped.
    std::string_view characters;
    bool strings = false;
    bool literals = false; ///< Booleans, floats and hexadecimal integers.
    bool compareFunctions = false;
    bool colorLetters = false;  ///< R, G, B and A stand for themselves.
    bool textureTypes = false;  ///< Sampler and image types, and image formats.
    bool arraySuffixes = false; ///< "name[4]" is one identifier.
    bool singleLine = false;
    /// The directive ends at the line break, which is left to the GLSL after it.
    bool endsAtLineBreak = false;
};

namespace vocabulary {

/// A spelling stands before those that are its prefix.
extern const std::span<const Keyword> kFileDirectives;
extern const std::span<const Keyword> kStageDirectives;
extern const std::span<const Keyword> kCompareFunctions;

extern const Vocabulary kPlain;
extern const Vocabulary kExtension;
extern const Vocabulary kOutput;
extern const Vocabulary kInterfaceBlock;
extern const Vocabulary kBufferHeader;
extern const Vocabulary kTextureHeader;
extern const Vocabulary kRasterState;
extern const Vocabulary kDepthState;
extern const Vocabulary kBlendState;
extern const Vocabulary kSamplerState;
extern const Vocabulary kProgram;
extern const Vocabulary kComputeProgram;

} // namespace vocabulary

} // namespace morvane::slpp
