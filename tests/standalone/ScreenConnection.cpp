/*
 * Works the test's X server through plain Xlib. The constructor opens the display and interns the
 * window-manager protocol atoms. findWindow walks the root's direct children, skips windows not
 * viewable, and compares each one's title (_NET_WM_NAME, else WM_NAME) with the one wanted.
 * requestClose sends a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW. When the display
 * failed to open, each method returns at once with nothing found or done.
 */
#include "ScreenConnection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
Display* asDisplay (void* display)
{
    return static_cast<Display*> (display);
}

/** A text property of a window, whatever its encoding type, or "". */
std::string textProperty (Display* display, ::Window window, Atom property)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::string text;

    // The length argument counts 32-bit units, so a title longer than 4096 bytes comes back cut
    // short.
    if (XGetWindowProperty (display, window, property, 0, 1024, False, AnyPropertyType,
                            &type, &format, &count, &remaining, &data)
        == Success)
    {
        // Xlib hands back a buffer even for a missing property.
        if (type != 0 && format == 8 && count > 0)
            text.assign (reinterpret_cast<const char*> (data), count);

        // Xlib allocated this buffer whatever the property's type, so it is freed even when no
        // text was taken.
        if (data != nullptr)
            XFree (data);
    }

    return text;
}

/** A window's title: the UTF-8 _NET_WM_NAME, else the classic WM_NAME (which
    toolkits also write in UTF-8). */
std::string titleOf (Display* display, ::Window window)
{
    const auto title = textProperty (display, window, XInternAtom (display, "_NET_WM_NAME", False));
    return title.empty() ? textProperty (display, window, XA_WM_NAME) : title;
}

// Errors about windows that vanish between listing and asking are expected here.
int ignoreErrors (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

ScreenConnection::ScreenConnection (const std::string& displayName)
{
    // The handler is process-wide and set before opening, so any X error on this connection is
    // ignored instead of ending the test.
    XSetErrorHandler (ignoreErrors);
    display = XOpenDisplay (displayName.c_str());

    if (display == nullptr)
        return;

    XInternAtom (asDisplay (display), "WM_PROTOCOLS", False);
    XInternAtom (asDisplay (display), "WM_DELETE_WINDOW", False);
    // Syncing makes the interned atoms exist on the server before the program under test starts.
    XSync (asDisplay (display), False);
}

ScreenConnection::~ScreenConnection()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

std::optional<ScreenConnection::Window> ScreenConnection::findWindow (const std::string& title)
{
    if (display == nullptr)
        return std::nullopt;

    auto* d = asDisplay (display);
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (d, DefaultRootWindow (d), &root, &parent, &children, &count) == 0)
        return std::nullopt;

    std::optional<Window> found;

    for (unsigned int i = 0; i < count && ! found.has_value(); ++i)
    {
        XWindowAttributes attributes {};

        // The parent here is the root, so these x and y are screen coordinates.
        if (XGetWindowAttributes (d, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
            continue;

        if (titleOf (d, children[i]) == title)
            found = Window { children[i], attributes.x, attributes.y, attributes.width, attributes.height };
    }

    if (children != nullptr)
        XFree (children);

    return found;
}

void ScreenConnection::requestClose (unsigned long windowId)
{
    if (display == nullptr)
        return;

    auto* d = asDisplay (display);

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = windowId;
    event.xclient.message_type = XInternAtom (d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (d, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;

    // With no event mask and no propagation, the event goes to the client that created the window.
    XSendEvent (d, windowId, False, NoEventMask, &event);
    // No call waiting for a reply follows, so the request must be pushed out here.
    XFlush (d);
}
