// Every embedded picture must decode with JUCE to the pixel size and format the
// products draw it at, and the embedded typeface must load from memory.
#include <CabinetData.h>
#include <KitData.h>
#include <PedalData.h>

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

namespace
{
enum class Kind
{
    pngRgb,
    pngRgba,
    jpegBaseline
};

using Lookup = const char* (*) (const char*, int&);

struct Resource
{
    const char* name;
    Lookup lookup;
    int width, height;
    Kind kind;
};

const Resource resources[] = {
    { "settings_icon_png", KitData::getNamedResource, 96, 96, Kind::pngRgba },
    { "delete_outline_png", KitData::getNamedResource, 96, 96, Kind::pngRgba },
    { "save_png", KitData::getNamedResource, 96, 96, Kind::pngRgba },
    { "arrow_back_ios_png", KitData::getNamedResource, 96, 96, Kind::pngRgba },
    { "arrow_forward_ios_png", KitData::getNamedResource, 96, 96, Kind::pngRgba },
    { "resize_icon_png", KitData::getNamedResource, 96, 96, Kind::pngRgba },
    { "folder_open_png", KitData::getNamedResource, 512, 512, Kind::pngRgba },
    { "logo_png", KitData::getNamedResource, 256, 256, Kind::pngRgba },
    { "background_png", CabinetData::getNamedResource, 2240, 1400, Kind::pngRgb },
    { "active_png", CabinetData::getNamedResource, 200, 232, Kind::pngRgba },
    { "phase_png", CabinetData::getNamedResource, 200, 232, Kind::pngRgba },
    { "raw_png", CabinetData::getNamedResource, 200, 232, Kind::pngRgba },
    { "mic_handle_png", CabinetData::getNamedResource, 44, 202, Kind::pngRgba },
    { "pellam_background_active_png", PedalData::getNamedResource, 595, 1080, Kind::pngRgb },
    { "pellam_background_bypass_png", PedalData::getNamedResource, 595, 1080, Kind::pngRgb },
    { "gain_active_jpg", PedalData::getNamedResource, 3000, 2800, Kind::jpegBaseline },
    { "gain_bypass_jpg", PedalData::getNamedResource, 3000, 2800, Kind::jpegBaseline },
    { "bypass_switch_active_png", PedalData::getNamedResource, 130, 140, Kind::pngRgb },
    { "bypass_switch_bypassed_png", PedalData::getNamedResource, 130, 140, Kind::pngRgb },
};

/** The colour type byte of a PNG's IHDR chunk: 2 RGB, 6 RGBA; -1 when not a PNG. */
int pngColourType (const juce::uint8* data, int size)
{
    static const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    constexpr int colourTypeOffset = 25; // signature 8, chunk length 4, "IHDR" 4, width 4, height 4, depth 1
    if (size <= colourTypeOffset || std::memcmp (data, signature, sizeof (signature)) != 0
        || std::memcmp (data + 12, "IHDR", 4) != 0)
        return -1;
    return data[colourTypeOffset];
}

/** The start-of-frame markers of a JPEG, read segment by segment up to the scan. */
std::vector<int> jpegFrameMarkers (const juce::uint8* data, int size)
{
    std::vector<int> markers;
    if (size < 4 || data[0] != 0xff || data[1] != 0xd8)
        return markers;

    for (int pos = 2; pos + 4 <= size;)
    {
        if (data[pos] != 0xff)
            break;
        const int marker = data[pos + 1];
        if (marker == 0xda) // start of scan: entropy-coded data follows
            break;
        if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc)
            markers.push_back (marker);
        pos += 2 + ((data[pos + 2] << 8) | data[pos + 3]);
    }
    return markers;
}

juce::Image decode (const Resource& r)
{
    int size = 0;
    const auto* data = r.lookup (r.name, size);
    return data != nullptr ? juce::ImageFileFormat::loadFrom (data, (size_t) size) : juce::Image();
}
} // namespace

TEST (ArtworkResources, EachPictureDecodesAtItsSizeAndFormat)
{
    for (const auto& r : resources)
    {
        SCOPED_TRACE (r.name);
        int size = 0;
        const auto* bytes = reinterpret_cast<const juce::uint8*> (r.lookup (r.name, size));
        ASSERT_NE (bytes, nullptr);

        switch (r.kind)
        {
            case Kind::pngRgb: EXPECT_EQ (pngColourType (bytes, size), 2); break;
            case Kind::pngRgba: EXPECT_EQ (pngColourType (bytes, size), 6); break;
            case Kind::jpegBaseline:
                // SOF0 (baseline) only: a progressive SOF2 would decode slowly or not at all.
                EXPECT_EQ (jpegFrameMarkers (bytes, size), std::vector<int> { 0xc0 });
                break;
        }

        const auto image = decode (r);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), r.width);
        EXPECT_EQ (image.getHeight(), r.height);
        EXPECT_EQ (image.hasAlphaChannel(), r.kind == Kind::pngRgba);
    }
}

TEST (ArtworkResources, GlyphPicturesAreCreamOnTransparency)
{
    // The kit draws these with only an opacity; their own colour must be the
    // palette's cream and everything else clear, or they show as boxes.
    const juce::Colour cream (0xfff9f5ee);
    for (const auto& r : resources)
    {
        if (r.kind != Kind::pngRgba)
            continue;
        SCOPED_TRACE (r.name);
        const auto image = decode (r);
        ASSERT_TRUE (image.isValid());

        int opaque = 0, clear = 0, off = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                if (c.getAlpha() == 0)
                    ++clear;
                else if (c.getAlpha() == 255)
                {
                    ++opaque;
                    constexpr int tolerance = 6; // per channel, out of 255
                    if (std::abs (c.getRed() - cream.getRed()) > tolerance || std::abs (c.getGreen() - cream.getGreen()) > tolerance
                        || std::abs (c.getBlue() - cream.getBlue()) > tolerance)
                        ++off;
                }
            }

        const auto pixels = image.getWidth() * image.getHeight();
        EXPECT_GT (opaque, pixels / 50) << "the glyph is missing or faint";
        EXPECT_GT (clear, pixels / 4) << "the background is not transparent";
        EXPECT_EQ (off, 0) << "solid pixels that are not cream";
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    }
}

TEST (ArtworkResources, TypefaceLoadsFromMemoryAndCoversTheProductTexts)
{
    auto typeface = juce::Typeface::createSystemTypefaceFor (KitData::prime_regular_ttf, (size_t) KitData::prime_regular_ttfSize);
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), "Open Sans");
    EXPECT_EQ (typeface->getStyle(), "Regular");

    // Every character the products set in it has a real glyph, not the empty box.
    const juce::Font font (typeface);
    for (auto text : { "A new version is available!", "Developed by Halvorn", "Version: 1.0.2", "No Preset Selected",
                       "+0.0 dB", "20.0 kHz", "Oversampling x1 x2 x4 x8", "Skip this version" })
    {
        SCOPED_TRACE (text);
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        typeface->getGlyphPositions (text, glyphs, offsets);
        ASSERT_EQ (glyphs.size(), juce::String (text).length());
        for (auto glyph : glyphs)
            EXPECT_GT (glyph, 0); // glyph 0 is .notdef
        EXPECT_GT (font.getStringWidthFloat (text), 0.0f);
    }
}
