#pragma once

namespace zemdo::velkor::testing
{

/** The test display has no window manager, so the window-manager atoms that JUCE only looks up (and then uses)
    do not exist there, and making a window fails with BadAtom. This interns them on the display once and keeps
    a connection open so the server does not reset and forget them. Returns false when there is no display. */
bool prepareBareDisplayForWindows();

} // namespace zemdo::velkor::testing
