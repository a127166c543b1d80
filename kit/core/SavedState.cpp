#include "SavedState.h"

#include <HalvornProduct.h>

#include <cmath>
#include <cstring>

namespace SavedState
{
namespace
{
/** The names the tree state gives a parameter's element and its value. */
const juce::Identifier parameterType { "PARAM" };
const juce::Identifier parameterIdProperty { "id" };
const juce::Identifier parameterValueProperty { "value" };

/** The framework's state block: "VC2!", then the text's length, little-endian. */
constexpr char stateBlockMagic[] = { 'V', 'C', '2', '!' };
constexpr int stateBlockHeaderBytes = 8;

//==============================================================================
/** Well-formed UTF-8 as RFC 3629 defines it: every sequence complete, no stray
    continuation bytes, no overlong forms, no surrogates, nothing above
    U+10FFFF. JUCE's string code assumes exactly this and steps over as many
    bytes as a lead byte announces, zero terminator included. */
bool isValidUtf8 (const juce::uint8* p, const juce::uint8* end)
{
    while (p < end)
    {
        const auto lead = *p++;

        if (lead < 0x80)
            continue;

        // The allowed range of the first continuation byte rules out overlong
        // forms (after 0xe0 and 0xf0), surrogates (after 0xed) and code
        // points above U+10FFFF (after 0xf4).
        int continuationBytes = 0;
        juce::uint8 lowest = 0x80, highest = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)
        {
            continuationBytes = 1;
        }
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            continuationBytes = 2;
            lowest = lead == 0xe0 ? 0xa0 : 0x80;
            highest = lead == 0xed ? 0x9f : 0xbf;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            continuationBytes = 3;
            lowest = lead == 0xf0 ? 0x90 : 0x80;
            highest = lead == 0xf4 ? 0x8f : 0xbf;
        }
        else
        {
            return false;
        }

        if (end - p < continuationBytes || *p < lowest || *p > highest)
            return false;

        for (int i = 1; i < continuationBytes; ++i)
            if ((p[i] & 0xc0) != 0x80)
                return false;

        p += continuationBytes;
    }

    return true;
}

//==============================================================================
/*  Walks a text as juce::XmlDocument reads it, building nothing, and tells
    whether the parser is safe on it: its recursion stays within
    maxElementNesting, and it comes to an end.

    The walk takes the parser's decisions rather than XML's rules: where the
    parser reads on after an error (it closes the element and lets the parent
    read on), so does the walk, since the recursion goes on there too. Where
    the parser runs out of data it unwinds completely, and the walk ends.
    Where the parser's decision depends on the C library's locale (whether a
    character beyond ASCII, or one of the separators 0x1c to 0x1f, is a
    letter or white space), the walk refuses the text. Works on bytes: the text
    is valid UTF-8 by now, so every character that steers the parser is a
    single ASCII byte.
*/
class ParserWalk
{
public:
    ParserWalk (const char* text, size_t numBytes)
        : p (reinterpret_cast<const juce::uint8*> (text)),
          end (p + numBytes)
    {
        // The parser sees the text up to its first zero.
        if (const auto* zero = std::memchr (p, 0, numBytes))
            end = static_cast<const juce::uint8*> (zero);
    }

    bool isSafeForTheParser()
    {
        if (skipWhiteSpace (Place::tagOrProlog) == Step::refuse)
            return false;

        if (outOfData || p == end)
            return true;

        // A document type's entities expand into elements and text this walk
        // cannot see, and may name other files for the parser to read.
        if (startsWith ("<!DOCTYPE"))
            return false;

        if (peek() != '<')
            return true;

        const auto root = readElement();

        if (root == Element::refuse)
            return false;

        return root != Element::opened || readContent (1);
    }

private:
    enum class Step
    {
        carryOn,
        refuse
    };

    /** What the parser made of a '<' in content: nothing (it ends the current
        element instead), an element without content (self-closed, or closed
        by an error), or one whose content follows. */
    enum class Element
    {
        none,
        closed,
        opened,
        refuse
    };

    /** Where white space is skipped. Inside tags and before the root, the
        parser's next step differs when the locale decides what is white space;
        between elements it reads the same either way. */
    enum class Place
    {
        tagOrProlog,
        betweenElements
    };

    int peek (size_t offset = 0) const { return p + offset < end ? p[offset] : 0; }

    bool startsWith (const char* s) const
    {
        const auto n = std::strlen (s);
        return (size_t) (end - p) >= n && std::memcmp (p, s, n) == 0;
    }

    bool startsWithIgnoringCase (const char* s) const
    {
        const auto n = std::strlen (s);

        if ((size_t) (end - p) < n)
            return false;

        // ASCII only: which characters beyond it a locale folds onto these
        // letters changes nothing here, as every such name ends at its ';'.
        for (size_t i = 0; i < n; ++i)
            if ((p[i] >= 'A' && p[i] <= 'Z' ? p[i] + ('a' - 'A') : p[i]) != s[i])
                return false;

        return true;
    }

    /** Position just past the next s, or nullptr when there is none. */
    const juce::uint8* after (const char* s) const
    {
        const auto n = std::strlen (s);

        for (auto* q = p; q + n <= end; ++q)
            if (std::memcmp (q, s, n) == 0)
                return q + n;

        return nullptr;
    }

    /** Steps over one character, as the parser's ++ does. */
    void advanceOneCharacter()
    {
        if (p == end)
            return;

        const auto lead = *p;
        const auto length = lead < 0x80 ? 1 : lead < 0xe0 ? 2
            : lead < 0xf0                                 ? 3
                                                          : 4;
        p += juce::jmin ((ptrdiff_t) length, end - p);
    }

    static bool isAsciiWhiteSpace (int c) { return c == ' ' || (c >= 9 && c <= 13); }
    static bool isLocaleDependentSpaceOrLetter (int c) { return (c >= 0x1c && c <= 0x1f) || c >= 0x80; }

    /** The parser's identifier characters: letters, digits and _ - : . */
    static bool isNameCharacter (int c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '-' || c == ':' || c == '.';
    }

    /** The parser's white space: spaces, then comments and processing
        instructions. An unterminated one runs the parser out of data. */
    Step skipWhiteSpace (Place place)
    {
        for (;;)
        {
            while (p < end && isAsciiWhiteSpace (*p))
                ++p;

            if (place == Place::tagOrProlog && isLocaleDependentSpaceOrLetter (peek()))
                return Step::refuse;

            if (p == end)
            {
                outOfData = true;
                return Step::carryOn;
            }

            const char* close = startsWith ("<!--") ? "-->" : startsWith ("<?") ? "?>"
                                                                                : nullptr;

            if (close == nullptr)
                return Step::carryOn;

            p += close[0] == '-' ? 4 : 2;

            if (const auto* next = after (close))
            {
                p = next;
                continue;
            }

            outOfData = true;
            return Step::carryOn;
        }
    }

    /** A name in a tag. A character beyond ASCII right after it may or may not
        continue it, depending on the locale. */
    Step skipName()
    {
        while (isNameCharacter (peek()))
            ++p;

        return isLocaleDependentSpaceOrLetter (peek()) ? Step::refuse : Step::carryOn;
    }

    /** From a '<' in content or before the root, through the start tag. */
    Element readElement()
    {
        ++p;

        if (! isNameCharacter (peek()))
        {
            // The parser allows white space between '<' and the name.
            if (skipWhiteSpace (Place::tagOrProlog) == Step::refuse)
                return Element::refuse;

            if (! isNameCharacter (peek()))
                return Element::none;
        }

        if (skipName() == Step::refuse)
            return Element::refuse;

        for (;;)
        {
            if (skipWhiteSpace (Place::tagOrProlog) == Step::refuse)
                return Element::refuse;

            if (outOfData)
                return Element::closed;

            const auto c = peek();

            if (c == '/' && peek (1) == '>')
            {
                p += 2;
                return Element::closed;
            }

            if (c == '>')
            {
                ++p;
                return Element::opened;
            }

            // Anything but an attribute ends the element here, with the parent
            // reading on from this character.
            if (! isNameCharacter (c))
                return Element::closed;

            if (skipName() == Step::refuse || skipWhiteSpace (Place::tagOrProlog) == Step::refuse)
                return Element::refuse;

            if (outOfData)
                return Element::closed;

            const auto equals = peek();
            advanceOneCharacter();

            if (equals != '=')
                return Element::closed;

            if (skipWhiteSpace (Place::tagOrProlog) == Step::refuse)
                return Element::refuse;

            // Without a quote the element ends, again with the parent reading on.
            if (outOfData || (peek() != '"' && peek() != '\''))
                return Element::closed;

            if (readQuotedValue() == Step::refuse)
                return Element::refuse;

            if (outOfData)
                return Element::closed;
        }
    }

    Step readQuotedValue()
    {
        const auto quote = *p++;

        for (;;)
        {
            if (p == end)
            {
                outOfData = true;
                return Step::carryOn;
            }

            if (*p == quote)
            {
                ++p;
                return Step::carryOn;
            }

            if (*p == '&')
            {
                if (readReference (false) == Step::refuse)
                    return Step::refuse;

                if (outOfData)
                    return Step::carryOn;

                continue;
            }

            ++p;
        }
    }

    /** From a '&', as the parser expands it. */
    Step readReference (bool inContent)
    {
        ++p;

        for (auto* predefined : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            if (startsWithIgnoringCase (predefined))
            {
                p += std::strlen (predefined);
                return Step::carryOn;
            }
        }

        if (peek() == '#')
        {
            ++p;

            if (peek() == 'x' || peek() == 'X')
            {
                ++p;

                for (int digits = 0; peek() != ';'; ++p)
                    if (juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) peek()) < 0 || ++digits > 8)
                        break;

                // The parser steps over the character that ended the number,
                // even when that is the end of the text.
                if (p == end)
                    return Step::refuse;

                advanceOneCharacter();
                return Step::carryOn;
            }

            if (peek() >= '0' && peek() <= '9')
            {
                for (int digits = 0;; advanceOneCharacter())
                {
                    if (p == end)
                    {
                        outOfData = true;
                        return Step::carryOn;
                    }

                    if (peek() == ';' || ++digits > 12)
                        break;
                }

                advanceOneCharacter();
            }

            return Step::carryOn;
        }

        // Any other name runs to the next ';'. Without a document type the
        // parser puts the name itself in the entity's place, and in content it
        // reads a name that starts with '<' as elements.
        const auto* semicolon = static_cast<const juce::uint8*> (std::memchr (p, ';', (size_t) (end - p)));

        if (semicolon == nullptr)
        {
            outOfData = true;
            return Step::carryOn;
        }

        if (inContent && peek() == '<' && semicolon - p > 1)
            return Step::refuse;

        p = semicolon + 1;
        return Step::carryOn;
    }

    /** The content of an element at the given level, and everything after it
        that the parser reads, until the parser is done with the text. */
    bool readContent (int level)
    {
        for (;;)
        {
            const auto* beforeSpace = p;
            skipWhiteSpace (Place::betweenElements);

            if (outOfData)
                return true;

            if (peek() == '<' && peek (1) == '/')
            {
                // An end tag ends the current element, whatever its name. With
                // no '>' after it, it ends every open element in turn.
                const auto* close = static_cast<const juce::uint8*> (std::memchr (p, '>', (size_t) (end - p)));

                if (close == nullptr || --level == 0)
                    return true;

                p = close + 1;
                continue;
            }

            if (peek() == '<' && startsWith ("<![CDATA["))
            {
                p += 9;

                if (const auto* next = after ("]]>"))
                {
                    p = next;
                    continue;
                }

                return true;
            }

            if (peek() == '<')
            {
                if (level >= maxElementNesting)
                    return false;

                switch (readElement())
                {
                    case Element::refuse: return false;
                    case Element::opened: ++level; break;
                    case Element::closed: break;
                    case Element::none:
                        if (--level == 0)
                            return true;
                        break;
                }

                continue;
            }

            p = beforeSpace;

            if (readText() == Step::refuse)
                return false;

            if (outOfData)
                return true;

            // Text that starts with a processing instruction: the parser skips
            // the instruction as white space, finds text, goes back to read it
            // from the instruction's '<', stops there, and starts over, forever.
            if (p == beforeSpace)
                return false;
        }
    }

    /** Text between elements, up to the next '<' that is not a comment. */
    Step readText()
    {
        for (;;)
        {
            if (p == end)
            {
                outOfData = true;
                return Step::carryOn;
            }

            if (startsWith ("<!--"))
            {
                p += 4;

                if (const auto* next = after ("-->"))
                {
                    p = next;
                    continue;
                }

                outOfData = true;
                return Step::carryOn;
            }

            if (*p == '<')
                return Step::carryOn;

            if (*p == '&')
            {
                if (readReference (true) == Step::refuse)
                    return Step::refuse;

                if (outOfData)
                    return Step::carryOn;

                continue;
            }

            ++p;
        }
    }

    const juce::uint8* p;
    const juce::uint8* end;
    bool outOfData = false;
};

std::unique_ptr<juce::XmlElement> parseIfSafe (const juce::String& text)
{
    // The string's own bytes, as the parser will walk them.
    const auto* bytes = text.toRawUTF8();

    if (! isSafeXmlText (bytes, text.getNumBytesAsUTF8()))
        return {};

    return juce::parseXML (text);
}
} // namespace

//==============================================================================
bool isValidUtf8 (const char* text, size_t numBytes)
{
    if (text == nullptr)
        return numBytes == 0;

    const auto* bytes = reinterpret_cast<const juce::uint8*> (text);
    return isValidUtf8 (bytes, bytes + numBytes);
}

bool isSafeXmlText (const char* text, size_t numBytes)
{
    if (text == nullptr)
        return numBytes == 0;

    const auto* bytes = reinterpret_cast<const juce::uint8*> (text);
    return isValidUtf8 (bytes, bytes + numBytes) && ParserWalk (text, numBytes).isSafeForTheParser();
}

std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int sizeInBytes)
{
    // The framework's own acceptance test, then the scan of exactly the bytes
    // it would hand to the parser.
    if (data == nullptr || sizeInBytes <= stateBlockHeaderBytes
        || std::memcmp (data, stateBlockMagic, sizeof (stateBlockMagic)) != 0)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    const auto textLength = (int) juce::ByteOrder::littleEndianInt (bytes + sizeof (stateBlockMagic));

    if (textLength <= 0)
        return {};

    if (! isSafeXmlText (bytes + stateBlockHeaderBytes,
                         (size_t) juce::jmin (sizeInBytes - stateBlockHeaderBytes, textLength)))
        return {};

    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}

std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file)
{
    juce::MemoryBlock content;

    if (! file.loadFileAsData (content))
        return {};

    const auto* bytes = static_cast<const char*> (content.getData());
    const auto size = content.getSize();

    // The encodings JUCE's own file parsing accepts: UTF-16 behind its
    // byte-order mark, otherwise UTF-8, the mark being optional.
    if (size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
        return parseIfSafe (juce::String::createStringFromData (bytes, (int) size));

    const auto bomBytes = size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes) ? size_t (3) : size_t (0);

    if (! isSafeXmlText (bytes + bomBytes, size - bomBytes))
        return {};

    return juce::parseXML (juce::String::fromUTF8 (bytes + bomBytes, (int) (size - bomBytes)));
}

void writeStateBlock (juce::AudioProcessorValueTreeState& parameters, const juce::CriticalSection& treeLock,
                      juce::MemoryBlock& destData)
{
    // The copy is this thread's own: writing it out needs no lock.
    juce::ValueTree state;

    {
        const juce::ScopedLock lock (treeLock);
        state = parameters.copyState();
    }

    if (const auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

void markAsThisProduct (juce::ValueTree& root)
{
    root.setProperty (productProperty, HalvornProduct::serviceIdentifier, nullptr);
}

namespace
{
bool isThisProductsTree (const juce::AudioProcessorValueTreeState& parameters, const juce::ValueTree& tree)
{
    // A later version may add parameters; its trees say whose they are.
    if (const auto* product = tree.getPropertyPointer (productProperty))
        return product->toString() == HalvornProduct::serviceIdentifier;

    // Older trees hold no more than the parameters this product has always had.
    for (const auto& child : tree)
        if (child.hasType (parameterType) && parameters.getParameter (child[parameterIdProperty].toString()) == nullptr)
            return false;

    return true;
}
} // namespace

bool restoreParameters (juce::AudioProcessorValueTreeState& parameters, const juce::XmlElement& xml,
                        const juce::CriticalSection& treeLock)
{
    const juce::ScopedLock lock (treeLock);

    // A tree of another type would be restored, but the next session's state
    // would then be refused: every setting would be lost.
    if (! xml.getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return false;

    auto tree = juce::ValueTree::fromXml (xml);

    // The other product's tree would reset every parameter here and bring
    // along properties that mean nothing to this product.
    if (! tree.isValid() || ! isThisProductsTree (parameters, tree))
        return false;

    markAsThisProduct (tree);

    // The tree state reads each child that names a parameter, in order, as a
    // float; a value that reads as NaN or infinite would reach the parameter.
    for (auto child : tree)
    {
        auto* parameter = parameters.getParameter (child[parameterIdProperty].toString());

        if (parameter == nullptr)
            continue;

        if (const auto* value = child.getPropertyPointer (parameterValueProperty);
            value != nullptr && ! std::isfinite ((float) *value))
        {
            const auto fallback = parameter->getNormalisableRange().convertFrom0to1 (parameter->getDefaultValue());
            child.setProperty (parameterValueProperty, fallback, nullptr);
        }
    }

    parameters.replaceState (tree);
    return true;
}
} // namespace SavedState
