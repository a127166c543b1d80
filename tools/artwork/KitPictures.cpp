// The picture-button icons and the maker's logo: cream glyphs on transparency.
//
// The icons share one construction grid of 24 units (the picture's size / 24)
// and one stroke weight, so buttons that stand side by side in the preset bar
// look like one set. They are shown at about 28 pixels, where a 2-unit stroke
// lands near 2.3 pixels: heavy enough not to shimmer, light enough to stay open.
#include "Artwork.h"

namespace artwork
{
namespace
{
constexpr float gridUnits = 24.0f;       // construction grid of every icon
constexpr float iconStroke = 2.0f;       // stroke weight in grid units
constexpr float logoRingStroke = 0.045f; // logo ring weight, fraction of the picture's size

/** Scales grid units to pixels for one picture. */
struct Grid
{
    float unit;
    explicit Grid (int pixels) : unit ((float) pixels / gridUnits) {}
    float operator() (float units) const { return units * unit; }
    juce::Point<float> pt (float x, float y) const { return { x * unit, y * unit }; }
};

juce::Image newGlyphImage (int size) { return makeImage (FileKind::pngRgba, size, size); }

void strokeGlyph (juce::Graphics& g, const juce::Path& path, float width)
{
    g.setColour (colour (palette::cream));
    g.strokePath (path, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void fillGlyph (juce::Graphics& g, const juce::Path& path)
{
    g.setColour (colour (palette::cream));
    g.fillPath (path);
}

//==============================================================================
juce::Image drawGear (int size)
{
    // Eight flat-topped teeth on a ring with a round bore: the usual sign for settings.
    constexpr int teeth = 8;
    constexpr float outerRadius = 10.2f, rootRadius = 7.7f, boreRadius = 3.3f;
    constexpr float toothTopShare = 0.34f, toothRootShare = 0.56f; // angular widths, fraction of a tooth pitch
    constexpr float cornerRounding = 0.9f;

    auto image = newGlyphImage (size);
    juce::Graphics g (image);
    const Grid u (size);
    const auto c = u.pt (12.0f, 12.0f);
    const auto pitch = juce::MathConstants<float>::twoPi / (float) teeth;

    juce::Path outline;
    for (int i = 0; i < teeth; ++i)
    {
        const auto a = (float) i * pitch;
        const auto points = {
            c.getPointOnCircumference (u (rootRadius), a - pitch * toothRootShare * 0.5f),
            c.getPointOnCircumference (u (outerRadius), a - pitch * toothTopShare * 0.5f),
            c.getPointOnCircumference (u (outerRadius), a + pitch * toothTopShare * 0.5f),
            c.getPointOnCircumference (u (rootRadius), a + pitch * toothRootShare * 0.5f),
        };
        for (auto p : points)
        {
            if (i == 0 && p == *points.begin())
                outline.startNewSubPath (p);
            else
                outline.lineTo (p);
        }
    }
    outline.closeSubPath();
    auto gear = outline.createPathWithRoundedCorners (u (cornerRounding));
    gear.addEllipse (juce::Rectangle<float> (u (boreRadius * 2.0f), u (boreRadius * 2.0f)).withCentre (c));
    gear.setUsingNonZeroWinding (false);
    fillGlyph (g, gear);
    return image;
}

juce::Image drawBin (int size)
{
    // Waste bin in outline: lid with a handle, slightly tapering body, two ribs.
    auto image = newGlyphImage (size);
    juce::Graphics g (image);
    const Grid u (size);

    juce::Path p;
    p.startNewSubPath (u.pt (4.5f, 6.5f));
    p.lineTo (u.pt (19.5f, 6.5f));
    p.startNewSubPath (u.pt (9.0f, 6.5f));
    p.lineTo (u.pt (9.5f, 3.8f));
    p.lineTo (u.pt (14.5f, 3.8f));
    p.lineTo (u.pt (15.0f, 6.5f));

    juce::Path body;
    body.startNewSubPath (u.pt (6.2f, 6.5f));
    body.lineTo (u.pt (7.2f, 20.2f));
    body.lineTo (u.pt (16.8f, 20.2f));
    body.lineTo (u.pt (17.8f, 6.5f));
    p.addPath (body.createPathWithRoundedCorners (u (1.2f)));

    p.startNewSubPath (u.pt (10.2f, 10.0f));
    p.lineTo (u.pt (10.4f, 16.8f));
    p.startNewSubPath (u.pt (13.8f, 10.0f));
    p.lineTo (u.pt (13.6f, 16.8f));
    strokeGlyph (g, p, u (iconStroke));
    return image;
}

juce::Image drawFloppy (int size)
{
    // Floppy disk in outline: body with the clipped corner, shutter, label.
    auto image = newGlyphImage (size);
    juce::Graphics g (image);
    const Grid u (size);

    juce::Path body;
    body.startNewSubPath (u.pt (4.0f, 4.0f));
    body.lineTo (u.pt (16.5f, 4.0f));
    body.lineTo (u.pt (20.0f, 7.5f));
    body.lineTo (u.pt (20.0f, 20.0f));
    body.lineTo (u.pt (4.0f, 20.0f));
    body.closeSubPath();
    auto p = body.createPathWithRoundedCorners (u (1.5f));

    juce::Path shutter;
    shutter.startNewSubPath (u.pt (8.0f, 4.0f));
    shutter.lineTo (u.pt (8.0f, 8.5f));
    shutter.lineTo (u.pt (15.0f, 8.5f));
    shutter.lineTo (u.pt (15.0f, 4.0f));
    p.addPath (shutter.createPathWithRoundedCorners (u (0.8f)));
    strokeGlyph (g, p, u (iconStroke));

    // The hub of the disk, solid, so the icon reads at small sizes.
    juce::Path hub;
    hub.addEllipse (juce::Rectangle<float> (u (5.0f), u (5.0f)).withCentre (u.pt (12.0f, 14.5f)));
    fillGlyph (g, hub);
    return image;
}

juce::Image drawChevron (int size, bool pointsLeft)
{
    // A tall, narrow chevron (the iOS-style back and forward arrows).
    auto image = newGlyphImage (size);
    juce::Graphics g (image);
    const Grid u (size);

    constexpr float tipX = 8.5f, armX = 15.5f, top = 4.0f, bottom = 20.0f;
    juce::Path p;
    p.startNewSubPath (u.pt (armX, top));
    p.lineTo (u.pt (tipX, 12.0f));
    p.lineTo (u.pt (armX, bottom));
    if (! pointsLeft)
        p.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f, (float) size * 0.5f, 0.0f));
    strokeGlyph (g, p, u (iconStroke * 1.1f));
    return image;
}

juce::Image drawResize (int size)
{
    // A rounded frame with two corner marks pointing outwards: the window grows.
    auto image = newGlyphImage (size);
    juce::Graphics g (image);
    const Grid u (size);

    juce::Path frame;
    frame.addRoundedRectangle (u (3.0f), u (4.0f), u (18.0f), u (16.0f), u (2.5f));
    strokeGlyph (g, frame, u (iconStroke));

    juce::Path marks;
    marks.startNewSubPath (u.pt (7.0f, 11.0f));
    marks.lineTo (u.pt (7.0f, 8.0f));
    marks.lineTo (u.pt (10.0f, 8.0f));
    marks.startNewSubPath (u.pt (17.0f, 13.0f));
    marks.lineTo (u.pt (17.0f, 16.0f));
    marks.lineTo (u.pt (14.0f, 16.0f));
    strokeGlyph (g, marks, u (iconStroke * 0.9f));
    return image;
}

juce::Image drawOpenFolder (int size)
{
    // Open folder: the back with its tab, and the front flap tipped forward.
    auto image = newGlyphImage (size);
    juce::Graphics g (image);
    const Grid u (size);

    juce::Path back;
    back.startNewSubPath (u.pt (3.0f, 18.5f));
    back.lineTo (u.pt (3.0f, 5.0f));
    back.lineTo (u.pt (9.0f, 5.0f));
    back.lineTo (u.pt (11.0f, 7.0f));
    back.lineTo (u.pt (18.5f, 7.0f));
    back.lineTo (u.pt (18.5f, 9.5f));
    auto p = back.createPathWithRoundedCorners (u (1.0f));

    juce::Path front;
    front.startNewSubPath (u.pt (3.0f, 19.0f));
    front.lineTo (u.pt (6.2f, 10.5f));
    front.lineTo (u.pt (22.0f, 10.5f));
    front.lineTo (u.pt (18.8f, 19.0f));
    front.closeSubPath();
    p.addPath (front.createPathWithRoundedCorners (u (1.0f)));
    strokeGlyph (g, p, u (iconStroke));
    return image;
}

//==============================================================================
juce::Image drawLogo (int size)
{
    // The Halvorn mark: an "H" inside a ring, its crossbar one cycle of a wave,
    // for a maker of sound. Drawn as one solid colour so it works on the veil
    // of the update notice and at any scale.
    auto image = newGlyphImage (size);
    juce::Graphics g (image);
    const auto s = (float) size;
    const auto c = juce::Point<float> (s * 0.5f, s * 0.5f);

    juce::Path ring;
    const auto ringRadius = s * 0.44f;
    ring.addEllipse (juce::Rectangle<float> (ringRadius * 2.0f, ringRadius * 2.0f).withCentre (c));
    strokeGlyph (g, ring, s * logoRingStroke);

    // Stems: slightly tapered at their ends like a cut letterform.
    constexpr float stemHalfHeight = 0.22f, stemOffset = 0.15f, stemWidth = 0.07f;
    juce::Path stems;
    for (auto side : { -1.0f, 1.0f })
        stems.addRoundedRectangle (c.x + side * s * stemOffset - s * stemWidth * 0.5f, c.y - s * stemHalfHeight,
                                   s * stemWidth, s * stemHalfHeight * 2.0f, s * 0.012f);
    fillGlyph (g, stems);

    // Crossbar: two cycles of a sine between the stems, faded in and out so
    // it leaves each stem level, as a crossbar does.
    constexpr int samples = 160;
    constexpr float waveAmplitude = 0.055f, waveCycles = 2.0f;
    juce::Path wave;
    const auto x0 = c.x - s * stemOffset, x1 = c.x + s * stemOffset;
    for (int i = 0; i <= samples; ++i)
    {
        const auto t = (float) i / (float) samples;
        const auto window = std::sin (t * juce::MathConstants<float>::pi);
        const auto p = juce::Point<float> (x0 + (x1 - x0) * t,
                                           c.y - s * waveAmplitude * window * std::sin (t * waveCycles * juce::MathConstants<float>::twoPi));
        if (i == 0)
            wave.startNewSubPath (p);
        else
            wave.lineTo (p);
    }
    g.setColour (colour (palette::cream));
    g.strokePath (wave, juce::PathStrokeType (s * 0.04f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    return image;
}
} // namespace

std::vector<Picture> drawKitPictures (const Typefaces&)
{
    constexpr int iconSize = 96;        // the kit's button icons
    constexpr int folderIconSize = 512; // the folder icon is embedded larger
    constexpr int logoSize = 256;

    return {
        { "settings_icon.png", FileKind::pngRgba, drawGear (iconSize) },
        { "delete_outline.png", FileKind::pngRgba, drawBin (iconSize) },
        { "save.png", FileKind::pngRgba, drawFloppy (iconSize) },
        { "arrow_back_ios.png", FileKind::pngRgba, drawChevron (iconSize, true) },
        { "arrow_forward_ios.png", FileKind::pngRgba, drawChevron (iconSize, false) },
        { "resize_icon.png", FileKind::pngRgba, drawResize (iconSize) },
        { "folder_open.png", FileKind::pngRgba, drawOpenFolder (folderIconSize) },
        { "logo.png", FileKind::pngRgba, drawLogo (logoSize) },
    };
}
} // namespace artwork
