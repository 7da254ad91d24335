#pragma once

#include "engine/reflect/ArchiveFormat.h"
#include "engine/reflect/RTTIObject.h"

#include <memory>
#include <string>

namespace YAML {
class Emitter;
}

namespace morvane {

class EnumSerialization;
class Path;

/// Writes one YAML document, from the top down, in the current layout and without a "_version" entry.
class YAMLArchiveWriter {
public:
    enum class Style { Block, Flow };

    explicit YAMLArchiveWriter(YamlMode mode);
    ~YAMLArchiveWriter();

    template <class T>
    void write(const T& value) {
        ValueCodec<T>::write(*this, value);
    }

    /// Ends the document and returns its text. Call it once.
    std::string finish();

    /// A block map: write a key and a value for each entry.
    void beginMap();
    void endMap();
    void writeKey(std::string_view key) { writeString(key); }

    void beginSequence(Style style);
    void endSequence();

    void beginNamedObject(std::string_view className);
    void endNamedObject();

    void writeRecord(const RTTIClass& type, const RTTIStruct& record);
    /// Null writes an absent object.
    void writeObject(const RTTIObject* object);

    void writeNull();
    void writeString(std::string_view value);
    void writeScalar(bool value);
    void writeScalar(int32_t value);
    void writeScalar(uint32_t value);
    void writeScalar(int64_t value);
    void writeScalar(uint64_t value);
    /// Keeps seven significant digits, so not every float reads back exactly.
    void writeScalar(float value);
    void writeScalar(double value);
    void writeEnum(const EnumSerialization& names, int32_t value);

    /// A resource reference, by its path below the raw assets. Null writes the empty reference.
    void writeResourcePath(const Path* path);

private:
    bool wrapsObjectAtThisDepth() const { return m_depth > 0 || m_mode != YamlMode::TopLevelObject; }

    std::unique_ptr<YAML::Emitter> m_emitter;
    YamlMode m_mode;
    int m_depth = 0; ///< open maps and sequences
};

} // namespace morvane
