#include "editor/panels/ScreenServicesLoan.h"

#include "editor/editing/Editor.h"
#include "editor/feedback/GuiRenderingSystem.h"
#include "editor/panels/GuiAccessibleState.h"
#include "editor/panels/materials/MaterialButton.h"
#include "editor/settings/EditingSettings.h"
#include "editor/tools/Coordinator.h"
#include "engine/gpu/Texture.h"
#include "engine/resource/ResRef.h"
#include "ui/render/ColorPickerView.h"

namespace zq {

namespace {

/// Textures by the names that screens give, asked of the resource manager in every frame: it loads each once and keeps
/// it for as long as it lives, and a reference kept past it would name a texture that no manager loads any more.
morvane::Texture* screenTexture(std::string_view name) {
    return morvane::ResRef<morvane::Texture>(name).getMutable();
}

/// The material buttons of the open document, as the material panel draws them.
std::optional<zgui::CustomButton> materialButton(const GuiAccessibleState& frame, int32_t index) {
    if (!frame.editor) return std::nullopt;
    auto* spheres = frame.rendering ? frame.rendering->materialSphereRenderer.get() : nullptr;
    return makeMaterialButtonAt(frame.editor->graph().materials(), index, spheres);
}

} // namespace

ScreenServicesLoan::ScreenServicesLoan(const GuiAccessibleState& frame)
    : m_coordinator(frame.coordinator), m_palette(screenServices().palette) {
    auto& services = screenServices();
    // The program's colours are the colour picker view's; without one the screens edit their own.
    if (frame.rendering && frame.rendering->colorPickerView)
        services.palette = frame.rendering->colorPickerView->palette.data();
    if (frame.coordinator) services.palette[0] = frame.coordinator->toolShared().colorHsv;
    m_materialButton =
        std::exchange(services.materialButton, [frame](int32_t index) { return materialButton(frame, index); });
    m_texture = std::exchange(services.texture, screenTexture);
}

ScreenServicesLoan::~ScreenServicesLoan() {
    auto& services = screenServices();
    if (m_coordinator) {
        hsvcolor& toolColor = m_coordinator->toolShared().colorHsv;
        const hsvcolor picked = services.palette[0];
        if (picked != toolColor) {
            toolColor = picked;
            settings::lastPickedSrgb.set(hsvToRgb(picked));
        }
    }
    services.palette = m_palette;
    services.materialButton = std::move(m_materialButton);
    services.texture = std::move(m_texture);
}

} // namespace zq
