#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  A button that is nothing but one embedded picture: no frame, no text, no
    pressed or disabled look. The picture grows by one pixel on every side
    while the mouse is over the button, which is all the feedback it gives.

    The whole rectangle is clickable, also where the picture is transparent,
    so small icons are easy to hit. Clicks reach owners the usual JUCE ways
    (Button::Listener, onClick).
*/
class SimpleImageButton : public juce::ImageButton
{
public:
    SimpleImageButton();
    ~SimpleImageButton() override;

    void paint (juce::Graphics&) override;

protected:
    /** Points the hand cursor at the button and decodes its picture from the
        embedded bytes; undecodable bytes leave the picture null, and the
        button then draws nothing but still clicks. */
    void showPicture (const char* pngData, int pngSize);

    /** The picture, drawn fitted and centred; null until a subclass sets it. */
    juce::Image image;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleImageButton)
};

/** Cycles the editor's interface scale. */
class ResizeButton final : public SimpleImageButton
{
public:
    ResizeButton();
};

/** Opens the standalone program's audio settings; stays above its siblings. */
class SettingsButton final : public SimpleImageButton
{
public:
    SettingsButton();
};

/** Deletes the current preset. */
class DeleteButton final : public SimpleImageButton
{
public:
    DeleteButton();
};

/** Chooses the folder of custom impulse files. */
class FolderButton final : public SimpleImageButton
{
public:
    FolderButton();
};

/** Saves the current settings as a preset. */
class SaveButton final : public SimpleImageButton
{
public:
    SaveButton();
};

/** Steps to the previous entry of a list. */
class PreviousButton final : public SimpleImageButton
{
public:
    PreviousButton();
};

/** Steps to the next entry of a list. */
class NextButton final : public SimpleImageButton
{
public:
    NextButton();
};
