#pragma once

#include <memory>

#include "engine/core/LocId.h"

namespace morvane {

class Semaphore;

/// Guards a call that may never return: unless it is cancelled in time, it shows an error box from a thread of its own.
/// It does nothing to the call itself.
class Watchdog {
public:
    [[nodiscard]] static Watchdog start(double timeoutSeconds, LocId message, LocId caption);

    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog() { cancel(); }

    /// A box that already shows stays.
    void cancel();

private:
    explicit Watchdog(std::shared_ptr<Semaphore> cancelled) : m_cancelled(std::move(cancelled)) {}

    std::shared_ptr<Semaphore> m_cancelled;
};

} // namespace morvane
