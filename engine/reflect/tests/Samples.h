/*
 * Sample types and small helpers shared by the reflection and archive tests. Shape and Star cover
 * the kinds of attribute, Everything the kinds of value, and Layer is the struct nested inside it.
 * Bytes builds binary input piece by piece, while toYaml and toBinary run a value through a writer
 * and return the result.
 */
#pragma once

#include "engine/core/Path.h"
#include "engine/math/Color.h"
#include "engine/math/Pose.h"
#include "engine/reflect/ValueCodec.h"

#include <map>

namespace morvane::test {

// The values index the name table below, so both must keep the same order: 2 is "Metal".
enum class Finish : int32_t { Matte, Gloss, Metal };
MORVANE_ENUM_NAMES(Finish, "Matte", "Gloss", "Metal");

struct Layer : RTTIStruct {
    MORVANE_RTTI_STRUCT(Layer, RTTIStruct);

    std::string name;
    Finish finish = Finish::Matte;

    bool operator==(const Layer&) const = default;
};

/// Has one attribute of every kind.
class Shape : public RTTIObject {
    MORVANE_RTTI_OBJECT(Shape, RTTIObject);

    // Records that the hook ran and with which version; 0 means that it has not been called.
    void onDeserialized(int version) override { readAsVersion = version; }
    float diameter() const { return 2 * radius; }
    void setDiameter(float diameter) { radius = diameter / 2; }

    int sides = 4;
    float radius = 1;
    bool selected = false;
    std::string legacyName;
    int readAsVersion = 0;
};

class Star : public Shape {
    MORVANE_RTTI_OBJECT(Star, Shape);

    int spikes = 5;
};

/// Has one value of every kind.
class Everything : public RttiObjectWithCompare {
    MORVANE_RTTI_OBJECT(Everything, RTTIObject);

    /// No member has its default value.
    static Everything filled();

    bool flag = false;
    uint8_t byte = 0;
    int32_t number = 0;
    uint64_t large = 0;
    int64_t negative = 0;
    float real = 0;
    std::vector<std::string> texts;
    std::u16string wide;
    Vec2i size;
    Quat turn;
    Pose pose;
    Path path;
    hsvcolor hsv;
    std::vector<color4> palette;
    std::vector<uint8_t> blob;
    std::optional<Layer> active;
    // Starts out filled, so a reader that ignores an empty optional leaves a 1 behind and is
    // noticed.
    std::optional<int64_t> absent = 1;
    std::vector<Layer> layers;
    std::map<std::string, float> weights;
    std::map<int32_t, Layer> byId;
};

/// Assembles binary archives by hand.
class Bytes {
public:
    // Appends the memory of each number in the order given and in the machine's byte order. The
    // argument's type sets the width, so callers spell it out: `uint16_t{1}` adds two bytes, a
    // plain 1 adds a whole int.
    template <class... Numbers>
    Bytes& put(Numbers... numbers) {
        (m_text.append(reinterpret_cast<const char*>(&numbers), sizeof(numbers)), ...);
        return *this;
    }

    // Puts a 16-bit length before the text, so the text must not exceed 65535 bytes.
    Bytes& raw(std::string_view text) {
        put(static_cast<uint16_t>(text.size())).m_text += text;
        return *this;
    }

    // The marker 0xFFFF goes ahead of the length: "ab" becomes FF FF 02 00 61 62 on a
    // little-endian machine.
    Bytes& string(std::string_view text) { return put(uint16_t{0xFFFF}).raw(text); }
    Bytes& tag() { return put(uint8_t{0xD4}); }
    Bytes& entry(std::string_view name) { return tag().string(name); }
    Bytes& end() { return put(uint8_t{0xC8}); }

    const std::string& text() const { return m_text; }
    std::vector<std::byte> bytes() const {
        const std::span bytes = std::as_bytes(std::span(m_text));
        return {bytes.begin(), bytes.end()};
    }

private:
    std::string m_text;
};

// The default mode writes the attributes without the class name around them; YamlMode::Object adds
// it.
template <class T>
std::string toYaml(const T& value, YamlMode mode = YamlMode::TopLevelObject) {
    YAMLArchiveWriter writer(mode);
    writer.write(value);
    return writer.finish();
}

template <class T>
std::vector<std::byte> toBinary(const T& value, std::shared_ptr<SerializationContext> context = {}) {
    BinaryArchiveWriter writer(std::move(context));
    writer.write(value);
    return writer.takeBytes();
}

} // namespace morvane::test
