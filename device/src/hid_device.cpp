/*
 * Wraps one HID interface. It enumerates interface paths into a list walked by a cursor, opens one
 * path, and builds capability counts and per-report-type items from its top collection. It then
 * runs reads, writes and input unpacking on that connection. mutex_ guards the connection and its
 * state, but transfers run outside the lock while readPending_ or writePending_ counts them. Close
 * and Open abort those transfers and wait on idle_ until both counters reach zero before the
 * connection is dropped, so another thread can close a device whose read is blocked.
 */
#include "kavrel/device/hid_device.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace kavrel {

namespace {

// Only the path characters are lowered, so the marker must be lowercase. Only the first match
// counts: the hex digits after it are read with & 0xFFFF keeping the last four, e.g.
// "...VID_0C45&PID_6556" with "pid_" gives 0x6556. A first match followed by no hex digit, or no
// match at all, gives 0.
std::uint16_t hexAfter(std::string_view path, std::string_view marker) {
    for (std::size_t i = 0; i + marker.size() <= path.size(); ++i) {
        bool match = true;
        for (std::size_t k = 0; k < marker.size() && match; ++k)
            match = std::tolower(static_cast<unsigned char>(path[i + k])) == marker[k];
        if (!match) continue;
        std::uint32_t v = 0;
        for (std::size_t k = i + marker.size(); k < path.size(); ++k) {
            const auto c = static_cast<unsigned char>(path[k]);
            if (!std::isxdigit(c)) break;
            v = (v << 4 | static_cast<std::uint32_t>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10)) & 0xFFFF;
        }
        return static_cast<std::uint16_t>(v);
    }
    return 0;
}

// Items of one report type: one per button capability, then one per usage of each value capability.
void buildItems(HidReport& r, std::size_t type, const hid::TopCollection& c) {
    // One item per button capability plus one per usage in each value range, e.g. 2 button caps
    // and a value cap over 0x30..0x32 give 2 + 3 = 5.
    const std::size_t target = r.buttonCaps.size() + [&] {
        std::size_t n = 0;
        for (const auto& v : r.valueCaps) n += static_cast<std::size_t>(v.usageMax - v.usageMin) + 1;
        return n;
    }();
    r.items.clear();
    r.items.reserve(target);
    for (const hid::ButtonCaps& b : r.buttonCaps) {
        HidReportItem it;
        it.isButton = true;
        it.usagePage = b.usagePage;
        it.reportId = b.reportId;
        it.lowestUsage = b.usageMin;
        it.highestUsage = b.usageMax;
        // At least 1, so every button item has a usage-list slot to write into.
        it.capacity = static_cast<std::uint32_t>(
            std::max<std::size_t>(1, hid::maxUsageListLength(c, static_cast<hid::ReportType>(type), b.usagePage)));
        it.usageList.assign(it.capacity, 0);
        r.items.push_back(std::move(it));
    }
    for (const hid::ValueCaps& v : r.valueCaps) {
        // The counter is 32-bit, so a range ending at 0xFFFF still ends; the target bound keeps
        // the count equal to the reserved size.
        for (std::uint32_t u = v.usageMin; u <= v.usageMax && r.items.size() < target; ++u) {
            HidReportItem it;
            it.usagePage = v.usagePage;
            it.reportId = v.reportId;
            it.usage = static_cast<std::uint16_t>(u);
            r.items.push_back(std::move(it));
        }
    }
    r.itemCount = r.items.size();
}

} // namespace

std::uint16_t VendorIdFromPath(std::string_view path) { return hexAfter(path, "vid_"); }
std::uint16_t ProductIdFromPath(std::string_view path) { return hexAfter(path, "pid_"); }

HidDevice::HidDevice() = default;

HidDevice::~HidDevice() {
    Close();
    FreeInterfacePaths();
}

// The list doubles from 8 until every path fits, and slots past the count stay empty: 10 paths
// give 8, then 16, and copying stops at 10. With no paths the first pass already breaks at 8
// slots. It never returns false.
bool HidDevice::EnumerateInterfaces() {
    std::vector<std::string> found = hid::enumerateInterfaces();
    std::vector<std::optional<std::string>> list;
    std::size_t capacity = 4;
    std::size_t index = 0;
    for (;;) {
        capacity *= 2; // 8, 16, 32, ...
        list.resize(capacity);
        for (; index < capacity && index < found.size(); ++index) list[index] = std::move(found[index]);
        if (index == found.size()) break;
    }
    paths_ = std::move(list);
    pathCount_ = static_cast<std::uint32_t>(found.size());
    pathCursor_ = 0;
    return true;
}

// Hands out the paths in enumeration order, skipping empty slots, then nullopt on every call until
// the next enumeration resets the cursor.
std::optional<std::string> HidDevice::NextInterfacePath() {
    while (pathCursor_ < pathCount_) {
        const auto& p = paths_[pathCursor_++];
        if (p) return *p;
    }
    return std::nullopt;
}

void HidDevice::FreeInterfacePaths() {
    paths_.clear();
    paths_.shrink_to_fit();
    pathCount_ = 0;
    pathCursor_ = 0;
}

void HidDevice::releaseReports() {
    for (HidReport& r : report_) r = HidReport{};
}

// Requires the caller's lock on mutex_. The abort makes blocked transfers return, and each of them
// decrements its counter and notifies idle_. The connection is reset only once no transfer still
// holds its raw pointer.
void HidDevice::closeLocked(std::unique_lock<std::mutex>& lock) {
    if (connection_ && (readPending_ || writePending_)) connection_->abort();
    idle_.wait(lock, [&] { return readPending_ == 0 && writePending_ == 0; });
    connection_.reset();
    caps_ = HidCaps{};
    attributes_ = HidAttributes{};
}

// Any earlier connection is closed first, even when this open then fails. The flags and the
// truncated path are stored before the attempt, so after a failure the path stays set with no
// connection and zeroed caps.
bool HidDevice::Open(const std::string& path, bool read, bool write, bool overlapped, bool exclusive) {
    std::unique_lock lock(mutex_);
    closeLocked(lock);
    releaseReports();
    readAccess_ = read;
    writeAccess_ = write;
    overlapped_ = overlapped;
    exclusive_ = exclusive;
    devicePath_ = path.substr(0, kMaxDevicePath);
    auto c = hid::openInterface(devicePath_, {read, write, exclusive});
    if (!c) return false;
    const hid::TopCollection& tc = c->collection();
    HidCaps caps;
    caps.usage = tc.usage;
    caps.usagePage = tc.usagePage;
    caps.inputReportByteLength = tc.inputReportLength();
    caps.outputReportByteLength = tc.outputReportLength();
    caps.featureReportByteLength = tc.featureReportLength();
    // Index 0, 1 and 2 of the collection's cap arrays are input, output and feature, as the field
    // names pair them.
    caps.numberInputButtonCaps = static_cast<std::uint16_t>(tc.buttonCaps[0].size());
    caps.numberInputValueCaps = static_cast<std::uint16_t>(tc.valueCaps[0].size());
    caps.numberOutputButtonCaps = static_cast<std::uint16_t>(tc.buttonCaps[1].size());
    caps.numberOutputValueCaps = static_cast<std::uint16_t>(tc.valueCaps[1].size());
    caps.numberFeatureButtonCaps = static_cast<std::uint16_t>(tc.buttonCaps[2].size());
    caps.numberFeatureValueCaps = static_cast<std::uint16_t>(tc.valueCaps[2].size());
    for (std::size_t t = 0; t < hid::kReportTypes; ++t) {
        HidReport& r = report_[t];
        // Each report type gets a zeroed buffer of its report length, its own caps and items built
        // from them.
        r.buffer.assign(tc.reportLength[t], 0);
        r.buttonCaps = tc.buttonCaps[t];
        r.valueCaps = tc.valueCaps[t];
        buildItems(r, t, tc);
    }
    // Published last, still under the lock, so no reader sees new caps without the connection.
    caps_ = caps;
    attributes_ = c->attributes();
    connection_ = std::move(c);
    return true;
}

void HidDevice::Close() {
    std::unique_lock lock(mutex_);
    closeLocked(lock);
    releaseReports();
}

// Leaves the connection open; it only makes a pending transfer return, so a following Close does
// not wait on it.
void HidDevice::Abort() {
    std::lock_guard lock(mutex_);
    if (connection_) connection_->abort();
}

bool HidDevice::IsOpen() const {
    std::lock_guard lock(mutex_);
    return connection_ != nullptr;
}

bool HidDevice::ReadReport(std::size_t length, std::uint8_t* buffer, int timeoutMs, std::size_t* bytesRead) {
    if (bytesRead) *bytesRead = 0;
    hid::Connection* c;
    std::size_t want;
    {
        std::lock_guard lock(mutex_);
        // The connection pointer is taken under the lock, but the read runs outside it so Close
        // can abort it. readPending_ keeps the connection alive until the read is done.
        if (!connection_ || !buffer || length == 0 || caps_.inputReportByteLength == 0) return false;
        c = connection_.get();
        want = std::min<std::size_t>(length, caps_.inputReportByteLength);
        ++readPending_;
    }
    std::size_t received = 0;
    const hid::TransferResult r = c->read(std::span(buffer, want), &received, timeoutMs);
    if (r == hid::TransferResult::Done) {
        // Whole reports only: a short one is padded, never leaving stale bytes behind.
        if (received < want) std::fill(buffer + received, buffer + want, std::uint8_t{0});
        // Reports the requested size, capped at the input report length, even when fewer bytes
        // arrived and the rest were zero-filled.
        if (bytesRead) *bytesRead = want;
    }
    {
        std::lock_guard lock(mutex_);
        --readPending_;
    }
    idle_.notify_all();
    return r == hid::TransferResult::Done;
}

bool HidDevice::WriteReport(std::size_t length, const std::uint8_t* buffer, int timeoutMs, std::size_t* bytesWritten) {
    if (bytesWritten) *bytesWritten = 0;
    hid::Connection* c;
    // The frames of the protocol fit on the stack; a longer output report takes the heap.
    std::array<std::uint8_t, 64> small;
    std::vector<std::uint8_t> large;
    std::span<std::uint8_t> report;
    {
        std::lock_guard lock(mutex_);
        if (!connection_ || !buffer || length == 0 || caps_.outputReportByteLength == 0) return false;
        c = connection_.get();
        // Always sends one whole output report: a shorter buffer is zero-padded and a longer one
        // cut. For example, 10 bytes with a 33-byte report send the 10 bytes plus 23 zeros, while
        // a 65-byte report goes through the heap vector.
        const std::size_t size = caps_.outputReportByteLength;
        if (size <= small.size()) {
            report = std::span(small.data(), size);
        } else {
            large.resize(size);
            report = large;
        }
        const std::size_t copy = std::min(length, size);
        std::copy_n(buffer, copy, report.begin());
        std::fill(report.begin() + static_cast<std::ptrdiff_t>(copy), report.end(), std::uint8_t{0});
        ++writePending_;
    }
    const hid::TransferResult r = c->write(report, timeoutMs);
    // On success the count is the full report size, not the caller's length.
    if (r == hid::TransferResult::Done && bytesWritten) *bytesWritten = report.size();
    {
        std::lock_guard lock(mutex_);
        --writePending_;
    }
    idle_.notify_all();
    return r == hid::TransferResult::Done;
}

void HidDevice::DrainInput() {
    hid::Connection* c;
    {
        std::lock_guard lock(mutex_);
        if (!connection_) return;
        c = connection_.get();
        // Counted as a read so that Close waits for the drain to finish.
        ++readPending_;
    }
    c->drainInput();
    {
        std::lock_guard lock(mutex_);
        --readPending_;
    }
    idle_.notify_all();
}

bool HidDevice::UnpackInputReport(const std::uint8_t* report, std::size_t length, std::span<HidReportItem> items) {
    const hid::TopCollection* tc = Collection();
    if (!tc || !report || length == 0) return false;
    const std::span<const std::uint8_t> data(report, length);
    std::vector<std::uint16_t> set;
    for (HidReportItem& it : items) {
        // Byte 0 is taken as the report id; items of other reports keep their earlier contents.
        if (it.reportId != report[0]) continue;
        if (it.isButton) {
            it.status = hid::getUsages(*tc, hid::ReportType::Input, it.usagePage, data, set);
            std::size_t n = 0;
            for (std::uint16_t u : set) {
                if (u < it.lowestUsage || u > it.highestUsage) continue;
                if (n < it.usageList.size()) it.usageList[n++] = u;
            }
            // Up to capacity in-range usages are copied, with a 0 terminator when there is room
            // left.
            if (n < it.usageList.size()) it.usageList[n] = 0;
        } else {
            it.status = hid::getUsageValue(*tc, hid::ReportType::Input, it.usagePage, it.usage, data, it.rawValue);
            // A failed raw value read marks the item and stops at once with false, leaving the
            // later items untouched. A failed scaled read only sets the status.
            if (it.status != hid::HidStatus::Success) {
                it.isSet = true;
                return false;
            }
            it.status = hid::getScaledUsageValue(*tc, hid::ReportType::Input, it.usagePage, it.usage, data,
                                                 it.scaledValue);
        }
        it.isSet = true;
    }
    return true;
}

std::string HidDevice::DevicePath() const {
    std::lock_guard lock(mutex_);
    return devicePath_;
}

void HidDevice::SetDevicePath(std::string path) {
    std::lock_guard lock(mutex_);
    devicePath_ = std::move(path);
    // Truncated to the same limit Open applies.
    if (devicePath_.size() > kMaxDevicePath) devicePath_.resize(kMaxDevicePath);
}

HidCaps HidDevice::Capabilities() const {
    std::lock_guard lock(mutex_);
    return caps_;
}

HidAttributes HidDevice::Attributes() const {
    std::lock_guard lock(mutex_);
    return attributes_;
}

const hid::TopCollection* HidDevice::Collection() const {
    std::lock_guard lock(mutex_);
    // Points into the connection's collection and stays valid only while that connection is open.
    return connection_ ? &connection_->collection() : nullptr;
}

} // namespace kavrel
