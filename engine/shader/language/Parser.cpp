/*
 * Replaces each directive in the preprocessed text by GLSL, symbols or program definitions.
 * parse() alternates between two scanners on one cursor: m_glsl copies plain GLSL up to the next
 * directive, then parseDirective() picks a handler, which reads the arguments through m_scanner.
 * Handlers append their GLSL to the shared source under the directive's own line, so that later
 * messages lead back to it. Text for a single stage is wrapped in #if, because all stages are
 * compiled from the same shared source.
 */
#include "engine/shader/language/Parser.h"

#include "engine/shader/language/ProgramBlock.h"
#include "engine/shader/language/ResourceDeclarations.h"
#include "engine/shader/language/StateBlocks.h"
#include "engine/shader/language/TokenReader.h"

namespace morvane::slpp {

namespace {

// generateStageSource() defines one of these macros as 1 for the stage it builds, and the #if
// lines written here test them.
constexpr std::string_view kVertexStage = kStageDefines[ShaderStage::Vertex];
constexpr std::string_view kTaskStage = kStageDefines[ShaderStage::Task];
constexpr std::string_view kMeshStage = kStageDefines[ShaderStage::Mesh];
constexpr std::string_view kFragmentStage = kStageDefines[ShaderStage::Fragment];

/// How one stage sees an interface block.
struct BlockView {
    std::string_view stageDefine;
    std::string_view opening;
    // Follows the closing brace directly, so it brings its own leading blank, or is empty for a
    // block without an instance name.
    std::string_view instance;
};

struct InterfaceBlock {
    std::string_view title;
    std::vector<BlockView> views;
};

// The views of a block must agree on its location, since the fragment stage finds its inputs by
// the number that the vertex or mesh stage gave its outputs.
InterfaceBlock interfaceBlock(Directive directive) {
    switch (directive) {
        case Directive::PerVertex:
            return {"PerVertex",
                    {{kVertexStage, "layout (location = 1) out PerVertex", ""},
                     {kMeshStage, "layout (location = 1) out PerVertex", " per_vertex[]"},
                     {kFragmentStage, "layout (location = 1) in PerVertex", ""}}};
        case Directive::PerPrimitive:
            return {"PerPrimitive",
                    {{kMeshStage, "layout (location = 8) perprimitiveEXT out PerPrimitive", " per_primitive[]"},
                     {kFragmentStage, "layout (location = 8) perprimitiveEXT in PerPrimitive", ""}}};
        // Stands for Directive::Payload, the one other kind that parseDirective() sends to
        // parseInterfaceBlock().
        default:
            return {"payload",
                    {{kTaskStage, "taskPayloadSharedEXT struct Payload", " payload"},
                     {kMeshStage, "taskPayloadSharedEXT struct Payload", " payload"}}};
    }
}

/// `[qualifier] type name;`
Symbol readBlockMember(TokenReader& reader) {
    if (reader.peek().kind != TokenKind::Identifier) reader.reject(reader.peek(), {"identifier", "'}'"});
    Symbol member{.isVariable = true, .isOutput = true, .stage = ShaderStage::Vertex};
    member.typeName = reader.identifier();
    member.name = reader.identifier();
    if (reader.accept(';')) return member;

    if (reader.peek().kind != TokenKind::Identifier) reader.reject(reader.peek(), {"identifier", "';'"});
    // With a third word, the first two move up one role. "flat int id;" was read as type flat and
    // name int; the exchange makes flat the qualifier and int the type, and id is read as the name
    // next.
    member.qualifiers = {std::exchange(member.typeName, member.name)};
    member.name = reader.identifier();
    reader.expect(';');
    return member;
}

/// `n]`, `n+m]` or `n*m]`
int64_t readExtent(TokenReader& reader) {
    // At most one operator is worked out: "4*2]" gives 8, while "1+2+3]" fails at the second '+',
    // where only ']' may follow.
    int64_t extent = reader.expect(TokenKind::Integer).value;
    if (reader.accept('+')) {
        extent += reader.expect(TokenKind::Integer).value;
    } else if (reader.accept('*')) {
        extent *= reader.expect(TokenKind::Integer).value;
    } else if (!reader.peek().is(']')) {
        reader.reject(reader.peek(), {"'+'", "']'", "'*'"});
    }
    reader.expect(']');
    return extent;
}

} // namespace

// GlslScanner keeps a reference to the set of buffer reference types in m_scanner, so m_scanner
// must exist before m_glsl and live as long. Sharing the set lets m_glsl know a type as soon as
// its directive has been parsed.
Parser::Parser(const PreprocessedText& input, Processor& processor)
    : m_processor(processor),
      m_symbols(processor.declarations().symbols),
      m_sharedSource(processor.declarations().sharedSource),
      m_cursor(input),
      m_scanner(m_cursor, m_sharedSource),
      m_glsl(m_cursor, m_symbols, m_sharedSource, m_scanner.bufferReferenceTypes()) {}

void Parser::parse() {
    for (Token token; (token = m_glsl.nextDirective()).kind != TokenKind::EndOfFile;)
        parseDirective(token);
}

void Parser::parseDirective(const Token& directive) {
    switch (directive.as<Directive>()) {
        case Directive::Buffer:
        case Directive::BufferReference:
        case Directive::Uniform: return parseBlockDeclaration(directive, m_scanner, m_processor);
        case Directive::AccelerationStruct:
            // Added anew for each such directive; GLSL accepts a repeated #extension line.
            m_vulkanExtensions +=
                "#extension GL_EXT_scalar_block_layout : require\n"
                "#extension GL_EXT_shader_explicit_arithmetic_types_int64 : require\n";
            return parseBlockDeclaration(directive, m_scanner, m_processor);
        case Directive::Texture: return parseTextureDeclaration(directive, m_scanner, m_processor);
        case Directive::WorkgroupSize: return parseWorkgroupSize(directive);
        case Directive::Shared: return parseSharedMemory(directive);
        case Directive::Vertex: return beginStageSection(directive, ShaderStage::Vertex);
        case Directive::Task: return beginStageSection(directive, ShaderStage::Task);
        case Directive::Mesh: return beginStageSection(directive, ShaderStage::Mesh);
        case Directive::Fragment: return beginStageSection(directive, ShaderStage::Fragment);
        case Directive::StageEnd:
            // Closes what beginStageSection() opened. The #undef stands before the #endif because
            // the #define lies inside the same #if.
            return m_scanner.appendShared("\n#undef main\n#endif /* SLPP_SHADER_STAGE_... */\n", directive.line());
        case Directive::Output: return parseOutput(directive);
        case Directive::ExtensionGl:
        case Directive::ExtensionVk: return parseExtension(directive);
        case Directive::Attributes: return declareAttributes(directive);
        case Directive::SamplerState: return parseSamplerState(m_scanner, m_processor);
        case Directive::RasterState: return parseRasterState(m_scanner, m_processor);
        case Directive::BlendState: return parseBlendState(m_scanner, m_processor);
        case Directive::DepthState: return parseDepthState(m_scanner, m_processor);
        case Directive::PerVertex:
        case Directive::PerPrimitive:
        case Directive::Payload: return parseInterfaceBlock(directive);
        case Directive::Program: return m_processor.addProgram(parseProgramBlock(m_scanner, ProgramKind::Graphics));
        case Directive::ComputeProgram:
            return m_processor.addProgram(parseProgramBlock(m_scanner, ProgramKind::Compute));
    }
}

void Parser::parseExtension(const Token& directive) {
    TokenReader reader(m_scanner, vocabulary::kExtension);
    const std::string name = reader.identifier();
    reader.expect(':');
    const Token behaviour = reader.expect(TokenKind::Identifier);
    // The rest of the line belongs to the directive, and may hold nothing more.
    if (const Token& next = reader.peek(); next.kind != TokenKind::EndOfFile && next.line() == behaviour.line())
        TokenReader::reject(next);

    if (directive.as<Directive>() == Directive::ExtensionVk) {
        // Collected instead of written in place, because GLSL wants #extension lines ahead of all
        // other code.
        m_vulkanExtensions += fmt::format("#extension {} : {}\n", name, behaviour.text);
    }
}

void Parser::beginStageSection(const Token& directive, ShaderStage stage) {
    // The section's main() gets another name because generateStageSource() adds the real main()
    // after the shared source. The #if must be appended before the scanner goes on, so that it
    // precedes the section's text.
    m_scanner.appendShared(fmt::format("\n#if {}\n#define main {}\n", kStageDefines[stage], kStageMain),
                           directive.line());
    m_glsl.enterStageSection();
}

void Parser::parseOutput(const Token& directive) {
    TokenReader reader(m_scanner, vocabulary::kOutput);
    Symbol output{.isVariable = true, .isOutput = true, .stage = ShaderStage::Fragment};
    reader.expect('(');
    output.location = reader.expect(TokenKind::Integer).value;
    reader.expect(',');
    output.typeName = reader.identifier();
    output.name = reader.identifier();
    reader.expect(')');

    // The arguments "(0, vec4 color)" become "layout (location = 0) out vec4 color;". This must be
    // formatted before the symbol is moved into the table.
    m_scanner.appendShared(
        fmt::format("\nlayout (location = {}) out {} {};\n", output.location, output.typeName, output.name),
        directive.line());
    m_symbols.insert(std::move(output));
}

void Parser::declareAttributes(const Token& directive) {
    // generateStageSource() defines the attribute macro for the vertex stage only, so the check
    // that it is defined has to lie inside this #if, or the other stages would fail it.
    m_scanner.appendShared(fmt::format("\n#if {}\n", kVertexStage), directive.line());
    m_scanner.requireDefined(kAttributesMacro, "Shader expects vertex-format to be specified", directive.line());
    m_scanner.appendShared(fmt::format("{}\n#endif /* {} */\n", kAttributesMacro, kVertexStage), directive.line());
}

void Parser::parseInterfaceBlock(const Token& directive) {
    TokenReader reader(m_scanner, vocabulary::kInterfaceBlock);
    std::string members = "\t";
    // The loop expects a member or '}' at once, so an opening brace must already have been taken
    // together with the directive.
    while (!reader.accept('}')) {
        Symbol member = readBlockMember(reader);
        for (const std::string& qualifier : member.qualifiers)
            members += qualifier + ' ';
        members += fmt::format("{} {};\n\t", member.typeName, member.name);
        m_symbols.insert(std::move(member));
    }

    const InterfaceBlock block = interfaceBlock(directive.as<Directive>());
    std::string text;
    for (const auto& [stageDefine, opening, instance] : block.views) {
        // The first view opens the chain with #if and later ones join it with #elif, so a stage
        // sees at most one form of the block. The members are the same in each view, which keeps
        // both sides of the interface alike.
        text += fmt::format("{} {}\n{} {{\n{}\n}}{};\n", text.empty() ? "\n#if" : "#elif", stageDefine, opening,
                            members, instance);
    }
    m_scanner.appendShared(text + fmt::format("#endif /* {} block */\n", block.title), directive.line());
}

void Parser::parseWorkgroupSize(const Token& directive) {
    TokenReader reader(m_scanner, vocabulary::kPlain);
    // A closing bracket without its opening one gets a message of its own; other wrong tokens are
    // left to expect().
    if (reader.peek().is(')')) throw Parser::syntax_error(reader.peek().location, "parenthesis mismatch");
    reader.expect('(');

    // Extents that are not given stay 1, so "(8, 8)" yields 8, 8, 1. The count is tested before a
    // comma is accepted, so after a third extent only ')' may follow and the array cannot
    // overflow.
    std::array<std::string, 3> extents{"1", "1", "1"};
    size_t count = 0;
    do {
        extents[count++] = m_scanner.argument().text;
    } while (count < extents.size() && reader.accept(','));
    reader.expect(')');

    m_scanner.appendShared(fmt::format("\nlayout (local_size_x = {}, local_size_y = {}, local_size_z = {}) in;",
                                       extents[0], extents[1], extents[2]),
                           directive.line());
    m_processor.setLocalSize(extents);
}

void Parser::parseSharedMemory(const Token& directive) {
    TokenReader reader(m_scanner, vocabulary::kPlain);
    std::string text = "\nshared " + reader.identifier();
    // A statement of its own, since C++ does not fix the order in which the operands of + are
    // evaluated, and the type must be read before the name.
    text += ' ' + reader.identifier();
    while (!reader.accept(';')) {
        if (!reader.accept('[')) reader.reject(reader.peek(), {"';'", "'['"});
        // The size is written as a computed number: "float a[4*2][3];" becomes "shared float
        // a[8][3];".
        text += fmt::format("[{}]", readExtent(reader));
    }
    m_scanner.appendShared(text + ";\n", directive.line());
}

} // namespace morvane::slpp
