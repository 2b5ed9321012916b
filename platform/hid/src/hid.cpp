#include "kavrel/hid/hid.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <ctime>
#include <mutex>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "kavrel/os/diag.h"

namespace kavrel::hid {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kVirtualPrefix = "vhid:";

std::mutex g_rootsMutex;
Roots g_roots;

// One small file in one go: a sysfs attribute or a virtual device's file. False when it cannot
// be read or is longer than limit.
bool readFile(const std::string& p, std::size_t limit, std::vector<std::uint8_t>& data) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    data.resize(std::min<std::size_t>(limit + 1, 512));
    std::size_t have = 0;
    bool ok = true;
    for (;;) {
        if (have == data.size()) data.resize(std::min(limit + 1, data.size() * 2));
        const ssize_t r = ::read(fd, data.data() + have, data.size() - have);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) ok = false;
        if (r <= 0) break;
        have += static_cast<std::size_t>(r);
        if (have > limit) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    data.resize(ok ? have : 0);
    data.shrink_to_fit();
    return ok;
}

bool parseHex(std::string_view s, std::uint32_t& out) {
    if (s.empty() || s.size() > 8) return false;
    std::uint32_t v = 0;
    for (char ch : s) {
        int d;
        if (ch >= '0' && ch <= '9') d = ch - '0';
        else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
        else return false;
        v = v << 4 | static_cast<std::uint32_t>(d);
    }
    out = v;
    return true;
}

std::string interfacePath(const std::string& node, const Attributes& a, std::size_t collection) {
    char tail[64];
    std::snprintf(tail, sizeof tail, "?vid_%04x&pid_%04x&col%02zu", a.vendorId, a.productId, collection + 1);
    return node + tail;
}

// Everything an interface path names, read from sysfs or the virtual-device files.
struct NodeInfo {
    Attributes attributes;
    ReportDescriptor descriptor;
};

std::string hidrawName(const std::string& node) { return fs::path(node).filename().string(); }

using Bytes = std::vector<std::uint8_t>;

// The release number (bcdDevice) of the USB device a HID device hangs under: hidraw itself does
// not tell it. 0 where there is none (Bluetooth, uhid). hidDir is the HID device's sysfs folder,
// below the USB interface, below the USB device.
std::uint16_t usbReleaseNumber(const std::string& hidDir) {
    std::error_code ec;
    fs::path p = fs::canonical(hidDir, ec);
    if (ec) return 0;
    for (int up = 0; up < 3 && p.has_relative_path(); ++up) {
        p = p.parent_path();
        Bytes text;
        if (!readFile((p / "bcdDevice").string(), 16, text)) continue;
        std::string_view v(reinterpret_cast<const char*>(text.data()), text.size());
        while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.remove_suffix(1);
        std::uint32_t release = 0;
        return parseHex(v, release) && release <= 0xFFFF ? static_cast<std::uint16_t>(release) : 0;
    }
    return 0;
}

std::optional<NodeInfo> parseHidraw(const std::string& ueventFile, const Bytes& uevent, const Bytes& rdesc) {
    const std::string_view text(reinterpret_cast<const char*>(uevent.data()), uevent.size());
    NodeInfo info;
    bool haveId = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.starts_with("HID_ID=")) continue;
        // HID_ID=bus:vendor:product, 4 + 8 + 8 hex digits
        line.remove_prefix(7);
        const auto c1 = line.find(':');
        const auto c2 = c1 == std::string_view::npos ? c1 : line.find(':', c1 + 1);
        std::uint32_t vid = 0, pid = 0;
        if (c2 == std::string_view::npos || !parseHex(line.substr(c1 + 1, c2 - c1 - 1), vid) ||
            !parseHex(line.substr(c2 + 1), pid))
            return std::nullopt;
        info.attributes.vendorId = static_cast<std::uint16_t>(vid);
        info.attributes.productId = static_cast<std::uint16_t>(pid);
        haveId = true;
    }
    if (!haveId) return std::nullopt;
    info.attributes.versionNumber = usbReleaseNumber(fs::path(ueventFile).parent_path().string());
    auto parsed = parseReportDescriptor(rdesc);
    if (!parsed) return std::nullopt;
    info.descriptor = std::move(*parsed);
    return info;
}

std::optional<NodeInfo> parseVirtual(const std::string&, const Bytes& infoFile, const Bytes& rdesc) {
    const std::string_view text(reinterpret_cast<const char*>(infoFile.data()), infoFile.size());
    NodeInfo info;
    bool vid = false, pid = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        std::uint32_t v = 0;
        if (!parseHex(value, v) || v > 0xFFFF) continue;
        if (key == "vid") info.attributes.vendorId = static_cast<std::uint16_t>(v), vid = true;
        else if (key == "pid") info.attributes.productId = static_cast<std::uint16_t>(v), pid = true;
        else if (key == "version") info.attributes.versionNumber = static_cast<std::uint16_t>(v);
    }
    if (!vid || !pid) return std::nullopt;
    auto parsed = parseReportDescriptor(rdesc);
    if (!parsed) return std::nullopt;
    info.descriptor = std::move(*parsed);
    return info;
}

// Parsed nodes, kept while the two files they were read from keep their identity, so that an
// idle search costs two stat() calls per node instead of reading and parsing both files.
//
// File times come from a coarse clock: a file rewritten with the same size within one tick
// keeps its stamp. An entry whose files changed shortly before they were read is therefore
// "unsettled" and checked against the bytes it was made from until the change lies well in the
// past; only then does the stamp alone vouch for the content. The change time decides, as every
// write sets it and no caller can set it back.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};
    bool operator==(const FileStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

bool stampOf(const std::string& path, FileStamp& out) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    out.device = st.st_dev;
    out.inode = st.st_ino;
    out.size = st.st_size;
    out.mtime = st.st_mtim;
    out.ctime = st.st_ctim;
    return true;
}

// Longer than any file-system time granularity we meet (FAT keeps 2 s).
constexpr time_t kSettleSeconds = 3;

bool settledBy(const FileStamp& s, const timespec& readAt) {
    return s.ctime.tv_sec < readAt.tv_sec - kSettleSeconds;
}

struct CacheEntry {
    FileStamp stamps[2];
    std::shared_ptr<const NodeInfo> info;         // nullptr: the files hold no usable node
    std::shared_ptr<const Bytes> contents[2];     // kept only while unsettled
    std::uint64_t pass = 0;                       // the last enumeration that saw it
};

std::mutex g_cacheMutex;
std::unordered_map<std::string, CacheEntry> g_cache; // keyed by the descriptor file's path
std::uint64_t g_pass = 0;

// Parses a node's attribute file (given with its path) and descriptor.
using Parser = std::optional<NodeInfo> (*)(const std::string&, const Bytes&, const Bytes&);

// The node described by attrFile (uevent or .info) and rdescFile, from the cache while both
// files are unchanged. nullptr when a file is missing or unreadable or the node is unusable.
std::shared_ptr<const NodeInfo> nodeInfo(const std::string& attrFile, const std::string& rdescFile, Parser parse,
                                         std::uint64_t pass) {
    FileStamp stamps[2];
    if (!stampOf(attrFile, stamps[0]) || !stampOf(rdescFile, stamps[1])) {
        std::lock_guard lock(g_cacheMutex);
        g_cache.erase(rdescFile);
        return nullptr;
    }
    std::shared_ptr<const NodeInfo> previous;
    std::shared_ptr<const Bytes> previousContents[2];
    {
        std::lock_guard lock(g_cacheMutex);
        if (auto it = g_cache.find(rdescFile); it != g_cache.end()) {
            CacheEntry& e = it->second;
            if (e.stamps[0] == stamps[0] && e.stamps[1] == stamps[1]) {
                if (!e.contents[0]) {
                    e.pass = std::max(e.pass, pass);
                    return e.info;
                }
                previous = e.info;
                previousContents[0] = e.contents[0];
                previousContents[1] = e.contents[1];
            }
        }
    }
    timespec readAt{};
    ::clock_gettime(CLOCK_REALTIME, &readAt);
    auto attr = std::make_shared<Bytes>();
    auto rdesc = std::make_shared<Bytes>();
    if (!readFile(attrFile, 65536, *attr) || !readFile(rdescFile, kMaxDescriptorSize, *rdesc)) return nullptr;
    std::shared_ptr<const NodeInfo> info;
    if (previousContents[0] && *previousContents[0] == *attr && *previousContents[1] == *rdesc) {
        info = std::move(previous);
    } else if (auto parsed = parse(attrFile, *attr, *rdesc)) {
        info = std::make_shared<const NodeInfo>(std::move(*parsed));
    }
    CacheEntry e;
    e.stamps[0] = stamps[0];
    e.stamps[1] = stamps[1];
    e.info = info;
    e.pass = pass;
    if (!settledBy(stamps[0], readAt) || !settledBy(stamps[1], readAt)) {
        e.contents[0] = std::move(attr);
        e.contents[1] = std::move(rdesc);
    }
    std::lock_guard lock(g_cacheMutex);
    e.pass = std::max(e.pass, g_pass);
    g_cache.insert_or_assign(rdescFile, std::move(e));
    return info;
}

std::string hidrawDeviceDir(const Roots& r, std::string_view name) {
    std::string d = r.sysfs;
    d += "/class/hidraw/";
    d += name;
    d += "/device/";
    return d;
}

std::shared_ptr<const NodeInfo> hidrawInfo(const Roots& r, std::string_view name, std::uint64_t pass) {
    const std::string dir = hidrawDeviceDir(r, name);
    return nodeInfo(dir + "uevent", dir + "report_descriptor", parseHidraw, pass);
}

// socketPath ends in ".sock"; its .info and .rdesc lie beside it.
std::shared_ptr<const NodeInfo> virtualInfo(const std::string& socketPath, std::uint64_t pass) {
    if (!socketPath.ends_with(".sock")) return nullptr;
    const std::string_view stem(socketPath.data(), socketPath.size() - 5);
    std::string info(stem), rdesc(stem);
    info += ".info";
    rdesc += ".rdesc";
    return nodeInfo(info, rdesc, parseVirtual, pass);
}

// Names in dir ending in suffix, hidraw2 before hidraw10. Read straight from getdents64: a search
// lists two folders every second, and a directory stream costs three more system calls.
std::vector<std::string> sortedEntries(const std::string& dir, std::string_view suffix) {
    std::vector<std::string> names;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return names;
    alignas(dirent64) char buf[4096];
    for (;;) {
        const ssize_t n = ::getdents64(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const dirent64*>(buf + at);
            at += e->d_reclen;
            const std::string_view name(e->d_name);
            if (name == "." || name == ".." || !name.ends_with(suffix)) continue;
            names.emplace_back(name);
        }
    }
    ::close(fd);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return names;
}

int remainingMs(Clock::time_point deadline, bool infinite) {
    if (infinite) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return static_cast<int>(std::min<long long>(left, 1 << 30));
}

Clock::time_point deadlineFor(int timeoutMs) {
    return Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
}

class EventFd {
public:
    EventFd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~EventFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    EventFd(const EventFd&) = delete;
    EventFd& operator=(const EventFd&) = delete;
    int fd() const { return fd_; }
    void signal() {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto r = ::write(fd_, &one, sizeof one);
    }
    void clear() {
        std::uint64_t count;
        [[maybe_unused]] auto r = ::read(fd_, &count, sizeof count);
    }

private:
    int fd_;
};

int connectSocket(const std::string& socketPath);

// ---------------------------------------------------------------- open nodes

// Every collection opened on one node in this process shares one opening of the node, as each
// collection is a handle of its own elsewhere and the HID stack sorts the reports: a thread that
// waits for a report reads the node for every connection and hands each report to the
// connections of its collection, so a reader wakes only for its own collection's reports (an
// announcement listener does not wake for every answer to the requests of the vendor
// collection).
//
// One thread at a time waits in poll() on the node; the others wait on their own condition
// variable and are woken by the poller when a report of theirs arrives, or when it leaves the
// node to them. A listener (a read without time-out) leaves the node to the readers with a
// time-out while writes are going on: those readers wait for the answers and sort everything
// else on the way, and the listener takes the node over once writes have stopped for
// kListenerYield. A thread that reads the node outside poll() (a drain, a new opening) wakes the
// poller when it took something the poller may be waiting for: poll() would not see it.
constexpr std::size_t kQueuedReports = 64; // per connection, as hidraw's buffer
constexpr std::chrono::milliseconds kListenerYield{100};
constexpr unsigned kDatagramBatch = 8;
constexpr std::size_t kDatagramSize = kMaxReportSize + 2; // type byte, report, one byte to see a longer one

// Reports of one connection, oldest first; the oldest is dropped when full. The slots keep
// their storage, so a queue that runs does not allocate.
class ReportQueue {
public:
    bool empty() const { return count_ == 0; }
    const std::vector<std::uint8_t>& front() const { return slots_[head_]; }
    void pop() {
        head_ = (head_ + 1) % kQueuedReports;
        --count_;
    }
    void push(std::span<const std::uint8_t> report) {
        if (count_ == kQueuedReports) pop();
        slots_[(head_ + count_) % kQueuedReports].assign(report.begin(), report.end());
        ++count_;
    }
    void clear() { head_ = count_ = 0; }

private:
    std::array<std::vector<std::uint8_t>, kQueuedReports> slots_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

class NodeConnection;

class Node {
public:
    enum class Kind : std::uint8_t { Hidraw, Virtual };

    Node(Kind kind, std::string node, std::shared_ptr<const NodeInfo> info)
        : kind_(kind), node_(std::move(node)), info_(std::move(info)) {}
    ~Node() {
        if (writeFd_ >= 0 && writeFd_ != readFd_) ::close(writeFd_);
        if (readFd_ >= 0) ::close(readFd_);
    }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    Kind kind() const { return kind_; }
    bool valid() const { return wake_.fd() >= 0; }
    // Wakes the thread in poll(), which looks at its own state again.
    void wakePoller() { wake_.signal(); }
    const std::shared_ptr<const NodeInfo>& info() const { return info_; }

    // Opens what the connection needs and is not open yet: a hidraw node gets a read descriptor
    // and a write descriptor (one when both are asked for at once), a virtual device one socket.
    bool provide(bool read, bool write, bool exclusive);
    // The node cannot be used any more (its device went away), seen without waiting.
    bool gone();

    void join(NodeConnection& c);
    void leave(NodeConnection& c);

    template <class Ready>
    TransferResult waitFor(std::unique_lock<std::mutex>& lock, NodeConnection& c, int timeoutMs, Ready ready);
    // Takes what the node holds without waiting, sorted to the connections; stops early once
    // ready() holds (nullptr: reads everything). Called with the mutex held.
    void receive(const std::function<bool()>* ready);

    TransferResult write(NodeConnection& c, std::span<const std::uint8_t> report, int timeoutMs);

    std::mutex mutex;

private:
    void poll(std::unique_lock<std::mutex>& lock, NodeConnection& c, int timeoutMs, const std::function<bool()>& ready);
    bool receiveHidraw(const std::function<bool()>* ready);
    bool receiveVirtual(const std::function<bool()>* ready);
    void deliver(std::span<const std::uint8_t> report);
    void notifyActive();
    void setDead();
    TransferResult waitWritable(NodeConnection& c, int fd, Clock::time_point deadline, bool infinite);

    const Kind kind_;
    const std::string node_;
    const std::shared_ptr<const NodeInfo> info_;
    EventFd wake_;
    // Guarded by mutex.
    int readFd_ = -1;  // the virtual device's socket reads and writes
    int writeFd_ = -1;
    std::vector<NodeConnection*> members_;
    bool polling_ = false;
    bool received_ = false; // something was delivered or acknowledged since receive() began
    bool dead_ = false;
    Clock::time_point lastWrite_{};
    std::deque<std::uint8_t> acks_; // the virtual device's write acknowledgements
    NodeConnection* dropOnAck_ = nullptr; // its drain ends with the next acknowledgement
    std::unique_ptr<std::uint8_t[]> scratch_; // allocated at first read, pages touched as used
    // One write at a time (its acknowledgement is the next to come).
    std::mutex writeMutex_;
    std::vector<std::uint8_t> message_;
};

class NodeConnection final : public Connection {
public:
    NodeConnection(std::shared_ptr<Node> node, std::size_t index, std::string path, const OpenOptions& o)
        : node_(std::move(node)), canRead_(o.read), canWrite_(o.write) {
        descriptor_ = node_->info()->descriptor;
        attributes_ = node_->info()->attributes;
        index_ = index;
        path_ = std::move(path);
    }
    ~NodeConnection() override { node_->leave(*this); }
    bool valid() const { return abort_.fd() >= 0 && node_->valid(); }

    TransferResult read(std::span<std::uint8_t> buffer, std::size_t* received, int timeoutMs) override {
        if (received) *received = 0;
        if (!canRead_) return TransferResult::Failed; // as a node opened without read access
        std::unique_lock lock(node_->mutex);
        if (drainPending_) {
            // No write came after the drain: it is made now.
            drainPending_ = false;
            node_->receive(nullptr);
            queue_.clear();
        }
        const TransferResult r = node_->waitFor(lock, *this, timeoutMs, [this] { return !queue_.empty(); });
        if (r != TransferResult::Done) return r;
        const std::vector<std::uint8_t>& report = queue_.front();
        std::copy_n(report.begin(), std::min(report.size(), buffer.size()), buffer.begin());
        if (received) *received = report.size();
        queue_.pop();
        return TransferResult::Done;
    }

    TransferResult write(std::span<const std::uint8_t> report, int timeoutMs) override {
        if (!canWrite_ || report.empty() || report.size() > kMaxReportSize) return TransferResult::Failed;
        return node_->write(*this, report, timeoutMs);
    }

    void drainInput() override {
        std::lock_guard lock(node_->mutex);
        // A virtual device acknowledges a write before it answers it: what arrives before the
        // acknowledgement of this connection's next write is stale as well, and is dropped when
        // the acknowledgement comes, without a look at the socket now.
        if (canRead_ && node_->kind() == Node::Kind::Virtual) drainPending_ = true;
        else if (canRead_) node_->receive(nullptr);
        queue_.clear();
    }

    void abort() override {
        {
            std::lock_guard lock(node_->mutex);
            aborted_ = true;
        }
        abort_.signal();
        node_->wakePoller();
        cv_.notify_all();
    }

private:
    friend class Node;
    enum class Waiting : std::uint8_t { No, Active, Listener };

    std::shared_ptr<Node> node_;
    const bool canRead_;
    const bool canWrite_;
    EventFd abort_;
    // Guarded by the node's mutex.
    std::condition_variable cv_;
    ReportQueue queue_;
    bool aborted_ = false;
    bool drainPending_ = false;
    Waiting waiting_ = Waiting::No;
};

bool Node::provide(bool read, bool write, bool exclusive) {
    if (kind_ == Kind::Virtual) {
        if (readFd_ < 0) readFd_ = writeFd_ = connectSocket(node_.substr(std::strlen(kVirtualPrefix)));
        return readFd_ >= 0;
    }
    auto openNode = [&](int access) {
        const int fd = ::open(node_.c_str(), access | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) os::debugf("hid: cannot open %s: %s", node_.c_str(), std::strerror(errno));
        else if (exclusive && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    };
    const bool needRead = read && readFd_ < 0;
    const bool needWrite = write && writeFd_ < 0;
    if (needRead && needWrite) {
        const int fd = openNode(O_RDWR);
        if (fd < 0) return false;
        readFd_ = writeFd_ = fd;
    } else if (needRead) {
        if ((readFd_ = openNode(O_RDONLY)) < 0) return false;
    } else if (needWrite) {
        if ((writeFd_ = openNode(O_WRONLY)) < 0) return false;
    } else if (!read && !write && readFd_ < 0 && writeFd_ < 0) {
        // Neither access asked for: the node is still opened, as the open itself is the check.
        if ((readFd_ = openNode(O_RDONLY)) < 0) return false;
    }
    return true;
}

bool Node::gone() {
    if (dead_) return true;
    const int fd = readFd_ >= 0 ? readFd_ : writeFd_;
    if (fd < 0) return false;
    pollfd p{fd, static_cast<short>(kind_ == Kind::Virtual ? POLLRDHUP : 0), 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP));
}

void Node::join(NodeConnection& c) {
    // Reports that came before this opening are not its own: they go to the others first.
    if (readFd_ >= 0 && !dead_) receive(nullptr);
    members_.push_back(&c);
}

void Node::leave(NodeConnection& c) {
    std::lock_guard lock(mutex);
    std::erase(members_, &c);
    if (dropOnAck_ == &c) dropOnAck_ = nullptr;
}

void Node::setDead() {
    dead_ = true;
    for (NodeConnection* m : members_) m->cv_.notify_all();
}

void Node::notifyActive() {
    for (NodeConnection* m : members_)
        if (m->waiting_ == NodeConnection::Waiting::Active) m->cv_.notify_all();
}

template <class Ready>
TransferResult Node::waitFor(std::unique_lock<std::mutex>& lock, NodeConnection& c, int timeoutMs, Ready ready) {
    const bool listener = timeoutMs < 0;
    const auto deadline = deadlineFor(timeoutMs);
    std::function<bool()> readyFn = ready;
    for (;;) {
        if (c.aborted_) return TransferResult::Aborted;
        if (ready()) return TransferResult::Done;
        if (dead_) return TransferResult::Failed;
        const auto now = Clock::now();
        if (!listener && now >= deadline) return TransferResult::TimedOut;
        const auto quietFrom = lastWrite_ + kListenerYield;
        if (!polling_ && readFd_ >= 0 && (!listener || now >= quietFrom)) {
            poll(lock, c, remainingMs(deadline, listener), readyFn);
            continue;
        }
        c.waiting_ = listener ? NodeConnection::Waiting::Listener : NodeConnection::Waiting::Active;
        if (!listener) c.cv_.wait_until(lock, deadline);
        else if (polling_ || readFd_ < 0) c.cv_.wait_for(lock, kListenerYield);
        else c.cv_.wait_until(lock, quietFrom);
        c.waiting_ = NodeConnection::Waiting::No;
    }
}

void Node::poll(std::unique_lock<std::mutex>& lock, NodeConnection& c, int timeoutMs, const std::function<bool()>& ready) {
    polling_ = true;
    const int fd = readFd_;
    lock.unlock();
    (void)c; // an abort of its connection comes through wake_
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
    const int n = ::poll(p, 2, timeoutMs);
    const int err = errno;
    lock.lock();
    polling_ = false;
    if (n > 0 && p[1].revents) wake_.clear();
    if (n < 0 && err != EINTR) setDead();
    else if (n > 0 && p[0].revents) receive(&ready);
    // The node is free: a reader with a time-out that waited for it polls next.
    notifyActive();
}

void Node::receive(const std::function<bool()>* ready) {
    if (readFd_ < 0 || dead_) return;
    if (!scratch_) scratch_.reset(new std::uint8_t[kind_ == Kind::Virtual ? kDatagramBatch * kDatagramSize
                                                                        : kMaxReportSize + 1]);
    received_ = false;
    if (!(kind_ == Kind::Virtual ? receiveVirtual(ready) : receiveHidraw(ready))) setDead();
    if (polling_ && received_) wake_.signal(); // read beside another thread's poll()
}

bool Node::receiveHidraw(const std::function<bool()>* ready) {
    // hidraw hands over the report number first, and without numbered reports nothing there.
    const std::size_t shift = info_->descriptor.usesReportIds ? 0 : 1;
    std::uint8_t* buf = scratch_.get();
    for (;;) {
        buf[0] = 0;
        const ssize_t r = ::read(readFd_, buf + shift, kMaxReportSize + 1 - shift);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno == EAGAIN) return true;
        if (r <= 0) return false; // device gone
        deliver(std::span<const std::uint8_t>(buf, static_cast<std::size_t>(r) + shift));
        if (ready && (*ready)()) return true;
    }
}

bool Node::receiveVirtual(const std::function<bool()>* ready) {
    mmsghdr msgs[kDatagramBatch];
    iovec iov[kDatagramBatch];
    for (;;) {
        for (unsigned i = 0; i < kDatagramBatch; ++i) {
            iov[i] = {scratch_.get() + i * kDatagramSize, kDatagramSize};
            msgs[i] = {};
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
        const int n = ::recvmmsg(readFd_, msgs, kDatagramBatch, MSG_DONTWAIT, nullptr);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        bool empty = false;
        for (int i = 0; i < n; ++i) {
            const std::uint8_t* m = scratch_.get() + static_cast<std::size_t>(i) * kDatagramSize;
            const std::size_t len = msgs[i].msg_len;
            if (len == 0) {
                empty = true;
            } else if (m[0] == 'A') {
                acks_.push_back(len >= 2 ? m[1] : 0xFF);
                received_ = true;
                if (dropOnAck_) {
                    dropOnAck_->queue_.clear();
                    dropOnAck_ = nullptr;
                }
                notifyActive();
            } else if (m[0] == 'I' && len >= 2) {
                deliver(std::span<const std::uint8_t>(m + 1, len - 1));
            }
        }
        if (empty) {
            // An empty datagram and the end of the connection both read as 0 bytes.
            pollfd p{readFd_, POLLRDHUP, 0};
            if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return false;
        }
        // Fewer than asked for: the socket held no more.
        if (n < static_cast<int>(kDatagramBatch) || (ready && (*ready)())) return true;
    }
}

void Node::deliver(std::span<const std::uint8_t> report) {
    const int collection = info_->descriptor.collectionOfReport(report);
    if (collection < 0) return;
    for (NodeConnection* m : members_) {
        if (!m->canRead_ || m->index_ != static_cast<std::size_t>(collection)) continue;
        m->queue_.push(report);
        received_ = true;
        if (m->waiting_ != NodeConnection::Waiting::No) m->cv_.notify_all();
    }
}

TransferResult Node::waitWritable(NodeConnection& c, int fd, Clock::time_point deadline, bool infinite) {
    pollfd p[2] = {{c.abort_.fd(), POLLIN, 0}, {fd, POLLOUT, 0}};
    const int n = ::poll(p, 2, remainingMs(deadline, infinite));
    if (n < 0 && errno == EINTR) return TransferResult::Done;
    if (n < 0) return TransferResult::Failed;
    if (p[0].revents) return TransferResult::Aborted;
    if (n == 0) return TransferResult::TimedOut;
    if (p[1].revents & (POLLERR | POLLHUP | POLLNVAL) && !(p[1].revents & POLLOUT)) return TransferResult::Failed;
    return TransferResult::Done;
}

TransferResult Node::write(NodeConnection& c, std::span<const std::uint8_t> report, int timeoutMs) {
    std::lock_guard writing(writeMutex_);
    const bool infinite = timeoutMs < 0;
    const auto deadline = deadlineFor(timeoutMs);
    std::unique_lock lock(mutex);
    if (c.aborted_) return TransferResult::Aborted;
    if (dead_ || writeFd_ < 0) return TransferResult::Failed;
    lastWrite_ = Clock::now();
    const int fd = writeFd_;
    std::span<const std::uint8_t> out = report;
    if (kind_ == Kind::Virtual) {
        message_.assign(1, 'O');
        message_.insert(message_.end(), report.begin(), report.end());
        out = message_;
        acks_.clear(); // a late acknowledgement of an earlier, timed-out write
        if (c.drainPending_) {
            c.drainPending_ = false;
            dropOnAck_ = &c;
        }
    } else {
        lock.unlock(); // a hidraw write blocks until the device took the report
    }
    // Not sent: the drain it carried is made by the connection's next transfer.
    auto unsent = [&](TransferResult r) {
        if (!lock.owns_lock()) lock.lock();
        if (dropOnAck_ == &c) {
            dropOnAck_ = nullptr;
            c.drainPending_ = true;
        }
        return r;
    };
    for (;;) {
        const ssize_t s = kind_ == Kind::Virtual ? ::send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                                                 : ::write(fd, out.data(), out.size());
        if (s == static_cast<ssize_t>(out.size())) break;
        if (s < 0 && errno == EINTR) continue;
        if (s < 0 && errno == EAGAIN) {
            // The device is not taking reports; wait for room within the time-out.
            if (lock.owns_lock()) lock.unlock();
            const TransferResult w = waitWritable(c, fd, deadline, infinite);
            lock.lock();
            if (c.aborted_) return unsent(TransferResult::Aborted);
            if (w != TransferResult::Done) return unsent(w);
            if (kind_ == Kind::Hidraw) lock.unlock();
            continue;
        }
        if (kind_ == Kind::Virtual) setDead();
        return unsent(TransferResult::Failed);
    }
    if (kind_ == Kind::Hidraw) return TransferResult::Done;
    const TransferResult r = waitFor(lock, c, timeoutMs, [this] { return !acks_.empty(); });
    if (r != TransferResult::Done) return r;
    const bool ok = acks_.front() == 0;
    acks_.pop_front();
    return ok ? TransferResult::Done : TransferResult::Failed;
}

// The open nodes, for sharing: a node is shared while it is open and still the same device.
std::mutex g_nodesMutex;
std::unordered_map<std::string, std::weak_ptr<Node>> g_nodes;

std::shared_ptr<Node> sharedNode(Node::Kind kind, const std::string& node, const std::shared_ptr<const NodeInfo>& info) {
    std::lock_guard lock(g_nodesMutex);
    std::erase_if(g_nodes, [](const auto& kv) { return kv.second.expired(); });
    if (auto it = g_nodes.find(node); it != g_nodes.end()) {
        if (auto n = it->second.lock()) {
            std::lock_guard nodeLock(n->mutex);
            if (n->info() == info && !n->gone()) return n;
        }
    }
    auto n = std::make_shared<Node>(kind, node, info);
    g_nodes[node] = n;
    return n;
}

int connectSocket(const std::string& socketPath) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

Roots resolvedRoots() {
    Roots r = roots();
    if (r.sysfs.empty()) r.sysfs = "/sys";
    if (r.dev.empty()) r.dev = "/dev";
    r.virtualDir = virtualDeviceDir();
    return r;
}

} // namespace

void setRoots(const Roots& r) {
    std::lock_guard lock(g_rootsMutex);
    g_roots = r;
}

Roots roots() {
    std::lock_guard lock(g_rootsMutex);
    return g_roots;
}

std::string virtualDeviceDir() {
    Roots r = roots();
    if (!r.virtualDir.empty()) return r.virtualDir;
    if (const char* d = std::getenv("KAVREL_VHID_DIR"); d && *d) return d;
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) return std::string(x) + "/kavrel/virtual-hid";
    return "/run/user/" + std::to_string(::getuid()) + "/kavrel/virtual-hid";
}

ParsedPath parseInterfacePath(const std::string& path) {
    ParsedPath p;
    const auto q = path.rfind("?vid_");
    p.node = path.substr(0, q);
    if (q == std::string::npos) return p;
    const auto col = path.find("&col", q);
    if (col == std::string::npos) return p;
    int n = 0;
    std::size_t i = col + 4;
    for (; i < path.size() && i < col + 7 && path[i] >= '0' && path[i] <= '9'; ++i) n = n * 10 + (path[i] - '0');
    p.collection = n;
    return p;
}

std::vector<std::string> enumerateInterfaces() {
    const Roots r = resolvedRoots();
    std::uint64_t pass;
    {
        std::lock_guard lock(g_cacheMutex);
        pass = ++g_pass;
    }
    std::vector<std::string> out;
    std::string node;
    if (r.hidraw) {
        for (const std::string& name : sortedEntries(r.sysfs + "/class/hidraw", "")) {
            auto info = hidrawInfo(r, name, pass);
            if (!info) continue;
            node.assign(r.dev).append("/").append(name);
            for (std::size_t c = 0; c < info->descriptor.collections.size(); ++c)
                out.push_back(interfacePath(node, info->attributes, c));
        }
    }
    if (r.virtualDevices) {
        for (const std::string& name : sortedEntries(r.virtualDir, ".sock")) {
            node.assign(kVirtualPrefix).append(r.virtualDir).append("/").append(name);
            auto info = virtualInfo(node.substr(std::strlen(kVirtualPrefix)), pass);
            if (!info) continue;
            for (std::size_t c = 0; c < info->descriptor.collections.size(); ++c)
                out.push_back(interfacePath(node, info->attributes, c));
        }
    }
    // Nodes this search did not meet are gone (or lie under other roots): forget them.
    std::lock_guard lock(g_cacheMutex);
    std::erase_if(g_cache, [pass](const auto& kv) { return kv.second.pass < pass; });
    return out;
}

bool probeInterface(const std::string& path) {
    const ParsedPath p = parseInterfacePath(path);
    if (p.node.starts_with(kVirtualPrefix)) {
        const int fd = connectSocket(p.node.substr(std::strlen(kVirtualPrefix)));
        if (fd < 0) return false;
        ::close(fd);
        return true;
    }
    if (!p.node.starts_with('/')) return false; // also the blanked path " " of a lost channel
    const int fd = ::open(p.node.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::unique_ptr<Connection> openInterface(const std::string& path, const OpenOptions& options) {
    const ParsedPath p = parseInterfacePath(path);
    if (p.collection < 1) return nullptr;
    const auto index = static_cast<std::size_t>(p.collection - 1);
    std::shared_ptr<const NodeInfo> info;
    Node::Kind kind = Node::Kind::Hidraw;
    if (p.node.starts_with(kVirtualPrefix)) {
        info = virtualInfo(p.node.substr(std::strlen(kVirtualPrefix)), 0);
        kind = Node::Kind::Virtual;
    } else {
        if (!p.node.starts_with('/')) return nullptr;
        info = hidrawInfo(resolvedRoots(), hidrawName(p.node), 0);
    }
    if (!info || index >= info->descriptor.collections.size()) return nullptr;
    // An exclusive opening keeps its node to itself.
    auto node = options.exclusive ? std::make_shared<Node>(kind, p.node, info) : sharedNode(kind, p.node, info);
    auto c = std::make_unique<NodeConnection>(node, index, path, options);
    if (!c->valid()) return nullptr;
    std::lock_guard lock(node->mutex);
    if (!node->provide(options.read, options.write, options.exclusive)) return nullptr;
    node->join(*c);
    return c;
}

} // namespace kavrel::hid
