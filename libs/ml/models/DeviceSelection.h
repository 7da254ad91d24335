#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libs/ml/core/ModelMetadata.h"
#include "libs/ml/core/QuorraModel.h"
#include "libs/ml/runtime/QuorraClient.h"

namespace ml_engine {

/// What steers the choice of a device besides its type.
struct GpuPreferences {
    const std::vector<std::string>& excluded_name_parts;
    const std::vector<std::string>& preferred_name_parts;
    const std::vector<uint64_t>& preferred_luids;
    const std::vector<std::array<uint8_t, 16>>& preferred_uuids;

    bool empty() const {
        return excluded_name_parts.empty() && preferred_name_parts.empty() && preferred_luids.empty() &&
               preferred_uuids.empty();
    }
};

/// The device of `type` that the preferences pick from one back-end's list, or null. A CPU, or a GPU without
/// preferences, is the first of its type; otherwise the GPUs whose names contain no excluded part are the candidates,
/// and the first of a preferred LUID, then of a preferred name part, then the first candidate wins. Only CPU and GPU
/// may be asked for.
std::shared_ptr<OrvelQuorra::Device> select_device_of_type(
    const std::vector<std::shared_ptr<OrvelQuorra::Device>>& devices, OrvelQuorra::DeviceType type,
    const GpuPreferences& preferences);

/// The device of the first type in `priority` that yields one among `table`'s devices of `model_type`. Throws
/// `MLException` when none does.
std::shared_ptr<OrvelQuorra::Device> select_device(const OrvelQuorra::DevicePtrsMap& table,
                                                   OrvelQuorra::QuorraModelType model_type,
                                                   const std::vector<OrvelQuorra::DeviceType>& priority,
                                                   const GpuPreferences& preferences);
/// The same over the runtime's devices, read once.
std::shared_ptr<OrvelQuorra::Device> select_device(OrvelQuorra::QuorraModelType model_type,
                                                   const std::vector<OrvelQuorra::DeviceType>& priority,
                                                   const GpuPreferences& preferences);

} // namespace ml_engine
