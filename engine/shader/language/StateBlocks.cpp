/*
 * Reads named raster, depth, blend and sampler state blocks and hands the finished structs to the
 * processor. readProperties() loops over a block's assignments, and the readValue() overload for
 * the struct's type stores each value. Properties that a block leaves out keep what the struct
 * started with: its defaults or, for a sampler, the values of its parent. When a property is
 * repeated, the last one wins. The processor gets a state only after its closing brace has been
 * read.
 */
#include "engine/shader/language/StateBlocks.h"

#include "engine/shader/language/Parser.h"
#include "engine/shader/language/TokenReader.h"

namespace morvane::slpp {

namespace {

template <class Enum>
void readEnumerator(TokenReader& reader, TokenKind kind, Enum& field) {
    // The caller must pair the token kind with the enum type of the field, since nothing here ties
    // the two together.
    field = reader.expect(kind).as<Enum>();
}

bool isIntegral(const Token& token) {
    return token.kind == TokenKind::Integer || token.kind == TokenKind::Boolean;
}

bool readBoolean(TokenReader& reader) {
    const Token token = reader.take();
    if (!isIntegral(token)) reader.reject(token, {"integer", "boolean"});
    // Any integer but 0 counts as true, so 2 and `true` mean the same.
    return token.value != 0;
}

float readFloat(TokenReader& reader) {
    const Token token = reader.take();
    // Floats carry their number in `real`, integers and booleans in `value`, so the kind decides
    // which one is read: 3 gives 3.0 and `true` gives 1.0.
    if (token.kind == TokenKind::Float) return token.real;
    if (!isIntegral(token)) reader.reject(token, {"integer", "boolean", "float"});
    return static_cast<float>(token.value);
}

uint8_t readColorMask(TokenReader& reader) {
    constexpr std::string_view kChannels = "RGBA";
    uint8_t mask = 0;
    // At least one term is needed, and "|" joins more. A letter's place in `kChannels` is its bit,
    // so "R|B" gives 1 | 4 = 5. Integers and ColorMask tokens may cover several channels at once
    // and are merged as they are.
    do {
        const Token token = reader.take();
        const size_t channel = token.kind == TokenKind::Character ? kChannels.find(token.as<char>()) : kChannels.npos;
        if (channel != kChannels.npos) {
            mask |= 1 << channel;
        } else if (token.kind == TokenKind::Integer || token.kind == TokenKind::ColorMask) {
            mask |= token.value;
        } else {
            reader.reject(token);
        }
    } while (reader.accept('|'));
    return mask;
}

// A vocabulary knows only the properties of its own state, so the last case of each switch takes what remains.

void readValue(TokenReader& reader, StateProperty property, RasterState& state) {
    switch (property) {
        case StateProperty::FrontFace: readEnumerator(reader, TokenKind::FrontFace, state.frontFace); break;
        case StateProperty::CullMode: readEnumerator(reader, TokenKind::CullMode, state.cullMode); break;
        case StateProperty::FillMode: readEnumerator(reader, TokenKind::FillMode, state.fillMode); break;
        case StateProperty::LineWidth: state.lineWidth = readFloat(reader); break;
        case StateProperty::PointSize: state.pointSize = readFloat(reader); break;
        default: state.programPointSize = readBoolean(reader);
    }
}

void readValue(TokenReader& reader, StateProperty property, DepthState& state) {
    switch (property) {
        case StateProperty::DepthTest: state.depthTestEnable = readBoolean(reader); break;
        case StateProperty::DepthWrite: state.depthWriteEnable = readBoolean(reader); break;
        default: readEnumerator(reader, TokenKind::CompareFunction, state.depthCompare);
    }
}

void readValue(TokenReader& reader, StateProperty property, BlendAttachment& target) {
    const auto function = [&] { return reader.expect(TokenKind::BlendFunction).as<BlendFunction>(); };
    const auto operation = [&] { return reader.expect(TokenKind::BlendOperation).as<BlendOperation>(); };
    // The short forms set color and alpha together, so order matters: SrcFunc followed by
    // SrcFuncAlpha leaves two different factors, while the reverse order overwrites the alpha one.
    switch (property) {
        case StateProperty::BlendOp: target.colorOperation = target.alphaOperation = operation(); break;
        case StateProperty::OpRgb: target.colorOperation = operation(); break;
        case StateProperty::OpAlpha: target.alphaOperation = operation(); break;
        case StateProperty::SrcFunc: target.srcColor = target.srcAlpha = function(); break;
        case StateProperty::SrcFuncRgb: target.srcColor = function(); break;
        case StateProperty::SrcFuncAlpha: target.srcAlpha = function(); break;
        case StateProperty::DstFunc: target.dstColor = target.dstAlpha = function(); break;
        case StateProperty::DstFuncRgb: target.dstColor = function(); break;
        case StateProperty::DstFuncAlpha: target.dstAlpha = function(); break;
        default: target.colorMask = readColorMask(reader);
    }
}

void readValue(TokenReader& reader, StateProperty property, BlendState& state) {
    switch (property) {
        case StateProperty::AlphaToCoverage: state.alphaToCoverage = readBoolean(reader); break;
        case StateProperty::AlphaToOne: state.alphaToOne = readBoolean(reader); break;
        case StateProperty::BlendEnable:
            // One boolean switches blending for all attachments, which the state keeps as a mask.
            state.blendEnable = readBoolean(reader) ? BlendState::kAllAttachments : 0;
            break;
        default: {
            // A block describes a single target that holds for every attachment. The first one
            // already has the values of earlier properties, so changing a copy of it and filling
            // the array keeps those and leaves all attachments equal.
            BlendAttachment attachment = state.attachments.front();
            readValue(reader, property, attachment);
            state.attachments.fill(attachment);
        }
    }
}

void readValue(TokenReader& reader, StateProperty property, SamplerState& state) {
    switch (property) {
        case StateProperty::MinFilter: readEnumerator(reader, TokenKind::FilterMode, state.minFilter); break;
        case StateProperty::MagFilter: readEnumerator(reader, TokenKind::FilterMode, state.magFilter); break;
        case StateProperty::WrapS: readEnumerator(reader, TokenKind::WrapMode, state.wrapS); break;
        case StateProperty::WrapT: readEnumerator(reader, TokenKind::WrapMode, state.wrapT); break;
        case StateProperty::WrapR: readEnumerator(reader, TokenKind::WrapMode, state.wrapR); break;
        case StateProperty::MaxAniso: state.maxAnisotropy = readFloat(reader); break;
        case StateProperty::LodMin: state.minLod = readFloat(reader); break;
        case StateProperty::LodMax: state.maxLod = readFloat(reader); break;
        case StateProperty::LodBias: state.lodBias = readFloat(reader); break;
        case StateProperty::CompMode: readEnumerator(reader, TokenKind::CompareMode, state.compareMode); break;
        case StateProperty::CompFunc: readEnumerator(reader, TokenKind::CompareFunction, state.compareFunction); break;
        // Takes only a boolean, unlike the switches that go through readBoolean() and also accept
        // 0 or 1.
        default: state.unnormalized = reader.expect(TokenKind::Boolean).value;
    }
}

/// Reads `property = value;` up to the closing brace.
template <class State>
State readProperties(TokenReader& reader, std::string_view kind, State state) {
    while (!reader.accept('}')) {
        const Token property = reader.take();
        // A name that the vocabulary doesn't list as a property arrives as a plain identifier,
        // which allows an error that quotes it. Anything else that isn't a property gets the
        // general syntax error.
        if (property.kind == TokenKind::Identifier) {
            throw Parser::syntax_error(property.location,
                                       fmt::format("Unknown {} state property: {}", kind, property.text));
        }
        if (property.kind != TokenKind::StateProperty) reader.reject(property);
        reader.expect('=');
        readValue(reader, property.as<StateProperty>(), state);
        // The last property needs its ";" too, as the closing brace is looked for only after it.
        reader.expect(';');
    }
    return state;
}

template <class State>
std::pair<std::string, State> readNamedState(Scanner& scanner, const Vocabulary& vocabulary, std::string_view kind) {
    TokenReader reader(scanner, vocabulary);
    std::string name = reader.identifier();
    reader.expect('{');
    // `kind` serves only the error message. The state starts from its defaults.
    return {std::move(name), readProperties(reader, kind, State{})};
}

} // namespace

void parseRasterState(Scanner& scanner, Processor& processor) {
    const auto [name, state] = readNamedState<RasterState>(scanner, vocabulary::kRasterState, "raster");
    processor.setRasterState(name, state);
}

void parseDepthState(Scanner& scanner, Processor& processor) {
    const auto [name, state] = readNamedState<DepthState>(scanner, vocabulary::kDepthState, "depth");
    processor.setDepthState(name, state);
}

void parseBlendState(Scanner& scanner, Processor& processor) {
    const auto [name, state] = readNamedState<BlendState>(scanner, vocabulary::kBlendState, "blend");
    processor.setBlendState(name, state);
}

void parseSamplerState(Scanner& scanner, Processor& processor) {
    // The header has its own vocabulary, so the sampler's property keywords don't apply to its
    // name or its parent's.
    TokenReader header(scanner, vocabulary::kPlain);
    const std::string name = header.identifier();
    SamplerState start;
    if (header.accept(':')) {
        const Token parentName = header.expect(TokenKind::Identifier);
        // The parent must have been set before this block is parsed, as the lookup happens right
        // away.
        const SamplerState* parent = processor.getSamplerState(parentName.text);
        if (!parent)
            throw Parser::syntax_error(parentName.location, "Cannot find parent sampler state " + parentName.text);
        // Copies the parent, so a child that sets only WrapS keeps the parent's MaxAniso, and
        // replacing the parent later doesn't change the child.
        start = *parent;
    } else if (!header.peek().is('{')) {
        // Checked by hand so that the error lists both choices; expect() below is given only the
        // brace. peek() leaves the token for it.
        header.reject(header.peek(), {"':'", "'{'"});
    }
    header.expect('{');

    // Created only after the brace has been taken, so the first property is scanned with the
    // sampler vocabulary and not with the header's.
    TokenReader body(scanner, vocabulary::kSamplerState);
    processor.setSamplerState(name, readProperties(body, "sampler", start));
}

} // namespace morvane::slpp
