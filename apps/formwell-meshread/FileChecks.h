#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct aiNode;

/// Node trees nest at most this deep. assimp's readers and checks, and the package writer, recurse once for each
/// level, and a chain of tens of thousands of nodes would exhaust the stack.
inline constexpr int kMaxNodeDepth = 1000;

/// Why a glTF or GLB file must not go to assimp: a GLB whose chunks do not fit the file, or a node tree deeper than
/// `kMaxNodeDepth` or with a cycle. Nothing for a sound file, and for JSON that does not parse, which assimp refuses
/// and `unreadableRecord` says why.
std::optional<std::string> refusedGltf(const std::string& path, bool binary);

/// The images of a glTF or GLB file as the user knows them, and the file as assimp may read it. Some of its images may
/// be data URIs whose base64 has a length that no bytes give, for which assimp refuses the whole file: `bytes` are
/// then the file's bytes with those images' data taken out, so that they are left out and the rest reads. Nothing
/// when the file lists no images.
struct GltfWithoutBrokenImages {
    /// Empty when no image was left out.
    std::string bytes;
    /// The images left out, each named as `embedded` names one.
    std::vector<std::string> leftOut;
    /// The images that the file holds in itself and assimp reads, in the order of its embedded textures: each as
    /// "image “name”" by its name, or its key in a file that keys them, else as "image N of the file".
    std::vector<std::string> embedded;
};
std::optional<GltfWithoutBrokenImages> gltfWithoutBrokenImages(const std::string& path, bool binary);

/// Why an FBX file must not go to assimp: a model that is among its own descendants, which assimp would follow without
/// end, or models nested deeper than `kMaxNodeDepth`. Nothing for a sound file, and for records that cannot be walked,
/// which assimp refuses for itself.
std::optional<std::string> refusedFbx(const std::string& path);

/// Why a tree that assimp read must not be written: nesting past `kMaxNodeDepth`.
std::optional<std::string> refusedNodeTree(const aiNode& root);

/// How a text file ends inside one of its records, such as an ASCII STL cut within a facet, an OBJ cut within a
/// line, a glTF cut within its JSON or a binary FBX cut before the record that closes its top level; nothing for a file
/// that ends where a record does, or is no text of those formats. `extension` is lower case, with its dot.
std::optional<std::string> unfinishedRecord(const std::string& path, const std::string& extension);

/// What makes a file that its reader refused unreadable, where the reader's own words would not tell the user: an OBJ
/// face that names a vertex the file does not hold, a binary STL whose triangle count does not fit its size, or a
/// glTF or GLB whose JSON does not parse.
/// Nothing for other files and formats. `extension` is lower case, with its dot.
std::optional<std::string> unreadableRecord(const std::string& path, const std::string& extension);

/// What some editors write before the text of a file that they save as UTF-8.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

/// The text of a file without the UTF-8 byte order mark that some editors write before it, which the readers would take
/// for part of its first word; nothing for a file that does not begin with one, or that holds a NUL, which no text does
/// (a binary STL's header may begin with those bytes). The checks above read past the mark as well.
std::optional<std::string> withoutByteOrderMark(const std::string& path);

/// A binary STL whose free header begins with the bytes of a byte order mark, with those bytes blank: the reader would
/// take the file for text and find none. Nothing for any other file.
std::optional<std::string> binaryStlWithPlainHeader(const std::string& path);
