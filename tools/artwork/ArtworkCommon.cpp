#include "ArtworkCommon.h"

#include <png.h>

namespace artwork
{
//==============================================================================
bool Typefaces::load (const juce::File& folder)
{
    auto loadFace = [&folder] (const char* fileName) -> juce::Typeface::Ptr {
        juce::MemoryBlock data;
        if (! folder.getChildFile (fileName).loadFileAsData (data) || data.isEmpty())
            return nullptr;
        return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
    };

    regular = loadFace ("OpenSans-Regular.ttf");
    semibold = loadFace ("OpenSans-Semibold.ttf");
    bold = loadFace ("OpenSans-Bold.ttf");
    condensedBold = loadFace ("OpenSans-CondBold.ttf");
    return regular != nullptr && semibold != nullptr && bold != nullptr && condensedBold != nullptr;
}

//==============================================================================
namespace
{
/** Writes 8-bit RGB or RGBA PNG through libpng. JUCE's own writer always
    compresses at zlib's default level, which on the noise textures costs most
    of the generator's time; the fastest level makes files only slightly larger. */
bool writePng (const juce::Image& image, bool withAlpha, juce::OutputStream& out)
{
    // Everything with a destructor exists before setjmp: libpng reports errors
    // by longjmp back to it, which must not skip a destructor.
    const auto width = image.getWidth(), height = image.getHeight();
    const auto channels = withAlpha ? 4 : 3;
    std::vector<juce::uint8> row ((size_t) (width * channels));
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

    auto* png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr)
        return false;
    auto* info = png_create_info_struct (png);
    if (info == nullptr || setjmp (png_jmpbuf (png)))
    {
        png_destroy_write_struct (&png, &info);
        return false;
    }

    png_set_write_fn (
        png, &out,
        [] (png_structp p, png_bytep bytes, png_size_t length) {
            if (! static_cast<juce::OutputStream*> (png_get_io_ptr (p))->write (bytes, length))
                png_error (p, "write failed");
        },
        nullptr);
    png_set_compression_level (png, 1);
    png_set_IHDR (png, info, (png_uint_32) width, (png_uint_32) height, 8,
                  withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                  PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info (png, info);

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // getPixelColour undoes the premultiplied alpha of ARGB images.
            const auto c = data.getPixelColour (x, y);
            auto* p = row.data() + x * channels;
            p[0] = c.getRed();
            p[1] = c.getGreen();
            p[2] = c.getBlue();
            if (withAlpha)
                p[3] = c.getAlpha();
        }
        png_write_row (png, row.data());
    }
    png_write_end (png, info);
    png_destroy_write_struct (&png, &info);
    return true;
}
} // namespace

juce::Image makeImage (FileKind kind, int width, int height)
{
    const auto format = kind == FileKind::pngRgba ? juce::Image::ARGB : juce::Image::RGB;
    // The software image type: the renderer is then the same code on every machine.
    return juce::Image (format, width, height, true, juce::SoftwareImageType());
}

bool writePicture (const Picture& picture, const juce::File& folder)
{
    auto file = folder.getChildFile (picture.fileName);
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.failedToOpen())
        return false;

    if (picture.kind == FileKind::jpeg)
    {
        // Quality high enough that the knob's fine knurling survives; JUCE's
        // writer makes baseline (sequential) JPEG with optimised Huffman tables.
        constexpr float jpegQuality = 0.9f;
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (jpegQuality);
        return jpeg.writeImageToStream (picture.image, out);
    }

    return writePng (picture.image, picture.kind == FileKind::pngRgba, out);
}

//==============================================================================
void addNoise (juce::Image& image, juce::Rectangle<int> area, float strength, juce::int64 seed)
{
    jassert (image.getFormat() == juce::Image::RGB); // opaque pictures only
    area = area.getIntersection (image.getBounds());
    if (area.isEmpty())
        return;

    juce::Random random (seed);
    const auto amplitude = strength * 255.0f;

    juce::Image::BitmapData data (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                  juce::Image::BitmapData::readWrite);
    for (int y = 0; y < area.getHeight(); ++y)
    {
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto n = random.nextFloat() - 0.5f;
            auto* p = data.getPixelPointer (x, y);
            const auto d = (int) std::lround (n * amplitude * 2.0f);

            for (int c = 0; c < 3; ++c)
                p[c] = (juce::uint8) juce::jlimit (0, 255, p[c] + d);
        }
    }
}

//==============================================================================
ValueNoise::ValueNoise (int cellSize, juce::int64 seed)
    : cell (juce::jmax (1, cellSize)), lattice ((size_t) (latticeSize * latticeSize))
{
    juce::Random random (seed);
    for (auto& v : lattice)
        v = random.nextFloat();
}

float ValueNoise::at (float x, float y) const
{
    const auto fx = x / (float) cell;
    const auto fy = y / (float) cell;
    const auto x0 = (int) std::floor (fx);
    const auto y0 = (int) std::floor (fy);
    auto tx = fx - (float) x0;
    auto ty = fy - (float) y0;
    // Smoothstep between lattice points hides the grid.
    tx = tx * tx * (3.0f - 2.0f * tx);
    ty = ty * ty * (3.0f - 2.0f * ty);

    auto cellValue = [this] (int i, int j) {
        const auto wrap = [] (int k) { return ((k % latticeSize) + latticeSize) % latticeSize; };
        return lattice[(size_t) (wrap (j) * latticeSize + wrap (i))];
    };

    const auto top = cellValue (x0, y0) + (cellValue (x0 + 1, y0) - cellValue (x0, y0)) * tx;
    const auto bottom = cellValue (x0, y0 + 1) + (cellValue (x0 + 1, y0 + 1) - cellValue (x0, y0 + 1)) * tx;
    return top + (bottom - top) * ty;
}

//==============================================================================
void shadePixels (juce::Image& image, juce::Rectangle<int> area,
                  const std::function<juce::Colour (int, int, juce::Colour)>& f)
{
    area = area.getIntersection (image.getBounds());
    if (area.isEmpty())
        return;

    juce::Image::BitmapData data (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                  juce::Image::BitmapData::readWrite);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            data.setPixelColour (x, y, f (x + area.getX(), y + area.getY(), data.getPixelColour (x, y)));
}

//==============================================================================
juce::ColourGradient chromeGradient (juce::Rectangle<float> area)
{
    juce::ColourGradient g (juce::Colour (0xfff6f5f2), area.getX(), area.getY(),
                            juce::Colour (0xff45423f), area.getRight(), area.getBottom(), false);
    g.addColour (0.3, juce::Colour (0xffc9c6c0));
    g.addColour (0.5, juce::Colour (0xff57544f));
    g.addColour (0.66, juce::Colour (0xff9c9993));
    return g;
}

juce::ColourGradient chromeDomeGradient (juce::Rectangle<float> area)
{
    const auto hot = area.getRelativePoint (0.34f, 0.3f);
    juce::ColourGradient g (juce::Colour (0xffffffff), hot.x, hot.y,
                            juce::Colour (0xff8a8781), hot.x + area.getWidth() * 0.8f, hot.y, true);
    g.addColour (0.12, juce::Colour (0xfff0efec));
    g.addColour (0.38, juce::Colour (0xffa19e98));
    g.addColour (0.62, juce::Colour (0xff4a4743));
    g.addColour (0.84, juce::Colour (0xffb4b1ab));
    return g;
}

//==============================================================================
namespace
{
/** One pass of a box filter of half-width r along a line of n samples spaced by step. */
void boxBlurLine (juce::uint8* d, int n, int step, int r, std::vector<int>& scratch)
{
    scratch.resize ((size_t) n);
    for (int i = 0; i < n; ++i)
        scratch[(size_t) i] = d[i * step];

    // A running sum over the window; outside the line counts as empty.
    const int width = 2 * r + 1;
    int sum = 0;
    for (int i = 0; i < juce::jmin (r, n); ++i)
        sum += scratch[(size_t) i];
    for (int i = 0; i < n; ++i)
    {
        if (i + r < n)
            sum += scratch[(size_t) (i + r)];
        if (i - r - 1 >= 0)
            sum -= scratch[(size_t) (i - r - 1)];
        d[i * step] = (juce::uint8) ((sum + width / 2) / width);
    }
}
} // namespace

void drawShadow (juce::Graphics& g, const juce::Path& path, juce::Colour shadowColour, int radius, juce::Point<int> offset)
{
    // The same softness as JUCE's DropShadow of this radius (2 x radius passes
    // of a 3-tap filter, variance 4 x radius / 3), made with three box passes
    // whose cost does not grow with the radius: large soft shadows stay cheap.
    const auto sigma = std::sqrt (4.0f * (float) juce::jmax (1, radius) / 3.0f);
    const auto boxRadius = juce::jmax (1, juce::roundToInt ((std::sqrt (4.0f * sigma * sigma + 1.0f) - 1.0f) * 0.5f));
    constexpr int passes = 3;

    const auto area = (path.getBounds().getSmallestIntegerContainer() + offset)
                          .expanded (boxRadius * passes + 1)
                          .getIntersection (g.getClipBounds().expanded (boxRadius * passes + 1));
    if (area.getWidth() < 3 || area.getHeight() < 3)
        return;

    juce::Image mask (juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics mg (mask);
        mg.setColour (juce::Colours::white);
        mg.fillPath (path, juce::AffineTransform::translation ((float) (offset.x - area.getX()), (float) (offset.y - area.getY())));
    }

    {
        juce::Image::BitmapData data (mask, juce::Image::BitmapData::readWrite);
        std::vector<int> scratch;
        for (int pass = 0; pass < passes; ++pass)
        {
            for (int y = 0; y < data.height; ++y)
                boxBlurLine (data.getLinePointer (y), data.width, data.pixelStride, boxRadius, scratch);
            for (int x = 0; x < data.width; ++x)
                boxBlurLine (data.getPixelPointer (x, 0), data.height, data.lineStride, boxRadius, scratch);
        }
    }

    g.setColour (shadowColour);
    g.drawImageAt (mask, area.getX(), area.getY(), true);
}

void drawBevel (juce::Graphics& g, const juce::Path& path, float width, juce::Colour highlight, juce::Colour shadow)
{
    // A rim is what remains of the shape after removing a copy of it shifted by
    // the rim's width: shifted away from the light it leaves the lit edges,
    // shifted towards it the edges in shade.
    const auto area = path.getBounds().expanded (width * 2.0f);
    for (auto [c, sign] : { std::pair { highlight, -1.0f }, std::pair { shadow, 1.0f } })
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (path);
        juce::Path rim;
        rim.addRectangle (area);
        juce::Path shifted (path);
        shifted.applyTransform (juce::AffineTransform::translation (sign * Light::x * width, sign * Light::y * width));
        rim.addPath (shifted);
        rim.setUsingNonZeroWinding (false);
        g.setColour (c);
        g.fillPath (rim);
    }
}

juce::Path textPath (const juce::String& text, const juce::Font& font, juce::Point<float> centre, float tracking)
{
    auto f = font.withExtraKerningFactor (tracking);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (f, text, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath (path);
    // Centre on the cap height rather than on the ink, so lines of different
    // text sit on the same baseline.
    const auto width = glyphs.getBoundingBox (0, -1, true).getWidth();
    const auto capHeight = f.getAscent() * 0.72f;
    path.applyTransform (juce::AffineTransform::translation (centre.x - width * 0.5f, centre.y + capHeight * 0.5f));
    return path;
}

void drawTextOutline (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                      juce::Point<float> centre, float tracking)
{
    g.fillPath (textPath (text, font, centre, tracking));
}

} // namespace artwork
