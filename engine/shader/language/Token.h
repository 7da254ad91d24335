#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace morvane::slpp {

/// A place in the preprocessed text, counted from 1.
struct Position {
    int line = 1;
    int column = 1;
};

struct Location {
    Position begin;
    Position end;
};

/// The comments name the type of `Token::value`.
enum class TokenKind {
    EndOfFile,
    Error, ///< A malformed literal.
    String,
    Blob, ///< Raw text.
    Identifier,
    Integer,
    Boolean,
    Float,
    Character, ///< char

    Directive, ///< Directive

    Access, ///< ResourceAccess
    Layout, ///< BlockLayout
    Align,
    PushConstant,

    SamplerType,     ///< ProgramResourceType
    ImageType,       ///< ProgramResourceType
    FormatQualifier, ///< PixelFormat
    Format,
    ArraySize,
    Level,
    Reserved,

    StateProperty, ///< StateProperty
    // The enumerators of RenderStates.h, each kind named as its type.
    FrontFace,
    CullMode,
    FillMode,
    CompareFunction,
    CompareMode,
    FilterMode,
    WrapMode,
    BlendFunction,
    BlendOperation,
    ColorMask,

    StageEntry, ///< ShaderStage
    StateName,  ///< The Directive that declares such a state.
    Version,
    Branch,
    Emit,
    Define,
};

/// A fixed word of the language, matched whatever its case.
struct Keyword {
    template <class Value = int>
    constexpr Keyword(std::string_view spelling, std::string_view name, TokenKind kind, Value value = {})
        : spelling(spelling), name(name), kind(kind), value(static_cast<int>(value)) {}

    std::string_view spelling;
    std::string_view name; ///< In syntax errors.
    TokenKind kind;
    int value;
};

struct Token {
    TokenKind kind = TokenKind::EndOfFile;
    std::string_view name = "end of file"; ///< In syntax errors.
    std::string text;
    int value = 0;
    float real = 0;
    Location location;

    bool is(char character) const { return kind == TokenKind::Character && value == character; }
    int line() const { return location.begin.line; }

    template <class T>
    T as() const {
        return static_cast<T>(value);
    }
};

} // namespace morvane::slpp
