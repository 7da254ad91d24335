#include "engine/devui/ImGuiBackend.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "engine/core/Hash.h"
#include "engine/core/Path.h"
#include "engine/core/PendingFile.h"
#include "engine/devui/ImGuiRenderer.h"

namespace morvane {

namespace {

const ImVec4 kWindowBackground{0, 0, 0, 0.85f};

/// The developer windows' own colours: warm titles and headers, cool frames and buttons. The library has no colours of
/// its own for the close buttons, which take the buttons' colours.
const std::pair<ImGuiCol, ImVec4> kWindowColours[] = {
    {ImGuiCol_FrameBgHovered, {0.47f, 0.63f, 0.69f, 0.40f}},
    {ImGuiCol_FrameBgActive, {0.41f, 0.57f, 0.64f, 0.69f}},
    {ImGuiCol_TitleBg, {0.61f, 0.42f, 0.42f, 0.83f}},
    {ImGuiCol_TitleBgActive, {0.72f, 0.46f, 0.46f, 0.87f}},
    {ImGuiCol_TitleBgCollapsed, {0.80f, 0.52f, 0.40f, 0.20f}},
    {ImGuiCol_MenuBarBg, {0.55f, 0.40f, 0.40f, 0.80f}},
    {ImGuiCol_ScrollbarGrab, {0.80f, 0.52f, 0.40f, 0.30f}},
    {ImGuiCol_ScrollbarGrabHovered, {0.80f, 0.48f, 0.40f, 0.40f}},
    {ImGuiCol_ScrollbarGrabActive, {0.80f, 0.47f, 0.39f, 0.60f}},
    {ImGuiCol_SliderGrabActive, {0.39f, 0.70f, 0.80f, 0.60f}},
    {ImGuiCol_Button, {0.29f, 0.53f, 0.62f, 0.69f}},
    {ImGuiCol_ButtonHovered, {0.40f, 0.62f, 0.71f, 0.79f}},
    {ImGuiCol_ButtonActive, {0.46f, 0.73f, 0.80f, 1.00f}},
    {ImGuiCol_Header, {0.76f, 0.53f, 0.53f, 0.45f}},
    {ImGuiCol_HeaderHovered, {0.83f, 0.53f, 0.47f, 0.80f}},
    {ImGuiCol_HeaderActive, {0.93f, 0.60f, 0.56f, 0.80f}},
    {ImGuiCol_SeparatorHovered, {0.70f, 0.60f, 0.60f, 1.00f}},
    {ImGuiCol_SeparatorActive, {0.90f, 0.70f, 0.70f, 1.00f}},
    {ImGuiCol_ResizeGripHovered, {1.00f, 0.78f, 0.78f, 0.60f}},
    {ImGuiCol_ResizeGripActive, {1.00f, 0.78f, 0.78f, 0.90f}},
    {ImGuiCol_PlotLines, {0.78f, 0.96f, 1.00f, 1.00f}},
    {ImGuiCol_PlotLinesHovered, {1.00f, 0.69f, 0.29f, 1.00f}},
    {ImGuiCol_PlotHistogram, {0.44f, 0.77f, 0.94f, 1.00f}},
    {ImGuiCol_PlotHistogramHovered, {0.98f, 0.72f, 0.32f, 1.00f}},
    {ImGuiCol_TextSelectedBg, {1.00f, 0.00f, 0.00f, 0.35f}},
};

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

/// Whether a line of the layout opens the record of a table that no table can have: the library sizes the record by the
/// column count that it reads, and a count below one or past its largest table makes it write outside that record.
bool opensImpossibleTable(std::string_view line) {
    constexpr std::string_view kTableRecord = "[Table][";
    if (!line.starts_with(kTableRecord) || !line.ends_with(']')) return false;
    const std::string name(line.substr(kTableRecord.size(), line.size() - kTableRecord.size() - 1));
    ImGuiID id = 0;
    int columns = 0;
    // Read as the library reads it; a name that it cannot read, it leaves out itself.
    if (std::sscanf(name.c_str(), "0x%08X,%d", &id, &columns) < 2) return false;
    return columns < 1 || columns > IMGUI_TABLE_MAX_COLUMNS;
}

/// The layout without the records of tables that no table can have; every other record is kept as it stands.
std::string withoutImpossibleTables(std::string_view layout) {
    std::string kept;
    kept.reserve(layout.size());
    bool skipping = false;
    while (!layout.empty()) {
        const size_t end = std::min(layout.find_first_of("\r\n"), layout.size());
        const std::string_view line = layout.substr(0, end);
        const size_t next = std::min(layout.find_first_not_of("\r\n", end), layout.size());
        if (line.starts_with('[')) skipping = opensImpossibleTable(line);
        if (!skipping) kept.append(layout.substr(0, next));
        layout.remove_prefix(next);
    }
    return kept;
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
    imguiBackendInit(device);
}

void ImGuiBackend::imguiBackendInit(RenderDevice& device) {
    Path(PathRoot::PreferenceDirectory).createDirectory();
    ImGuiIO& io = ImGui::GetIO();
    // The library would write the layout over the last one in place, which a full disk leaves cut short: it asks for
    // the save instead, and the layout takes the last one's place once written whole.
    io.IniFilename = nullptr;
    io.LogFilename = m_logFile.c_str();
    // Read here rather than by the library at the first frame, so that what it cannot take is left out first.
    if (const std::optional<std::string> layout = Path::external(m_settingsFile).readAll()) {
        const std::string kept = withoutImpossibleTables(*layout);
        ImGui::LoadIniSettingsFromMemory(kept.data(), kept.size());
    }
    io.SetClipboardTextFn = imguiSetClipboardText;
    io.GetClipboardTextFn = imguiGetClipboardText;
    // The library's indices have 16 bits, and a longer list needs an offset for each command.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    for (const auto& [key, code] : kKeyMap)
        io.KeyMap[key] = code;
    ImGuiStyle& style = ImGui::GetStyle();
    style.Colors[ImGuiCol_WindowBg] = kWindowBackground;
    for (const auto& [index, colour] : kWindowColours)
        style.Colors[index] = colour;

    io.Fonts->AddFontDefault();
    m_renderer = std::make_unique<ImGuiRenderer>(device, *io.Fonts);
}

ImGuiBackend::~ImGuiBackend() {
    if (m_inFrame) ImGui::EndFrame();
    // As the library does: a context that never read a layout has none to keep.
    if (m_context->SettingsLoaded) saveLayout();
    ImGui::DestroyContext(m_context);
}

void ImGuiBackend::saveLayout() const {
    ImGui::GetIO().WantSaveIniSettings = false;
    size_t size = 0;
    const char* layout = ImGui::SaveIniSettingsToMemory(&size);
    static_cast<void>(replaceFile(Path::external(m_settingsFile), std::string_view(layout, size)));
}

void ImGuiBackend::beginFrame(float seconds, int displayWidth, int displayHeight) {
    if (std::exchange(m_inFrame, true)) ImGui::EndFrame();
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = std::max(seconds, std::numeric_limits<float>::epsilon());
    io.DisplaySize = {static_cast<float>(displayWidth), static_cast<float>(displayHeight)};
    ImGui::NewFrame();
    if (io.WantSaveIniSettings) saveLayout();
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
    m_renderer->imguiRenderDrawLists(*ImGui::GetDrawData(), target);
}

} // namespace morvane
