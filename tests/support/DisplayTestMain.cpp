// SPDX-License-Identifier: GPL-3.0-or-later
// GoogleTest entry for tests that open real windows on a display without a window manager: the atoms JUCE's
// windows need must exist before JUCE looks them up, which it does once when it starts.

#include "tests/support/BareDisplay.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    zemdo::velkor::testing::prepareBareDisplayForWindows();
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
