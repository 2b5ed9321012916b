// kavrel on a real X server (Xvfb, no window manager, no tray host): from the start to the shown
// window the program maps one top-level window, once, and never replaces it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A private Xvfb on the first free display number (it reports the number itself).
class XServer {
public:
    XServer() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (::poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~XServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// Top-level windows as the X server reports them to a client watching the root window.
class RootWatcher {
public:
    explicit RootWatcher(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
        if (!d_) return;
        // A window may be gone by the time it is asked about: that is no reason to end the test.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        XSelectInput(d_, DefaultRootWindow(d_), SubstructureNotifyMask);
        XSync(d_, False);
    }
    ~RootWatcher() {
        if (d_) XCloseDisplay(d_);
    }
    bool ok() const { return d_ != nullptr; }
    void pump() {
        while (XPending(d_)) {
            XEvent e;
            XNextEvent(d_, &e);
            if (e.type == MapNotify && !e.xmap.override_redirect) {
                if (mapped.insert(e.xmap.window).second) titles.push_back(title(e.xmap.window));
                ++maps;
            } else if (e.type == DestroyNotify && mapped.count(e.xdestroywindow.window)) {
                destroyed.insert(e.xdestroywindow.window);
            }
        }
    }
    std::string title(Window w) {
        char* name = nullptr;
        std::string t;
        if (XFetchName(d_, w, &name) && name) {
            t = name;
            XFree(name);
        }
        return t;
    }
    std::set<Window> mapped, destroyed;
    std::vector<std::string> titles;   // of each mapped window, read when it was mapped
    int maps = 0;

private:
    Display* d_;
};

class StartupWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "kavrel-x11-XXXXXX").string();
        ASSERT_NE(::mkdtemp(t.data()), nullptr);
        root_ = t;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Runs kavrel with `args` on the display for `watch`, then ends it with SIGTERM.
    void run(const std::string& display, const std::vector<std::string>& args, RootWatcher& x,
             std::chrono::milliseconds watch) {
        const fs::path home = root_ / std::to_string(++runs_);
        fs::create_directories(home / "run");
        fs::permissions(home / "run", fs::perms::owner_all);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
            ::setenv("XDG_CONFIG_DIRS", (home / "xdg").c_str(), 1);
            ::setenv("DISPLAY", display.c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            ::unsetenv("KAVREL_VHID_DIR");
            std::vector<char*> argv{const_cast<char*>("kavrel")};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(KAVREL_BINARY_DIR "/bin/kavrel", argv.data());
            ::_exit(127);
        }
        const auto end = std::chrono::steady_clock::now() + watch;
        while (std::chrono::steady_clock::now() < end) {
            x.pump();
            std::this_thread::sleep_for(10ms);
        }
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    fs::path root_;
    int runs_ = 0;
};

TEST_F(StartupWindowTest, OneTopLevelWindowFromStartToEnd) {
    XServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    struct Case {
        std::vector<std::string> args;
    };
    // With the emulated mouse the window is woken by the first detection (within 1.5 s).
    const Case cases[] = {{{"--simulate"}}, {{"--show"}}, {{"--simulate", "--show"}}, {{}}};
    for (const Case& c : cases) {
        std::string what = "kavrel";
        for (const std::string& a : c.args) what += " " + a;
        SCOPED_TRACE(what);
        RootWatcher x(server.name());
        ASSERT_TRUE(x.ok());
        run(server.name(), c.args, x, 4000ms);
        // Without a tray host even the plain start puts its window in the task bar (minimised).
        ASSERT_EQ(x.mapped.size(), 1u);
        EXPECT_EQ(x.maps, 1);
        EXPECT_TRUE(x.destroyed.empty());
        EXPECT_EQ(x.titles.at(0), "Drovik Morv TZ814");
    }
}

} // namespace
