#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "libs/ml/core/FeatureDescriptor.h"
#include "libs/ml/core/Filepath.h"
#include "libs/ml/core/Status.h"

namespace OrvelQuorra {

/// The back-ends a model can target; single bits.
enum class QuorraModelType : uint64_t {
    Undefined = 0,
    CoreML = 1,
    WinML = 2,
    OpenVino = 4,
    TFLite = 8,
    OnnxRuntime = 16,
    Tfjs = 32,
};

/// "Undefined", "CoreML", "WinML", "OpenVino", "TF-Lite", "OnnxRuntime" or "tfjs"; "Undefined" for any other value.
std::string ModelTypeToName(QuorraModelType type);

/// The key of a secured component and how its plain bytes are padded. The caller supplies the key; the manifest only
/// says that a component is secured.
class Encryption {
public:
    /// PKCS #7 padding is the only kind this system produces; decryption strips it whatever the type says.
    enum class PaddingType : int32_t { PKCS7 = 1 };

    Encryption() = default;
    Encryption(std::array<uint8_t, 16>&& key, PaddingType padding) : key(std::move(key)), m_padding(padding) {}

    const uint8_t* getKey() const { return key.data(); }
    /// Copies 16 bytes.
    void setKey(const uint8_t* bytes);
    PaddingType getPaddingType() const { return m_padding; }
    void setPaddingType(PaddingType padding) { m_padding = padding; }

private:
    std::array<uint8_t, 16> key{};
    PaddingType m_padding = PaddingType::PKCS7;
};

/// One file or buffer of a model. `type` is the kind: "file" and "secured_file" at root folder + `path`,
/// "memory_stream" and "secured_memory_stream" in `buffer`, "secured_tar" an encrypted archive.
struct ModelComponent {
    std::string type;
    Filepath path;
    Encryption encryption;
    /// A second text; nothing reads it.
    std::string label;
    std::vector<uint8_t> buffer;

    /// Copies 16 bytes into the key of `encryption`.
    void setCryptoKey(const uint8_t* key) { encryption.setKey(key); }
};

/// What one back-end needs of a model: its components and its inputs and outputs, the names beside the descriptors
/// at the same index.
struct ModelTarget {
    QuorraModelType type = QuorraModelType::Undefined;
    std::vector<ModelComponent> components;
    std::vector<std::string> inputNames;
    std::vector<std::string> outputNames;
    std::vector<ModelFeatureDescriptor> inputs;
    std::vector<ModelFeatureDescriptor> outputs;
};

using ModelTargets = std::unordered_map<QuorraModelType, ModelTarget>;

/// A model package's manifest, read from `manifest.json` or built in memory. One thread uses it at a time.
class ModelMetadata {
public:
    ModelMetadata() = default;
    ModelMetadata(const ModelMetadata&) = default;
    ModelMetadata& operator=(const ModelMetadata&) = default;
    ModelMetadata(const std::string& id, const std::string& sdkVersion, const std::string& description,
                  const std::string& name, int version, const std::string& author, const Filepath& rootDir,
                  const ModelTargets& targets, const std::string& scripts);
    virtual ~ModelMetadata() = default;

    /// Reads the manifest at `path`; every failure comes back as a status: 12 for a file that is missing, not a
    /// regular file, over 1 MiB, not strict JSON or whose root is no object, and for a root without "targets".
    /// Fields read before a failure keep their new values.
    QuorraStatus load(const Filepath& path);
    /// Whether the target of `type` can run: 12 without the target, inputs or outputs, for a first input whose shape
    /// has no positive element count, or for OpenVino.
    QuorraStatus validate(QuorraModelType type);

    const std::string& getId() const { return id; }
    const std::string& getName() const { return name; }
    const std::string& getAuthor() const { return author; }
    const std::string& getDescription() const { return description; }
    const std::string& getSdkVersion() const { return sdkVersion; }
    const std::string& getScripts() const { return scripts; }
    const Filepath& getRootDir() const { return rootDir; }
    const ModelTargets& getTargets() const { return targets; }
    int getVersion() const { return version; }

    void setId(const std::string& value) { id = value; }
    void setName(const std::string& value) { name = value; }
    void setAuthor(const std::string& value) { author = value; }
    void setDescription(const std::string& value) { description = value; }
    void setSdkVersion(const std::string& value) { sdkVersion = value; }
    void setScripts(const std::string& value) { scripts = value; }
    void setRootDir(const Filepath& value) { rootDir = value; }
    void setVersion(int value) { version = value; }
    void setTargets(const ModelTargets& value) { targets = value; }

    /// The target of `type`, inserted empty when there is none.
    const ModelTarget& getTargetMetadata(const QuorraModelType& type);
    /// The type, a copy of its target and the root folder. Throws `std::out_of_range` without a target.
    std::tuple<QuorraModelType, ModelTarget, Filepath> getModelCompoents(QuorraModelType type) const;
    /// Gives the first component of the target of `type` the key and padding. Throws `std::out_of_range` without a
    /// target; the target must hold a component.
    void SetEncryption(const QuorraModelType& type, const Encryption& encryption);

protected:
    /// The parse behind `load`; throws `ModelMetaDataException` on its failures.
    virtual QuorraStatus loadInternal(const Filepath& path);

private:
    std::string id;
    std::string sdkVersion;
    std::string description;
    std::string name;
    int32_t version = 0;
    std::string author;
    Filepath rootDir;
    ModelTargets targets;
    std::string scripts;
};

} // namespace OrvelQuorra
