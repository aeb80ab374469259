// Asks a window to close the way a window manager does: a WM_DELETE_WINDOW
// client message. Destroying the window instead (xdotool windowclose) makes the
// program that owns it die on an X error rather than close.
// Usage: request_close WINDOW_ID  (decimal or 0x-prefixed hex, as xdotool prints it)
#include <X11/Xlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

static bool parseWindowId(const char* text, Window& id) {
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || value == 0) return false;
    id = static_cast<Window>(value);
    return true;
}

static bool sendDeleteWindow(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    return XSendEvent(display, window, False, NoEventMask, &event) != 0;
}

int main(int argc, char** argv) {
    Window window = 0;
    if (argc != 2 || !parseWindowId(argv[1], window)) {
        std::fprintf(stderr, "usage: request_close WINDOW_ID (decimal or 0x hex)\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        const char* name = std::getenv("DISPLAY");
        std::fprintf(stderr, "request_close: XOpenDisplay(\"%s\") failed\n", name ? name : "");
        return 1;
    }
    const bool sent = sendDeleteWindow(display, window);
    // XSync rather than XFlush: a window that does not exist shows up as an X error here.
    XSync(display, False);
    XCloseDisplay(display);
    if (!sent) {
        std::fprintf(stderr, "request_close: XSendEvent(WM_DELETE_WINDOW to 0x%lx) failed\n", window);
        return 1;
    }
    return 0;
}
