// Lets the GUI tests put windows on a bare X server (xvfb-run, no window
// manager). Kept apart from JUCE's headers because Xlib's macros (None, Bool,
// Status) collide with JUCE names.
//
// JUCE 7.0.5 sets and reads window-manager properties (WM_PROTOCOLS,
// WM_STATE) on every window it puts on screen, through atoms it only looks up
// and never creates. Without a window manager those atoms do not exist, the
// requests fail with BadAtom, and Xlib's default handler ends the process.
// Creating the atoms before JUCE opens its own connection avoids that. The
// connection stays open for the whole run: a bare server resets, and forgets
// its atoms, when its last client leaves.
#include <cstdlib>

#include <X11/Xlib.h>

namespace
{
struct WindowManagerAtoms
{
    WindowManagerAtoms()
    {
        const char* name = std::getenv ("DISPLAY");

        if (name == nullptr || *name == 0)
            return;

        display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return;

        // The atoms JUCE looks up without creating when it opens its display.
        const char* names[] = { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW",
                                "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE" };

        for (auto* atom : names)
            XInternAtom (display, atom, False); // a round trip: the atom exists on return
    }

    ~WindowManagerAtoms()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* display = nullptr;
};

} // namespace

// Called from main so the linker keeps this file out of the static library.
void createWindowManagerAtoms()
{
    static const WindowManagerAtoms windowManagerAtoms;
}
