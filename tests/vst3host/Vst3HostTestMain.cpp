// SPDX-License-Identifier: GPL-3.0-or-later
// GoogleTest entry for the VST3 host's editor tests: the plug-ins' windows open on a display without a window
// manager, whose atoms must exist before the plug-in's toolkit looks them up (see tests/support/BareDisplay.h).

#include "tests/support/BareDisplay.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    zemdo::velkor::testing::prepareBareDisplayForWindows();
    return RUN_ALL_TESTS();
}
