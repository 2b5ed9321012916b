// The synchronised-lighting tab: a draft of the shared effect (mode, brightness, speed,
// multicolour, colour) edited with the same controls as the device pages, started from the mouse
// pad (its mode numbers are the synchronised effect's) and ended for all three devices.
#include "kavrel/lighting/engine.h"
#include "kavrel/lighting/lighting_page.h"
#include "kavrel/lighting/live.h"
#include "kavrel/lighting/operations.h"
#include "kavrel/lighting/shared.h"
#include "kavrel/profiles/profile_store.h"
#include "kavrel/skin/builder.h"
#include "kavrel/skin/containers.h"
#include "kavrel/skin/controls.h"
#include "kavrel/skin/lists.h"
#include "kavrel/skin/types.h"
#include "kavrel/skin/window.h"
#include "kavrel/ui/hub.h"
#include "kavrel/ui/pallet_dialog.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kavrel::lighting {
namespace {

// The draft in SyncLighting's order: mode, brightness, speed, direction, colorful, red, green, blue.
enum Draft { kMode, kBrightness, kSpeed, kDirection, kColorful, kRed, kGreen, kBlue };

// Shared by every function in this file. The hub is set by installSyncTab, and every control
// lookup returns null until then.
struct SyncTab {
    ui::Hub* hub = nullptr;
    // The starting draft. At init it is replaced by the pad's bytes from offset 1 whenever the
    // pad's mode is 3 or below.
    std::array<std::uint8_t, kSyncLightingSize> draft{0, 4, 2, 1, 1, 0, 0xF6, 0xFF};
};

SyncTab& tab() {
    static SyncTab t;
    return t;
}

template <class T = skin::Control>
T* ctl(const char* name) {
    // Returns null before installSyncTab or when no control of that name and type exists.
    return tab().hub ? tab().hub->window().find<T>(QLatin1String(name)) : nullptr;
}

std::array<DeviceChannel*, 3> channels() {
    ui::Hub& h = *tab().hub;
    return {&h.channel(DeviceKind::Keyboard), &h.channel(DeviceKind::Mouse), &h.channel(DeviceKind::Pad)};
}

// True only when all three channels are synchronised. Draft edits are pushed straight away in that
// case; otherwise they wait for the start button.
bool allSynchronised() {
    for (DeviceChannel* ch : channels())
        if (!ch->sync.load()) return false;
    return true;
}

void showState() {
    static constexpr std::array<std::pair<DeviceKind, const char*>, 3> kRows = {
        {{DeviceKind::Keyboard, "sync_deng_state_kb"}, {DeviceKind::Mouse, "sync_deng_state_ms"}, {DeviceKind::Pad, "sync_deng_state_mp"}}};
    bool any = false;
    for (auto [d, name] : kRows) {
        const bool on = tab().hub->channel(d).sync.load();
        any = any || on;
        if (auto* l = ctl(name)) {
            // Each device's state label gets the on or off text key and colour. The end button is
            // usable while at least one device is synchronised.
            l->setText(on ? QStringLiteral("light_sync_on") : QStringLiteral("light_sync_off"));
            l->setTextColor(on ? 0xFF00C8FF : 0xFF8C94A3);
        }
    }
    if (auto* b = ctl("sync_deng_end_btn")) b->setEnabled(any);
}

void showColour(skin::Argb c) {
    c |= 0xFF000000u;
    if (auto* dp = ctl("sync_Deng_colordp_btn")) dp->setBkColor(c);
    const std::array<const char*, 3> edits = {"sync_Deng_edit_R", "sync_Deng_edit_G", "sync_Deng_edit_B"};
    for (std::size_t i = 0; i < 3; ++i)
        if (auto* e = ctl(edits[i])) e->setText(QString::number((c >> (16 - 8 * i)) & 0xFF));
    if (auto* p = ctl<skin::ColorPalette>("sync_deng_Color_Pallet")) p->setSelectColor(c);
}

skin::Argb draftColour() {
    const auto& d = tab().draft;
    return 0xFF000000u | (skin::Argb(d[kRed]) << 16) | (skin::Argb(d[kGreen]) << 8) | d[kBlue];
}

void showDraft() {
    const auto& d = tab().draft;
    // The combo cannot show past mode 3, the highest mode the draft accepts.
    if (auto* c = ctl<skin::Combo>("sync_deng_combo_modeSelect")) c->selectItem(std::min<int>(d[kMode], 3), false, false);
    if (auto* s = ctl<skin::Slider>("sync_deng_light_slider")) s->setValue(d[kBrightness]);
    if (auto* s = ctl<skin::Slider>("sync_deng_speed_slider")) s->setValue(std::max(0, 4 - int(d[kSpeed])));
    if (auto* o = ctl<skin::Option>("sync_Deng_7color_check")) o->setSelected(d[kColorful] != 0, false);
    // Static has no multicolour, nor speed.
    if (auto* l = ctl("sync_deng_speed_layout")) l->setEnabled(d[kMode] != 2);
    if (auto* o = ctl("sync_Deng_7color_check")) o->setEnabled(d[kMode] != 2);
    showColour(draftColour());
    showState();
}

// Starts synchronisation from the pad with the draft, or applies a change while it runs.
void start() {
    ui::Hub& h = *tab().hub;
    LightingSettings& pad = liveLightingSettings(DeviceKind::Pad);
    // The draft goes to the pad record from offset 1, so draft mode through blue match the pad's
    // mode through blue bytes, and byte 0, the record slot, stays as it was.
    std::memcpy(pad.bytes.data() + 1, tab().draft.data(), kSyncLightingSize);
    publishLighting(DeviceKind::Pad);
    h.markPendingWrite(DeviceKind::Pad);
    profiles::SaveSelectedProfile(DeviceKind::Pad, profiles::ProfileKind::Lighting);
    // The pad is published, flagged for a write and saved before synchronisation spreads its
    // effect. The refresh that follows finds the pad synchronised, so a pad mode change it
    // triggers does not end synchronisation.
    synchroniseLighting(DeviceKind::Pad, channels());
    for (DeviceKind d : kAllDevices) refreshLightingPage(d);
    showState();
}

void end() {
    // Only the channels' flags change; each device keeps the record it last received.
    for (DeviceChannel* ch : channels()) ch->sync = false;
    wakeLightingThreads();
    showState();
}

// Re-shows the whole draft; the change reaches the devices only while all three are synchronised.
void edited() {
    showDraft();
    if (allSynchronised()) start();
}

void setColour(skin::Argb c) {
    auto& d = tab().draft;
    d[kRed] = static_cast<std::uint8_t>(c >> 16);
    d[kGreen] = static_cast<std::uint8_t>(c >> 8);
    d[kBlue] = static_cast<std::uint8_t>(c);
    // A chosen colour turns multicolour off, as it does on the device pages.
    d[kColorful] = 0;
    edited();
}

void route(const skin::Notification& n) {
    const QString name = n.senderName();
    if (!name.startsWith(QLatin1String("sync_"))) return;
    auto& d = tab().draft;
    if (n.is(skin::notify::kColorChanged) && name == QLatin1String("sync_deng_Color_Pallet")) {
        setColour(static_cast<skin::Argb>(n.wParam));
    } else if (n.is(skin::notify::kClick) && name.startsWith(QLatin1String("sync_Deng_color_btn_"))) {
        bool ok = false;
        // "sync_Deng_color_btn_" is 20 characters long, so "sync_Deng_color_btn_3" yields preset
        // 3.
        const int i = name.mid(20).toInt(&ok);
        if (ok && i >= 0 && i < static_cast<int>(ui::kPresetColors.size())) setColour(ui::kPresetColors[static_cast<std::size_t>(i)]);
    } else if (n.is(skin::notify::kTextChanged) && name.startsWith(QLatin1String("sync_Deng_edit_")) && n.sender) {
        const int component = QStringLiteral("RGB").indexOf(name.right(1));
        if (component < 0) return;
        // Non-numeric text counts as 0 and negatives become 0. Only the colour display, palette
        // and multicolour check are updated, not the whole draft with its edit texts.
        int v = std::max(0, n.sender->text().toInt());
        if (v > 255) {
            v = 255;
            n.sender->setText(QStringLiteral("255"));
        }
        d[static_cast<std::size_t>(kRed + component)] = static_cast<std::uint8_t>(v);
        d[kColorful] = 0;
        if (auto* dp = ctl("sync_Deng_colordp_btn")) dp->setBkColor(draftColour());
        if (auto* p = ctl<skin::ColorPalette>("sync_deng_Color_Pallet")) p->setSelectColor(draftColour());
        if (auto* o = ctl<skin::Option>("sync_Deng_7color_check")) o->setSelected(false, false);
        if (allSynchronised()) start();
    } else if (n.is(skin::notify::kValueChanged) && name == QLatin1String("sync_deng_light_slider")) {
        // Brightness in the draft is kept to 0–4, while the device pages store slider values up to
        // 255.
        d[kBrightness] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(n.wParam, 0, 4));
        edited();
    } else if (n.is(skin::notify::kValueChanged) && name == QLatin1String("sync_deng_speed_slider")) {
        // Inverted like the device pages' speed slider: slider 4 stores 0.
        d[kSpeed] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(4 - n.wParam, 0, 4));
        edited();
    } else if (n.is(skin::notify::kSelectChanged) && name == QLatin1String("sync_Deng_7color_check")) {
        d[kColorful] = n.wParam ? 1 : 0;
        edited();
    } else if (n.is(skin::notify::kItemSelect) && name == QLatin1String("sync_deng_combo_modeSelect")) {
        // Modes past 3 are clamped to 3.
        d[kMode] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(n.wParam, 0, 3));
        edited();
    } else if (n.is(skin::notify::kClick) && name == QLatin1String("sync_deng_start_btn")) {
        start();
    } else if (n.is(skin::notify::kClick) && name == QLatin1String("sync_deng_end_btn")) {
        end();
    }
}

} // namespace

void installSyncTab(ui::Hub& hub) {
    tab().hub = &hub;
    // Two handlers share this route. The first handles the tab's own controls, and the second
    // refreshes the state labels after any other lighting-editor notification.
    hub.onRoute(ui::Handler::LightingEditor, [](const skin::Notification& n) { route(n); });
    // A device page's sync button or a mode choice changes the flags the tab shows.
    hub.onRoute(ui::Handler::LightingEditor, [](const skin::Notification& n) {
        if (!n.senderName().startsWith(QLatin1String("sync_"))) showState();
    });
    hub.onInit([&hub] {
        // Without the tab panel or the built page, the tab stays as the skin left it and the draft
        // is neither seeded nor shown. When both exist, the built page replaces the panel's
        // contents.
        auto* panel = hub.window().find<skin::Container>(QStringLiteral("ani_tab_panel"));
        if (!panel) return;
        skin::Control* page = skin::buildLayout(QStringLiteral("sync_deng.xml"));
        if (!page) return;
        panel->removeAll();
        panel->add(page);
        // The draft starts from the pad's effect when it is one the synchronised effect knows.
        const LightingSettings& pad = liveLightingSettings(DeviceKind::Pad);
        // The pad's bytes are copied only for modes 0 to 3; otherwise the draft keeps its current
        // values.
        if (pad.mode() <= 3) std::memcpy(tab().draft.data(), pad.bytes.data() + 1, kSyncLightingSize);
        showDraft();
    });
}

} // namespace kavrel::lighting
