#include "libs/ml/models/QuorraModelCore.h"

#include <cxxabi.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <typeinfo>

#include "libs/ml/models/Conditions.h"
#include "libs/ml/models/DeviceSelection.h"
#include "libs/ml/models/Diagnostics.h"
#include "libs/ml/models/MLException.h"
#include "libs/ml/runtime/QuorraClient.h"
#include "libs/ml/support/MLCondition.h"
#include "libs/ml/support/MLLogContext.h"

namespace ml_engine {

namespace {

namespace stdfs = std::filesystem;
using OrvelQuorra::QuorraModelType;

constexpr const char* kManifestFileName = "manifest.json";

/// Whether `path` names a file or a folder. Absence, a file where a folder belongs and a name too long for the system
/// mean no; any other failure of the query throws `std::filesystem::filesystem_error`.
bool path_exists(const stdfs::path& path) {
    std::error_code error;
    const stdfs::file_status status = stdfs::status(path, error);
    if (error) {
        if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
            error == std::errc::filename_too_long)
            return false;
        throw stdfs::filesystem_error("exists", path, error);
    }
    return stdfs::exists(status);
}

/// A component path that is absolute or climbs out of its package would reach files outside it.
bool stays_inside_package(const stdfs::path& path) {
    if (path.is_absolute() || path.has_root_name() || path.has_root_directory()) return false;
    for (const stdfs::path& part : path) {
        if (part == "..") return false;
    }
    return true;
}

std::string backend_name(QuorraModelType type) {
    return utf8_to_ascii(OrvelQuorra::ModelTypeToName(type));
}

/// The readable name of `T`, or " nullptr! " when the platform gives none.
template <typename T>
std::string printable_type_name() {
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status);
    if (!demangled) return " nullptr! ";
    std::string name(demangled);
    std::free(demangled);
    return name;
}

/// One line on the error port when others still hold `pointer`; on the standard error when the log context is gone,
/// since a destructor must not throw.
template <typename T>
void report_extra_owners(const std::shared_ptr<T>& pointer, const char* what) {
    if (!pointer || pointer.use_count() == 1) return;
    const std::string line = "RefType: " + printable_type_name<T>() +
                             " EXTRA REFCOUNT: " + std::to_string(pointer.use_count() - 1) + " Error : " + what + "\n";
    try {
        ML_LOG_ERROR << line;
    } catch (const std::exception&) {
        std::cerr << line << std::flush;
    }
}

const OrvelQuorra::ModelComponent& only_component(const OrvelQuorra::ModelTarget& target,
                                                  const QuorraSingleFileModelInfo& info) {
    if (target.components.size() != 1)
        throw MLException("Manifest: expecting a target model to have a single component", info, std::nullopt);
    return target.components.front();
}

void validate_component_kind(const std::string& type, const QuorraSingleFileModelInfo& info) {
    const bool secured = type == "secured_file" || type == "secured_tar" || type == "secured_memory_stream";
    const bool plain = type == "file" || type == "memory_stream";
    if (secured && !info.has_decryption_key) {
        throw MLException(
            "Manifest: For the encrypted model(`secured_file`, `secured_tar`, or "
            "`secured_memory_stream`), the encryption key is not provided",
            info, std::nullopt);
    }
    if (plain && info.has_decryption_key) {
        throw MLException(
            "Manifest: For the non-encrypted model(`file` or `memory_stream`), the encryption key should not be "
            "provided",
            info, std::nullopt);
    }
    if (!secured && !plain) {
        throw MLException("Manifest: Unexpected component type `" + type +
                              "`, only `file`, `memory_stream`, `secured_file`, `secured_tar`, and "
                              "`secured_memory_stream` are currently supported",
                          info, std::nullopt);
    }
}

void validate_component_storage(const OrvelQuorra::ModelComponent& component, QuorraSingleFileModelInfo& info) {
    if (component.type == "memory_stream" || component.type == "secured_memory_stream") {
        if (component.buffer.empty()) {
            throw MLException(
                "Model buffer cannot be empty when using component type `memory_stream` or "
                "`secured_memory_stream`!",
                info, std::nullopt);
        }
        if (!component.path.getPathString().empty()) {
            throw MLException(
                "Model path should be empty when using component type `memory_stream` or "
                "`secured_memory_stream`!",
                info, std::nullopt);
        }
        return;
    }
    info.model_file_path = stdfs::path(component.path.getPathString());
    const stdfs::path joined = info.root_path / info.model_file_path;
    if (!stays_inside_package(info.model_file_path) || !path_exists(joined)) {
        throw MLException("Model file from the manifest (`" + joined.string() + "`) does not exist!", info,
                          std::nullopt);
    }
}

std::shared_ptr<OrvelQuorra::ModelMetadata> load_manifest(const stdfs::path& root) {
    auto metadata = std::make_shared<OrvelQuorra::ModelMetadata>();
    const stdfs::path manifest = root / kManifestFileName;
    ML_LOG_VERBOSE << "Loading manifest file " << manifest.string() << " ... ";
    ML_CONDITION(path_exists(manifest), "File " + manifest.string() + " does not exist!");
    const OrvelQuorra::QuorraStatus status = metadata->load(OrvelQuorra::Filepath(manifest.string()));
    ML_POSTCONDITION(status.ok(), "Cannot load ML model manifest file " + manifest.string());
    return metadata;
}

} // namespace

QuorraSingleFileModelInfo validate_model_manifest(const OrvelQuorra::ModelMetadata& metadata,
                                                  QuorraModelType model_type, const DecryptionKeys& keys) {
    QuorraSingleFileModelInfo info;
    info.model_name = utf8_to_ascii(metadata.getName());
    info.root_path = stdfs::path(metadata.getRootDir().getPathString());
    info.manifest_file_name = kManifestFileName;
    ML_LOG_VERBOSE << "Validating Manifest for model " << info.model_name << " ...";

    const OrvelQuorra::ModelTargets& targets = metadata.getTargets();
    if (targets.empty()) throw MLException("Manifest: No model types available!", info, std::nullopt);
    const auto target = targets.find(model_type);
    if (target == targets.end()) {
        throw MLException("Requested Model Type (`" + backend_name(model_type) + "`) not found in Manifest", info,
                          std::nullopt);
    }
    info.model_type = target->second.type;
    const OrvelQuorra::ModelComponent& component = only_component(target->second, info);
    if (const auto key = keys.find(info.model_type); key != keys.end()) {
        info.decryption_key = key->second;
        info.has_decryption_key = true;
    }
    validate_component_kind(component.type, info);
    validate_component_storage(component, info);
    ML_LOG_VERBOSE << "Manifest loaded and validated OK";
    return info;
}

namespace {

/// Whether `loaded` is `declared` with its free dimensions (-1) given sizes.
bool fills_free_dimensions(const OrvelQuorra::TensorShape& declared, const OrvelQuorra::TensorShape& loaded) {
    if (declared.dims.size() != loaded.dims.size() || declared.dims == loaded.dims) return false;
    for (size_t axis = 0; axis < declared.dims.size(); ++axis)
        if (declared.dims[axis] != loaded.dims[axis] && declared.dims[axis] != -1) return false;
    return true;
}

/// The metadata's features take the sizes that the loaded model gives to dimensions that the metadata leaves free,
/// where its graph fixes them: the wrappers size their tensors by the metadata.
void adopt_fixed_sizes(OrvelQuorra::ModelMetadata& metadata, const OrvelQuorra::ModelTarget& loaded,
                       QuorraModelType type) {
    OrvelQuorra::ModelTargets targets = metadata.getTargets();
    const auto target = targets.find(type);
    if (target == targets.end()) return;
    bool changed = false;
    const auto adopt = [&](std::vector<OrvelQuorra::ModelFeatureDescriptor>& declared,
                           const std::vector<OrvelQuorra::ModelFeatureDescriptor>& taken) {
        for (size_t i = 0; i < declared.size() && i < taken.size(); ++i) {
            if (declared[i].name() != taken[i].name() ||
                !fills_free_dimensions(declared[i].tensorDescriptor().shape(), taken[i].tensorDescriptor().shape()))
                continue;
            declared[i] = taken[i];
            changed = true;
        }
    };
    adopt(target->second.inputs, loaded.inputs);
    adopt(target->second.outputs, loaded.outputs);
    if (changed) metadata.setTargets(targets);
}

} // namespace

QuorraModelCore::QuorraModelCore(const QuorraModelSpec& spec) {
    const bool in_memory = spec._model_metadata != nullptr;
    std::shared_ptr<OrvelQuorra::ModelMetadata> metadata =
        in_memory ? spec._model_metadata : load_manifest(spec._model_root_path);
    QuorraSingleFileModelInfo info = validate_model_manifest(*metadata, QuorraModelType::WinML, spec._decryption_keys);
    info.is_in_memory = in_memory;
    if (info.has_decryption_key) {
        DecryptionKey key = info.decryption_key;
        metadata->SetEncryption(info.model_type,
                                OrvelQuorra::Encryption(std::move(key), OrvelQuorra::Encryption::PaddingType::PKCS7));
    }

    ML_LOG_VERBOSE << "Acquiring ML Device...";
    const GpuPreferences preferences{spec._excluded_gpu_name_parts, spec._preferred_gpu_name_parts,
                                     spec._preferred_gpu_luids, spec._preferred_gpu_uuids};
    const std::shared_ptr<OrvelQuorra::Device> device =
        select_device(info.model_type, spec._device_type_selection_priority, preferences);
    ML_LOG_VERBOSE << "ML Device Acquired.";
    info.device_name = utf8_to_ascii(device->getDeviceName());
    info.device_type_name = device_type_to_string(device->getDeviceType());
    ML_LOG_VERBOSE << "Model Is Ready to Load : " << model_info_to_string(info);

    auto [status, model] = OrvelQuorra::QuorraClient::instance().getModel(metadata, device, info.model_type);
    if (!model || !status.ok()) throw MLException("Failed to load model", info, status);
    ML_LOG_VERBOSE << "Model Loaded OK";
    adopt_fixed_sizes(*metadata, model->getModelTarget(), info.model_type);

    _model = std::move(model);
    _metadata = std::move(metadata);
    _model_info = std::move(info);
    ML_POSTCONDITION(_model->getDevice() != nullptr, "Just loaded the model but the device pointer is missing!");
}

QuorraModelCore::~QuorraModelCore() {
    report_extra_owners(_model, "_model ptr leak?");
    if (!_model_info.is_in_memory) report_extra_owners(_metadata, "_metadata ptr leak?");
    _model.reset();
    _metadata.reset();
}

OrvelQuorra::ModelTarget QuorraModelCore::target() const {
    const auto& targets = _metadata->getTargets();
    const auto found = targets.find(_model->getModelType());
    return found == targets.end() ? OrvelQuorra::ModelTarget{} : found->second;
}

std::size_t QuorraModelCore::get_num_inputs() const {
    return target().inputs.size();
}

std::size_t QuorraModelCore::get_num_outputs() const {
    return target().outputs.size();
}

OrvelQuorra::ModelFeatureDescriptor QuorraModelCore::get_input_descriptor(uint64_t index) const {
    const OrvelQuorra::ModelTarget copy = target();
    ML_CONDITION(!copy.inputs.empty(), "Target Metadata does not have any input features");
    ML_CONDITION(index < copy.inputs.size(), "Target Metadata does not have enough input features");
    return copy.inputs[index];
}

OrvelQuorra::ModelFeatureDescriptor QuorraModelCore::get_output_descriptor(uint64_t index) const {
    const OrvelQuorra::ModelTarget copy = target();
    ML_CONDITION(!copy.outputs.empty(), "Target Metadata does not have any output features");
    ML_CONDITION(index < copy.outputs.size(), "Target Metadata does not have enough output features");
    return copy.outputs[index];
}

Binding QuorraModelCore::bind_model(InputFeatureList inputs, std::shared_ptr<OrvelQuorra::QuorraFeature> output) const {
    OrvelQuorra::OutputFeatures outputs{std::move(output)};
    Binding binding;
    const OrvelQuorra::QuorraStatus status = _model->bind(inputs, outputs, binding);
    if (!status.ok()) throw MLException("Error running 'bind()' on the model", _model_info, status);
    if (!binding) throw MLException("Model doesn't have bindings", _model_info, std::nullopt);
    return binding;
}

Binding QuorraModelCore::bind_unary_model(std::shared_ptr<const OrvelQuorra::QuorraFeature> input,
                                          std::shared_ptr<OrvelQuorra::QuorraFeature> output) const {
    return bind_model({std::move(input)}, std::move(output));
}

void QuorraModelCore::evaluate_model(Binding binding) const {
    const OrvelQuorra::QuorraStatus status = _model->evaluate(binding);
    if (!status.ok()) throw MLException("Error running 'evaluate()' on the model", _model_info, status);
}

void QuorraModelCore::evaluate_unary_model(Binding binding) const {
    evaluate_model(std::move(binding));
}

OutputFeatureList QuorraModelCore::run_model(InputFeatureList inputs) const {
    OrvelQuorra::OutputFeatures outputs;
    const OrvelQuorra::QuorraStatus status = _model->predict(inputs, outputs);
    if (!status.ok()) throw MLException("Error running 'predict()' on the model", _model_info, status);
    if (outputs.empty()) throw MLException("Model result doesn't have outputs", _model_info, std::nullopt);
    OutputFeatureList result;
    result.reserve(outputs.size());
    for (auto& output : outputs) {
        if (!output) throw MLException("Result Feature should not be NULL!", _model_info, std::nullopt);
        result.push_back(std::move(output));
    }
    if (result.size() != get_num_outputs())
        throw MLException("Model result doesn't have the expected number of outputs", _model_info, std::nullopt);
    return result;
}

std::shared_ptr<const OrvelQuorra::QuorraFeature> QuorraModelCore::run_unary_model(
    std::shared_ptr<const OrvelQuorra::QuorraFeature> input) const {
    return run_model({std::move(input)}).back();
}

MLTensorReadable QuorraModelCore::run_tensor_model(
    const std::vector<MLTensorWritable>& inputs, const std::vector<OrvelQuorra::ModelFeatureDescriptor>& descriptors,
    const std::optional<OrvelQuorra::TensorShape>& actual_output_shape) const {
    ML_CONDITION(descriptors.size() >= inputs.size(), "Every input tensor needs its feature descriptor");
    InputFeatureList features;
    features.reserve(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i)
        features.push_back(make_input_feature_from_tensor(inputs[i], descriptors[i]));
    return make_tensor_from_output_feature(run_model(std::move(features)).back(), actual_output_shape);
}

MLTensorReadable QuorraModelCore::run_unary_tensor_model(
    const MLTensorWritable& input, const OrvelQuorra::ModelFeatureDescriptor& descriptor,
    const std::optional<OrvelQuorra::TensorShape>& actual_output_shape) const {
    return run_tensor_model({input}, {descriptor}, actual_output_shape);
}

} // namespace ml_engine
