/*
 * Selects, at compile time and by the type of a value, the code that moves it between memory and a
 * text or binary archive. Composite codecs hand their parts back to the archive's read and write,
 * which lead to the codec of the part, so nested types need no code of their own. A failed read
 * returns false and is passed up through every level. Text archives mark where a container ends,
 * while binary ones store a count or a flag in front, so the read and write of a binary codec must
 * agree on order and width exactly.
 */
#pragma once

// How each type of value is stored. The owner of a further type specialises ValueCodec with the same four functions;
// everyone else calls `read` and `write` on an archive.

#include "engine/core/EnumTable.h"
#include "engine/math/MathFwd.h"
#include "engine/reflect/BinaryArchiveReader.h"
#include "engine/reflect/BinaryArchiveWriter.h"
#include "engine/reflect/RTTIClass.h"
#include "engine/reflect/YAMLArchiveReader.h"
#include "engine/reflect/YAMLArchiveWriter.h"

#include <optional>
#include <string>
#include <vector>

namespace morvane {

template <class T>
    requires std::is_arithmetic_v<T>
struct ValueCodec<T> {
    static bool read(YAMLArchiveReader& reader, T& value) { return reader.readScalar(value); }
    static void write(YAMLArchiveWriter& writer, T value) { writer.writeScalar(value); }
    // The bytes are stored as they lie in memory, so the width of T is part of the format:
    // changing a field from int32_t to int64_t makes it take 8 bytes where existing archives hold
    // 4.
    static void write(BinaryArchiveWriter& writer, T value) { writer.append(&value, sizeof(T)); }

    static bool read(BinaryArchiveReader& reader, T& value) {
        // A bool is read through a uint8_t because a bool object holding a byte other than 0 or 1
        // is undefined behaviour. The cast turns a stored 2 into true.
        std::conditional_t<std::is_same_v<T, bool>, uint8_t, T> stored{};
        if (!reader.readBytes(&stored, sizeof(T))) return false;
        value = static_cast<T>(stored);
        return true;
    }
};

template <NamedEnum T>
struct ValueCodec<T> {
    template <class Reader>
    static bool read(Reader& reader, T& value) {
        // Enumerations pass through int32_t in both directions, so every enumerator has to fit in
        // 32 bits. The caller's value changes only when the read succeeds.
        int32_t number = 0;
        if (!reader.readEnum(enumTable<T>(), number)) return false;
        value = static_cast<T>(number);
        return true;
    }

    template <class Writer>
    static void write(Writer& writer, T value) {
        writer.writeEnum(enumTable<T>(), static_cast<int32_t>(value));
    }
};

template <>
struct ValueCodec<std::string> {
    static bool read(YAMLArchiveReader& reader, std::string& text) { return reader.readScalar(text); }
    static bool read(BinaryArchiveReader& reader, std::string& text) { return reader.readString(text); }
    static void write(YAMLArchiveWriter& writer, const std::string& text) { writer.writeString(text); }
    static void write(BinaryArchiveWriter& writer, const std::string& text) { writer.writeString(text); }
};

template <>
struct ValueCodec<std::u16string> {
    static bool read(YAMLArchiveReader& reader, std::u16string& text);
    static bool read(BinaryArchiveReader& reader, std::u16string& text) { return reader.readString(text); }
    static void write(YAMLArchiveWriter& writer, const std::u16string& text);
    static void write(BinaryArchiveWriter& writer, const std::u16string& text) { writer.writeString(text); }
};

template <>
struct ValueCodec<Path> {
    static bool read(YAMLArchiveReader& reader, Path& path);
    static bool read(BinaryArchiveReader& reader, Path& path);
    static void write(YAMLArchiveWriter& writer, const Path& path);
    static void write(BinaryArchiveWriter& writer, const Path& path);
};

template <>
struct ValueCodec<Pose> {
    static bool read(YAMLArchiveReader& reader, Pose& pose);
    static bool read(BinaryArchiveReader& reader, Pose& pose);
    static void write(YAMLArchiveWriter& writer, const Pose& pose);
    static void write(BinaryArchiveWriter& writer, const Pose& pose);
};

// True when T is exactly one of the candidates; a const or reference form of a candidate does not
// count.
template <class T, class... Candidates>
concept OneOf = (std::same_as<T, Candidates> || ...);

// A type listed here is stored by reinterpreting its memory as a row of int32_t or float, so it
// must be trivially copyable and free of padding. Its codec is instantiated in ValueCodec.cpp,
// which has to list it too.
template <class T>
concept NumberRow = OneOf<T, Vec2, Vec3, Vec4, Vec2i, Vec3i, Quat, color3, color4, hsvcolor>;

/// The components, in the order in which the type holds them.
template <NumberRow T>
struct ValueCodec<T> {
    static bool read(YAMLArchiveReader& reader, T& value);
    static bool read(BinaryArchiveReader& reader, T& value);
    static void write(YAMLArchiveWriter& writer, const T& value);
    static void write(BinaryArchiveWriter& writer, const T& value);
};

/// A reflected record.
template <std::derived_from<RTTIStruct> T>
    requires(!std::derived_from<T, RTTIObject>)
struct ValueCodec<T> {
    // The text form names its type, which is checked against T before any attribute is read.
    static bool read(YAMLArchiveReader& reader, T& record) {
        return reader.readTypedObject(T::rttiClass().name()) && reader.readAttributes(T::rttiClass(), record);
    }

    // No type name is asked for here, so the bytes are interpreted purely by the attributes of T.
    static bool read(BinaryArchiveReader& reader, T& record) { return reader.readAttributes(T::rttiClass(), record); }

    template <class Writer>
    static void write(Writer& writer, const T& record) {
        writer.writeRecord(T::rttiClass(), record);
    }
};

// The record codec above excludes these types through its requires clause. Without that, a type
// derived from both bases would match two specialisations, neither more constrained than the
// other, and the choice would be ambiguous.
template <std::derived_from<RTTIObject> T>
struct ValueCodec<T> {
    template <class Reader>
    static bool read(Reader& reader, T& object) {
        return reader.readObject(object);
    }

    template <class Writer>
    static void write(Writer& writer, const T& object) {
        writer.writeObject(&object);
    }
};

template <class T>
struct ValueCodec<std::optional<T>> {
    // An absent value is an empty sequence and a present one a sequence of one element. That keeps
    // an absent value distinct from a present one that is itself empty, such as an optional list.
    static bool read(YAMLArchiveReader& reader, std::optional<T>& value) {
        if (!reader.beginSequence()) return false;
        value.reset();
        // The first sequenceDone accepts the empty sequence and the second rejects anything after
        // the one element. On failure the reset below removes a value that was only partly read.
        if (reader.sequenceDone() || (reader.read(value.emplace()) && reader.sequenceDone())) return true;
        value.reset();
        return false;
    }

    static bool read(BinaryArchiveReader& reader, std::optional<T>& value) {
        uint32_t present = 0;
        // The flag must be 0 or 1. Any other number fails before the caller's value is touched.
        if (!reader.read(present) || present > 1) return false;
        value.reset();
        return !present || reader.read(value.emplace());
    }

    static void write(YAMLArchiveWriter& writer, const std::optional<T>& value) {
        writer.beginSequence(YAMLArchiveWriter::Style::Flow);
        if (value) writer.write(*value);
        writer.endSequence();
    }

    static void write(BinaryArchiveWriter& writer, const std::optional<T>& value) {
        // The explicit uint32_t makes the flag four bytes wide, as read expects. A plain bool
        // would be written as one byte and shift everything after it.
        writer.write(uint32_t{value.has_value()});
        if (value) writer.write(*value);
    }
};

/// A list. When an element fails, those before it stay.
template <class T>
struct ValueCodec<std::vector<T>> {
    static bool read(YAMLArchiveReader& reader, std::vector<T>& list) {
        if (!reader.beginSequence()) return false;
        // Cleared only once a sequence has been found, so a node of another kind leaves the old
        // list in place.
        list.clear();
        while (!reader.sequenceDone()) {
            if (!readElement(reader, list)) return false;
        }
        return true;
    }

    static bool read(BinaryArchiveReader& reader, std::vector<T>& list) {
        size_t count = 0;
        // The second argument is the exact size of an element that is stored as in memory, and 1
        // for the others, whose stored size is not known here.
        if (!reader.readCount(count, kStoredAsInMemory ? sizeof(T) : 1)) return false;
        list.clear();
        if constexpr (kStoredAsInMemory) {
            // The list gets its full length first, so that one read can fill it: five int32_t
            // values are a single read of 20 bytes.
            list.resize(count);
            return reader.readBytes(list.data(), count * sizeof(T));
        }
        // Each pass either adds exactly one element or returns, so the loop ends with count
        // elements.
        while (list.size() < count) {
            if (!readElement(reader, list)) return false;
        }
        return true;
    }

    static void write(YAMLArchiveWriter& writer, const std::vector<T>& list) {
        using enum YAMLArchiveWriter::Style;
        // Numbers share a line and other elements get a block. An empty list is always written in
        // flow style.
        writer.beginSequence(std::is_arithmetic_v<T> || list.empty() ? Flow : Block);
        for (const T& element : list)
            writer.write(element);
        writer.endSequence();
    }

    static void write(BinaryArchiveWriter& writer, const std::vector<T>& list) {
        writer.writeCount(list.size());
        // This must take the same branch as read does, which is why both test the one constant.
        if constexpr (kStoredAsInMemory) {
            writer.append(list.data(), list.size() * sizeof(T));
        } else {
            for (const T& element : list)
                writer.write(element);
        }
    }

private:
    // A vector of bool packs its elements and has no array of bool to copy from or into. It goes
    // element by element instead, one byte each: three flags take three bytes after the count.
    static constexpr bool kStoredAsInMemory = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

    template <class Reader>
    static bool readElement(Reader& reader, std::vector<T>& list) {
        // The element is read into a local, so one that fails never enters the list. It also
        // serves a vector of bool, whose elements cannot be bound to a bool reference.
        T element{};
        if (!reader.read(element)) return false;
        list.push_back(std::move(element));
        return true;
    }
};

/// A map whose keys are strings or integers. A repeated key keeps its first value.
template <HoldsMappedValues Map>
struct ValueCodec<Map> {
    static bool read(YAMLArchiveReader& reader, Map& map) {
        if (!reader.beginMap()) return false;
        map.clear();
        while (!reader.containerDone()) {
            typename Map::key_type key{};
            // A text key has its own read function, and its value follows through the ordinary
            // one. The key is moved away in the last step, so it must not be used after that.
            if (!reader.readKey(key) || !readValue(reader, std::move(key), map)) return false;
        }
        return true;
    }

    static bool read(BinaryArchiveReader& reader, Map& map) {
        size_t count = 0;
        if (!reader.readCount(count)) return false;
        map.clear();
        for (size_t entry = 0; entry < count; ++entry) {
            typename Map::key_type key{};
            // The call to nextAttribute stands where the writer calls beginEntry, before the key.
            // The two belong together, and changing one side alone breaks the layout.
            if (!reader.nextAttribute() || !reader.read(key) || !readValue(reader, std::move(key), map)) return false;
        }
        return true;
    }

    static void write(YAMLArchiveWriter& writer, const Map& map) {
        writer.beginMap();
        // Keys and values alternate, in the iteration order of the map, so a sorted map gives the
        // same output for the same contents.
        for (const auto& [key, value] : map) {
            writer.write(key);
            writer.write(value);
        }
        writer.endMap();
    }

    static void write(BinaryArchiveWriter& writer, const Map& map) {
        writer.writeCount(map.size());
        for (const auto& [key, value] : map) {
            writer.beginEntry();
            writer.write(key);
            writer.write(value);
        }
    }

private:
    template <class Reader>
    static bool readValue(Reader& reader, Map::key_type key, Map& map) {
        typename Map::mapped_type value{};
        if (!reader.read(value)) return false;
        // The value of a repeated key has already been read by now, which keeps the reader in
        // step, and try_emplace then drops it: a key stored with 1 and again with 2 ends up as 1.
        map.try_emplace(std::move(key), std::move(value));
        return true;
    }
};

} // namespace morvane
