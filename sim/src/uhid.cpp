/*
 * Presents one emulated device to the running kernel through the uhid character node. create opens
 * the node without blocking and sends a create event with the identity and report descriptor. It
 * then waits, under a single five-second deadline, first for the kernel's start event and then for
 * the matching hidraw node under sysfs. Afterwards sendInput injects input reports, and service
 * drains pending kernel events: it passes output reports to a handler and answers report requests
 * with an error. The destructor destroys the device and closes the node.
 */
#include "kavrel/sim/uhid.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace kavrel::sim {

namespace {

using Clock = std::chrono::steady_clock;
// One deadline covers both waits in create, the start event and the hidraw node.
constexpr auto kStartTimeout = std::chrono::seconds(5);
// The bus number the create event reports, matching the kernel's BUS_USB.
constexpr std::uint16_t kBusUsb = 0x03;

// Retries only on EINTR. A short write or any other error returns false, with errno left for the
// caller's message.
bool writeEvent(int fd, const uhid_event& ev) {
    for (;;) {
        const ssize_t n = ::write(fd, &ev, sizeof ev);
        if (n < 0 && errno == EINTR) continue;
        return n == static_cast<ssize_t>(sizeof ev);
    }
}

// Truncates to capacity - 1 bytes and always writes a terminating zero, so capacity must be at
// least 1.
void copyString(std::uint8_t* to, std::size_t capacity, const std::string& s) {
    const std::size_t n = std::min(s.size(), capacity - 1);
    std::memcpy(to, s.data(), n);
    to[n] = 0;
}

// The hidraw node of the HID device whose HID_PHYS is phys, or empty.
std::string findHidraw(const std::string& phys) {
    std::string found;
    DIR* dir = ::opendir("/sys/class/hidraw");
    if (!dir) return found;
    // The trailing newline makes the match cover the whole value, so the phys "x" does not match a
    // line holding "xy".
    const std::string want = "HID_PHYS=" + phys + "\n";
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream f(std::string("/sys/class/hidraw/") + e->d_name + "/device/uevent");
        std::stringstream s;
        s << f.rdbuf();
        if (s.str().find(want) != std::string::npos) {
            found = std::string("/dev/") + e->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

} // namespace

std::unique_ptr<UhidDevice> UhidDevice::create(const std::string& node, const Identity& identity,
                                               std::span<const std::uint8_t> descriptor, const std::string& phys,
                                               std::string& error) {
    // Checked before anything is opened, so this failure leaves nothing to undo.
    if (descriptor.size() > HID_MAX_DESCRIPTOR_SIZE) {
        error = "report descriptor too long for uhid";
        return nullptr;
    }
    // Non-blocking, so the start wait and service never stall on read.
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + node + ": " + std::strerror(errno) +
                (errno == ENOENT ? " (load the uhid module)" : errno == EACCES ? " (run as root)" : "");
        return nullptr;
    }
    // From here the object owns fd: every later error return destroys it, and its destructor sends
    // the destroy event and closes the node.
    std::unique_ptr<UhidDevice> dev(new UhidDevice(fd));

    uhid_event ev{};
    ev.type = UHID_CREATE2;
    copyString(ev.u.create2.name, sizeof ev.u.create2.name, identity.name);
    copyString(ev.u.create2.phys, sizeof ev.u.create2.phys, phys);
    // The narrowing is exact because the size was checked against HID_MAX_DESCRIPTOR_SIZE above.
    ev.u.create2.rd_size = static_cast<std::uint16_t>(descriptor.size());
    ev.u.create2.bus = kBusUsb;
    ev.u.create2.vendor = identity.vid;
    ev.u.create2.product = identity.pid;
    ev.u.create2.version = identity.version;
    std::copy(descriptor.begin(), descriptor.end(), ev.u.create2.rd_data);
    if (!writeEvent(fd, ev)) {
        error = "cannot create the device at " + node + ": " + std::strerror(errno);
        return nullptr;
    }

    // The kernel adds the device in the background; once a driver has started it, its hidraw
    // node follows. Nothing else is queued before the start.
    const auto deadline = Clock::now() + kStartTimeout;
    bool started = false;
    while (!started && Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // The poll timeout is the time left to the deadline; a timeout or a failed poll goes back
        // to the deadline check.
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) continue;
        uhid_event in{};
        const ssize_t n = ::read(fd, &in, sizeof in);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // End of file or a hard read error stops waiting, which is then reported as no driver
        // taking the device.
        if (n <= 0) break;
        // Any event before the start event is read and discarded.
        started = in.type == UHID_START;
    }
    if (!started) {
        error = "no HID driver took the device (load hid-generic)";
        return nullptr;
    }
    // Polls sysfs every 5 ms until the same deadline, because the node appears only after the
    // start event.
    while (dev->hidraw_.empty() && Clock::now() < deadline) {
        dev->hidraw_ = findHidraw(phys);
        if (dev->hidraw_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (dev->hidraw_.empty()) {
        error = "the device got no hidraw node";
        return nullptr;
    }
    return dev;
}

UhidDevice::~UhidDevice() {
    uhid_event ev{};
    ev.type = UHID_DESTROY;
    writeEvent(fd_, ev); // closing the node destroys the device too; this makes it immediate
    ::close(fd_);
}

// The report goes out byte for byte, with the report id first. Empty reports and reports larger
// than one uhid event are refused.
bool UhidDevice::sendInput(std::span<const std::uint8_t> report) {
    if (report.empty() || report.size() > UHID_DATA_MAX) return false;
    uhid_event ev{};
    ev.type = UHID_INPUT2;
    ev.u.input2.size = static_cast<std::uint16_t>(report.size());
    std::copy(report.begin(), report.end(), ev.u.input2.data);
    return writeEvent(fd_, ev);
}

// Handles events until the queue is empty, returning true on EAGAIN. False means the node gave end
// of file or an error.
bool UhidDevice::service(const OutputHandler& onOutput) {
    for (;;) {
        uhid_event ev{};
        const ssize_t n = ::read(fd_, &ev, sizeof ev);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        if (n <= 0) return false;
        switch (ev.type) {
        case UHID_OUTPUT:
            // The size is clamped to UHID_DATA_MAX, so the handler never reads past the event's
            // data buffer.
            onOutput(ev.u.output.data, std::min<std::size_t>(ev.u.output.size, UHID_DATA_MAX));
            break;
        case UHID_GET_REPORT: {
            // The family has no feature reports; a request is answered at once so it never hangs.
            uhid_event reply{};
            reply.type = UHID_GET_REPORT_REPLY;
            reply.u.get_report_reply.id = ev.u.get_report.id;
            reply.u.get_report_reply.err = EIO;
            writeEvent(fd_, reply);
            break;
        }
        // Set-report requests are answered with EIO in the same way, so the requester is not left
        // waiting.
        case UHID_SET_REPORT: {
            uhid_event reply{};
            reply.type = UHID_SET_REPORT_REPLY;
            reply.u.set_report_reply.id = ev.u.set_report.id;
            reply.u.set_report_reply.err = EIO;
            writeEvent(fd_, reply);
            break;
        }
        default: break; // start, stop, open, close
        }
    }
}

} // namespace kavrel::sim
