#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace morvane {

/// Each kind numbers its slots on its own. Texture slots serve sampled textures and storage images alike.
enum class BindingKind { Texture, UniformBuffer, StorageBuffer, AccelerationStructure };

/// Turns the names under which shaders declare resources, and renderers bind them, into small dense numbers. A name
/// gets its slot at first use and keeps it. Any thread may call.
class BindingSlotRegistry {
public:
    struct SlotRange {
        std::int32_t first = 0;
        std::int32_t count = 1;
    };

    struct Table {
        std::map<std::string, SlotRange, std::less<>> slots;
        std::int32_t nextFree = 0;
    };

    struct Snapshot {
        std::array<Table, 4> tables;

        const Table& table(BindingKind kind) const { return tables[static_cast<std::size_t>(kind)]; }
        /// The name that owns `slot`, or an empty text.
        std::string nameOf(BindingKind kind, std::int32_t slot) const;
    };

    /// The first of `arraySize` consecutive slots; 0 counts as 1. Only the size given at first use matters.
    std::int32_t textureSlot(std::string_view name, std::int32_t arraySize = 1);
    std::int32_t uniformBufferSlot(std::string_view name);
    std::int32_t storageBufferSlot(std::string_view name);
    /// Acceleration structures have slots of their own, apart from the storage buffers that hold them.
    std::int32_t accelStructSlot(std::string_view name);

    /// A copy of the tables, for messages about unbound inputs.
    Snapshot snapshot() const;

private:
    std::int32_t slot(BindingKind kind, std::string_view name, std::int32_t count);

    mutable std::mutex m_mutex;
    Snapshot m_state;
};

} // namespace morvane
