/*
 * Parses a binary FBX held in memory into a tree of records, rewrites the geometry in that tree,
 * deflates its larger plain arrays and writes the whole out again with new offsets. reframeFbx
 * runs the steps in order: Reader builds the tree, joinPoints and mapLayersByPoint edit it,
 * deflateArrays packs the marked arrays, and Writer lays the records out. Names and unchanged
 * properties are views into the input bytes, which therefore must outlive the tree. Edits come
 * before the arrays are collected, because the collected pointers reach into the tree.
 * deflateStreams does the packing: it cuts the inputs into blocks, deflates these in parallel and
 * joins them into one zlib stream per input.
 */
#include "exchange/formats/fbx/FbxContainer.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/async/ParallelFor.h"
#include "exchange/formats/flatten/FlatScene.h"

namespace formats {
namespace {

// The length is given because the text holds null bytes; built from the literal alone, the view
// would end at the first of them, after 20 characters.
constexpr std::string_view fbxMagic{"Kaydara FBX Binary  \0\x1a\0", 23};
// The 23 bytes of the magic, then the version as a 32-bit number.
constexpr std::size_t fileHeaderBytes = 27;
// Files below this version use 32-bit numbers in their record headers, which the 25-byte layout
// below cannot read, so reframeFbx turns them down.
constexpr std::uint32_t firstLongOffsetVersion = 7500;
/// End offset, property count and property bytes as 64-bit numbers, then the name's length.
constexpr std::size_t recordHeaderBytes = 25;
/// The footer after the last top-level record: an id and four zero bytes, padding, then the version, 120 zero bytes
/// and the closing magic.
constexpr std::size_t footerHeadBytes = 20;
// Counted back from the end of the file, since the padding before this part varies in length.
constexpr std::size_t footerTailBytes = 4 + 120 + 16;
// The second byte of the zlib header that deflateStreams writes states this level, so the two
// change together.
constexpr int deflateLevel = 1;
// Goes into the second field of an array's header, where 0 means plain values.
constexpr std::uint32_t deflateEncoding = 1;

// One value of a record. `raw` views either the input or `owned`; moving a property keeps that
// view good, because a moved vector hands over its buffer, whereas a copy would still view the
// original's bytes.
struct Property {
    char type;
    /// The property's bytes after its type code, as read or as `owned` holds them.
    std::span<const std::byte> raw;
    std::vector<std::byte> owned;
    /// For an array to deflate: its deflated bytes, filled in later.
    std::vector<std::byte> deflated;
    // While this is set, Writer emits `deflated` in place of `raw`, so deflateArrays has to run
    // between marking and writing.
    bool deflate = false;
};

struct Record {
    // A view into the input, not a copy.
    std::string_view name;
    std::vector<Property> properties;
    std::vector<Record> children;
};

// Copies the value out because FBX fields lie at any offset, aligned or not. It takes the bytes in
// the host's order and checks no range: the caller makes sure that `at` plus the value's size lies
// inside.
template <class T>
T load(std::span<const std::byte> bytes, std::size_t at) {
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

class Reader {
public:
    explicit Reader(std::span<const std::byte> bytes) : m_bytes(bytes) {}

    /// The records from `at` up to a null record or `end`; `at` moves past them and the null record.
    usd::Result<std::vector<Record>> readList(std::size_t& at, std::size_t end, int depth) {
        std::vector<Record> records;
        // Each level of nesting is a call of its own, so the limit keeps a deeply nested file from
        // exhausting the stack.
        if (depth > maxDepth) return fail("records nested too deep");
        while (at < end) {
            if (end - at < recordHeaderBytes) return fail("a record header past its list");
            const auto endOffset = load<std::uint64_t>(m_bytes, at);
            const auto count = load<std::uint64_t>(m_bytes, at + 8);
            const auto propertyBytes = load<std::uint64_t>(m_bytes, at + 16);
            const auto nameLength = static_cast<std::size_t>(m_bytes[at + 24]);
            // A header of zeros closes a list. At the top level this is what stops the reading
            // before the footer, and `at` is left on the footer's first byte.
            if (endOffset == 0 && count == 0 && propertyBytes == 0 && nameLength == 0) {
                at += recordHeaderBytes;
                return records;
            }
            // End offsets count from the start of the file, not from the record, so they compare
            // directly with `at` and `end`.
            if (endOffset > end || endOffset < at + recordHeaderBytes + nameLength + propertyBytes)
                return fail("a record's end offset outside its list");
            Record record;
            const std::size_t nameAt = at + recordHeaderBytes;
            record.name = {reinterpret_cast<const char*>(m_bytes.data() + nameAt), nameLength};
            std::size_t cursor = nameAt + nameLength;
            const std::size_t propertiesEnd = cursor + propertyBytes;
            for (std::uint64_t p = 0; p < count; ++p) {
                usd::Result<Property> property = readProperty(cursor, propertiesEnd);
                if (!property) return usd::Error{property.error()};
                record.properties.push_back(std::move(*property));
            }
            // Children start right where the properties end, so a mismatch here would make the
            // next read take property bytes for a record header.
            if (cursor != propertiesEnd) return fail("a record's properties do not fill their length");
            // A record without children has its cursor at `endOffset` already, and the call
            // returns an empty list at once.
            auto children = readList(cursor, endOffset, depth + 1);
            if (!children) return usd::Error{children.error()};
            record.children = std::move(*children);
            // Continues from the stated end rather than from the cursor, which may have stopped
            // earlier at the children's null record.
            at = endOffset;
            records.push_back(std::move(record));
        }
        return records;
    }

private:
    static constexpr int maxDepth = 64;

    usd::Error fail(std::string_view what) const { return writerError(exportError, fmt::format("FBX ({})", what)); }

    // Reads the type code, works out how many bytes follow it and takes a view of them; `at` moves
    // only on success. Scalars have a fixed size, while strings and raw data carry a 32-bit length
    // first. Arrays carry count, encoding and byte length: nine plain doubles have count 9 and
    // byte length 72, so `raw` spans 12 + 72 = 84 bytes.
    usd::Result<Property> readProperty(std::size_t& at, std::size_t end) {
        if (at >= end) return fail("a property past its record");
        Property property{.type = static_cast<char>(m_bytes[at]), .raw = {}};
        const std::size_t from = at + 1;
        std::size_t length = 0;
        switch (property.type) {
            case 'C': length = 1; break;
            case 'Y': length = 2; break;
            case 'I':
            case 'F': length = 4; break;
            case 'D':
            case 'L': length = 8; break;
            case 'S':
            case 'R':
                if (end - from < 4) return fail("a string header past its record");
                length = 4 + load<std::uint32_t>(m_bytes, from);
                break;
            case 'f':
            case 'd':
            case 'l':
            case 'i':
            case 'b': {
                if (end - from < 12) return fail("an array header past its record");
                length = 12 + load<std::uint32_t>(m_bytes, from + 8);
                const auto encoding = load<std::uint32_t>(m_bytes, from + 4);
                // Arrays that are deflated already pass through as they are, and short ones stay
                // plain.
                property.deflate = encoding == 0 && length - 12 >= deflatedArrayBytes;
                break;
            }
            default: return fail(fmt::format("a property of type {:#x}", static_cast<unsigned>(property.type)));
        }
        if (end - from < length) return fail("a property past its record");
        property.raw = m_bytes.subspan(from, length);
        at = from + length;
        return property;
    }

    std::span<const std::byte> m_bytes;
};

// The first child of that name, or null. The pointer reaches into `children` and holds until that
// vector changes.
Record* childNamed(Record& record, std::string_view name) {
    const auto found = std::ranges::find_if(record.children, [&](const Record& child) { return child.name == name; });
    return found == record.children.end() ? nullptr : &*found;
}

/// The one plain array of this type that the record holds.
const Property* plainArray(const Record* record, char type) {
    // Accepts null so that a childNamed result can be passed straight in; a missing child and an
    // unsuitable one then look the same to the caller.
    if (!record || record->properties.size() != 1) return nullptr;
    const Property& property = record->properties.front();
    if (property.type != type || property.raw.size() < 12 || load<std::uint32_t>(property.raw, 4) != 0) return nullptr;
    return &property;
}

// Compares past the 4-byte length that precedes a string's characters. Null gives false, which
// lets callers chain it with childNamed.
bool holdsText(const Record* record, std::string_view text) {
    if (!record || record->properties.size() != 1 || record->properties.front().type != 'S') return false;
    const std::span<const std::byte> raw = record->properties.front().raw;
    return raw.size() == 4 + text.size() && std::memcmp(raw.data() + 4, text.data(), text.size()) == 0;
}

void setOwned(Property& property, std::vector<std::byte> bytes) {
    property.owned = std::move(bytes);
    // Taken after the move, so that the view follows the new buffer instead of the bytes it
    // replaces.
    property.raw = property.owned;
}

void setText(Property& property, std::string_view text) {
    std::vector<std::byte> bytes(4 + text.size());
    const auto length = static_cast<std::uint32_t>(text.size());
    std::memcpy(bytes.data(), &length, 4);
    std::memcpy(bytes.data() + 4, text.data(), text.size());
    setOwned(property, std::move(bytes));
}

/// Gives normals and colours once for each point where every corner of the point has the same, as "ByVertice":
/// assimp writes them for every corner of every polygon, six times over on a closed triangle mesh. A layer whose
/// corners differ at some point, such as the normals of a hard edge, stays as it is.
void mapLayersByPoint(Record& geometry) {
    const Property* vertices = plainArray(childNamed(geometry, "Vertices"), 'd');
    const Property* cornerPoints = plainArray(childNamed(geometry, "PolygonVertexIndex"), 'i');
    if (!vertices || !cornerPoints) return;
    const std::size_t points = load<std::uint32_t>(vertices->raw, 0) / 3;
    const std::size_t corners = load<std::uint32_t>(cornerPoints->raw, 0);
    // The count comes from the array's header, so it is checked against the bytes present before
    // the loop reads by it.
    if (cornerPoints->raw.size() != 12 + 4 * corners) return;
    // The point of each corner, with the polygon ends decoded: a triangle on points 0, 1, 2 is
    // stored as 0, 1, -3, and ~(-3) gives 2.
    std::vector<std::uint32_t> pointOf(corners);
    for (std::size_t c = 0; c < corners; ++c) {
        const auto index = load<std::int32_t>(cornerPoints->raw, 12 + 4 * c);
        // The last corner of a polygon is written as its bits inverted.
        pointOf[c] = static_cast<std::uint32_t>(index < 0 ? ~index : index);
        if (pointOf[c] >= points) return;
    }
    for (Record& layer : geometry.children) {
        const std::string_view values = layer.name == "LayerElementNormal"  ? "Normals"
                                        : layer.name == "LayerElementColor" ? "Colors"
                                                                            : "";
        if (values.empty()) continue;
        Record* mapping = childNamed(layer, "MappingInformationType");
        Record* array = childNamed(layer, values);
        // With another mapping or with an index array, the values would not stand one per corner
        // in corner order, which the loop below relies on.
        if (!holdsText(mapping, "ByPolygonVertex") ||
            !holdsText(childNamed(layer, "ReferenceInformationType"), "Direct"))
            continue;
        const Property* perCorner = plainArray(array, 'd');
        if (!perCorner || corners == 0) continue;
        const std::size_t count = load<std::uint32_t>(perCorner->raw, 0);
        // Values per corner: 108 numbers over 36 corners give 3, for a normal, and 144 give 4, for
        // a colour. A count that does not divide evenly fails the next check.
        const std::size_t width = count / corners;
        if (width == 0 || count != width * corners || perCorner->raw.size() != 12 + 8 * count) continue;
        const std::size_t stride = 8 * width;
        std::vector<std::byte> perPoint(12 + stride * points, std::byte{0});
        std::vector<bool> seen(points, false);
        bool shared = true;
        // The first corner to reach a point stores its value there, and later ones must match it
        // byte for byte, so even 0.0 and -0.0 count as different. One mismatch ends the loop and
        // leaves the layer per corner. Points without a corner keep zeros.
        for (std::size_t c = 0; c < corners && shared; ++c) {
            const std::byte* value = perCorner->raw.data() + 12 + stride * c;
            std::byte* slot = perPoint.data() + 12 + stride * pointOf[c];
            if (!seen[pointOf[c]])
                std::memcpy(slot, value, stride);
            else
                shared = std::memcmp(slot, value, stride) == 0;
            seen[pointOf[c]] = true;
        }
        if (!shared) continue;
        // Fills in count and byte length; the encoding between them is already 0 from the buffer's
        // initial zeros. For a cube with 8 points and 36 corners, normals shrink from 864 bytes to
        // 3 * 8 * 8 = 192.
        const auto length = static_cast<std::uint32_t>(width * points);
        const auto bytes = static_cast<std::uint32_t>(stride * points);
        std::memcpy(perPoint.data(), &length, 4);
        std::memcpy(perPoint.data() + 8, &bytes, 4);
        Property& replaced = array->properties.front();
        setOwned(replaced, std::move(perPoint));
        // Decided anew, since the shorter array may have fallen below the threshold that the old
        // one met.
        replaced.deflate = bytes >= deflatedArrayBytes;
        // The mapping name has to change along with the values, or a reader would look them up by
        // corner in an array that now has one entry per point.
        setText(mapping->properties.front(), "ByVertice");
    }
}

/// An array property of plain values, its header (count, encoding 0, byte length) before them.
template <class T>
void setArray(Property& property, std::span<const T> values) {
    std::vector<std::byte> bytes(12 + sizeof(T) * values.size());
    const auto count = static_cast<std::uint32_t>(values.size());
    const auto length = static_cast<std::uint32_t>(sizeof(T) * values.size());
    std::memcpy(bytes.data(), &count, 4);
    std::memcpy(bytes.data() + 8, &length, 4);
    // An empty span may have a null data pointer, which memcpy must not be given.
    if (!values.empty()) std::memcpy(bytes.data() + 12, values.data(), length);
    setOwned(property, std::move(bytes));
    property.deflate = length >= deflatedArrayBytes;
}

/// Points the geometry's corners at the mesh's own points: assimp gives every vertex that differs in any attribute a
/// point of its own, which tears the surface apart along each UV seam. Nothing changes unless every corner stands
/// where its point does.
void joinPoints(Record& geometry, const MeshPoints& mesh) {
    Record* verticesRecord = childNamed(geometry, "Vertices");
    Record* cornersRecord = childNamed(geometry, "PolygonVertexIndex");
    const Property* vertices = plainArray(verticesRecord, 'd');
    const Property* cornerPoints = plainArray(cornersRecord, 'i');
    if (!vertices || !cornerPoints) return;
    const std::size_t written = load<std::uint32_t>(vertices->raw, 0) / 3;
    const std::size_t corners = load<std::uint32_t>(cornerPoints->raw, 0);
    if (vertices->raw.size() != 12 + 24 * written || cornerPoints->raw.size() != 12 + 4 * corners ||
        corners != mesh.corners.size())
        return;
    // The new index of each mesh point, or -1 until a corner uses it. Points are numbered in order
    // of first use, and those that no corner uses are left out.
    std::vector<std::int32_t> renumbered(mesh.points.size(), -1);
    std::vector<double> positions;
    std::vector<std::int32_t> joined(corners);
    for (std::size_t c = 0; c < corners; ++c) {
        const auto index = load<std::int32_t>(cornerPoints->raw, 12 + 4 * c);
        const auto vertex = static_cast<std::size_t>(index < 0 ? ~index : index);
        const auto point = static_cast<std::size_t>(mesh.corners[c]);
        if (vertex >= written || point >= mesh.points.size()) return;
        // Compares exactly, with the mesh's coordinates widened to double; a scaled or reordered
        // geometry fails here and is left alone.
        for (std::size_t k = 0; k < 3; ++k)
            if (load<double>(vertices->raw, 12 + 24 * vertex + 8 * k) != double(mesh.points[point][k])) return;
        if (renumbered[point] < 0) {
            renumbered[point] = static_cast<std::int32_t>(positions.size() / 3);
            for (std::size_t k = 0; k < 3; ++k)
                positions.push_back(double(mesh.points[point][k]));
        }
        // Keeps the polygon ends where the file has them: a last corner whose point is now 5 is
        // written as ~5, which is -6.
        joined[c] = index < 0 ? ~renumbered[point] : renumbered[point];
    }
    // Both arrays are replaced only after the loop has accepted every corner. Until then
    // `vertices` and `cornerPoints` still read the old bytes, and an early return leaves the
    // geometry untouched.
    setArray<double>(verticesRecord->properties.front(), positions);
    setArray<std::int32_t>(cornersRecord->properties.front(), joined);
}

void mapGeometryLayersByPoint(std::vector<Record>& records, std::span<const MeshPoints> meshes) {
    for (Record& record : records) {
        if (record.name != "Objects") continue;
        std::size_t geometries = 0;
        for (Record& object : record.children) {
            if (object.name != "Geometry") continue;
            // The nth geometry is paired with the nth mesh, so `meshes` must follow the file's
            // order; geometries beyond its end skip this step. Joining comes first, because
            // corners can share a layer value by point only once they share the point.
            if (geometries < meshes.size()) joinPoints(object, meshes[geometries]);
            ++geometries;
            mapLayersByPoint(object);
        }
    }
}

// Gathers pointers to the marked properties, parents before children. Adding, removing or moving
// records afterwards would leave the pointers dangling.
void collectArrays(std::vector<Record>& records, std::vector<Property*>& arrays) {
    for (Record& record : records) {
        for (Property& property : record.properties)
            if (property.deflate) arrays.push_back(&property);
        collectArrays(record.children, arrays);
    }
}

/// Deflates every array; false when zlib fails on one.
bool deflateArrays(const std::vector<Property*>& arrays) {
    std::vector<std::span<const std::byte>> inputs;
    inputs.reserve(arrays.size());
    for (const Property* property : arrays)
        inputs.push_back(property->raw.subspan(12));
    std::optional<std::vector<std::vector<std::byte>>> streams = deflateStreams(inputs);
    if (!streams) return false;
    for (std::size_t i = 0; i < arrays.size(); ++i) {
        Property& property = *arrays[i];
        const std::vector<std::byte>& stream = (*streams)[i];
        // The array header has just 32 bits for the compressed length.
        if (stream.size() > 0xFFFF'FFFFull) return false;
        property.deflated.resize(12 + stream.size());
        // The count stays that of the unpacked values, while the length becomes that of the
        // stream, so a reader knows both sizes.
        std::memcpy(property.deflated.data(), property.raw.data(), 4);
        std::memcpy(property.deflated.data() + 4, &deflateEncoding, 4);
        const auto compressed = static_cast<std::uint32_t>(stream.size());
        std::memcpy(property.deflated.data() + 8, &compressed, 4);
        std::memcpy(property.deflated.data() + 12, stream.data(), stream.size());
    }
    return true;
}

class Writer {
public:
    explicit Writer(std::vector<std::byte>& out) : m_out(out) {}

    // Ends the list with a null record of 25 zero bytes, at the top level and for children alike,
    // as readList expects.
    void writeList(const std::vector<Record>& records) {
        for (const Record& record : records)
            writeRecord(record);
        m_out.insert(m_out.end(), recordHeaderBytes, std::byte{0});
    }

private:
    template <class T>
    void put(T value) {
        const auto* bytes = reinterpret_cast<const std::byte*>(&value);
        m_out.insert(m_out.end(), bytes, bytes + sizeof value);
    }

    // Writes zeros for the end offset and property length, then patches them once the sizes are
    // known. A record at byte 27 with a 7-letter name, no properties and no children ends at 27 +
    // 25 + 7 = 59.
    void writeRecord(const Record& record) {
        const std::size_t start = m_out.size();
        put<std::uint64_t>(0);
        put<std::uint64_t>(record.properties.size());
        put<std::uint64_t>(0);
        put(static_cast<std::uint8_t>(record.name.size()));
        const auto* name = reinterpret_cast<const std::byte*>(record.name.data());
        m_out.insert(m_out.end(), name, name + record.name.size());
        const std::size_t propertiesStart = m_out.size();
        for (const Property& property : record.properties) {
            m_out.push_back(static_cast<std::byte>(property.type));
            if (property.deflate)
                m_out.insert(m_out.end(), property.deflated.begin(), property.deflated.end());
            else
                m_out.insert(m_out.end(), property.raw.begin(), property.raw.end());
        }
        const std::uint64_t propertyBytes = m_out.size() - propertiesStart;
        // Addressed through `start` and a fresh data pointer, because the insertions above may
        // have moved the buffer.
        std::memcpy(m_out.data() + start + 16, &propertyBytes, sizeof propertyBytes);
        if (!record.children.empty()) writeList(record.children);
        const std::uint64_t end = m_out.size();
        std::memcpy(m_out.data() + start, &end, sizeof end);
    }

    std::vector<std::byte>& m_out;
};

} // namespace

std::optional<std::vector<std::vector<std::byte>>> deflateStreams(std::span<const std::span<const std::byte>> inputs) {
    // Deflate's window: a block that starts from this much of the input before it finds the same matches.
    constexpr std::size_t windowBytes = 32 << 10;
    struct Block {
        std::size_t input;
        std::size_t begin;
        std::size_t end;
        bool last;
        std::vector<std::byte> deflated;
        uLong adler = 0;
    };
    // Ordered by input and then by position, which the joining below relies on. An input of two
    // and a half block sizes gives three blocks, the last of them half full.
    std::vector<Block> blocks;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::size_t length = inputs[i].size();
        std::size_t begin = 0;
        // Runs at least once, so that an empty input still gets one last block and thereby a
        // complete stream.
        do {
            const std::size_t end = std::min(length, begin + deflateBlockBytes);
            blocks.push_back({i, begin, end, end == length, {}, 0});
            begin = end;
        } while (begin < inputs[i].size());
    }
    std::atomic<bool> failed = false;
    // Each task writes to its own block and reads the shared inputs; `failed` is the one variable
    // they all may set, hence atomic.
    morvane::parallelForRange(blocks.size(), blocks.size(), [&](std::size_t b) {
        Block& block = blocks[b];
        const std::span<const std::byte> input = inputs[block.input];
        const auto* data = reinterpret_cast<const Bytef*>(input.data());
        const auto length = static_cast<uInt>(block.end - block.begin);
        z_stream stream{};
        // Raw deflate: the blocks' streams join into one behind a single header.
        if (deflateInit2(&stream, deflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            failed = true;
            return;
        }
        // Primes the block with the input just before it, up to 32 KiB. When the joined stream is
        // inflated, those bytes have just been produced, so matches reaching back across the
        // block's start resolve. The first block of an input has none.
        const std::size_t window = std::min(block.begin, windowBytes);
        if (window && deflateSetDictionary(&stream, data + block.begin - window, static_cast<uInt>(window)) != Z_OK) {
            failed = true;
        } else {
            // A flush that is not the last ends on a byte with an empty stored block, which the next block follows.
            block.deflated.resize(deflateBound(&stream, length) + 16);
            stream.next_in = const_cast<Bytef*>(data + block.begin);
            stream.avail_in = length;
            stream.next_out = reinterpret_cast<Bytef*>(block.deflated.data());
            stream.avail_out = static_cast<uInt>(block.deflated.size());
            const int result = deflate(&stream, block.last ? Z_FINISH : Z_SYNC_FLUSH);
            // Only the finishing call reports the end of the stream. A full output buffer counts
            // as failure too, since a flush may then have more to write.
            if ((block.last ? result != Z_STREAM_END : result != Z_OK) || stream.avail_in != 0 || stream.avail_out == 0)
                failed = true;
            block.deflated.resize(block.deflated.size() - stream.avail_out);
            // The checksum of this block alone, to be combined with its neighbours' later.
            block.adler = adler32(adler32(0, nullptr, 0), data + block.begin, length);
        }
        deflateEnd(&stream);
    });
    if (failed) return std::nullopt;

    std::vector<std::vector<std::byte>> streams(inputs.size());
    // Starts from the checksum of no data, which is 1, so that the first combination yields the
    // first block's own value.
    std::vector<uLong> adlers(inputs.size(), adler32(0, nullptr, 0));
    for (std::vector<std::byte>& stream : streams)
        // The zlib header of deflate with a 32 KiB window at the fastest level.
        stream = {std::byte{0x78}, std::byte{0x01}};
    for (const Block& block : blocks) {
        streams[block.input].insert(streams[block.input].end(), block.deflated.begin(), block.deflated.end());
        adlers[block.input] =
            adler32_combine(adlers[block.input], block.adler, static_cast<z_off_t>(block.end - block.begin));
    }
    // The zlib trailer holds the checksum of the unpacked input, highest byte first: 0x11E60398 is
    // appended as 11, E6, 03, 98.
    for (std::size_t i = 0; i < streams.size(); ++i)
        for (int shift = 24; shift >= 0; shift -= 8)
            streams[i].push_back(std::byte((adlers[i] >> shift) & 0xFF));
    return streams;
}

usd::Result<std::vector<std::byte>> reframeFbx(std::span<const std::byte> fbx, std::span<const MeshPoints> meshes) {
    const auto fail = [](std::string_view what) { return writerError(exportError, fmt::format("FBX ({})", what)); };
    if (fbx.size() < fileHeaderBytes || std::memcmp(fbx.data(), fbxMagic.data(), fbxMagic.size()) != 0)
        return fail("no binary FBX header");
    const auto version = load<std::uint32_t>(fbx, 23);
    if (version < firstLongOffsetVersion) return fail(fmt::format("version {} has 32-bit offsets", version));

    std::size_t at = fileHeaderBytes;
    usd::Result<std::vector<Record>> records = Reader(fbx).readList(at, fbx.size(), 0);
    if (!records) return usd::Error{records.error()};
    const std::span<const std::byte> footer = fbx.subspan(at);
    if (footer.size() < footerHeadBytes + footerTailBytes) return fail("no footer");

    // Must precede collectArrays: it replaces arrays and decides afresh which of them to deflate.
    mapGeometryLayersByPoint(*records, meshes);
    std::vector<Property*> arrays;
    collectArrays(*records, arrays);
    if (!deflateArrays(arrays)) return fail("an array that zlib cannot deflate");

    // Keeps the file header, version included, so the output states the same version as the input.
    std::vector<std::byte> out(fbx.begin(), fbx.begin() + fileHeaderBytes);
    out.reserve(fbx.size() / 4);
    Writer(out).writeList(*records);
    // The padding is as long as the footer's start lies short of a multiple of 16 bytes, or 16 at one, as assimp
    // and the format's own writers pad it.
    const std::size_t remainder = out.size() % 16;
    // The remainder was taken before this head is added, so the padding depends on where the
    // footer starts: at byte 1000 the remainder is 8 and 8 zeros follow the head, at 1008 it is 0
    // and 16 follow.
    out.insert(out.end(), footer.begin(), footer.begin() + footerHeadBytes);
    out.insert(out.end(), remainder == 0 ? 16 : 16 - remainder, std::byte{0});
    out.insert(out.end(), footer.end() - footerTailBytes, footer.end());
    return out;
}

} // namespace formats
