#include "engine/devui/ImGuiBackend.h"

#include <algorithm>
#include <limits>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include "engine/core/Hash.h"
#include "engine/core/Path.h"
#include "engine/devui/ImGuiRenderer.h"

namespace morvane {

namespace {

const ImVec4 kWindowBackground{0, 0, 0, 0.85f};

constexpr std::pair<ImGuiKey, int> kKeyMap[] = {{ImGuiKey_Tab, GLFW_KEY_TAB},
                                                {ImGuiKey_LeftArrow, GLFW_KEY_LEFT},
                                                {ImGuiKey_RightArrow, GLFW_KEY_RIGHT},
                                                {ImGuiKey_UpArrow, GLFW_KEY_UP},
                                                {ImGuiKey_DownArrow, GLFW_KEY_DOWN},
                                                {ImGuiKey_PageUp, GLFW_KEY_PAGE_UP},
                                                {ImGuiKey_PageDown, GLFW_KEY_PAGE_DOWN},
                                                {ImGuiKey_Home, GLFW_KEY_HOME},
                                                {ImGuiKey_End, GLFW_KEY_END},
                                                {ImGuiKey_Delete, GLFW_KEY_DELETE},
                                                {ImGuiKey_Backspace, GLFW_KEY_BACKSPACE},
                                                {ImGuiKey_Enter, GLFW_KEY_ENTER},
                                                {ImGuiKey_Escape, GLFW_KEY_ESCAPE},
                                                {ImGuiKey_A, GLFW_KEY_A},
                                                {ImGuiKey_C, GLFW_KEY_C},
                                                {ImGuiKey_V, GLFW_KEY_V},
                                                {ImGuiKey_X, GLFW_KEY_X},
                                                {ImGuiKey_Y, GLFW_KEY_Y},
                                                {ImGuiKey_Z, GLFW_KEY_Z}};

std::string imguiFile(PathRoot folder, std::string_view configurationName, std::string_view extension) {
    const std::string tag =
        configurationName.empty() ? "" : fmt::format("-{:x}", hashCaseInsensitive(configurationName));
    return Path(folder, fmt::format("imgui{}{}", tag, extension)).toString();
}

void imguiSetClipboardText(void*, const char* text) {
    glfwSetClipboardString(nullptr, text);
}

const char* imguiGetClipboardText(void*) {
    const char* text = glfwGetClipboardString(nullptr);
    return text ? text : "";
}

} // namespace

ImGuiBackend::ImGuiBackend(RenderDevice& device, std::string_view configurationName)
    : m_settingsFile(imguiFile(PathRoot::PreferenceDirectory, configurationName, ".ini")),
      m_logFile(imguiFile(PathRoot::LogDirectory, configurationName, ".log")),
      m_context(ImGui::CreateContext()) {
    Path(PathRoot::PreferenceDirectory).createDirectory();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = m_settingsFile.c_str();
    io.LogFilename = m_logFile.c_str();
    io.SetClipboardTextFn = imguiSetClipboardText;
    io.GetClipboardTextFn = imguiGetClipboardText;
    // The library's indices have 16 bits, and a longer list needs an offset for each command.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    for (const auto& [key, code] : kKeyMap)
        io.KeyMap[key] = code;
    ImGui::GetStyle().Colors[ImGuiCol_WindowBg] = kWindowBackground;

    io.Fonts->AddFontDefault();
    m_renderer = std::make_unique<ImGuiRenderer>(device, *io.Fonts);
}

ImGuiBackend::~ImGuiBackend() {
    if (m_inFrame) ImGui::EndFrame();
    ImGui::DestroyContext(m_context);
}

void ImGuiBackend::beginFrame(float seconds, int displayWidth, int displayHeight) {
    if (std::exchange(m_inFrame, true)) ImGui::EndFrame();
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = std::max(seconds, std::numeric_limits<float>::epsilon());
    io.DisplaySize = {static_cast<float>(displayWidth), static_cast<float>(displayHeight)};
    ImGui::NewFrame();
}

bool ImGuiBackend::showedWindows() const {
    ImGuiContext* current = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(m_context);
    const bool shown = ImGui::GetIO().MetricsRenderWindows > 0;
    ImGui::SetCurrentContext(current);
    return shown;
}

void ImGuiBackend::render(const RenderTarget& target) {
    if (!std::exchange(m_inFrame, false)) return;
    ImGui::Render();
    m_renderer->renderDrawLists(*ImGui::GetDrawData(), target);
}

} // namespace morvane
