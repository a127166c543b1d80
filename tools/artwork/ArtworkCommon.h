// Shared drawing vocabulary of the artwork generator: the maker's palette, the
// typefaces used for lettering, the one light direction every picture obeys,
// and the small texture and lighting helpers the pictures are built from.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

namespace artwork
{
//==============================================================================
/** The kit's palette; every picture is drawn in these or in shades mixed from them. */
namespace palette
{
constexpr juce::uint32 dark = 0xff1a1a1a;     // window background
constexpr juce::uint32 darker = 0xff0a0a0a;   // fields and deep shadows
constexpr juce::uint32 cream = 0xfff9f5ee;    // glyphs, lettering, piping
constexpr juce::uint32 dimCream = 0xaaf9f5ee; // inactive glyphs
} // namespace palette

inline juce::Colour colour (juce::uint32 argb) { return juce::Colour (argb); }

//==============================================================================
/** Light falls from the upper left on every picture, so the pictures agree when
    they are composed in one window. Unit vector in screen coordinates (y down). */
struct Light
{
    static constexpr float x = -0.7071068f;
    static constexpr float y = -0.7071068f;
};

//==============================================================================
/** The typefaces of the lettering: one free family, so text drawn into the
    pictures matches the text the products draw live. */
struct Typefaces
{
    juce::Typeface::Ptr regular, semibold, bold, condensedBold;

    /** Loads the family's files from a folder; false when any is missing. */
    bool load (const juce::File& folder);

    static juce::Font font (const juce::Typeface::Ptr& face, float height)
    {
        return juce::Font (face).withHeight (height);
    }
};

//==============================================================================
/** What a picture file must be, as the products decode it. */
enum class FileKind
{
    pngRgb,  // 8-bit RGB PNG (colour type 2)
    pngRgba, // 8-bit RGBA PNG (colour type 6)
    jpeg     // baseline JPEG
};

struct Picture
{
    juce::String fileName; // the embedded identifier follows from it ("logo.png" -> logo_png)
    FileKind kind;
    juce::Image image;
};

/** A new image of the right pixel format for the file kind, cleared (transparent or black). */
juce::Image makeImage (FileKind kind, int width, int height);

/** Writes the picture beside the others; false when the file cannot be written. */
bool writePicture (const Picture& picture, const juce::File& folder);

//==============================================================================
// Textures. All are driven by juce::Random with a caller's seed, never the clock,
// so a rebuild gives byte-identical files.

/** Adds signed per-pixel monochrome noise of the given strength (0..1 of full
    scale) inside the area of an opaque (RGB) image: film grain that keeps large
    gradients from banding. */
void addNoise (juce::Image& image, juce::Rectangle<int> area, float strength, juce::int64 seed);

/** Value noise in [0, 1] on a lattice of the given cell size, smooth between lattice points. */
class ValueNoise
{
public:
    ValueNoise (int cellSize, juce::int64 seed);
    float at (float x, float y) const;

private:
    static constexpr int latticeSize = 256; // wraps, so any coordinate is valid
    int cell;
    std::vector<float> lattice;
};

/** The colour with its red, green and blue multiplied by level (clamped): a
    lighter or darker shade of the same hue, cheaper than a round trip through HSB. */
inline juce::Colour shade (juce::Colour c, float level)
{
    auto channel = [level] (juce::uint8 v) { return (juce::uint8) juce::jlimit (0, 255, (int) ((float) v * level + 0.5f)); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}

/** Polished metal lit from the upper left over a flat face: bright where it
    faces the light, a dark band where it mirrors the floor, then a lighter rim. */
juce::ColourGradient chromeGradient (juce::Rectangle<float> area);

/** The same metal on a dome or ball: a hot spot towards the light, a dark ring, a light rim. */
juce::ColourGradient chromeDomeGradient (juce::Rectangle<float> area);

/** Runs f (x, y, pixel) for every pixel of the area, writing the colour it returns. */
void shadePixels (juce::Image& image, juce::Rectangle<int> area,
                  const std::function<juce::Colour (int x, int y, juce::Colour current)>& f);

/** Soft drop shadow of a path: the path's shape blurred by radius and offset away from the light. */
void drawShadow (juce::Graphics& g, const juce::Path& path, juce::Colour shadowColour, int radius, juce::Point<int> offset);

/** A thin highlight on the edges of the path that face the light and a shade on those that face away. */
void drawBevel (juce::Graphics& g, const juce::Path& path, float width, juce::Colour highlight, juce::Colour shadow);

/** Draws text as a filled outline (exact, independent of the hinting of small glyph caches). */
void drawTextOutline (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                      juce::Point<float> centre, float tracking = 0.0f);

/** The outline of a text centred on a point, for use as a mask or with effects. */
juce::Path textPath (const juce::String& text, const juce::Font& font, juce::Point<float> centre, float tracking = 0.0f);

} // namespace artwork
