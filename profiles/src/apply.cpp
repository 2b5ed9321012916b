#include "apply.h"

#include <QString>

#include "kavrel/device/protocol.h"
#include "kavrel/keys/key_io.h"
#include "kavrel/keys/key_page.h"
#include "kavrel/lighting/feature.h"
#include "kavrel/mouse/page.h"
#include "kavrel/mouse/performance.h"
#include "kavrel/mouse/live.h"
#include "kavrel/os/diag.h"
#include "kavrel/skin/controls.h"
#include "kavrel/skin/window.h"
#include "kavrel/ui/hub.h"

namespace kavrel::profiles {
namespace {

// ---- the features' apply steps ----

// Key assignment: the key page shows the loaded block, which is written to the device after the
// steps that must precede a key write (macro and recoil downloads).
void showAndSendKeys(ui::Hub& hub, DeviceKind d) {
    keys::refreshKeyPage(d);
    DeviceChannel& ch = hub.channel(d);
    if (!ch.IsConnected()) return;
    if (const int pre = keys::runPreKeyWriteSteps(ch, d); pre != result::Done) {
        os::debugf("%s key block apply: a pre-write step stopped it (%d)", std::string(devicePrefix(d)).c_str(), pre);
        return;
    }
    if (const int r = keys::SendKeyBlock(ch, d, 0); r != result::Done)
        os::debugf("%s key block apply: result %d", std::string(devicePrefix(d)).c_str(), r);
}

// Lighting: the page shows the loaded record; the write-back sends it within 100 ms.
void showAndSendLighting(ui::Hub& hub, DeviceKind d) {
    lighting::refreshPage(d);
    hub.markPendingWrite(d);
}

// Redraw of the keyboard lighting page without a send (keyboard key reset).
void redrawKeyboardLighting(ui::Hub&) { lighting::refreshPage(DeviceKind::Keyboard); }

// Mouse page refresh and the 54 live settings bytes written at once (command 6 at address 0);
// the write-back of the whole record follows.
void showAndSendMouseSettings(ui::Hub& hub) {
    mouse::RefreshPage(hub);
    if (const int r = mouse::WriteLiveSettings(hub.channel(DeviceKind::Mouse)); r != result::Done)
        os::debugf("mouse settings apply: write result %d", r);
    hub.markPendingWrite(DeviceKind::Mouse);
}

void markMouseFullRefresh(ui::Hub&) { mouse::setModeRefresh(true); }

// ---- controls ----

// Slider position of a pointer speed (the slider maps position p to speed 2p + 2).
int sliderPositionOfSpeed(int speed) { return speed <= 2 ? 0 : (speed - 2) / 2; }

void showSpeedControls(ui::Hub& hub) {
    auto& w = hub.window();
    if (auto* slider = w.find<skin::Slider>(QStringLiteral("ms_point_speed_slider")))
        slider->setValue(sliderPositionOfSpeed(mouse::pointerSpeed()));
    if (auto* edit = w.find(QStringLiteral("ms_gunlun_speed_edit")))
        edit->setText(QString::number(mouse::wheelLines()));
}

// The key-function panel of the key page: the keyboard's stays visible and is disabled, the
// mouse's is hidden and disabled.
void closeKeyFunctionPanel(ui::Hub& hub, DeviceKind d, bool hide) {
    keys::closeKeyEditor(d, hide);
    auto* panel = hub.window().find(d == DeviceKind::Keyboard ? QStringLiteral("kb_tab_function")
                                                              : QStringLiteral("ms_tab_function"));
    if (!panel || !panel->isVisible()) return;
    if (hide) panel->setVisible(false);
    panel->setEnabled(false);
}

} // namespace

void applySelectedProfile(ui::Hub& hub, DeviceKind d, ProfileKind k) {
    switch (d) {
    case DeviceKind::Keyboard:
        if (k == ProfileKind::Key) {
            closeKeyFunctionPanel(hub, d, false);
            showAndSendKeys(hub, d);
        } else if (k == ProfileKind::Lighting) {
            showAndSendLighting(hub, d);
        } else {
            showAndSendLighting(hub, d);
            showAndSendKeys(hub, d);
        }
        return;
    case DeviceKind::Mouse:
        if (k == ProfileKind::Key) {
            closeKeyFunctionPanel(hub, d, true);
            showAndSendKeys(hub, d);
        } else if (k == ProfileKind::Lighting) {
            mouse::ApplyLightingProfile(hub);
        } else {
            markMouseFullRefresh(hub);
            mouse::ApplyDeviceProfile(hub);
            showAndSendKeys(hub, d);
        }
        return;
    case DeviceKind::Pad:
        showAndSendLighting(hub, d);
        return;
    }
}

void prepareReset(ui::Hub& hub, DeviceKind d, ProfileKind k) {
    if (d == DeviceKind::Mouse && k == ProfileKind::Device) markMouseFullRefresh(hub);
}

void applyResetProfile(ui::Hub& hub, DeviceKind d, ProfileKind k) {
    switch (d) {
    case DeviceKind::Keyboard:
        if (k == ProfileKind::Key) {
            closeKeyFunctionPanel(hub, d, true);
            redrawKeyboardLighting(hub);
            showAndSendKeys(hub, d);
        } else {
            showAndSendLighting(hub, d);
            if (k == ProfileKind::Device) showAndSendKeys(hub, d);
        }
        return;
    case DeviceKind::Mouse:
        if (k == ProfileKind::Key) {
            mouse::RefreshPage(hub);
            showAndSendKeys(hub, d);
            return;
        }
        showAndSendMouseSettings(hub);
        // The speeds change after the save, so the files keep the previous values until the
        // next save.
        mouse::pointerSpeed() = 10;
        mouse::ApplyPointerSpeed();
        mouse::wheelLines() = k == ProfileKind::Lighting ? 1 : 3;
        showSpeedControls(hub);
        mouse::ApplyWheelLines();
        if (k == ProfileKind::Device) showAndSendKeys(hub, d);
        return;
    case DeviceKind::Pad:
        showAndSendLighting(hub, d);
        return;
    }
}

} // namespace kavrel::profiles
