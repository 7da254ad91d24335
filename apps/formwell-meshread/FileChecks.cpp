#include "apps/formwell-meshread/FileChecks.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <assimp/scene.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

constexpr uint32_t kGlbMagic = 0x46546C67;      // "glTF"
constexpr uint32_t kJsonChunkType = 0x4E4F534A; // "JSON"
/// Chunks begin at multiples of this, the JSON chunk padded with spaces.
constexpr size_t kGlbChunkAlignment = 4;
constexpr uint32_t kGlbVersion = 2;
constexpr size_t kGlbHeaderBytes = 12, kChunkHeaderBytes = 8;

uint32_t littleEndian32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | uint8_t(bytes[at + size_t(i)]);
    return value;
}

std::optional<std::string> readWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return std::nullopt;
    // Read at its size in one piece: a stream that grows as it reads would hold up to twice the file.
    const std::streamoff size = file.tellg();
    if (size < 0 || !file.seekg(0)) return std::nullopt;
    std::string bytes(static_cast<size_t>(size), '\0');
    if (!file.read(bytes.data(), size)) return std::nullopt;
    return bytes;
}

/// Whether the bytes are text that begins with the byte order mark. Text holds no NUL: a binary file, as an STL whose
/// free header begins with those bytes, is left as it is.
bool isMarkedText(const std::string& bytes) {
    return bytes.starts_with(kByteOrderMark) && bytes.find('\0') == std::string::npos;
}

/// The file's bytes, without the byte order mark before its text.
std::optional<std::string> readText(const std::string& path) {
    std::optional<std::string> text = readWhole(path);
    if (text && isMarkedText(*text)) text->erase(0, kByteOrderMark.size());
    return text;
}

/// The JSON text of a GLB of version 2, or why its chunks do not fit the file. A GLB of another version is left to
/// assimp.
std::pair<std::string, std::optional<std::string>> glbJson(const std::string& bytes) {
    if (bytes.size() < kGlbHeaderBytes + kChunkHeaderBytes || littleEndian32(bytes, 0) != kGlbMagic)
        return {{}, "the file does not begin with a GLB header"};
    if (littleEndian32(bytes, 4) != kGlbVersion) return {};
    const uint64_t length = littleEndian32(bytes, 8);
    if (length > bytes.size() || length < kGlbHeaderBytes + kChunkHeaderBytes)
        return {{}, fmt::format("the header gives a length of {} bytes, and the file holds {}", length, bytes.size())};
    const uint64_t chunk = littleEndian32(bytes, kGlbHeaderBytes);
    const uint64_t room = length - kGlbHeaderBytes - kChunkHeaderBytes;
    if (littleEndian32(bytes, kGlbHeaderBytes + 4) != kJsonChunkType)
        return {{}, "the first chunk is not the JSON chunk"};
    if (chunk == 0 || chunk > room)
        return {{}, fmt::format("the JSON chunk gives a length of {} bytes, and {} follow its header", chunk, room)};
    return {bytes.substr(kGlbHeaderBytes + kChunkHeaderBytes, chunk), std::nullopt};
}

void putLittleEndian32(std::string& bytes, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i)
        bytes[at + i] = char(value >> (8 * i) & 0xff);
}

/// The GLB with its JSON chunk, whose header begins the chunks, replaced by `json`; the chunks after it are kept.
std::string glbWithJson(const std::string& bytes, std::string json) {
    // The next chunk begins at the first multiple of four after the JSON chunk, as readers look for it.
    const size_t next =
        (kGlbHeaderBytes + kChunkHeaderBytes + littleEndian32(bytes, kGlbHeaderBytes) + kGlbChunkAlignment - 1) /
        kGlbChunkAlignment * kGlbChunkAlignment;
    json.resize((json.size() + kGlbChunkAlignment - 1) / kGlbChunkAlignment * kGlbChunkAlignment, ' ');
    std::string glb = bytes.substr(0, kGlbHeaderBytes + kChunkHeaderBytes);
    glb += json;
    glb.append(bytes, std::min(next, bytes.size()));
    putLittleEndian32(glb, 8, uint32_t(glb.size()));
    putLittleEndian32(glb, kGlbHeaderBytes, uint32_t(json.size()));
    return glb;
}

/// Whether `uri` is a base64 data URI whose data has a length that no bytes give: base64 comes in fours.
bool isBrokenBase64DataUri(std::string_view uri) {
    constexpr std::string_view kBase64 = ";base64,";
    constexpr size_t kBase64Group = 4;
    if (!uri.starts_with("data:")) return false;
    const size_t comma = uri.find(',');
    const size_t marker = uri.find(kBase64);
    if (comma == std::string_view::npos || marker == std::string_view::npos || marker + kBase64.size() - 1 != comma)
        return false;
    return (uri.size() - comma - 1) % kBase64Group != 0;
}

/// The deepest nesting of arrays and objects in JSON text, strings skipped.
int jsonNesting(std::string_view text) {
    int depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

/// The children of each node, by index; glTF 1.0 names its nodes, glTF 2.0 numbers them.
std::vector<std::vector<size_t>> nodeChildren(const Json& nodes) {
    std::vector<std::vector<size_t>> children;
    std::unordered_map<std::string, size_t> byName;
    std::vector<const Json*> listed;
    if (nodes.is_array()) {
        for (const Json& node : nodes)
            listed.push_back(&node);
    } else if (nodes.is_object()) {
        for (const auto& [name, node] : nodes.items()) {
            byName.emplace(name, listed.size());
            listed.push_back(&node);
        }
    }
    children.resize(listed.size());
    for (size_t n = 0; n < listed.size(); ++n) {
        const Json* node = listed[n];
        if (!node->is_object() || !node->contains("children") || !(*node)["children"].is_array()) continue;
        for (const Json& child : (*node)["children"]) {
            if (child.is_number_unsigned() && child.get<uint64_t>() < listed.size())
                children[n].push_back(size_t(child.get<uint64_t>()));
            else if (child.is_string())
                if (auto found = byName.find(child.get<std::string>()); found != byName.end())
                    children[n].push_back(found->second);
        }
    }
    return children;
}

/// The levels below and including each node, without recursion; a cycle or a tree past the bound gives a reason,
/// which names a node as `nodeName` does.
std::optional<std::string> refusedNodeGraph(
    const std::vector<std::vector<size_t>>& children,
    const std::function<std::string(size_t)>& nodeName = [](size_t node) { return fmt::format("node {}", node); }) {
    enum class State : uint8_t { New, Open, Done };
    std::vector<State> state(children.size(), State::New);
    std::vector<int> height(children.size(), 1);
    for (size_t start = 0; start < children.size(); ++start) {
        if (state[start] != State::New) continue;
        // Each entry is a node and the next of its children to visit.
        std::vector<std::pair<size_t, size_t>> path{{start, 0}};
        state[start] = State::Open;
        while (!path.empty()) {
            auto& [node, next] = path.back();
            if (next < children[node].size()) {
                const size_t child = children[node][next++];
                if (state[child] == State::Open) return nodeName(child) + " is among its own descendants";
                if (state[child] == State::New) {
                    state[child] = State::Open;
                    path.emplace_back(child, 0);
                }
                continue;
            }
            for (const size_t child : children[node])
                height[node] = std::max(height[node], height[child] + 1);
            if (height[node] > kMaxNodeDepth)
                return fmt::format("its node tree nests deeper than {} levels", kMaxNodeDepth);
            state[node] = State::Done;
            path.pop_back();
        }
    }
    return std::nullopt;
}

/// The word of the text that begins at or after `at`, which moves past it; empty after the last.
std::string_view nextWord(std::string_view text, size_t& at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    const size_t start = at;
    while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    return text.substr(start, at - start);
}

/// The words of the text, split at white space.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> result;
    size_t at = 0;
    for (std::string_view word = nextWord(text, at); !word.empty(); word = nextWord(text, at))
        result.push_back(word);
    return result;
}

bool isBinaryStl(const std::string& bytes) {
    constexpr size_t kHeader = 80, kCount = 4, kTriangle = 50;
    if (bytes.size() < kHeader + kCount) return false;
    const uint64_t triangles = littleEndian32(bytes, kHeader);
    return bytes.size() == kHeader + kCount + triangles * kTriangle;
}

/// Whether the bytes after an STL's 80-byte header hold a NUL, which no ASCII STL holds and binary numbers almost
/// always do: a binary STL whose header begins with "solid" is told apart so, whatever its size.
bool holdsBinaryNumbers(const std::string& bytes) {
    constexpr size_t kHeader = 80, kCount = 4;
    // The count of a binary file holds a NUL unless it counts 16 million triangles or more. Elsewhere, zeros at the end
    // are what a system may leave of a text that it was writing as it stopped, and tell nothing.
    const size_t firstNul = bytes.find('\0', kHeader);
    return firstNul < kHeader + kCount || firstNul < bytes.find_last_not_of('\0') + 1;
}

/// An ASCII STL is "solid", then facets of "facet normal", "outer loop", three "vertex" lines, "endloop" and
/// "endfacet", then "endsolid".
std::optional<std::string> unfinishedStl(const std::string& bytes) {
    if (isBinaryStl(bytes) || holdsBinaryNumbers(bytes)) return std::nullopt;
    // Word by word, since a list of the words of a large file would take several times its size.
    size_t at = 0;
    std::string_view token = nextWord(bytes, at);
    if (token != "solid") return std::nullopt;
    std::string_view open;
    for (; !token.empty(); token = nextWord(bytes, at)) {
        if (token == "solid" || token == "facet" || token == "loop")
            open = token;
        else if (token == "endloop")
            open = "facet";
        else if (token == "endfacet")
            open = "solid";
        else if (token == "endsolid")
            open = {};
    }
    if (open.empty()) return std::nullopt;
    if (open == "solid") return std::string("before its \"endsolid\"");
    return fmt::format("inside a {}", open == "loop" ? "facet's loop" : "facet");
}

/// An OBJ record is a line. A last line without its line break that lacks the values its keyword needs was cut.
std::optional<std::string> unfinishedObj(const std::string& bytes) {
    if (bytes.empty() || bytes.back() == '\n') return std::nullopt;
    const size_t start = bytes.rfind('\n');
    const std::string_view line = std::string_view(bytes).substr(start == std::string::npos ? 0 : start + 1);
    const std::vector<std::string_view> tokens = words(line);
    if (tokens.empty()) return std::nullopt;
    static constexpr std::array<std::pair<std::string_view, size_t>, 5> kLeast = {
        {{"v", 3}, {"vn", 3}, {"vt", 1}, {"f", 3}, {"l", 2}}};
    const auto keyword = std::ranges::find(kLeast, tokens.front(), &std::pair<std::string_view, size_t>::first);
    const bool shortRecord = keyword != kLeast.end() && tokens.size() - 1 < keyword->second;
    const bool continued = line.ends_with('\\');
    if (!shortRecord && !continued) return std::nullopt;
    return fmt::format("inside its last \"{}\" line", tokens.front());
}

/// A binary FBX is its magic and version, then records, each of which gives the byte where it ends; a record of zeros
/// closes those of the top level.
constexpr std::string_view kFbxMagic{"Kaydara FBX Binary  \0\x1a\0", 23};
constexpr size_t kFbxVersionBytes = 4;
/// From this version on, a record's offsets and counts take 64 bits.
constexpr uint32_t kFirstWideFbxVersion = 7500;

uint64_t littleEndian64(const std::string& bytes, size_t at) {
    return uint64_t{littleEndian32(bytes, at + 4)} << 32 | littleEndian32(bytes, at);
}

/// Where a binary FBX ends before its top-level records are closed: inside one, or after the last whole one.
std::optional<std::string> unfinishedFbx(const std::string& bytes) {
    if (!bytes.starts_with(kFbxMagic) || bytes.size() < kFbxMagic.size() + kFbxVersionBytes) return std::nullopt;
    const bool wide = littleEndian32(bytes, kFbxMagic.size()) >= kFirstWideFbxVersion;
    // The end offset, the property count and the length of the property list, then the name's length and the name.
    const size_t headerBytes = wide ? 25 : 13;
    const auto after = [](std::string_view name) {
        return name.empty() ? std::string("after its header") : fmt::format("after its “{}” record", name);
    };
    std::string previous;
    for (size_t at = kFbxMagic.size() + kFbxVersionBytes;;) {
        if (at + headerBytes > bytes.size()) {
            // A closing record cut short still closes the records before it.
            const bool zeros = std::all_of(bytes.begin() + ptrdiff_t(std::min(at, bytes.size())), bytes.end(),
                                           [](char c) { return c == 0; });
            return at < bytes.size() && zeros ? std::nullopt : std::optional(after(previous));
        }
        const uint64_t end = wide ? littleEndian64(bytes, at) : littleEndian32(bytes, at);
        if (end == 0) return std::nullopt;
        const size_t nameLength = uint8_t(bytes[at + headerBytes - 1]);
        std::string name = bytes.substr(at + headerBytes, nameLength);
        if (end > bytes.size()) return fmt::format("inside its “{}” record", name);
        // A record that does not end after its start is damaged, not cut, which the reader finds for itself.
        if (end <= at) return std::nullopt;
        previous = std::move(name);
        at = end;
    }
}

/// The models of an FBX file by their ids, and its object-to-object connections, each a child and its parent.
struct FbxLinks {
    std::vector<int64_t> models;
    std::vector<std::pair<int64_t, int64_t>> links;
};

/// The number that begins `text` after white space, which moves past it.
std::optional<int64_t> leadingNumber(std::string_view& text) {
    text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc()) return std::nullopt;
    text.remove_prefix(size_t(end - text.data()));
    return value;
}

/// The links of an FBX file in text form: its lines "Model: ID, …" and "C: "OO",CHILD,PARENT".
FbxLinks textFbxLinks(std::string_view text) {
    FbxLinks found;
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
        if (line.starts_with("Model:")) {
            line.remove_prefix(6);
            if (const std::optional<int64_t> id = leadingNumber(line)) found.models.push_back(*id);
        } else if (line.starts_with("C:")) {
            line.remove_prefix(2);
            line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
            if (!line.starts_with("\"OO\"")) continue;
            line.remove_prefix(4);
            const auto nextNumber = [&]() -> std::optional<int64_t> {
                line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
                if (!line.starts_with(',')) return std::nullopt;
                line.remove_prefix(1);
                return leadingNumber(line);
            };
            const std::optional<int64_t> child = nextNumber();
            const std::optional<int64_t> parent = child ? nextNumber() : std::nullopt;
            if (parent) found.links.emplace_back(*child, *parent);
        }
    }
    return found;
}

/// One record of a binary FBX: where its properties begin and end, where it ends, and its name.
struct FbxRecord {
    size_t properties = 0, propertiesEnd = 0, end = 0;
    std::string_view name;
};

/// The record at `at`, or nothing for the record of zeros that closes a list, or one that does not fit in `limit`.
std::optional<FbxRecord> fbxRecordAt(const std::string& bytes, size_t at, size_t limit, bool wide) {
    const size_t headerBytes = wide ? 25 : 13;
    if (at + headerBytes > limit) return std::nullopt;
    const uint64_t end = wide ? littleEndian64(bytes, at) : littleEndian32(bytes, at);
    const uint64_t propertyBytes = wide ? littleEndian64(bytes, at + 16) : littleEndian32(bytes, at + 8);
    const size_t nameLength = uint8_t(bytes[at + headerBytes - 1]);
    const size_t properties = at + headerBytes + nameLength;
    if (end == 0 || end > limit || properties > end || propertyBytes > end - properties) return std::nullopt;
    return FbxRecord{.properties = properties,
                     .propertiesEnd = properties + size_t(propertyBytes),
                     .end = size_t(end),
                     .name = std::string_view(bytes).substr(at + headerBytes, nameLength)};
}

/// The 64-bit integer property at `at`, which moves past it.
std::optional<int64_t> fbxIdAt(const std::string& bytes, size_t& at, size_t end) {
    if (at + 9 > end || bytes[at] != 'L') return std::nullopt;
    const auto id = int64_t(littleEndian64(bytes, at + 1));
    at += 9;
    return id;
}

/// The links of a binary FBX: the "Model" records in "Objects" and the "C" records of "Connections" that link two
/// objects. Records that do not fit end the walk of their list.
FbxLinks binaryFbxLinks(const std::string& bytes) {
    FbxLinks found;
    const bool wide = littleEndian32(bytes, kFbxMagic.size()) >= kFirstWideFbxVersion;
    for (size_t at = kFbxMagic.size() + kFbxVersionBytes;;) {
        const std::optional<FbxRecord> top = fbxRecordAt(bytes, at, bytes.size(), wide);
        if (!top || top->end <= at) break;
        at = top->end;
        if (top->name != "Objects" && top->name != "Connections") continue;
        for (size_t child = top->propertiesEnd;;) {
            const std::optional<FbxRecord> record = fbxRecordAt(bytes, child, top->end, wide);
            if (!record || record->end <= child) break;
            child = record->end;
            size_t property = record->properties;
            if (top->name == "Objects" && record->name == "Model") {
                if (const std::optional<int64_t> id = fbxIdAt(bytes, property, record->propertiesEnd))
                    found.models.push_back(*id);
            } else if (top->name == "Connections" && record->name == "C") {
                constexpr std::string_view kObjectToObject{"S\x02\0\0\0OO", 7};
                if (std::string_view(bytes).substr(property, kObjectToObject.size()) != kObjectToObject) continue;
                property += kObjectToObject.size();
                const std::optional<int64_t> from = fbxIdAt(bytes, property, record->propertiesEnd);
                const std::optional<int64_t> to = from ? fbxIdAt(bytes, property, record->propertiesEnd) : std::nullopt;
                if (to) found.links.emplace_back(*from, *to);
            }
        }
    }
    return found;
}

constexpr size_t kStlHeaderBytes = 80, kStlCountBytes = 4, kStlTriangleBytes = 50;

/// A binary STL, which does not begin with "solid", whose size is not that of its header and the triangles that it
/// counts.
std::optional<std::string> misfitStl(const std::string& bytes, const std::string& name) {
    const std::vector<std::string_view> first = words(std::string_view(bytes).substr(0, kStlHeaderBytes));
    if (!first.empty() && first.front() == "solid" && !holdsBinaryNumbers(bytes)) return std::nullopt;
    if (bytes.size() < kStlHeaderBytes + kStlCountBytes)
        return fmt::format("{} holds {} bytes, fewer than the {} of a binary STL's header and triangle count", name,
                           bytes.size(), kStlHeaderBytes + kStlCountBytes);
    const uint64_t triangles = littleEndian32(bytes, kStlHeaderBytes);
    const uint64_t expected = kStlHeaderBytes + kStlCountBytes + triangles * kStlTriangleBytes;
    if (bytes.size() == expected) return std::nullopt;
    const std::string counted =
        fmt::format("{} counts {} {}, so it should hold {} bytes, but it holds {}", name, triangles,
                    triangles == 1 ? "triangle" : "triangles", expected, bytes.size());
    if (bytes.size() > expected)
        return fmt::format("{}: {} bytes follow its last triangle, so its count or its end is damaged", counted,
                           bytes.size() - expected);
    return counted + ": it is cut short or damaged";
}

/// The first OBJ face, line or point whose index names no element that the file has defined before it: OBJ counts
/// from 1, and a negative index counts back from the latest.
std::optional<std::string> badObjIndex(const std::string& bytes, const std::string& name) {
    struct Kind {
        std::string_view keyword, noun, plural;
        int64_t count = 0;
    };
    std::array<Kind, 3> kinds = {{{"v", "vertex", "vertices"},
                                  {"vt", "texture coordinate", "texture coordinates"},
                                  {"vn", "normal", "normals"}}};
    size_t lineNumber = 0;
    for (std::string_view rest = bytes; !rest.empty();) {
        const size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        ++lineNumber;
        const std::vector<std::string_view> tokens = words(line);
        if (tokens.empty()) continue;
        for (Kind& kind : kinds)
            if (tokens.front() == kind.keyword) ++kind.count;
        if (tokens.front() != "f" && tokens.front() != "l" && tokens.front() != "p") continue;
        for (size_t t = 1; t < tokens.size(); ++t) {
            std::string_view corner = tokens[t];
            for (size_t slot = 0; slot < kinds.size() && !corner.empty(); ++slot) {
                const size_t slash = std::min(corner.find('/'), corner.size());
                const std::string_view number = corner.substr(0, slash);
                corner.remove_prefix(std::min(slash + 1, corner.size()));
                if (number.empty()) continue;
                int64_t index = 0;
                const auto [at, failed] = std::from_chars(number.data(), number.data() + number.size(), index);
                if (failed != std::errc() || at != number.data() + number.size()) break;
                const int64_t count = kinds[slot].count;
                if (index != 0 && (index > 0 ? index <= count : -index <= count)) continue;
                return fmt::format("line {} of {} names {} {}, but the file defines {} {} before that line", lineNumber,
                                   name, kinds[slot].noun, index, count,
                                   count == 1 ? kinds[slot].noun : kinds[slot].plural);
            }
        }
    }
    return std::nullopt;
}

/// Why the JSON of a glTF, or of a GLB's JSON chunk, does not parse, in the parser's words; nothing when it parses or
/// when a GLB's chunks do not give it. `cut` tells whether the text ended inside it.
struct JsonFault {
    std::string reason;
    bool cut = false;
};

std::optional<JsonFault> gltfJsonFault(const std::string& bytes, bool binary) {
    const std::string text = binary ? glbJson(bytes).first : bytes;
    if (binary && text.empty()) return std::nullopt;
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return JsonFault{};
    const auto plain = [](std::string_view what) {
        // The parser's message starts with its own identifier in brackets.
        if (what.starts_with('[')) what.remove_prefix(std::min(what.find("] ") + 2, what.size()));
        return std::string(what);
    };
    try {
        (void)Json::parse(text);
    } catch (const Json::parse_error& error) {
        return JsonFault{plain(error.what()), error.byte > text.size()};
    } catch (const Json::exception& error) {
        return JsonFault{plain(error.what())};
    }
    return std::nullopt;
}

int nodeDepth(const aiNode& root) {
    int deepest = 0;
    std::vector<std::pair<const aiNode*, int>> pending{{&root, 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        if (depth > kMaxNodeDepth) break;
        for (unsigned i = 0; i < node->mNumChildren; ++i)
            pending.emplace_back(node->mChildren[i], depth + 1);
    }
    return deepest;
}

} // namespace

std::optional<std::string> refusedGltf(const std::string& path, bool binary) {
    const std::optional<std::string> bytes = binary ? readWhole(path) : readText(path);
    if (!bytes) return std::nullopt;
    std::string text = *bytes;
    if (binary) {
        auto [json, refusal] = glbJson(*bytes);
        if (refusal) return refusal;
        if (json.empty()) return std::nullopt;
        text = std::move(json);
    }
    // assimp's JSON reader recurses once for each level of nesting.
    if (jsonNesting(text) > kMaxNodeDepth) return fmt::format("its JSON nests deeper than {} levels", kMaxNodeDepth);
    const Json document = Json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object() || !document.contains("nodes")) return std::nullopt;
    return refusedNodeGraph(nodeChildren(document["nodes"]));
}

std::optional<std::string> refusedFbx(const std::string& path) {
    const std::optional<std::string> bytes = readWhole(path);
    if (!bytes) return std::nullopt;
    const bool binary = bytes->starts_with(kFbxMagic) && bytes->size() >= kFbxMagic.size() + kFbxVersionBytes;
    const FbxLinks found = binary ? binaryFbxLinks(*bytes) : textFbxLinks(*bytes);
    std::unordered_map<int64_t, size_t> modelNumbers;
    for (const int64_t id : found.models)
        modelNumbers.emplace(id, modelNumbers.size());
    std::vector<int64_t> ids(modelNumbers.size());
    for (const auto& [id, number] : modelNumbers)
        ids[number] = id;
    std::vector<std::vector<size_t>> children(ids.size());
    for (const auto& [child, parent] : found.links) {
        const auto from = modelNumbers.find(child), to = modelNumbers.find(parent);
        if (from != modelNumbers.end() && to != modelNumbers.end()) children[to->second].push_back(from->second);
    }
    return refusedNodeGraph(children, [&](size_t model) { return fmt::format("model {}", ids[model]); });
}

std::optional<GltfWithoutBrokenImages> gltfWithoutBrokenImages(const std::string& path, bool binary) {
    const std::optional<std::string> bytes = binary ? readWhole(path) : readText(path);
    if (!bytes) return std::nullopt;
    const std::string json = binary ? glbJson(*bytes).first : std::string();
    Json document = Json::parse(binary ? json : *bytes, nullptr, false);
    if (document.is_discarded() || !document.is_object() || !document.contains("images")) return std::nullopt;
    // glTF 2.0 lists its images; glTF 1.0 names them.
    Json& images = document["images"];
    GltfWithoutBrokenImages mended;
    size_t index = 0;
    for (auto& [key, image] : images.items()) {
        const size_t number = index++;
        if (!image.is_object()) continue;
        std::string label = fmt::format("image {} of the file", number + 1);
        if (image.contains("name") && image["name"].is_string() && !image["name"].get_ref<const std::string&>().empty())
            label = fmt::format("image “{}”", image["name"].get<std::string>());
        else if (images.is_object())
            label = fmt::format("image “{}”", key);
        const bool hasUri = image.contains("uri") && image["uri"].is_string();
        if (hasUri && isBrokenBase64DataUri(image["uri"].get_ref<const std::string&>())) {
            // Emptied rather than removed: an image needs a URI or a buffer view, and empty base64 gives no bytes.
            std::string& uri = image["uri"].get_ref<std::string&>();
            uri.erase(uri.find(',') + 1);
            mended.leftOut.push_back(std::move(label));
            continue;
        }
        // assimp embeds the images that hold their bytes in the file, those of empty data excepted.
        const bool inData = hasUri && image["uri"].get_ref<const std::string&>().starts_with("data:") &&
                            !image["uri"].get_ref<const std::string&>().ends_with(",");
        if (inData || image.contains("bufferView")) mended.embedded.push_back(std::move(label));
    }
    if (!mended.leftOut.empty()) mended.bytes = binary ? glbWithJson(*bytes, document.dump()) : document.dump();
    return mended;
}

std::optional<std::string> refusedNodeTree(const aiNode& root) {
    if (nodeDepth(root) > kMaxNodeDepth) return fmt::format("its node tree nests deeper than {} levels", kMaxNodeDepth);
    return std::nullopt;
}

std::optional<std::string> unfinishedRecord(const std::string& path, const std::string& extension) {
    if (extension != ".stl" && extension != ".obj" && extension != ".gltf" && extension != ".fbx") return std::nullopt;
    const std::optional<std::string> bytes = extension == ".fbx" ? readWhole(path) : readText(path);
    if (!bytes) return std::nullopt;
    if (extension == ".fbx") return unfinishedFbx(*bytes);
    if (extension == ".gltf") {
        const std::optional<JsonFault> fault = gltfJsonFault(*bytes, false);
        return fault && fault->cut ? std::optional<std::string>("inside its JSON") : std::nullopt;
    }
    return extension == ".stl" ? unfinishedStl(*bytes) : unfinishedObj(*bytes);
}

std::optional<std::string> unreadableRecord(const std::string& path, const std::string& extension) {
    if (extension != ".stl" && extension != ".obj" && extension != ".gltf" && extension != ".glb") return std::nullopt;
    const std::optional<std::string> bytes = extension == ".glb" ? readWhole(path) : readText(path);
    if (!bytes) return std::nullopt;
    const std::string name = std::filesystem::path(path).filename().string();
    if (extension == ".gltf" || extension == ".glb") {
        const std::optional<JsonFault> fault = gltfJsonFault(*bytes, extension == ".glb");
        if (!fault) return std::nullopt;
        if (fault->reason.empty()) return fmt::format("{} holds no JSON", name);
        return fmt::format("the JSON of {} cannot be read: {}", name, fault->reason);
    }
    return extension == ".stl" ? misfitStl(*bytes, name) : badObjIndex(*bytes, name);
}

std::optional<std::string> withoutByteOrderMark(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string start(kByteOrderMark.size(), '\0');
    if (!file.read(start.data(), std::streamsize(start.size())) || start != kByteOrderMark) return std::nullopt;
    std::optional<std::string> text = readWhole(path);
    if (!text || !isMarkedText(*text)) return std::nullopt;
    text->erase(0, kByteOrderMark.size());
    return text;
}

std::optional<std::string> binaryStlWithPlainHeader(const std::string& path) {
    std::optional<std::string> bytes = readWhole(path);
    if (!bytes || !isBinaryStl(*bytes) || !bytes->starts_with(kByteOrderMark)) return std::nullopt;
    bytes->replace(0, kByteOrderMark.size(), kByteOrderMark.size(), ' ');
    return bytes;
}
