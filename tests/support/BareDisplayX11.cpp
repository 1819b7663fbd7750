/*
 * Reads back and drives windows on an X display through one connection, opened on first use and
 * never closed. That first use also interns the window-manager atoms a bare display lacks, so
 * preparing, capturing and clicking share one connection and can come in any order. A capture
 * reads the window with XGetImage while errors are silenced. A click is injected through the XTest
 * extension, so it reaches whichever window lies under the point.
 */
#include "tests/support/BareDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdint>
#include <initializer_list>

namespace zemdo::velkor::testing
{

namespace
{
    Display* keptOpenDisplay()
    {
        // A function-local static: the lambda runs once, and a failed open stays null for every
        // later call.
        static Display* keptOpen = [] {
            Display* display = XOpenDisplay (nullptr);
            if (display == nullptr)
                return display;
            for (const char* name :
                 { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
                   "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
                   "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS",
                   "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO" })
                XInternAtom (display, name, False);
            XSync (display, False);
            return display;
        }();
        return keptOpen;
    }
} // namespace

bool prepareBareDisplayForWindows()
{
    return keptOpenDisplay() != nullptr;
}

std::vector<std::uint32_t> captureWindow (void* window, int width, int height)
{
    auto* display = keptOpenDisplay();
    if (display == nullptr || width <= 0 || height <= 0)
        return {};
    // Lets the server finish earlier drawing requests before the window is read.
    XSync (display, False);
    // XGetImage fails (BadMatch) for a window not fully on the screen: a quiet failure, not the default handler's
    // exit.
    auto* previous = XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    XImage* image =
        XGetImage (display, static_cast<Window> (reinterpret_cast<std::uintptr_t> (window)), 0, 0,
                   static_cast<unsigned int> (width), static_cast<unsigned int> (height), AllPlanes, ZPixmap);
    // Any error from XGetImage arrives during this round trip, while the silent handler is still
    // installed.
    XSync (display, False);
    XSetErrorHandler (previous);
    if (image == nullptr)
        return {};
    std::vector<std::uint32_t> pixels;
    pixels.reserve (static_cast<std::size_t> (width) * static_cast<std::size_t> (height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back (0xff000000u | (static_cast<std::uint32_t> (XGetPixel (image, x, y)) & 0xffffffu));
    XDestroyImage (image);
    return pixels;
}

bool clickAt (void* window, int x, int y)
{
    auto* display = keptOpenDisplay();
    int ignored = 0;
    if (display == nullptr || ! XTestQueryExtension (display, &ignored, &ignored, &ignored, &ignored))
        return false;
    int rootX = 0, rootY = 0;
    Window child = 0;
    // Window coordinates become root coordinates, where the XTest pointer motion is given.
    if (! XTranslateCoordinates (display, static_cast<Window> (reinterpret_cast<std::uintptr_t> (window)),
                                 DefaultRootWindow (display), x, y, &rootX, &rootY, &child))
        return false;
    // Moves the pointer there, then presses and releases button 1; the final sync makes sure the
    // server has received the events before this returns.
    XTestFakeMotionEvent (display, -1, rootX, rootY, CurrentTime);
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    XSync (display, False);
    return true;
}

} // namespace zemdo::velkor::testing
