#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Path.h"
#include "engine/gpu/vulkan/PipelineKey.h"
#include "engine/gpu/vulkan/RenderPassCache.h"

namespace morvane {

/// A pipeline as a later run can make it again: its program by the code of its stages, its state without the addresses
/// that only this run knows.
struct StoredPipeline {
    struct Attribute {
        std::string name;
        DataType type{};
        int32_t componentCount = 0;
        bool normalized = false;

        bool operator==(const Attribute&) const = default;
    };

    uint64_t programCode = 0;
    bool compute = false;
    /// Empty without vertex streams.
    std::optional<std::string> formatName;
    uint8_t formatBaseLocation = 0;
    std::vector<Attribute> attributes;
    PrimitiveTopology topology = PrimitiveTopology::PointList;
    uint32_t viewportCount = 1;
    RenderPassShape pass;
    uint32_t colorAttachmentMask = 0;
    uint32_t sampleCount = 1;
    RasterState raster;
    DepthState depth;
    BlendState blend;

    bool operator==(const StoredPipeline&) const = default;
};

/// What the driver's cache data must start with to be of this device and driver (the header that Vulkan gives it).
struct DriverCacheIdentity {
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
    std::array<uint8_t, VK_UUID_SIZE> cacheUuid{};

    bool operator==(const DriverCacheIdentity&) const = default;
};

/// The bytes of a list of pipelines, and the list again; nothing for bytes that are not such a list.
std::string encodeStoredPipelines(const std::vector<StoredPipeline>& pipelines);
std::optional<std::vector<StoredPipeline>> decodeStoredPipelines(std::string_view bytes);

/// The files below one folder that keep, from one run to the next, the pipelines that were made and the driver's
/// cache of them. A file that is missing, damaged, or of another device or driver is refused with a log line, and the
/// next save writes it whole again.
class PipelineStore {
public:
    explicit PipelineStore(Path folder) : m_folder(std::move(folder)) {}

    /// Both are empty unless they were written for `device`.
    std::vector<StoredPipeline> readPipelines(const DriverCacheIdentity& device) const;
    std::string readDriverCache(const DriverCacheIdentity& device) const;

    /// Leaves the driver's file as it was when `driverCache` is empty.
    void write(const DriverCacheIdentity& device, const std::vector<StoredPipeline>& pipelines,
               std::string_view driverCache) const;

    Path pipelinesPath() const { return m_folder / "pipelines.bin"; }
    Path driverCachePath() const { return m_folder / "driver-cache.bin"; }

private:
    Path m_folder;
};

} // namespace morvane
