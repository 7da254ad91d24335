#pragma once

namespace morvane {

/// The value of a future or a notification that carries no data.
struct Unit {
    friend bool operator==(Unit, Unit) = default;
};

} // namespace morvane
