#include "EditorTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace EditorTest
{
void drag (juce::Component& component, juce::Point<float> pressAt, const std::vector<juce::Point<float>>& offsets)
{
    // Positions are in the component's own coordinates at the time of each
    // event, as JUCE delivers them: a component that moves under the mouse
    // sees the same screen point at a different local position.
    const auto pressOnParent = component.getPosition().toFloat() + pressAt;

    component.mouseDown (mouseEvent (component, pressAt, pressAt));

    for (auto offset : offsets)
    {
        const auto local = pressOnParent + offset - component.getPosition().toFloat();
        const auto downLocal = pressOnParent - component.getPosition().toFloat();
        component.mouseDrag (mouseEvent (component, local, downLocal));
    }

    const auto last = offsets.empty() ? pressAt
                                      : pressOnParent + offsets.back() - component.getPosition().toFloat();
    component.mouseUp (mouseEvent (component, last, pressOnParent - component.getPosition().toFloat()));
}

void clickRow (juce::ListBox& listBox, int row)
{
    // Whatever the list shows at the row's centre receives the press, as it
    // would under a real mouse.
    const auto centreInList = listBox.getRowPosition (row, true).getCentre();
    auto* target = listBox.getComponentAt (centreInList);
    jassert (target != nullptr && target != &listBox);

    if (target == nullptr)
        return;

    const auto local = target->getLocalPoint (&listBox, centreInList).toFloat();
    target->mouseDown (mouseEvent (*target, local, local));
    target->mouseUp (mouseEvent (*target, local, local));
}

juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

int maxAlpha (const juce::Image& image)
{
    int result = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            result = juce::jmax (result, (int) image.getPixelAt (x, y).getAlpha());

    return result;
}

juce::File makeEmptyFolder (const juce::String& name)
{
    // Under the program's own HOME, so test programs running side by side never share a folder.
    auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("scratch").getChildFile (name);
    folder.deleteRecursively();
    folder.createDirectory(); // with its missing parents
    return folder;
}

void writeImpulseWav (const juce::File& file, int impulseSample, int lengthInSamples)
{
    constexpr double sampleRate = 48000.0;
    constexpr int bitsPerSample = 24;

    juce::AudioBuffer<float> samples (1, lengthInSamples);
    samples.clear();
    samples.setSample (0, impulseSample, 1.0f);

    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, 1, bitsPerSample, {}, 0));

    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (samples, 0, lengthInSamples);
}
} // namespace EditorTest
