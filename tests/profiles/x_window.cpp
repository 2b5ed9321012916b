// A program with one X window, for the program-link tests: prints the window's id, then stays
// until its standard input closes. "--no-pid" leaves out _NET_WM_PID, so only the X resource
// extension knows the process; other arguments are ignored (a loader's command line).
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    bool pid = true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--no-pid") == 0) pid = false;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 2;
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 200, 100, 0, 0, 0);
    if (pid) {
        const unsigned long self = static_cast<unsigned long>(::getpid());
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&self), 1);
    }
    XMapWindow(d, w);
    XSync(d, False);
    std::printf("%lu\n", static_cast<unsigned long>(w));
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    XCloseDisplay(d);
    return 0;
}
