#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include <imgui.h>

#include "engine/devui/ImGuiBackend.h"
#include "engine/gpu/RenderTarget.h"
#include "engine/gpu/testing/GpuTest.h"

namespace morvane::test {

/// Draws one developer window body in a Dear ImGui window of its own, frame after frame, and saves a picture of it.
class WindowShot : public GpuTest {
protected:
    static constexpr int kWidth = 900, kHeight = 760;

    WindowShot() : backend(std::make_unique<ImGuiBackend>(device)) {}
    ~WindowShot() override { backend.reset(); }

    /// The collapsing headers of `open` show their sections.
    void frames(const std::function<void()>& body, std::initializer_list<const char*> open = {}, int count = 3) {
        while (count--) {
            backend->beginFrame(1.0f / 60, kWidth, kHeight);
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({float(kWidth), float(kHeight)});
            ImGui::Begin("Window under test");
            for (const char* header : open)
                ImGui::GetStateStorage()->SetInt(ImGui::GetID(header), 1);
            body();
            ImGui::End();
            auto context = device.beginRenderContext("Scene");
            context->clearTexture(*target.colorTexture(), {0.1f, 0.1f, 0.12f, 1});
            device.submit(std::move(context));
            backend->render(target);
        }
    }

    std::string save(const std::string& name) { return savePng(*target.colorTexture(), name); }

    RenderTarget target{device, kWidth, kHeight, PixelFormat::SRGB8A8};
    std::unique_ptr<ImGuiBackend> backend;
};

} // namespace morvane::test
