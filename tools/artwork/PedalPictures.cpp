// The pedal's pictures: its face seen from above (on and bypassed), the gain
// knob's film strips and the footswitch's two states.
//
// The editor draws the knob frames and the footswitch over the face, and they
// carry no alpha (JPEG, RGB PNG), so each is cut from the very face it lies on
// and only then gets its knob or switch: the seams cannot show.
#include "Artwork.h"

namespace artwork
{
namespace
{
//==============================================================================
// Geometry in face pixels (595 x 1080, shown at 297 x 540, very nearly half size).
constexpr int faceWidth = 595, faceHeight = 1080;

// Where the editor puts its controls, in face pixels: the knob's 150 x 140
// area at (75, 126) and the switch's 65 x 70 area at (115, 370), doubled.
const juce::Rectangle<int> knobArea { 150, 252, 300, 280 };
const juce::Rectangle<int> switchArea { 230, 740, 130, 140 };

const juce::Rectangle<float> enclosureArea { 34.0f, 118.0f, 527.0f, 834.0f };
constexpr float enclosureCorner = 46.0f;
const juce::Point<float> knobCentre = knobArea.toFloat().getCentre();
const juce::Point<float> switchCentre = switchArea.toFloat().getCentre();
const juce::Point<float> ledCentre { 297.5f, 700.0f };

// The knob turns through 300 degrees, from seven o'clock to five o'clock.
constexpr float knobTravel = 300.0f;
constexpr int stripColumns = 10, stripRows = 10;
constexpr int frameCount = stripColumns * stripRows;

const juce::Colour backdrop { 0xff1a1a1a };
const juce::Colour paint { 0xff1d4844 };     // deep teal metallic
const juce::Colour lettering { 0xfff9f5ee }; // the maker's cream
const juce::Colour ledRed { 0xffff2a1a };

//==============================================================================
void paintEnclosure (juce::Image& face)
{
    juce::Path body;
    body.addRoundedRectangle (enclosureArea, enclosureCorner);

    {
        juce::Graphics g (face);
        drawShadow (g, body, juce::Colours::black.withAlpha (0.85f), 30, { 12, 18 });
    }

    // Metallic paint: a smooth sheen from the upper left, with sparse flakes
    // that catch the light and a fine grain.
    const ValueNoise sheen (160, 41);
    juce::Random flakes (42);
    const auto bounds = body.getBounds().getSmallestIntegerContainer();
    auto paintLayer = makeImage (FileKind::pngRgb, bounds.getWidth(), bounds.getHeight());
    const auto corner = enclosureArea.getTopLeft();
    const auto diagonal = std::hypot (enclosureArea.getWidth(), enclosureArea.getHeight());
    shadePixels (paintLayer, paintLayer.getBounds(), [&] (int x, int y, juce::Colour) {
        const auto p = juce::Point<float> ((float) (x + bounds.getX()), (float) (y + bounds.getY()));
        const auto t = p.getDistanceFrom (corner) / diagonal;
        auto level = 1.35f - 0.6f * t + 0.12f * (sheen.at (p.x, p.y) - 0.5f);
        constexpr float flakeDensity = 0.02f;
        if (flakes.nextFloat() < flakeDensity)
            level += 0.08f + 0.22f * flakes.nextFloat();
        return shade (paint, level);
    });
    addNoise (paintLayer, paintLayer.getBounds(), 0.015f, 43);

    juce::Graphics g (face);
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (body);
        g.drawImageAt (paintLayer, bounds.getX(), bounds.getY());
    }
    // Die-cast edges rounded over: lit on the upper left, in shade on the lower right.
    drawBevel (g, body, 14.0f, juce::Colours::white.withAlpha (0.12f), juce::Colours::black.withAlpha (0.35f));
    drawBevel (g, body, 5.0f, juce::Colours::white.withAlpha (0.25f), juce::Colours::black.withAlpha (0.45f));
}

void drawJack (juce::Graphics& g, juce::Point<float> centre, bool onLeft)
{
    // A jack socket seen from above: its hex nut standing proud of the side
    // wall, three faces of the hex showing as bands, the thread beyond it.
    const auto dir = onLeft ? -1.0f : 1.0f;
    constexpr float nutLength = 16.0f, nutSpan = 56.0f, threadLength = 8.0f, threadSpan = 34.0f;
    const auto nut = juce::Rectangle<float> (nutLength, nutSpan).withCentre (centre.translated (dir * nutLength * 0.5f, 0.0f));
    const auto thread = juce::Rectangle<float> (threadLength, threadSpan)
                            .withCentre (centre.translated (dir * (nutLength + threadLength * 0.5f), 0.0f));

    juce::Path outline;
    outline.addRoundedRectangle (nut, 2.0f);
    outline.addRoundedRectangle (thread, 1.5f);
    drawShadow (g, outline, juce::Colours::black.withAlpha (0.7f), 8, { 4, 6 });

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff8c8984), thread.getX(), thread.getY(),
                                             juce::Colour (0xff2c2a28), thread.getX(), thread.getBottom(), false));
    g.fillRoundedRectangle (thread, 1.5f);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    for (float y = thread.getY() + 3.0f; y < thread.getBottom() - 2.0f; y += 4.0f)
        g.fillRect (thread.getX(), y, thread.getWidth(), 1.5f);

    const float faceLevels[] = { 0.95f, 0.62f, 0.3f }; // the hex's faces, from the one towards the light
    for (int i = 0; i < 3; ++i)
    {
        const auto band = nut.withHeight (nut.getHeight() / 3.0f).translated (0.0f, (float) i * nut.getHeight() / 3.0f);
        g.setColour (juce::Colour::greyLevel (faceLevels[i]).interpolatedWith (juce::Colour (0xffd8d2c8), 0.2f));
        g.fillRect (band);
    }
    drawBevel (g, outline, 1.5f, juce::Colours::white.withAlpha (0.5f), juce::Colours::black.withAlpha (0.4f));
}

void drawScale (juce::Graphics& g, const Typefaces& type)
{
    // Eleven marks round the knob, the ends longer, and the name in the gap.
    constexpr int marks = 11;
    constexpr float inner = 104.0f, outer = 116.0f, longOuter = 124.0f;
    g.setColour (lettering.withAlpha (0.9f));
    for (int i = 0; i < marks; ++i)
    {
        const auto a = juce::degreesToRadians (-knobTravel * 0.5f + knobTravel * (float) i / (float) (marks - 1));
        const auto end = (i == 0 || i == marks - 1) ? longOuter : outer;
        g.drawLine ({ knobCentre.getPointOnCircumference (inner, a), knobCentre.getPointOnCircumference (end, a) }, 4.0f);
    }
    drawTextOutline (g, "GAIN", Typefaces::font (type.bold, 26.0f), knobCentre.translated (0.0f, 108.0f), 0.2f);
}

void drawLettering (juce::Graphics& g, const Typefaces& type)
{
    g.setColour (lettering);
    drawTextOutline (g, "PELLAM", Typefaces::font (type.condensedBold, 96.0f), { 297.5f, 590.0f }, 0.06f);

    // "LIFT 9" between two rules.
    const auto y = 652.0f;
    drawTextOutline (g, "LIFT 9", Typefaces::font (type.bold, 30.0f), { 297.5f, y }, 0.35f);
    for (auto side : { -1.0f, 1.0f })
        g.fillRect (juce::Rectangle<float> (86.0f, 3.0f).withCentre ({ 297.5f + side * 150.0f, y }));

    drawTextOutline (g, "OUTPUT", Typefaces::font (type.semibold, 20.0f), { 112.0f, 176.0f }, 0.18f);
    drawTextOutline (g, "INPUT", Typefaces::font (type.semibold, 20.0f), { 483.0f, 176.0f }, 0.18f);
    drawTextOutline (g, "HALVORN", Typefaces::font (type.bold, 24.0f), { 297.5f, 916.0f }, 0.45f);
}

void drawLed (juce::Graphics& g, bool lit)
{
    // A 5 mm LED in a chrome bezel; lit, it glows on the paint around it.
    constexpr float bezelRadius = 15.0f, lensRadius = 9.5f, glowRadius = 46.0f;
    if (lit)
    {
        juce::ColourGradient glow (ledRed.withAlpha (0.55f), ledCentre.x, ledCentre.y,
                                   ledRed.withAlpha (0.0f), ledCentre.x + glowRadius, ledCentre.y, true);
        glow.addColour (0.35, ledRed.withAlpha (0.22f));
        g.setGradientFill (glow);
        g.fillEllipse (juce::Rectangle<float> (glowRadius * 2.0f, glowRadius * 2.0f).withCentre (ledCentre));
    }

    const auto bezel = juce::Rectangle<float> (bezelRadius * 2.0f, bezelRadius * 2.0f).withCentre (ledCentre);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.fillEllipse (bezel.translated (2.0f, 3.0f));
    g.setGradientFill (chromeGradient (bezel));
    g.fillEllipse (bezel);

    const auto lens = juce::Rectangle<float> (lensRadius * 2.0f, lensRadius * 2.0f).withCentre (ledCentre);
    if (lit)
    {
        juce::ColourGradient core (juce::Colour (0xffffe0d0), ledCentre.x - 2.0f, ledCentre.y - 2.0f,
                                   ledRed, ledCentre.x + lensRadius, ledCentre.y, true);
        g.setGradientFill (core);
    }
    else
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff5a1410), lens.getX(), lens.getY(),
                                                 juce::Colour (0xff1c0504), lens.getRight(), lens.getBottom(), false));
    }
    g.fillEllipse (lens);
    // The lens's own reflection of the light above.
    g.setColour (juce::Colours::white.withAlpha (lit ? 0.7f : 0.45f));
    g.fillEllipse (juce::Rectangle<float> (6.0f, 4.0f).withCentre (ledCentre.translated (-3.0f, -4.0f)));
}

juce::Image drawFace (const Typefaces& type, bool active)
{
    auto face = makeImage (FileKind::pngRgb, faceWidth, faceHeight);
    {
        juce::Graphics g (face);
        g.fillAll (backdrop);
    }
    addNoise (face, face.getBounds(), 0.01f, 40);
    {
        juce::Graphics g (face);
        for (auto [y, left] : { std::pair { 232.0f, true }, std::pair { 232.0f, false } })
            drawJack (g, { left ? enclosureArea.getX() : enclosureArea.getRight(), y }, left);
    }
    paintEnclosure (face);

    juce::Graphics g (face);
    drawScale (g, type);
    drawLettering (g, type);
    drawLed (g, active);
    return face;
}

//==============================================================================
// A black skirted knob seen from above. The skirt's knurling and the pointer
// turn with the knob; its shadows and the sheen of the cap stay with the light.
// So the knob is drawn in layers: what never turns is drawn once, the turning
// parts per frame between them.
constexpr float skirtRadius = 86.0f, capRadius = 64.0f;
constexpr int knurls = 48;

/** Face under the knob, with the knob's shadow and the skirt's body. */
juce::Image drawKnobBase (const juce::Image& face)
{
    auto base = makeImage (FileKind::pngRgb, knobArea.getWidth(), knobArea.getHeight());
    juce::Graphics g (base);
    g.drawImageAt (face.getClippedImage (knobArea), 0, 0);

    const auto c = knobCentre - knobArea.getPosition().toFloat();
    const auto skirt = juce::Rectangle<float> (skirtRadius * 2.0f, skirtRadius * 2.0f).withCentre (c);
    juce::Path skirtPath;
    skirtPath.addEllipse (skirt);
    drawShadow (g, skirtPath, juce::Colours::black.withAlpha (0.8f), 18, { 8, 12 });
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a3a3a), skirt.getX(), skirt.getY(),
                                             juce::Colour (0xff0c0c0c), skirt.getRight(), skirt.getBottom(), false));
    g.fillPath (skirtPath);
    return base;
}

/** The cap, its shadow on the skirt and the rims' light, over transparency. */
juce::Image drawKnobCap()
{
    auto layer = makeImage (FileKind::pngRgba, knobArea.getWidth(), knobArea.getHeight());
    juce::Graphics g (layer);
    const auto c = knobCentre - knobArea.getPosition().toFloat();
    const auto cap = juce::Rectangle<float> (capRadius * 2.0f, capRadius * 2.0f).withCentre (c);

    juce::Path skirtPath;
    skirtPath.addEllipse (juce::Rectangle<float> (skirtRadius * 2.0f, skirtRadius * 2.0f).withCentre (c));
    drawBevel (g, skirtPath, 2.5f, juce::Colours::white.withAlpha (0.3f), juce::Colours::black.withAlpha (0.6f));

    juce::Path capPath;
    capPath.addEllipse (cap);
    drawShadow (g, capPath, juce::Colours::black.withAlpha (0.7f), 8, { 3, 4 });
    juce::ColourGradient dome (juce::Colour (0xff3c3c3c), cap.getX() + cap.getWidth() * 0.3f, cap.getY() + cap.getHeight() * 0.25f,
                               juce::Colour (0xff070707), cap.getRight(), cap.getBottom(), true);
    g.setGradientFill (dome);
    g.fillPath (capPath);
    drawBevel (g, capPath, 3.0f, juce::Colours::white.withAlpha (0.35f), juce::Colours::black.withAlpha (0.5f));
    return layer;
}

void drawKnurls (juce::Graphics& g, juce::Point<float> c, float angle)
{
    // Short radial grooves round the skirt, lit where they face the upper left.
    for (int i = 0; i < knurls; ++i)
    {
        const auto a = angle + juce::MathConstants<float>::twoPi * (float) i / (float) knurls;
        const auto lit = 0.5f + 0.5f * std::cos (a + juce::MathConstants<float>::pi * 0.25f);
        g.setColour (juce::Colour::greyLevel (0.05f + 0.3f * lit).withAlpha (0.9f));
        g.drawLine ({ c.getPointOnCircumference (capRadius + 6.0f, a), c.getPointOnCircumference (skirtRadius - 3.0f, a) }, 3.0f);
    }
}

void drawPointer (juce::Graphics& g, juce::Point<float> c, float angle, bool active)
{
    // A cream line on the cap running onto the skirt.
    juce::Path pointer;
    pointer.startNewSubPath (c.getPointOnCircumference (22.0f, angle));
    pointer.lineTo (c.getPointOnCircumference (skirtRadius - 8.0f, angle));
    if (active)
    {
        // Luminous inlay: a faint halo while the pedal is on.
        g.setColour (lettering.withAlpha (0.18f));
        g.strokePath (pointer, juce::PathStrokeType (16.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    g.setColour (active ? lettering : shade (lettering, 0.78f));
    g.strokePath (pointer, juce::PathStrokeType (8.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

/** Film strip of the knob: frame k, row by row, shows the value k / 99 of its travel. */
juce::Image drawStrip (const juce::Image& face, bool active)
{
    auto strip = makeImage (FileKind::jpeg, knobArea.getWidth() * stripColumns, knobArea.getHeight() * stripRows);
    const auto base = drawKnobBase (face);
    const auto cap = drawKnobCap();
    const auto c = knobCentre - knobArea.getPosition().toFloat();

    juce::Graphics g (strip);
    for (int k = 0; k < frameCount; ++k)
    {
        const auto origin = juce::Point<int> ((k % stripColumns) * knobArea.getWidth(), (k / stripColumns) * knobArea.getHeight());
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (origin);
        g.reduceClipRegion (0, 0, knobArea.getWidth(), knobArea.getHeight());
        const auto proportion = (float) k / (float) (frameCount - 1);
        const auto angle = juce::degreesToRadians (-knobTravel * 0.5f + knobTravel * proportion);
        g.drawImageAt (base, 0, 0);
        drawKnurls (g, c, angle);
        g.drawImageAt (cap, 0, 0);
        drawPointer (g, c, angle, active);
    }
    return strip;
}

//==============================================================================
void drawFootswitch (juce::Graphics& g, juce::Point<float> c, bool active)
{
    // A chrome stomp switch from above: washer, hex nut, and the round
    // actuator. Latched on, the actuator sits lower and catches the LED's light.
    constexpr float washerRadius = 50.0f, nutRadius = 40.0f, actuatorRadius = 26.0f;
    const auto capLift = active ? 2.0f : 6.0f; // shadow offset of the actuator: how far it stands up

    const auto washer = juce::Rectangle<float> (washerRadius * 2.0f, washerRadius * 2.0f).withCentre (c);
    juce::Path washerPath;
    washerPath.addEllipse (washer);
    drawShadow (g, washerPath, juce::Colours::black.withAlpha (0.7f), 10, { 4, 6 });
    // Turned steel: fine rings round the centre under a soft sheen.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffb9b6b0), washer.getX(), washer.getY(),
                                             juce::Colour (0xff3b3936), washer.getRight(), washer.getBottom(), false));
    g.fillPath (washerPath);
    for (float r = nutRadius; r < washerRadius - 1.0f; r += 2.5f)
    {
        g.setColour (juce::Colours::black.withAlpha (0.07f));
        g.drawEllipse (juce::Rectangle<float> (r * 2.0f, r * 2.0f).withCentre (c), 1.0f);
    }
    drawBevel (g, washerPath, 2.0f, juce::Colours::white.withAlpha (0.6f), juce::Colours::black.withAlpha (0.5f));

    juce::Path nut;
    nut.addPolygon (c, 6, nutRadius, juce::MathConstants<float>::pi / 6.0f);
    nut = nut.createPathWithRoundedCorners (4.0f);
    drawShadow (g, nut, juce::Colours::black.withAlpha (0.6f), 6, { 3, 4 });
    g.setGradientFill (chromeGradient (nut.getBounds()));
    g.fillPath (nut);
    // The nut's chamfered corners: six facets round its flat top, each as
    // bright as it faces the light.
    constexpr float topShare = 0.8f;
    for (int i = 0; i < 6; ++i)
    {
        const auto a0 = juce::MathConstants<float>::pi / 6.0f + (float) i * juce::MathConstants<float>::pi / 3.0f;
        const auto a1 = a0 + juce::MathConstants<float>::pi / 3.0f;
        juce::Path facet;
        facet.startNewSubPath (c.getPointOnCircumference (nutRadius, a0));
        facet.lineTo (c.getPointOnCircumference (nutRadius, a1));
        facet.lineTo (c.getPointOnCircumference (nutRadius * topShare, a1));
        facet.lineTo (c.getPointOnCircumference (nutRadius * topShare, a0));
        facet.closeSubPath();
        const auto normal = (a0 + a1) * 0.5f; // clockwise from twelve o'clock
        const auto facing = std::sin (normal) * Light::x - std::cos (normal) * Light::y;
        g.setColour (facing > 0.0f ? juce::Colours::white.withAlpha (0.35f * facing)
                                   : juce::Colours::black.withAlpha (-0.4f * facing));
        g.fillPath (facet);
    }
    drawBevel (g, nut, 2.0f, juce::Colours::white.withAlpha (0.6f), juce::Colours::black.withAlpha (0.5f));

    const auto cap = juce::Rectangle<float> (actuatorRadius * 2.0f, actuatorRadius * 2.0f).withCentre (c);
    juce::Path capPath;
    capPath.addEllipse (cap);
    drawShadow (g, capPath, juce::Colours::black.withAlpha (0.8f), (int) (capLift * 2.0f), { (int) capLift, (int) (capLift * 1.4f) });
    g.setGradientFill (chromeDomeGradient (cap));
    g.fillPath (capPath);
    drawBevel (g, capPath, 1.5f, juce::Colours::white.withAlpha (0.7f), juce::Colours::black.withAlpha (0.5f));

    if (active)
    {
        // The lit LED above reflects in the top of the chrome.
        juce::Path glint;
        glint.addCentredArc (c.x, c.y, actuatorRadius - 4.0f, actuatorRadius - 4.0f, 0.0f, -0.45f, 0.45f, true);
        g.setColour (ledRed.withAlpha (0.12f));
        g.strokePath (glint, juce::PathStrokeType (7.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (ledRed.withAlpha (0.38f));
        g.strokePath (glint, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

juce::Image drawSwitch (const juce::Image& face, bool active)
{
    auto image = makeImage (FileKind::pngRgb, switchArea.getWidth(), switchArea.getHeight());
    juce::Graphics g (image);
    g.drawImageAt (face.getClippedImage (switchArea), 0, 0);
    drawFootswitch (g, switchCentre - switchArea.getPosition().toFloat(), active);
    return image;
}

struct PedalState
{
    juce::Image background, strip, footswitch;
};

PedalState drawPedal (const Typefaces& type, bool active)
{
    // The bare face gives the knob and the switch their surroundings; the
    // finished face then shows them too (the knob at its default, half way),
    // so it is a whole picture of the pedal in its own right.
    constexpr int defaultFrame = 50;
    const auto bare = drawFace (type, active);
    PedalState state { bare.createCopy(), drawStrip (bare, active), drawSwitch (bare, active) };

    juce::Graphics g (state.background);
    const auto frameOrigin = juce::Point<int> ((defaultFrame % stripColumns) * knobArea.getWidth(),
                                               (defaultFrame / stripColumns) * knobArea.getHeight());
    g.drawImageAt (state.strip.getClippedImage (knobArea.withPosition (frameOrigin)), knobArea.getX(), knobArea.getY());
    g.drawImageAt (state.footswitch, switchArea.getX(), switchArea.getY());
    return state;
}
} // namespace

std::vector<Picture> drawPedalPictures (const Typefaces& type)
{
    const auto on = drawPedal (type, true);
    const auto off = drawPedal (type, false);
    return {
        { "pellam_background_active.png", FileKind::pngRgb, on.background },
        { "pellam_background_bypass.png", FileKind::pngRgb, off.background },
        { "gain_active.jpg", FileKind::jpeg, on.strip },
        { "gain_bypass.jpg", FileKind::jpeg, off.strip },
        { "bypass_switch_active.png", FileKind::pngRgb, on.footswitch },
        { "bypass_switch_bypassed.png", FileKind::pngRgb, off.footswitch },
    };
}
} // namespace artwork
