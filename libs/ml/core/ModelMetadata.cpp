/*
 * Turns a JSON manifest into the fields of a ModelMetadata and answers questions about the stored
 * targets. Loading reads the file's bytes under a size limit, parses them into a ManifestDocument
 * and lets a ManifestReader copy values out of its nodes. Absent or mistyped values mostly leave a
 * field as it was, while a repeated key, a repeated feature name or an oversized dimension throws,
 * and load turns the exception into a status. Of the targets, only the WinML one is read.
 * Validation works on the stored targets and does not touch the file again.
 */
#include "libs/ml/core/ModelMetadata.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "libs/ml/core/Exception.h"
#include "libs/ml/core/FileUtils.h"
#include "libs/ml/core/ManifestDocument.h"

namespace OrvelQuorra {
namespace {

using Kind = ManifestDocument::Kind;
using Node = ManifestDocument::Node;

// One row of a name table; the view refers to a string literal, which lives as long as the
// program.
template <typename Value>
struct Named {
    std::string_view name;
    Value value;
};

// The first row doubles as the answer for values that no row holds, so Undefined has to stay in
// front. The WinML name is also the key that loadInternal looks up under "targets".
constexpr std::array<Named<QuorraModelType>, 7> kModelTypeNames{{
    {"Undefined", QuorraModelType::Undefined},
    {"CoreML", QuorraModelType::CoreML},
    {"WinML", QuorraModelType::WinML},
    {"OpenVino", QuorraModelType::OpenVino},
    {"TF-Lite", QuorraModelType::TFLite},
    {"OnnxRuntime", QuorraModelType::OnnxRuntime},
    {"tfjs", QuorraModelType::Tfjs},
}};

// Names match exactly, case included: "Tensor" finds no row and the feature becomes Undefined.
constexpr std::array<Named<QuorraFeatureType>, 8> kFeatureTypes{{
    {"bool", QuorraFeatureType::Bool},
    {"uint8", QuorraFeatureType::UInt8},
    {"int32", QuorraFeatureType::Int32},
    {"int64", QuorraFeatureType::Int64},
    {"double", QuorraFeatureType::Double},
    {"string", QuorraFeatureType::String},
    {"tensor", QuorraFeatureType::Tensor},
    {"image", QuorraFeatureType::Image},
}};

// "float32" has no row here, so a tensor that gives it keeps the data type it started with.
constexpr std::array<Named<DataType>, 12> kDataTypes{{
    {"bool", DataType::Bool},
    {"int8", DataType::Int8},
    {"uint8", DataType::UInt8},
    {"int16", DataType::Int16},
    {"uint16", DataType::UInt16},
    {"int32", DataType::Int32},
    {"uint32", DataType::UInt32},
    {"int64", DataType::Int64},
    {"uint64", DataType::UInt64},
    {"float16", DataType::Float16},
    {"float", DataType::Float},
    {"double", DataType::Double},
}};

// Both "RGBA" and "BGRA" name the BGRA layout.
constexpr std::array<Named<QuorraPixelType>, 5> kPixelTypes{{
    {"one", QuorraPixelType::One},
    {"BGR", QuorraPixelType::BGR},
    {"RGB", QuorraPixelType::RGB},
    {"RGBA", QuorraPixelType::BGRA},
    {"BGRA", QuorraPixelType::BGRA},
}};

// Gives the value of the first row whose name is equal, or none, so that each caller picks its own
// fallback with value_or.
template <typename Value, size_t N>
std::optional<Value> lookUp(const std::array<Named<Value>, N>& table, std::string_view name) {
    const auto found = std::find_if(table.begin(), table.end(), [&](const auto& entry) { return entry.name == name; });
    return found == table.end() ? std::nullopt : std::optional<Value>(found->value);
}

/// Reads the parts of one manifest; a value of another type than the reader expects counts as absent.
class ManifestReader {
public:
    // Keeps references to both arguments, so the document and the path must outlive the reader.
    ManifestReader(const ManifestDocument& document, const Filepath& path) : m_document(document), m_path(path) {}

    // Leaves the string as it was when the key is absent or holds no string, so a field keeps its
    // earlier or default value.
    void readText(const Node* object, std::string_view key, std::string& into) const {
        if (const Node* value = m_document.member(object, key, Kind::String)) into = m_document.string(*value);
    }

    // The type is fixed to WinML because loadInternal calls this for the WinML node alone.
    ModelTarget readTarget(const Node* object) const {
        ModelTarget target{.type = QuorraModelType::WinML};
        // Entries that are no objects are dropped without an error: for ["x", {...}] the object
        // becomes component 0, the one that SetEncryption changes.
        for (const Node& element : elements(object, "components")) {
            if (element.kind == Kind::Object) target.components.push_back(readComponent(&element));
        }
        readFeatures(object, "inputs", target.inputs, target.inputNames);
        readFeatures(object, "outputs", target.outputs, target.outputNames);
        return target;
    }

private:
    // Gives an empty span for a missing array, so callers loop zero times instead of testing for
    // null.
    std::span<const Node> elements(const Node* object, std::string_view key) const {
        const Node* array = m_document.member(object, key, Kind::Array);
        return array ? m_document.children(*array) : std::span<const Node>{};
    }

    // The manifest's words and the fields cross over: "name" fills type, the kind of component,
    // and "type" fills label.
    ModelComponent readComponent(const Node* object) const {
        ModelComponent component;
        readText(object, "name", component.type);
        std::string path;
        readText(object, "path", path);
        component.path = Filepath(path);
        readText(object, "type", component.label);
        // The value only marks the component as secured; its key comes from the caller.
        if (m_document.member(object, "encryption")) component.encryption = Encryption();
        return component;
    }

    /// Throws `ModelMetaDataException` for a name that two features of the array give: a run binds features by name.
    void readFeatures(const Node* object, std::string_view key, std::vector<ModelFeatureDescriptor>& into,
                      std::vector<std::string>& names) const {
        // Seeded with the names already listed, so the check covers them as well as the new ones.
        std::unordered_set<std::string> seen(names.begin(), names.end());
        for (const Node& element : elements(object, key)) {
            if (element.kind != Kind::Object) continue;
            into.push_back(readFeature(&element));
            const std::string& name = into.back().mName;
            // Features without a name skip the duplicate check, so several may be unnamed; two
            // called "x" throw at the second.
            if (!name.empty() && !seen.insert(name).second) {
                throw ModelMetaDataException("The manifest " + m_path.getPathString() + " names two of its " +
                                             std::string(key) + " \"" + name + "\"");
            }
            // An empty name is pushed too, which keeps each name at the index of its descriptor;
            // skipped elements add to neither list.
            names.push_back(name);
        }
    }

    ModelFeatureDescriptor readFeature(const Node* object) const {
        ModelFeatureDescriptor feature;
        readText(object, "name", feature.mName);
        readText(object, "description", feature.mDescription);
        if (const Node* required = m_document.member(object, "required", Kind::Bool)) {
            feature.mRequired = required->boolean;
        }
        // The type has to be settled before the tensor and image parts, because each of them is
        // read for its own type alone. An absent key keeps the descriptor's default type; an
        // unknown name gives Undefined.
        if (const Node* type = m_document.member(object, "featureType", Kind::String)) {
            feature.mType = lookUp(kFeatureTypes, m_document.string(*type)).value_or(QuorraFeatureType::Undefined);
        }
        if (feature.mType == QuorraFeatureType::Tensor) {
            if (const Node* tensor = m_document.member(object, "tensor", Kind::Object)) {
                feature.mTensorDescriptor = readTensor(tensor, feature.mTensorDescriptor);
            }
        }
        if (feature.mType == QuorraFeatureType::Image) {
            if (const Node* image = m_document.member(object, "image", Kind::Object)) {
                feature.mImageDescriptor = readImage(image, feature.mImageDescriptor);
            }
        }
        return feature;
    }

    // Starts from the descriptor that the feature already has and replaces shape and data type
    // separately, so an unknown data type still lets the shape through. The name is carried over.
    TensorDescriptor readTensor(const Node* object, const TensorDescriptor& initial) const {
        TensorShape shape = initial.shape();
        if (const Node* dims = m_document.member(object, "shape", Kind::Array)) {
            if (std::optional<TensorShape> read = readShape(*dims)) shape = std::move(*read);
        }
        DataType type = initial.tensorType();
        if (const Node* name = m_document.member(object, "dataType", Kind::String)) {
            type = lookUp(kDataTypes, m_document.string(*name)).value_or(type);
        }
        return TensorDescriptor(initial.name(), shape, false, type);
    }

    /// None for an array that holds something other than whole numbers; a number beyond 32 bits fails the load.
    std::optional<TensorShape> readShape(const Node& array) const {
        TensorShape shape;
        // Elements are checked from left to right: [1, "x"] gives none and the initial shape
        // stays, [1, 3000000000] throws, and [] gives a shape without dimensions that replaces the
        // initial one.
        for (const Node& element : m_document.children(array)) {
            if (element.kind != Kind::Integer && element.kind != Kind::Unsigned) return std::nullopt;
            const std::optional<int32_t> dimension = ManifestDocument::int32(&element);
            if (!dimension) throw ModelMetaDataException(openFailure(m_path));
            shape.dims.push_back(*dimension);
        }
        return shape;
    }

    ImageDescriptor readImage(const Node* object, const ImageDescriptor& initial) const {
        const int32_t height =
            ManifestDocument::int32(m_document.member(object, "height")).value_or(initial.GetHeight());
        const int32_t width = ManifestDocument::int32(m_document.member(object, "width")).value_or(initial.GetWidth());
        QuorraPixelType pixels = initial.GetPixelType();
        // An unknown pixel name gives Undefined, unlike an unknown data type, which keeps the
        // initial one.
        if (const Node* name = m_document.member(object, "pixelType", Kind::String)) {
            pixels = lookUp(kPixelTypes, m_document.string(*name)).value_or(QuorraPixelType::Undefined);
        }
        return {height, width, pixels};
    }

public:
    // Shared by readShape and loadInternal, so a file that cannot be read and one whose content is
    // refused give the same text.
    static std::string openFailure(const Filepath& path) {
        return "Failed to open metadata file at " + path.getPathString();
    }

private:
    const ManifestDocument& m_document;
    const Filepath& m_path;
};

/// A manifest's bytes, read in one allocation of the file's size.
struct ManifestBytes {
    std::unique_ptr<char[]> bytes;
    uint64_t size = 0;
};

/// None for a file that is missing, no regular file or larger than a manifest may be.
std::optional<ManifestBytes> readManifest(const Filepath& path) {
    FileUtils& files = coreFileUtils();
    ManifestBytes manifest;
    // Only a FileException counts as "no manifest"; other exceptions pass on to load.
    try {
        manifest.size = files.getFileSize(path);
    } catch (const FileException&) {
        return std::nullopt;
    }
    // Tested before the read so that a file already over the limit is not read, and again
    // afterwards because the read is handed the size field too.
    if (manifest.size > ManifestDocument::kMaxBytes) return std::nullopt;
    manifest.bytes = files.readBinaryFileToBuffer(path, manifest.size);
    if (!manifest.bytes || manifest.size > ManifestDocument::kMaxBytes) return std::nullopt;
    return manifest;
}

} // namespace

// Searches the rows by value. Combined bits match no row: 6, WinML and OpenVino together, gives
// "Undefined".
std::string ModelTypeToName(QuorraModelType type) {
    const auto found = std::find_if(kModelTypeNames.begin(), kModelTypeNames.end(),
                                    [&](const auto& entry) { return entry.value == type; });
    return std::string(found == kModelTypeNames.end() ? kModelTypeNames[0].name : found->name);
}

// The pointer must lead to at least 16 readable bytes, since no length comes with it.
void Encryption::setKey(const uint8_t* bytes) {
    std::memcpy(key.data(), bytes, key.size());
}

ModelMetadata::ModelMetadata(const std::string& id, const std::string& sdkVersion, const std::string& description,
                             const std::string& name, int version, const std::string& author, const Filepath& rootDir,
                             const ModelTargets& targets, const std::string& scripts)
    : id(id),
      sdkVersion(sdkVersion),
      description(description),
      name(name),
      version(version),
      author(author),
      rootDir(rootDir),
      targets(targets),
      scripts(scripts) {}

// The status is made inside the handler, where the exception is still the current one. An override
// of loadInternal may throw as well, since everything it throws ends here.
QuorraStatus ModelMetadata::load(const Filepath& path) {
    try {
        return loadInternal(path);
    } catch (...) {
        return getStatusFromCurrentException();
    }
}

// Nothing in the object changes until the root is known to be an object, so an unreadable or
// malformed file leaves it untouched. After that the fields are filled one by one.
QuorraStatus ModelMetadata::loadInternal(const Filepath& path) {
    const std::optional<ManifestBytes> manifest = readManifest(path);
    std::string repeatedKey;
    const std::optional<ManifestDocument> document =
        manifest ? ManifestDocument::parse({manifest->bytes.get(), manifest->size}, &repeatedKey) : std::nullopt;
    // Comes before the general check so that the message can name the repeated key.
    if (!repeatedKey.empty()) {
        throw ModelMetaDataException("The manifest " + path.getPathString() + " gives the key \"" + repeatedKey +
                                     "\" twice in one object");
    }
    if (!document || document->root().kind != Kind::Object) {
        throw ModelMetaDataException(ManifestReader::openFailure(path));
    }
    const Node* root = &document->root();
    const ManifestReader reader(*document, path);

    // For models/a/manifest.json this is models/a, the folder that component paths start from.
    rootDir = path.parent_path();
    reader.readText(root, "id", id);
    reader.readText(root, "name", name);
    reader.readText(root, "author", author);
    reader.readText(root, "description", description);
    reader.readText(root, "sdkVersion", sdkVersion);
    version = ManifestDocument::int32(document->member(root, "version")).value_or(version);

    // A missing "targets" is noticed only here, when the text fields and the version are already
    // set.
    const Node* targetsNode = document->member(root, "targets");
    if (!targetsNode) throw ModelMetaDataException("No target found in root of manifest file");
    // A manifest whose targets lack WinML still loads; validate is what reports a missing target.
    if (const Node* winML = document->member(targetsNode, ModelTypeToName(QuorraModelType::WinML), Kind::Object)) {
        // The target is built in full first, so an exception in readTarget leaves the map
        // unchanged. try_emplace then inserts it only if no WinML target is stored yet.
        ModelTarget target = reader.readTarget(winML);
        targets.try_emplace(QuorraModelType::WinML, std::move(target));
    }
    return {OK, ""};
}

QuorraStatus ModelMetadata::validate(QuorraModelType type) {
    // Uses find because operator[] would insert an empty target for a type that has none.
    const auto found = targets.find(type);
    if (type == QuorraModelType::Undefined || found == targets.end()) return {MODELMETADATA_FAILURE, ""};
    const ModelTarget& target = found->second;
    if (target.inputs.empty()) return {MODELMETADATA_FAILURE, "There must be at least one defined input name"};
    if (target.outputs.empty()) return {MODELMETADATA_FAILURE, "There must be at least one defined output name"};
    // The sign of the element count, which no overflow can flip: positive only without zeros and with an even
    // number of negative dimensions.
    const std::vector<int64_t>& dims = target.inputs.front().tensorDescriptor().shape().dims;
    // Only the first input counts: {1, 3, 224, 224} passes, {-1, 3, 224, 224} has one negative and
    // fails, {-1, -1, 3} has two and passes. A shape without dimensions passes too.
    const bool anyZero = std::find(dims.begin(), dims.end(), 0) != dims.end();
    const auto negatives = std::count_if(dims.begin(), dims.end(), [](int64_t d) { return d < 0; });
    if (anyZero || negatives % 2 == 1) return {MODELMETADATA_FAILURE, "The input shape has to be defined"};
    // Looks at the type stored in the target, not at the key it is filed under; setTargets can
    // make the two differ.
    if (target.type == QuorraModelType::OpenVino) return {MODELMETADATA_FAILURE, "OpenVino is no longer supported"};
    return {OK, ""};
}

// The lookup may insert, which is why the method is not const. An inserted target has the type
// Undefined and no inputs. The reference stays valid while other targets are added.
const ModelTarget& ModelMetadata::getTargetMetadata(const QuorraModelType& type) {
    return targets[type];
}

// Packs the tuple in the order in which QuorraModel::load takes it apart.
std::tuple<QuorraModelType, ModelTarget, Filepath> ModelMetadata::getModelCompoents(QuorraModelType type) const {
    return {type, targets.at(type), rootDir};
}

// Replaces key and padding together; components after the first keep theirs.
void ModelMetadata::SetEncryption(const QuorraModelType& type, const Encryption& encryption) {
    std::vector<ModelComponent>& components = targets.at(type).components;
    if (components.empty()) throw std::out_of_range("The target has no component to secure");
    components.front().encryption = encryption;
}

} // namespace OrvelQuorra
