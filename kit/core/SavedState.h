#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <memory>

/*  Reading back what a product stored: the state block a host keeps in its
    session, and preset files. Both were written by JUCE as XML, but what comes
    back may be anything: damaged, hand-edited, or made to break the reader.

    JUCE's XML parser recurses once per level of element nesting and trusts its
    text to be well-formed UTF-8: a deeply nested text overflows the stack, and
    a broken multi-byte sequence near the end makes it read past its buffer. So
    every text is scanned first, in one cheap pass that follows the parser's own
    reading of it, and refused unless it is valid UTF-8 and no element lies
    deeper than maxElementNesting. A tree that passes replaces the parameters
    only when its root is the parameter tree of this product, and a parameter
    value that is not a finite number falls back to the parameter's default.

    Both products' trees are called "PARAMETERS", so the root tag cannot tell
    them apart. Each tree therefore carries the product's identifier in the
    root property "product". States saved before it was added lack it; such
    a tree is this product's when every parameter it holds is one of this
    product's.

    GUI-free; runs on whichever thread restores state or loads a preset (never
    the audio thread: it allocates).
*/
namespace SavedState
{
/** The deepest level an element may lie at, the root being level 1. The
    parameter tree is two deep (the root and one element per parameter);
    this leaves room for richer trees while the parser's recursion stays a
    few kilobytes of stack on any host thread. */
constexpr int maxElementNesting = 32;

/** Well-formed UTF-8 as RFC 3629 defines it: every sequence complete, no
    stray continuation bytes, no overlong forms, no surrogates, nothing
    above U+10FFFF. JUCE's string code takes any text it is given to be
    this. */
bool isValidUtf8 (const char* text, size_t numBytes);

/** Whether JUCE's XML parser may be given these bytes: they are valid UTF-8
    (RFC 3629), no element lies deeper than maxElementNesting as the parser
    reads the text, the parser comes to an end on it, and nothing makes the
    parser expand text the scan cannot see (a document type declaration, or
    an entity reference whose name the parser would read as elements). */
bool isSafeXmlText (const char* text, size_t numBytes);

/** The root element of a block written by juce::AudioProcessor::copyXmlToBinary,
    or nullptr when the block is not one, its text is refused by
    isSafeXmlText, or it does not parse. */
std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int sizeInBytes);

/** The root element of an XML file (UTF-8, with or without a byte-order
    mark, or UTF-16 with one), or nullptr when the file cannot be read, its
    text is refused by isSafeXmlText, or it does not parse. */
std::unique_ptr<juce::XmlElement> readXmlFile (const juce::File& file);

/** The root property naming the product a tree belongs to. */
inline const juce::Identifier productProperty { "product" };

/** Marks a tree as this product's (the processors' new trees). */
void markAsThisProduct (juce::ValueTree& root);

/** Writes the parameters' tree as the framework's state block (see
    juce::AudioProcessor::copyXmlToBinary). Only taking the copy holds
    treeLock, the lock every user of the tree holds. */
void writeStateBlock (juce::AudioProcessorValueTreeState& parameters, const juce::CriticalSection& treeLock,
                      juce::MemoryBlock& destData);

/** Replaces the parameters' tree with the element's when the element's tag
    is the tree's type (compared ignoring case, as JUCE's own restore does)
    and the tree is this product's (see above); the tree taken is marked
    as this product's.
    A parameter value that does not read as a finite number is set to that
    parameter's default first, so neither the sound nor a host sees it.
    The tree is read and replaced under treeLock, the lock every user of
    the tree holds. Returns whether the tree was replaced. */
bool restoreParameters (juce::AudioProcessorValueTreeState& parameters, const juce::XmlElement& xml,
                        const juce::CriticalSection& treeLock);
} // namespace SavedState
