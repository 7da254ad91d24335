/*
 * Turns a generated model file into a request that a model wrapper can be built from. A test reads
 * the bytes with package_file, describes inputs and outputs with tensor_feature, hands both to
 * memory_metadata and wraps the result with program_request. Nothing checks here that the
 * described shapes and types match the bytes.
 */
#include "libs/ml/models/tests/ModelTestSupport.h"

#include "libs/ml/core/testing/ScratchFolder.h"
#include "libs/ml/support/fs.h"

namespace ml_engine::test {

std::string package_file(const std::string& name) {
    return OrvelQuorra::test::readFile(nerisupport::get_executable_directory() / "ml_packages" / name);
}

OrvelQuorra::ModelFeatureDescriptor tensor_feature(const std::string& name, OrvelQuorra::TensorShape shape,
                                                   OrvelQuorra::DataType type) {
    return {OrvelQuorra::QuorraFeatureType::Tensor, true, name, "",
            OrvelQuorra::TensorDescriptor("", shape, false, type)};
}

std::shared_ptr<OrvelQuorra::ModelMetadata> memory_metadata(const std::string& bytes,
                                                            std::vector<OrvelQuorra::ModelFeatureDescriptor> inputs,
                                                            std::vector<OrvelQuorra::ModelFeatureDescriptor> outputs) {
    OrvelQuorra::ModelTarget target;
    target.type = OrvelQuorra::QuorraModelType::WinML;
    OrvelQuorra::ModelComponent component;
    component.type = "memory_stream";
    component.buffer.assign(bytes.begin(), bytes.end());
    target.components.push_back(component);
    // The names are copied out before the descriptors are moved away below; after the moves the
    // two vectors can no longer be relied on to hold them. Names and descriptors keep the same
    // order.
    for (const auto& input : inputs)
        target.inputNames.push_back(input.name());
    for (const auto& output : outputs)
        target.outputNames.push_back(output.name());
    target.inputs = std::move(inputs);
    target.outputs = std::move(outputs);
    auto metadata = std::make_shared<OrvelQuorra::ModelMetadata>();
    metadata->setName("test model");
    // The key repeats the target's own type, so both have to change together.
    metadata->setTargets({{OrvelQuorra::QuorraModelType::WinML, target}});
    return metadata;
}

QuorraModelSpec program_request(std::shared_ptr<OrvelQuorra::ModelMetadata> metadata) {
    return QuorraModelSpec(std::move(metadata), {OrvelQuorra::DeviceType::GPU, OrvelQuorra::DeviceType::CPU}, {});
}

} // namespace ml_engine::test
