/*
 * Builds a Layer from the bytes of a crate file. The bootstrap and table of contents locate the
 * sections, whose tokens, strings, fields, field sets and paths are decoded into tables; the specs
 * come last and join them by index into specs and fields of the layer. A field's value is decoded
 * only when a spec uses it, from an offset into the whole file, and out-of-line values are cached
 * for reuse. Decoded data draws on one shared memory budget. Bad input throws CrateFault, which
 * readUsdc turns into an error result.
 */
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "libs/usd/AssetResolver.h"
#include "libs/usd/Layer.h"
#include "libs/usd/Usda.h"
#include "libs/usd/Usdc.h"
#include "libs/usd/crate/Compression.h"
#include "libs/usd/crate/CrateFault.h"
#include "libs/usd/crate/Cursor.h"
#include "libs/usd/crate/Format.h"
#include "libs/usd/crate/KindDispatch.h"

namespace usd {

namespace crate {

namespace {

// Dictionaries and time samples nest values; deeper nesting than this is refused.
constexpr int kMaxValueDepth = 64;
// Beyond what the file's bytes can decompress to, decoded values and fields may take this much more memory, so that a
// small file of many fields sharing one field set still reads.
constexpr std::uint64_t kBudgetSlack = std::uint64_t{64} << 20;
// What one field of a spec costs the budget, besides its value.
constexpr std::uint64_t kFieldCost = 64;
// readSpec refuses type numbers above this one, so a spec type added after VariantSet needs this
// constant moved.
constexpr auto kLastSpecType = static_cast<std::uint32_t>(SpecType::VariantSet);

/// memcpy, which may not be given the null pointers of empty vectors even for no bytes.
void copyBytes(void* to, const void* from, std::size_t count) {
    if (count != 0) std::memcpy(to, from, count);
}

std::string versionText(Version version) {
    return fmt::format("{}.{}.{}", version.major, version.minor, version.patch);
}

} // namespace

// The present flag tells a section that the file lacks from one that is there but empty.
struct SectionBytes {
    std::span<const std::byte> bytes;
    bool present = false;
};

// Decodes one file with one call of read(): the tables are appended to and the budget is spent
// without either being reset.
class Reader {
public:
    Reader(const Bytes& file, std::string identifier) : m_file(file), m_bytes(file.span()) {
        // A file of 1,000 bytes may decode to 255,000 + 67,108,864 = 67,363,864 bytes. Above
        // 4,210,752 bytes of file, the budget stays at 1 GiB plus the slack.
        m_budget = std::min(decompressedBound(m_bytes.size()) + kBudgetSlack, maxDecompressedBytes + kBudgetSlack);
        m_layer = Layer::create(std::move(identifier));
    }

    // The order matters. Strings and fields check their indices against the token table, paths
    // take their names from it, and specs need the fields, field sets and paths to be complete.
    std::shared_ptr<Layer> read() {
        readBootstrap();
        readTableOfContents();
        readTokens();
        readStrings();
        readFields();
        readFieldSets();
        readPaths();
        readSpecs();
        // USD keeps an offset for every sublayer; the layer keeps them only when one is not the identity.
        if (m_layer->field(ScenePath::absoluteRoot(), fieldNames().subLayers))
            m_layer->setSubLayers(m_layer->subLayerPaths(), m_layer->subLayerOffsets());
        return m_layer;
    }

private:
    // The value stays in its 64-bit form until a spec uses the field, so a bad value in a field
    // that no spec names goes unnoticed.
    struct FieldEntry {
        std::uint32_t token = 0;
        ValueRep rep;
    };
    // The fieldSet member is the position in m_fieldSets where the spec's run of field indices
    // starts, not the number of a set.
    struct SpecEntry {
        std::uint32_t path = 0;
        std::uint32_t fieldSet = 0;
        std::uint32_t type = 0;
    };

    // Structure.

    void readBootstrap() {
        Cursor cursor(m_bytes);
        if (cursor.remaining() < sizeof(Bootstrap)) throw CrateFault("the file is shorter than a crate bootstrap");
        const auto boot = cursor.read<Bootstrap>();
        if (std::string_view(boot.ident.data(), boot.ident.size()) != magic)
            throw CrateFault("the file does not start as a crate file");
        // Only the first three version bytes count. The comparison includes the patch number, so
        // 0.9.0 is read and 0.9.1 is refused as newer.
        m_version = {boot.version[0], boot.version[1], boot.version[2]};
        if (m_version > newestReadVersion)
            throw CrateFault(fmt::format("crate version {} is newer than {}, the newest that this library reads",
                                         versionText(m_version), versionText(newestReadVersion)));
        if (m_version < oldestReadVersion)
            throw CrateFault(fmt::format("crate version {} is older than {}, the oldest that this library reads",
                                         versionText(m_version), versionText(oldestReadVersion)));
        // The lower bound also rules out negative offsets, so the cast to unsigned in the second
        // test keeps the value.
        if (boot.tocOffset < static_cast<std::int64_t>(sizeof(Bootstrap)) ||
            static_cast<std::uint64_t>(boot.tocOffset) >= m_bytes.size())
            throw CrateFault("the table of contents lies outside the file");
        m_tocOffset = static_cast<std::uint64_t>(boot.tocOffset);
    }

    void readTableOfContents() {
        Cursor cursor(m_bytes, m_tocOffset);
        const std::uint64_t count = cursor.readCount(sizeof(Section));
        for (std::uint64_t i = 0; i < count; ++i) {
            const auto section = cursor.read<Section>();
            // A name that fills all 16 bytes has no terminating zero, so the search for its end is
            // bounded by the field.
            const std::string_view name(section.name.data(), strnlen(section.name.data(), section.name.size()));
            // Subtracting the start from the file size avoids the overflow that start + size could
            // have. In a file of 100 bytes, a section at 90 may have 10 bytes but not 11.
            if (section.start < 0 || section.size < 0 || static_cast<std::uint64_t>(section.start) > m_bytes.size() ||
                static_cast<std::uint64_t>(section.size) > m_bytes.size() - static_cast<std::uint64_t>(section.start))
                throw CrateFault(fmt::format("section {} lies outside the file", name));
            const SectionBytes bytes{
                m_bytes.subspan(static_cast<std::uint64_t>(section.start), static_cast<std::uint64_t>(section.size)),
                true};
            // Entries with other names are passed over once their range is checked. If a known
            // name occurs twice, the later entry wins.
            for (auto [known, slot] : {std::pair{tokensSection, &m_tokensBytes},
                                       {stringsSection, &m_stringsBytes},
                                       {fieldsSection, &m_fieldsBytes},
                                       {fieldSetsSection, &m_fieldSetsBytes},
                                       {pathsSection, &m_pathsBytes},
                                       {specsSection, &m_specsBytes}})
                if (name == known) *slot = bytes;
        }
    }

    /// Reads `[size][compressed integers]`, `count` of them.
    template <class Int>
    std::vector<Int> readCompressedIntegers(Cursor& cursor, std::uint64_t count) {
        // The count is tested against what the compressed bytes could hold before anything is
        // allocated. Ten compressed bytes expand to at most 2,550, which hold the 4-byte common
        // difference and the codes of 2,546 * 4 = 10,184 32-bit integers; a count of 10,185 is
        // refused.
        const std::uint64_t compressedSize = cursor.read<std::uint64_t>();
        const std::span<const std::byte> compressed = cursor.take(compressedSize);
        if (packedIntegersMinimum<Int>(count) > decompressedBound(compressedSize))
            throw CrateFault("a compressed integer list is longer than its bytes can hold");
        // Charged before the allocation, so a count that passes the test above can still be
        // refused when earlier data has used up the budget.
        charge(count, sizeof(Int));
        std::vector<Int> values(count);
        decompressIntegers<Int>(compressed, values);
        return values;
    }

    // The data must fill expectedSize exactly: decompressBlocks throws if it would run over the
    // buffer, and the comparison below catches a stream that ends early.
    std::vector<std::byte> readCompressedBytes(Cursor& cursor, std::uint64_t expectedSize) {
        const std::uint64_t compressedSize = cursor.read<std::uint64_t>();
        const std::span<const std::byte> compressed = cursor.take(compressedSize);
        if (expectedSize > decompressedBound(compressedSize))
            throw CrateFault("a compressed section is longer than its bytes can hold");
        charge(expectedSize);
        std::vector<std::byte> bytes(expectedSize);
        if (decompressBlocks(compressed, bytes) != expectedSize)
            throw CrateFault("a compressed section is shorter than it says");
        return bytes;
    }

    void readTokens() {
        if (!m_tokensBytes.present) throw CrateFault("the file has no token section");
        Cursor cursor(m_tokensBytes.bytes);
        const std::uint64_t count = cursor.read<std::uint64_t>();
        const std::uint64_t size = cursor.read<std::uint64_t>();
        // Each token takes at least its terminating zero, so there cannot be more tokens than
        // bytes. This also keeps the reserve below in proportion to the text.
        if (count > size) throw CrateFault("the token section holds more tokens than bytes");
        const std::vector<std::byte> text = readCompressedBytes(cursor, size);
        m_tokens.reserve(count);
        const char* at = reinterpret_cast<const char*>(text.data());
        const char* end = at + text.size();
        while (m_tokens.size() < count) {
            // The text "a", zero, "bc", zero with a count of 2 gives the tokens a and bc. If the
            // text runs out first, no zero is found and the read fails.
            const char* stop = static_cast<const char*>(std::memchr(at, '\0', static_cast<std::size_t>(end - at)));
            if (!stop) throw CrateFault("the token section ends inside a token");
            m_tokens.emplace_back(std::string_view(at, static_cast<std::size_t>(stop - at)));
            at = stop + 1;
        }
    }

    // A string is stored as the index of a token. The indices are checked here, so string() can
    // look up m_tokens without a second check. A file may lack this section; any string index is
    // then out of range.
    void readStrings() {
        if (!m_stringsBytes.present) return;
        Cursor cursor(m_stringsBytes.bytes);
        const std::uint64_t count = cursor.readCount(sizeof(std::uint32_t));
        m_strings.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i)
            m_strings.push_back(checkedToken(cursor.read<std::uint32_t>()));
    }

    void readFields() {
        if (!m_fieldsBytes.present) throw CrateFault("the file has no field section");
        Cursor cursor(m_fieldsBytes.bytes);
        const std::uint64_t count = cursor.read<std::uint64_t>();
        const std::vector<std::int32_t> tokens = readCompressedIntegers<std::int32_t>(cursor, count);
        // Keeps the product below from overflowing: at 8 bytes each, at most 134,217,728 fields
        // pass.
        if (count > maxDecompressedBytes / sizeof(std::uint64_t)) throw CrateFault("the field section is too large");
        const std::vector<std::byte> reps = readCompressedBytes(cursor, count * sizeof(std::uint64_t));
        m_fields.resize(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            // A negative index turns into a large unsigned one, such as -1 into 4294967295, and
            // fails the same range check.
            checkedToken(static_cast<std::uint32_t>(tokens[i]));
            m_fields[i].token = static_cast<std::uint32_t>(tokens[i]);
            std::memcpy(&m_fields[i].rep.bits, reps.data() + i * sizeof(std::uint64_t), sizeof(std::uint64_t));
        }
    }

    void readFieldSets() {
        if (!m_fieldSetsBytes.present) throw CrateFault("the file has no field set section");
        Cursor cursor(m_fieldSetsBytes.bytes);
        const std::uint64_t count = cursor.read<std::uint64_t>();
        // The sets stay in one flat list, each closed by its end mark: a stored -1 becomes
        // 4294967295, which is fieldSetEnd. The field indices are checked in readSpec, when they
        // are used.
        for (std::int32_t index : readCompressedIntegers<std::int32_t>(cursor, count))
            m_fieldSets.push_back(static_cast<std::uint32_t>(index));
    }

    void readPaths() {
        if (!m_pathsBytes.present) throw CrateFault("the file has no path section");
        Cursor cursor(m_pathsBytes.bytes);
        const std::uint64_t count = cursor.read<std::uint64_t>();
        const std::uint64_t entries = cursor.read<std::uint64_t>();
        // Each entry names one path. Paths that no entry names stay empty, and readSpec refuses
        // specs that use them.
        if (entries > count) throw CrateFault("the path tree has more entries than the file has paths");
        const auto pathIndices = readCompressedIntegers<std::int32_t>(cursor, entries);
        const auto elementTokens = readCompressedIntegers<std::int32_t>(cursor, entries);
        const auto jumps = readCompressedIntegers<std::int32_t>(cursor, entries);
        // Nothing before this limits count from above, so it must be charged before the table is
        // sized.
        charge(count, sizeof(ScenePath));
        m_paths.resize(count);
        buildPaths(pathIndices, elementTokens, jumps);
    }

    /// The path tree lists paths depth first; each entry says whether a child follows it, and where its next
    /// sibling is. Walked with a stack of pending siblings, each entry at most once. Prims (and variants) nest no
    /// deeper than a text layer may nest them: composing and converting a stage follow them one level at a time.
    void buildPaths(const std::vector<std::int32_t>& pathIndices, const std::vector<std::int32_t>& elementTokens,
                    const std::vector<std::int32_t>& jumps) {
        if (pathIndices.empty()) return;
        // Jumps lead only forward, but two routes may still reach the same entry. Marking entries
        // stops such a tree and keeps the walk linear in its size.
        std::vector<bool> visited(pathIndices.size());
        struct Pending {
            std::size_t index;
            ScenePath parent;
            /// The prims and variants of the parent's path.
            std::size_t nesting;
        };
        // The walk starts at entry 0 with an empty parent, which marks the root.
        std::vector<Pending> pending{{0, ScenePath(), 0}};
        while (!pending.empty()) {
            auto [index, parent, nesting] = std::move(pending.back());
            pending.pop_back();
            // Follows children and direct siblings through consecutive entries and stops at a
            // leaf. With jumps -1, 2, -2, -2, entry 0 is the root and entry 1 its child A; A's
            // sibling at 1 + 2 = 3 is put on the stack, entry 2 becomes a child of A and ends the
            // run, and entry 3 is then taken from the stack as another child of the root.
            for (bool more = true; more;) {
                if (index >= pathIndices.size() || visited[index]) throw CrateFault("the path tree is damaged");
                visited[index] = true;
                const auto pathIndex = static_cast<std::uint32_t>(pathIndices[index]);
                if (pathIndex >= m_paths.size()) throw CrateFault("a path index is out of range");
                // The root's element token is not looked at; each other entry extends its parent
                // by one element.
                ScenePath path = parent.empty() ? ScenePath::absoluteRoot() : childPath(parent, elementTokens[index]);
                // Property and target paths do not add to the nesting, and neither does the root,
                // so a prim directly below the root has nesting 1.
                const std::size_t pathNesting =
                    nesting + (!parent.empty() && path.isPrimOrVariantSelectionPath() ? 1 : 0);
                if (pathNesting > maxUsdaNesting)
                    throw CrateFault(fmt::format("prims nest deeper than {}", maxUsdaNesting));
                m_paths[pathIndex] = path;

                const std::int32_t jump = jumps[index];
                const bool hasChild = jump > 0 || jump == jumpToChildOnly;
                const bool hasSibling = jump >= 0;
                if (hasChild && hasSibling) {
                    // A jump to just past the last entry still passes here; the index test at the
                    // top of the loop refuses it when it is taken from the stack.
                    if (static_cast<std::uint64_t>(jump) > pathIndices.size() - index)
                        throw CrateFault("a path tree jump leads outside the tree");
                    pending.push_back({index + static_cast<std::size_t>(jump), parent, nesting});
                }
                // The next entry is the child, so this path becomes the parent. With only a
                // sibling, the next entry keeps the same parent and nesting.
                if (hasChild) {
                    parent = std::move(path);
                    nesting = pathNesting;
                }
                more = hasChild || hasSibling;
                ++index;
            }
        }
    }

    // Extends a path by one element. The sign of the token index tells properties from the rest;
    // among the rest, braces around the name mean a variant selection, square brackets a target,
    // and anything else a child prim.
    ScenePath childPath(const ScenePath& parent, std::int32_t elementToken) {
        const bool isProperty = elementToken < 0;
        // Negated in 64 bits, because the smallest 32-bit integer has no positive counterpart in
        // 32 bits.
        const std::uint32_t index =
            isProperty ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(elementToken)) : elementToken;
        const std::string& name = token(index).str();
        ScenePath path;
        if (isProperty)
            path = parent.appendProperty(name);
        else if (name.size() > 2 && name.front() == '{' && name.back() == '}') {
            // In "{look=red}" the equals sign is at 5, so the set is the 4 characters from 1,
            // "look", and the selection the 10 - 5 - 2 = 3 characters from 6, "red". Without an
            // equals sign the path stays empty and is refused below.
            const std::size_t equals = name.find('=');
            if (equals != std::string::npos)
                path =
                    parent.appendVariantSelection(std::string_view(name).substr(1, equals - 1),
                                                  std::string_view(name).substr(equals + 1, name.size() - equals - 2));
        } else if (name.size() > 2 && name.front() == '[' && name.back() == ']')
            path = parent.appendTarget(ScenePath(std::string_view(name).substr(1, name.size() - 2)));
        else
            path = parent.appendChild(name);
        if (path.empty())
            throw CrateFault(fmt::format("the path element \"{}\" below {} is not valid", name, parent.text()));
        return path;
    }

    void readSpecs() {
        if (!m_specsBytes.present) throw CrateFault("the file has no spec section");
        Cursor cursor(m_specsBytes.bytes);
        const std::uint64_t count = cursor.read<std::uint64_t>();
        const auto paths = readCompressedIntegers<std::int32_t>(cursor, count);
        const auto fieldSets = readCompressedIntegers<std::int32_t>(cursor, count);
        const auto types = readCompressedIntegers<std::int32_t>(cursor, count);
        // The three lists run in parallel, one element of each per spec. Negative numbers become
        // large unsigned ones, which readSpec's range checks refuse.
        for (std::uint64_t i = 0; i < count; ++i)
            readSpec({static_cast<std::uint32_t>(paths[i]), static_cast<std::uint32_t>(fieldSets[i]),
                      static_cast<std::uint32_t>(types[i])});
    }

    void readSpec(const SpecEntry& spec) {
        // An empty path is one that the path tree never named.
        if (spec.path >= m_paths.size() || m_paths[spec.path].empty())
            throw CrateFault("a spec's path index is out of range");
        if (spec.type == 0 || spec.type > kLastSpecType)
            throw CrateFault(fmt::format("a spec has the unknown type {}", spec.type));
        const ScenePath& path = m_paths[spec.path];
        // The spec has to exist before the loop below sets fields on it.
        if (!m_layer->createSpec(path, static_cast<SpecType>(spec.type)))
            throw CrateFault(fmt::format("{} cannot hold a spec of type {}", path.text(), spec.type));
        // Reads field indices from the spec's start position up to the end mark. Several specs may
        // start at the same position and so share a set.
        for (std::uint64_t at = spec.fieldSet;; ++at) {
            if (at >= m_fieldSets.size()) throw CrateFault("a field set runs past the end of its section");
            const std::uint32_t fieldIndex = m_fieldSets[at];
            if (fieldIndex == fieldSetEnd) break;
            if (fieldIndex >= m_fields.size()) throw CrateFault("a field index is out of range");
            // Specs that share a field set cost the file few bytes but the layer a field each
            // time, so each use is charged even when the value comes from the cache. The 64 MiB of
            // slack alone pays for 1,048,576 fields.
            charge(kFieldCost);
            const FieldEntry& field = m_fields[fieldIndex];
            m_layer->setField(path, token(field.token), value(field.rep));
        }
    }

    // Elements, as crate files write them out of line.

    template <class E>
    static E enumeration(std::uint32_t value) {
        // Specifier runs up to Class; for other enums only 0 and 1 are accepted, so an enum with
        // more values needs a limit of its own here.
        constexpr std::uint32_t last = std::is_same_v<E, Specifier> ? static_cast<std::uint32_t>(Specifier::Class) : 1;
        if (value > last) throw CrateFault(fmt::format("an enumerated value {} is out of range", value));
        return static_cast<E>(value);
    }
    template <class C>
    static C component(std::int8_t value) {
        if constexpr (std::is_same_v<C, Half>)
            return Half::fromFloat(value);
        else
            return static_cast<C>(value);
    }
    template <class T>
    static T fromInteger(std::int32_t value) {
        if constexpr (std::is_same_v<T, Half>)
            return Half::fromFloat(static_cast<float>(value));
        else
            return static_cast<T>(value);
    }

    // The fewest bytes that one T takes in the file, used to refuse a count before memory is
    // reserved for it. An estimate that is too high would refuse good files. A Payload therefore
    // counts only its two indices, as older versions store no layer offset, and a Reference counts
    // 8 + 16 + 8 = 32 bytes, the last 8 being the entry count of its dictionary.
    template <class T>
    static constexpr std::uint64_t minBytes() {
        if constexpr (isPlainData<T> || std::is_same_v<T, bool>)
            return sizeof(T);
        else if constexpr (std::is_same_v<T, LayerOffset>)
            return 2 * sizeof(double);
        else if constexpr (std::is_same_v<T, Payload>)
            return 2 * sizeof(std::uint32_t);
        else if constexpr (std::is_same_v<T, Reference>)
            return 2 * sizeof(std::uint32_t) + 2 * sizeof(double) + sizeof(std::uint64_t);
        else
            return sizeof(std::uint32_t);
    }

    /// One value of type T at the cursor, as crate files write it out of line.
    template <class T>
    T element(Cursor& cursor) {
        if constexpr (isPlainData<T>) {
            return cursor.read<T>();
        } else if constexpr (std::is_same_v<T, bool>) {
            // Any byte but 0 reads as true; copying the byte straight into a bool would be
            // undefined for values above 1.
            return cursor.read<std::uint8_t>() != 0;
        } else if constexpr (std::is_same_v<T, std::string>) {
            return string(cursor.read<std::uint32_t>());
        } else if constexpr (std::is_same_v<T, Token>) {
            return token(cursor.read<std::uint32_t>());
        } else if constexpr (std::is_same_v<T, AssetPath>) {
            // Inline, an asset path is a token; out of line, as in arrays, it is a string.
            return AssetPath{string(cursor.read<std::uint32_t>()), {}};
        } else if constexpr (std::is_same_v<T, ScenePath>) {
            return path(cursor.read<std::uint32_t>());
        } else if constexpr (std::is_enum_v<T>) {
            return enumeration<T>(cursor.read<std::uint32_t>());
        } else if constexpr (std::is_same_v<T, LayerOffset>) {
            const auto offset = cursor.read<double>();
            return LayerOffset{offset, cursor.read<double>()};
        } else if constexpr (std::is_same_v<T, Reference>) {
            Reference reference;
            reference.assetPath = string(cursor.read<std::uint32_t>());
            reference.primPath = path(cursor.read<std::uint32_t>());
            reference.layerOffset = element<LayerOffset>(cursor);
            reference.customData = element<Dictionary>(cursor);
            return reference;
        } else if constexpr (std::is_same_v<T, Payload>) {
            Payload payload;
            payload.assetPath = string(cursor.read<std::uint32_t>());
            payload.primPath = path(cursor.read<std::uint32_t>());
            // Older files have no offset here, and reading one would swallow the bytes of whatever
            // follows.
            if (m_version >= payloadOffsetsVersion) payload.layerOffset = element<LayerOffset>(cursor);
            return payload;
        } else if constexpr (std::is_same_v<T, Dictionary>) {
            // An entry takes at least a 4-byte key index and an 8-byte distance; the value it
            // leads to is bounded when it is read.
            constexpr std::uint64_t entryBytes = sizeof(std::uint32_t) + sizeof(std::int64_t);
            const std::uint64_t count = cursor.readCount(entryBytes);
            Dictionary dictionary;
            for (std::uint64_t i = 0; i < count; ++i) {
                std::string key = string(cursor.read<std::uint32_t>());
                const std::uint64_t at = cursor.tell();
                // The distance counts from its own position, so that is noted before the read.
                // With the distance at 100 and a value of 8, the value's representation is at 108
                // and the next entry at 116; a larger distance skips over data stored in between.
                cursor.seekFrom(at, cursor.read<std::int64_t>());
                const ValueRep rep{cursor.read<std::uint64_t>()};
                // Decoding uses a cursor of its own, so this one stays just behind the
                // representation, where the next entry starts. A repeated key keeps its last
                // value.
                dictionary.insert_or_assign(std::move(key), value(rep));
            }
            return dictionary;
        } else if constexpr (std::is_same_v<T, VariantSelectionMap>) {
            const std::uint64_t count = cursor.readCount(2 * sizeof(std::uint32_t));
            VariantSelectionMap selections;
            for (std::uint64_t i = 0; i < count; ++i) {
                // Read in a statement of its own, because the order in which a call's arguments
                // are evaluated is not fixed, and the set's name comes before the selection in the
                // file.
                std::string set = string(cursor.read<std::uint32_t>());
                selections.insert_or_assign(std::move(set), string(cursor.read<std::uint32_t>()));
            }
            return selections;
        } else if constexpr (IsVector<T>::value) {
            using Item = typename T::value_type;
            const std::uint64_t count = cursor.readCount(minBytes<Item>());
            // The count fits the file's bytes, but an item can be much larger in memory: a string
            // takes 4 bytes in the file and a whole std::string here.
            charge(count, sizeof(Item));
            T items;
            items.reserve(count);
            for (std::uint64_t i = 0; i < count; ++i)
                items.push_back(element<Item>(cursor));
            return items;
        } else if constexpr (IsListOp<T>::value) {
            using Item = typename decltype(T::explicitItems)::value_type;
            const auto bits = cursor.read<std::uint8_t>();
            T op;
            op.isExplicit = bits & IsExplicit;
            // The lists follow each other in the order of this table, which is not the order of
            // their bits: prepended and appended items come before deleted and ordered ones. Only
            // lists whose bit is set are stored, so reordering the table would misread the rest.
            for (auto [bit, list] : {std::pair{HasExplicitItems, &op.explicitItems},
                                     {HasAddedItems, &op.addedItems},
                                     {HasPrependedItems, &op.prependedItems},
                                     {HasAppendedItems, &op.appendedItems},
                                     {HasDeletedItems, &op.deletedItems},
                                     {HasOrderedItems, &op.orderedItems}})
                if (bits & bit) *list = element<std::vector<Item>>(cursor);
            return op;
        } else if constexpr (std::is_same_v<T, ValueBlock>) {
            return ValueBlock{};
        } else {
            static_assert(std::is_same_v<T, TimeSamples>);
            throw CrateFault("time samples inside a value that cannot hold them");
        }
    }

    // Values.

    Value value(ValueRep rep) {
        // An inlined value needs no offset and cannot nest, so it skips both the cache and the
        // depth count.
        if (rep.isInlined()) return inlinedValue(rep);
        // The key is the whole representation, type and flags included, so one offset read as two
        // types gives two entries. A shared value is decoded and charged once.
        if (const auto known = m_values.find(rep.bits); known != m_values.end()) return known->second;
        // A value that contains itself is not in the cache until it is complete, so only this
        // limit ends the recursion. A throw leaves m_depth raised, which does not matter because
        // it ends the whole read.
        if (m_depth >= kMaxValueDepth) throw CrateFault("values nest too deeply");
        ++m_depth;
        Value result = outOfLineValue(rep);
        --m_depth;
        m_values.emplace(rep.bits, result);
        return result;
    }

    ValueKind kindOf(ValueRep rep) const {
        const ValueKind kind = kindOfCrateType(rep.type());
        // A time code in a file older than the version that introduced them is refused like an
        // unknown type.
        if (kind == ValueKind::Empty || (kind == ValueKind::TimeCode && m_version < timeCodeVersion))
            throw CrateFault(fmt::format("a value has the unsupported crate type {}", rep.type()));
        return kind;
    }

    Value outOfLineValue(ValueRep rep) {
        const ValueKind kind = kindOf(rep);
        if (kind == ValueKind::TimeSamples && !rep.isArray()) return timeSamples(rep);
        if (rep.isArray()) {
            if (!isArrayableKind(kind)) throw CrateFault("an array of a type that has no arrays");
            // Offset 0 is the start of the bootstrap, where no array can lie, so it stands for an
            // empty one.
            if (rep.payload() == 0) return emptyArray(kind);
            Cursor cursor(m_bytes, rep.payload());
            return withKindType(
                kind, [&](auto type) { return arrayValue<typename decltype(type)::type>(cursor, rep); },
                [] { return Value(); });
        }
        // Offsets in values count from the start of the file, not from that of a section.
        Cursor cursor(m_bytes, rep.payload());
        return withKindType(
            kind,
            [&](auto type) -> Value {
                using T = typename decltype(type)::type;
                // Time samples went to timeSamples() above, so this branch is not reached.
                if constexpr (std::is_same_v<T, TimeSamples>)
                    return Value();
                else
                    return Value(element<T>(cursor));
            },
            [] { return Value(); });
    }

    Value emptyArray(ValueKind kind) {
        // Checked here as well, since inlinedValue calls this without a check of its own.
        if (!isArrayableKind(kind)) throw CrateFault("an array of a type that has no arrays");
        return withKindType(
            kind,
            [](auto type) -> Value {
                using T = typename decltype(type)::type;
                return Value(Array<T>());
            },
            [] { return Value(); });
    }

    Value inlinedValue(ValueRep rep) {
        const ValueKind kind = kindOf(rep);
        // An inlined array is empty whatever its payload holds.
        if (rep.isArray()) return emptyArray(kind);
        // Inlined values use only the low 32 of the 48 payload bits.
        const auto low = static_cast<std::uint32_t>(rep.payload());
        std::array<std::int8_t, 4> small{};
        // The same 32 bits as four signed bytes, lowest first: 0x0000FF02 gives 2, -1, 0, 0.
        // Vectors and matrices take their components from these.
        std::memcpy(small.data(), &low, sizeof(low));
        // Doubles and time codes are stored as floats and widened. A signed 64-bit integer is
        // extended from 32 bits with its sign, so 0xFFFFFFFF gives -1, while an unsigned one gives
        // 4294967295. Types without a branch of their own, such as dictionaries, become their
        // default value.
        return withKindType(
            kind,
            [&](auto type) -> Value {
                using T = typename decltype(type)::type;
                if constexpr (std::is_same_v<T, bool>)
                    return Value(low != 0);
                else if constexpr (std::is_same_v<T, Half>)
                    return Value(Half{static_cast<std::uint16_t>(low)});
                else if constexpr (std::is_same_v<T, Vec2h>)
                    return Value(
                        Vec2h{{Half{static_cast<std::uint16_t>(low)}, Half{static_cast<std::uint16_t>(low >> 16)}}});
                else if constexpr (std::is_same_v<T, float>)
                    return Value(std::bit_cast<float>(low));
                else if constexpr (std::is_same_v<T, double>)
                    return Value(static_cast<double>(std::bit_cast<float>(low)));
                else if constexpr (std::is_same_v<T, TimeCode>)
                    return Value(TimeCode{static_cast<double>(std::bit_cast<float>(low))});
                else if constexpr (std::is_same_v<T, std::int64_t>)
                    return Value(static_cast<std::int64_t>(static_cast<std::int32_t>(low)));
                else if constexpr (std::is_integral_v<T>)
                    return Value(static_cast<T>(low));
                else if constexpr (std::is_same_v<T, std::string>)
                    return Value(string(low));
                else if constexpr (std::is_same_v<T, Token>)
                    return Value(token(low));
                else if constexpr (std::is_same_v<T, AssetPath>)
                    return Value(AssetPath{token(low).str(), {}});
                else if constexpr (std::is_enum_v<T>)
                    return Value(enumeration<T>(low));
                else if constexpr (IsVec<T>::value) {
                    // One signed byte per component, so a vector here may have at most four. Vec2h
                    // never gets this far, as its two halves are stored in full and handled above.
                    T vector;
                    for (std::size_t i = 0; i < vector.v.size(); ++i)
                        vector.v[i] = component<typename decltype(vector.v)::value_type>(small[i]);
                    return Value(vector);
                } else if constexpr (IsMatrix<T>::value) {
                    // Only the diagonal is stored, one signed byte per row; the other elements
                    // keep what the default constructor gives them.
                    T matrix;
                    for (std::size_t i = 0; i < matrix.m.size(); ++i)
                        matrix.m[i][i] = small[i];
                    return Value(matrix);
                } else if constexpr (std::is_same_v<T, TimeSamples> || IsQuat<T>::value)
                    throw CrateFault("a value that is never inlined is inlined");
                else
                    return Value(T{});
            },
            [] { return Value(); });
    }

    // Reads a distance to the times, the representation of the times, a distance to the values,
    // their count and one representation per value. Each distance counts from its own position, as
    // in dictionaries.
    Value timeSamples(ValueRep rep) {
        Cursor cursor(m_bytes, rep.payload());
        const std::uint64_t timesAt = cursor.tell();
        cursor.seekFrom(timesAt, cursor.read<std::int64_t>());
        // The times are a value of their own, so time samples that refer to the same times get
        // them from the cache.
        const Value times = value(ValueRep{cursor.read<std::uint64_t>()});
        const std::uint64_t valuesAt = cursor.tell();
        cursor.seekFrom(valuesAt, cursor.read<std::int64_t>());
        const std::uint64_t count = cursor.readCount(sizeof(std::uint64_t));

        // The times may come as a list of doubles or as an array of them; both are copied into one
        // form.
        std::vector<double> timeList;
        if (const auto* list = times.get<std::vector<double>>())
            timeList = *list;
        else if (const auto array = times.getArray<double>())
            timeList = array->toVector();
        else
            throw CrateFault("time samples have no list of times");
        if (timeList.size() != count) throw CrateFault("time samples have as many times as values");
        TimeSamples samples;
        for (std::uint64_t i = 0; i < count; ++i) {
            const Value sample = value(ValueRep{cursor.read<std::uint64_t>()});
            // If a time occurs twice, its later sample replaces the earlier one.
            samples.insert_or_assign(timeList[i], sample);
        }
        return Value(std::move(samples));
    }

    // The layout depends on the version: 0.7.0 and later store a 64-bit size, 0.5.0 and 0.6.0 a
    // 32-bit one, and older files put another 32-bit number before it, which is skipped.
    std::uint64_t arraySize(Cursor& cursor) {
        if (m_version >= wideArraySizesVersion) return cursor.read<std::uint64_t>();
        if (m_version < rankFreeArraysVersion) cursor.read<std::uint32_t>();
        return cursor.read<std::uint32_t>();
    }

    template <class T>
    Value arrayValue(Cursor& cursor, ValueRep rep) {
        if constexpr (!(isPlainData<T> || std::is_same_v<T, bool> || std::is_same_v<T, std::string> ||
                        std::is_same_v<T, Token> || std::is_same_v<T, AssetPath>)) {
            throw CrateFault("an array of a type that has no arrays");
        } else {
            const std::uint64_t count = arraySize(cursor);
            // Branches off before the count check, because a compressed array can rightly take
            // fewer bytes than its elements would; readCompressedIntegers applies the looser
            // limit.
            if (rep.isCompressed()) return compressedArray<T>(cursor, count);
            // This also keeps count * sizeof(T) below from overflowing.
            cursor.checkCount(count, minBytes<T>());
            if constexpr (isPlainData<T>) {
                const std::span<const std::byte> bytes = cursor.take(count * sizeof(T));
                // Aligned data is not copied: the array points into the file's bytes and holds
                // their owner, so nothing is charged. Otherwise the elements are copied, since
                // reading a T at a misaligned address is undefined. In a buffer aligned to 8,
                // doubles at offset 104 are shared and those at 100 are copied.
                if (reinterpret_cast<std::uintptr_t>(bytes.data()) % alignof(T) == 0)
                    return Value(Array<T>(m_file.owner(), reinterpret_cast<const T*>(bytes.data()), count));
                charge(count, sizeof(T));
                std::vector<T> values(count);
                copyBytes(values.data(), bytes.data(), bytes.size());
                return Value::array(std::move(values));
            } else if constexpr (std::is_same_v<T, bool>) {
                // A vector of bools packs bits, so the array owns a plain run of them.
                charge(count);
                const std::span<const std::byte> bytes = cursor.take(count);
                std::shared_ptr<bool[]> values(new bool[count]);
                for (std::uint64_t i = 0; i < count; ++i)
                    values[i] = bytes[i] != std::byte{0};
                const bool* data = values.get();
                return Value(Array<bool>(std::move(values), data, count));
            } else {
                charge(count, sizeof(T));
                std::vector<T> values;
                values.reserve(count);
                for (std::uint64_t i = 0; i < count; ++i)
                    values.push_back(element<T>(cursor));
                return Value::array(std::move(values));
            }
        }
    }

    template <class T>
    Value compressedArray(Cursor& cursor, std::uint64_t count) {
        if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::uint32_t> ||
                      std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>) {
            // Compressed integer arrays start with the same version that dropped the extra number
            // before the size.
            if (m_version < rankFreeArraysVersion) throw CrateFault("a compressed array in a version that has none");
            using Signed = std::make_signed_t<T>;
            const std::vector<Signed> signedValues = readCompressedIntegers<Signed>(cursor, count);
            std::vector<T> values(count);
            // Unsigned arrays are coded through signed integers of the same width; copying the
            // bits restores them, so a decoded -1 becomes 4294967295 again in a 32-bit array.
            copyBytes(values.data(), signedValues.data(), count * sizeof(T));
            return Value::array(std::move(values));
        } else if constexpr (std::is_same_v<T, Half> || std::is_same_v<T, float> || std::is_same_v<T, double>) {
            if (m_version < compressedFloatArraysVersion)
                throw CrateFault("a compressed array in a version that has none");
            // One byte before the data says which of the two encodings follows.
            const auto how = cursor.read<std::int8_t>();
            std::vector<T> values;
            if (how == floatsAsIntegers) {
                for (std::int32_t integer : readCompressedIntegers<std::int32_t>(cursor, count))
                    values.push_back(fromInteger<T>(integer));
            } else if (how == floatsByTable) {
                // The table's size and its values come first, then one index per element: with the
                // table 0.5, 2.0 the indices 1, 0, 1 give 2.0, 0.5, 2.0. The size is checked
                // against the remaining bytes before the table is allocated.
                const std::uint64_t tableSize = cursor.checkCount(cursor.read<std::uint32_t>(), sizeof(T));
                std::vector<T> table(tableSize);
                copyBytes(table.data(), cursor.take(tableSize * sizeof(T)).data(), tableSize * sizeof(T));
                for (std::int32_t index : readCompressedIntegers<std::int32_t>(cursor, count)) {
                    // The cast turns a negative index into a large one, so a single comparison
                    // covers both ends.
                    if (static_cast<std::uint32_t>(index) >= tableSize)
                        throw CrateFault("a compressed array's table index is out of range");
                    values.push_back(table[static_cast<std::uint32_t>(index)]);
                }
            } else {
                throw CrateFault("a compressed array of numbers has an unknown code");
            }
            return Value::array(std::move(values));
        } else {
            throw CrateFault("a compressed array of a type that is never compressed");
        }
    }

    // Tables.

    std::uint32_t checkedToken(std::uint32_t index) const {
        if (index >= m_tokens.size()) throw CrateFault("a token index is out of range");
        return index;
    }
    Token token(std::uint32_t index) const { return m_tokens[checkedToken(index)]; }
    std::string string(std::uint32_t index) const {
        if (index >= m_strings.size()) throw CrateFault("a string index is out of range");
        // Two lookups, from string to token to text; readStrings has already checked the inner
        // index.
        return m_tokens[m_strings[index]].str();
    }
    ScenePath path(std::uint32_t index) const {
        if (index >= m_paths.size()) throw CrateFault("a path index is out of range");
        return m_paths[index];
    }

    /// Takes `count` elements of `each` bytes from the budget, refusing what would pass it (or overflow).
    void charge(std::uint64_t count, std::uint64_t each = 1) {
        // Dividing avoids overflow in the product. With 100 bytes left, 25 elements of 4 bytes fit
        // and leave 0, while 26 are refused.
        if (each != 0 && count > m_budget / each)
            throw CrateFault("the file decodes to more data than its size allows");
        m_budget -= count * each;
    }

    // Its owner is handed to the arrays that point into the file, so they do not depend on the
    // Reader.
    Bytes m_file;
    std::span<const std::byte> m_bytes;
    std::shared_ptr<Layer> m_layer;
    Version m_version;
    std::uint64_t m_tocOffset = 0;
    // Bytes that may still be decoded. Nothing is ever given back, so it limits the total decoded
    // and not the amount held at one time.
    std::uint64_t m_budget = 0;
    int m_depth = 0;

    SectionBytes m_tokensBytes, m_stringsBytes, m_fieldsBytes, m_fieldSetsBytes, m_pathsBytes, m_specsBytes;
    std::vector<Token> m_tokens;
    std::vector<std::uint32_t> m_strings;
    std::vector<FieldEntry> m_fields;
    std::vector<std::uint32_t> m_fieldSets;
    // Indexed by the path numbers that specs and values use, not by position in the path tree.
    std::vector<ScenePath> m_paths;
    // Finished out-of-line values by their representation's bits.
    std::unordered_map<std::uint64_t, Value> m_values;
};

} // namespace crate

// Compares only the 8 bytes of the magic; fewer bytes than that are not a crate file. The version
// is left to the Reader.
bool isUsdc(std::span<const std::byte> firstBytes) {
    return firstBytes.size() >= crate::magic.size() &&
           std::memcmp(firstBytes.data(), crate::magic.data(), crate::magic.size()) == 0;
}

Result<std::shared_ptr<Layer>> readUsdc(Bytes bytes, std::string identifier) {
    try {
        // Both arguments are passed as copies, because the handlers below still need the
        // identifier for their messages.
        return crate::Reader(bytes, identifier).read();
    } catch (const crate::CrateFault& fault) {
        return Error{fmt::format("{}: {}", identifier, fault.what())};
    } catch (const std::length_error&) {
        // Containers throw this when asked for more elements than they can ever hold. It does not
        // derive from std::runtime_error as CrateFault does, so it needs a handler of its own.
        return Error{fmt::format("{}: the file asks for more elements than a list can hold", identifier)};
    } catch (const std::bad_alloc&) {
        return Error{fmt::format("{}: the file needs more memory than there is", identifier)};
    }
}

Result<std::shared_ptr<Layer>> readUsdcFile(const std::string& path) {
    Result<Bytes> bytes = readAsset(path);
    if (!bytes) return Error{bytes.error()};
    // The path doubles as the layer's identifier and as the prefix of error messages.
    return readUsdc(std::move(*bytes), path);
}

} // namespace usd
