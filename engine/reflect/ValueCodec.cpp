/*
 * Holds the codecs that are too long for the header or need the full mathematical types. Vectors,
 * colours and quaternions are treated as rows of equal 4-byte numbers, and paths and poses are
 * built from smaller values. Text and binary archives share the templates for the fields
 * themselves, and the text versions wrap them in a sequence whose end is checked.
 */
#include "engine/reflect/ValueCodec.h"

#include "engine/core/Utf16.h"
#include "engine/math/Color.h"
#include "engine/math/Pose.h"

#include <algorithm>
#include <array>
#include <bit>

namespace morvane {
namespace {

/// Follows the scale of a stored pose, and means nothing.
constexpr uint32_t kPoseReservedWord = 0;

template <class T>
using Component = std::conditional_t<OneOf<T, Vec2i, Vec3i>, int32_t, float>;

// The count follows from the size: a float type of 12 bytes gives three components. The bit casts
// below compile only if the array is exactly as large as T, so T must be made of nothing but such
// components.
template <class T>
using Components = std::array<Component<T>, sizeof(T) / sizeof(Component<T>)>;

template <class Reader, class T>
bool readComponents(Reader& reader, T& value) {
    // Components are collected here first, so a failure part of the way through leaves the
    // caller's value as it was.
    Components<T> components{};
    if (!std::ranges::all_of(components, [&](auto& component) { return reader.read(component); })) return false;
    value = std::bit_cast<T>(components);
    return true;
}

template <class Writer, class T>
void writeComponents(Writer& writer, const T& value) {
    for (const auto component : std::bit_cast<Components<T>>(value))
        writer.write(component);
}

template <class Reader>
bool readRootAndText(Reader& reader, Path& path) {
    PathRoot root{};
    std::string relative;
    // The root is checked before it is used: a number at or beyond kPathRootCount fails, and so
    // does a negative one, which turns into a huge size_t. The path is assigned only after both
    // parts have been read.
    if (!reader.read(root) || static_cast<size_t>(root) >= kPathRootCount || !reader.read(relative)) return false;
    path = Path(root, relative);
    return true;
}

/// Reads the position and the rotation into `pose`, and gives the scale, which the caller stores once the whole pose
/// has been read.
template <class Reader>
bool readPoseFields(Reader& reader, Pose& pose, float& scale, bool hasReservedWord) {
    // Older archives hold one scale and newer ones three, of which only the first is used. A
    // stored 2 and a stored 2, 2, 2 both give 2, and the other two are read merely to get past
    // them.
    const bool hasThreeScales = reader.version() >= ArchiveVersion::PoseWithThreeScales;
    Vec3 scales;
    uint32_t reserved = 0;
    if (!reader.read(pose.position) || !reader.read(pose.rotation) ||
        !(hasThreeScales ? reader.read(scales) : reader.read(scales.x)) || (hasReservedWord && !reader.read(reserved)))
        return false;
    scale = scales.x;
    return true;
}

template <class Writer>
void writePoseFields(Writer& writer, const Pose& pose) {
    writer.write(pose.position);
    writer.write(pose.rotation);
    // Writers produce the newest layout alone, with three scales and the reserved word. The
    // version they store must therefore be one for which readPoseFields expects both.
    writer.write(Vec3(pose.scale));
    writer.write(kPoseReservedWord);
}

} // namespace

bool ValueCodec<std::u16string>::read(YAMLArchiveReader& reader, std::u16string& text) {
    std::string utf8;
    if (!reader.readScalar(utf8)) return false;
    text = utf8ToUtf16(utf8);
    return true;
}

void ValueCodec<std::u16string>::write(YAMLArchiveWriter& writer, const std::u16string& text) {
    writer.writeString(utf16ToUtf8(text));
}

bool ValueCodec<Path>::read(YAMLArchiveReader& reader, Path& path) {
    std::string text;
    // A path is either a single string or a sequence of root and text. The sequence is tried when
    // no string can be read, which relies on the failed attempt leaving the reader at the same
    // node.
    if (!reader.read(text)) return reader.beginSequence() && readRootAndText(reader, path) && reader.sequenceDone();
    if (!text.starts_with(kYamlAssetPrefix)) return false;
    // The first character is dropped and the rest is taken relative to the raw assets directory.
    // This short form is only read, as write produces the sequence.
    path = Path(PathRoot::RawAssetsDirectory, std::string_view(text).substr(1));
    return true;
}

bool ValueCodec<Path>::read(BinaryArchiveReader& reader, Path& path) {
    return readRootAndText(reader, path);
}

void ValueCodec<Path>::write(YAMLArchiveWriter& writer, const Path& path) {
    writer.beginSequence(YAMLArchiveWriter::Style::Flow);
    writer.write(path.root());
    writer.write(path.relative());
    writer.endSequence();
}

void ValueCodec<Path>::write(BinaryArchiveWriter& writer, const Path& path) {
    writer.write(path.root());
    writer.write(path.relative());
}

bool ValueCodec<Pose>::read(YAMLArchiveReader& reader, Pose& pose) {
    float scale = 0;
    // The text form has the reserved word in every version, whereas the binary form gained it with
    // BinaryPoseReservedWord. Items after it make the read fail.
    if (!reader.beginSequence() || !readPoseFields(reader, pose, scale, true) || !reader.sequenceDone()) return false;
    pose.scale = scale;
    return true;
}

bool ValueCodec<Pose>::read(BinaryArchiveReader& reader, Pose& pose) {
    float scale = 0;
    if (!readPoseFields(reader, pose, scale, reader.version() >= ArchiveVersion::BinaryPoseReservedWord)) return false;
    pose.scale = scale;
    return true;
}

void ValueCodec<Pose>::write(YAMLArchiveWriter& writer, const Pose& pose) {
    writer.beginSequence(YAMLArchiveWriter::Style::Flow);
    writePoseFields(writer, pose);
    writer.endSequence();
}

void ValueCodec<Pose>::write(BinaryArchiveWriter& writer, const Pose& pose) {
    writePoseFields(writer, pose);
}

template <NumberRow T>
bool ValueCodec<T>::read(YAMLArchiveReader& reader, T& value) {
    // The sequence must hold exactly as many numbers as T has components: four numbers for a type
    // of three fail at sequenceDone.
    return reader.beginSequence() && readComponents(reader, value) && reader.sequenceDone();
}

template <NumberRow T>
bool ValueCodec<T>::read(BinaryArchiveReader& reader, T& value) {
    return readComponents(reader, value);
}

template <NumberRow T>
void ValueCodec<T>::write(YAMLArchiveWriter& writer, const T& value) {
    writer.beginSequence(YAMLArchiveWriter::Style::Flow);
    writeComponents(writer, value);
    writer.endSequence();
}

template <NumberRow T>
void ValueCodec<T>::write(BinaryArchiveWriter& writer, const T& value) {
    writeComponents(writer, value);
}

// The member templates are defined in this source file, so other files link only against the
// instantiations listed here. A type added to NumberRow needs a line here as well, or its users
// compile but do not link.
template struct ValueCodec<Vec2>;
template struct ValueCodec<Vec3>;
template struct ValueCodec<Vec4>;
template struct ValueCodec<Vec2i>;
template struct ValueCodec<Vec3i>;
template struct ValueCodec<Quat>;
template struct ValueCodec<color3>;
template struct ValueCodec<color4>;
template struct ValueCodec<hsvcolor>;

} // namespace morvane
