// The bad-state programs' main: GoogleTest as usual, or, started as
// "program --child <arguments>", one case run by the program's runChildCase in
// this process of its own (see BadStateSupport.h).
#include "BadStateSupport.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <string>

namespace
{
class JuceEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};
} // namespace

int main (int argc, char** argv)
{
    if (argc > 1 && std::string (argv[1]) == "--child")
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        return runChildCase ({ argv + 2, argv + argc });
    }

    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment);
    return RUN_ALL_TESTS();
}
