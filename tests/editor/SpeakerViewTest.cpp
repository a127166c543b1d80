#include <gtest/gtest.h>

#include <editor/SpeakerView.h>

#include "EditorTestSupport.h"

namespace
{
// The editor's size for the views.
constexpr int viewWidth = 157;
constexpr int viewHeight = 250;

struct PlacementCase
{
    double distance;
    double position;
    juce::Rectangle<int> handleBounds;
};

class SpeakerViewPlacement : public ::testing::TestWithParam<PlacementCase>
{
};

TEST_P (SpeakerViewPlacement, HandleSizeIsTheDistanceAndItsCentreThePosition)
{
    const auto& c = GetParam();

    SpeakerView view;
    view.setBounds (0, 0, viewWidth, viewHeight);
    view.distanceSlider.setValue (c.distance, juce::sendNotificationSync);
    view.positionSlider.setValue (c.position, juce::sendNotificationSync);

    EXPECT_EQ (view.handle.getBounds(), c.handleBounds);
}

INSTANTIATE_TEST_SUITE_P (EditorSize, SpeakerViewPlacement,
                          ::testing::Values (
                              // farthest: base size, top edge at half the height
                              PlacementCase { 1.0, 0.0, { 70, 125, 16, 75 } },
                              PlacementCase { 0.5, 0.0, { 68, 125, 20, 94 } },
                              // closest: half as large again, growing downwards
                              PlacementCase { 0.0, 0.0, { 66, 125, 24, 113 } },
                              // position 1 centres the handle on the right edge
                              PlacementCase { 1.0, 1.0, { 148, 125, 16, 75 } },
                              PlacementCase { 0.5, 1.0, { 146, 125, 20, 94 } },
                              PlacementCase { 0.0, 1.0, { 144, 125, 24, 113 } }));

TEST (SpeakerView, ResizingReplacesTheHandleFromTheStoredValues)
{
    SpeakerView view;
    view.setBounds (0, 0, viewWidth, viewHeight);
    view.distanceSlider.setValue (0.0, juce::sendNotificationSync);
    view.positionSlider.setValue (1.0, juce::sendNotificationSync);

    view.setSize (200, 100);

    // Centre x = 100 + 100, centre y = 50 + 56: the handle keeps its size.
    EXPECT_EQ (view.handle.getBounds(), juce::Rectangle<int> (188, 50, 24, 113));
}

class SpeakerViewDrag : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view.setBounds (0, 0, viewWidth, viewHeight);
        view.distanceSlider.setValue (1.0, juce::sendNotificationSync);
        view.positionSlider.setValue (0.0, juce::sendNotificationSync);
    }

    /** Drags the handle by the offsets (from where it was pressed) and waits
        for the sliders' asynchronous notifications to re-place it. */
    void dragHandle (const std::vector<juce::Point<float>>& offsets)
    {
        EditorTest::drag (view.handle, view.handle.getLocalBounds().getCentre().toFloat(), offsets);
        EditorTest::runMessagesFor (50);
    }

    SpeakerView view;
};

TEST_F (SpeakerViewDrag, SidewaysDragSetsThePositionFromTheHandlesLeftEdge)
{
    // 16 px wide at distance 1: the centre may travel from x 78 to 156, the left
    // edge from 69.75 to 148.75 (79 px), but the constrainer keeps the whole
    // handle inside the view, so it stops at x 141.
    dragHandle ({ { 20.0f, 0.0f } });
    EXPECT_NEAR (view.positionSlider.getValue(), (90.0 - 69.75) / 79.0, 1e-9);
    EXPECT_DOUBLE_EQ (view.distanceSlider.getValue(), 1.0);

    dragHandle ({ { 200.0f, 0.0f } });
    EXPECT_NEAR (view.positionSlider.getValue(), (141.0 - 69.75) / 79.0, 1e-9);

    // Left of the centre line the handle stops with its centre on the line.
    dragHandle ({ { -300.0f, 0.0f } });
    EXPECT_DOUBLE_EQ (view.positionSlider.getValue(), 0.0);
    EXPECT_EQ (view.handle.getBounds().getCentreX(), viewWidth / 2);
}

TEST_F (SpeakerViewDrag, VerticalDragBringsTheMicrophoneCloserAndStopsAtBothEnds)
{
    // Moving up at zoom 1 (farthest) changes nothing.
    dragHandle ({ { 0.0f, -40.0f } });
    EXPECT_DOUBLE_EQ (view.distanceSlider.getValue(), 1.0);
    EXPECT_EQ (view.handle.getHeight(), 75);

    // Each event of dy scales the size by 1 + dy / 250 * 0.5: 25 px gives 1.05,
    // distance 1 - 0.05 / 0.5. The handle follows the distance.
    dragHandle ({ { 0.0f, 25.0f } });
    EXPECT_NEAR (view.distanceSlider.getValue(), 0.9, 1e-9);
    EXPECT_EQ (view.handle.getHeight(), (int) (1.05 * 75.75));

    // Moving far down stops at the closest distance.
    dragHandle ({ { 0.0f, 250.0f }, { 0.0f, 500.0f } });
    EXPECT_DOUBLE_EQ (view.distanceSlider.getValue(), 0.0);
    EXPECT_EQ (view.handle.getBounds(), juce::Rectangle<int> (66, 125, 24, 113));

    dragHandle ({ { 0.0f, 100.0f } });
    EXPECT_DOUBLE_EQ (view.distanceSlider.getValue(), 0.0);
}

TEST (SpeakerView, InactiveHandleDrawsAtTwoThirdsOpacityAndStillDrags)
{
    SpeakerView view;
    view.setBounds (0, 0, viewWidth, viewHeight);
    view.distanceSlider.setValue (1.0, juce::sendNotificationSync);

    EXPECT_EQ (EditorTest::maxAlpha (EditorTest::render (view.handle)), 0xff);

    view.handle.active = false;
    EXPECT_NEAR (EditorTest::maxAlpha (EditorTest::render (view.handle)), 0xaa, 2);

    EditorTest::drag (view.handle, { 8.0f, 30.0f }, { { 30.0f, 0.0f } });
    EditorTest::runMessagesFor (50);
    EXPECT_GT (view.positionSlider.getValue(), 0.0);
}
} // namespace
