/*
 * Test helpers for GUI and plug-in tests: a synthetic left-button mouse event, a check that a
 * display exists, and a VST3 loader that records failures on the running GoogleTest test rather
 * than throwing.
 */
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

namespace TestSupport
{
juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> position,
                             juce::Point<float> mouseDownPosition)
{
    // The same instant serves as both event time and mouse-down time. The click count is 1 and the
    // drag flag is false, so handlers see a fresh single press held at `position`.
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, 0.0f, 0.0f, &component, &component, now,
                             mouseDownPosition, now, 1, false);
}

bool hasDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    // Both zero and several types fail, since no single plug-in can be picked.
    if (types.size() != 1)
    {
        ADD_FAILURE() << "expected one plug-in in " << bundle.getFullPathName() << ", found " << types.size();
        return nullptr;
    }

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);

    // The failure is recorded with the format's error text; the null pointer is still returned so
    // the caller can stop.
    if (instance == nullptr)
        ADD_FAILURE() << "could not instantiate " << bundle.getFullPathName() << ": " << error;

    return instance;
}
} // namespace TestSupport
