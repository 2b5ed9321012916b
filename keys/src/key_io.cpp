#include "kavrel/keys/key_io.h"

#include <mutex>
#include <vector>

namespace kavrel::keys {

namespace {
std::mutex gStepsMutex;
std::vector<PreKeyWriteStep>& steps() {
    static std::vector<PreKeyWriteStep> s;
    return s;
}
} // namespace

bool ReadKeyTables(DeviceChannel&, DeviceKind, const MessageKeyFn&) {
    // The key-table reads arrive with the key assignment; until then nothing is read.
    return true;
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
