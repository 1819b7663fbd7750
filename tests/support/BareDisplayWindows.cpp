// SPDX-License-Identifier: GPL-3.0-or-later
// Windows: what the screen shows of a window, read back through GDI.

#include "tests/support/BareDisplay.h"

#include <windows.h>

namespace zemdo::velkor::testing
{

bool prepareBareDisplayForWindows()
{
    return true;
}

std::vector<std::uint32_t> captureWindow (void* window, int width, int height)
{
    auto* const handle = static_cast<HWND> (window);
    if (handle == nullptr || width <= 0 || height <= 0)
        return {};
    POINT origin {};
    if (! ClientToScreen (handle, &origin))
        return {};
    // Only a window wholly on the screen can be read as it is shown.
    if (origin.x < 0 || origin.y < 0 || origin.x + width > GetSystemMetrics (SM_CXSCREEN)
        || origin.y + height > GetSystemMetrics (SM_CYSCREEN))
        return {};

    // The screen, not the window's own device context: that one leaves out the windows embedded in it.
    HDC screen = GetDC (nullptr);
    HDC memory = CreateCompatibleDC (screen);
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection (memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::vector<std::uint32_t> pixels;
    if (bitmap != nullptr)
    {
        auto* const previous = SelectObject (memory, bitmap);
        GdiFlush();
        if (BitBlt (memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY | CAPTUREBLT))
        {
            GdiFlush();
            const auto* row = static_cast<const std::uint32_t*> (bits);
            pixels.reserve (static_cast<std::size_t> (width) * static_cast<std::size_t> (height));
            for (std::size_t i = 0; i < static_cast<std::size_t> (width) * static_cast<std::size_t> (height); ++i)
                pixels.push_back (0xff000000u | (row[i] & 0xffffffu));
        }
        SelectObject (memory, previous);
        DeleteObject (bitmap);
    }
    DeleteDC (memory);
    ReleaseDC (nullptr, screen);
    return pixels;
}

bool clickAt (void* window, int x, int y)
{
    POINT point { x, y };
    if (! ClientToScreen (static_cast<HWND> (window), &point) || ! SetCursorPos (point.x, point.y))
        return false;
    INPUT clicks[2] {};
    clicks[0].type = clicks[1].type = INPUT_MOUSE;
    clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    return SendInput (2, clicks, sizeof (INPUT)) == 2;
}

} // namespace zemdo::velkor::testing
