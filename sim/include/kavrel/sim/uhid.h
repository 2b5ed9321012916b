// One emulated device presented to the running kernel through /dev/uhid: the kernel makes it a
// HID device of its own, with a hidraw node that programs open exactly as they open a real
// mouse's, hands us the output reports written there and delivers the input reports we send.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "kavrel/sim/firmware.h"

namespace kavrel::sim {

inline constexpr const char* kUhidNode = "/dev/uhid";

class UhidDevice {
public:
    // Creates the device and waits (up to a few seconds) until a HID driver has taken it and its
    // hidraw node exists. phys names the device in sysfs (HID_PHYS), so it can be found again.
    static std::unique_ptr<UhidDevice> create(const std::string& node, const Identity& identity,
                                              std::span<const std::uint8_t> descriptor, const std::string& phys,
                                              std::string& error);
    ~UhidDevice(); // removes the device from the kernel
    UhidDevice(const UhidDevice&) = delete;
    UhidDevice& operator=(const UhidDevice&) = delete;

    int fd() const { return fd_; }
    // The hidraw node found at creation ("/dev/hidraw0"), empty when it was not seen in time.
    const std::string& hidrawNode() const { return hidraw_; }

    // One input report, report-id byte first. False when the kernel refused it.
    bool sendInput(std::span<const std::uint8_t> report);

    // Takes every event the kernel has queued: output reports (report-id byte first) go to
    // onOutput, report requests on the control channel are refused. False when the node failed.
    using OutputHandler = std::function<void(const std::uint8_t* report, std::size_t size)>;
    bool service(const OutputHandler& onOutput);

private:
    explicit UhidDevice(int fd) : fd_(fd) {}
    int fd_;
    std::string hidraw_;
};

} // namespace kavrel::sim
