// SPDX-License-Identifier: GPL-3.0-or-later
// GoogleTest entry for tests that need JUCE's message manager (processors, parameters, hosting).

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
