#pragma once

namespace OrvelQuorra::test {

/// Admits software Vulkan devices (lavapipe here) as GPU devices for the test's lifetime, and turns on the
/// validation layer, whose every warning or error fails the test. Make it before anything asks for a device: the
/// process keeps the first Vulkan instance.
class SoftwareDevices {
public:
    SoftwareDevices();
    ~SoftwareDevices();
    SoftwareDevices(const SoftwareDevices&) = delete;
    SoftwareDevices& operator=(const SoftwareDevices&) = delete;
};

} // namespace OrvelQuorra::test
