// The cabinet editor's pictures: the window background (a closed speaker
// cabinet seen from the front), the three slot toggles and the microphone handle.
#include "Artwork.h"

namespace artwork
{
namespace
{
//==============================================================================
// Toggles: 200 x 232 pictures shown at 50 x 58, a quarter of their size, so
// every stroke here is about four times what it ends up on screen.
constexpr int toggleWidth = 200, toggleHeight = 232;
constexpr float toggleStroke = 13.0f; // ring and motif weight (about 3 px on screen)
constexpr float ringRadius = 84.0f;
constexpr float ringGapHalfAngle = 0.82f; // radians each side of six o'clock, room for the word
const juce::Point<float> ringCentre { 100.0f, 100.0f };
const juce::Point<float> motifCentre { 100.0f, 92.0f };
constexpr float wordHeight = 52.0f; // font height of the word in the ring's gap

juce::PathStrokeType roundStroke (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

juce::Image drawToggle (const Typefaces& type, const juce::String& word, const std::function<void (juce::Graphics&)>& motif)
{
    auto image = makeImage (FileKind::pngRgba, toggleWidth, toggleHeight);
    juce::Graphics g (image);
    g.setColour (colour (palette::cream));

    // An open ring: the word sits in its gap at the bottom.
    juce::Path ring;
    ring.addCentredArc (ringCentre.x, ringCentre.y, ringRadius, ringRadius, 0.0f,
                        juce::MathConstants<float>::pi + ringGapHalfAngle,
                        juce::MathConstants<float>::pi - ringGapHalfAngle + juce::MathConstants<float>::twoPi, true);
    g.strokePath (ring, roundStroke (toggleStroke));

    motif (g);

    const auto wordCentre = ringCentre.translated (0.0f, ringRadius + 4.0f);
    drawTextOutline (g, word, Typefaces::font (type.semibold, wordHeight), wordCentre, 0.02f);
    return image;
}

juce::Image drawActiveToggle (const Typefaces& type)
{
    // The power sign: a ring broken at the top, a bar through the break.
    constexpr float radius = 36.0f, gapHalf = 0.62f, barTop = 44.0f;
    return drawToggle (type, "in/out", [] (juce::Graphics& g) {
        juce::Path p;
        p.addCentredArc (motifCentre.x, motifCentre.y + 6.0f, radius, radius, 0.0f, gapHalf,
                         juce::MathConstants<float>::twoPi - gapHalf, true);
        p.startNewSubPath (motifCentre.x, barTop);
        p.lineTo (motifCentre.x, motifCentre.y + 2.0f);
        g.strokePath (p, roundStroke (toggleStroke));
    });
}

juce::Image drawPhaseToggle (const Typefaces& type)
{
    // The polarity sign Ø: a circle struck through on the diagonal.
    constexpr float radius = 30.0f, slashReach = 46.0f;
    return drawToggle (type, "phase", [] (juce::Graphics& g) {
        juce::Path p;
        p.addEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (motifCentre));
        p.startNewSubPath (motifCentre.translated (-slashReach * 0.7071f, slashReach * 0.7071f));
        p.lineTo (motifCentre.translated (slashReach * 0.7071f, -slashReach * 0.7071f));
        g.strokePath (p, roundStroke (toggleStroke * 0.9f));
    });
}

juce::Image drawRawToggle (const Typefaces& type)
{
    // A waveform with some grit: two cycles of a fundamental with a little of
    // its third and fifth harmonics, as an unprocessed recording looks.
    constexpr int samples = 160;
    constexpr float span = 112.0f, amplitude = 30.0f;
    constexpr float third = 0.22f, fifth = 0.12f;
    return drawToggle (type, "Raw", [] (juce::Graphics& g) {
        juce::Path p;
        for (int i = 0; i <= samples; ++i)
        {
            const auto t = (float) i / (float) samples;
            const auto phase = t * 2.0f * juce::MathConstants<float>::twoPi;
            const auto v = std::sin (phase) + third * std::sin (3.0f * phase + 0.6f) + fifth * std::sin (5.0f * phase + 1.3f);
            const juce::Point<float> pt (motifCentre.x - span * 0.5f + span * t, motifCentre.y - amplitude * v / (1.0f + third));
            if (i == 0)
                p.startNewSubPath (pt);
            else
                p.lineTo (pt);
        }
        g.strokePath (p, roundStroke (toggleStroke * 0.85f));
    });
}

//==============================================================================
// Microphone handle, 44 x 202, shown between 16 x 75 and 24 x 113 pixels: a
// side-address stage microphone standing upright, its grille head at the top
// (the point that sits over the speaker), a collar, the tapering handle and the
// connector. Cut lines separate the parts so the silhouette reads when small.
juce::Image drawMicHandle()
{
    constexpr int width = 44, height = 202;
    constexpr float cx = width * 0.5f;
    constexpr float headTop = 1.0f, headBottom = 66.0f, headHalfWidth = 21.0f;
    constexpr float collarTop = 71.0f, collarBottom = 84.0f, collarHalfWidth = 18.5f;
    constexpr float bodyTop = 88.0f, bodyBottom = 186.0f, bodyTopHalf = 16.0f, bodyBottomHalf = 11.5f;
    constexpr float plugTop = 189.0f, plugBottom = 201.0f, plugHalf = 9.0f;
    constexpr float meshBandHeight = 3.0f; // cut lines across the head: the grille's rings
    constexpr float meshBands[] = { 30.0f, 47.0f };

    auto image = makeImage (FileKind::pngRgba, width, height);
    juce::Graphics g (image);
    g.setColour (colour (palette::cream));

    juce::Path head;
    head.addRoundedRectangle (cx - headHalfWidth, headTop, headHalfWidth * 2.0f, headBottom - headTop,
                              headHalfWidth, headHalfWidth, true, true, true, true);
    // Flatten the bottom of the head: a ball grille sits in a cup.
    juce::Path cup;
    cup.addRoundedRectangle (cx - headHalfWidth, headTop + 24.0f, headHalfWidth * 2.0f, headBottom - headTop - 24.0f,
                             6.0f, 6.0f, false, false, true, true);
    head.addPath (cup);
    g.fillPath (head);

    g.fillRoundedRectangle (cx - collarHalfWidth, collarTop, collarHalfWidth * 2.0f, collarBottom - collarTop, 3.0f);

    juce::Path body;
    body.startNewSubPath (cx - bodyTopHalf, bodyTop);
    body.lineTo (cx + bodyTopHalf, bodyTop);
    body.lineTo (cx + bodyBottomHalf, bodyBottom);
    body.lineTo (cx - bodyBottomHalf, bodyBottom);
    body.closeSubPath();
    g.fillPath (body.createPathWithRoundedCorners (4.0f));

    g.fillRoundedRectangle (cx - plugHalf, plugTop, plugHalf * 2.0f, plugBottom - plugTop, 2.5f);

    // Grille bands cut out of the head.
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    for (auto y : meshBands)
        for (int row = (int) y; row < (int) (y + meshBandHeight); ++row)
            for (int x = 0; x < width; ++x)
                data.setPixelColour (x, row, juce::Colours::transparentBlack);
    return image;
}

//==============================================================================
// Background: 2240 x 1400 pixels shown at half size, its top 160 rows above the
// window. A point (x, y) of the editor lies at (2x, 2y + 160) in the picture.
constexpr int backgroundWidth = 2240, backgroundHeight = 1400;
constexpr float editorScale = 2.0f;
constexpr float editorTop = 160.0f;

juce::Point<float> fromEditor (float x, float y) { return { x * editorScale, y * editorScale + editorTop }; }
juce::Rectangle<float> fromEditor (juce::Rectangle<float> r)
{
    return { fromEditor (r.getX(), r.getY()), fromEditor (r.getRight(), r.getBottom()) };
}

// Where the editor's controls lie, in editor coordinates: the grille behind the
// two speaker views, and the views' centre lines and radius, so the drawn
// speakers sit where the microphone moves (position 0: centre, 1: the view's edge).
const juce::Rectangle<float> grilleArea { 350.0f, 90.0f, 425.0f, 455.0f };
const juce::Rectangle<float> cabinetArea { 312.0f, 52.0f, 501.0f, 538.0f };
constexpr float speakerCentresX[] = { 378.0f + 157.0f / 2.0f, 596.0f + 157.0f / 2.0f };
constexpr float upperSpeakerCentreY = 75.0f + 125.0f; // the handle's top edge: the view's vertical middle
constexpr float lowerSpeakerCentreY = 437.0f;
constexpr float speakerRadius = 157.0f / 2.0f;

const juce::Colour backdropColour { 0xff1a1a1a };
const juce::Colour tolexColour { 0xff161514 };
const juce::Colour clothColour { 0xff3b3128 };
const juce::Colour pipingColour { 0xffe9e2d3 };

void paintBackdrop (juce::Image& image)
{
    // A dark room lit from the upper left: a broad soft pool of light behind
    // the cabinet, falling off to the window's dark at the corners.
    const auto light = fromEditor (420.0f, 120.0f);
    const auto reach = (float) backgroundWidth * 0.75f;
    const ValueNoise mottle (90, 11);
    shadePixels (image, image.getBounds(), [&] (int x, int y, juce::Colour) {
        const auto d = light.getDistanceFrom ({ (float) x, (float) y }) / reach;
        const auto glow = juce::jlimit (0.0f, 1.0f, 1.0f - d);
        const auto m = mottle.at ((float) x, (float) y) - 0.5f;
        const auto level = 0.78f + 0.34f * glow * glow + 0.04f * m;
        return shade (backdropColour, level);
    });
    addNoise (image, image.getBounds(), 0.012f, 12);
}

/** The weave of the grille cloth, 0 (gap) to 1 (crown of a thread). */
float weave (float x, float y)
{
    // Basket weave on the diagonal: pairs of threads alternate over and under.
    constexpr float pitch = 7.0f; // thread spacing in picture pixels (3.5 on screen)
    const auto u = (x + y) / pitch;
    const auto v = (x - y) / pitch;
    const auto iu = std::floor (u), iv = std::floor (v);
    const auto over = ((int) std::floor (iu / 2.0f) + (int) std::floor (iv / 2.0f)) % 2 == 0;
    const auto fu = u - iu, fv = v - iv;
    // A thread is round: brightest along its middle.
    const auto across = over ? fv : fu;
    const auto crown = std::sin (across * juce::MathConstants<float>::pi);
    return over ? 0.55f + 0.45f * crown : 0.35f + 0.4f * crown;
}

void paintGrilleCloth (juce::Image& image, juce::Rectangle<int> cloth)
{
    const ValueNoise slub (5, 21);  // thickness variation of the yarn
    const ValueNoise dye (140, 22); // uneven dye and wear across the cloth
    const auto lightCorner = cloth.getTopLeft().toFloat();
    const auto diagonal = (float) std::hypot (cloth.getWidth(), cloth.getHeight());

    // Speakers behind the cloth show faintly: the cone's shadow and the lighter
    // rim of the surround.
    std::vector<juce::Point<float>> speakers;
    for (auto sx : speakerCentresX)
        for (auto sy : { upperSpeakerCentreY, lowerSpeakerCentreY })
            speakers.push_back (fromEditor (sx, sy));
    const auto coneRadius = speakerRadius * editorScale;

    shadePixels (image, cloth, [&] (int x, int y, juce::Colour) {
        const auto fx = (float) x, fy = (float) y;
        auto level = weave (fx, fy) * (0.85f + 0.3f * slub.at (fx, fy)) * (0.95f + 0.1f * dye.at (fx, fy));

        // Light from the upper left across the cloth.
        const auto t = juce::Point<float> (fx, fy).getDistanceFrom (lightCorner) / diagonal;
        level *= 1.15f - 0.35f * t;

        for (auto s : speakers)
        {
            const auto r = s.getDistanceFrom ({ fx, fy }) / coneRadius;
            if (r < 1.12f)
            {
                // Darker over the cone (deepest at the dust cap), a bright
                // ring where the cloth rests near the surround.
                const auto cone = r < 1.0f ? 0.76f + 0.16f * r * r : 1.0f;
                const auto rim = std::exp (-std::pow ((r - 1.02f) / 0.04f, 2.0f));
                const auto dustCap = r < 0.22f ? 0.06f : 0.0f;
                level *= cone + 0.16f * rim - dustCap;
            }
        }
        return shade (clothColour, level);
    });
    addNoise (image, cloth, 0.02f, 23);
}

void paintTolex (juce::Image& image, const juce::Path& body)
{
    // Black vinyl with a pebbled grain, lit from the upper left.
    const auto bounds = body.getBounds().getSmallestIntegerContainer();
    const ValueNoise pebble (3, 31);
    const ValueNoise grain (9, 32);
    const auto corner = bounds.getTopLeft().toFloat();
    const auto diagonal = (float) std::hypot (bounds.getWidth(), bounds.getHeight());

    auto tolex = makeImage (FileKind::pngRgb, bounds.getWidth(), bounds.getHeight());
    shadePixels (tolex, tolex.getBounds(), [&] (int x, int y, juce::Colour) {
        const auto fx = (float) (x + bounds.getX()), fy = (float) (y + bounds.getY());
        const auto p = pebble.at (fx, fy);
        const auto q = grain.at (fx, fy);
        // A pebble's top catches the light on its upper-left flank.
        const auto slope = pebble.at (fx - 1.0f, fy - 1.0f) - p;
        const auto t = juce::Point<float> (fx, fy).getDistanceFrom (corner) / diagonal;
        const auto level = (1.0f + 0.9f * slope + 0.25f * (q - 0.5f) + 0.15f * (p - 0.5f)) * (1.5f - 0.7f * t);
        return shade (tolexColour, juce::jmax (0.2f, level));
    });

    juce::Graphics g (image);
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (body);
    g.drawImageAt (tolex, bounds.getX(), bounds.getY());
}

void drawPiping (juce::Graphics& g, juce::Rectangle<float> r, float corner)
{
    // A round cord around the grille: a pale tube with a soft shadow, a lit
    // upper-left side and a specular streak.
    constexpr float cord = 9.0f;
    juce::Path path;
    path.addRoundedRectangle (r, corner);

    juce::Path tube;
    juce::PathStrokeType (cord).createStrokedPath (tube, path);
    drawShadow (g, tube, juce::Colours::black.withAlpha (0.7f), 8, { 3, 4 });
    g.setColour (pipingColour.darker (0.35f));
    g.fillPath (tube);
    g.setColour (pipingColour);
    juce::Path inner;
    juce::PathStrokeType (cord * 0.55f).createStrokedPath (inner, path);
    inner.applyTransform (juce::AffineTransform::translation (-1.0f, -1.0f));
    g.fillPath (inner);
    drawBevel (g, tube, 2.0f, juce::Colours::white.withAlpha (0.8f), juce::Colours::black.withAlpha (0.35f));
}

void drawCornerProtector (juce::Graphics& g, juce::Point<float> corner, float sx, float sy)
{
    // A pressed-steel cap over the cabinet's corner, seen from the front: a
    // quarter disc with a raised dome over the corner and a rivet on each leg.
    constexpr float size = 92.0f;
    constexpr float outerCorner = 22.0f; // follows the box's own rounded corner
    juce::Path plate;
    plate.startNewSubPath (0.0f, outerCorner);
    plate.quadraticTo (0.0f, 0.0f, outerCorner, 0.0f);
    plate.lineTo (size, 0.0f);
    plate.addCentredArc (0.0f, 0.0f, size, size, 0.0f, juce::MathConstants<float>::halfPi, juce::MathConstants<float>::pi);
    plate.closeSubPath();
    const auto place = juce::AffineTransform::scale (sx, sy).translated (corner);
    plate.applyTransform (place);

    drawShadow (g, plate, juce::Colours::black.withAlpha (0.8f), 10, { 4, 6 });
    g.setGradientFill (chromeGradient (plate.getBounds()));
    g.fillPath (plate);
    drawBevel (g, plate, 3.0f, juce::Colours::white.withAlpha (0.7f), juce::Colours::black.withAlpha (0.55f));

    // The pressed dome over the corner itself.
    const auto domeCentre = juce::Point<float> (size * 0.25f, size * 0.25f).transformedBy (place);
    const auto dome = juce::Rectangle<float> (34.0f, 34.0f).withCentre (domeCentre);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillEllipse (dome.translated (2.0f, 3.0f));
    g.setGradientFill (chromeDomeGradient (dome));
    g.fillEllipse (dome);

    for (auto [rx, ry] : { std::pair { 0.66f, 0.15f }, std::pair { 0.15f, 0.66f } })
    {
        const auto rivet = juce::Rectangle<float> (11.0f, 11.0f).withCentre (juce::Point<float> (size * rx, size * ry).transformedBy (place));
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.fillEllipse (rivet.translated (1.5f, 2.0f));
        g.setGradientFill (chromeDomeGradient (rivet));
        g.fillEllipse (rivet);
    }
}

void drawBadge (juce::Graphics& g, const Typefaces& type, juce::Point<float> centre)
{
    // The maker's badge: a chrome-rimmed plate of dark enamel with the mark
    // and the name in cream, screwed onto the cloth.
    constexpr float width = 310.0f, height = 84.0f, corner = 15.0f, rim = 7.0f;
    const auto plateArea = juce::Rectangle<float> (width, height).withCentre (centre);
    juce::Path plate;
    plate.addRoundedRectangle (plateArea, corner);

    drawShadow (g, plate, juce::Colours::black.withAlpha (0.85f), 14, { 5, 8 });
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe8e6e1), plateArea.getX(), plateArea.getY(),
                                             juce::Colour (0xff3c3a37), plateArea.getRight(), plateArea.getBottom(), false));
    g.fillPath (plate);

    const auto enamelArea = plateArea.reduced (rim);
    juce::Path enamel;
    enamel.addRoundedRectangle (enamelArea, corner - rim * 0.6f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1e1d1c), enamelArea.getX(), enamelArea.getY(),
                                             juce::Colour (0xff080808), enamelArea.getX(), enamelArea.getBottom(), false));
    g.fillPath (enamel);
    // The enamel sits below the rim: shade on its upper-left edge.
    drawBevel (g, enamel, 2.5f, juce::Colours::black.withAlpha (0.6f), juce::Colours::white.withAlpha (0.25f));
    drawBevel (g, plate, 2.0f, juce::Colours::white.withAlpha (0.8f), juce::Colours::black.withAlpha (0.4f));

    // Lettering: the name in widely tracked capitals, raised cream.
    auto name = textPath ("HALVORN", Typefaces::font (type.bold, 46.0f), centre.translated (0.0f, 1.0f), 0.16f);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.fillPath (name, juce::AffineTransform::translation (1.5f, 2.5f));
    g.setColour (colour (palette::cream));
    g.fillPath (name);

    for (auto side : { -1.0f, 1.0f })
    {
        const auto screw = juce::Rectangle<float> (10.0f, 10.0f).withCentre (centre.translated (side * (width * 0.5f - rim - 16.0f), 0.0f));
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffdedcd6), screw.getX(), screw.getY(),
                                                 juce::Colour (0xff4a4744), screw.getRight(), screw.getBottom(), false));
        g.fillEllipse (screw);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.drawLine ({ screw.getCentre().translated (-3.5f, 3.5f), screw.getCentre().translated (3.5f, -3.5f) }, 1.6f);
    }
}

juce::Image drawBackground (const Typefaces& type)
{
    auto image = makeImage (FileKind::pngRgb, backgroundWidth, backgroundHeight);
    paintBackdrop (image);

    const auto cabinet = fromEditor (cabinetArea);
    const auto grille = fromEditor (grilleArea);
    constexpr float cabinetCorner = 22.0f, grilleCorner = 18.0f;

    juce::Path body;
    body.addRoundedRectangle (cabinet, cabinetCorner);
    {
        juce::Graphics g (image);
        // The cabinet stands on the floor: a wide contact shadow below and to the right.
        drawShadow (g, body, juce::Colours::black.withAlpha (0.75f), 40, { 18, 26 });
        juce::Path floorShadow;
        floorShadow.addEllipse (cabinet.getX() - 30.0f, cabinet.getBottom() - 26.0f, cabinet.getWidth() + 90.0f, 60.0f);
        drawShadow (g, floorShadow, juce::Colours::black.withAlpha (0.8f), 30, { 10, 0 });
    }
    paintTolex (image, body);

    {
        juce::Graphics g (image);
        // The front edges of the box are rounded over: light on the top and left.
        drawBevel (g, body, 6.0f, juce::Colours::white.withAlpha (0.16f), juce::Colours::black.withAlpha (0.5f));
        drawBevel (g, body, 2.0f, juce::Colours::white.withAlpha (0.22f), juce::Colours::black.withAlpha (0.4f));
    }

    // The cloth lies recessed behind the baffle frame.
    paintGrilleCloth (image, grille.getSmallestIntegerContainer());
    {
        juce::Graphics g (image);
        juce::Path outside;
        outside.addRectangle (cabinet.expanded (10.0f));
        juce::Path opening;
        opening.addRoundedRectangle (grille, grilleCorner);
        outside.addPath (opening);
        outside.setUsingNonZeroWinding (false);
        {
            // Repaint the tolex over the cloth's square corners, then let the
            // frame cast its shadow in onto the cloth.
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (body);
            juce::Path ring;
            ring.addRectangle (grille.expanded (2.0f));
            ring.addPath (opening);
            ring.setUsingNonZeroWinding (false);
            g.reduceClipRegion (ring);
            g.setColour (tolexColour.brighter (0.15f));
            g.fillRect (cabinet);
        }
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (opening);
            drawShadow (g, outside, juce::Colours::black.withAlpha (0.9f), 26, { 8, 12 });
        }
        drawPiping (g, grille.expanded (3.0f), grilleCorner + 3.0f);

        for (auto [sx, sy] : { std::pair { 1.0f, 1.0f }, std::pair { -1.0f, 1.0f }, std::pair { 1.0f, -1.0f }, std::pair { -1.0f, -1.0f } })
            drawCornerProtector (g, { sx > 0 ? cabinet.getX() : cabinet.getRight(), sy > 0 ? cabinet.getY() : cabinet.getBottom() }, sx, sy);

        const auto badgeCentre = fromEditor (grilleArea.getCentreX(), (upperSpeakerCentreY + lowerSpeakerCentreY) * 0.5f);
        drawBadge (g, type, badgeCentre);
    }
    return image;
}
} // namespace

std::vector<Picture> drawCabinetPictures (const Typefaces& type)
{
    return {
        { "background.png", FileKind::pngRgb, drawBackground (type) },
        { "active.png", FileKind::pngRgba, drawActiveToggle (type) },
        { "phase.png", FileKind::pngRgba, drawPhaseToggle (type) },
        { "raw.png", FileKind::pngRgba, drawRawToggle (type) },
        { "mic_handle.png", FileKind::pngRgba, drawMicHandle() },
    };
}
} // namespace artwork
