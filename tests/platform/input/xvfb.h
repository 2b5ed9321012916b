// A private X server for one test: Xvfb on a free display chosen by the server itself, DISPLAY
// pointing at it while the object lives, and XTEST input injected through its own connection.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kavrel::test {

// Not copyable because each object owns one child process, one X connection and the job of
// restoring DISPLAY; a copy would kill, close and restore twice.
class Xvfb {
public:
    Xvfb() {
        int fds[2];
        // If the pipe cannot be made, pid_ stays -1 and input_ stays null, so ok() reports false.
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        // The child keeps only the write end and passes its number to -displayfd; if exec fails it
        // exits with 127, and the parent then reads end-of-file.
        if (pid_ == 0) {
            ::close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                     "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The server writes its display number and a newline once it accepts clients, so this read
        // also waits for startup; one byte of buf stays zero.
        char buf[32] = {};
        std::size_t got = 0;
        while (got < sizeof buf - 1) {
            ssize_t n = ::read(fds[0], buf + got, sizeof buf - 1 - got);
            if (n <= 0 || buf[got + std::size_t(n) - 1] == '\n') {
                if (n > 0) got += std::size_t(n);
                break;
            }
            got += std::size_t(n);
        }
        ::close(fds[0]);
        // Nothing read means the child died or never started, so DISPLAY is left alone and ok()
        // stays false.
        if (got == 0) return;
        // Drops one trailing newline: "99\n" read as 3 bytes gives ":99".
        display_ = ":" + std::string(buf, got - (buf[got - 1] == '\n'));
        if (const char* old = std::getenv("DISPLAY")) oldDisplay_ = old, hadDisplay_ = true;
        ::setenv("DISPLAY", display_.c_str(), 1);
        input_ = XOpenDisplay(display_.c_str());
    }
    // Closes the client before terminating the server, then reaps the child so no zombie outlives
    // the test.
    ~Xvfb() {
        if (input_) XCloseDisplay(input_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (hadDisplay_) ::setenv("DISPLAY", oldDisplay_.c_str(), 1);
        else ::unsetenv("DISPLAY");
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool ok() const { return input_ != nullptr; }
    const std::string& display() const { return display_; }
    Display* connection() const { return input_; }

    unsigned keycode(KeySym sym) const { return XKeysymToKeycode(input_, sym); }
    // XSync waits until the server has handled the fake event, so a check right after sees its
    // effect.
    void key(unsigned keycode, bool press) {
        XTestFakeKeyEvent(input_, keycode, press, CurrentTime);
        XSync(input_, False);
    }
    void tap(KeySym sym) {
        key(keycode(sym), true);
        key(keycode(sym), false);
    }
    void button(unsigned button, bool press) {
        XTestFakeButtonEvent(input_, button, press, CurrentTime);
        XSync(input_, False);
    }

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string oldDisplay_;
    bool hadDisplay_ = false;
    Display* input_ = nullptr;
};

} // namespace kavrel::test
