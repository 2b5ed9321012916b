/*
 * Serves each configured device either as a listening seqpacket socket with .rdesc and .info files
 * beside it, or as a uhid node, and drives everything from one ppoll loop in run(). Each pass
 * rebuilds the poll set from standard input, the listeners, the connections and the uhid nodes,
 * waits with the stop signals unmasked, then dispatches. Output reports, whether tagged 'O' from a
 * client or read from uhid, go through handleOutputReport. It applies the device's faults, feeds
 * the firmware and queues an Ack, an Input answer and perhaps an Unplug on events_, timed by
 * transferDone. Every event carries the device generation current when it was queued, so events
 * queued before an unplug never run after it. Standard input is cut into lines for command(),
 * whose replies go to standard output.
 */
#include "kavrel/sim/emulator.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "kavrel/sim/descriptor.h"
#include "kavrel/sim/frame_view.h"

namespace kavrel::sim {

namespace {

// Set by the signal handler and read at the top of each run() pass; volatile sig_atomic_t so a
// handler may write it.
volatile sig_atomic_t g_stopSignal = 0;
// While false, ppoll gets no mask and the process's signal mask stays as it is during the wait.
bool g_handlersInstalled = false;
// The mask ppoll installs while it waits: the mask before installStopSignalHandlers, minus the
// three stop signals.
sigset_t g_waitMask;

void onStopSignal(int) { g_stopSignal = 1; }

// First byte of every seqpacket message: 'O' is a client's output report, 'A' an acknowledgement
// with one result byte (0 taken, 1 failed), 'I' an input report.
constexpr std::uint8_t kMsgOutput = 'O';
// Buffered standard input beyond this size with no newline yet is discarded.
constexpr std::size_t kMaxCommandLine = 65536;
// How early a timed wait ends under the USB timing model; the remaining time is polled with a zero
// timeout.
constexpr std::chrono::nanoseconds kSpinWindow = std::chrono::microseconds(150);
constexpr std::uint8_t kMsgAck = 'A';
constexpr std::uint8_t kMsgInput = 'I';
// The poll loop's owner tag of a device's uhid node (connection ids start at 1, 0 is the listener).
constexpr std::uint64_t kUhidOwner = UINT64_MAX;
constexpr std::size_t kMaxInputReport = 4096; // as much as uhid takes in one report

// Two lowercase digits per byte with no separators: {0x04, 0xAB} gives "04ab".
std::string hex(const std::uint8_t* p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        s.push_back(digits[p[i] >> 4]);
        s.push_back(digits[p[i] & 0xF]);
    }
    return s;
}
std::string hex(const std::vector<std::uint8_t>& v) { return hex(v.data(), v.size()); }

std::string jsonString(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += buf;
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

// The temporary is in the same folder and carries the pid, so the rename stays on one filesystem
// and readers see either the old file or the complete new one. On any failure the temporary is
// removed and path is left as it was.
bool writeFileAtomically(const std::string& path, const std::string& content, std::string& error) {
    const std::string tmp = path + ".tmp." + std::to_string(getpid());
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f.write(content.data(), static_cast<std::streamsize>(content.size()));
        f.flush();
        if (!f) {
            error = "cannot write " + tmp;
            std::remove(tmp.c_str());
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + tmp + " to " + path + ": " + std::strerror(errno);
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

// Creates each prefix that ends before a '/', then the whole path: "/run/a/b" gives "/run",
// "/run/a", "/run/a/b". New folders get mode 0700; folders that already exist keep theirs.
bool makeDirs(const std::string& dir, std::string& error) {
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        partial = dir.substr(0, pos);
        // Only an empty dir yields an empty prefix; it then fails the stat below.
        if (partial.empty()) continue;
        if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot create " + partial + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat st {};
    // EEXIST is also returned when a plain file has the name, so the result is checked as a
    // folder.
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = dir + " is not a folder";
        return false;
    }
    return true;
}

// sun_path must hold the path and its terminating NUL; a longer path is refused rather than cut
// short.
bool fillAddress(sockaddr_un& addr, const std::string& path) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Splits on spaces, tabs and carriage returns, so CRLF lines work and runs of separators give no
// empty words: "input  pad 0401\r" gives input, pad, 0401.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> w;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
        if (j > i) w.push_back(line.substr(i, j - i));
        i = j;
    }
    return w;
}

} // namespace

// SIGPIPE is ignored as well; socket sends also pass MSG_NOSIGNAL.
void installStopSignalHandlers() {
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGHUP);
    // The signals stay blocked except inside ppoll, so none is lost between a check and the wait.
    sigprocmask(SIG_BLOCK, &block, &g_waitMask);
    // The saved mask is the process's mask before blocking, so only the three stop signals are
    // opened for the wait.
    sigdelset(&g_waitMask, SIGTERM);
    sigdelset(&g_waitMask, SIGINT);
    sigdelset(&g_waitMask, SIGHUP);
    g_handlersInstalled = true;
}

// One Device per option entry, in order. Its index in devices_ is the number events use, and its
// stem (the model name) names both its files and its command target. Nothing is plugged until
// start().
Emulator::Emulator(Options options) : options_(std::move(options)) {
    for (const DeviceOptions& o : options_.devices) {
        Device d;
        d.options = o;
        d.firmware = std::make_unique<Firmware>(o.firmware);
        d.stem = std::string(modelName(o.firmware.model));
        devices_.push_back(std::move(d));
    }
}

Emulator::~Emulator() {
    for (Device& d : devices_) unplug(d);
}

// A failed plug unplugs every device again, including those plugged before it; error holds the
// first failure.
bool Emulator::start(std::string& error) {
    if (!makeDirs(options_.dir, error)) return false;
    for (Device& d : devices_)
        if (!plug(d, error)) {
            for (Device& other : devices_) unplug(other);
            return false;
        }
    return true;
}

bool Emulator::plugUhid(Device& d, std::string& error) {
    // The pid and stem make each emulator's devices distinct in sysfs.
    const std::string phys = "kavrel-devsim-" + std::to_string(getpid()) + "/" + d.stem;
    d.uhid = UhidDevice::create(kUhidNode, identityOf(d.options.firmware),
                                reportDescriptor(d.options.firmware.model), phys, error);
    if (!d.uhid) {
        error = d.stem + ": " + error;
        return false;
    }
    // Users give themselves access to this node (the udev rule matches USB devices only).
    std::fprintf(stderr, "kavrel-devsim: %s is %s\n", d.stem.c_str(), d.uhid->hidrawNode().c_str());
    // A fresh plug starts with both endpoints free in the timing model.
    d.outFree = d.inFree = Clock::time_point{};
    return true;
}

bool Emulator::plug(Device& d, std::string& error) {
    if (options_.uhid) return plugUhid(d, error);
    const std::string base = options_.dir + "/" + d.stem;
    const std::string sockPath = base + ".sock";
    // A hidden name with the pid, in the same folder, so the later rename replaces nothing another
    // process is binding.
    const std::string tmpPath = options_.dir + "/." + d.stem + ".sock." + std::to_string(getpid());
    sockaddr_un addr{}, tmpAddr{};
    if (!fillAddress(addr, sockPath) || !fillAddress(tmpAddr, tmpPath)) {
        error = "socket path too long: " + sockPath;
        return false;
    }
    // A socket left by an emulator that was killed is removed; a live one means the device is
    // already served.
    if (access(sockPath.c_str(), F_OK) == 0) {
        // Connecting succeeds only when a process is listening; a stale socket file refuses the
        // connect and is unlinked.
        const int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        const bool live = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (probe >= 0) close(probe);
        if (live) {
            error = "device " + d.stem + " is already served at " + sockPath;
            return false;
        }
        unlink(sockPath.c_str());
    }

    const Identity id = identityOf(d.options.firmware);
    const auto rdesc = reportDescriptor(d.options.firmware.model);
    // The side files are written before the socket appears, so a client that sees the .sock can
    // already read them.
    char info[256];
    std::snprintf(info, sizeof info, "vid=%04x\npid=%04x\nversion=%04x\nname=%s\n", id.vid, id.pid, id.version,
                  id.name.c_str());
    if (!writeFileAtomically(base + ".rdesc", std::string(rdesc.begin(), rdesc.end()), error) ||
        !writeFileAtomically(base + ".info", info, error))
        return false;

    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // Removes a leftover temporary with the same pid, which would make bind fail.
    unlink(tmpPath.c_str());
    // Bound under a temporary name and renamed, so the socket appears complete and listening.
    if (bind(fd, reinterpret_cast<sockaddr*>(&tmpAddr), sizeof tmpAddr) != 0 || listen(fd, 16) != 0 ||
        rename(tmpPath.c_str(), sockPath.c_str()) != 0) {
        error = "cannot serve " + sockPath + ": " + std::strerror(errno);
        close(fd);
        unlink(tmpPath.c_str());
        return false;
    }
    d.listenFd = fd;
    d.outFree = d.inFree = Clock::time_point{};
    return true;
}

// Does nothing for a device that is not plugged. Every path out of a plugged device bumps the
// generation, so Ack, Input and Unplug events queued earlier are dropped in runEvent.
void Emulator::unplug(Device& d) {
    if (!d.plugged()) return;
    if (d.uhid) {
        d.uhid.reset(); // the kernel removes the hidraw node at once
        ++d.generation;
        return;
    }
    // Connections still waiting in the backlog are closed like the others, not reset.
    acceptConnections(d);
    const std::string base = options_.dir + "/" + d.stem;
    // The socket goes first: a device counts as present while its socket exists.
    unlink((base + ".sock").c_str());
    close(d.listenFd);
    d.listenFd = -1;
    for (Connection& c : d.connections)
        if (c.fd >= 0) close(c.fd);
    d.connections.clear();
    unlink((base + ".rdesc").c_str());
    unlink((base + ".info").c_str());
    ++d.generation;
}

Emulator::Device* Emulator::findDevice(std::string_view name, std::string& error) {
    for (Device& d : devices_)
        if (d.stem == name) return &d;
    error = "no device '" + std::string(name) + "'";
    return nullptr;
}

// Goes to stderr with write(2), unbuffered, so trace lines do not interleave with partly flushed
// stdio output. KAVREL_DEBUG is read once per process.
void Emulator::trace(const Device& d, const char* what, const std::uint8_t* bytes, std::size_t n) const {
    static const bool debug = [] {
        const char* v = std::getenv("KAVREL_DEBUG");
        return v && std::string_view(v) == "1";
    }();
    if (!options_.verbose && !debug) return;
    const std::string line = "kavrel-devsim: " + d.stem + " " + what + " " + hex(bytes, n) + "\n";
    (void)!write(STDERR_FILENO, line.data(), line.size());
}

// Returns when a transfer that can start at ready ends and marks the endpoint busy until then.
// With a 1 ms interval, endpoint free at t=5 and ready at t=3: start 5, result 6. Ready at 10:
// result 11. An interval of 0 returns ready and leaves endpointFree unchanged.
Clock::time_point Emulator::transferDone(Clock::time_point& endpointFree, Clock::time_point ready) {
    if (options_.usbIntervalMs == 0) return ready;
    const Clock::time_point start = std::max(ready, endpointFree);
    endpointFree = start + std::chrono::milliseconds(options_.usbIntervalMs);
    return endpointFree;
}

void Emulator::schedule(Clock::time_point due, Event ev) {
    // Runs at once only when nothing is pending, so an immediate event never overtakes an earlier
    // one. Otherwise it joins the multimap, where equal times keep insertion order.
    if (due <= Clock::now() && events_.empty()) {
        runEvent(ev);
        return;
    }
    events_.emplace(due, std::move(ev));
    runDueEvents();
}

void Emulator::runDueEvents() {
    // An Unplug event clears connections; callers look connections up again by id afterwards.
    while (!events_.empty() && events_.begin()->first <= Clock::now()) {
        Event ev = std::move(events_.begin()->second);
        events_.erase(events_.begin());
        runEvent(ev);
    }
}

void Emulator::runEvent(Event& ev) {
    Device& d = devices_[ev.device];
    // A stale generation or an unplugged device drops the event.
    if (ev.generation != d.generation || !d.plugged()) return;
    switch (ev.kind) {
    case EventKind::Ack:
        // An Ack reaches only the connection with that id; if it has closed, the Ack is lost. uhid
        // devices have no connections, so their Acks go nowhere.
        for (Connection& c : d.connections)
            if (c.id == ev.connection) sendTo(c, std::move(ev.message));
        break;
    case EventKind::Input: sendInput(d, std::move(ev.message)); break;
    case EventKind::Unplug: unplug(d); break;
    }
}

// msg starts with the 'I' tag; uhid is given only the report bytes after it. Every connection gets
// its own copy.
void Emulator::sendInput(Device& d, std::vector<std::uint8_t> msg) {
    trace(d, "in ", msg.data() + 1, msg.size() - 1);
    if (d.uhid) {
        if (!d.uhid->sendInput(std::span(msg).subspan(1))) trace(d, "input refused", msg.data() + 1, msg.size() - 1);
        return;
    }
    // A connect that completed before this report gets it, as an open hidraw node would.
    acceptConnections(d);
    for (Connection& c : d.connections) sendTo(c, msg);
}

void Emulator::sendTo(Connection& c, std::vector<std::uint8_t> msg) {
    if (c.fd < 0) return;
    // Sends directly only when nothing is queued, so messages stay in order.
    if (c.queue.empty()) {
        const ssize_t n = send(c.fd, msg.data(), msg.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) return;
        // Any error other than a full socket closes the connection.
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            close(c.fd);
            c.fd = -1; // swept from the list by the poll loop
            return;
        }
    }
    // A client that does not read loses its oldest input reports, as a full hidraw buffer does;
    // write acknowledgements are never dropped.
    if (msg[0] == kMsgInput) {
        std::size_t inputs = 0;
        for (const auto& m : c.queue) inputs += m[0] == kMsgInput;
        if (inputs >= kMaxQueuedReports) {
            auto oldest = std::find_if(c.queue.begin(), c.queue.end(),
                                       [](const auto& m) { return m[0] == kMsgInput; });
            c.queue.erase(oldest);
        }
    }
    c.queue.push_back(std::move(msg));
}

// Sends queued messages in order until the socket is full, then stops; the poll loop asks for
// POLLOUT again while the queue is non-empty.
void Emulator::flush(Connection& c) {
    while (c.fd >= 0 && !c.queue.empty()) {
        const auto& m = c.queue.front();
        const ssize_t n = send(c.fd, m.data(), m.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            close(c.fd);
            c.fd = -1;
            return;
        }
        c.queue.pop_front();
    }
}

// The listener is non-blocking, so accept4 fails once the backlog is empty and the loop ends. Ids
// come from one counter across all devices and are never reused.
void Emulator::acceptConnections(Device& d) {
    for (;;) {
        const int fd = accept4(d.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        d.connections.push_back(Connection{fd, nextConnection_++, {}});
    }
}

void Emulator::receive(std::size_t di, Connection& conn) {
    // Only the id is kept: handling a report can run an Unplug that clears d.connections, so the
    // connection is looked up again on each pass.
    const std::uint64_t id = conn.id;
    // At most 64 messages per call, so one busy client cannot hold up the others.
    for (int budget = 0; budget < 64; ++budget) {
        Device& d = devices_[di];
        auto it = std::find_if(d.connections.begin(), d.connections.end(),
                               [id](const Connection& c) { return c.id == id && c.fd >= 0; });
        if (it == d.connections.end()) return;
        std::uint8_t buf[512];
        // MSG_TRUNC makes recv return the message's full length even when it is longer than buf,
        // which the length check below relies on.
        const ssize_t n = recv(it->fd, buf, sizeof buf, MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
            close(it->fd);
            it->fd = -1;
            return;
        }
        if (n == 0) { // the client closed the connection
            close(it->fd);
            it->fd = -1;
            return;
        }
        const std::size_t len = static_cast<std::size_t>(n);
        if (buf[0] != kMsgOutput || len < 2 || len > sizeof buf) {
            // Not a message a client sends, or longer than any report: refused as a failed write.
            trace(d, "bad message", buf, std::min(len, sizeof buf));
            sendTo(*it, {kMsgAck, 1});
            continue;
        }
        // The report is passed on without its 'O' tag.
        handleOutputReport(di, id, buf + 1, len - 1);
    }
}

// conn is the client's id, or 0 for a uhid device.
void Emulator::handleOutputReport(std::size_t di, std::uint64_t conn, const std::uint8_t* report, std::size_t n) {
    Device& d = devices_[di];
    const Clock::time_point now = Clock::now();
    const Model model = d.options.firmware.model;
    // The Ack carries the generation at the time it was queued.
    auto ack = [&](Clock::time_point due, std::uint8_t result) {
        schedule(due, Event{EventKind::Ack, di, d.generation, conn, {kMsgAck, result}});
    };

    if (report[0] != kVendorReportId) {
        // The keyboard's LED report is taken (and has no effect here); no other report exists.
        const bool led = model == Model::Keyboard && report[0] == kKeyboardLedReportId &&
                         n == kKeyboardLedReportSize;
        trace(d, led ? "led" : "unknown report", report, n);
        ack(transferDone(d.outFree, now), led ? 0 : 1);
        return;
    }

    // Only vendor reports are numbered, from 1, matching the frame numbers in Faults; wrong-length
    // and failWrite frames are counted too.
    const std::uint64_t frame = ++d.frames;
    const Faults& f = d.options.faults;
    trace(d, ("out #" + std::to_string(frame)).c_str(), report, n);
    FrameLogEntry entry;
    entry.out.assign(report, report + n);
    // The Ack is due once the out endpoint has finished the transfer.
    const Clock::time_point written = transferDone(d.outFree, now);
    Clock::time_point last = written;

    if (n != kReportSize || f.failWrite.count(frame)) {
        // A report of the wrong length is not one the device can take.
        ack(written, 1);
    } else {
        ack(written, 0);
        // With noAnswerFirst 2, frames 1 and 2 are acknowledged but never reach the firmware, and
        // their log entries keep an empty answer (null in the dump); frame 3 is answered.
        if (!f.noAnswer && frame > f.noAnswerFirst) {
            Report request{};
            std::copy_n(report, kReportSize, request.begin());
            // A lighting chunk at address 0 starts a frame: the one before is complete.
            if (showFrames_ && report[3] == command::kLightingFrame && report[5] == 0 && report[6] == 0 &&
                !d.firmware->lightingFrame().empty() && now - d.frameShown >= std::chrono::milliseconds(100)) {
                // Shown at most every 100 ms, and before handle() runs, so the previous, complete
                // frame is printed.
                d.frameShown = now;
                std::fprintf(stderr, "%s\n", frameLine(d.stem, d.firmware->lightingFrame()).c_str());
            }
            // statusFF wins over statusFE; either way the firmware is not called and its memory is
            // unchanged.
            Report answer = f.statusFF.count(frame)   ? Firmware::answerWithStatus(request, status::kBadChecksum)
                            : f.statusFE.count(frame) ? Firmware::answerWithStatus(request, status::kRejected)
                                                      : d.firmware->handle(request);
            entry.in.assign(answer.begin(), answer.end());
            std::vector<std::uint8_t> msg{kMsgInput};
            msg.insert(msg.end(), answer.begin(), answer.end());
            if (f.lateAnswer.count(frame)) {
                // A late answer does not hold up the endpoint for the answers that follow it.
                Clock::time_point free = written + std::chrono::milliseconds(kLateAnswerMs);
                last = transferDone(free, free);
            } else {
                // The answer waits for the in endpoint after the write. With a 1 ms interval and
                // the in endpoint idle, written = t+1 gives an answer at t+2.
                last = transferDone(d.inFree, written);
            }
            schedule(last, Event{EventKind::Input, di, d.generation, 0, std::move(msg)});
        }
    }
    d.log.push_back(std::move(entry));
    // The log keeps the newest kMaxLogEntries frames; older ones are removed and counted in
    // logDropped.
    if (d.log.size() > kMaxLogEntries) {
        d.log.pop_front();
        ++d.logDropped;
    }
    if (f.disconnectAfter.count(frame))
        events_.emplace(last, Event{EventKind::Unplug, di, d.generation, 0, {}});
}

// The caller must walk indices from the end, since erasing shifts later entries.
void Emulator::closeConnection(Device& d, std::size_t index) {
    if (d.connections[index].fd >= 0) close(d.connections[index].fd);
    d.connections.erase(d.connections.begin() + static_cast<std::ptrdiff_t>(index));
}

std::string Emulator::command(std::string_view line) {
    // Each command needs its exact word count; any other form falls through to "unknown command".
    // An empty line returns "" and no reply is printed.
    const auto w = words(line);
    if (w.empty()) return "";
    std::string error;
    if (w[0] == "quit" && w.size() == 1) {
        stop_ = true;
        return "ok";
    }
    if (w[0] == "frame" && w.size() == 2) {
        Device* d = findDevice(w[1], error);
        if (!d) return "error: " + error;
        return frameLine(d->stem, d->firmware->lightingFrame());
    }
    if (w[0] == "dump" && w.size() <= 2) {
        // A file argument overrides the configured dump file; with neither, the JSON itself is the
        // reply.
        const std::string file = w.size() == 2 ? std::string(w[1]) : options_.dumpFile;
        if (file.empty()) {
            // One reply line: the dump's line breaks are only whitespace between tokens.
            std::string json = dumpJson();
            std::replace(json.begin(), json.end(), '\n', ' ');
            while (!json.empty() && json.back() == ' ') json.pop_back();
            return json;
        }
        return writeDump(file, error) ? "ok" : "error: " + error;
    }
    if ((w[0] == "plug" || w[0] == "unplug") && w.size() == 2) {
        Device* d = findDevice(w[1], error);
        if (!d) return "error: " + error;
        if (w[0] == "unplug") {
            if (!d->plugged()) return "error: " + d->stem + " is not plugged in";
            unplug(*d);
            return "ok";
        }
        if (d->plugged()) return "error: " + d->stem + " is already plugged in";
        return plug(*d, error) ? "ok" : "error: " + error;
    }
    // The third word is hex pairs, report id first: "0301" sends report 3 with one byte 0x01. At
    // most kMaxInputReport bytes; the report waits for the in endpoint.
    if (w[0] == "input" && w.size() == 3) {
        Device* d = findDevice(w[1], error);
        if (!d) return "error: " + error;
        if (!d->plugged()) return "error: " + d->stem + " is not plugged in";
        const std::string h(w[2]);
        const std::string bad = "error: bad report '" + h + "' (hex bytes, report id first)";
        if (h.empty() || h.size() % 2 != 0 || h.size() > 2 * kMaxInputReport) return bad;
        std::vector<std::uint8_t> msg{kMsgInput};
        for (std::size_t i = 0; i < h.size(); i += 2) {
            char* end = nullptr;
            const std::string byte = h.substr(i, 2);
            const unsigned long v = std::strtoul(byte.c_str(), &end, 16);
            // strtoul would accept a leading sign or space, and *end must be NUL, so each pair is
            // exactly two hex digits.
            if (*end != '\0' || byte[0] == '-' || byte[0] == '+' || byte[0] == ' ') return bad;
            msg.push_back(static_cast<std::uint8_t>(v));
        }
        const std::size_t di = static_cast<std::size_t>(d - devices_.data());
        schedule(transferDone(d->inFree, Clock::now()), Event{EventKind::Input, di, d->generation, 0, std::move(msg)});
        return "ok";
    }
    if (w[0] == "announce" && w.size() == 3) {
        Device* d = findDevice(w[1], error);
        if (!d) return "error: " + error;
        if (!d->plugged()) return "error: " + d->stem + " is not plugged in";
        std::string_view u = w[2];
        // The usage is hex, with or without 0x, at most 0xFFFF.
        if (u.starts_with("0x") || u.starts_with("0X")) u.remove_prefix(2);
        unsigned long usage = 0;
        char* end = nullptr;
        const std::string us(u);
        usage = std::strtoul(us.c_str(), &end, 16);
        if (us.empty() || *end != '\0' || usage > 0xFFFF) return "error: bad usage '" + std::string(w[2]) + "'";
        const std::size_t di = static_cast<std::size_t>(d - devices_.data());
        d->announcements.push_back(static_cast<std::uint16_t>(usage));
        // The usage and then its release, as a consumer control reports a key press.
        Clock::time_point due = Clock::now();
        // The press and its release take consecutive slots on the in endpoint: with a 1 ms
        // interval and an idle endpoint at t, the press is due at t+1 and the release at t+2. With
        // no timing model both are due at once.
        for (std::uint16_t value : {static_cast<std::uint16_t>(usage), std::uint16_t{0}}) {
            std::vector<std::uint8_t> msg{kMsgInput};
            const auto r = consumerReport(value);
            msg.insert(msg.end(), r.begin(), r.end());
            due = transferDone(d->inFree, due);
            schedule(due, Event{EventKind::Input, di, d->generation, 0, std::move(msg)});
        }
        return "ok";
    }
    return "error: unknown command '" + std::string(line) + "'";
}

// Numbers are decimal and memory is hex. Line breaks fall only between tokens, which lets
// command() join the dump into one line. An entry with no answer gets "in": null.
std::string Emulator::dumpJson() const {
    std::ostringstream o;
    o << "{";
    bool firstDevice = true;
    for (const Device& d : devices_) {
        const Identity id = identityOf(d.options.firmware);
        const Firmware& fw = *d.firmware;
        o << (firstDevice ? "" : ",") << "\n" << jsonString(d.stem) << ": {";
        firstDevice = false;
        o << "\"name\": " << jsonString(d.stem) << ", \"vid\": " << id.vid << ", \"pid\": " << id.pid
          << ", \"version\": " << id.version << ", \"plugged\": " << (d.plugged() ? "true" : "false")
          << ", \"keySlots\": " << unsigned{fw.config().keySlots}
          << ", \"macroUnits\": " << unsigned{fw.config().macroUnits} << ", \"sensor\": " << fw.config().sensor
          << ", \"inSession\": " << (fw.inSession() ? "true" : "false") << ", \"frameCount\": " << d.frames
          << ", \"logDropped\": " << d.logDropped << ", \"lightingFrames\": " << fw.lightingFramesStarted()
          << ",\n \"memory\": {\"info\": \"" << hex(fw.info()) << "\", \"records\": \"" << hex(fw.records())
          << "\", \"defaultKeys\": \"" << hex(fw.defaultKeys()) << "\", \"keyBlocks\": \"" << hex(fw.keyBlocks())
          << "\", \"macro\": \"" << hex(fw.macroImage()) << "\", \"recoil\": \"" << hex(fw.recoilImage())
          << "\", \"lighting\": \"" << hex(fw.lightingFrame()) << "\"},\n \"announcements\": [";
        for (std::size_t i = 0; i < d.announcements.size(); ++i) o << (i ? ", " : "") << d.announcements[i];
        o << "],\n \"log\": [";
        bool firstEntry = true;
        for (const FrameLogEntry& e : d.log) {
            o << (firstEntry ? "" : ",") << "\n  {\"out\": \"" << hex(e.out) << "\", \"in\": ";
            firstEntry = false;
            if (e.in.empty())
                o << "null}";
            else
                o << "\"" << hex(e.in) << "\"}";
        }
        o << "]}";
    }
    o << "\n}\n";
    std::string s = o.str();
    return s;
}

bool Emulator::writeDump(const std::string& path, std::string& error) const {
    return writeFileAtomically(path, dumpJson(), error);
}

// Reads one chunk per call. End of input or a read error stops polling standard input; an
// unfinished last line gets a newline so it still runs.
void Emulator::readStdin() {
    char buf[4096];
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        stdinOpen_ = false;
        if (!stdinBuffer_.empty()) stdinBuffer_.push_back('\n'); // a last line without newline
        if (options_.exitOnEof) stop_ = true;
    } else {
        stdinBuffer_.append(buf, static_cast<std::size_t>(n));
        // A line that outgrows kMaxCommandLine without a newline is dropped, and an error line is
        // printed in its place.
        if (stdinBuffer_.size() > kMaxCommandLine && stdinBuffer_.find('\n') == std::string::npos) {
            stdinBuffer_.clear();
            std::fputs("error: command line too long\n", stdout);
            std::fflush(stdout);
        }
    }
    std::size_t nl;
    // Once "quit" sets stop_, the remaining lines stay in the buffer and are not run.
    while (!stop_ && (nl = stdinBuffer_.find('\n')) != std::string::npos) {
        const std::string line = stdinBuffer_.substr(0, nl);
        stdinBuffer_.erase(0, nl + 1);
        const std::string reply = command(line);
        if (reply.empty()) continue;
        std::fwrite(reply.data(), 1, reply.size(), stdout);
        if (reply.back() != '\n') std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}

// Each pass runs due events, sweeps closed connections, rebuilds the poll set, waits until the
// next event (at most 100 ms), then handles every ready descriptor. Only a ppoll failure returns
// 1.
int Emulator::run() {
    // Owners are recorded by device index and connection id, not by pointer, because handling one
    // descriptor can change the connection lists.
    struct Ready {
        std::size_t device;
        std::uint64_t connection; // 0: the listening socket
        short revents;
    };
    std::vector<pollfd> fds;
    std::vector<Ready> owners;
    while (!stop_) {
        // The stop signals are blocked outside ppoll, so one that arrives after this check stays
        // pending, interrupts the wait with EINTR and is seen on the next pass.
        if (g_stopSignal) break;
        if (parent_ != 0 && getppid() != parent_) break;
        runDueEvents();
        for (Device& d : devices_)
            for (std::size_t i = d.connections.size(); i-- > 0;)
                if (d.connections[i].fd < 0) closeConnection(d, i);

        fds.clear();
        owners.clear();
        if (stdinOpen_) {
            fds.push_back({STDIN_FILENO, POLLIN, 0});
            owners.push_back({SIZE_MAX, 0, 0});
        }
        for (std::size_t di = 0; di < devices_.size(); ++di) {
            Device& d = devices_[di];
            if (!d.plugged()) continue;
            if (d.uhid) {
                fds.push_back({d.uhid->fd(), POLLIN, 0});
                owners.push_back({di, kUhidOwner, 0});
                continue;
            }
            fds.push_back({d.listenFd, POLLIN, 0});
            owners.push_back({di, 0, 0});
            for (const Connection& c : d.connections) {
                // POLLOUT is asked for only while messages are queued; otherwise a writable socket
                // would wake the loop at once.
                fds.push_back({c.fd, static_cast<short>(POLLIN | (c.queue.empty() ? 0 : POLLOUT)), 0});
                owners.push_back({di, c.id, 0});
            }
        }
        // Wake at least every 100 ms to notice a parent that has gone.
        auto wait = std::chrono::nanoseconds(std::chrono::milliseconds(100));
        if (!events_.empty()) {
            auto left = std::max(std::chrono::nanoseconds(0),
                                 std::chrono::nanoseconds(events_.begin()->first - Clock::now()));
            // Under the USB timing model a timed wake-up comes tens of microseconds late, which adds
            // up over thousands of reports; the wait ends early and the rest is polled.
            if (options_.usbIntervalMs > 0) left = left <= kSpinWindow ? std::chrono::nanoseconds(0) : left - kSpinWindow;
            wait = std::min(wait, left);
        }
        timespec ts{static_cast<time_t>(wait.count() / 1000000000), static_cast<long>(wait.count() % 1000000000)};
        const int rc = ppoll(fds.data(), fds.size(), &ts, g_handlersInstalled ? &g_waitMask : nullptr);
        if (rc < 0) {
            if (errno == EINTR) continue;
            std::perror("kavrel-devsim: ppoll");
            return 1;
        }
        // revents are copied out first, because the handlers below can change the devices and
        // their connections.
        for (std::size_t i = 0; i < fds.size(); ++i) owners[i].revents = fds[i].revents;
        runDueEvents();
        for (const Ready& r : owners) {
            // After "quit", the remaining ready descriptors of this pass are skipped.
            if (r.revents == 0 || stop_) continue;
            if (r.device == SIZE_MAX) {
                readStdin();
                continue;
            }
            Device& d = devices_[r.device];
            // A device unplugged by an earlier entry in this pass is skipped.
            if (!d.plugged()) continue;
            if (r.connection == kUhidOwner) {
                if (!d.uhid) continue;
                // Handled after the node is read out: an answer may unplug the device.
                std::vector<std::vector<std::uint8_t>> reports;
                const bool ok = d.uhid->service([&](const std::uint8_t* report, std::size_t n) {
                    if (n > 0) reports.emplace_back(report, report + n);
                });
                // If one report's handling unplugs the device, the reports after it are dropped
                // and the device is not unplugged a second time.
                const std::uint64_t generation = d.generation;
                for (const auto& report : reports)
                    if (d.generation == generation) handleOutputReport(r.device, 0, report.data(), report.size());
                if (!ok && d.generation == generation) unplug(d);
                continue;
            }
            if (r.connection == 0) {
                acceptConnections(d);
                continue;
            }
            auto it = std::find_if(d.connections.begin(), d.connections.end(),
                                   [&](const Connection& c) { return c.id == r.connection; });
            // The connection may have been closed or removed since the poll set was built.
            if (it == d.connections.end() || it->fd < 0) continue;
            // Queued messages are flushed before new ones are read, so earlier Acks and answers go
            // out first.
            if (r.revents & POLLOUT) flush(*it);
            if (r.revents & (POLLIN | POLLHUP | POLLERR)) receive(r.device, *it);
        }
    }
    // The dump is written before the devices are unplugged, so "plugged" shows the state when the
    // loop ended.
    if (!options_.dumpFile.empty()) {
        std::string error;
        if (!writeDump(options_.dumpFile, error)) std::fprintf(stderr, "kavrel-devsim: %s\n", error.c_str());
    }
    for (Device& d : devices_) unplug(d);
    return 0;
}

} // namespace kavrel::sim
