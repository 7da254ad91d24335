/*
 * Defines the words, punctuation and switches by which directives are cut into tokens. The keyword
 * tables pair a spelling with a name for syntax errors, a token kind and, for many words, an
 * enumerator that is stored as an int, so a parser looks at the kind first and then reads the
 * value with the enum that belongs to it. The tables are private to this code and leave it either
 * as plain lists or as part of a Vocabulary, which TokenReader passes to the scanner with each
 * request for a token. All of it is constant, so nothing here carries over from one directive to
 * the next.
 */
#include "engine/shader/language/Vocabulary.h"

#include "engine/shader/RenderStates.h"
#include "engine/shader/ResourceAccess.h"
#include "engine/shader/language/ShaderStage.h"

namespace morvane::slpp::vocabulary {

namespace {

using Kind = TokenKind;

// The percent sign is part of the spelling. "%buffer" is also the beginning of
// "%buffer_reference", and the longer word stands first; keep it so, since a search that stops at
// the first fitting prefix would otherwise find a buffer with "_reference" left over. The vertex,
// task, mesh and fragment words share their kind and their name in syntax errors, so a parser has
// to tell them apart by value.
constexpr Keyword kFileDirectiveWords[] = {
    {"%buffer_reference", "buffer reference decl", Kind::Directive, Directive::BufferReference},
    {"%buffer", "buffer decl", Kind::Directive, Directive::Buffer},
    {"%uniform", "uniform buffer decl", Kind::Directive, Directive::Uniform},
    {"%acceleration_struct", "acceleration struct decl", Kind::Directive, Directive::AccelerationStruct},
    {"%texture", "texture decl", Kind::Directive, Directive::Texture},
    {"%workgroup_size", "workgroup size", Kind::Directive, Directive::WorkgroupSize},
    {"%shared", "group shared memory decl", Kind::Directive, Directive::Shared},
    {"%vertex", "shader branch start", Kind::Directive, Directive::Vertex},
    {"%task", "shader branch start", Kind::Directive, Directive::Task},
    {"%mesh", "shader branch start", Kind::Directive, Directive::Mesh},
    {"%fragment", "shader branch start", Kind::Directive, Directive::Fragment},
    {"%extension_gl", "extension_gl", Kind::Directive, Directive::ExtensionGl},
    {"%extension_vk", "extension_vk", Kind::Directive, Directive::ExtensionVk},
    {"%attributes", "attributes", Kind::Directive, Directive::Attributes},
    {"%sampler_state", "sampler_state", Kind::Directive, Directive::SamplerState},
    {"%raster_state", "raster_state", Kind::Directive, Directive::RasterState},
    {"%blend_state", "blend_state", Kind::Directive, Directive::BlendState},
    {"%depth_state", "depth_state", Kind::Directive, Directive::DepthState},
    {"%per_vertex", "per_vertex", Kind::Directive, Directive::PerVertex},
    {"%per_primitive", "per_primitive", Kind::Directive, Directive::PerPrimitive},
    {"%payload", "payload", Kind::Directive, Directive::Payload},
    {"%program", "program", Kind::Directive, Directive::Program},
    {"%compute_program", "compute_program", Kind::Directive, Directive::ComputeProgram},
};

// Kept apart from the file directives, so a search of that table does not find "%output".
constexpr Keyword kStageDirectiveWords[] = {
    {"%output", "shader output", Kind::Directive, Directive::Output},
};

// "align" and "push_constant" give no enumerator, so their value is 0 and the kind says
// everything. Access has words for read-only and write-only, but none for both together. Where a
// Layout is expected, the syntax error can list all its names: "expecting SCALAR or STD140 or
// STD430".
constexpr Keyword kBufferWords[] = {
    {"readonly", "READONLY", Kind::Access, ResourceAccess::ReadOnly},
    {"writeonly", "WRITEONLY", Kind::Access, ResourceAccess::WriteOnly},
    {"scalar", "SCALAR", Kind::Layout, BlockLayout::Scalar},
    {"std140", "STD140", Kind::Layout, BlockLayout::Std140},
    {"std430", "STD430", Kind::Layout, BlockLayout::Std430},
    {"align", "glsl buffer_reference_align keyword", Kind::Align},
    {"push_constant", "PUSH_CONSTANT", Kind::PushConstant},
};

// "mip" and "level" are two spellings of the same thing, with one kind and one error name. "state"
// and "texture" share the kind Reserved and the value 0, so only the error name and the text of
// the token tell them apart. The two access rows are the same as in the buffer table, because each
// vocabulary is given a single keyword table; a change to one belongs in the other as well.
constexpr Keyword kTextureWords[] = {
    {"readonly", "READONLY", Kind::Access, ResourceAccess::ReadOnly},
    {"writeonly", "WRITEONLY", Kind::Access, ResourceAccess::WriteOnly},
    {"format", "FORMAT", Kind::Format},
    {"arraysize", "ARRAYSIZE", Kind::ArraySize},
    {"mip", "LEVEL", Kind::Level},
    {"level", "LEVEL", Kind::Level},
    {"state", "STATE", Kind::Reserved},
    {"texture", "TEXTURE", Kind::Reserved},
};

// Properties and their values stand in one table, and the kind separates them: "CullMode" is a
// StateProperty, while "CullMode::kBack" is a CullMode. Both "CullMode" and "CullMode::kFront" are
// beginnings of "CullMode::kFrontAndBack" and stand before it, so the first row that fits as a
// prefix need not be the word that was written. PointSize, LineWidth and ProgramPointSize have no
// value words here; kRasterState switches literals on.
constexpr Keyword kRasterWords[] = {
    {"FrontFace", "kFrontFace", Kind::StateProperty, StateProperty::FrontFace},
    {"CullMode", "kCullMode", Kind::StateProperty, StateProperty::CullMode},
    {"FillMode", "kFillMode", Kind::StateProperty, StateProperty::FillMode},
    {"PointSize", "kPointSize", Kind::StateProperty, StateProperty::PointSize},
    {"LineWidth", "kLineWidth", Kind::StateProperty, StateProperty::LineWidth},
    {"ProgramPointSize", "kProgramPointSize", Kind::StateProperty, StateProperty::ProgramPointSize},
    {"FrontFace::kCounterClockwise", "kCounterClockwise", Kind::FrontFace, FrontFace::kCounterClockwise},
    {"FrontFace::kClockwise", "kClockwise", Kind::FrontFace, FrontFace::kClockwise},
    {"CullMode::kBack", "kCullModeBack", Kind::CullMode, CullMode::kBack},
    {"CullMode::kFront", "kCullModeFront", Kind::CullMode, CullMode::kFront},
    {"CullMode::kFrontAndBack", "kCullModeFrontAndBack", Kind::CullMode, CullMode::kFrontAndBack},
    {"CullMode::kNone", "kCullModeNone", Kind::CullMode, CullMode::kNone},
    {"FillMode::kLine", "kLine", Kind::FillMode, FillMode::kLine},
    {"FillMode::kPoint", "kPoint", Kind::FillMode, FillMode::kPoint},
    {"FillMode::kFill", "kFill", Kind::FillMode, FillMode::kFill},
};

// None of these properties has value words in this table. The compare functions for DepthFunc come
// from a table of their own, which kDepthState asks for with its compareFunctions switch.
constexpr Keyword kDepthWords[] = {
    {"DepthTest", "kDepthTestEnable", Kind::StateProperty, StateProperty::DepthTest},
    {"DepthWrite", "kDepthWriteEnable", Kind::StateProperty, StateProperty::DepthWrite},
    {"DepthFunc", "kDepthCompare", Kind::StateProperty, StateProperty::DepthFunc},
};

// Held once for the depth and sampler vocabularies, which both set compareFunctions, so a new
// function is added in one place. kLessEqual and kGreaterEqual stand before kLess and kGreater,
// which are their beginnings; a new row should likewise put the longer word first.
constexpr Keyword kCompareFunctionWords[] = {
    {"CompareFunction::kLessEqual", "kCompareFunctionLessEqual", Kind::CompareFunction, CompareFunction::kLessEqual},
    {"CompareFunction::kGreaterEqual", "kCompareFunctionGreaterEqual", Kind::CompareFunction,
     CompareFunction::kGreaterEqual},
    {"CompareFunction::kLess", "kCompareFunctionLess", Kind::CompareFunction, CompareFunction::kLess},
    {"CompareFunction::kGreater", "kCompareFunctionGreater", Kind::CompareFunction, CompareFunction::kGreater},
    {"CompareFunction::kEqual", "kCompareFunctionEqual", Kind::CompareFunction, CompareFunction::kEqual},
    {"CompareFunction::kNotEqual", "kCompareFunctionNotEqual", Kind::CompareFunction, CompareFunction::kNotEqual},
    {"CompareFunction::kAlways", "kCompareFunctionAlways", Kind::CompareFunction, CompareFunction::kAlways},
    {"CompareFunction::kNever", "kCompareFunctionNever", Kind::CompareFunction, CompareFunction::kNever},
};

// Colour and alpha have properties of their own beside the common one: SrcFunc, SrcFuncRGB and
// SrcFuncAlpha are three separate values of StateProperty. RGB and RGBA are the only value words
// here without a type name in front. As keywords match in any case, "rgb" is the same word as
// "RGB", so a new row must differ from the others by more than its case.
constexpr Keyword kBlendWords[] = {
    {"BlendEnable", "kBlendEnable", Kind::StateProperty, StateProperty::BlendEnable},
    {"AlphaToCoverage", "kAlphaToCoverage", Kind::StateProperty, StateProperty::AlphaToCoverage},
    {"AlphaToOne", "kAlphaToOne", Kind::StateProperty, StateProperty::AlphaToOne},
    {"ColorMask", "kColorMask", Kind::StateProperty, StateProperty::ColorMask},
    {"BlendOp", "kBlendOp", Kind::StateProperty, StateProperty::BlendOp},
    {"OpRGB", "kBlendOpRGB", Kind::StateProperty, StateProperty::OpRgb},
    {"OpAlpha", "kBlendOpAlpha", Kind::StateProperty, StateProperty::OpAlpha},
    {"SrcFunc", "kSrcFunc", Kind::StateProperty, StateProperty::SrcFunc},
    {"SrcFuncRGB", "kSrcFuncRGB", Kind::StateProperty, StateProperty::SrcFuncRgb},
    {"SrcFuncAlpha", "kSrcFuncAlpha", Kind::StateProperty, StateProperty::SrcFuncAlpha},
    {"DstFunc", "kDstFunc", Kind::StateProperty, StateProperty::DstFunc},
    {"DstFuncRGB", "kDstFuncRGB", Kind::StateProperty, StateProperty::DstFuncRgb},
    {"DstFuncAlpha", "kDstFuncAlpha", Kind::StateProperty, StateProperty::DstFuncAlpha},
    {"RGB", "RGB", Kind::ColorMask, ColorMask::kRgb},
    {"RGBA", "RGBA", Kind::ColorMask, ColorMask::kRgba},
    {"BlendOperation::kAdd", "kAdd", Kind::BlendOperation, BlendOperation::kAdd},
    {"BlendOperation::kSubtract", "kSubtract", Kind::BlendOperation, BlendOperation::kSubtract},
    {"BlendOperation::kRevSubtract", "kRevSubtract", Kind::BlendOperation, BlendOperation::kRevSubtract},
    {"BlendOperation::kMin", "kMin", Kind::BlendOperation, BlendOperation::kMin},
    {"BlendOperation::kMax", "kMax", Kind::BlendOperation, BlendOperation::kMax},
    {"BlendOperation::kLogicalAnd", "kLogicalAnd", Kind::BlendOperation, BlendOperation::kLogicalAnd},
    {"BlendOperation::kLogicalXor", "kLogicalXor", Kind::BlendOperation, BlendOperation::kLogicalXor},
    {"BlendFunction::kZero", "kBlendFuncZero", Kind::BlendFunction, BlendFunction::kZero},
    {"BlendFunction::kOne", "kBlendFuncOne", Kind::BlendFunction, BlendFunction::kOne},
    {"BlendFunction::kSourceColor", "kBlendFuncSourceColor", Kind::BlendFunction, BlendFunction::kSourceColor},
    {"BlendFunction::kInvSourceColor", "kBlendFuncInvSourceColor", Kind::BlendFunction, BlendFunction::kInvSourceColor},
    {"BlendFunction::kSourceAlpha", "kBlendFuncSourceAlpha", Kind::BlendFunction, BlendFunction::kSourceAlpha},
    {"BlendFunction::kInvSourceAlpha", "kBlendFuncInvSourceAlpha", Kind::BlendFunction, BlendFunction::kInvSourceAlpha},
    {"BlendFunction::kDestAlpha", "kBlendFuncDestAlpha", Kind::BlendFunction, BlendFunction::kDestAlpha},
    {"BlendFunction::kInvDestAlpha", "kBlendFuncInvDestAlpha", Kind::BlendFunction, BlendFunction::kInvDestAlpha},
    {"BlendFunction::kDestColor", "kBlendFuncDestColor", Kind::BlendFunction, BlendFunction::kDestColor},
    {"BlendFunction::kInvDestColor", "kBlendFuncInvDestColor", Kind::BlendFunction, BlendFunction::kInvDestColor},
    {"BlendFunction::kSourceAlphaSat", "kBlendFuncSourceAlphaSat", Kind::BlendFunction, BlendFunction::kSourceAlphaSat},
};

// The error name need not resemble the spelling: "LodMin" is reported as kMinLod and "CompFunc" as
// kCompareFunction, so a word from a message is best looked up in the second column. The values
// for CompMode are in this table, but those for CompFunc are in the shared compare functions.
constexpr Keyword kSamplerWords[] = {
    {"MinFilter", "kMinFilter", Kind::StateProperty, StateProperty::MinFilter},
    {"MagFilter", "kMagFilter", Kind::StateProperty, StateProperty::MagFilter},
    {"WrapS", "kWrapS", Kind::StateProperty, StateProperty::WrapS},
    {"WrapT", "kWrapT", Kind::StateProperty, StateProperty::WrapT},
    {"WrapR", "kWrapR", Kind::StateProperty, StateProperty::WrapR},
    {"MaxAniso", "kMaxAniso", Kind::StateProperty, StateProperty::MaxAniso},
    {"LodMin", "kMinLod", Kind::StateProperty, StateProperty::LodMin},
    {"LodMax", "kMaxLod", Kind::StateProperty, StateProperty::LodMax},
    {"LodBias", "kLodBias", Kind::StateProperty, StateProperty::LodBias},
    {"CompMode", "kCompareMode", Kind::StateProperty, StateProperty::CompMode},
    {"CompFunc", "kCompareFunction", Kind::StateProperty, StateProperty::CompFunc},
    {"Unnormalized", "kUnnormalized", Kind::StateProperty, StateProperty::Unnormalized},
    {"FilterMode::kNearest", "kNearest", Kind::FilterMode, FilterMode::kNearest},
    {"FilterMode::kLinear", "kLinear", Kind::FilterMode, FilterMode::kLinear},
    {"FilterMode::kNearestMipNearest", "kNearestMipNearest", Kind::FilterMode, FilterMode::kNearestMipNearest},
    {"FilterMode::kLinearMipNearest", "kLinearMipNearest", Kind::FilterMode, FilterMode::kLinearMipNearest},
    {"FilterMode::kNearestMipLinear", "kNearestMipLinear", Kind::FilterMode, FilterMode::kNearestMipLinear},
    {"FilterMode::kLinearMipLinear", "kLinearMipLinear", Kind::FilterMode, FilterMode::kLinearMipLinear},
    {"FilterMode::kAnisotropic", "kAnisotropic", Kind::FilterMode, FilterMode::kAnisotropic},
    {"WrapMode::kRepeat", "kRepeat", Kind::WrapMode, WrapMode::kRepeat},
    {"WrapMode::kRepeatMirror", "kRepeatMirror", Kind::WrapMode, WrapMode::kRepeatMirror},
    {"WrapMode::kClampToEdge", "kClampToEdge", Kind::WrapMode, WrapMode::kClampToEdge},
    {"WrapMode::kClampToBorder", "kClampToBorder", Kind::WrapMode, WrapMode::kClampToBorder},
    {"WrapMode::kClampToEdgeMirror", "kClampToEdgeMirror", Kind::WrapMode, WrapMode::kClampToEdgeMirror},
    {"CompareMode::kNone", "kCompareModeNone", Kind::CompareMode, CompareMode::kNone},
    {"CompareMode::kRefToTexture", "kCompareModeRefToTexture", Kind::CompareMode, CompareMode::kRefToTexture},
};

// The word "raster_state" has the same value, Directive::RasterState, as "%raster_state" among the
// file directives, but the kind StateName instead of Directive. The stage words are exactly as
// many as TokenReader::reject() will list, so with a fifth the message would no longer name any of
// them.
constexpr Keyword kProgramWords[] = {
    {"vs", "VS", Kind::StageEntry, ShaderStage::Vertex},
    {"ts", "TS", Kind::StageEntry, ShaderStage::Task},
    {"ms", "MS", Kind::StageEntry, ShaderStage::Mesh},
    {"fs", "FS", Kind::StageEntry, ShaderStage::Fragment},
    {"raster_state", "raster_state", Kind::StateName, Directive::RasterState},
    {"blend_state", "blend_state", Kind::StateName, Directive::BlendState},
    {"depth_state", "depth_state", Kind::StateName, Directive::DepthState},
    {"version", "VERSION", Kind::Version},
    {"branch", "BRANCH", Kind::Branch},
    {"emit", "EMIT", Kind::Emit},
    {"define", "DEFINE", Kind::Define},
};

// There is one stage here and no word for a raster, blend or depth state, so those are not
// keywords in a compute program. The rows after the first are the same as in the program table and
// should stay in step with it.
constexpr Keyword kComputeProgramWords[] = {
    {"cs", "CS", Kind::StageEntry, ShaderStage::Compute},
    {"version", "VERSION", Kind::Version},
    {"branch", "BRANCH", Kind::Branch},
    {"emit", "EMIT", Kind::Emit},
    {"define", "DEFINE", Kind::Define},
};

} // namespace

// The arrays exist for the whole run of the program, so these spans never dangle. Each takes its
// length from its array, so a new row needs no change here.
const std::span<const Keyword> kFileDirectives = kFileDirectiveWords;
const std::span<const Keyword> kStageDirectives = kStageDirectiveWords;
const std::span<const Keyword> kCompareFunctions = kCompareFunctionWords;

// Members left out of an initializer keep the defaults of Vocabulary, and C++ requires the named
// ones to follow the order of their declaration. The state and program vocabularies name no
// characters and so use the default set. TokenReader holds only a reference to its vocabulary,
// which is why these are lasting objects and not temporaries.
const Vocabulary kPlain{};
// The line break has to end this directive, since its characters include no semicolon or brace
// that could.
const Vocabulary kExtension{.characters = ":", .endsAtLineBreak = true};
const Vocabulary kOutput{.characters = "(,)", .singleLine = true};
// The closing brace is in this set and the opening one is not; in the buffer header it is the
// other way round.
const Vocabulary kInterfaceBlock{.characters = ";}", .arraySuffixes = true};
const Vocabulary kBufferHeader{.keywords = kBufferWords, .characters = "(,=){;", .strings = true};
// Unlike the buffer header, this has no opening brace among its characters. The texture types have
// a switch because they are not in the keyword table.
const Vocabulary kTextureHeader{
    .keywords = kTextureWords, .characters = "(,=);", .strings = true, .textureTypes = true};
const Vocabulary kRasterState{.keywords = kRasterWords, .literals = true};
const Vocabulary kDepthState{.keywords = kDepthWords, .literals = true, .compareFunctions = true};
// The only vocabulary with colorLetters, as it is the only one whose table has ColorMask words.
const Vocabulary kBlendState{.keywords = kBlendWords, .literals = true, .colorLetters = true};
const Vocabulary kSamplerState{.keywords = kSamplerWords, .literals = true, .compareFunctions = true};
// Strings are on here and for compute programs, but not for the state vocabularies above.
const Vocabulary kProgram{.keywords = kProgramWords, .strings = true, .literals = true};
const Vocabulary kComputeProgram{.keywords = kComputeProgramWords, .strings = true, .literals = true};

} // namespace morvane::slpp::vocabulary
