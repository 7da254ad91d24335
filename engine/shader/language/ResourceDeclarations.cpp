/*
 * Turns the declarations of buffers, uniforms, buffer references, acceleration structures,
 * samplers and images into GLSL, and records them for later use. A declaration's header is first
 * read into a properties struct, with its words in free order. From that struct come both the GLSL
 * appended to the shared source and the `Symbol` put into the table, so a change to the qualifiers
 * of one usually has to be made in the other. Samplers and images are also handed to the
 * processor, while a buffer reference is a type and is registered with the scanner instead of
 * getting a symbol. Faults in a declaration throw a `syntax_error`.
 */
#include "engine/shader/language/ResourceDeclarations.h"

#include <algorithm>
#include <iterator>

#include "engine/core/Text.h"
#include "engine/shader/language/Parser.h"
#include "engine/shader/language/TokenReader.h"

namespace morvane::slpp {

namespace {

// The optional members tell a word that was not written from one that was. For the access there is
// no such difference: `ReadWrite` also stands for none given.
struct BlockProperties {
    std::string bindingName;
    ResourceAccess access = ResourceAccess::ReadWrite;
    std::optional<BlockLayout> layout;
    std::optional<int> align;
    bool pushConstant = false;
};

// What the declaration does not mention keeps the value given here. An `arraySize` of 0 means no
// array, and a format of `None` leaves out the layout qualifier.
struct TextureProperties {
    bool isImage = false;
    bool isSampler = false;
    ProgramResourceType type = 0;
    std::string bindingName;
    int arraySize = 0;
    int level = 0;
    PixelFormat format = PixelFormat::None;
    ResourceAccess access = ResourceAccess::ReadWrite;
    SamplerState samplerState;
};

// Read and write access has no GLSL word here and gives an empty text.
std::string accessQualifier(ResourceAccess access) {
    return access == ResourceAccess::ReadOnly ? "readonly" : access == ResourceAccess::WriteOnly ? "writeonly" : "";
}

/// A uniform block that names no access is only read; an image that names none keeps an empty qualifier for it.
void setAccess(Symbol& symbol, ResourceAccess access) {
    // `isUniform` and `isTexture` must be set before this call. A block with `ReadWrite` becomes
    // readable and writable as a buffer, but only readable as a uniform.
    symbol.isReadable = access != ResourceAccess::WriteOnly;
    symbol.isWritable =
        access == ResourceAccess::WriteOnly || (access == ResourceAccess::ReadWrite && !symbol.isUniform);
    if (access != ResourceAccess::ReadWrite || symbol.isTexture) symbol.qualifiers.push_back(accessQualifier(access));
}

Token readAssigned(TokenReader& reader, TokenKind kind) {
    reader.expect('=');
    return reader.expect(kind);
}

// Words may come in any order, and commas between them are optional. When a property is repeated,
// the last one counts.
BlockProperties readBlockProperties(TokenReader& reader) {
    BlockProperties properties;
    while (!reader.accept(')')) {
        const Token token = reader.take();
        switch (token.kind) {
            case TokenKind::String: properties.bindingName = token.text; break;
            case TokenKind::Access: properties.access = token.as<ResourceAccess>(); break;
            case TokenKind::Layout: properties.layout = token.as<BlockLayout>(); break;
            case TokenKind::Align: properties.align = readAssigned(reader, TokenKind::Integer).value; break;
            case TokenKind::PushConstant: properties.pushConstant = true; break;
            default:
                if (!token.is(',')) reader.reject(token);
        }
    }
    return properties;
}

/// An alignment implies a buffer reference, and `push_constant` a uniform block.
void checkBlockKind(const Token& directive, const BlockProperties& properties) {
    const Directive kind = directive.as<Directive>();
    if (kind == Directive::AccelerationStruct && (properties.align || properties.pushConstant || properties.layout))
        throw Parser::syntax_error(directive.location,
                                   "an %acceleration_struct takes only a binding name and an access");
    const bool isBuffer = kind == Directive::Buffer;
    const bool isReference = kind == Directive::BufferReference || properties.align;
    const bool isUniform = kind == Directive::Uniform || properties.pushConstant;
    if (isBuffer && isReference)
        throw Parser::syntax_error(directive.location, "is this a %buffer or %buffer_reference?");
    if (isBuffer && isUniform) throw Parser::syntax_error(directive.location, "is this a %buffer or %uniform?");
    if (isReference && isUniform)
        throw Parser::syntax_error(directive.location, "is this a %buffer_reference or %uniform?");
}

std::vector<std::string> layoutQualifiers(Directive kind, const BlockProperties& properties) {
    // Indexed by the value of `BlockLayout`, so the two must keep the same order.
    constexpr const char* kLayoutNames[] = {"scalar", "std140", "std430"};
    std::vector<std::string> qualifiers;
    // A buffer reference with scalar layout and an alignment of 8 gives "buffer_reference",
    // "scalar" and "buffer_reference_align = 8", in this order.
    if (kind == Directive::BufferReference) qualifiers.push_back("buffer_reference");
    if (properties.pushConstant) qualifiers.push_back("push_constant");
    if (properties.layout) qualifiers.push_back(kLayoutNames[static_cast<int>(*properties.layout)]);
    if (properties.align) qualifiers.push_back(fmt::format("buffer_reference_align = {}", *properties.align));
    return qualifiers;
}

// Used for buffers and uniforms; the other two kinds take their own way in
// `parseBlockDeclaration`.
Symbol blockSymbol(Directive kind, const std::string& name, const BlockProperties& properties) {
    Symbol symbol{.isVariable = true,
                  .isBuffer = true,
                  .isUniform = kind == Directive::Uniform,
                  .isPushConstant = properties.pushConstant,
                  .typeName = kind == Directive::Uniform ? "uniform" : "buffer",
                  .name = name,
                  .bindingName = properties.bindingName,
                  .resourceType = ResourceType::kBlock};
    // The access word leads the qualifiers; the layout words follow it.
    setAccess(symbol, properties.access);
    std::ranges::move(layoutQualifiers(kind, properties), std::back_inserter(symbol.qualifiers));
    return symbol;
}

// A read-only scalar buffer `items` with the binding name `ItemBuffer` opens as "layout(scalar)
// readonly buffer ItemBuffer {". The caller closes it with "}items;", so the binding name becomes
// the block's name and the declared name its instance. A buffer reference has no instance, and its
// declared name is the type itself.
std::string blockOpening(Directive kind, const std::string& name, const BlockProperties& properties) {
    const std::vector<std::string> layout = layoutQualifiers(kind, properties);
    std::string text = layout.empty() ? "" : fmt::format("layout({})", joinStrings(layout, ", "));
    if (properties.access != ResourceAccess::ReadWrite) text += ' ' + accessQualifier(properties.access);
    return text + fmt::format(" {} {}\n{{\n", kind == Directive::Uniform ? "uniform" : "buffer",
                              kind == Directive::BufferReference ? name : properties.bindingName);
}

/// Programs walk acceleration structures in software (data/shaders/render/BoxQuery.inl), so a structure is bound as a
/// storage buffer whose first word is its own device address (`AccelStruct::Head`), and the program sees that address
/// under the declared name. The body of the declaration has nothing to describe and is left out.
void declareAccelerationStructure(const Token& directive, const std::string& name, const BlockProperties& properties,
                                  Scanner& scanner, Processor& processor) {
    // The block below has no instance name, so its member stands in the global scope, where the
    // block's own name is taken too. Equal names would clash in GLSL.
    if (properties.bindingName.empty() || properties.bindingName == name)
        throw Parser::syntax_error(directive.location,
                                   "an %acceleration_struct needs a binding name other than its own name");
    // The program has to read the address from the block, which is always declared `readonly`.
    if (properties.access == ResourceAccess::WriteOnly)
        throw Parser::syntax_error(directive.location, "an %acceleration_struct cannot be write-only");
    scanner.appendShared(
        fmt::format("\nlayout(scalar) readonly buffer {}\n{{\nuint64_t {};\n}};", properties.bindingName, name),
        directive.line());
    // The qualifiers are written out by hand and must match the text appended above.
    Symbol symbol{.isVariable = true,
                  .isAccelerationStructure = true,
                  .typeName = "acclerationStruct",
                  .name = name,
                  .qualifiers = {"scalar", accessQualifier(ResourceAccess::ReadOnly)},
                  .bindingName = properties.bindingName,
                  .resourceType = ResourceType::kAccelerationStructure};
    symbol.isReadable = true;
    processor.declarations().symbols.insert(std::move(symbol));
}

// The state must have been defined before the declaration that names it. The error points at the
// name, not at the directive.
const SamplerState& namedSamplerState(const Token& name, const Processor& processor) {
    const SamplerState* state = processor.getSamplerState(name.text);
    if (!state) throw Parser::syntax_error(name.location, "Unknown sampler state: " + name.text);
    return *state;
}

TextureProperties readTextureProperties(TokenReader& reader, const Processor& processor) {
    TextureProperties texture;
    while (!reader.accept(')')) {
        const Token token = reader.take();
        switch (token.kind) {
            case TokenKind::String: texture.bindingName = token.text; break;
            // One case serves both kinds: the token's kind picks the flag, and its value is the
            // resource type.
            case TokenKind::ImageType:
            case TokenKind::SamplerType:
                (token.kind == TokenKind::ImageType ? texture.isImage : texture.isSampler) = true;
                texture.type = token.value;
                break;
            case TokenKind::Level: texture.level = readAssigned(reader, TokenKind::Integer).value; break;
            case TokenKind::ArraySize: texture.arraySize = readAssigned(reader, TokenKind::Integer).value; break;
            case TokenKind::Format:
                texture.format = readAssigned(reader, TokenKind::FormatQualifier).as<PixelFormat>();
                break;
            case TokenKind::Access: texture.access = token.as<ResourceAccess>(); break;
            // A bare word can only be the name of a sampler state. Its value is copied at this
            // point, so a later definition of that name does not change the texture.
            case TokenKind::Identifier: texture.samplerState = namedSamplerState(token, processor); break;
            default:
                if (!token.is(',')) reader.reject(token);
        }
    }
    return texture;
}

/// Gives the qualifiers that precede "uniform".
std::string declareImage(const TextureProperties& texture, Symbol& symbol, Processor& processor) {
    processor.addImage({.name = symbol.name,
                        .type = texture.type,
                        .bindingName = texture.bindingName,
                        .level = texture.level,
                        .arraySize = texture.arraySize,
                        .format = texture.format,
                        .access = texture.access});
    std::string qualifiers;
    if (texture.format != PixelFormat::None) {
        // `emplace_back` returns the new element, so the symbol and the GLSL text use the same
        // format name.
        qualifiers = fmt::format("layout({}) ", symbol.qualifiers.emplace_back(glslImageFormatName(texture.format)));
    }
    // Comes after the format, so that the format leads the symbol's qualifiers as it does in the
    // text. A write-only image with a format named r32f gets "r32f" and "writeonly", and the text
    // "layout(r32f) writeonly ".
    setAccess(symbol, texture.access);
    return qualifiers + accessQualifier(texture.access) + ' ';
}

} // namespace

void parseBlockDeclaration(const Token& directive, Scanner& scanner, Processor& processor) {
    SharedSource& source = processor.declarations().sharedSource;
    const Directive kind = directive.as<Directive>();
    TokenReader reader(scanner, vocabulary::kBufferHeader);
    const std::string name = reader.identifier();
    // Only a buffer reference can be declared without a body, which lets other blocks name the
    // type before its members are known.
    if (reader.accept(';')) {
        if (kind != Directive::BufferReference)
            throw Parser::syntax_error(directive.location, "Incorrect buffer_reference declaration");
        return scanner.appendShared(fmt::format("\nlayout(buffer_reference) buffer {};\n", name), directive.line());
    }

    if (!reader.accept('(')) reader.reject(reader.peek(), {"'('", "';'"});
    const BlockProperties properties = readBlockProperties(reader);
    // Checked before the body is read, so contradictory headers are reported first.
    checkBlockKind(directive, properties);
    reader.expect('{');
    // The body is taken as a single token and later copied as it stands; its members are not
    // parsed here. An acceleration structure's body must be read as well, to get past it.
    const Token body = scanner.blockBody();
    const Token closing = TokenReader(scanner, vocabulary::kPlain).expect('}');
    if (kind == Directive::AccelerationStruct)
        return declareAccelerationStructure(directive, name, properties, scanner, processor);

    // The three pieces carry different lines of the preprocessed text: the opening that of the
    // directive, the body its own, and the end that of the closing brace.
    scanner.appendShared(blockOpening(kind, name, properties), directive.line());
    source.appendCopied(body.text, body.line());
    if (kind == Directive::BufferReference) {
        scanner.appendShared("\n};", closing.line());
        scanner.addBufferReferenceType(name);
    } else {
        scanner.appendShared(fmt::format("\n}}{};", name), closing.line());
        processor.declarations().symbols.insert(blockSymbol(kind, name, properties));
    }
}

void parseTextureDeclaration(const Token& directive, Scanner& scanner, Processor& processor) {
    TokenReader reader(scanner, vocabulary::kTextureHeader);
    const std::string name = reader.identifier();
    reader.expect('(');
    const TextureProperties texture = readTextureProperties(reader, processor);
    reader.expect(';');

    // Without an array size the extent is 1 and no brackets are written; a size of 4 gives the
    // extent 4 and "[4]" after the name.
    Symbol symbol{.isVariable = true,
                  .isArray = texture.arraySize > 0,
                  .isTexture = true,
                  .extents = {std::max(texture.arraySize, 1), 1, 1},
                  .typeName = std::string(glslTypeName(texture.type)),
                  .name = name,
                  .bindingName = texture.bindingName,
                  .resourceType = texture.type};
    std::string qualifiers;
    if (texture.isImage) {
        // This also adds the format and access to `symbol.qualifiers`, so it must come before the
        // symbol is moved into the table.
        qualifiers = declareImage(texture, symbol, processor);
    } else if (texture.isSampler) {
        // The values are given by position and must follow the order of the members of
        // `SamplerDeclaration`.
        processor.addSampler({name, texture.type, texture.samplerState, texture.bindingName, texture.arraySize});
    }
    if (texture.isImage || texture.isSampler) {
        const std::string extent = symbol.isArray ? fmt::format("[{}]", texture.arraySize) : "";
        scanner.appendShared(fmt::format("{}uniform {} {}{};\n", qualifiers, symbol.typeName, name, extent),
                             directive.line());
    }
    // Moves the symbol away, so this has to stay behind the text above, which still reads its type
    // name.
    processor.declarations().symbols.insert(std::move(symbol));
}

} // namespace morvane::slpp
