/*
 * Keeps one running copy per name and lets a later copy wake it. An exclusive flock on a lock file
 * in the per-user runtime folder shows whether the name is already held. sendWakeRequest connects
 * to a Unix socket of the same name and sends the name as one line. WakeServer listens on that
 * socket inside the Qt event loop through QSocketNotifier. Each accepted connection becomes a
 * Client in clients_ and is dropped after a full line, end of input, an error or too much data;
 * onWake runs only for a matching line.
 */
#include "kavrel/app/single_instance.h"

#include "kavrel/os/diag.h"

#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kavrel::app {

// The mkdir result is ignored, so an existing folder is reused as it is. The 0700 mode applies
// only when the folder is created here.
std::filesystem::path runtimeFolder() {
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg)
        base = std::filesystem::path(xdg) / "kavrel";
    else
        base = std::filesystem::path("/tmp") / ("kavrel-" + std::to_string(::getuid()));
    ::mkdir(base.c_str(), 0700);
    return base;
}

InstanceLock::~InstanceLock() {
    release();
}

// The descriptor stays open in fd_ for as long as the lock is held. The lock file itself is never
// removed.
InstanceLock::Result InstanceLock::acquire(std::string_view name) {
    release();
    const auto path = runtimeFolder() / (std::string(name) + ".lock");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Result::Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        // EWOULDBLOCK from the non-blocking flock means another descriptor holds the lock. Any
        // other error reports Failed.
        return err == EWOULDBLOCK ? Result::HeldByOther : Result::Failed;
    }
    fd_ = fd;
    return Result::Acquired;
}

void InstanceLock::release() {
    if (fd_ >= 0) {
        ::close(fd_);   // closing the last descriptor drops the flock
        fd_ = -1;
    }
}

bool sendWakeRequest(std::string_view name, int timeoutMs) {
    const auto path = runtimeFolder() / std::string(name);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must also fit the terminating NUL, which the memcpy below copies.
    if (path.native().size() >= sizeof(addr.sun_path))
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
    const std::string message = std::string(name) + "\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        // A refused or missing socket means no server is listening yet. The loop retries every 20
        // ms until the deadline, while any other error fails at once.
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) {
            const ssize_t n = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
            // Wait for the server to close its end, so the request has been read when we exit.
            char c;
            // The same timeout bounds the wait for the server to close; for example, timeoutMs
            // 1500 gives 1 s and 500000 µs.
            timeval tv{static_cast<time_t>(timeoutMs / 1000), static_cast<suseconds_t>((timeoutMs % 1000) * 1000)};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
            (void)::recv(fd, &c, 1, 0);
            ::close(fd);
            // Success depends only on the whole line having been sent, not on what the wait for
            // the close returned.
            return n == static_cast<ssize_t>(message.size());
        }
        const int err = errno;
        ::close(fd);
        if ((err != ECONNREFUSED && err != ENOENT) || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A plain Unix socket under a socket notifier: the whole protocol is one line, which does not
// call for a networking library's weight in every running copy.
struct WakeServer::Client {
    int fd = -1;
    // Bytes received so far, kept until a newline arrives.
    QByteArray line;
    std::unique_ptr<QSocketNotifier> notifier;
};

WakeServer::WakeServer() = default;

WakeServer::~WakeServer() {
    close();
}

bool WakeServer::listen(std::string_view name) {
    close();
    // Kept so that readClient can compare incoming lines with this name.
    name_ = QByteArray(name.data(), static_cast<qsizetype>(name.size()));
    const auto path = runtimeFolder() / std::string(name);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof(addr.sun_path)) {
        os::debugf("wake socket: path too long: %s", path.c_str());
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    ::unlink(path.c_str());   // left behind by a copy that was killed
    // The socket is limited to its owner, with a backlog of 8 pending connections.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
        ::listen(fd, 8) != 0) {
        os::debugf("wake socket: %s", std::strerror(errno));
        ::close(fd);
        return false;
    }
    listenFd_ = fd;
    path_ = path;
    // Each readable event on the listening socket drains every pending connection through
    // acceptAll.
    listener_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(listener_.get(), &QSocketNotifier::activated, this, [this] { acceptAll(); });
    return true;
}

void WakeServer::acceptAll() {
    for (;;) {
        // The listening socket is non-blocking, so the loop ends when no connection is left.
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        auto client = std::make_unique<Client>();
        client->fd = fd;
        client->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        Client* c = client.get();
        // The raw pointer stays valid while the Client remains in clients_; drop() disables its
        // notifier before erasing it.
        QObject::connect(c->notifier.get(), &QSocketNotifier::activated, this, [this, c] { readClient(c); });
        clients_.push_back(std::move(client));
    }
}

void WakeServer::readClient(Client* c) {
    char buf[256];
    const ssize_t n = ::read(c->fd, buf, sizeof buf);
    // A wake-up with no data yet is ignored; the notifier will fire again.
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n > 0)
        c->line.append(buf, n);
    const qsizetype nl = c->line.indexOf('\n');
    // More data is awaited only when bytes arrived, no newline has come and the buffer is at most
    // 256 bytes. End of input, a read error, a newline or a longer buffer ends the connection.
    if (nl < 0 && n > 0 && c->line.size() <= 256)
        return;
    // A whole line, the sender's end, or more than one of ours would send: the connection is done.
    const bool wake = nl >= 0 && c->line.left(nl).trimmed() == name_;
    // The client is freed here, so only the saved result decides whether onWake runs afterwards.
    drop(c);
    if (wake && onWake)
        onWake();
}

void WakeServer::drop(Client* c) {
    c->notifier->setEnabled(false);
    c->notifier.release()->deleteLater();   // it may be the sender of the running signal
    ::close(c->fd);   // the sender's wait for our end returns
    // Erasing destroys the Client; its notifier was already handed to deleteLater.
    std::erase_if(clients_, [c](const std::unique_ptr<Client>& x) { return x.get() == c; });
}

// Clients are dropped from the back until none remain. The socket path is unlinked only when this
// object bound it.
void WakeServer::close() {
    while (!clients_.empty())
        drop(clients_.back().get());
    if (listener_) {
        listener_->setEnabled(false);
        listener_.reset();
    }
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(path_.c_str());
        listenFd_ = -1;
    }
}

} // namespace kavrel::app
