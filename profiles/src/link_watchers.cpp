#include "kavrel/profiles/link_watchers.h"

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kavrel/desktop/foreground.h"
#include "kavrel/os/diag.h"
#include "kavrel/os/ini.h"
#include "kavrel/profiles/profile_list.h"
#include "kavrel/profiles/profile_ops.h"
#include "kavrel/profiles/profile_store.h"
#include "kavrel/skin/lists.h"
#include "kavrel/skin/window.h"
#include "kavrel/ui/hub.h"

namespace kavrel::profiles {
namespace {

std::atomic<unsigned long> gCycles{0};

// Cycles between two queries of the program in front while the active window stays (10 s).
constexpr int kRequeryCycles = 25;

// What the loop knows of one member's catalogue: the linked paths by position.
struct Links {
    DeviceKind device;
    ProfileKind kind;
    std::vector<std::optional<std::string>> linked; // flag 1: the path; else none
};

// Identity of a catalogue file; a rewrite (always a new file, replaced atomically) changes it.
struct Stamp {
    ino_t inode = 0;
    off_t size = -1;
    long long mtimeNs = 0;
    bool operator==(const Stamp&) const = default;
};

Stamp stampOf(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return {};
    return {st.st_ino, st.st_size, static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

// Each switch rewrites "select", so this runs on every switch: the entries come from one read
// of the catalogue, not one read per key.
void readLinks(Links& l) {
    const auto catalogue = cataloguePath(l.device);
    const auto s = catalogueSections(l.kind);
    int count = os::readProfileInt(catalogue, s.count, kCountKey);
    if (count < 0) count = 0;
    if (count > kMaxListedProfiles) count = kMaxListedProfiles;
    std::vector<std::string> keys;
    keys.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) keys.push_back(std::to_string(i));
    std::vector<os::ProfileRead> reads;
    reads.reserve(keys.size() * 2);
    for (const std::string& key : keys) {
        reads.push_back({s.link, key});
        reads.push_back({s.process, key});
    }
    os::readProfileStrings(catalogue, reads);
    l.linked.assign(keys.size(), std::nullopt);
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (reads[2 * i].value == "1") l.linked[i] = std::move(reads[2 * i + 1].value);
}

// The position linked to program, or -1: the user's stored choice then.
int linkedPosition(const Links& l, const std::string& program) {
    if (!program.empty())
        for (std::size_t i = 0; i < l.linked.size(); ++i)
            if (l.linked[i] && desktop::samePath(*l.linked[i], program)) return static_cast<int>(i);
    return -1;
}

// Runs step on the UI thread and waits until it ran; false when the stop came first (the step
// may still run later: it reaches the window only through the hub, which it checks).
bool runOnUiAndWait(WorkerWindow& window, ExitEvent& exit, std::function<void(ui::Hub&)> step) {
    struct Done {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    window.RunOnUi([done, step = std::move(step)] {
        if (ui::Hub* hub = ui::hub()) step(*hub);
        std::lock_guard lock(done->m);
        done->done = true;
        done->cv.notify_all();
    });
    std::unique_lock lock(done->m);
    while (!done->cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return done->done; }))
        if (exit.isSet()) return false;
    return true;
}

} // namespace

unsigned long linkWatcherCycles() { return gCycles.load(); }

void RunLinkWatcher(WorkerWindow& window, ExitEvent& exit, const LinkWatchOptions& options) {
    stop::Begin(exit);
    desktop::ForegroundWatch watch(options.display);
    exit.setWaker([&watch] { watch.wake(); });

    std::vector<Links> links;
    for (const auto& l : profileListOrder()) links.push_back({l.device, l.kind, {}});
    std::array<Stamp, 3> stamps{};
    std::array<bool, 3> known{};
    std::string lastProgram;
    std::string program;
    bool first = true;
    bool activeChanged = true;
    int cyclesSinceQuery = 0;

    while (stop::Running(exit)) {
        gCycles.fetch_add(1);
        // The active window's changes wake the loop, so between them the program in front is
        // the one already known; it is asked again now and then all the same (a process may
        // exec another program under the same window).
        if (activeChanged || ++cyclesSinceQuery >= kRequeryCycles) {
            program = watch.foregroundProgram();
            cyclesSinceQuery = 0;
            if (activeChanged) os::debugf("program in front: %s", program.empty() ? "(unknown)" : program.c_str());
        }
        bool changed = first || program != lastProgram;
        for (DeviceKind d : kAllDevices) {
            const auto i = static_cast<std::size_t>(d);
            const Stamp now = stampOf(cataloguePath(d));
            if (known[i] && now == stamps[i]) continue;
            stamps[i] = now;
            known[i] = true;
            changed = true;
            for (auto& l : links)
                if (l.device == d) readLinks(l);
        }
        lastProgram = program;
        first = false;

        if (changed) {
            std::vector<int> linked;
            for (const auto& l : links) linked.push_back(linkedPosition(l, program));
            // The UI steps hold copies: after a stop they may still run once the loop is gone.
            std::vector<Member> members;
            for (const auto& l : links) members.push_back({l.device, l.kind});
            struct Outcome {
                int target = -1;
                int storedBefore = -1; // the user's choice, to put back into "select"
                bool switched = false;
            };
            auto outcome = std::make_shared<std::vector<Outcome>>(links.size());
            const bool ran = runOnUiAndWait(window, exit, [members, linked, outcome](ui::Hub& hub) {
                for (std::size_t m = 0; m < members.size(); ++m) {
                    const auto [d, k] = members[m];
                    auto* combo = hub.window().find<skin::Combo>(QString::fromStdString(profileComboName(d, k)));
                    if (!combo) continue;
                    // "select" as it is now, not as the loop read it: a choice the user made since
                    // (on this thread, so not during this step) is neither undone nor forgotten.
                    const int stored = storedSelection(d, k);
                    const int target = linked[m] >= 0 ? linked[m] : stored;
                    const int before = combo->currentSel();
                    const int after = SelectPositionForLink(hub, d, k, target);
                    (*outcome)[m] = {target, stored, after == target && before != after};
                }
            });
            if (!ran) break;
            bool any = false;
            for (const Outcome& o : *outcome) any = any || o.switched;
            if (any) {
                if (!stop::Pause(exit, options.afterSwitch)) break;
                // The user's choice goes back into "select", unless the user chose again meanwhile.
                if (!runOnUiAndWait(window, exit, [members, outcome](ui::Hub& hub) {
                        for (std::size_t m = 0; m < members.size(); ++m) {
                            const auto [d, k] = members[m];
                            const Outcome& o = (*outcome)[m];
                            if (!o.switched || o.target == o.storedBefore) continue;
                            auto* combo = hub.window().find<skin::Combo>(QString::fromStdString(profileComboName(d, k)));
                            if (!combo || combo->currentSel() != o.target) continue;
                            if (storedSelection(d, k) != o.target) continue;
                            os::writeProfileString(cataloguePath(d), catalogueSections(k).select, kSelectKey,
                                                   std::to_string(o.storedBefore));
                        }
                    }))
                    break;
            }
        }
        activeChanged = watch.waitForChange(options.period);
    }
    exit.setWaker({});
    os::debugLine("program link watcher told to exit");
}

void MouseDeviceLinkWatcher(WorkerWindow& window, ExitEvent& exit) { RunLinkWatcher(window, exit, {}); }

void MouseKeyLinkWatcher(WorkerWindow&, ExitEvent& exit) {
    stop::Begin(exit);
    while (stop::Running(exit))
        stop::Pause(exit, std::chrono::hours(1));
}

} // namespace kavrel::profiles
