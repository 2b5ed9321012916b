/*
 * Routes the notifications of the keyboard ("kb"), mouse ("ms") and pad ("mp") lighting controls
 * and turns each one into an edit of that device's live lighting bytes. For the mouse, those bytes
 * sit inside the mouse settings record. After an edit the record is published, the hub is asked to
 * write it to the device, and the selected profile files are saved. A mode choice looks up a
 * PanelRow or MouseShowRow in panel_tables.h and enables or shows the page's panels to match. The
 * refresh functions read the live bytes back into sliders, checks, combos and colour controls.
 * installPages must run before anything else, because it stores the hub pointer that every lookup
 * and channels() depend on.
 */
#include "kavrel/lighting/lighting_page.h"

#include "kavrel/keys/key_page.h"
#include "kavrel/lighting/engine.h"
#include "kavrel/lighting/feature.h"
#include "kavrel/lighting/live.h"
#include "kavrel/lighting/operations.h"
#include "kavrel/lighting/shared.h"
#include "kavrel/mouse/live.h"
#include "kavrel/mouse/page.h"
#include "kavrel/profiles/profile_store.h"
#include "kavrel/skin/controls.h"
#include "kavrel/skin/lists.h"
#include "kavrel/skin/types.h"
#include "kavrel/skin/window.h"
#include "kavrel/ui/hub.h"
#include "kavrel/ui/pallet_dialog.h"

#include "panel_tables.h"

#include <algorithm>
#include <array>

namespace kavrel::lighting {
namespace {

// Colour the palette and colour display show for the single-colour keyboard, in place of the
// record's own colour.
constexpr skin::Argb kMonoPaletteColour = 0xFF00F6FF;
// Combo indexes of the custom-colour modes: index 8 of the RGB combo and index 6 of the
// single-colour combo, matching the custom() rows at those indexes of kRgbKeyboard and
// kMonoKeyboard.
constexpr int kRgbCustomMode = 8;
constexpr int kMonoCustomMode = 6;

// Stays null until installPages sets it. While it is null, win() and every ctl lookup return null,
// so control updates are skipped, but channels() and refreshPad dereference it without a check.
ui::Hub*& hubPtr() {
    static ui::Hub* h = nullptr;
    return h;
}

skin::Window* win() { return hubPtr() ? &hubPtr()->window() : nullptr; }

// Any kind other than Keyboard or Mouse maps to "mp", so the pad is the fallback prefix.
QString pre(DeviceKind d) {
    return d == DeviceKind::Keyboard ? QStringLiteral("kb") : d == DeviceKind::Mouse ? QStringLiteral("ms") : QStringLiteral("mp");
}

template <class T = skin::Control>
T* ctl(const QString& name) {
    skin::Window* w = win();
    return w ? w->find<T>(name) : nullptr;
}
template <class T = skin::Control>
T* ctl(DeviceKind d, const char* suffix) {
    return ctl<T>(pre(d) + QLatin1String(suffix));
}

// The int carries a PanelRow field: -1 leaves the control as it was, 0 disables it and any other
// value enables it.
void enable(const QString& name, int on) {
    if (on < 0) return;
    if (skin::Control* c = ctl(name)) c->setEnabled(on != 0);
}
void show(const QString& name, bool on) {
    if (skin::Control* c = ctl(name)) c->setVisible(on);
}

// The ten lighting bytes of the device's live record (the mouse's lie inside its own record).
std::uint8_t* lightBytes(DeviceKind d) {
    // Indexed with the Byte offsets below. Byte 0 has no name here; refreshPad reads it as the
    // pad's on-board record slot.
    return d == DeviceKind::Mouse ? mouse::liveMouseSettings().bytes.data() : liveLightingSettings(d).bytes.data();
}
// Offsets into the lighting bytes. The sync tab copies its draft to offset 1 onward, so its mode
// through blue land on kMode through kBlue.
enum Byte { kMode = 1, kBrightness = 2, kSpeed = 3, kDirection = 4, kColorful = 5, kRed = 6, kGreen = 7, kBlue = 8 };

void publish(DeviceKind d) {
    // The mouse's lighting lives in its settings record, so it is published with those settings
    // rather than as a separate lighting record.
    if (d == DeviceKind::Mouse)
        publishMouseSettings();
    else
        publishLighting(d);
}

// Publishes the edited record and then flags the device for a write to the hardware. It saves no
// files, so callers that need the files saved also call save.
void markDirty(DeviceKind d) {
    publish(d);
    if (ui::Hub* h = hubPtr()) h->markPendingWrite(d);
}

// The files of a device: its lighting file, and the device file of the keyboard and the mouse.
void saveFiles(DeviceKind d) {
    // The pad has only a lighting file, so the device file is saved just for the keyboard and the
    // mouse.
    profiles::SaveSelectedProfile(d, profiles::ProfileKind::Lighting);
    if (d != DeviceKind::Pad) profiles::SaveSelectedProfile(d, profiles::ProfileKind::Device);
}

std::array<DeviceChannel*, 3> channels() {
    // Returned in keyboard, mouse, pad order for the synchronisation calls. The hub must already
    // be set.
    ui::Hub& h = *hubPtr();
    return {&h.channel(DeviceKind::Keyboard), &h.channel(DeviceKind::Mouse), &h.channel(DeviceKind::Pad)};
}

// Always opaque: for example r 0x12, g 0x34, b 0x56 gives 0xFF123456.
skin::Argb argb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return 0xFF000000u | (skin::Argb(r) << 16) | (skin::Argb(g) << 8) | b;
}
skin::Argb singleColour(DeviceKind d) {
    const std::uint8_t* b = lightBytes(d);
    return argb(b[kRed], b[kGreen], b[kBlue]);
}
// The custom-mode colour comes from the custom header, not from the record's red, green and blue
// bytes.
skin::Argb customColour() {
    const CustomHeader& h = customHeader();
    return argb(h.customRed(), h.customGreen(), h.customBlue());
}

int comboSel(const QString& name) {
    // Gives -1 when the combo is missing, which never matches a custom mode index.
    auto* c = ctl<skin::Combo>(name);
    return c ? c->currentSel() : -1;
}

// The keyboard's custom mode as its page shows it: RGB combo on 8 or single-colour combo on 6.
bool keyboardCustomShown() {
    // Only the combo that refreshKeyboard shows can match, because it sets the hidden combo to -1.
    return comboSel(QStringLiteral("kb_deng_combo_modeSelect")) == kRgbCustomMode ||
           comboSel(QStringLiteral("kb_deng_onecolor_combo_modeSelect")) == kMonoCustomMode;
}

void setCheck(const QString& name, bool on) {
    if (auto* c = ctl<skin::Option>(name)) c->setSelected(on, false);
}

void showDirection(DeviceKind d) {
    // Any nonzero direction byte checks the left box and clears the right. Both boxes are always
    // set, so exactly one of them ends up checked.
    const bool left = lightBytes(d)[kDirection] != 0;
    setCheck(pre(d) + QLatin1String("_Deng_FXL_check"), left);
    setCheck(pre(d) + QLatin1String("_Deng_FXR_check"), !left);
}

// Indexed by the Labels value. Keep has null keys, so the two labels keep their text; any other
// value sets both keyboard direction labels to its key pair.
void setLabels(Labels l) {
    static constexpr std::array<std::pair<const char*, const char*>, 5> kKeys = {{
        {nullptr, nullptr}, {"Deng_FXL_text", "Deng_FXR_text"}, {"Deng_FXU_text", "Deng_FXD_text"},
        {"Deng_FXJ_text", "Deng_FXK_text"}, {"Deng_FXSPEAD_text", "Deng_FXGATHER_text"}}};
    const auto [left, right] = kKeys[static_cast<std::size_t>(l)];
    if (!left) return;
    if (auto* c = ctl(QStringLiteral("kb_Deng_label_FXL"))) c->setText(QLatin1String(left));
    if (auto* c = ctl(QStringLiteral("kb_Deng_label_FXR"))) c->setText(QLatin1String(right));
}

// Fields holding -1 leave their panel untouched. Visibility changes only for rows built with
// panels::visible; the direction labels exist only on the keyboard page.
void applyPanels(DeviceKind d, const PanelRow& r) {
    const QString p = pre(d);
    enable(p + QLatin1String("_deng_fx_layout"), r.fx);
    enable(p + QLatin1String("_deng_color_layout"), r.colour);
    enable(p + QLatin1String("_deng_7colorselect_layout"), r.multi);
    enable(p + QLatin1String("_deng_speed_layout"), r.speed);
    enable(p + QLatin1String("_deng_same_mode"), r.same);
    if (r.fxVisible >= 0) show(p + QLatin1String("_deng_fx_layout"), r.fxVisible != 0);
    if (r.speedVisible >= 0) show(p + QLatin1String("_deng_speed_layout"), r.speedVisible != 0);
    if (d == DeviceKind::Keyboard) setLabels(r.labels);
}

// Swaps the effect, multicolour and colour-display panels for the custom tool, selection and
// colour panels. Entering custom mode also selects the header's current slot in the slot combo.
void showKeyboardEditorPanels(bool custom) {
    for (const char* n : {"kb_deng_fx_layout", "kb_deng_7colorselect_layout", "kb_deng_color_display_layout"})
        show(QLatin1String(n), !custom);
    for (const char* n : {"kb_deng_custom_tool_layout", "kb_deng_custom_select_layout", "kb_deng_custom_color_layout"})
        show(QLatin1String(n), custom);
    // The hint leads to the custom mode; in it the custom panels take its place.
    show(QStringLiteral("kb_deng_hint"), !custom);
    if (custom)
        if (auto* c = ctl<skin::Combo>(QStringLiteral("kb_deng_combo_curtom_count")))
            c->selectItem(customHeader().customSlot(), false, false);
}

// The single-colour custom mode (6) enables slot selection and disables RGB editing and the colour
// lump. Every other choice re-enables those two, so leaving mode 6 restores them.
void applyKeyboardRow(KeyboardVariant v, int mode) {
    const PanelRow r = keyboardPanelRow(v, mode);
    applyPanels(DeviceKind::Keyboard, r);
    if (r.custom) showKeyboardEditorPanels(true);
    if (v == KeyboardVariant::SingleColour && mode == kMonoCustomMode) {
        enable(QStringLiteral("kb_deng_custom_select_layout"), 1);
        enable(QStringLiteral("kb_deng_rgb_layout"), 0);
        enable(QStringLiteral("kb_deng_color_lump"), 0);
    } else {
        enable(QStringLiteral("kb_deng_rgb_layout"), 1);
        enable(QStringLiteral("kb_deng_color_lump"), 1);
    }
}

void applyMouseCombo0(int mode) {
    // Modes past the table fall back to its last row, which hides every control. The "same mode"
    // control is enabled whatever the mode.
    const MouseShowRow r = mouseCombo0Row(mode);
    auto showAll = [](std::initializer_list<const char*> names, bool on) {
        for (const char* n : names) show(QLatin1String(n), on);
    };
    showAll({"ms_deng_light_label", "ms_deng_light_slider"}, r.brightness);
    showAll({"ms_deng_speed_label", "ms_deng_speed_slider"}, r.speed);
    showAll({"ms_Deng_label_Color_dp", "ms_Deng_colordp_btn", "ms_Deng_label_R", "ms_Deng_edit_R", "ms_Deng_label_G",
             "ms_Deng_edit_G", "ms_Deng_label_B", "ms_Deng_edit_B"},
            r.colour);
    // Swatches 9 and 10 are not in the list, so they are never shown or hidden here.
    for (int n : kMouseSwatches) show(QStringLiteral("ms_Deng_color_btn_%1").arg(n), r.colour);
    showAll({"ms_Deng_7color_check", "ms_Deng_label_7color"}, r.multi);
    showAll({"ms_Deng_FX_label", "ms_Deng_label_FXL", "ms_Deng_FXL_check", "ms_Deng_label_FXR", "ms_Deng_FXR_check"},
            r.direction);
    show(QStringLiteral("ms_deng_Color_Pallet_layout"), r.palette);
    enable(QStringLiteral("ms_deng_same_mode"), 1);
}

void showEdits(DeviceKind d, skin::Argb c) {
    // Splits the colour into decimal channel texts: 0xFF123456 shows 18, 52 and 86.
    const std::array<int, 3> parts = {int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)};
    const char* names[] = {"_Deng_edit_R", "_Deng_edit_G", "_Deng_edit_B"};
    for (std::size_t i = 0; i < 3; ++i)
        if (auto* e = ctl(d, names[i])) e->setText(QString::number(parts[i]));
}

void selectPalette(DeviceKind d, skin::Argb c) {
    if (auto* p = ctl<skin::ColorPalette>(d, "_deng_Color_Pallet")) p->setSelectColor(c);
}

void save(DeviceKind d) { saveFiles(d); }

// ---- mode selection ----

void keyboardModeChosen(const QString& combo, int mode) {
    // Any name other than the RGB combo is treated as the single-colour combo; route passes only
    // these two names.
    const KeyboardVariant v = combo == QLatin1String("kb_deng_combo_modeSelect") ? KeyboardVariant::Rgb : KeyboardVariant::SingleColour;
    selectKeyboardMode(static_cast<std::uint8_t>(mode));
    showKeyboardEditorPanels(false);
    applyKeyboardRow(v, mode);
    markDirty(DeviceKind::Keyboard);
    save(DeviceKind::Keyboard);
    leaveSyncForCombo(combo.toStdString(), channels());
    const skin::Argb c = v == KeyboardVariant::SingleColour ? kMonoPaletteColour
                         : mode == kRgbCustomMode          ? customColour()
                                                           : singleColour(DeviceKind::Keyboard);
    setPageColour(DeviceKind::Keyboard, c, false);
}

// The last character of the combo name picks the table. '0' uses show/hide rows and re-reads the
// multicolour flag from the live settings; '1' uses kMouse1; any other uses kMouse2. For example
// "ms_deng_combo_modeSelect1" with mode 5 enables the effect, colour and speed panels and disables
// multicolour and same-mode.
void mouseModeChosen(const QString& combo, int mode) {
    selectMouseMode(combo.toStdString(), static_cast<std::uint8_t>(mode));
    if (combo.endsWith(QLatin1Char('0'))) {
        applyMouseCombo0(mode);
        setCheck(QStringLiteral("ms_Deng_7color_check"), mouse::liveMouseSettings().colorful() != 0);
    } else {
        applyPanels(DeviceKind::Mouse, mouseComboRow(combo.endsWith(QLatin1Char('1')) ? 1 : 2, mode));
    }
    markDirty(DeviceKind::Mouse);
    save(DeviceKind::Mouse);
    leaveSyncForCombo(combo.toStdString(), channels());
    wakeLightingThreads();
}

// leaveSync is clear when a refresh shows a mode synchronisation has just given the pad.
void padModeChosen(int mode, bool leaveSync = true) {
    // Like the other mode choices, this publishes, flags the write and saves before waking the
    // lighting threads.
    selectPadMode(static_cast<std::uint8_t>(mode));
    applyPanels(DeviceKind::Pad, padPanelRow(mode));
    markDirty(DeviceKind::Pad);
    save(DeviceKind::Pad);
    if (leaveSync) leaveSyncForCombo("mp_deng_combo_modeSelect", channels());
    wakeLightingThreads();
}

// ---- the other controls ----

void editChanged(DeviceKind d, int component, skin::Control& edit) {
    // Text that is not a number counts as 0, negatives become 0, and values above 255 become 255,
    // with the edit's text rewritten to match.
    bool ok = false;
    int v = edit.text().toInt(&ok);
    if (!ok) v = 0;
    if (v > 255) {
        v = 255;
        edit.setText(QStringLiteral("255"));
    }
    v = std::max(v, 0);
    // Components 0, 1 and 2 (R, G, B) give shifts 16, 8 and 0. For example G set to 0x80 on a
    // display of 0xFF112233 gives 0xFF118033.
    const int shift = 16 - 8 * component;
    if (auto* dp = ctl(d, "_Deng_colordp_btn")) {
        const skin::Argb c = ((dp->bkColor() & ~(0xFFu << shift)) | (skin::Argb(v) << shift)) | 0xFF000000u;
        dp->setBkColor(c);
        selectPalette(d, c);
    }
    // Only RGB keyboard mode 8 edits the custom header. That path publishes and saves but does not
    // flag the device for a write, and it leaves the multicolour flag alone.
    if (d == DeviceKind::Keyboard && comboSel(QStringLiteral("kb_deng_combo_modeSelect")) == kRgbCustomMode) {
        CustomHeader& h = customHeader();
        std::array<std::uint8_t, 3> rgb = {h.customRed(), h.customGreen(), h.customBlue()};
        rgb[static_cast<std::size_t>(component)] = static_cast<std::uint8_t>(v);
        h.setCustomColor(rgb[0], rgb[1], rgb[2]);
        publishLighting(DeviceKind::Keyboard);
        save(DeviceKind::Keyboard);
        return;
    }
    std::uint8_t* b = lightBytes(d);
    // kRed + component picks the red, green or blue byte. Any single-channel edit also turns
    // multicolour off, both in the record and in its check.
    b[kRed + component] = static_cast<std::uint8_t>(v);
    b[kColorful] = 0;
    setCheck(pre(d) + QLatin1String("_Deng_7color_check"), false);
    markDirty(d);
}

// Writes 1 for left and 0 for right, then re-shows both checks so only one stays checked.
void directionChosen(DeviceKind d, bool left) {
    lightBytes(d)[kDirection] = left ? 1 : 0;
    showDirection(d);
    markDirty(d);
    if (d == DeviceKind::Mouse) {
        // Choosing left on the mouse saves both files; choosing right saves only the lighting
        // file.
        if (left)
            saveFiles(d);
        else
            profiles::SaveSelectedProfile(d, profiles::ProfileKind::Lighting);
        // Resets the mouse effect for the mode it runs (no combo: colorful is kept).
        selectMouseMode({}, mouse::liveMouseSettings().mode());
    } else {
        save(d);
    }
}

// The two-letter prefix picks the device. rest, the name without that prefix, lets one branch
// serve all three pages. The first branch that matches handles the notification.
void route(const skin::Notification& n) {
    const QString name = n.senderName();
    const DeviceKind d = name.startsWith(QLatin1String("kb")) ? DeviceKind::Keyboard
                         : name.startsWith(QLatin1String("ms")) ? DeviceKind::Mouse
                         : name.startsWith(QLatin1String("mp")) ? DeviceKind::Pad
                                                                 : DeviceKind::Keyboard;
    const QString rest = name.mid(2);
    // Names without a kb, ms or mp prefix are left for other handlers, such as the sync tab's.
    if (!name.startsWith(QLatin1String("kb")) && !name.startsWith(QLatin1String("ms")) && !name.startsWith(QLatin1String("mp")))
        return;
    if (n.is(skin::notify::kColorChanged) && rest == QLatin1String("_deng_Color_Pallet")) {
        setPageColour(d, static_cast<skin::Argb>(n.wParam), true);
    } else if (n.is(skin::notify::kClick) && rest.startsWith(QLatin1String("_Deng_color_btn_"))) {
        bool ok = false;
        // "_Deng_color_btn_" is 16 characters long, so "ms_Deng_color_btn_12" yields index 12.
        // Indexes outside the preset list are ignored.
        const int i = rest.mid(16).toInt(&ok);
        if (ok && i >= 0 && i < static_cast<int>(ui::kPresetColors.size()))
            setPageColour(d, ui::kPresetColors[static_cast<std::size_t>(i)], true);
    } else if (n.is(skin::notify::kTextChanged) && rest.startsWith(QLatin1String("_Deng_edit_"))) {
        // The edit name's last letter gives the component: R is 0, G is 1, B is 2; any other
        // letter gives -1 and is ignored.
        const int c = QStringLiteral("RGB").indexOf(rest.right(1));
        if (c >= 0 && n.sender) editChanged(d, c, *n.sender);
    } else if (n.is(skin::notify::kValueChanged) && rest == QLatin1String("_deng_light_slider")) {
        // Brightness is stored as the slider value, clamped to the 0–255 range of a byte.
        lightBytes(d)[kBrightness] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(n.wParam, 0, 255));
        markDirty(d);
        save(d);
    } else if (n.is(skin::notify::kValueChanged) && rest == QLatin1String("_deng_speed_slider")) {
        // The speed slider runs opposite to the stored byte: slider 4 stores 0 and slider 0 stores
        // 4. refreshCommon inverts it back the same way.
        lightBytes(d)[kSpeed] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(4 - n.wParam, 0, 4));
        markDirty(d);
        save(d);
    } else if (n.is(skin::notify::kSelectChanged) && rest == QLatin1String("_Deng_7color_check")) {
        lightBytes(d)[kColorful] = n.wParam ? 1 : 0;
        markDirty(d);
        save(d);
    } else if (n.is(skin::notify::kSelectChanged) && rest == QLatin1String("_Deng_FXL_check")) {
        directionChosen(d, true);
    } else if (n.is(skin::notify::kSelectChanged) && rest == QLatin1String("_Deng_FXR_check")) {
        directionChosen(d, false);
    } else if (n.is(skin::notify::kClick) && (name == QLatin1String("ms_Deng_FXL_btn") || name == QLatin1String("ms_Deng_FXR_btn"))) {
        lightBytes(DeviceKind::Mouse)[kDirection] = name.endsWith(QLatin1String("R_btn")) ? 1 : 0;
        markDirty(DeviceKind::Mouse);
        profiles::SaveSelectedProfile(DeviceKind::Pad, profiles::ProfileKind::Lighting);
    } else if (n.is(skin::notify::kItemSelect) && name == QLatin1String("kb_deng_combo_curtom_count")) {
        selectCustomSlot(static_cast<int>(n.wParam));
    } else if (n.is(skin::notify::kSelectChanged) && name == QLatin1String("kb_Deng_all_bright_check")) {
        // The two all-keys checks act as a pair: the chosen one is forced back on even if this
        // notification unchecked it, and the other is cleared.
        setCheck(name, true);
        setCheck(QStringLiteral("kb_Deng_all_kill_check"), false);
        allKeysLit();
    } else if (n.is(skin::notify::kSelectChanged) && name == QLatin1String("kb_Deng_all_kill_check")) {
        setCheck(name, true);
        setCheck(QStringLiteral("kb_Deng_all_bright_check"), false);
        allKeysDark();
    } else if (n.is(skin::notify::kClick) && (name.startsWith(QLatin1String("kb_dkey_")) || name.startsWith(QLatin1String("kb_key_")))) {
        // Clicks on "kb_key_" controls paint a key only while the kb_deng_Op_tab option is
        // selected; "kb_dkey_" clicks always paint.
        if (name.startsWith(QLatin1String("kb_key_"))) {
            auto* tab = ctl<skin::Option>(QStringLiteral("kb_deng_Op_tab"));
            if (!tab || !tab->isSelected()) return;
        }
        bool ok = false;
        // The key number follows the last underscore, so "kb_key_42" paints key 42. A non-numeric
        // tail is ignored.
        const int k = name.mid(name.lastIndexOf(QLatin1Char('_')) + 1).toInt(&ok);
        if (ok) paintKey(k);
    } else if (n.is(skin::notify::kItemSelect) && (name == QLatin1String("kb_deng_combo_modeSelect") ||
                                                   name == QLatin1String("kb_deng_onecolor_combo_modeSelect"))) {
        keyboardModeChosen(name, static_cast<int>(n.wParam));
    } else if (n.is(skin::notify::kItemSelect) && name.startsWith(QLatin1String("ms_deng_combo_modeSelect"))) {
        mouseModeChosen(name, static_cast<int>(n.wParam));
    } else if (n.is(skin::notify::kItemSelect) && name == QLatin1String("mp_deng_combo_modeSelect")) {
        padModeChosen(static_cast<int>(n.wParam));
    }
}

void setSlider(DeviceKind d, const char* suffix, int v) {
    if (auto* s = ctl<skin::Slider>(d, suffix)) s->setValue(v);
}

// Fills the controls every page shares. Stored speed 1 shows slider 3, and stored values above 4
// show 0. The colour is shown without being stored.
void refreshCommon(DeviceKind d, skin::Argb palette, bool multicolour) {
    const std::uint8_t* b = lightBytes(d);
    setSlider(d, "_deng_light_slider", b[kBrightness]);
    setSlider(d, "_deng_speed_slider", std::max(0, 4 - int(b[kSpeed])));
    selectPalette(d, palette);
    setPageColour(d, palette, false);
    setCheck(pre(d) + QLatin1String("_Deng_7color_check"), multicolour);
    showDirection(d);
}

void refreshKeyboard() {
    // The variant decides which mode combo is visible. The mode comes from the live record, not
    // from a combo.
    const KeyboardVariant v = keyboardVariant();
    const bool rgb = v == KeyboardVariant::Rgb;
    const int mode = lightBytes(DeviceKind::Keyboard)[kMode];
    const QString shown = rgb ? QStringLiteral("kb_deng_combo_modeSelect") : QStringLiteral("kb_deng_onecolor_combo_modeSelect");
    const QString hidden = rgb ? QStringLiteral("kb_deng_onecolor_combo_modeSelect") : QStringLiteral("kb_deng_combo_modeSelect");
    show(shown, true);
    show(hidden, false);
    if (auto* c = ctl<skin::Combo>(shown)) c->selectItem(mode, false, false);
    // The hidden combo shows no mode: the custom-mode test reads the shown one.
    if (auto* c = ctl<skin::Combo>(hidden)) c->selectItem(-1, false, false);
    showKeyboardEditorPanels(false);
    // Remembers whether the speed panel was enabled before the row is applied; a missing panel
    // counts as enabled.
    const int speedBefore = ctl(QStringLiteral("kb_deng_speed_layout")) ? ctl(QStringLiteral("kb_deng_speed_layout"))->isEnabled() : 1;
    applyKeyboardRow(v, mode);
    // For RGB modes 9 to 16, the speed panel keeps the state it had before the refresh instead of
    // the row's value.
    if (rgb && mode >= 9 && mode <= 16) enable(QStringLiteral("kb_deng_speed_layout"), speedBefore);
    // These single-colour overrides replace the table rows on refresh only: mode 6 gets its colour
    // panel back and mode 7 loses its effect panel.
    if (!rgb && mode == kMonoCustomMode) enable(QStringLiteral("kb_deng_color_layout"), 1);
    if (!rgb && mode == 7) enable(QStringLiteral("kb_deng_fx_layout"), 0);
    if (refreshReinitialises(v, mode)) selectKeyboardMode(static_cast<std::uint8_t>(mode));
    // Uses the same colour choice as keyboardModeChosen. The multicolour check is shown only on
    // the RGB keyboard, and the palette is usable only there.
    const skin::Argb palette = !rgb ? kMonoPaletteColour : mode == kRgbCustomMode ? customColour() : singleColour(DeviceKind::Keyboard);
    refreshCommon(DeviceKind::Keyboard, palette, rgb && lightBytes(DeviceKind::Keyboard)[kColorful] != 0);
    if (auto* c = ctl<skin::Combo>(QStringLiteral("kb_deng_combo_curtom_count"))) c->selectItem(customHeader().customSlot(), false, false);
    keys::refreshKeyPage(DeviceKind::Keyboard);
    enable(QStringLiteral("kb_deng_Color_Pallet"), rgb ? 1 : 0);
}

void refreshPad() {
    const int mode = lightBytes(DeviceKind::Pad)[kMode];
    // A combo that already shows the record's mode is left alone. Otherwise the mode choice runs
    // in full, which also publishes, flags the write and saves.
    if (auto* c = ctl<skin::Combo>(QStringLiteral("mp_deng_combo_modeSelect")); c && c->currentSel() != mode) {
        c->selectItem(mode, false, false);
        // A refresh after synchronisation must not end the synchronisation it shows.
        padModeChosen(mode, !hubPtr()->channel(DeviceKind::Pad).sync.load());
    }
    // Modes above 8 are not re-applied here. Mode 6 has its effect panel disabled after its row
    // enables it.
    if (mode <= 8) {
        applyPanels(DeviceKind::Pad, padPanelRow(mode));
        if (mode == 6) enable(QStringLiteral("mp_deng_fx_layout"), 0);
        if (mode == 5) selectPadMode(5);   // the ripple starts again from its first position
    }
    refreshCommon(DeviceKind::Pad, singleColour(DeviceKind::Pad), lightBytes(DeviceKind::Pad)[kColorful] != 0);
    // The on-board record in use (its choice switches the pad's record).
    if (auto* c = ctl<skin::Combo>(QStringLiteral("mp_deng_combo_profile")); c && lightBytes(DeviceKind::Pad)[0] < kRecordSlots)
        c->selectItem(lightBytes(DeviceKind::Pad)[0], false, false);
}

// Also run by the mouse page's lightingControls hook.
void refreshMouseControls() {
    refreshCommon(DeviceKind::Mouse, singleColour(DeviceKind::Mouse), lightBytes(DeviceKind::Mouse)[kColorful] != 0);
}

void refreshMouse() {
    // Only mode combo 0 is set and applied on refresh; combos 1 and 2 are not touched.
    const int mode = lightBytes(DeviceKind::Mouse)[kMode];
    if (auto* c = ctl<skin::Combo>(QStringLiteral("ms_deng_combo_modeSelect0"))) c->selectItem(mode, false, false);
    applyMouseCombo0(mode);
    refreshMouseControls();
}

} // namespace

void setPageColour(DeviceKind d, std::uint32_t c, bool store) {
    // Alpha is forced to opaque. In keyboard custom mode, the custom colour display is the one
    // updated.
    c |= 0xFF000000u;
    const bool custom = d == DeviceKind::Keyboard && keyboardCustomShown();
    if (auto* dp = ctl(d, custom ? "_Deng_custom_colordp_btn" : "_Deng_colordp_btn")) {
        dp->setBkColor(c);
        // Given an empty image, so the display shows the plain colour.
        dp->setBkImage({});
    }
    showEdits(d, c);
    selectPalette(d, c);
    // When not storing, only the display, edits and palette change; refreshes and mode choices use
    // this.
    if (!store) return;
    const auto r = static_cast<std::uint8_t>(c >> 16), g = static_cast<std::uint8_t>(c >> 8), b = static_cast<std::uint8_t>(c);
    // The custom colour goes to the header, is published and saved, and the device is not flagged
    // for a write.
    if (custom) {
        customHeader().setCustomColor(r, g, b);
        publishLighting(DeviceKind::Keyboard);
        save(DeviceKind::Keyboard);
        return;
    }
    // Choosing a single colour turns multicolour off, both in its check and in the record.
    setCheck(pre(d) + QLatin1String("_Deng_7color_check"), false);
    std::uint8_t* bytes = lightBytes(d);
    bytes[kRed] = r;
    bytes[kGreen] = g;
    bytes[kBlue] = b;
    bytes[kColorful] = 0;
    markDirty(d);
    save(d);
}

void refreshLightingPage(DeviceKind d) {
    // Does nothing before the window exists.
    if (!win()) return;
    switch (d) {
    case DeviceKind::Keyboard: refreshKeyboard(); break;
    case DeviceKind::Mouse: refreshMouse(); break;
    case DeviceKind::Pad: refreshPad(); break;
    }
}

// Defined in sync_tab.cpp.
void installSyncTab(ui::Hub& hub);

void installPages(ui::Hub& hub) {
    // Set first, because the route, the hooks and the init refresh all reach the window and
    // channels through it.
    hubPtr() = &hub;
    hub.onRoute(ui::Handler::LightingEditor, [](const skin::Notification& n) { route(n); });
    setPageRefresh([](DeviceKind d) { refreshLightingPage(d); });
    installSyncTab(hub);
    // The mouse page's refresh shows the lighting controls, and after a mode change runs the
    // mode selection of the combo this skin shows.
    mouse::pageHooks().lightingControls = [] {
        if (win()) refreshMouseControls();
    };
    // Selects the live mode in combo 0 and runs the full mode choice. That re-applies panels,
    // flags the write, saves and leaves synchronisation for combo 0.
    mouse::pageHooks().modeSelection = [] {
        if (!win()) return;
        const int mode = lightBytes(DeviceKind::Mouse)[kMode];
        if (auto* c = ctl<skin::Combo>(QStringLiteral("ms_deng_combo_modeSelect0"))) c->selectItem(mode, false, false);
        mouseModeChosen(QStringLiteral("ms_deng_combo_modeSelect0"), mode);
    };
    hub.onInit([] {
        // Once the window is initialised, all three devices' pages are filled from their live
        // records.
        for (DeviceKind d : kAllDevices) refreshLightingPage(d);
    });
}

} // namespace kavrel::lighting
