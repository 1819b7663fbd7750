// X11: the host's window that a plug-in's view is embedded in, and the wheel events a user's mouse sends it.

#include "tests/vst3host/Vst3Host.h"

#include <X11/Xlib.h>

#include <cstdint>

namespace zemdo::velkor::vst3host
{

// The display connection and top-level window behind a HostWindow. Both stay null or zero when the
// display cannot be opened.
struct HostWindow::Native
{
    Display* display = nullptr;
    Window window = 0;
};

HostWindow::HostWindow (int width, int height) : native (std::make_unique<Native>())
{
    // A null name connects to the display named by the DISPLAY variable. On failure the window
    // stays 0, and every other method either checks display or goes through childOf, which returns
    // 0 for a null display.
    native->display = XOpenDisplay (nullptr);
    if (native->display == nullptr)
        return;
    const int screen = DefaultScreen (native->display);
    native->window = XCreateSimpleWindow (native->display, RootWindow (native->display, screen), 0, 0,
                                          static_cast<unsigned int> (width), static_cast<unsigned int> (height), 0,
                                          BlackPixel (native->display, screen), BlackPixel (native->display, screen));
    XMapWindow (native->display, native->window);
    // XSync waits until the server has handled the create and map, so the window ID exists before
    // a view is attached to it.
    XSync (native->display, False);
}

HostWindow::~HostWindow()
{
    if (native->display == nullptr)
        return;
    // The window is destroyed before the connection that owns it is closed. Without a display
    // there is nothing to undo.
    XDestroyWindow (native->display, native->window);
    XCloseDisplay (native->display);
}

void* HostWindow::handle() const
{
    // X11 window IDs are integers. The ID is widened to uintptr_t and carried in the pointer that
    // the X11 embed-window platform type passes to attached().
    return reinterpret_cast<void*> (static_cast<std::uintptr_t> (native->window));
}

const char* HostWindow::platformType() const
{
    return Steinberg::kPlatformTypeX11EmbedWindowID;
}

void HostWindow::resize (int width, int height)
{
    // Zero or negative sizes are ignored. Cast to unsigned int they would become huge, and X
    // treats a zero size as an error.
    if (native->display == nullptr || width <= 0 || height <= 0)
        return;
    XResizeWindow (native->display, native->window, static_cast<unsigned int> (width),
                   static_cast<unsigned int> (height));
    XSync (native->display, False);
}

namespace
{
    /** The plug-in's window: the first child of the host's. */
    Window childOf (Display* display, Window window, Window& root)
    {
        // XQueryTree also fills root, which callers reuse in their events. The children array
        // comes from Xlib and must go back through XFree. The result is 0 with no display, on
        // failure or with no children.
        Window parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (display == nullptr || XQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return 0;
        const Window child = count > 0 ? children[0] : 0;
        if (children != nullptr)
            XFree (children);
        return child;
    }

    /** A pointer event as the X server would send it to window, at (x, y) in it. */
    XEvent pointerEvent (Display* display, Window window, Window root, int type, int x, int y, Time time)
    {
        // Zero-initialised, so every field not set here, such as subwindow and state, is 0. x and
        // y serve as both window and root coordinates.
        XEvent event {};
        event.xbutton.type = type;
        event.xbutton.display = display;
        event.xbutton.window = window;
        event.xbutton.root = root;
        event.xbutton.time = time;
        event.xbutton.x = event.xbutton.x_root = x;
        event.xbutton.y = event.xbutton.y_root = y;
        event.xbutton.same_screen = True;
        return event;
    }
} // namespace

bool HostWindow::scrollAllOver (int width, int height)
{
    Window root = 0;
    const Window pluginWindow = childOf (native->display, native->window, root);
    if (pluginWindow == 0)
        return false;

    // Each turn of the wheel is a press and release of button 4, at its own time: toolkits take two wheel events
    // with the same time for one.
    Time time = 1000;
    constexpr int step = 24;
    // Samples the view on a 24-pixel grid, starting 12 pixels in. For width 100 and height 50 that
    // gives x = 12, 36, 60, 84 and y = 12, 36: 8 points, 16 events, with times 1010 to 1160.
    for (int y = step / 2; y < height; y += step)
        for (int x = step / 2; x < width; x += step)
            for (const int type : { ButtonPress, ButtonRelease })
            {
                auto event = pointerEvent (native->display, pluginWindow, root, type, x, y, time += 10);
                event.xbutton.button = Button4;
                // With propagate True, an event that no client selected on the plug-in's window
                // travels up to its ancestors.
                XSendEvent (native->display, pluginWindow, True,
                            type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
            }
    // Flushes the synthetic events and waits, so they are queued before the caller checks
    // anything.
    XSync (native->display, False);
    return true;
}

bool HostWindow::dragPluginCorner (int width, int height, int dx, int dy)
{
    Window root = 0;
    const Window pluginWindow = childOf (native->display, native->window, root);
    if (pluginWindow == 0)
        return false;

    Time time = 100000;
    // Presses 3 pixels inside the bottom-right corner.
    const int x = width - 3, y = height - 3;
    auto press = pointerEvent (native->display, pluginWindow, root, ButtonPress, x, y, time);
    press.xbutton.button = Button1;
    XSendEvent (native->display, pluginWindow, True, ButtonPressMask, &press);
    constexpr int steps = 8;
    for (int step = 1; step <= steps; ++step)
    {
        // Integer steps of the offset: dx = 40 gives x + 5, x + 10 … x + 40 over the 8 moves.
        // Times run from 100020 to 100160, and the release follows at 100180.
        auto move = pointerEvent (native->display, pluginWindow, root, MotionNotify, x + dx * step / steps,
                                  y + dy * step / steps, time += 20);
        // Button1Mask in state reports button 1 as held during the move, as in a real drag.
        move.xmotion.state = Button1Mask;
        XSendEvent (native->display, pluginWindow, True, Button1MotionMask | PointerMotionMask, &move);
    }
    auto release = pointerEvent (native->display, pluginWindow, root, ButtonRelease, x + dx, y + dy, time += 20);
    release.xbutton.button = Button1;
    release.xbutton.state = Button1Mask;
    XSendEvent (native->display, pluginWindow, True, ButtonReleaseMask, &release);
    XSync (native->display, False);
    return true;
}

} // namespace zemdo::velkor::vst3host
