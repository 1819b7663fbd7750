/*
 * Opens the default X display once, interns the window-manager atoms that a display without a
 * window manager lacks, and keeps that connection open for the rest of the process; the result
 * says whether a display was reachable.
 */
#include "tests/support/BareDisplay.h"

#include <X11/Xlib.h>

#include <initializer_list>

namespace zemdo::velkor::testing
{

bool prepareBareDisplayForWindows()
{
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
        // The round trip waits until the server has interned every atom, so windows made after
        // this call find them.
        XSync (display, False);
        return display;
    }();
    return keptOpen != nullptr;
}

} // namespace zemdo::velkor::testing
