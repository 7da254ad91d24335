/*
 * Turns a layer into the bytes of a crate file, held in one growing buffer. Each spec is visited
 * in path order; its field values are packed into 64-bit reps, and values that do not fit in a rep
 * are appended to the buffer on the way. Tokens, strings, paths, fields and field sets are
 * meanwhile collected in tables without duplicates, and refer to one another by index. Once every
 * spec has been added and the path tree laid out, the tables are complete and are written as
 * sections. Failures travel as CrateFault exceptions up to the public entry point, which turns
 * them into an error result.
 */
#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

#include <fmt/format.h>

#include "libs/usd/Layer.h"
#include "libs/usd/Usdc.h"
#include "libs/usd/crate/Compression.h"
#include "libs/usd/crate/CrateFault.h"
#include "libs/usd/crate/Format.h"
#include "libs/usd/crate/KindDispatch.h"

namespace usd {

namespace crate {

// Room for tokens, paths, fields and specs beyond the arrays' own bytes.
constexpr std::size_t kStructureAllowance = std::size_t{1} << 20;

/// Builds a crate file in one buffer: values first, as they are met, then the structural sections and the table of
/// contents, then the bootstrap is filled in.
class Writer {
public:
    // Keeps a reference, not a copy, so the layer must outlive the writer.
    explicit Writer(const Layer& layer) : m_layer(layer) {}

    // Meant for one call per Writer: the buffer is moved out at the end, while the tables stay
    // filled with reps that hold offsets into it.
    std::vector<std::byte> write() {
        m_out.reserve(estimatedSize());
        // Holds the place of the bootstrap, so that every position in the buffer is already its
        // final file offset.
        m_out.resize(sizeof(Bootstrap));
        // Property paths store their name's token index negated, so no property name may take index 0.
        tokenIndex(Token());
        // Sorting makes the order of specs, and so the numbering of paths and tokens, depend on
        // the paths alone and not on the order in which the layer lists them.
        std::vector<ScenePath> paths = m_layer.specPaths();
        std::sort(paths.begin(), paths.end());
        for (const ScenePath& path : paths)
            addSpec(path);
        // The tree's element names are tokens too, so it is laid out before the tokens are written.
        layOutPathTree();

        std::vector<Section> sections;
        // Measures a section by the buffer's size before and after the callback, so a callback may
        // append as much as it likes but must not write elsewhere. The name must fit in the
        // entry's fixed-size array.
        const auto section = [&](std::string_view name, auto&& writeSection) {
            Section entry;
            std::memcpy(entry.name.data(), name.data(), name.size());
            entry.start = static_cast<std::int64_t>(m_out.size());
            writeSection();
            entry.size = static_cast<std::int64_t>(m_out.size()) - entry.start;
            sections.push_back(entry);
        };
        // From here on the tables are only read. A section writer that added a token or path would
        // leave the sections already written incomplete.
        section(tokensSection, [&] { writeTokens(); });
        section(stringsSection, [&] { writeStrings(); });
        section(fieldsSection, [&] { writeFields(); });
        section(fieldSetsSection, [&] { writeFieldSets(); });
        section(pathsSection, [&] { writePaths(); });
        section(specsSection, [&] { writeSpecs(); });

        Bootstrap boot;
        std::memcpy(boot.ident.data(), magic.data(), magic.size());
        // Can be chosen only now, because the flag is set while values are packed.
        const Version version = m_holdsTimeCodes ? timeCodeVersion : writtenVersion;
        boot.version = {version.major, version.minor, version.patch};
        // Must be read before the section count is appended, since the table of contents starts
        // with that count.
        boot.tocOffset = static_cast<std::int64_t>(m_out.size());
        append(static_cast<std::uint64_t>(sections.size()));
        for (const Section& entry : sections)
            append(entry);
        std::memcpy(m_out.data(), &boot, sizeof(boot));
        return std::move(m_out);
    }

private:
    struct SpecEntry {
        std::uint32_t path = 0;
        std::uint32_t fieldSet = 0;
        std::uint32_t type = 0;
    };

    /// Enough room for the arrays as they lie in memory, so that the buffer grows once; pages that stay unused cost
    /// nothing.
    std::size_t estimatedSize() const {
        // Only a reservation: an array of 1000 floats adds 4000 bytes here, and if the guess falls
        // short the buffer still grows as needed.
        std::size_t bytes = sizeof(Bootstrap) + kStructureAllowance;
        for (const ScenePath& path : m_layer.specPaths())
            for (const Field& field : m_layer.fields(path))
                if (field.value.isArray())
                    bytes += withKindType(
                        field.value.kind(),
                        [&](auto kindType) { return field.value.size() * sizeof(typename decltype(kindType)::type); },
                        [] { return std::size_t{0}; });
        return bytes;
    }

    // Output.

    template <class T>
    void append(const T& value) {
        // Values go out as they lie in memory, in the host's byte order, so a type that owns
        // memory elsewhere would write a pointer instead of its content.
        static_assert(std::is_trivially_copyable_v<T>);
        appendBytes(std::as_bytes(std::span(&value, 1)));
    }
    void appendBytes(std::span<const std::byte> bytes) { m_out.insert(m_out.end(), bytes.begin(), bytes.end()); }
    // Pads with zero bytes up to the next multiple: with an alignment of 8, size 21 gives (21 + 7)
    // / 8 * 8 = 24, and size 24 stays as it is.
    void alignTo(std::size_t alignment) { m_out.resize((m_out.size() + alignment - 1) / alignment * alignment); }
    std::uint64_t tell() const { return m_out.size(); }
    /// Reserves a signed offset at the current position, for `patchOffsetFrom` to fill in once its target is known.
    std::uint64_t reserveOffset() {
        // A position is handed out rather than a pointer, because later appends may move the
        // buffer.
        const std::uint64_t at = tell();
        append(std::int64_t{0});
        return at;
    }
    // The distance counts from the start of the slot itself. A slot at 100 followed by 40 bytes of
    // data is patched at position 148 and gets 48. The copy goes through memcpy because the slot
    // need not be aligned.
    void patchOffsetFrom(std::uint64_t at) {
        const auto distance = static_cast<std::int64_t>(tell() - at);
        std::memcpy(m_out.data() + at, &distance, sizeof(distance));
    }

    template <class Int>
    void appendCompressedIntegers(std::span<const Int> values) {
        // Only the compressed byte count is written in front. The number of integers is not, so
        // each caller writes it beforehand.
        const std::vector<std::byte> compressed = compressIntegers<Int>(values);
        append(static_cast<std::uint64_t>(compressed.size()));
        appendBytes(compressed);
    }

    // Tables.

    std::uint32_t tokenIndex(Token token) {
        // The token table separates its entries with NUL, so a text that holds one is stored with the replacement
        // character in its place, as bytes that are not UTF-8 are shown.
        if (token.view().find('\0') != std::string_view::npos) token = Token(crateStorableText(token.view()));
        // The current table size is the index a new token would get, so an index is always the
        // token's position in m_tokens. A token already known keeps its first index, and the
        // offered one is dropped.
        const auto [at, added] = m_tokenIndices.try_emplace(token, static_cast<std::uint32_t>(m_tokens.size()));
        if (added) m_tokens.push_back(token);
        return at->second;
    }
    // A string is stored as an index into m_strings, whose entry is in turn a token index. Two
    // texts that differ only in NUL against the replacement character thus get two string entries
    // that share one token.
    std::uint32_t stringIndex(const std::string& text) {
        const auto [at, added] = m_stringIndices.try_emplace(text, static_cast<std::uint32_t>(m_strings.size()));
        if (added) m_strings.push_back(tokenIndex(Token(text)));
        return at->second;
    }
    /// Paths in values may be relative in memory; the file holds them absolute, anchored at the prim that holds them.
    std::uint32_t pathIndex(const ScenePath& given) {
        // An empty path is kept as it is and gets an index of its own. An empty result from a path
        // that was not empty means that it could not be anchored, which is the failure thrown
        // below.
        const ScenePath path = given.empty() || given.isAbsolute() ? given : given.makeAbsolute(m_anchor);
        if (!given.empty() && path.empty())
            throw CrateFault(fmt::format("the path {} climbs above the root", given.text()));
        if (const auto known = m_pathIndices.find(path); known != m_pathIndices.end()) return known->second;
        // Adds missing ancestors first, so that every path has its parent in the table when the
        // tree is built. If /A/B is the first path met, then / gets 0, /A gets 1 and /A/B gets 2.
        // The index is taken after this call because the recursion itself grows m_paths.
        if (!path.empty() && !path.isAbsoluteRoot()) pathIndex(path.parent());
        const auto index = static_cast<std::uint32_t>(m_paths.size());
        m_pathIndices.emplace(path, index);
        m_paths.push_back(path);
        return index;
    }

    /// The fields to write at a path; the pseudo-root's sublayers always come with one offset each, identity where none
    /// is authored, since USD reads a sublayer's offset by its index.
    std::vector<Field> fieldsToWrite(const ScenePath& path) const {
        std::vector<Field> fields = m_layer.fields(path);
        const FieldNames& names = fieldNames();
        if (!path.isAbsoluteRoot() || !m_layer.field(path, names.subLayers)) return fields;
        // Any authored offsets are removed before the completed list is added, so that the field
        // occurs once in the set.
        std::erase_if(fields, [&](const Field& field) { return field.name == names.subLayerOffsets; });
        fields.push_back({names.subLayerOffsets, Value(m_layer.subLayerOffsets())});
        return fields;
    }

    void addSpec(const ScenePath& path) {
        // Has to be set before any value is packed, because pathIndex resolves relative paths in
        // values against it.
        m_anchor = path.primPath();
        SpecEntry spec;
        spec.path = pathIndex(path);
        spec.type = static_cast<std::uint32_t>(m_layer.specType(path));
        std::vector<std::uint32_t> fieldSet;
        for (const Field& field : fieldsToWrite(path)) {
            // Packing may append the value's bytes to the buffer; the rep then holds their offset.
            // Fields are shared by name and rep, so equal inline values share an entry, while
            // equal values stored out of line have different offsets and stay separate.
            const std::uint64_t rep = pack(field.value).bits;
            const auto key = std::pair{tokenIndex(field.name), rep};
            const auto [at, added] = m_fieldIndices.try_emplace(key, static_cast<std::uint32_t>(m_fields.size()));
            if (added) m_fields.push_back(key);
            fieldSet.push_back(at->second);
        }
        fieldSet.push_back(fieldSetEnd);
        // The key is the whole list with its terminator, and the value is where that list starts
        // in m_fieldSets. If the first set has two fields it takes slots 0 to 2, so the next
        // distinct set starts at 3. Specs with identical lists share one start.
        const auto [at, added] = m_fieldSetStarts.try_emplace(fieldSet, static_cast<std::uint32_t>(m_fieldSets.size()));
        if (added) m_fieldSets.insert(m_fieldSets.end(), fieldSet.begin(), fieldSet.end());
        spec.fieldSet = at->second;
        m_specs.push_back(spec);
    }

    // Values.

    static ValueRep rep(std::uint8_t type, std::uint64_t payload, std::uint64_t flags = 0) {
        // Masking the payload keeps it from spilling into the type and flag bits.
        return {flags | (std::uint64_t{type} << ValueRep::typeShift) | (payload & ValueRep::payloadMask)};
    }

    ValueRep pack(const Value& value);

    // Small values, and those that are just a table index, lie in the rep itself; the rest go to
    // the buffer and the rep holds their offset. For a Vec2h the first component takes the low 16
    // bits: (1.0, 2.0) has the bits 0x3C00 and 0x4000 and gives the payload 0x40003C00.
    template <class T>
    ValueRep packScalar(std::uint8_t type, const T& scalar) {
        if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::int32_t> ||
                      std::is_same_v<T, std::uint32_t>) {
            // The cast to 32 unsigned bits stops sign extension: -1 becomes the payload 0xFFFFFFFF
            // with the bits above it zero.
            return rep(type, static_cast<std::uint32_t>(scalar), ValueRep::inlinedBit);
        } else if constexpr (std::is_same_v<T, float>) {
            return rep(type, std::bit_cast<std::uint32_t>(scalar), ValueRep::inlinedBit);
        } else if constexpr (std::is_same_v<T, Half>) {
            return rep(type, scalar.bits, ValueRep::inlinedBit);
        } else if constexpr (std::is_same_v<T, Vec2h>) {
            // Values of four bytes or fewer always lie inline.
            return rep(type, scalar[0].bits | std::uint32_t{scalar[1].bits} << 16, ValueRep::inlinedBit);
        } else if constexpr (std::is_same_v<T, Token>) {
            return rep(type, tokenIndex(scalar), ValueRep::inlinedBit);
        } else if constexpr (std::is_same_v<T, std::string>) {
            return rep(type, stringIndex(scalar), ValueRep::inlinedBit);
        } else if constexpr (std::is_same_v<T, AssetPath>) {
            return rep(type, tokenIndex(Token(scalar.authored)), ValueRep::inlinedBit);
        } else if constexpr (std::is_enum_v<T>) {
            return rep(type, static_cast<std::uint32_t>(scalar), ValueRep::inlinedBit);
        } else if constexpr (std::is_same_v<T, ValueBlock>) {
            return rep(type, 0, ValueRep::inlinedBit);
        } else if constexpr (std::is_same_v<T, TimeSamples>) {
            return packTimeSamples(type, scalar);
        } else {
            // Aligns before the position is taken, so the offset in the rep points at the value
            // and not at the padding.
            alignTo(alignof(std::uint64_t));
            const std::uint64_t at = tell();
            element(scalar);
            return rep(type, at);
        }
    }

    // Layout: a slot, the times array, the rep of the times, a second slot, the data of the
    // samples, their count, and their reps. Each slot is patched to lead past the data of varying
    // length behind it.
    ValueRep packTimeSamples(std::uint8_t type, const TimeSamples& samples) {
        std::vector<double> times;
        for (const auto& [time, sample] : samples)
            times.push_back(time);
        const std::uint64_t at = tell();
        const std::uint64_t timesOffset = reserveOffset();
        const ValueRep timesRep = pack(Value(std::move(times)));
        patchOffsetFrom(timesOffset);
        append(timesRep.bits);
        const std::uint64_t valuesOffset = reserveOffset();
        // The reps are gathered first because packing a sample may append bytes of its own, which
        // would otherwise land between the reps.
        std::vector<std::uint64_t> reps;
        for (const auto& [time, sample] : samples)
            reps.push_back(pack(sample).bits);
        patchOffsetFrom(valuesOffset);
        append(static_cast<std::uint64_t>(reps.size()));
        for (std::uint64_t bits : reps)
            append(bits);
        return rep(type, at);
    }

    template <class T>
    ValueRep packArray(std::uint8_t type, const Array<T>& array) {
        // An empty array takes no bytes in the buffer: the array flag with payload 0 says it all.
        if (array.empty()) return rep(type, 0, ValueRep::arrayBit);
        alignTo(alignof(std::uint64_t));
        const std::uint64_t at = tell();
        append(static_cast<std::uint64_t>(array.size()));
        if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::uint32_t> ||
                      std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>) {
            // The element count stands uncompressed in front in both forms, and the flag in the
            // rep tells them apart. Unsigned arrays are viewed as signed integers of the same
            // width, which keeps their bits.
            if (array.size() >= minCompressedArraySize) {
                using Signed = std::make_signed_t<T>;
                appendCompressedIntegers<Signed>({reinterpret_cast<const Signed*>(array.data()), array.size()});
                return rep(type, at, ValueRep::arrayBit | ValueRep::compressedBit);
            }
        }
        if constexpr (isPlainData<T>) {
            appendBytes(std::as_bytes(array.span()));
        } else {
            for (const T& item : array)
                element(item);
        }
        return rep(type, at, ValueRep::arrayBit);
    }

    /// One value as crate files write it out of line.
    template <class T>
    void element(const T& value) {
        // Tested first, so a plain type is copied whole and never reaches a later branch.
        // Containers recurse through this method, and entries that are strings, tokens or paths
        // are added to the tables on the way.
        if constexpr (isPlainData<T>) {
            append(value);
        } else if constexpr (std::is_same_v<T, bool>) {
            append(static_cast<std::uint8_t>(value));
        } else if constexpr (std::is_same_v<T, std::string>) {
            append(stringIndex(value));
        } else if constexpr (std::is_same_v<T, Token>) {
            append(tokenIndex(value));
        } else if constexpr (std::is_same_v<T, AssetPath>) {
            // Inline, an asset path is a token; out of line, as in arrays, it is a string.
            append(stringIndex(value.authored));
        } else if constexpr (std::is_same_v<T, ScenePath>) {
            append(pathIndex(value));
        } else if constexpr (std::is_enum_v<T>) {
            append(static_cast<std::uint32_t>(value));
        } else if constexpr (std::is_same_v<T, LayerOffset>) {
            append(value.offset);
            append(value.scale);
        } else if constexpr (std::is_same_v<T, Reference>) {
            element(value.assetPath);
            element(value.primPath);
            element(value.layerOffset);
            element(value.customData);
        } else if constexpr (std::is_same_v<T, Payload>) {
            element(value.assetPath);
            element(value.primPath);
            element(value.layerOffset);
        } else if constexpr (std::is_same_v<T, Dictionary>) {
            append(static_cast<std::uint64_t>(value.size()));
            for (const auto& [key, entry] : value) {
                element(key);
                // The slot leads to the entry's rep, past any bytes that packing appends. For an
                // inline entry nothing lies between, so the distance is 8, the size of the slot
                // itself.
                const std::uint64_t offset = reserveOffset();
                const ValueRep entryRep = pack(entry);
                patchOffsetFrom(offset);
                append(entryRep.bits);
            }
        } else if constexpr (std::is_same_v<T, VariantSelectionMap>) {
            append(static_cast<std::uint64_t>(value.size()));
            for (const auto& [set, selection] : value) {
                element(set);
                element(selection);
            }
        } else if constexpr (IsVector<T>::value) {
            append(static_cast<std::uint64_t>(value.size()));
            for (const auto& item : value)
                element(item);
        } else if constexpr (IsListOp<T>::value) {
            // The explicit bit is kept apart from the lists, so an explicit but empty list op
            // still differs from one that says nothing.
            std::uint8_t bits = value.isExplicit ? IsExplicit : 0;
            // The order of this table is the order of the lists in the file. With two prepended
            // items and one deleted, the output is the byte with both bits, a count of 2 with its
            // items, then a count of 1 with its item.
            const std::pair<ListOpBits, const decltype(value.explicitItems)*> lists[] = {
                {HasExplicitItems, &value.explicitItems},   {HasAddedItems, &value.addedItems},
                {HasPrependedItems, &value.prependedItems}, {HasAppendedItems, &value.appendedItems},
                {HasDeletedItems, &value.deletedItems},     {HasOrderedItems, &value.orderedItems}};
            for (const auto& [bit, list] : lists)
                if (!list->empty()) bits |= bit;
            append(bits);
            for (const auto& [bit, list] : lists)
                if (!list->empty()) element(*list);
        } else if constexpr (std::is_same_v<T, ValueBlock>) {
        } else {
            // A type without a branch above stops the build here. Time samples compile, because
            // pack instantiates this for every kind, but throw when they are reached.
            static_assert(std::is_same_v<T, TimeSamples>);
            throw CrateFault("time samples inside a value that cannot hold them");
        }
    }

    // Sections.

    void writeTokens() {
        // Every token ends with a NUL, the last one too: "", "a" and "bc" give 1 + 2 + 3 = 6
        // bytes. Both the plain and the compressed size are written, as the text's length cannot
        // be told from the token count.
        std::vector<std::byte> text;
        for (Token token : m_tokens) {
            const auto bytes = std::as_bytes(std::span(token.view()));
            text.insert(text.end(), bytes.begin(), bytes.end());
            text.push_back(std::byte{0});
        }
        const std::vector<std::byte> compressed = compressBlocks(text);
        append(static_cast<std::uint64_t>(m_tokens.size()));
        append(static_cast<std::uint64_t>(text.size()));
        append(static_cast<std::uint64_t>(compressed.size()));
        appendBytes(compressed);
    }

    void writeStrings() {
        append(static_cast<std::uint64_t>(m_strings.size()));
        for (std::uint32_t token : m_strings)
            append(token);
    }

    void writeFields() {
        // Names and reps are split into two columns, each compressed in its own way. The one field
        // count covers both, and the reps take 8 bytes per field before compression.
        std::vector<std::int32_t> tokens;
        std::vector<std::byte> reps;
        for (const auto& [token, bits] : m_fields) {
            tokens.push_back(static_cast<std::int32_t>(token));
            const auto bytes = std::as_bytes(std::span(&bits, 1));
            reps.insert(reps.end(), bytes.begin(), bytes.end());
        }
        append(static_cast<std::uint64_t>(m_fields.size()));
        appendCompressedIntegers<std::int32_t>(tokens);
        const std::vector<std::byte> compressed = compressBlocks(reps);
        append(static_cast<std::uint64_t>(compressed.size()));
        appendBytes(compressed);
    }

    void writeFieldSets() {
        std::vector<std::int32_t> indices(m_fieldSets.begin(), m_fieldSets.end());
        // The count includes the terminators, since specs refer to positions in this flat list and
        // not to the number of a set.
        append(static_cast<std::uint64_t>(indices.size()));
        appendCompressedIntegers<std::int32_t>(indices);
    }

    /// The paths as a tree, depth first, each entry with its path index, its element's token (negated for a
    /// property) and a jump that says whether a child follows and where its next sibling is.
    void layOutPathTree() {
        // Groups the paths by parent. The empty path and the root have none, so the root is
        // visited on its own and the empty path gets no tree entry.
        std::map<ScenePath, std::vector<ScenePath>> children;
        for (const ScenePath& path : m_paths)
            if (!path.empty() && !path.isAbsoluteRoot()) children[path.parent()].push_back(path);
        for (auto& [parent, list] : children)
            std::sort(list.begin(), list.end());

        std::vector<std::int32_t>& pathIndices = m_treePathIndices;
        std::vector<std::int32_t>& elementTokens = m_treeElementTokens;
        std::vector<std::int32_t>& jumps = m_treeJumps;
        const auto visit = [&](const ScenePath& path, std::size_t jumper) {
            const std::size_t entry = pathIndices.size();
            if (jumper != SIZE_MAX) jumps[jumper] = static_cast<std::int32_t>(entry - jumper);
            pathIndices.push_back(static_cast<std::int32_t>(m_pathIndices.at(path)));
            elementTokens.push_back(path.isAbsoluteRoot() ? 0 : elementToken(path));
            jumps.push_back(jumpLeaf);
            return entry;
        };
        // An explicit stack replaces recursion, so deep scenes do not use up the call stack. For
        // /, /A, /A/B and /C the entries are 0 to 3, and the jumps come out as child only, 2,
        // leaf, leaf: the 2 leads from /A over its subtree to /C.
        std::vector<std::pair<const std::vector<ScenePath>*, std::size_t>> stack; // siblings left at each depth
        const ScenePath root = ScenePath::absoluteRoot();
        if (m_pathIndices.contains(root)) {
            std::size_t entry = visit(root, SIZE_MAX);
            const auto descend = [&](const ScenePath& path, std::size_t at) {
                if (const auto found = children.find(path); found != children.end()) {
                    stack.emplace_back(&found->second, 0);
                    jumps[at] = jumpToChildOnly;
                    return true;
                }
                return false;
            };
            // Grows and shrinks together with the stack above; SIZE_MAX means that no sibling has
            // been visited at that depth yet.
            std::vector<std::size_t> lastEntry; // the entry of the sibling visited last at each depth
            if (descend(root, entry)) lastEntry.push_back(SIZE_MAX);
            while (!stack.empty()) {
                auto& [list, next] = stack.back();
                if (next == list->size()) {
                    stack.pop_back();
                    lastEntry.pop_back();
                    continue;
                }
                // The position advances before descend pushes, since a push may move the stack and
                // invalidate `list` and `next`. The path itself lies in `children`, which no
                // longer changes, so this reference stays valid.
                const ScenePath& path = (*list)[next++];
                const std::size_t previous = lastEntry.back();
                entry = visit(path, SIZE_MAX);
                // By now the whole subtree of the previous sibling has been laid out, so the
                // difference between the two entries is final.
                if (previous != SIZE_MAX) linkSibling(jumps, previous, entry);
                lastEntry.back() = entry;
                if (descend(path, entry)) lastEntry.push_back(SIZE_MAX);
            }
        }
    }

    void writePaths() {
        // The two counts differ when a value held the empty path, which has an index but no place
        // in the tree.
        append(static_cast<std::uint64_t>(m_paths.size()));
        append(static_cast<std::uint64_t>(m_treePathIndices.size()));
        appendCompressedIntegers<std::int32_t>(m_treePathIndices);
        appendCompressedIntegers<std::int32_t>(m_treeElementTokens);
        appendCompressedIntegers<std::int32_t>(m_treeJumps);
    }

    /// Records that `sibling` follows `entry` at the same depth.
    static void linkSibling(std::vector<std::int32_t>& jumps, std::size_t entry, std::size_t sibling) {
        // Relies on descend having already replaced the leaf mark of an entry with children. A
        // leaf's next sibling is the very next entry and needs no distance; otherwise the jump is
        // the number of entries to skip.
        if (jumps[entry] == jumpLeaf)
            jumps[entry] = jumpToSiblingOnly;
        else
            jumps[entry] = static_cast<std::int32_t>(sibling - entry);
    }

    // May add tokens, so it must run before the token section is written. A property whose name
    // has index 7 yields -7, while a target's name is put in brackets first and stays positive.
    std::int32_t elementToken(const ScenePath& path) {
        if (path.isPropertyPath()) return -static_cast<std::int32_t>(tokenIndex(Token(path.name())));
        if (path.isTargetPath()) return static_cast<std::int32_t>(tokenIndex(Token("[" + path.name() + "]")));
        return static_cast<std::int32_t>(tokenIndex(Token(path.name())));
    }

    void writeSpecs() {
        // One column per member, as runs of similar integers compress better than mixed ones; the
        // single count holds for all three.
        std::vector<std::int32_t> paths, fieldSets, types;
        for (const SpecEntry& spec : m_specs) {
            paths.push_back(static_cast<std::int32_t>(spec.path));
            fieldSets.push_back(static_cast<std::int32_t>(spec.fieldSet));
            types.push_back(static_cast<std::int32_t>(spec.type));
        }
        append(static_cast<std::uint64_t>(m_specs.size()));
        appendCompressedIntegers<std::int32_t>(paths);
        appendCompressedIntegers<std::int32_t>(fieldSets);
        appendCompressedIntegers<std::int32_t>(types);
    }

    const Layer& m_layer;
    std::vector<std::byte> m_out;
    // Prim path of the spec being added; it changes with each spec.
    ScenePath m_anchor;
    // Set by pack for a time code at any depth, even in a dictionary or a time sample, and read
    // when the version is chosen.
    bool m_holdsTimeCodes = false;

    std::vector<Token> m_tokens;
    std::unordered_map<Token, std::uint32_t> m_tokenIndices;
    // Token indices, not texts; a string's index is its position here.
    std::vector<std::uint32_t> m_strings;
    std::unordered_map<std::string, std::uint32_t> m_stringIndices;
    std::vector<ScenePath> m_paths;
    std::unordered_map<ScenePath, std::uint32_t> m_pathIndices;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> m_fields;
    std::map<std::pair<std::uint32_t, std::uint64_t>, std::uint32_t> m_fieldIndices;
    // All distinct field sets end to end, each closed by fieldSetEnd.
    std::vector<std::uint32_t> m_fieldSets;
    std::map<std::vector<std::uint32_t>, std::uint32_t> m_fieldSetStarts;
    std::vector<SpecEntry> m_specs;
    // Parallel arrays with one element per tree entry, filled by layOutPathTree and written by
    // writePaths.
    std::vector<std::int32_t> m_treePathIndices, m_treeElementTokens, m_treeJumps;
};

// Defined once every template that it instantiates is.
ValueRep Writer::pack(const Value& value) {
    // Type 0 marks a kind that the format has no place for. Both checks come before any byte of
    // this value is appended.
    const std::uint8_t type = crateTypeOfKind(value.kind());
    if (type == 0)
        throw CrateFault(
            fmt::format("a value of kind {} cannot be stored in a crate file", static_cast<int>(value.kind())));
    if (value.isArray() && !isArrayableKind(value.kind()))
        throw CrateFault(
            fmt::format("an array of kind {} cannot be stored in a crate file", static_cast<int>(value.kind())));
    if (value.kind() == ValueKind::TimeCode) m_holdsTimeCodes = true;
    return withKindType(
        value.kind(),
        [&](auto kindType) -> ValueRep {
            using T = typename decltype(kindType)::type;
            // An array reports the kind of its elements, so the same T serves both branches and
            // the time code test above covers arrays too.
            if (value.isArray()) return packArray(type, *value.getArray<T>());
            return packScalar(type, *value.get<T>());
        },
        [] { return ValueRep{}; });
}

} // namespace crate

// Replaces each NUL with the three UTF-8 bytes of U+FFFD and leaves other bytes as they are. An
// "a", a NUL and a "b" grow from 3 to 5 bytes, so the reservation is only a lower bound.
std::string crateStorableText(std::string_view text) {
    constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
    std::string stored;
    stored.reserve(text.size());
    for (const char c : text) {
        if (c == '\0')
            stored.append(kReplacementCharacter);
        else
            stored.push_back(c);
    }
    return stored;
}

// Only a CrateFault becomes an error result, with the layer's identifier in front; other
// exceptions, such as a failed allocation, pass through to the caller. A partly built buffer goes
// away with the temporary writer.
Result<std::vector<std::byte>> writeUsdc(const Layer& layer) {
    try {
        return crate::Writer(layer).write();
    } catch (const crate::CrateFault& fault) {
        return Error{fmt::format("{}: {}", layer.identifier(), fault.what())};
    }
}

} // namespace usd
