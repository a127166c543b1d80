#pragma once

#include <optional>
#include <string>

/*  A connection to the test's own X server, for what a window manager or a
    person would see and do: find a program's window by its title, read where
    it is, and ask it to close the way a title bar's close button does.

    Kept apart from JUCE: Xlib's headers define names (None, Bool, Status)
    that clash with JUCE's.
*/
class ScreenConnection
{
public:
    struct Window
    {
        unsigned long id;
        int x, y, width, height;
    };

    /** Connects and makes sure the window-manager protocol atoms exist, as they
        do on any desktop: a program started on a bare server would otherwise
        find no close protocol to listen for. */
    explicit ScreenConnection (const std::string& displayName);
    ~ScreenConnection();

    ScreenConnection (const ScreenConnection&) = delete;
    ScreenConnection& operator= (const ScreenConnection&) = delete;

    bool isOpen() const noexcept { return display != nullptr; }

    /** The top-level window with exactly this title that is on screen, if any. */
    std::optional<Window> findWindow (const std::string& title);

    /** Sends the window the window manager's close request (WM_DELETE_WINDOW). */
    void requestClose (unsigned long windowId);

private:
    void* display = nullptr;
};
