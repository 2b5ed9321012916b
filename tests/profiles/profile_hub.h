// A main window for the profile operations: the seven combos with their operation buttons, name
// panels and link panels, routed to the operations as the main window routes them, behind a
// ui::Hub whose message box answers from a script and whose channels may be opened on the
// emulator.
#pragma once

#include <QStringList>

#include <deque>
#include <map>
#include <string>

#include "kavrel/device/device_channel.h"
#include "kavrel/device/hid_device.h"
#include "kavrel/profiles/profile_list.h"
#include "kavrel/profiles/profile_ops.h"
#include "kavrel/skin/testing.h"
#include "kavrel/skin/window.h"
#include "kavrel/ui/hub.h"

namespace kavrel::test {

// The layout the operations need, per member, in the skin's names.
inline std::string profilePanelsLayout() {
    using namespace profiles;
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Window size=\"600,600\">\n<VerticalLayout name=\"root\">\n";
    auto ctl = [](DeviceKind d, ProfileKind k, const char* suffix) { return memberControl(d, k, suffix).toStdString(); };
    for (const auto& l : profileListOrder()) {
        const auto d = l.device;
        const auto k = l.kind;
        x += "<HorizontalLayout height=\"28\">";
        x += "<Combo name=\"" + profileComboName(d, k) + "\" width=\"120\"/>";
        for (const char* op : {"add", "sub", "copy", "reset", "import", "export", "edit"})
            x += "<Button name=\"" + operationButton(d, k, op).toStdString() + "\" width=\"20\"/>";
        x += "<HorizontalLayout name=\"" + ctl(d, k, "edit") + "\" width=\"120\"><Edit name=\"" + ctl(d, k, "name_edit") +
             "\"/><Button name=\"" + ctl(d, k, "edit_save_btn") + "\" width=\"20\"/></HorizontalLayout>";
        x += "<Button name=\"" + ctl(d, k, "link_btn") + "\" width=\"20\"/><CheckBox name=\"" + ctl(d, k, "link_check") +
             "\" width=\"20\"/><HorizontalLayout name=\"" + ctl(d, k, "link_name_hor") + "\" visible=\"false\"><Edit name=\"" +
             ctl(d, k, "link_edit") + "\"/></HorizontalLayout>";
        x += "<Button name=\"" + std::string(devicePrefix(d)) + "_" + std::string(kindWord(k)) + "_cancle_link_btn\" width=\"20\"/>";
        x += "</HorizontalLayout>\n";
    }
    x += "<Button name=\"ms_profile_fun_spread_btn\" height=\"20\"/><VerticalLayout name=\"ms_profile_fun_spead_tab\" height=\"20\" visible=\"false\"/>\n";
    x += "<Slider name=\"ms_point_speed_slider\" height=\"20\" min=\"0\" max=\"9\"/><Edit name=\"ms_gunlun_speed_edit\" height=\"20\"/>\n";
    x += "<VerticalLayout name=\"ms_tab_function\" height=\"20\"/><VerticalLayout name=\"kb_tab_function\" height=\"20\"/>\n";
    x += "</VerticalLayout>\n</Window>\n";
    return x;
}

class ProfileWindow;

// No member is marked override: the hub gains methods while other features grow, and the test
// hub answers them all the same way.
class TestHub : public ui::Hub {
public:
    explicit TestHub(skin::Window& w) : w_(w) {}
    skin::Window& window() { return w_; }
    int showMessageKey(const QString& key) {
        messages << key;
        if (answers.empty()) return 1;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    DeviceChannel& channel(DeviceKind d) { return channels[static_cast<int>(d)]; }
    void markPendingWrite(DeviceKind d) { pending << QString::fromLatin1(devicePrefix(d).data(), 2); }
    void setTimer(int, int) {}
    void killTimer(int) {}
    void postMessage(unsigned, std::uintptr_t, std::intptr_t) {}
    std::intptr_t sendMessage(unsigned, std::uintptr_t, std::intptr_t) { return 0; }
    void setPreviewAnimating(const QString&, bool) {}
    void onRoute(ui::Handler, RouteHook) {}
    void onTimer(int, TimerHook) {}
    void onMessage(unsigned, MessageHook) {}
    void onInit(InitHook) {}
    void onLanguage(InitHook) {}

    QStringList messages;
    std::deque<int> answers; // message box results in order; 1 once they run out
    QStringList pending;
    DeviceChannel channels[3];

private:
    skin::Window& w_;
};

class ProfileWindow : public skin::Window {
public:
    void notify(const skin::Notification& n) {
        recorder.record(n);
        if (hub) {
            if (!profiles::HandleProfileNotification(*hub, n)) profiles::HandleLinkNotification(*hub, n);
        }
    }
    TestHub* hub = nullptr;
    skin::testing::Recorder recorder;
};

// Opens the device's vendor collection of the emulator on the channel.
inline bool openOnEmulator(DeviceChannel& ch, std::uint16_t productId) {
    ch.SetIdentity(0x0C45, productId, 0x92, 0xFF1C);
    HidDevice& dev = ch.Device();
    if (!dev.EnumerateInterfaces()) return false;
    bool found = false;
    while (auto p = dev.NextInterfacePath()) {
        if (!dev.Open(*p, true, true, true, false)) continue;
        if (dev.Attributes().productId == productId && dev.Capabilities().usagePage == 0xFF1C &&
            dev.Capabilities().usage == 0x92) {
            ch.connected = true;
            found = true;
            break;
        }
        dev.Close();
    }
    dev.FreeInterfacePaths();
    return found;
}

} // namespace kavrel::test
