#pragma once

#include <array>
#include <string>

#include "ui/widgets/ZoneGui.h"

namespace zgui::test {

/// Every widget of the toolkit in one window, in the state that shows the most of it.
struct WidgetGallery {
    /// What its material swatches and its model preview show.
    static constexpr uint64_t kMaterial = 0x10001, kModel = 0x123;

    bool on = true, off = false, mixed = true, enabled = true;
    float brushSize = 0.35f, angle = 120;
    int32_t steps = 7, shape = 1;
    hsvcolor color{0.58f, 0.55f, 0.8f};
    std::string name = "Clay bust";
    std::array<LocString, 3> shapes{"@Sphere", "@Cube", "@Cylinder"};
    std::optional<uint64_t> alert;

    /// Adds the gallery to the open container, filling `size`.
    void add(Vec2 size);
};

} // namespace zgui::test
