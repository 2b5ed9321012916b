#include "kavrel/keys/key_io.h"

#include "kavrel/device/protocol.h"
#include "kavrel/keys/key_slot_map.h"
#include "kavrel/keys/key_state.h"

#include <mutex>
#include <vector>

namespace kavrel::keys {

namespace {

std::mutex gStepsMutex;
std::vector<PreKeyWriteStep>& steps() {
    static std::vector<PreKeyWriteStep> s;
    return s;
}

std::mutex gListenersMutex;
std::vector<KeyTablesReadFn>& listeners() {
    static std::vector<KeyTablesReadFn> l;
    return l;
}

constexpr std::size_t kMouseBlockLength = 126;

// Reads into a scratch table and keeps it only when every chunk arrived.
template <class Read>
bool readWhole(KeyBlock& target, Read read) {
    KeyBlock scratch = target;
    if (read(scratch.bytes.data()) != result::Done)
        return false;
    target = scratch;
    return true;
}

bool readTables(DeviceChannel& ch, DeviceKind device, const MessageKeyFn& message) {
    DeviceInfoBlock info;
    if (cmd::ReadInformation(ch, info) != result::Done)
        return false;
    deviceInfo(device) = info;

    if (device == DeviceKind::Mouse) {
        if (!readWhole(defaultKeyBlock(device), [&](std::uint8_t* d) { return cmd::ReadKeyTable(ch, d); }))
            return false;
        for (unsigned i = 0; i < kKeyBlockSlots; ++i)
            if (!readWhole(keyBlock(device, i), [&](std::uint8_t* d) { return cmd::ReadKeyBlock(ch, d, i); }))
                return false;
        return true;
    }

    const std::size_t length = 3u * info.keySlots();
    if (length > kKeyBlockSize) {
        if (message)
            message("message_text_21");
        return false;
    }
    ch.SetBlockSize(static_cast<std::uint16_t>(length));
    if (!readWhole(defaultKeyBlock(device), [&](std::uint8_t* d) { return cmd::ReadKeyTable(ch, d); }))
        return false;
    if (!readWhole(keyBlock(device, 0), [&](std::uint8_t* d) { return cmd::ReadKeyBlock(ch, d, 0); }))
        return false;
    buildKeySlotMap(defaultKeyBlock(device), info.keySlots(), keySlotMap());
    return true;
}

} // namespace

bool ReadKeyTables(DeviceChannel& channel, DeviceKind device, const MessageKeyFn& message) {
    if (device == DeviceKind::Pad)
        return true;
    // One session under the channel's lock, so no other thread's command lands in between.
    bool ok;
    {
        std::lock_guard lock(channel.TransactionLock());
        ok = cmd::Begin(channel) == result::Done && readTables(channel, device, message);
        // A begun session is always ended, also after a stop, so the firmware never stays in it.
        cmd::End(channel);
    }
    if (!ok)
        return false;
    std::vector<KeyTablesReadFn> copy;
    {
        std::lock_guard lock(gListenersMutex);
        copy = listeners();
    }
    for (auto& fn : copy)
        fn(device);
    return true;
}

void addKeyTablesReadListener(KeyTablesReadFn fn) {
    std::lock_guard lock(gListenersMutex);
    listeners().push_back(std::move(fn));
}

void clearKeyTablesReadListeners() {
    std::lock_guard lock(gListenersMutex);
    listeners().clear();
}

std::size_t keyBlockLength(DeviceChannel& channel, DeviceKind device) {
    switch (device) {
    case DeviceKind::Mouse: return kMouseBlockLength;
    case DeviceKind::Keyboard: return channel.BlockSize();
    case DeviceKind::Pad: break;
    }
    return 0;
}

int SendKeyBlock(DeviceChannel& channel, DeviceKind device, std::size_t slot) {
    if (keyBlockLength(channel, device) == 0 || slot >= kKeyBlockSlots)
        return result::BadBlockIndex;
    const KeyBlock block = keyBlock(device, slot);
    std::lock_guard lock(channel.TransactionLock());
    const int begin = cmd::Begin(channel);
    // A keyboard that arrives is sent its profile before its tables are read, while the channel
    // still has the default length: 512 bytes would run past its 3N-byte block into the memory
    // behind it. 512 is no multiple of 3, so it never is a keyboard's learned length; learn it
    // from the information block first, and write nothing to a keyboard whose N does not fit.
    if (device == DeviceKind::Keyboard && begin == result::Done && channel.BlockSize() == kMaxBlockSize) {
        DeviceInfoBlock info;
        const int r = cmd::ReadInformation(channel, info);
        const std::size_t learned = 3u * info.keySlots();
        if (r != result::Done || learned == 0 || learned > kKeyBlockSize) {
            cmd::End(channel);
            return r != result::Done ? r : result::BadBlockIndex;
        }
        deviceInfo(device) = info;
        channel.SetBlockSize(static_cast<std::uint16_t>(learned));
    }
    const std::size_t length = keyBlockLength(channel, device);
    const int write = cmd::WriteKeyBlock(channel, block.bytes.data(), static_cast<unsigned>(slot), length);
    const int end = cmd::End(channel);
    for (int r : {begin, write, end})
        if (r != result::Done)
            return r;
    return result::Done;
}

void addPreKeyWriteStep(PreKeyWriteStep step) {
    std::lock_guard lock(gStepsMutex);
    steps().push_back(std::move(step));
}

void clearPreKeyWriteSteps() {
    std::lock_guard lock(gStepsMutex);
    steps().clear();
}

int runPreKeyWriteSteps(DeviceChannel& channel, DeviceKind device) {
    std::vector<PreKeyWriteStep> copy;
    {
        std::lock_guard lock(gStepsMutex);
        copy = steps();
    }
    for (auto& step : copy)
        if (int r = step(channel, device); r != 1)
            return r;
    return 1;
}

} // namespace kavrel::keys
