// The bad-state programs' main: GoogleTest as usual, or, started as
// "program --child <arguments>", one case run by the program's runChildCase in
// this process of its own (see BadStateSupport.h).
#include "BadStateSupport.h"

#include <JuceTestEnvironment.h>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <string>

int main (int argc, char** argv)
{
    if (argc > 1 && std::string (argv[1]) == "--child")
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        return runChildCase ({ argv + 2, argv + argc });
    }

    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceTestEnvironment);
    return RUN_ALL_TESTS();
}
