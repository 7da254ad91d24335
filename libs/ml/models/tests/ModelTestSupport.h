#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/ml/core/ModelMetadata.h"
#include "libs/ml/core/QuorraModel.h"
#include "libs/ml/models/MLEngineContext.h"
#include "libs/ml/models/QuorraModelSpec.h"

namespace ml_engine::test {

/// A device of a made-up runtime table.
class FakeDevice : public OrvelQuorra::Device {
public:
    FakeDevice(std::string name, OrvelQuorra::DeviceType type, uint64_t luid = 0, uint64_t id = 0) {
        m_name = std::move(name);
        m_deviceType = type;
        m_luid = luid;
        m_id = id;
    }
};

inline std::shared_ptr<OrvelQuorra::Device> device(std::string name, OrvelQuorra::DeviceType type, uint64_t luid = 0,
                                                   uint64_t id = 0) {
    return std::make_shared<FakeDevice>(std::move(name), type, luid, id);
}

/// The engine context of one test, with every level's statements kept in order.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        context = std::make_unique<MLEngineContext>();
        const auto keep = [this](const char* level) {
            return [this, level](const std::string& text) {
                const std::lock_guard lock(mutex);
                lines.push_back(std::string(level) + text);
            };
        };
        context->set_log_sink_info(keep("I:"));
        context->set_log_sink_error(keep("E:"));
        context->set_log_sink_warning(keep("W:"));
        context->set_log_sink_verbose(keep("V:"));
    }
    void TearDown() override { context.reset(); }

    /// Whether a kept statement begins with `start`.
    bool logged(const std::string& start) const {
        const std::lock_guard lock(mutex);
        for (const auto& line : lines) {
            if (line.starts_with(start)) return true;
        }
        return false;
    }

    std::unique_ptr<MLEngineContext> context;
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

/// A file that the package generator wrote beside the programs.
std::string package_file(const std::string& name);

/// A required tensor feature.
OrvelQuorra::ModelFeatureDescriptor tensor_feature(const std::string& name, OrvelQuorra::TensorShape shape,
                                                   OrvelQuorra::DataType type);

/// In-memory metadata with one WinML target of a "memory_stream" component holding `bytes`.
std::shared_ptr<OrvelQuorra::ModelMetadata> memory_metadata(const std::string& bytes,
                                                            std::vector<OrvelQuorra::ModelFeatureDescriptor> inputs,
                                                            std::vector<OrvelQuorra::ModelFeatureDescriptor> outputs);

/// The request of the program: GPU, then CPU, no keys.
QuorraModelSpec program_request(std::shared_ptr<OrvelQuorra::ModelMetadata> metadata);

/// Runs `body`, which must throw `Exception`, and gives its text.
template <typename Exception>
std::string failure_text(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& failure) {
        if (dynamic_cast<const Exception*>(&failure)) return failure.what();
        return std::string("another exception: ") + failure.what();
    }
    return "no exception";
}

} // namespace ml_engine::test
