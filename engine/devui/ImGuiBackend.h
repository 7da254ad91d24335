#pragma once

#include <memory>
#include <string>
#include <string_view>

struct ImGuiContext;

namespace morvane {

class ImGuiRenderer;
class RenderDevice;
class RenderTarget;

/// Owns the process's Dear ImGui context, and connects it to the device, the clipboard and the user's folders. It goes
/// before the device. Main thread.
class ImGuiBackend {
public:
    /// Each configuration, as chosen with `--config`, keeps a window layout of its own.
    explicit ImGuiBackend(RenderDevice& device, std::string_view configurationName = {});
    /// Saves the window layout.
    ~ImGuiBackend();

    /// Follows the input of the frame, and precedes all that draws. A frame that was never rendered is dropped.
    void beginFrame(float seconds, int displayWidth, int displayHeight);
    /// Ends the frame and draws it over `target`.
    void render(const RenderTarget& target);
    /// Whether the last frame rendered showed a window, which may animate on its own.
    bool showedWindows() const;

private:
    /// Sets up the library's input, clipboard, files and colours, and the renderer of its frames with the font atlas.
    void imguiBackendInit(RenderDevice& device);
    /// Puts the window layout in place of the last one once it is written whole; a failure keeps the last one and is
    /// logged.
    void saveLayout() const;

    std::string m_settingsFile;
    // Dear ImGui keeps a pointer to this.
    std::string m_logFile;
    ImGuiContext* m_context;
    std::unique_ptr<ImGuiRenderer> m_renderer;
    bool m_inFrame = false;
};

} // namespace morvane
