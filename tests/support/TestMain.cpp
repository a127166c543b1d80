// Shared main for the JUCE test programs: JUCE's message manager and
// singletons exist for the whole run, as they do in a host. Built twice: with
// HALVORN_TEST_WINDOWS for programs that put windows on screen, and without
// for those that never do (no X11 in them).
#include "JuceTestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#if HALVORN_TEST_WINDOWS
void createWindowManagerAtoms();
#endif

int main (int argc, char** argv)
{
#if HALVORN_TEST_WINDOWS
    // Before JUCE opens its own X connection (see BareXServer.cpp).
    createWindowManagerAtoms();
#endif

    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceTestEnvironment);
    return RUN_ALL_TESTS();
}
