#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace morvane {

class SculptLayerManager;

/// Carries results from the sculpt thread to the main thread: a ring for one producer and one consumer, without a lock.
class SculptUpdateQueue {
public:
    class Command {
    public:
        virtual ~Command() = default;
        /// On the main thread, in the order of pushing.
        virtual void execute(SculptLayerManager& manager) = 0;
    };

    static constexpr size_t kSlots = 4096;
    static constexpr size_t kCapacity = kSlots - 1;

    /// Waits while the ring is full.
    void push(std::unique_ptr<Command> command);
    /// Null when the ring is empty.
    std::unique_ptr<Command> pop();

    /// Exact for the producer and the consumer.
    size_t size() const;
    bool empty() const { return size() == 0; }

private:
    static constexpr size_t kCacheLine = 64;

    alignas(kCacheLine) std::atomic<uint64_t> m_readIndex = 0;
    alignas(kCacheLine) std::atomic<uint64_t> m_writeIndex = 0;
    alignas(kCacheLine) std::array<std::unique_ptr<Command>, kSlots> m_slots;
};

} // namespace morvane
