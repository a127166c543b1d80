// Shared main for the JUCE test programs: JUCE's message manager and
// singletons exist for the whole run, as they do in a host. Built twice: with
// HALVORN_TEST_WINDOWS for programs that put windows on screen, and without
// for those that never do (no X11 in them).
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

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
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment);
    return RUN_ALL_TESTS();
}
