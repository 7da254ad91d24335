#include "engine/window/DesktopWindow.h"

#include <algorithm>
#include <optional>
#include <span>
#include <unordered_map>

#define GLFW_INCLUDE_VULKAN
#include <GLFW/glfw3.h>

#include "engine/core/Assert.h"
#include "engine/core/Log.h"
#include "engine/core/Product.h"
#include "engine/math/Aabb.h"
#include "engine/math/Scalar.h"
#include "engine/platform/NativeWindow.h"
#include "engine/reflect/ShellSettings.h"
#include "engine/window/input/InputQueue.h"
#include "engine/window/input/KeyTranslation.h"

// Its own header would bring all of Xlib.
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);
extern "C" void* glfwGetX11Display();

namespace morvane {

namespace {

constexpr Vec2i kMinimumSize{1680, 1000};
/// How long the window manager may take to show a new window before start-up goes on without it.
constexpr std::chrono::seconds kShowPatience{2};

static_assert(KeyCode{GLFW_KEY_END} == KeyCode::End && KeyCode{GLFW_KEY_F25} == KeyCode::F25 &&
              KeyCode{GLFW_KEY_KP_EQUAL} == KeyCode::KeypadEqual && KeyCode{GLFW_KEY_MENU} == KeyCode::Menu);

InputButtonAction toButtonAction(int action) {
    if (action == GLFW_PRESS) return InputButtonAction::Press;
    return action == GLFW_REPEAT ? InputButtonAction::Repeat : InputButtonAction::Release;
}

KeyModifiers toKeyModifiers(int modifiers) {
    constexpr struct {
        int bit;
        KeyModifiers modifier;
    } kModifiers[] = {{GLFW_MOD_SHIFT, KeyModifiers::Shift},
                      {GLFW_MOD_CONTROL, KeyModifiers::Ctrl},
                      {GLFW_MOD_ALT, KeyModifiers::Alt},
                      {GLFW_MOD_SUPER, KeyModifiers::Super}};
    KeyModifiers held = KeyModifiers::None;
    for (const auto& [bit, modifier] : kModifiers) {
        if (modifiers & bit) held |= modifier;
    }
    return held;
}

std::optional<MouseButton> toMouseButton(int button) {
    switch (button) {
        case GLFW_MOUSE_BUTTON_LEFT: return MouseButton::Left;
        case GLFW_MOUSE_BUTTON_MIDDLE: return MouseButton::Middle;
        case GLFW_MOUSE_BUTTON_RIGHT: return MouseButton::Right;
        default: return std::nullopt;
    }
}

/// The monitor that shows `point`, else the first one; null when there is none.
GLFWmonitor* monitorAt(Vec2i point) {
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    for (GLFWmonitor* monitor : std::span(monitors, static_cast<size_t>(count))) {
        Vec2i origin;
        glfwGetMonitorPos(monitor, &origin.x, &origin.y);
        const GLFWvidmode* mode = glfwGetVideoMode(monitor);
        if (mode && Rect2i{origin, origin + Vec2i(mode->width, mode->height)}.containsHalfOpen(point)) return monitor;
    }
    return glfwGetPrimaryMonitor();
}

/// `size`, or less where the monitor has no room for it and its `border`.
Vec2i fitToWorkArea(Vec2i size, GLFWmonitor* monitor, Vec2i border = {}) {
    Vec2i area;
    if (monitor) glfwGetMonitorWorkarea(monitor, nullptr, nullptr, &area.x, &area.y);
    return minComponent(area - border) > 0 ? min(size, area - border) : size;
}

/// `position`, moved back where a window of `size` would reach past the far edges of the monitor's work area with
/// its frame's `farBorder`, but not past the area's near edges with `nearBorder`.
Vec2i keepInWorkArea(Vec2i position, Vec2i size, GLFWmonitor* monitor, Vec2i nearBorder, Vec2i farBorder) {
    Vec2i origin, area;
    if (monitor) glfwGetMonitorWorkarea(monitor, &origin.x, &origin.y, &area.x, &area.y);
    if (minComponent(area) <= 0) return position;
    return max(min(position, origin + area - size - farBorder), origin + nearBorder);
}

/// The library's last error, for the user.
LocId failure(const char* what) {
    const char* description = nullptr;
    glfwGetError(&description);
    return LocId::literal(description ? fmt::format("{} ({})", what, description) : what);
}

class DesktopWindow final : public Window {
public:
    DesktopWindow(GLFWwindow* handle, InputQueue& input, Listener listener)
        : m_handle(handle), m_input(input), m_listener(std::move(listener)) {
        show();
        installCallbacks();
        onResized(size());
        readDoubleClickTime();

        double x = 0, y = 0;
        glfwGetCursorPos(m_handle, &x, &y);
        onPointer(x, y);
    }

    ~DesktopWindow() override { glfwTerminate(); }

    void pollEvents() override {
        glfwPollEvents();
        m_input.readEnded();
    }
    void waitEvents(std::chrono::milliseconds timeout) override {
        m_input.waitBegins();
        glfwWaitEventsTimeout(std::chrono::duration<double>(timeout).count());
        m_input.readEnded();
    }
    void wake() override { glfwPostEmptyEvent(); }

    void setSize(Vec2i size) override { glfwSetWindowSize(m_handle, size.x, size.y); }

    std::optional<Vec2i> setFullscreen(bool on) override {
        if (!on) {
            const Vec2i position = max(settings::windowPos.get(), Vec2i());
            const Vec2i size = settings::windowSize.get();
            glfwSetWindowMonitor(m_handle, nullptr, position.x, position.y, size.x, size.y, GLFW_DONT_CARE);
            return size;
        }
        const GLFWvidmode* mode = videoMode();
        if (!mode) return std::nullopt;
        // Asking for the current mode leaves the monitor as it is: the window only loses its border and covers it.
        glfwSetWindowMonitor(m_handle, monitor(), 0, 0, mode->width, mode->height, mode->refreshRate);
        return Vec2i(mode->width, mode->height);
    }

    void setTitle(const std::string& title) override { glfwSetWindowTitle(m_handle, title.c_str()); }
    void focus() override { glfwFocusWindow(m_handle); }

    Vec2 contentScale() const override {
        Vec2 scale;
        glfwGetWindowContentScale(m_handle, &scale.x, &scale.y);
        return scale;
    }

    int refreshRate() const override {
        if (!m_refreshRate) {
            const GLFWvidmode* mode = videoMode();
            m_refreshRate = mode ? mode->refreshRate : 0;
        }
        return *m_refreshRate;
    }

    bool isHovered() const override { return glfwGetWindowAttrib(m_handle, GLFW_HOVERED); }

    CursorMode cursorMode() const override { return m_cursorMode; }
    void setCursorMode(CursorMode mode) override {
        constexpr int kModes[] = {GLFW_CURSOR_NORMAL, GLFW_CURSOR_HIDDEN, GLFW_CURSOR_DISABLED};
        m_cursorMode = mode;
        glfwSetInputMode(m_handle, GLFW_CURSOR, kModes[static_cast<size_t>(mode)]);
    }

    std::string clipboardText() const override {
        const char* text = glfwGetClipboardString(m_handle);
        return text ? text : "";
    }
    void setClipboardText(const std::string& text) override { glfwSetClipboardString(m_handle, text.c_str()); }

    uint64_t nativeHandle() const override { return glfwGetX11Window(m_handle); }
    bool adoptDialogsOf(int processId) override {
        return adoptNativeWindowsOf(glfwGetX11Display(), nativeHandle(), processId);
    }

    std::vector<std::string> vulkanInstanceExtensions() const override {
        uint32_t count = 0;
        const char** names = glfwGetRequiredInstanceExtensions(&count);
        return {names, names + count};
    }

    uint64_t createVulkanSurface(void* instance) override {
        VkSurfaceKHR surface = VK_NULL_HANDLE;
        glfwCreateWindowSurface(static_cast<VkInstance>(instance), m_handle, nullptr, &surface);
        return reinterpret_cast<uint64_t>(surface);
    }

private:
    static DesktopWindow& of(GLFWwindow* handle) {
        return *static_cast<DesktopWindow*>(glfwGetWindowUserPointer(handle));
    }

    Vec2i position() const {
        Vec2i position;
        glfwGetWindowPos(m_handle, &position.x, &position.y);
        return position;
    }

    Vec2i size() const {
        Vec2i size;
        glfwGetFramebufferSize(m_handle, &size.x, &size.y);
        return size;
    }

    GLFWmonitor* monitor() const { return monitorAt(position() + size() / 2); }

    const GLFWvidmode* videoMode() const {
        GLFWmonitor* current = monitor();
        return current ? glfwGetVideoMode(current) : nullptr;
    }

    void show() {
        const Vec2i stored = max(settings::windowPos.get(), Vec2i());
        glfwSetWindowPos(m_handle, stored.x, stored.y);
        // The library's own way to show a window waits for an event that a window manager which is still starting
        // may never send, and then spins for good.
        const bool shown = settings::windowVisible.get() &&
                           showNativeWindow(glfwGetX11Display(), glfwGetX11Window(m_handle), kShowPatience);
        if (shown) glfwFocusWindow(m_handle);
        if (settings::windowVisible.get() && !shown) logWarning("The window manager has not shown the window yet");

        // Of a window that should show but does not yet, the library would wait for the frame in the same way.
        int left = 0, top = 0, right = 0, bottom = 0;
        if (shown || !settings::windowVisible.get()) glfwGetWindowFrameSize(m_handle, &left, &top, &right, &bottom);
        // A window that was fitted to a smaller screen must not be left hanging over its edge.
        const Vec2i reachable = keepInWorkArea(max(stored, Vec2i(right - left, top - bottom)), size(), monitor(),
                                               {left, top}, {right, bottom});
        if (reachable != stored && !glfwGetWindowAttrib(m_handle, GLFW_MAXIMIZED))
            glfwSetWindowPos(m_handle, reachable.x, reachable.y);

        const Vec2i minimum =
            fitToWorkArea(Vec2i(Vec2(kMinimumSize) * contentScale()), monitor(), {left + right, top + bottom});
        glfwSetWindowSizeLimits(m_handle, minimum.x, minimum.y, GLFW_DONT_CARE, GLFW_DONT_CARE);
    }

    void installCallbacks() {
        using W = GLFWwindow*;
        glfwSetWindowUserPointer(m_handle, this);
        glfwSetInputMode(m_handle, GLFW_LOCK_KEY_MODS, GLFW_TRUE);

        glfwSetFramebufferSizeCallback(m_handle, [](W w, int x, int y) { of(w).onResized({x, y}); });
        glfwSetWindowIconifyCallback(m_handle, [](W w, int) { of(w).reportSize(); });
        glfwSetWindowMaximizeCallback(m_handle, [](W w, int) { of(w).reportSize(); });
        glfwSetWindowCloseCallback(m_handle, [](W w) { of(w).m_listener.closeRequested(); });
        glfwSetWindowPosCallback(m_handle, [](W w, int x, int y) { of(w).onMoved({x, y}); });
        glfwSetWindowRefreshCallback(m_handle, [](W w) { of(w).reportChange(); });
        glfwSetWindowFocusCallback(m_handle, [](W w, int focused) {
            // The user may have changed it in the desktop's settings while away.
            if (focused) of(w).readDoubleClickTime();
            of(w).reportChange();
        });
        glfwSetCursorEnterCallback(m_handle, [](W w, int) { of(w).reportChange(); });

        glfwSetCharCallback(m_handle, [](W w, unsigned code) { of(w).m_input.push(CharacterEvent{code}); });
        glfwSetCursorPosCallback(m_handle, [](W w, double x, double y) { of(w).onPointer(x, y); });
        glfwSetKeyCallback(m_handle, [](W w, int key, int scancode, int action, int modifiers) {
            if (action == GLFW_PRESS) of(w).reportButtonsDown();
            of(w).releaseLostModifiers(modifiers);
            of(w).onKey(key, scancode, toButtonAction(action), modifiers & GLFW_MOD_NUM_LOCK);
        });
        glfwSetMouseButtonCallback(m_handle, [](W w, int button, int action, int modifiers) {
            of(w).releaseLostModifiers(modifiers);
            if (const auto known = toMouseButton(button))
                of(w).m_input.push(MouseButtonEvent{*known, toButtonAction(action)});
        });
        glfwSetScrollCallback(m_handle, [](W w, double, double notches) {
            if (notches != 0) of(w).m_input.push(WheelEvent{static_cast<int>(notches * kWheelUnitsPerNotch)});
        });
    }

    void reportChange() {
        if (m_listener.changed) m_listener.changed();
    }

    void readDoubleClickTime() {
        m_input.setDoubleClickTime(nativeDoubleClickTime(glfwGetX11Display()).value_or(kDoubleClickTime));
    }

    // The event's size counts: a window manager may announce it before the window has it, and no second call follows.
    void onResized(Vec2i newSize) {
        m_size = newSize;
        reportSize();
    }

    // X11 keeps the size of a minimised window, while the application knows one by its empty framebuffer.
    void reportSize() {
        const bool minimised = glfwGetWindowAttrib(m_handle, GLFW_ICONIFIED);
        const Vec2i current = minimised ? Vec2i() : m_size;
        if (!minimised && !settings::fullscreen.get()) {
            settings::windowSize.set(current);
            settings::windowMaximized.set(glfwGetWindowAttrib(m_handle, GLFW_MAXIMIZED) != 0);
        }
        if (std::exchange(m_reportedSize, current) != current) m_listener.resized(current);
    }

    void onMoved(Vec2i position) {
        m_refreshRate.reset();
        if (!settings::fullscreen.get()) settings::windowPos.set(position);
    }

    void onPointer(double x, double y) {
        m_input.push(PointerMoveEvent{floorToInt(Vec2(static_cast<float>(x), static_cast<float>(y)))});
    }

    // A key is released as what it was pressed as, whatever has happened to NumLock or the layout in between.
    void onKey(int place, int scancode, InputButtonAction action, bool numLock) {
        if (place == GLFW_KEY_UNKNOWN) return;
        // The library still counts a key that was let go unseen as down, and reports its next press as a repeat.
        if (const auto key = m_pressedAs.find(place);
            action == InputButtonAction::Repeat && key != m_pressedAs.end() && !m_input.holds(key->second.key))
            action = InputButtonAction::Press;
        if (action == InputButtonAction::Press) {
            const char* label = glfwGetKeyName(place, 0);
            m_pressedAs[place] = {translateScanCode(KeyCode{place}, label ? label : "", numLock), scancode};
        }
        if (const auto key = m_pressedAs.find(place); key != m_pressedAs.end())
            m_input.push(KeyEvent{key->second.key, action});
    }

    // The button bits of the display are in the order of `MouseButton`.
    void reportButtonsDown() {
        static_assert(static_cast<int>(MouseButton::Left) == 0 && static_cast<int>(MouseButton::Middle) == 1 &&
                      static_cast<int>(MouseButton::Right) == 2);
        m_input.reportButtonsDown(MouseButtons(nativePointerButtonsDown(glfwGetX11Display(), nativeHandle())));
    }

    /// With the modifiers that an event says are down, before the event is queued.
    void releaseLostModifiers(int modifiers) {
        m_input.releaseLostModifiers(toKeyModifiers(modifiers), [&](KeyCode key) {
            const auto pressed =
                std::ranges::find(m_pressedAs, key, [](const auto& entry) { return entry.second.key; });
            return pressed != m_pressedAs.end() &&
                   isNativeKeyDown(glfwGetX11Display(), static_cast<uint32_t>(pressed->second.scancode));
        });
    }

    GLFWwindow* m_handle;
    InputQueue& m_input;
    Listener m_listener;
    Vec2i m_size;
    std::optional<Vec2i> m_reportedSize;
    struct PressedKey {
        KeyCode key;
        /// The window system's code of the key on the keyboard.
        int scancode;
    };
    std::unordered_map<int, PressedKey> m_pressedAs;
    CursorMode m_cursorMode = CursorMode::Normal;
    /// Kept, because asking takes several round trips to the display.
    mutable std::optional<int> m_refreshRate;
};

void setCreationHints() {
    const bool maximised = settings::windowMaximized.get() || minComponent(settings::windowSize.get()) < 1;
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_AUTO_ICONIFY, GLFW_FALSE);
    glfwWindowHint(GLFW_MAXIMIZED, maximised);
    glfwWindowHint(GLFW_FLOATING, settings::alwaysOnTop.get());
    glfwWindowHintString(GLFW_X11_CLASS_NAME, kApplicationName);
}

} // namespace

ResultOf<std::unique_ptr<Window>> openDesktopWindow(const std::string& title, InputQueue& input,
                                                    Window::Listener listener) {
    glfwSetErrorCallback([](int code, const char* text) { logSevere("GLFW Error [{}]: {}", code, text); });
    if (!glfwInit()) return failure("Couldn't initialize glfw");

    logInfo("Create window");
    setCreationHints();
    const Vec2i size =
        fitToWorkArea(max(settings::windowSize.get(), kMinimumSize), monitorAt(settings::windowPos.get()));
    GLFWwindow* handle = glfwCreateWindow(size.x, size.y, title.c_str(), nullptr, nullptr);
    if (!handle) {
        // The library's reason is in the log already, from its error callback.
        glfwTerminate();
        MORVANE_FAIL("Unable to create window");
        return LocId::literal("Unable to create window");
    }
    return std::unique_ptr<Window>(std::make_unique<DesktopWindow>(handle, input, std::move(listener)));
}

} // namespace morvane
