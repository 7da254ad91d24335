/*
 * Picks a device for a model back-end by walking a priority list of device types and returning the
 * first match. The runtime overload fetches the device table and passes it to the table overload,
 * which asks select_device_of_type for each type in turn. Null means that a type yielded nothing
 * and the next one is tried; an exception is thrown once the list is used up.
 */
#include "libs/ml/models/DeviceSelection.h"

#include <algorithm>

#include "libs/ml/models/Conditions.h"
#include "libs/ml/models/Diagnostics.h"
#include "libs/ml/models/MLException.h"
#include "libs/ml/support/MLCondition.h"

namespace ml_engine {

namespace {

using OrvelQuorra::Device;
using OrvelQuorra::DeviceType;
using DeviceList = std::vector<std::shared_ptr<Device>>;

bool contains(const std::string& name, const std::string& part) {
    return name.find(part) != std::string::npos;
}

std::shared_ptr<Device> first_of_type(const DeviceList& devices, DeviceType type) {
    const auto found =
        std::ranges::find_if(devices, [&](const auto& device) { return device->getDeviceType() == type; });
    return found == devices.end() ? nullptr : *found;
}

// Exclusion comes first, so an excluded GPU cannot win even if its LUID or name is preferred. Name
// parts match anywhere in the name, and case counts.
std::shared_ptr<Device> filtered_gpu(const DeviceList& devices, const GpuPreferences& preferences) {
    DeviceList candidates;
    for (const auto& device : devices) {
        if (device->getDeviceType() != DeviceType::GPU) continue;
        const bool excluded = std::ranges::any_of(
            preferences.excluded_name_parts, [&](const auto& part) { return contains(device->getDeviceName(), part); });
        if (!excluded) candidates.push_back(device);
    }
    if (candidates.empty()) return nullptr;
    // The outer loop runs over the preferences, so their order beats the device order: with LUIDs
    // {7, 3} preferred and devices listed as 3, 7, the device with 7 is returned.
    for (const uint64_t luid : preferences.preferred_luids) {
        const auto found =
            std::ranges::find_if(candidates, [&](const auto& device) { return device->getLUID() == luid; });
        if (found != candidates.end()) return *found;
    }
    for (const std::string& part : preferences.preferred_name_parts) {
        const auto found = std::ranges::find_if(
            candidates, [&](const auto& device) { return contains(device->getDeviceName(), part); });
        if (found != candidates.end()) return *found;
    }
    // Preferences rank the candidates but do not rule them out, so an unmatched wish still yields
    // a GPU.
    return candidates.front();
}

std::string backend_name(OrvelQuorra::QuorraModelType type) {
    return utf8_to_ascii(OrvelQuorra::ModelTypeToName(type));
}

} // namespace

std::shared_ptr<Device> select_device_of_type(const DeviceList& devices, DeviceType type,
                                              const GpuPreferences& preferences) {
    // Types such as DSP fail this check, also when they come from a priority list.
    ML_CONDITION(type == DeviceType::CPU || type == DeviceType::GPU,
                 "Device Type of " + device_type_to_string(type) +
                     " is not supported by this function for now, select either CPU or GPU");
    if (type == DeviceType::CPU || preferences.empty()) return first_of_type(devices, type);
    return filtered_gpu(devices, preferences);
}

std::shared_ptr<Device> select_device(const OrvelQuorra::DevicePtrsMap& table, OrvelQuorra::QuorraModelType model_type,
                                      const std::vector<DeviceType>& priority, const GpuPreferences& preferences) {
    ML_CONDITION(!priority.empty(), "You must have at least one preferred device in the selection priority list");
    const auto backend = table.find(model_type);
    // A back-end missing from the table fails as a broken precondition, unlike one that is listed
    // but has no suitable device, which ends in the MLException below.
    ML_CONDITION(backend != table.end(),
                 "Backend of type `" + backend_name(model_type) + "` is not in the list of supported devices!");
    for (const DeviceType type : priority) {
        // With {GPU, CPU} and every GPU excluded, the first round gives null and the second
        // returns the CPU.
        if (auto device = select_device_of_type(backend->second, type, preferences)) return device;
    }
    throw MLException("Unable to select device for the backend " + backend_name(model_type) +
                          "! None of the devices from the list " + device_list_to_string(priority) + " are supported",
                      std::nullopt, std::nullopt);
}

std::shared_ptr<Device> select_device(OrvelQuorra::QuorraModelType model_type, const std::vector<DeviceType>& priority,
                                      const GpuPreferences& preferences) {
    // Checked here as well, so that an empty list fails before the runtime is asked for its
    // devices.
    ML_CONDITION(!priority.empty(), "You must have at least one preferred device in the selection priority list");
    return select_device(OrvelQuorra::QuorraClient::getDevicePtrsMap(), model_type, priority, preferences);
}

} // namespace ml_engine
