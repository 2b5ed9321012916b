/*
 * Runs the mouse's DPI page: routed control notifications change the live mouse settings, mark a
 * pending device write and save the selected profile files, while RefreshPage rebuilds every
 * control from the live settings. Profile switch, settings read-back and full read use the device
 * operations of performance.h and refresh the page only when they succeed; timers and window
 * messages start the read-back and the full read. A pointer::Service created in install applies
 * the pointer speed and wheel lines to the system and also backs the PointerSettings view used by
 * profile loads. Steps that belong to other pages run through pageHooks.
 */
#include "kavrel/mouse/page.h"

#include <QTimer>
#include <QWidget>

#include <memory>

#include "kavrel/device/protocol.h"
#include "kavrel/device/workers.h"
#include "kavrel/mouse/live.h"
#include "kavrel/mouse/performance.h"
#include "kavrel/mouse/pointer_settings.h"
#include "kavrel/os/diag.h"
#include "kavrel/pointer/pointer.h"
#include "kavrel/profiles/profile_store.h"
#include "kavrel/skin/containers.h"
#include "kavrel/skin/controls.h"
#include "kavrel/skin/lists.h"
#include "kavrel/skin/types.h"
#include "kavrel/skin/window.h"
#include "kavrel/ui/hub.h"
#include "kavrel/ui/pallet_dialog.h"

namespace kavrel::mouse {
namespace {

using profiles::ProfileKind;

// Text colours of the DPI row in use and of the other rows.
constexpr skin::Argb kHighlight = 0xFFFF0000;
constexpr skin::Argb kPlain = 0xFFFFFFFF;
// The values ResetMouse gives the pointer slider, the system speed and the wheel lines. The wheel
// value is also shown when the stored wheel lines are 0.
constexpr int kResetSliderPosition = 5;
constexpr int kResetSystemSpeed = 10;
constexpr int kResetWheelLines = 3;
// The pad needs this delay after a factory reset before it is read again.
constexpr int kPadRereadDelayMs = 1000;
// Window messages of the main window (the workers' numbers are in device/workers.h).
constexpr unsigned kMsgMouseReadSettings = 2306;
// Posted to the main window to read the pad again after its reset.
constexpr unsigned kMsgPadReadAll = 2561;

const QString kReportCombo = QStringLiteral("ms_report_fct_combo");
const QString kLineAdjust = QStringLiteral("ms_line_adjust");
const QString kPointSlider = QStringLiteral("ms_point_speed_slider");
const QString kWheelEdit = QStringLiteral("ms_gunlun_speed_edit");
const QString kHeights[3] = {QStringLiteral("heightLow"), QStringLiteral("heightMiddle"), QStringLiteral("heightHigh")};

// For example, rowName(3, "slider") gives "ms_DPI3_slider".
QString rowName(int level, const char* role) { return QStringLiteral("ms_DPI%1_%2").arg(level).arg(QLatin1String(role)); }

// Owned here, replaced by install and null before it.
std::unique_ptr<pointer::Service> g_service;

// The pointer-settings view the profile loads read the system speed through.
class ServicePointerSettings final : public PointerSettings {
public:
    // Gives the neutral speed while no service exists.
    int currentSpeed() const override { return g_service ? g_service->currentSpeed() : pointer::kSpeedNeutral; }
};
ServicePointerSettings g_servicePointer;

template <class T> T* find(ui::Hub& hub, const QString& name) { return hub.window().find<T>(name); }

// Saves both the lighting and the device profile files; saveDevice saves only the latter.
void saveBoth() {
    profiles::SaveSelectedProfile(DeviceKind::Mouse, ProfileKind::Lighting);
    profiles::SaveSelectedProfile(DeviceKind::Mouse, ProfileKind::Device);
}
void saveDevice() { profiles::SaveSelectedProfile(DeviceKind::Mouse, ProfileKind::Device); }

// An edit of the live record: the write-back sends it, the selected files keep it.
void edited(ui::Hub& hub) {
    hub.markPendingWrite(DeviceKind::Mouse);
    saveBoth();
}

// Alpha is always opaque. Red 1, green 2, blue 3 gives 0xFF010203, and rgbOf drops the alpha again
// through its 8-bit casts.
skin::Argb argbOf(RgbColor c) { return 0xFF000000u | (c.red << 16) | (c.green << 8) | c.blue; }
RgbColor rgbOf(skin::Argb c) {
    return {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)};
}

// Shows DPI rather than the code: code 32 gives "1600".
QString dpiText(std::uint16_t code) { return QString::number(kDpiStep * static_cast<int>(code)); }

void setText(skin::Control* c, const QString& text) {
    if (!c) return;
    // Shows the text as given, unlike showDirection on the recoil page, which sets the flag for
    // resource keys.
    c->setResourceText(false);
    c->setText(text);
}

void setSliderPosition(ui::Hub& hub, int position) {
    if (auto* s = find<skin::Slider>(hub, kPointSlider)) s->setValue(position);
}
void setWheelEdit(ui::Hub& hub, int lines) { setText(find<skin::Control>(hub, kWheelEdit), QString::number(lines)); }

// Selects exactly one lift-off option (others cleared), without notifications.
void showLiftOff(ui::Hub& hub, int index) {
    // Only one option stays selected, and without notifications these writes do not come back
    // through onRoute.
    for (int i = 0; i < 3; ++i)
        if (auto* o = find<skin::Option>(hub, kHeights[i])) o->setSelected(i == index, false);
}

void showOnboardProfile(ui::Hub& hub, int index) {
    for (int p = 0; p < static_cast<int>(kRecordSlots); ++p)
        if (auto* o = find<skin::Option>(hub, QStringLiteral("ms_profile_%1").arg(p))) o->setSelected(p == index, false);
}

// Used after a case-insensitive prefix match, so only the prefix's length matters: "ms_profile_3"
// gives 3. A non-number gives -1, which every caller rejects or passes on to checks that reject
// it.
int trailingNumber(const QString& name, const QString& prefix) {
    bool ok = false;
    const int n = name.mid(prefix.size()).toInt(&ok);
    return ok ? n : -1;
}

int editValue(ui::Hub& hub) {
    auto* e = find<skin::Control>(hub, kWheelEdit);
    // A missing edit or a non-number counts as 0, which wheelLinesUp turns into 1.
    return e ? e->text().trimmed().toInt() : 0;
}

void onWheelButton(ui::Hub& hub, bool up) {
    const int lines = up ? wheelLinesUp(editValue(hub)) : wheelLinesDown(editValue(hub));
    wheelLines() = static_cast<std::uint8_t>(lines);
    setWheelEdit(hub, lines);
    ApplyWheelLines();
    // The buttons save both profile files, while typing saves only the device file.
    saveBoth();
}

void onWheelTyped(ui::Hub& hub) {
    auto* e = find<skin::Control>(hub, kWheelEdit);
    if (!e) return;
    // Runs on focus loss. The value is limited to 1..100 before it reaches 8 bits.
    const int lines = wheelLinesTyped(e->text().trimmed().toLongLong());
    wheelLines() = static_cast<std::uint8_t>(lines);
    setWheelEdit(hub, lines); // the edit shows what is kept
    ApplyWheelLines();
    saveDevice();
}

void onDpiColour(ui::Hub& hub, skin::Control& button, int level) {
    skin::Argb colour = button.bkColor();
    // Cancelling the colour dialog leaves the button, the live record and the files untouched.
    if (ui::PickColor(&hub.window(), colour) != ui::CPalletDialog::kResultOk) return;
    button.setBkColor(colour);
    liveMouseSettings().setDpiColor(level, rgbOf(colour));
    hub.markPendingWrite(DeviceKind::Mouse);
    saveDevice();
}

void onRoute(ui::Hub& hub, const skin::Notification& n) {
    const QString name = n.senderName();
    MouseSettings& live = liveMouseSettings();
    if (n.is("click")) {
        if (name.startsWith(QLatin1String("ms_DPIcolor_btn_"), Qt::CaseInsensitive)) {
            const int level = trailingNumber(name, QStringLiteral("ms_DPIcolor_btn_"));
            // Levels outside 1..kDpiLevels are ignored.
            if (level >= 1 && level <= kDpiLevels) onDpiColour(hub, *n.sender, level);
        } else if (name.startsWith(QLatin1String("ms_profile_"), Qt::CaseInsensitive)) {
            // Any number is passed on; SwitchOnboardProfile ignores values outside 0-4.
            SwitchProfile(hub, trailingNumber(name, QStringLiteral("ms_profile_")));
        } else if (name.compare(QLatin1String("ms_gunlun_speed_up_btn"), Qt::CaseInsensitive) == 0) {
            onWheelButton(hub, true);
        } else if (name.compare(QLatin1String("ms_gunlun_speed_down_btn"), Qt::CaseInsensitive) == 0) {
            onWheelButton(hub, false);
        } else if (name.compare(QLatin1String("ms_one_profile_default"), Qt::CaseInsensitive) == 0) {
            ResetMouse(hub);
        } else if (name.compare(QLatin1String("mp_one_profile_default"), Qt::CaseInsensitive) == 0) {
            ResetPad(hub);
        } else {
            // The lift-off options store their index 0..2 in the live record.
            for (int i = 0; i < 3; ++i)
                if (name.compare(kHeights[i], Qt::CaseInsensitive) == 0) {
                    showLiftOff(hub, i);
                    live.setLiftOff(static_cast<std::uint8_t>(i));
                    edited(hub);
                }
        }
    } else if (n.is("valuechanged") || n.is("movevaluechanged")) {
        // movevaluechanged comes while a slider is dragged, valuechanged when it is released.
        const bool released = n.is("valuechanged");
        if (name.compare(kPointSlider, Qt::CaseInsensitive) == 0) {
            if (!released) return;
            // The slider's value is its position: position 4 gives a speed of 2 x 4 + 2 = 10.
            pointerSpeed() = static_cast<std::uint8_t>(pointerSpeedFromPosition(static_cast<int>(n.wParam)));
            ApplyPointerSpeed();
            saveBoth();
            return;
        }
        // Strips the 7 characters of "_slider": "ms_DPI3_slider" becomes "ms_DPI3", which gives 3.
        // Other names fail the range check.
        const int level = trailingNumber(name.left(name.size() - 7), QStringLiteral("ms_DPI")); // "_slider"
        if (level < 1 || level > kDpiLevels) return;
        const auto code = static_cast<std::uint16_t>(n.wParam);
        setText(find<skin::Control>(hub, rowName(level, "label_value")), dpiText(code));
        // While dragging, only the label follows the thumb; the code is stored on release.
        if (!released) return;
        live.setDpi(level, code);
        edited(hub);
    } else if (n.is("itemselect") && name.compare(kReportCombo, Qt::CaseInsensitive) == 0) {
        // wParam is the selected item's index, stored as the report rate; RefreshPage selects the
        // same index.
        live.setReportRate(static_cast<std::uint8_t>(n.wParam));
        edited(hub);
    } else if (n.is("selectchanged") && name.compare(kLineAdjust, Qt::CaseInsensitive) == 0) {
        // Any nonzero wParam is stored as 1.
        live.setLineAdjust(n.wParam ? 1 : 0);
        edited(hub);
    } else if (n.is("killfocus") && name.compare(kWheelEdit, Qt::CaseInsensitive) == 0) {
        onWheelTyped(hub);
    }
}

void showSensorLabels(ui::Hub& hub) {
    const auto range = sensorRange(mouseSensorId());
    // For an unknown sensor the layout's labels stay as they are.
    if (!range) return;
    for (int level = 1; level <= range->rows; ++level) {
        setText(find<skin::Control>(hub, rowName(level, "min")), QString::fromLatin1(range->minLabel.data(), range->minLabel.size()));
        setText(find<skin::Control>(hub, rowName(level, "max")), QString::fromLatin1(range->maxLabel.data(), range->maxLabel.size()));
    }
}

} // namespace

// Empty until other pages set the hooks; RefreshPage skips any unset hook.
PageHooks& pageHooks() {
    static PageHooks hooks;
    return hooks;
}

pointer::Service* pointerService() { return g_service.get(); }

void ApplyPointerSpeed() {
    // Stores the corrected value before applying it: 0 becomes 1 and 25 becomes 20.
    pointerSpeed() = clampPointerSpeed(pointerSpeed());
    if (g_service) g_service->applySpeed(pointerSpeed());
}

void ApplyWheelLines() {
    if (g_service) g_service->applyWheelLines(wheelLines());
}

// Copies every live field into the controls. Nothing is sent to the device here, apart from the
// pending-write marks of a mode refresh.
void RefreshPage(ui::Hub& hub) {
    const MouseSettings& live = liveMouseSettings();
    // The flag is read once at the start and cleared only at the end, so both the hook and the
    // lift-off and line-adjust step below see the same value.
    const bool modeRefresh = modeRefreshPending();
    if (modeRefresh && pageHooks().modeSelection) pageHooks().modeSelection();

    if (auto* c = find<skin::Combo>(hub, kReportCombo)) {
        if (live.reportRate() < c->count())
            c->selectItem(live.reportRate(), false, false);
        else
            os::debugf("mouse report rate %d has no item", live.reportRate());
    }
    if (auto* s = find<skin::Slider>(hub, QStringLiteral("ms_deng_light_slider"))) s->setValue(live.brightness());
    // The speed slider is reversed: live speed 1 puts it at 3.
    if (auto* s = find<skin::Slider>(hub, QStringLiteral("ms_deng_speed_slider"))) s->setValue(4 - live.speed());

    showSensorLabels(hub);

    for (int level = 1; level <= kDpiLevels; ++level) {
        const std::uint16_t code = live.dpi(level);
        if (auto* s = find<skin::Slider>(hub, rowName(level, "slider"))) {
            s->setMinValue(kDpiCodeMin);
            s->setMaxValue(kDpiCodeMax);
            // A code outside 1..320 puts the thumb at the nearest end; the label tells the truth.
            s->setValue(code);
        }
        setText(find<skin::Control>(hub, rowName(level, "label_value")), dpiText(code));
        if (auto* b = find<skin::Control>(hub, QStringLiteral("ms_DPIcolor_btn_%1").arg(level)))
            b->setBkColor(argbOf(live.dpiColor(level)));
    }

    // The level in use in red, the others white; a level above 6 marks level 1 and whitens 2-4.
    const int inUse = live.dpiLevel();
    const auto paint = [&](int level, skin::Argb colour) {
        for (const char* role : {"label_rank", "label_value"})
            if (auto* l = find<skin::Control>(hub, rowName(level, role))) l->setTextColor(colour);
    };
    if (inUse <= 6) {
        for (int level = 1; level <= kDpiLevels; ++level) paint(level, level == inUse + 1 ? kHighlight : kPlain);
    } else {
        paint(1, kHighlight);
        for (int level = 2; level <= 4; ++level) paint(level, kPlain);
    }

    if (pageHooks().lightingControls) pageHooks().lightingControls();
    if (pageHooks().keyPage) pageHooks().keyPage(live.recordIndex());
    showOnboardProfile(hub, live.recordIndex());

    // On a mode refresh, a lift-off above 2 becomes 0 and line adjust becomes 0 or 1. Both are
    // written back to the live record and marked for the write-back.
    if (modeRefresh) {
        setModeRefresh(false);
        const int lift = live.liftOff() <= 2 ? live.liftOff() : 0;
        showLiftOff(hub, lift);
        liveMouseSettings().setLiftOff(static_cast<std::uint8_t>(lift));
        edited(hub);
        if (auto* c = find<skin::Option>(hub, kLineAdjust)) c->setSelected(live.lineAdjust() == 1, false);
        liveMouseSettings().setLineAdjust(live.lineAdjust() == 1 ? 1 : 0);
        edited(hub);
    }
}

void ApplyDeviceProfile(ui::Hub& hub) {
    // Inverse of the slider mapping: speed 10 gives position 4, and pointerSpeedFromPosition(4)
    // gives back 10.
    setSliderPosition(hub, pointerSpeed() / 2 - 1);
    ApplyPointerSpeed();
    setWheelEdit(hub, wheelLines());
    ApplyWheelLines();
    RefreshPage(hub);
    const int r = WriteLiveSettings(hub.channel(DeviceKind::Mouse));
    // A failed write is only logged; the dirty flag below still makes the write-back send the
    // record.
    if (r != result::Done) os::debugf("mouse device profile write: %d", r);
    hub.markPendingWrite(DeviceKind::Mouse);
}

void ApplyLightingProfile(ui::Hub& hub) {
    setSliderPosition(hub, pointerSpeed() / 2 - 1);
    setSliderPosition(hub, pointerSpeed() / 2);
    setWheelEdit(hub, wheelLines());
    ApplyWheelLines();
    RefreshPage(hub);
    hub.markPendingWrite(DeviceKind::Mouse);
}

void SwitchProfile(ui::Hub& hub, int p) {
    // Ignored, failed and already-active outcomes all leave the live record as it was.
    if (SwitchOnboardProfile(hub.channel(DeviceKind::Mouse), p) != SwitchOutcome::Switched) {
        // The clicked button took the selection; the profile in use keeps it.
        showOnboardProfile(hub, liveMouseSettings().recordIndex());
        return;
    }
    // Hides the "ms_tab_function" control before the refreshed page is shown.
    if (auto* f = find<skin::Control>(hub, QStringLiteral("ms_tab_function"))) f->setVisible(false);
    RefreshPage(hub);
}

void ReadBack(ui::Hub& hub) {
    // When a read fails, no file is saved and the page is not refreshed.
    if (!ReadBackSettings(hub.channel(DeviceKind::Mouse))) return;
    saveBoth();
    RefreshPage(hub);
}

void ReloadAll(ui::Hub& hub) {
    // The full read shows its messages by resource key through the hub.
    const bool read = ReadAllMouse(hub.channel(DeviceKind::Mouse), [&hub](std::string_view key) {
        hub.showMessageKey(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
    });
    if (!read) return;
    // Only the device file is saved after a full read.
    saveDevice();
    RefreshPage(hub);
}

void ResetMouse(ui::Hub& hub) {
    // Sets the controls and the system directly; the live pointerSpeed and wheelLines values are
    // not changed here.
    setSliderPosition(hub, kResetSliderPosition);
    if (g_service) g_service->applySpeed(kResetSystemSpeed);
    setWheelEdit(hub, kResetWheelLines);
    if (g_service) g_service->applyWheelLines(kResetWheelLines);
    cmd::RestoreDefaults(hub.channel(DeviceKind::Mouse));
}

void ResetPad(ui::Hub& hub) {
    cmd::RestoreDefaults(hub.channel(DeviceKind::Pad));
    // The pad needs its second to come back with its factory records.
    QWidget* owner = hub.window().widget();
    if (!owner) return;
    // The timer is tied to the window's widget, so it does not fire if the widget is destroyed
    // first. Without a widget, no re-read is posted.
    QTimer::singleShot(kPadRereadDelayMs, owner, [&hub] { hub.postMessage(kMsgPadReadAll); });
}

void install(ui::Hub& hub) {
    // The old service is destroyed before the new one is created.
    g_service.reset();
    // The backend is built from a function given to the service, for the desktop that is detected.
    g_service = std::make_unique<pointer::Service>([] { return pointer::makeBackend(pointer::detectDesktop()); });
    setPointerSettings(&g_servicePointer);

    hub.onRoute(ui::Handler::MousePerformance, [&hub](const skin::Notification& n) { onRoute(hub, n); });
    // The full read and the read-back each start from a timer or from a window message.
    hub.onTimer(workermsg::kTimerMouseReadAll, [&hub] { ReloadAll(hub); });
    hub.onTimer(workermsg::kTimerMouseReadSettings, [&hub] { ReadBack(hub); });
    hub.onMessage(workermsg::kMouseReadAll, [&hub](std::uintptr_t, std::intptr_t) {
        ReloadAll(hub);
        return std::intptr_t{0};
    });
    hub.onMessage(kMsgMouseReadSettings, [&hub](std::uintptr_t, std::intptr_t) {
        ReadBack(hub);
        return std::intptr_t{0};
    });
    hub.onInit([&hub] {
        setSliderPosition(hub, pointerSpeed() / 2 - 1);
        // A stored wheel-line count of 0 is shown as the reset value of 3 and is not applied to
        // the system.
        setWheelEdit(hub, wheelLines() ? wheelLines() : kResetWheelLines);
        RefreshPage(hub);
    });
}

} // namespace kavrel::mouse
