// X11: the host's window that a plug-in's view is embedded in, and the wheel events a user's mouse sends it.

#include "tests/vst3host/Vst3Host.h"

#include <X11/Xlib.h>

#include <cstdint>

namespace zemdo::velkor::vst3host
{

struct HostWindow::Native
{
    Display* display = nullptr;
    Window window = 0;
};

HostWindow::HostWindow (int width, int height) : native (std::make_unique<Native>())
{
    native->display = XOpenDisplay (nullptr);
    if (native->display == nullptr)
        return;
    const int screen = DefaultScreen (native->display);
    native->window = XCreateSimpleWindow (native->display, RootWindow (native->display, screen), 0, 0,
                                          static_cast<unsigned int> (width), static_cast<unsigned int> (height), 0,
                                          BlackPixel (native->display, screen), BlackPixel (native->display, screen));
    XMapWindow (native->display, native->window);
    XSync (native->display, False);
}

HostWindow::~HostWindow()
{
    if (native->display == nullptr)
        return;
    XDestroyWindow (native->display, native->window);
    XCloseDisplay (native->display);
}

void* HostWindow::handle() const
{
    return reinterpret_cast<void*> (static_cast<std::uintptr_t> (native->window));
}

const char* HostWindow::platformType() const
{
    return Steinberg::kPlatformTypeX11EmbedWindowID;
}

void HostWindow::resize (int width, int height)
{
    if (native->display == nullptr || width <= 0 || height <= 0)
        return;
    XResizeWindow (native->display, native->window, static_cast<unsigned int> (width),
                   static_cast<unsigned int> (height));
    XSync (native->display, False);
}

bool HostWindow::scrollAllOver (int width, int height)
{
    if (native->display == nullptr)
        return false;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (native->display, native->window, &root, &parent, &children, &count) == 0 || count == 0)
        return false;
    const Window pluginWindow = children[0];
    XFree (children);

    // Each turn of the wheel is a press and release of button 4, at its own time: toolkits take two wheel events
    // with the same time for one.
    Time time = 1000;
    constexpr int step = 24;
    for (int y = step / 2; y < height; y += step)
        for (int x = step / 2; x < width; x += step)
            for (const int type : { ButtonPress, ButtonRelease })
            {
                XEvent event {};
                event.xbutton.type = type;
                event.xbutton.display = native->display;
                event.xbutton.window = pluginWindow;
                event.xbutton.root = root;
                event.xbutton.time = time += 10;
                event.xbutton.x = x;
                event.xbutton.y = y;
                event.xbutton.x_root = x;
                event.xbutton.y_root = y;
                event.xbutton.button = Button4;
                event.xbutton.same_screen = True;
                XSendEvent (native->display, pluginWindow, True,
                            type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
            }
    XSync (native->display, False);
    return true;
}

} // namespace zemdo::velkor::vst3host
