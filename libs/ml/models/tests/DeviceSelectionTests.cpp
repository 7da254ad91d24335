/*
 * Checks which device select_device picks from a table of devices by back-end, and how it fails
 * when it can pick none. The first two tests pass fixed tables, so their results do not depend on
 * the machine. The last one calls the overload without a table and therefore depends on the
 * devices found at run time. In each test a Lists object holds the GPU lists and stays alive until
 * select_device has returned.
 */
#include <gtest/gtest.h>

#include "libs/ml/models/DeviceSelection.h"
#include "libs/ml/models/Diagnostics.h"
#include "libs/ml/models/MLException.h"
#include "libs/ml/models/tests/ModelTestSupport.h"
#include "libs/ml/support/MLCondition.h"

using namespace ml_engine;
using namespace ml_engine::test;
using OrvelQuorra::DeviceType;
using OrvelQuorra::QuorraModelType;

namespace {

// An aggregate, so that a case names just the lists it needs and leaves the others empty.
// Designated initializers must follow the order of declaration, so moving a field can break the
// cases below.
struct Lists {
    std::vector<std::string> excluded;
    std::vector<std::string> preferred_names;
    std::vector<uint64_t> luids;
    std::vector<std::array<uint8_t, 16>> uuids;
    // Fills GpuPreferences by position: the order here has to match the order of its fields.
    GpuPreferences preferences() const { return {excluded, preferred_names, luids, uuids}; }
};

constexpr uint64_t kLuidA = 0xa;
constexpr uint64_t kLuidB = 0xb;

// A CPU stands before the GPUs, so a chosen GPU shows that the priority list decides and not the
// place in the table. WinML is the sole key; the CoreML refusal below relies on that.
const OrvelQuorra::DevicePtrsMap& table() {
    static const OrvelQuorra::DevicePtrsMap devices = {
        {QuorraModelType::WinML,
         {device("CPU Device", DeviceType::CPU), device("Radeon A", DeviceType::GPU, kLuidA),
          device("GeForce B", DeviceType::GPU, kLuidB), device("CPU Two", DeviceType::CPU)}},
    };
    return devices;
}

const OrvelQuorra::DevicePtrsMap& cpu_only() {
    static const OrvelQuorra::DevicePtrsMap devices = {
        {QuorraModelType::WinML, {device("CPU Device", DeviceType::CPU)}}};
    return devices;
}

} // namespace

TEST(DeviceSelection, PriorityAndGpuListsPickTheDevice) {
    const struct {
        const char* what;
        const OrvelQuorra::DevicePtrsMap& devices;
        std::vector<DeviceType> priority;
        Lists lists;
        const char* chosen;
    } cases[] = {
        {"GPU then CPU without a GPU", cpu_only(), {DeviceType::GPU, DeviceType::CPU}, {}, "CPU Device"},
        {"the first GPU", table(), {DeviceType::GPU, DeviceType::CPU}, {}, "Radeon A"},
        {"CPU ignores exclusions", table(), {DeviceType::CPU}, {.excluded = {"CPU"}}, "CPU Device"},
        {"every GPU excluded", table(), {DeviceType::GPU, DeviceType::CPU}, {.excluded = {"e"}}, "CPU Device"},
        {"one GPU excluded", table(), {DeviceType::GPU}, {.excluded = {"Radeon"}}, "GeForce B"},
        {"an earlier LUID wins", table(), {DeviceType::GPU}, {.luids = {kLuidB, kLuidA}}, "GeForce B"},
        {"a name part", table(), {DeviceType::GPU}, {.preferred_names = {"Force"}, .luids = {99}}, "GeForce B"},
        {"an empty name part", table(), {DeviceType::GPU}, {.preferred_names = {""}}, "Radeon A"},
        {"only a UUID list", table(), {DeviceType::GPU}, {.uuids = {{}}}, "Radeon A"},
        {"a GPU ends the walk before DSP", table(), {DeviceType::GPU, DeviceType::DSP}, {}, "Radeon A"},
    };
    // "e" occurs in "Radeon A" and "GeForce B", so both GPUs drop out and the walk goes on to the
    // CPU. "CPU Device" contains an "e" too and is still chosen, as exclusions apply to GPUs
    // alone. LUID 99 belongs to neither GPU, which leaves the name part "Force" to decide.
    for (const auto& [what, devices, priority, lists, chosen] : cases) {
        const auto device = select_device(devices, QuorraModelType::WinML, priority, lists.preferences());
        // ASSERT leaves the test here, so a null device is not dereferenced on the next line.
        ASSERT_NE(device, nullptr) << what;
        EXPECT_EQ(device->getDeviceName(), chosen) << what;
    }
}

TEST(DeviceSelection, RefusalsNameWhatIsMissing) {
    const struct {
        const char* what;
        std::vector<DeviceType> priority;
        Lists lists;
        QuorraModelType type;
        const char* message;
    } preconditions[] = {
        {"no priority",
         {},
         {},
         QuorraModelType::WinML,
         "You must have at least one preferred device in the selection priority list"},
        {"DSP first",
         {DeviceType::DSP, DeviceType::GPU},
         {},
         QuorraModelType::WinML,
         "Device Type of DSP is not supported by this function for now, select either CPU or GPU"},
        {"an unknown type",
         {DeviceType(9)},
         {},
         QuorraModelType::WinML,
         "Device Type of Unknown is not supported by this function for now, select either CPU or GPU"},
        {"a back-end without devices",
         {DeviceType::CPU},
         {},
         QuorraModelType::CoreML,
         "Backend of type `CoreML` is not in the list of supported devices!"},
    };
    // DSP is refused when the walk reaches it: it fails here in first place, though a GPU follows,
    // while the table above has it pass unnoticed behind a GPU that was found.
    for (const auto& [what, priority, lists, type, message] : preconditions) {
        try {
            select_device(table(), type, priority, lists.preferences());
            // Reached when nothing was thrown. It records the failure without ending the loop, so
            // the remaining rows still run.
            ADD_FAILURE() << what;
        } catch (const nerisupport::PreconditionViolated& failure) {
            EXPECT_STREQ(failure.what(), message) << what;
        }
    }
    try {
        const Lists lists{.excluded = {""}};
        // GPU is the whole priority list, so there is no CPU to fall back to as in the "every GPU
        // excluded" row. The message lists the priority with a separator after each name, hence
        // "{GPU, }".
        select_device(table(), QuorraModelType::WinML, {DeviceType::GPU}, lists.preferences());
        ADD_FAILURE() << "an empty exclusion left a GPU";
    } catch (const MLException& failure) {
        EXPECT_EQ(failure.message(),
                  "Unable to select device for the backend WinML! None of the devices from the list "
                  "{GPU, } are supported");
        EXPECT_FALSE(failure.model_info());
        EXPECT_FALSE(failure.status());
    }
}

class RuntimeDevices : public EngineTest {};

TEST_F(RuntimeDevices, TheProgramsRequestFallsBackToTheCpuDevice) {
    const Lists lists;
    // GPU comes first in the priority, yet a CPU device is expected: the test passes only where
    // the run-time devices offer no GPU that can be selected.
    const auto device = select_device(QuorraModelType::WinML, {DeviceType::GPU, DeviceType::CPU}, lists.preferences());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getDeviceType(), DeviceType::CPU);
    EXPECT_NE(list_detected_ml_devices().find("`" + device->getDeviceName() + "`, device type: CPU"),
              std::string::npos);
}
