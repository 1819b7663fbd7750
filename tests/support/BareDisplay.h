#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zemdo::velkor::testing
{

/** The test display has no window manager, so the window-manager atoms that JUCE only looks up (and then uses)
    do not exist there, and making a window fails with BadAtom. This interns them on the display once and keeps
    a connection open so the server does not reset and forget them. Returns false when there is no display.
    (On Windows there is always a desktop to make windows on: nothing to prepare.) */
bool prepareBareDisplayForWindows();

/** What the display shows of a window (a native window handle: an X window id or an HWND), the windows
    embedded in it included (a hosted plug-in's view is one): one 0xAARRGGBB value per pixel (opaque), row by
    row. Empty when the window is not fully on the screen. */
std::vector<std::uint32_t> captureWindow (void* window, int width, int height);

/** A window's pixels (0xAARRGGBB, row by row), as captureWindow reads them. */
struct Screen
{
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at (int x, int y) const { return pixels[static_cast<std::size_t> (y * width + x)]; }
};

/** A click of the left mouse button at a point of a window (in its own pixels), made as the user's mouse makes it:
    through the display's input, so it reaches whichever window is there, a plug-in's embedded view included. */
bool clickAt (void* window, int x, int y);

} // namespace zemdo::velkor::testing
