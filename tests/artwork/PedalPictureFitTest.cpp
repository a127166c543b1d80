// The pedal editor draws the knob frames and the footswitch over its face, and
// neither carries transparency: their edges must continue the face exactly
// where the editor puts them, or the window shows boxes around the controls.
#include <PedalData.h>

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

namespace
{
// The pedal editor's layout (logical pixels) and how it fits the face into it.
constexpr int editorWidth = 297, editorHeight = 540;
const juce::Rectangle<int> knobBounds { 75, 126, 150, 140 };
const juce::Rectangle<int> footswitchBounds { 115, 370, 65, 70 };
constexpr int stripColumns = 10, frameCount = 100;

juce::Image load (const char* name)
{
    int size = 0;
    const auto* data = PedalData::getNamedResource (name, size);
    return data != nullptr ? juce::ImageFileFormat::loadFrom (data, (size_t) size) : juce::Image();
}

/** The face's pixels under an editor rectangle, as drawImageWithin (centred, keep proportions) maps them. */
juce::Rectangle<int> facePixelsUnder (const juce::Image& face, juce::Rectangle<int> editorArea)
{
    const auto placement = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                               .getTransformToFit (face.getBounds().toFloat(), { 0.0f, 0.0f, (float) editorWidth, (float) editorHeight });
    return editorArea.toFloat().transformedBy (placement.inverted()).toNearestInt();
}

/** Mean absolute channel difference over a band of the given width along the edges. */
double edgeDifference (const juce::Image& a, juce::Point<int> aOrigin, const juce::Image& b, juce::Point<int> bOrigin,
                       juce::Point<int> size, int band)
{
    double sum = 0.0;
    int count = 0;
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x)
        {
            if (x >= band && y >= band && x < size.x - band && y < size.y - band)
                continue;
            const auto p = a.getPixelAt (aOrigin.x + x, aOrigin.y + y);
            const auto q = b.getPixelAt (bOrigin.x + x, bOrigin.y + y);
            sum += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue());
            count += 3;
        }
    return sum / count;
}

struct PedalState
{
    const char* face;
    const char* strip;
    const char* footswitch;
};

const PedalState states[] = {
    { "pellam_background_active_png", "gain_active_jpg", "bypass_switch_active_png" },
    { "pellam_background_bypass_png", "gain_bypass_jpg", "bypass_switch_bypassed_png" },
};

constexpr int seamBand = 4;           // pixels along each edge where a seam would show
constexpr double jpegTolerance = 3.0; // mean difference the strip's compression may add (of 255)
} // namespace

TEST (PedalPictureFit, KnobFramesAndFootswitchContinueTheFace)
{
    for (const auto& s : states)
    {
        SCOPED_TRACE (s.face);
        const auto face = load (s.face), strip = load (s.strip), footswitch = load (s.footswitch);
        ASSERT_TRUE (face.isValid() && strip.isValid() && footswitch.isValid());

        const auto frameSize = juce::Point<int> (strip.getWidth() / stripColumns, strip.getHeight() / (frameCount / stripColumns));
        const auto underKnob = facePixelsUnder (face, knobBounds);
        ASSERT_LE (std::abs (underKnob.getWidth() - frameSize.x), 1);
        ASSERT_LE (std::abs (underKnob.getHeight() - frameSize.y), 1);
        for (int k : { 0, 37, 99 })
        {
            SCOPED_TRACE (k);
            const auto origin = juce::Point<int> ((k % stripColumns) * frameSize.x, (k / stripColumns) * frameSize.y);
            EXPECT_LT (edgeDifference (strip, origin, face, underKnob.getPosition(), frameSize, seamBand), jpegTolerance);
        }

        const auto underSwitch = facePixelsUnder (face, footswitchBounds);
        ASSERT_LE (std::abs (underSwitch.getWidth() - footswitch.getWidth()), 1);
        const auto switchSize = juce::Point<int> (footswitch.getWidth(), footswitch.getHeight());
        EXPECT_LT (edgeDifference (footswitch, {}, face, underSwitch.getPosition(), switchSize, seamBand), 1.0);
    }
}

TEST (PedalPictureFit, EveryFrameTurnsTheKnobFurther)
{
    // Each frame must differ from the one before (a frame drawn twice or left
    // empty shows as a dead spot in the knob's travel), and the knob's look
    // at the ends of its travel must differ from the middle.
    for (auto name : { "gain_active_jpg", "gain_bypass_jpg" })
    {
        SCOPED_TRACE (name);
        const auto strip = load (name);
        ASSERT_TRUE (strip.isValid());
        const auto w = strip.getWidth() / stripColumns, h = strip.getHeight() / (frameCount / stripColumns);
        auto frame = [&] (int k) { return juce::Point<int> ((k % stripColumns) * w, (k / stripColumns) * h); };

        constexpr double minimumChange = 0.05; // mean channel difference between neighbouring frames
        for (int k = 1; k < frameCount; ++k)
            EXPECT_GT (edgeDifference (strip, frame (k - 1), strip, frame (k), { w, h }, std::max (w, h)), minimumChange) << "frame " << k;
        EXPECT_GT (edgeDifference (strip, frame (0), strip, frame (99), { w, h }, std::max (w, h)), 10 * minimumChange);
    }
}
