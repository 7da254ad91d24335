#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/ml/core/Feature.h"
#include "libs/ml/core/Logger.h"
#include "libs/ml/core/ModelMetadata.h"
#include "libs/ml/core/testing/ScratchFolder.h"
#include "libs/ml/runtime/QuorraClient.h"

namespace OrvelQuorra::test {

inline ModelFeatureDescriptor tensorDescriptor(const std::string& name, TensorShape shape,
                                               DataType type = DataType::Float) {
    return {QuorraFeatureType::Tensor, true, name, "", TensorDescriptor(name, shape, false, type)};
}

/// Metadata whose WinML target has one component of `kind` holding `bytes` (in memory) or naming `path`.
inline std::shared_ptr<ModelMetadata> metadataFor(const std::string& bytes, std::vector<ModelFeatureDescriptor> inputs,
                                                  std::vector<ModelFeatureDescriptor> outputs,
                                                  const std::string& kind = "memory_stream",
                                                  const std::string& root = "", const std::string& path = "") {
    ModelTarget target;
    target.type = QuorraModelType::WinML;
    ModelComponent component;
    component.type = kind;
    component.path = Filepath(path);
    component.buffer.assign(bytes.begin(), bytes.end());
    target.components.push_back(component);
    for (const auto& input : inputs) {
        target.inputNames.push_back(input.name());
    }
    for (const auto& output : outputs) {
        target.outputNames.push_back(output.name());
    }
    target.inputs = std::move(inputs);
    target.outputs = std::move(outputs);
    auto metadata = std::make_shared<ModelMetadata>();
    metadata->setName("test-model");
    metadata->setRootDir(Filepath(root));
    metadata->setTargets({{QuorraModelType::WinML, target}});
    return metadata;
}

/// `hex`, two digits a byte, as bytes.
inline std::string bytesOfHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

/// `plain` as a secured component, encrypted by the openssl tool in `folder` with the `key` and vector `iv` given in
/// hex: the vector followed by the ciphertext. Empty when the tool fails.
inline std::string securedComponent(const ScratchFolder& folder, const std::string& plain, const std::string& key,
                                    const std::string& iv) {
    writeFile(folder / "plain", plain);
    if (run("openssl enc -aes-128-cbc -K " + key + " -iv " + iv + " -in " + test::quoted(folder / "plain") + " -out " +
            test::quoted(folder / "cipher")) != 0) {
        return {};
    }
    return bytesOfHex(iv) + readFile(folder / "cipher");
}

/// A tensor feature over a copy of `values`.
template <typename Element>
std::shared_ptr<QuorraFeatureTensor> tensorFeature(const std::string& name, TensorShape shape,
                                                   const std::vector<Element>& values, DataType type) {
    auto tensor = std::make_shared<Tensor>(type, shape);
    std::memcpy(tensor->buffer(), values.data(), std::min<size_t>(values.size() * sizeof(Element), tensor->bytes()));
    return std::make_shared<QuorraFeatureTensor>(tensorDescriptor(name, shape, type), tensor);
}

template <typename Element>
std::vector<Element> elementsOf(const QuorraFeature& feature) {
    const auto tensor = feature.asTensor();
    std::vector<Element> values(static_cast<size_t>(tensor->bytes()) / sizeof(Element));
    std::memcpy(values.data(), tensor->buffer(), values.size() * sizeof(Element));
    return values;
}

/// Keeps the SDK log's entries to itself.
class QuietLog : public ILogProcessor {
public:
    void Process(const LogEntry& entry) override { messages.push_back(entry.message); }
    std::vector<std::string> messages;
};

/// The client started for one test, its log kept in `log`.
class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        QuorraConfig config;
        config.SetLogger(log);
        ASSERT_TRUE(QuorraClient::init(config).ok());
    }
    void TearDown() override { QuorraClient::terminate(); }

    /// The CPU device of the client's list.
    static std::shared_ptr<Device> cpu() { return QuorraClient::getDevicePtrsMap()[QuorraModelType::WinML].at(0); }

    std::shared_ptr<QuietLog> log = std::make_shared<QuietLog>();

    static QuorraModelResult load(const std::shared_ptr<ModelMetadata>& metadata) {
        return QuorraClient::instance().getModel(metadata, cpu(), QuorraModelType::WinML);
    }
};

} // namespace OrvelQuorra::test
