#include "SpeakerView.h"

#include <CabinetData.h>

#include <kit/gui/HalvornLookAndFeel.h>

namespace
{
// A vertical drag of the view's full height scales the handle by
// 1 + verticalDragSensitivity in one event; moving up shrinks it likewise.
constexpr double verticalDragSensitivity = 0.5;
} // namespace

//==============================================================================
SpeakerSlider::SpeakerSlider()
{
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

//==============================================================================
MicHandle::MicHandle()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setPaintingIsUnclipped (true);

    // The handle has no size yet; resized sets the real amounts.
    constrainer.setMinimumOnscreenAmounts (getHeight(), getWidth(), getHeight(), getWidth());
}

void MicHandle::mouseDown (const juce::MouseEvent& e)
{
    dragger.startDraggingComponent (this, e);
    lastMouseY = e.position.y;
}

void MicHandle::mouseDrag (const juce::MouseEvent& e)
{
    // Only the horizontal movement reaches the dragger: the handle's height on
    // screen is the distance, which the owner derives from the vertical movement.
    dragger.dragComponent (this, e.withNewPosition (juce::Point<float> (e.position.x, e.mouseDownPosition.y)),
                           &constrainer);

    const auto deltaY = (double) e.position.y - lastMouseY;
    lastMouseY = e.position.y;

    if (onVerticalDrag != nullptr)
        onVerticalDrag (deltaY);
}

void MicHandle::resized()
{
    // Asking for the whole handle to stay on screen keeps it entirely inside
    // the view while it is dragged.
    constrainer.setMinimumOnscreenAmounts (getHeight(), getWidth(), getHeight(), getWidth());
}

void MicHandle::paint (juce::Graphics& g)
{
    // Only the colour's alpha matters: the picture keeps its own colours.
    g.setColour (juce::Colour (active.load() ? HalvornPalette::cream : HalvornPalette::dimCream));

    // The cache decodes the picture once and hands it to every repaint.
    const auto picture = juce::ImageCache::getFromMemory (CabinetData::mic_handle_png, CabinetData::mic_handle_pngSize);
    g.drawImageWithin (picture, 0, 0, getWidth(), getHeight(), juce::RectanglePlacement::centred, false);
}

//==============================================================================
SpeakerView::SpeakerView()
{
    addAndMakeVisible (handle);
    setPaintingIsUnclipped (true);

    handle.onVerticalDrag = [this] (double deltaY) { handleVerticalDrag (deltaY); };

    distanceSlider.addListener (this);
    positionSlider.addListener (this);

    positionSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    distanceSlider.setSliderStyle (juce::Slider::LinearVertical);
    positionSlider.setRange (0.0, 1.0, 0.0);
    distanceSlider.setRange (0.0, 1.0, 0.0);
}

SpeakerView::~SpeakerView()
{
    positionSlider.removeListener (this);
    distanceSlider.removeListener (this);
}

void SpeakerView::paint (juce::Graphics&)
{
    // Transparent: the speaker is part of the editor's background.
}

void SpeakerView::resized()
{
    sliderValueChanged (&positionSlider);
    sliderValueChanged (&distanceSlider);
}

void SpeakerView::sliderValueChanged (juce::Slider* slider)
{
    if (slider == &distanceSlider)
    {
        zoom = (1.0 - distanceSlider.getValue()) * zoomRange + 1.0;
        handleWidth = zoom * baseWidth;
        handleHeight = zoom * baseHeight;
        handle.setSize ((int) handleWidth, (int) handleHeight);
    }

    // The handle's top edge stays at about half the view's height, so it grows
    // downwards as the microphone comes closer.
    const auto halfWidth = getWidth() / 2;
    const auto halfHeight = getHeight() / 2;
    const auto centreX = (int) (halfWidth * positionSlider.getValue() + halfWidth);
    const auto centreY = (int) (halfHeight + handleHeight * 0.5);

    handle.setTopLeftPosition (centreX - handle.getWidth() / 2, centreY - handle.getHeight() / 2);
}

void SpeakerView::handleVerticalDrag (double deltaY)
{
    // Successive events multiply; the size is kept between distance 1 and 0.
    zoom *= deltaY / getHeight() * verticalDragSensitivity + 1.0;
    zoom = juce::jmax (juce::jmin (zoom, 1.0 + zoomRange), 1.0);

    // The handle's centre may travel from the centre line to the right edge.
    const auto left = getWidth() / 2 - handleWidth * 0.5;
    const auto right = getWidth() - handleWidth * 0.5;
    const auto x = (double) handle.getX();

    handle.setTopLeftPosition ((int) juce::jmax (left, juce::jmin (right, x)), handle.getY());

    // The attachments write the parameters when these notifications arrive;
    // the handle's size then follows from the new distance.
    positionSlider.setValue ((x - left) / (right - left), juce::sendNotificationAsync);
    distanceSlider.setValue (1.0 - (zoom - 1.0) / zoomRange, juce::sendNotificationAsync);
}
