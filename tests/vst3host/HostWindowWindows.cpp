// Windows: the host's window that a plug-in's view is embedded in, and the wheel turns a user's mouse sends it.

#include "tests/vst3host/Vst3Host.h"

#include <windows.h>

namespace zemdo::velkor::vst3host
{

struct HostWindow::Native
{
    HWND window = nullptr;
};

HostWindow::HostWindow (int width, int height) : native (std::make_unique<Native>())
{
    static const wchar_t* const className = [] {
        WNDCLASSW windowClass {};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW (nullptr);
        windowClass.lpszClassName = L"VelkorTestHostWindow";
        RegisterClassW (&windowClass);
        return windowClass.lpszClassName;
    }();
    native->window = CreateWindowExW (0, className, L"Velkor test host", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                                      nullptr, nullptr, GetModuleHandleW (nullptr), nullptr);
}

HostWindow::~HostWindow()
{
    if (native->window != nullptr)
        DestroyWindow (native->window);
}

void* HostWindow::handle() const
{
    return native->window;
}

const char* HostWindow::platformType() const
{
    return Steinberg::kPlatformTypeHWND;
}

void HostWindow::resize (int width, int height)
{
    if (native->window != nullptr && width > 0 && height > 0)
        SetWindowPos (native->window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool HostWindow::scrollAllOver (int width, int height)
{
    HWND pluginWindow = native->window != nullptr ? GetWindow (native->window, GW_CHILD) : nullptr;
    if (pluginWindow == nullptr)
        return false;

    // A wheel turn goes to the window under the pointer where the message was queued (JUCE reads the position and
    // time of the last message taken from the queue, not the pointer's): each turn is posted with the pointer at
    // its point and handled before the next is posted.
    constexpr int step = 24;
    for (int y = step / 2; y < height; y += step)
        for (int x = step / 2; x < width; x += step)
        {
            POINT point { x, y };
            ClientToScreen (pluginWindow, &point);
            SetCursorPos (point.x, point.y);
            PostMessageW (pluginWindow, WM_MOUSEWHEEL, MAKEWPARAM (0, WHEEL_DELTA), MAKELPARAM (point.x, point.y));
            MSG message;
            while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
            {
                TranslateMessage (&message);
                DispatchMessageW (&message);
            }
        }
    return true;
}

bool HostWindow::dragPluginCorner (int width, int height, int dx, int dy)
{
    HWND pluginWindow = native->window != nullptr ? GetWindow (native->window, GW_CHILD) : nullptr;
    if (pluginWindow == nullptr)
        return false;

    // Mouse buttons and moves carry their position in the window: no pointer needed. Handled there and then.
    const int x = width - 3, y = height - 3;
    SendMessageW (pluginWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM (x, y));
    constexpr int steps = 8;
    for (int step = 1; step <= steps; ++step)
        SendMessageW (pluginWindow, WM_MOUSEMOVE, MK_LBUTTON,
                      MAKELPARAM (x + dx * step / steps, y + dy * step / steps));
    SendMessageW (pluginWindow, WM_LBUTTONUP, 0, MAKELPARAM (x + dx, y + dy));
    return true;
}

} // namespace zemdo::velkor::vst3host
