/*
 * Turns a Layer into the text form of its scene, built up in one output string. From the root it
 * writes the layer's metadata, then walks the children that each spec lists, recursing through
 * prims, properties, variant sets and variants one indent level deeper at a time. A spec's header
 * comes first, then its metadata, then its contents. Metadata is gathered while the text before it
 * is swapped aside, so its parentheses appear just when there is something to enclose. What the
 * text cannot express is left out without an error, so the result can hold less than the layer.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "libs/usd/Layer.h"
#include "libs/usd/Usda.h"
#include "libs/usd/text/UsdaMetadata.h"

namespace usd {
namespace text {
namespace {

constexpr std::string_view indentUnit = "    ";

/// Fields that the text writes in its own syntax rather than as metadata.
bool isStructuralField(Token name) {
    const FieldNames& names = fieldNames();
    // Each of these fields is read by a method below that gives it its own place in the text;
    // subLayerOffsets, for instance, come out beside the sublayer paths. A name added here without
    // such a method would vanish from the output, since writeMetadata skips it.
    return name == names.specifier || name == names.typeName || name == names.primChildren ||
           name == names.properties || name == names.variantSetChildren || name == names.variantChildren ||
           name == names.defaultValue || name == names.timeSamples || name == names.connectionPaths ||
           name == names.targetPaths || name == names.custom || name == names.variability ||
           name == names.subLayerOffsets || name == Token("primOrder") || name == Token("propertyOrder");
}

// Holds the state of one conversion. The write methods append to m_out and return no text, so the
// order of calls is the order of the output. Methods that write a value leave the line open for
// their caller to end; those that write a spec or a statement end with a line break.
class Writer {
public:
    explicit Writer(const Layer& layer) : m_layer(layer) {}

    std::string write() {
        m_out = "#usda 1.0\n";
        const ScenePath root = ScenePath::absoluteRoot();
        std::string metadata;
        // The header text moves into `metadata` and m_out becomes empty, so writeMetadata fills a
        // fresh string. The second swap puts both back in their places.
        std::swap(metadata, m_out);
        const bool any = writeMetadata(root, LayerScope, 1);
        std::swap(metadata, m_out);
        if (any) m_out += "(\n" + metadata + ")\n";
        // The root's order has its own keyword, rootPrims; writePrimContents writes the same field
        // of a prim as nameChildren.
        if (const Value* order = m_layer.field(root, Token("primOrder"))) {
            m_out += "\nreorder rootPrims = ";
            writeTokenList(*order);
            m_out += '\n';
        }
        for (const ScenePath& child : childPaths(root, fieldNames().primChildren, SpecType::Prim)) {
            m_out += '\n';
            writePrim(child, 0);
        }
        // m_out is a member, so without the explicit move the return would copy the whole text.
        // After it m_out holds nothing to rely on, but write() assigns it afresh at its start.
        return std::move(m_out);
    }

private:
    // Numbers and scalars.

    template <class T>
    void writeNumber(T value) {
        // Not-a-number and infinity get fixed spellings here, with the sign kept, so the text does
        // not depend on how to_chars spells them.
        if constexpr (std::is_floating_point_v<T>) {
            if (std::isnan(value)) {
                m_out += std::signbit(value) ? "-nan" : "nan";
                return;
            }
            if (std::isinf(value)) {
                m_out += value < 0 ? "-inf" : "inf";
                return;
            }
        }
        // The shortest form of a double takes at most 24 characters and a 64-bit integer at most
        // 20, so to_chars cannot run out of room and its error code is not read. As an example of
        // that form, the float 0.1 prints as 0.1, where its widened double would print as
        // 0.10000000149011612.
        char buffer[64];
        // The shortest text that reads back as the same number: floats print as floats, not widened to doubles.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        m_out.append(buffer, result.ptr);
    }

    // Writes a double-quoted string on one line: line breaks, tabs, quotes and backslashes become
    // escapes, and other control characters become two hex digits, so byte 0x1b comes out as \x1b.
    void writeString(std::string_view text) {
        m_out += '"';
        for (const char c : text) {
            switch (c) {
                case '"': m_out += "\\\""; break;
                case '\\': m_out += "\\\\"; break;
                case '\n': m_out += "\\n"; break;
                case '\r': m_out += "\\r"; break;
                case '\t': m_out += "\\t"; break;
                default:
                    // The cast matters where char is signed: a UTF-8 byte such as 0xc3 would be
                    // negative there, compare below 0x20 and be escaped. With it, bytes from 0x80
                    // up pass through unchanged.
                    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                        constexpr char hex[] = "0123456789abcdef";
                        m_out += "\\x";
                        m_out += hex[(c >> 4) & 0xf];
                        m_out += hex[c & 0xf];
                    } else {
                        m_out += c;
                    }
            }
        }
        m_out += '"';
    }

    // Chooses the delimiter by content: a single @ on each side when the path has neither @ nor a
    // line break, and @@@ otherwise.
    void writeAsset(std::string_view path) {
        if (path.find('@') == std::string_view::npos && path.find('\n') == std::string_view::npos) {
            m_out += '@';
            m_out += path;
            m_out += '@';
            return;
        }
        m_out += "@@@";
        for (std::size_t i = 0; i < path.size(); ++i) {
            // Within the long form a lone @ stands as it is, and just a run of three needs a
            // backslash: a@@@b becomes @@@a\@@@b@@@. Near the end substr returns fewer than three
            // characters, which cannot match. Adding 2, with the loop's own step, moves past the
            // whole run.
            if (path.substr(i, 3) == "@@@") {
                m_out += "\\@@@";
                i += 2;
            } else {
                m_out += path[i];
            }
        }
        m_out += "@@@";
    }

    void writePath(const ScenePath& path) {
        m_out += '<';
        m_out += path.text();
        m_out += '>';
    }

    template <class T>
    void writeScalar(const T& value, int indent) {
        // The order of these tests matters. bool is also an arithmetic type, so it must be caught
        // before the is_arithmetic branch, because to_chars does not accept a bool.
        if constexpr (std::is_same_v<T, bool>) {
            m_out += value ? "1" : "0";
        } else if constexpr (std::is_same_v<T, std::uint8_t>) {
            writeNumber(static_cast<unsigned>(value));
        } else if constexpr (std::is_arithmetic_v<T>) {
            writeNumber(value);
        } else if constexpr (std::is_same_v<T, Half>) {
            writeNumber(value.toFloat());
        } else if constexpr (std::is_same_v<T, TimeCode>) {
            writeNumber(value.value);
        } else if constexpr (std::is_same_v<T, std::string>) {
            writeString(value);
        } else if constexpr (std::is_same_v<T, Token>) {
            writeString(value.view());
        } else if constexpr (std::is_same_v<T, AssetPath>) {
            writeAsset(value.authored);
        } else if constexpr (std::is_same_v<T, Dictionary>) {
            // This is the one branch that makes real use of `indent`, since a dictionary spans
            // several lines; the others just hand it on.
            writeDictionary(value, indent);
        } else if constexpr (requires { value.v; }) {
            // Types with a member `v` are written as a tuple. Each component goes back through
            // writeScalar, so its own type picks the number format: (1, 2, 3).
            m_out += '(';
            for (std::size_t i = 0; i < value.v.size(); ++i) {
                if (i) m_out += ", ";
                writeScalar(value.v[i], indent);
            }
            m_out += ')';
        } else if constexpr (requires { value.m; }) {
            // Types with a member `m` are written as a tuple of rows, as in ( (1, 0), (0, 1) ).
            // The row count also bounds the columns, so the matrix must be square.
            m_out += "( ";
            for (std::size_t row = 0; row < value.m.size(); ++row) {
                if (row) m_out += ", ";
                m_out += '(';
                for (std::size_t column = 0; column < value.m.size(); ++column) {
                    if (column) m_out += ", ";
                    writeNumber(value.m[row][column]);
                }
                m_out += ')';
            }
            m_out += " )";
        } else if constexpr (requires { value.real; }) {
            // The real part comes first, then the three imaginary parts. A type that matches none
            // of these branches writes nothing.
            m_out += '(';
            writeScalar(value.real, indent);
            for (int i = 0; i < 3; ++i) {
                m_out += ", ";
                writeScalar(value.imaginary[i], indent);
            }
            m_out += ')';
        }
    }

    /// True when the value has a text form under a declared type.
    bool writeTypedValue(const Value& value, int indent) {
        // A block is tested before the kind and has a text form whatever the declared type is.
        if (value.isBlock()) {
            m_out += "None";
            return true;
        }
        switch (value.kind()) {
// Expands to one case per value kind. A kind with an empty name has no declared type in the text,
// so it returns false before anything is appended. Arrays come out as [a, b] and an empty array as
// [].
#define USD_WRITE_KIND(kindName, type_, name)                    \
    case ValueKind::kindName:                                    \
        if constexpr (std::string_view(name).empty()) {          \
            return false;                                        \
        } else {                                                 \
            if (value.isArray()) {                               \
                const auto array = *value.getArray<type_>();     \
                m_out += '[';                                    \
                for (std::size_t i = 0; i < array.size(); ++i) { \
                    if (i) m_out += ", ";                        \
                    writeScalar(array[i], indent);               \
                }                                                \
                m_out += ']';                                    \
            } else {                                             \
                writeScalar(*value.get<type_>(), indent);        \
            }                                                    \
            return true;                                         \
        }
            USD_VALUE_KINDS(USD_WRITE_KIND)
#undef USD_WRITE_KIND
            case ValueKind::Empty: return false;
        }
        return false;
    }

    /// The declared type of a value that a dictionary holds, such as "double3[]"; empty when it has none.
    static std::string typeNameOf(const Value& value) {
        const std::string_view name = valueKindName(value.kind());
        if (name.empty()) return {};
        return std::string(name) + (value.isArray() ? "[]" : "");
    }

    void writeIndent(int indent) {
        for (int i = 0; i < indent; ++i)
            m_out += indentUnit;
    }

    // Keys that are valid namespaced identifiers, such as a:b, stay bare; others, such as one with
    // a space, are quoted.
    void writeKey(std::string_view key) {
        if (isValidNamespacedIdentifier(key))
            m_out += key;
        else
            writeString(key);
    }

    void writeDictionary(const Dictionary& dictionary, int indent) {
        if (dictionary.empty()) {
            // The closing brace sits at the indent of the line that opened the dictionary. No line
            // break follows it, because the caller may still have to close a parenthesis or end
            // its own line.
            m_out += "{\n";
            writeIndent(indent);
            m_out += '}';
            return;
        }
        m_out += "{\n";
        for (const auto& [key, value] : dictionary) {
            std::string type = value.is<Dictionary>() ? "dictionary" : typeNameOf(value);
            if (type.empty() && !value.isBlock()) continue; // a field-only kind has no text form inside a dictionary
            // Blocked entries are left out of a dictionary, although writeTypedValue could write
            // None for them elsewhere.
            if (value.isBlock()) continue;
            writeIndent(indent + 1);
            // Each entry carries its type, since a dictionary has no declaration to take it from:
            // double width = 2. A nested dictionary goes through writeTypedValue and writeScalar
            // back to this method, one level deeper.
            m_out += type;
            m_out += ' ';
            writeKey(key);
            m_out += " = ";
            writeTypedValue(value, indent + 1);
            m_out += '\n';
        }
        writeIndent(indent);
        m_out += '}';
    }

    // Lists.

    template <class T, class WriteItem>
    void writeList(const std::vector<T>& items, WriteItem&& writeItem, bool bracketSingle) {
        // Without bracketSingle a sole item stands bare, so one path is written <A> and two are
        // written [<A>, <B>]. An empty list still gets its brackets.
        if (items.size() == 1 && !bracketSingle) {
            writeItem(items[0]);
            return;
        }
        m_out += '[';
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i) m_out += ", ";
            writeItem(items[i]);
        }
        m_out += ']';
    }

    void writeTokenList(const Value& value) {
        // A value that holds no token vector is treated as an empty list and written as [], so the
        // statement the caller has begun stays complete.
        const auto* tokens = value.get<std::vector<Token>>();
        writeList(tokens ? *tokens : std::vector<Token>{}, [&](Token token) { writeString(token.view()); }, true);
    }

    void writeOffset(const LayerOffset& offset, const Dictionary* customData, int indent) {
        std::vector<std::string> entries;
        // An offset of 0 with a scale of 1 changes nothing, so without custom data not even the
        // parentheses are written.
        if (offset.offset == 0 && offset.scale == 1 && (!customData || customData->empty())) return;
        m_out += " (";
        bool first = true;
        // Puts a semicolon before each entry but the first, whichever entries are present: offset
        // 10 and scale 2 give (offset = 10; scale = 2), and scale 2 alone gives (scale = 2).
        auto separate = [&] {
            if (!first) m_out += "; ";
            first = false;
        };
        if (offset.offset != 0) {
            separate();
            m_out += "offset = ";
            writeNumber(offset.offset);
        }
        if (offset.scale != 1) {
            separate();
            m_out += "scale = ";
            writeNumber(offset.scale);
        }
        if (customData && !customData->empty()) {
            separate();
            m_out += "customData = ";
            writeDictionary(*customData, indent);
        }
        m_out += ')';
    }

    template <class Arc>
    void writeArc(const Arc& arc, int indent) {
        // The two parts stand side by side with no space: an asset and a prim give @a.usda@</P>,
        // an asset alone gives @a.usda@, and a prim in this layer gives </P>.
        if (!arc.assetPath.empty()) writeAsset(arc.assetPath);
        // An arc to this layer's default prim names neither a layer nor a prim: "<>".
        if (!arc.primPath.empty() || arc.assetPath.empty()) writePath(arc.primPath);
        // The choice is made when the template is compiled, so one body serves arc types with a
        // customData member and those without.
        if constexpr (requires { arc.customData; })
            writeOffset(arc.layerOffset, &arc.customData, indent);
        else
            writeOffset(arc.layerOffset, nullptr, indent);
    }

    /// Writes each edit of a list op as its own statement: `prefix key = items`, prefixed by the edit's keyword.
    template <class T, class WriteItem>
    void writeListOp(const ListOp<T>& op, std::string_view declaration, int indent, WriteItem&& writeItem,
                     bool bracketSingle) {
        // Writes one edit as a full line. Just the explicit list passes allowEmpty: there an empty
        // list means "nothing at all" and is written as None, while an empty edit has no effect
        // and gets no line.
        auto statement = [&](std::string_view keyword, const std::vector<T>& items, bool allowEmpty) {
            if (items.empty() && !allowEmpty) return;
            writeIndent(indent);
            if (!keyword.empty()) {
                m_out += keyword;
                m_out += ' ';
            }
            m_out += declaration;
            m_out += " = ";
            if (items.empty())
                m_out += "None";
            else
                writeList(items, writeItem, bracketSingle);
            m_out += '\n';
        };
        // These are separate tests rather than alternatives, so an op with deleted and prepended
        // items gives two lines, delete first. An op that is not explicit and has no items writes
        // nothing.
        if (op.isExplicit) statement("", op.explicitItems, true);
        statement("delete", op.deletedItems, false);
        statement("add", op.addedItems, false);
        statement("prepend", op.prependedItems, false);
        statement("append", op.appendedItems, false);
        statement("reorder", op.orderedItems, false);
    }

    // Metadata.

    /// Writes one line per metadata field at `path`; true when it wrote any.
    bool writeMetadata(const ScenePath& path, std::uint8_t scope, int indent) {
        bool wrote = false;
        // The size of m_out tells whether a line was written. Counting fields would not do,
        // because several branches below decide to leave a field out.
        const std::size_t before = m_out.size();
        std::vector<const Field*> fields;
        for (const Field& field : m_layer.fields(path)) {
            // The comment is written during this first pass, ahead of the sorted fields. A comment
            // that does not hold a string falls through and is treated like other fields.
            if (field.name == fieldNames().comment && field.value.is<std::string>()) {
                // A comment is the bare string that opens the metadata.
                writeIndent(indent);
                writeString(*field.value.get<std::string>());
                m_out += '\n';
            } else if (!isStructuralField(field.name)) {
                fields.push_back(&field);
            }
        }
        // Sorting by name keeps the output from following the order in which the layer hands out
        // its fields.
        std::sort(fields.begin(), fields.end(), [](const Field* a, const Field* b) { return a->name < b->name; });
        for (const Field* field : fields) {
            // A known field holding a kind that its keyword cannot write has no text form and is left out.
            if (const MetadataKey* key = findMetadataField(field->name, scope)) {
                if (holdsMetadataType(field->value, key->type)) writeKnownMetadata(*key, field->value, indent);
            } else if (!findMetadataKeyword(field->name.view(), AnyScope)) {
                // Reached just for names that are no declared keyword in any scope. A keyword that
                // does not belong to this scope is dropped instead of being written as free
                // metadata.
                writeOtherMetadata(field->name, field->value, indent);
            }
        }
        wrote = m_out.size() != before;
        return wrote;
    }

    // Writes a field that the format declares, in the syntax its type calls for. The types from
    // TokenVector to VariantSelections, as well as Bool and Permission, test the held kind again
    // and write nothing if it differs.
    void writeKnownMetadata(const MetadataKey& key, const Value& value, int indent) {
        // Wraps a value in indent, keyword, equals sign and line break. Callers invoke it after
        // their checks, so a rejected value leaves no half-written line behind.
        auto line = [&](auto&& writeValue) {
            writeIndent(indent);
            m_out += key.keyword;
            m_out += " = ";
            writeValue();
            m_out += '\n';
        };
        switch (key.type) {
            case MetadataType::String:
            case MetadataType::Token:
            case MetadataType::Double:
            case MetadataType::Int:
            case MetadataType::Dictionary:
            case MetadataType::Asset:
                if (key.keyword == "doc" && value.is<std::string>()) {
                    // Documentation reads best as it was typed, line breaks and all.
                    const std::string& text = *value.get<std::string>();
                    // Nothing is escaped between triple quotes here, so text with """ or a
                    // backslash is excluded. So is text that ends in a quote: say "hi" would put
                    // four quotes in a row and blur the end. Such text falls to writeTypedValue,
                    // which writes an escaped string on one line.
                    if (text.find("\"\"\"") == std::string::npos && text.find('\\') == std::string::npos &&
                        (text.empty() || text.back() != '"')) {
                        line([&] { m_out += "\"\"\"" + text + "\"\"\""; });
                        return;
                    }
                }
                // A float in a field declared as double is widened first, so its digits are those
                // of the exact double: 0.1f is written as 0.10000000149011612 and not as 0.1.
                if (const auto* number = value.get<float>(); number && key.type == MetadataType::Double)
                    return line([&] { writeNumber(static_cast<double>(*number)); });
                line([&] { writeTypedValue(value, indent); });
                return;
            case MetadataType::Bool:
                // Metadata flags are spelled true and false, while writeScalar writes a bool as 1
                // or 0.
                if (const bool* flag = value.get<bool>()) line([&] { m_out += *flag ? "true" : "false"; });
                return;
            case MetadataType::TokenVector:
                if (value.is<std::vector<Token>>()) line([&] { writeTokenList(value); });
                return;
            case MetadataType::StringVector:
                if (const auto* strings = value.get<std::vector<std::string>>())
                    line([&] { writeList(*strings, [&](const std::string& s) { writeString(s); }, true); });
                return;
            case MetadataType::TokenListOp:
                if (const auto* op = value.get<ListOp<Token>>())
                    writeListOp(*op, key.keyword, indent, [&](Token t) { writeString(t.view()); }, true);
                return;
            case MetadataType::StringListOp:
                if (const auto* op = value.get<ListOp<std::string>>())
                    writeListOp(*op, key.keyword, indent, [&](const std::string& s) { writeString(s); }, true);
                return;
            case MetadataType::PathListOp:
                // Path and arc lists pass false for bracketSingle, so a sole item stands without
                // brackets; the token and string lists above always have them.
                if (const auto* op = value.get<ListOp<ScenePath>>())
                    writeListOp(*op, key.keyword, indent, [&](const ScenePath& p) { writePath(p); }, false);
                return;
            case MetadataType::ReferenceListOp:
                if (const auto* op = value.get<ListOp<Reference>>())
                    writeListOp(*op, key.keyword, indent, [&](const Reference& r) { writeArc(r, indent + 1); }, false);
                return;
            case MetadataType::PayloadListOp:
                // A field may hold a full list op or one bare Payload. The bare one is wrapped as
                // an op with a single prepended item, so both take the same path and the bare one
                // gets the keyword prepend.
                if (const auto* op = value.get<ListOp<Payload>>())
                    writeListOp(*op, key.keyword, indent, [&](const Payload& p) { writeArc(p, indent + 1); }, false);
                else if (const auto* single = value.get<Payload>())
                    writeListOp(
                        ListOp<Payload>::makePrepended({*single}), key.keyword, indent,
                        [&](const Payload& p) { writeArc(p, indent + 1); }, false);
                return;
            case MetadataType::VariantSelections:
                if (const auto* selections = value.get<VariantSelectionMap>()) {
                    line([&] {
                        m_out += "{\n";
                        for (const auto& [set, variant] : *selections) {
                            writeIndent(indent + 1);
                            // Entries are written like those of a dictionary, with the type string
                            // before each set name.
                            m_out += "string ";
                            writeKey(set);
                            m_out += " = ";
                            writeString(variant);
                            m_out += '\n';
                        }
                        writeIndent(indent);
                        m_out += '}';
                    });
                }
                return;
            case MetadataType::Permission:
                if (const auto* permission = value.get<Permission>())
                    line([&] { m_out += *permission == Permission::Public ? "public" : "private"; });
                return;
            case MetadataType::SubLayers: {
                // Paths and offsets are read from the layer, not from `value`, and paired by
                // index: offsets[i] belongs to paths[i].
                const std::vector<std::string> paths = m_layer.subLayerPaths();
                const std::vector<LayerOffset> offsets = m_layer.subLayerOffsets();
                if (paths.empty()) return;
                line([&] {
                    m_out += "[\n";
                    for (std::size_t i = 0; i < paths.size(); ++i) {
                        writeIndent(indent + 1);
                        writeAsset(paths[i]);
                        writeOffset(offsets[i], nullptr, indent + 1);
                        // A comma separates entries, so the last one gets just the line break.
                        m_out += i + 1 < paths.size() ? ",\n" : "\n";
                    }
                    writeIndent(indent);
                    m_out += ']';
                });
                return;
            }
        }
    }

    /// Metadata that the format does not declare: written in a form that reads back with the same kind where the
    /// text can say it.
    void writeOtherMetadata(Token name, const Value& value, int indent) {
        // A list edit's keyword in the place of a name would read as that edit.
        constexpr std::string_view editKeywords[] = {"add", "prepend", "append", "delete", "reorder"};
        if (!isValidNamespacedIdentifier(name.view()) || isReservedFieldName(name.view()) ||
            std::find(std::begin(editKeywords), std::end(editKeywords), name.view()) != std::end(editKeywords))
            return;
        // A copy to return to if the value turns out to have no text form. During metadata the
        // rest of the text is swapped out of m_out, so the copy holds just this spec's metadata so
        // far.
        std::string saved = m_out;
        writeIndent(indent);
        m_out += name.view();
        m_out += " = ";
        bool written = true;
        // A whole number is written with a fraction, so that it reads back as a double, and a zero with its sign.
        const auto writeDouble = [&](double number) {
            // The search below starts here, because a dot or an e in earlier text would otherwise
            // pass for part of this number. So 2 becomes 2.0 and -0 becomes -0.0, while 1e+20
            // already has its e and stays.
            const std::size_t start = m_out.size();
            writeNumber(number);
            if (std::isfinite(number) && std::floor(number) == number &&
                m_out.find_first_of(".e", start) == std::string::npos)
                m_out += ".0";
        };
        if (const auto* number = value.get<double>()) {
            writeDouble(*number);
        } else if (const auto* integer = value.get<std::int64_t>()) {
            // Whole numbers are written without a fraction, which is what keeps them apart from
            // the doubles above.
            writeNumber(*integer);
        } else if (const auto* flag = value.get<bool>()) {
            m_out += *flag ? "true" : "false";
        } else if (const auto* token = value.get<Token>()) {
            // A token is written bare, so it must be an identifier and must not be spelled like a
            // value: a token "true" would look the same as the flag. One that fails is left out,
            // not quoted, since quotes would make it look like a string.
            if (isValidNamespacedIdentifier(token->view()) && token->view() != "None" && token->view() != "true" &&
                token->view() != "false" && token->view() != "inf" && token->view() != "nan")
                m_out += token->view();
            else
                written = false;
        } else if (const auto* path = value.get<ScenePath>()) {
            writePath(*path);
        } else if (const auto* strings = value.get<std::vector<std::string>>(); strings && !strings->empty()) {
            writeList(*strings, [&](const std::string& s) { writeString(s); }, true);
        } else if (const auto* paths = value.get<std::vector<ScenePath>>(); paths && !paths->empty()) {
            writeList(*paths, [&](const ScenePath& p) { writePath(p); }, true);
        } else if (const auto* numbers = value.get<std::vector<double>>(); numbers && !numbers->empty()) {
            writeList(*numbers, writeDouble, true);
        } else if (value.is<std::string>() || value.is<AssetPath>() || value.is<Dictionary>() || value.isBlock()) {
            writeTypedValue(value, indent);
        } else {
            // Empty string, path and number vectors end up here too, because [] would not show
            // which kind of element it had held. Kinds with no branch above are dropped the same
            // way.
            written = false;
        }
        if (!written) {
            m_out = std::move(saved);
            return;
        }
        m_out += '\n';
    }

    // Specs.

    /// The children that the list names and that exist, each once. A spec that no list names is unreachable, as it is
    /// for every reader of the layer, and is not written.
    std::vector<ScenePath> childPaths(const ScenePath& path, Token listField, SpecType type) {
        std::vector<ScenePath> result;
        std::set<ScenePath> seen;
        auto childPath = [&](Token name) -> ScenePath {
            // Each kind of child extends the path differently. The path of a variant set is a
            // selection with an empty variant, as in /P{set=}.
            if (type == SpecType::Prim) return path.appendChild(name);
            if (type == SpecType::VariantSet) return path.appendVariantSelection(name.view(), "");
            // A variant replaces that empty selection rather than nesting under it, so the path
            // steps up to the parent first: from /P{set=} and the name red comes /P{set=red}.
            if (type == SpecType::Variant)
                return path.parent().appendVariantSelection(path.variantSelection().first, name.view());
            return path.appendProperty(name);
        };
        if (const Value* listed = m_layer.field(path, listField))
            if (const auto* names = listed->get<std::vector<Token>>())
                for (Token name : *names) {
                    const ScenePath child = childPath(name);
                    const SpecType found = m_layer.specType(child);
                    // Asking for Attribute stands for both kinds of property, because one list
                    // names attributes and relationships together. The caller then asks for the
                    // type again to pick the writer.
                    const bool matches = type == SpecType::Attribute
                                             ? found == SpecType::Attribute || found == SpecType::Relationship
                                             : found == type;
                    // The insert comes last, so just paths that passed the other tests are
                    // recorded. The vector keeps the order of the list, which the set alone would
                    // lose.
                    if (!child.empty() && matches && seen.insert(child).second) result.push_back(child);
                }
        return result;
    }

    void writePrimHeader(const ScenePath& path, int indent) {
        writeIndent(indent);
        const Value* specifier = m_layer.field(path, fieldNames().specifier);
        // A specifier that is absent or holds another kind counts as Over.
        const Specifier kind =
            specifier && specifier->get<Specifier>() ? *specifier->get<Specifier>() : Specifier::Over;
        m_out += kind == Specifier::Def ? "def " : kind == Specifier::Class ? "class " : "over ";
        if (const Value* type = m_layer.field(path, fieldNames().typeName))
            if (const Token* name = type->get<Token>(); name && isValidIdentifier(name->view())) {
                // The type is optional: with a valid identifier the header reads def Xform "name",
                // otherwise just def "name".
                m_out += name->view();
                m_out += ' ';
            }
        writeString(path.name());
    }

    // writeSpecMetadataBlock ends the header's line, with or without metadata, so the opening
    // brace always starts a line of its own.
    void writePrim(const ScenePath& path, int indent) {
        writePrimHeader(path, indent);
        writeSpecMetadataBlock(path, PrimScope, indent);
        writeIndent(indent);
        m_out += "{\n";
        writePrimContents(path, indent + 1);
        writeIndent(indent);
        m_out += "}\n";
    }

    /// " (\n metadata \n)" after a header, or a line break when there is none.
    void writeSpecMetadataBlock(const ScenePath& path, std::uint8_t scope, int indent) {
        // The same swap as in write(): the text so far waits in `metadata` while m_out collects
        // the block, and the second swap restores it. writeMetadata gets one indent level more
        // than the header.
        std::string metadata;
        std::swap(metadata, m_out);
        const bool any = writeMetadata(path, scope, indent + 1);
        std::swap(metadata, m_out);
        if (any) {
            m_out += " (\n" + metadata;
            writeIndent(indent);
            m_out += ")\n";
        } else {
            m_out += '\n';
        }
    }

    void writePrimContents(const ScenePath& path, int indent) {
        // Turns true once something has been written at this level. Child prims and variant sets
        // then get a blank line before them, while the first item after the brace gets none.
        bool separate = false;
        if (const Value* order = m_layer.field(path, Token("primOrder"))) {
            writeIndent(indent);
            m_out += "reorder nameChildren = ";
            writeTokenList(*order);
            m_out += '\n';
            separate = true;
        }
        if (const Value* order = m_layer.field(path, Token("propertyOrder"))) {
            writeIndent(indent);
            m_out += "reorder properties = ";
            writeTokenList(*order);
            m_out += '\n';
            separate = true;
        }
        for (const ScenePath& property : childPaths(path, fieldNames().properties, SpecType::Attribute)) {
            // writeAttribute may write nothing, for example when the type cannot be named, so the
            // size decides whether there is anything to separate from.
            const std::size_t before = m_out.size();
            if (m_layer.specType(property) == SpecType::Attribute)
                writeAttribute(property, indent);
            else
                writeRelationship(property, indent);
            separate |= m_out.size() != before;
        }
        for (const ScenePath& child : childPaths(path, fieldNames().primChildren, SpecType::Prim)) {
            if (separate) m_out += '\n';
            writePrim(child, indent);
            separate = true;
        }
        for (const ScenePath& set : childPaths(path, fieldNames().variantSetChildren, SpecType::VariantSet)) {
            if (separate) m_out += '\n';
            writeVariantSet(set, indent);
            separate = true;
        }
    }

    // Each variant is laid out like a prim, with its own metadata and braces, and its body comes
    // from writePrimContents. A variant can therefore hold prims, properties and further variant
    // sets.
    void writeVariantSet(const ScenePath& set, int indent) {
        writeIndent(indent);
        m_out += "variantSet ";
        writeString(set.variantSelection().first);
        m_out += " = {\n";
        for (const ScenePath& variant : childPaths(set, fieldNames().variantChildren, SpecType::Variant)) {
            writeIndent(indent + 1);
            writeString(variant.variantSelection().second);
            writeSpecMetadataBlock(variant, PrimScope, indent + 1);
            writeIndent(indent + 1);
            m_out += "{\n";
            writePrimContents(variant, indent + 2);
            writeIndent(indent + 1);
            m_out += "}\n";
        }
        writeIndent(indent);
        m_out += "}\n";
    }

    // Returns the words that stand before the type, each with a trailing space and custom first,
    // or an empty string.
    std::string propertyPrefix(const ScenePath& path, bool isRelationship) {
        std::string prefix;
        if (const Value* custom = m_layer.field(path, fieldNames().custom);
            custom && custom->get<bool>() && *custom->get<bool>())
            prefix += "custom ";
        const Value* variability = m_layer.field(path, fieldNames().variability);
        const auto* held = variability ? variability->get<Variability>() : nullptr;
        // The two property kinds spell out opposite cases: an attribute says uniform and stays
        // silent when varying, while a relationship says varying, also when the field is absent,
        // and stays silent when uniform.
        if (held && *held == Variability::Uniform && !isRelationship) prefix += "uniform ";
        if (isRelationship && (!held || *held == Variability::Varying)) prefix += "varying ";
        return prefix;
    }

    void writeAttribute(const ScenePath& path, int indent) {
        const Value* typeField = m_layer.field(path, fieldNames().typeName);
        const Token* type = typeField ? typeField->get<Token>() : nullptr;
        // An attribute whose type the text cannot name (possible only from another format) is left out.
        const std::optional<ValueTypeName> declared = type ? ValueTypeName::parse(type->view()) : std::nullopt;
        if (!declared) return;
        // A value of another kind than the declared type would not read back under it, and is left out.
        auto fits = [&](const Value& value) {
            return value.isBlock() || (value.kind() == declared->kind && value.isArray() == declared->isArray);
        };
        // Built once because the default, the connections and the time samples each begin with it,
        // as in uniform double size. `type` is not null here, since `declared` is set only when it
        // was present.
        const std::string declaration = propertyPrefix(path, false) + type->str() + ' ' + path.name();
        const std::size_t start = m_out.size();
        writeIndent(indent);
        m_out += declaration;
        bool hasDefault = false;
        if (const Value* value = m_layer.field(path, fieldNames().defaultValue)) {
            const std::size_t before = m_out.size();
            m_out += " = ";
            hasDefault = fits(*value) && writeTypedValue(*value, indent);
            // Cuts off the equals sign again when the value does not fit, so the attribute is
            // still declared but without a default.
            if (!hasDefault) m_out.resize(before);
        }
        const std::size_t beforeMetadata = m_out.size();
        writeSpecMetadataBlock(path, AttributeScope, indent);
        // A declaration that says nothing more than the lines below it is left out.
        const bool saysMore = hasDefault || m_out.size() != beforeMetadata + 1;
        if (!saysMore &&
            (m_layer.field(path, fieldNames().connectionPaths) || m_layer.field(path, fieldNames().timeSamples)))
            m_out.resize(start);
        if (const Value* connections = m_layer.field(path, fieldNames().connectionPaths))
            if (const auto* op = connections->get<ListOp<ScenePath>>())
                writeListOp(*op, declaration + ".connect", indent, [&](const ScenePath& p) { writePath(p); }, false);
        if (const Value* samples = m_layer.field(path, fieldNames().timeSamples))
            if (const auto* held = samples->get<TimeSamples>()) {
                writeIndent(indent);
                m_out += declaration + ".timeSamples = {\n";
                for (const auto& [time, value] : *held) {
                    writeIndent(indent + 1);
                    writeNumber(time);
                    m_out += ": ";
                    // A sample that does not fit the declared type keeps its time but is written
                    // as None, so the entry stays complete. writeTypedValue appends nothing when
                    // it returns false, so None is then the whole value.
                    if (!fits(value) || !writeTypedValue(value, indent + 1)) m_out += "None";
                    m_out += ",\n";
                }
                writeIndent(indent);
                m_out += "}\n";
            }
    }

    void writeRelationship(const ScenePath& path, int indent) {
        const std::string declaration = propertyPrefix(path, true) + "rel " + path.name();
        const Value* targets = m_layer.field(path, fieldNames().targetPaths);
        const auto* op = targets ? targets->get<ListOp<ScenePath>>() : nullptr;
        writeIndent(indent);
        m_out += declaration;
        // Explicit targets belong on the declaration line, before the metadata: rel r = </A>. An
        // explicit but empty list is written as None, which keeps it apart from a relationship
        // without targets.
        if (op && op->isExplicit) {
            m_out += " = ";
            if (op->explicitItems.empty())
                m_out += "None";
            else
                writeList(op->explicitItems, [&](const ScenePath& p) { writePath(p); }, false);
        }
        writeSpecMetadataBlock(path, RelationshipScope, indent);
        if (op) {
            // The remaining edits become statements of their own after the metadata. The copy
            // drops the explicit part because it is already written; with the flag still set,
            // writeListOp would add a second statement, = None for the cleared list.
            ListOp<ScenePath> edits = *op;
            edits.isExplicit = false;
            edits.explicitItems.clear();
            writeListOp(edits, declaration, indent, [&](const ScenePath& p) { writePath(p); }, false);
        }
    }

    // Held by reference, so the layer must outlive the writer.
    const Layer& m_layer;
    // The current target of the write methods: the whole text so far, or just one spec's metadata
    // while that is being gathered.
    std::string m_out;
};

} // namespace
} // namespace text

// The writer lives for this one call and reads the layer through a const reference.
std::string writeUsda(const Layer& layer) {
    return text::Writer(layer).write();
}

} // namespace usd
