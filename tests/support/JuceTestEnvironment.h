#pragma once

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>

/** JUCE's message manager and singletons for a whole GoogleTest run, as a
    host has them: the test mains add one of these. */
class JuceTestEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};
