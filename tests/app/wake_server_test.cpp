// The first copy's wake socket: the one line a second copy sends wakes it once; anything else
// is closed without a wake and leaves the server listening.
#include "kavrel/app/single_instance.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kavrel::app {
namespace {

namespace fs = std::filesystem;

class WakeServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kavrel-wake-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        static int argc = 1;
        static char name[] = "wake_server_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Sends bytes on a new connection, closes its sending side, and waits (running the event
    // loop) until the server has closed its end. False when it never did.
    bool send(const std::string& bytes) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = (runtimeFolder() / std::string(kName)).string();
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
            ::close(fd);
            return false;
        }
        std::size_t sent = 0;
        bool closed = false, shut = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!closed && std::chrono::steady_clock::now() < deadline) {
            if (sent < bytes.size()) {
                const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n > 0) sent += std::size_t(n);
                else if (n < 0 && errno != EAGAIN) closed = true;
            }
            if (!shut && sent == bytes.size()) shut = ::shutdown(fd, SHUT_WR) == 0;
            QCoreApplication::processEvents();
            char c;
            const ssize_t r = ::recv(fd, &c, 1, 0);
            closed = closed || r == 0 || (r < 0 && errno != EAGAIN);
        }
        ::close(fd);
        return closed;
    }

    static constexpr std::string_view kName = "WAKETEST";
    fs::path dir_;
};

TEST_F(WakeServerTest, OnlyItsOwnLineWakes) {
    WakeServer server;
    int wakes = 0;
    server.onWake = [&] { ++wakes; };
    ASSERT_TRUE(server.listen(kName));
    struct Case {
        const char* what;
        std::string bytes;
        int wakes;
    } cases[] = {
        {"the name", "WAKETEST\n", 1},
        {"the name with blanks around", "  WAKETEST \r\n", 1},
        {"another name", "OTHER\n", 0},
        {"no line break before the end", "WAKETEST", 0},
        {"nothing", "", 0},
        {"more than a line of ours", std::string(4000, 'x'), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wakes = 0;
        EXPECT_TRUE(send(c.bytes));
        EXPECT_EQ(wakes, c.wakes);
    }
    // A second copy's own request, through the same socket.
    wakes = 0;
    bool sent = false;
    std::thread second([&] { sent = sendWakeRequest(kName, 3000); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (wakes == 0 && std::chrono::steady_clock::now() < deadline) QCoreApplication::processEvents();
    second.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(wakes, 1);
}

} // namespace
} // namespace kavrel::app
