#include "engine/reflect/YAMLArchiveWriter.h"

#include "engine/core/Assert.h"
#include "engine/core/EnumTable.h"
#include "engine/core/Path.h"
#include "engine/core/Utf8.h"
#include "engine/reflect/RTTIClass.h"

#include <yaml-cpp/emitter.h>

#include <cmath>

namespace morvane {
namespace {

constexpr int kIndent = 4;
constexpr int kFloatDigits = 7;
constexpr int kDoubleDigits = 17;
/// The longest key that YAML allows in the simple form, "key: value".
constexpr size_t kLongestSimpleKey = 1024;

// Numbers are formatted here because the emitter would punctuate them by the global locale.
std::string formatReal(double value, int digits) {
    if (std::isnan(value)) return ".nan";
    if (std::isinf(value)) return value < 0 ? "-.inf" : ".inf";
    return fmt::format("{:.{}g}", value, digits);
}

} // namespace

YAMLArchiveWriter::YAMLArchiveWriter(YamlMode mode) : m_emitter(std::make_unique<YAML::Emitter>()), m_mode(mode) {
    m_emitter->SetIndent(kIndent);
    if (mode == YamlMode::Container) beginSequence(Style::Block);
}

YAMLArchiveWriter::~YAMLArchiveWriter() = default;

std::string YAMLArchiveWriter::finish() {
    if (m_mode == YamlMode::Container) endSequence();
    MORVANE_ASSERT(m_depth == 0 && m_emitter->good(), "Unbalanced YAML document. {}", m_emitter->GetLastError());
    return std::string(m_emitter->c_str(), m_emitter->size()) + '\n';
}

void YAMLArchiveWriter::beginMap() {
    ++m_depth;
    *m_emitter << YAML::BeginMap;
}

void YAMLArchiveWriter::endMap() {
    --m_depth;
    *m_emitter << YAML::EndMap;
}

void YAMLArchiveWriter::beginSequence(Style style) {
    ++m_depth;
    if (style == Style::Flow) *m_emitter << YAML::Flow;
    *m_emitter << YAML::BeginSeq;
}

void YAMLArchiveWriter::endSequence() {
    --m_depth;
    *m_emitter << YAML::EndSeq;
}

void YAMLArchiveWriter::beginNamedObject(std::string_view className) {
    if (wrapsObjectAtThisDepth()) {
        beginMap();
        writeKey(className);
    }
    beginMap();
}

void YAMLArchiveWriter::endNamedObject() {
    endMap();
    if (wrapsObjectAtThisDepth()) endMap();
}

void YAMLArchiveWriter::writeRecord(const RTTIClass& type, const RTTIStruct& record) {
    beginNamedObject(type.name());
    writeAttributesYaml(*this, type, record);
    endNamedObject();
}

void YAMLArchiveWriter::writeObject(const RTTIObject* object) {
    if (object)
        writeRecord(object->getRTTIClass(), *object);
    else
        writeNull();
}

void YAMLArchiveWriter::writeNull() {
    *m_emitter << YAML::Null;
}

void YAMLArchiveWriter::writeString(std::string_view value) {
    // The emitter would write the bytes of a text that is not UTF-8 as replacement characters wherever it quotes it.
    if (!isWellFormedUtf8(value)) {
        const std::string escaped = toYamlByteText(value);
        // The emitter chooses a key's form at its tag, before it sees the text: a text that is too long for the
        // simple form must ask for the explicit one. The request means nothing where no key is due.
        if (escaped.size() > kLongestSimpleKey) *m_emitter << YAML::LongKey;
        *m_emitter << YAML::LocalTag(std::string(kYamlByteTextTag));
        m_emitter->Write(escaped);
        return;
    }
    // In a block sequence the emitter leaves a text plain that ends in a carriage return, which the parser then takes
    // for a line break and drops: such a text is written quoted, where the return is escaped.
    if (value.find('\r') != std::string_view::npos) *m_emitter << YAML::DoubleQuoted;
    m_emitter->Write(std::string(value));
}

void YAMLArchiveWriter::writeScalar(bool value) {
    m_emitter->Write(value);
}

void YAMLArchiveWriter::writeScalar(int32_t value) {
    writeString(std::to_string(value));
}

void YAMLArchiveWriter::writeScalar(uint32_t value) {
    writeString(std::to_string(value));
}

void YAMLArchiveWriter::writeScalar(int64_t value) {
    writeString(std::to_string(value));
}

void YAMLArchiveWriter::writeScalar(uint64_t value) {
    writeString(std::to_string(value));
}

void YAMLArchiveWriter::writeScalar(float value) {
    writeString(formatReal(value, kFloatDigits));
}

void YAMLArchiveWriter::writeScalar(double value) {
    writeString(formatReal(value, kDoubleDigits));
}

void YAMLArchiveWriter::writeEnum(const EnumSerialization& names, int32_t value) {
    // A value without a name, beyond the table or inside it, would read back as no value at all.
    const bool named = static_cast<size_t>(value) < names.size() && !names.names()[size_t(value)].empty();
    if (MORVANE_VERIFY(named, "Serializer does not support writing invalid enum values {} {}", names.typeName(), value))
        writeString(names.toString(value));
    else
        writeString(fmt::format("invalid({})", value));
}

void YAMLArchiveWriter::writeResourcePath(const Path* path) {
    if (path)
        writeString(kYamlAssetPrefix + path->relative());
    else
        writeNull();
}

} // namespace morvane
