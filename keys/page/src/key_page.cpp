// The button pages: one KeyPage per device (mouse, keyboard), the same code for both; the
// differences (slots shown, categories, the left-button guard, labels) follow the device.
#include "kavrel/keys/key_page.h"

#include "kavrel/device/protocol.h"
#include "kavrel/keys/function_category.h"
#include "kavrel/keys/key_display.h"
#include "kavrel/keys/key_io.h"
#include "kavrel/keys/key_slot_map.h"
#include "kavrel/keys/key_state.h"
#include "kavrel/keys/key_tables.h"
#include "kavrel/input/input_tap.h"
#include "kavrel/lighting/live.h"
#include "kavrel/macros/device_hook.h"
#include "kavrel/mouse/live.h"
#include "kavrel/mouse/page.h"
#include "kavrel/os/diag.h"
#include "kavrel/os/folders.h"
#include "kavrel/os/ini.h"
#include "kavrel/profiles/profile_store.h"
#include "kavrel/skin/containers.h"
#include "kavrel/skin/controls.h"
#include "kavrel/skin/lists.h"
#include "kavrel/skin/thread.h"
#include "kavrel/skin/window.h"
#include "kavrel/ui/controls.h"
#include "kavrel/ui/hub.h"

#include <QApplication>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>

#include <array>
#include <memory>

namespace kavrel::keys {

namespace {

// Posted to the hub at the start and end of write(). The end message is posted even when a
// pre-step stops the write, so the progress display is always closed.
constexpr unsigned kProgressStart = 3072;
constexpr unsigned kProgressEnd = 3073;
// A message watched in install(); when its wParam is zero, both pages turn their capture off.
constexpr unsigned kActivate = 6;
// The number of mouse key slots and the size of kMouseImages. Slot numbers parsed from "ms_key_N"
// names are used only when they are below this.
constexpr int kMouseSlots = 8;
// Upper bound on the count read from the macro index file, so the macro combo never gets more than
// this many rows.
constexpr int kMaxMacros = 50;
// The language key of the message box shown when the device did not take the key block.
constexpr const char* kWriteFailedKey = "key_message_write_failed";

// The hover images of the mouse picture, by mouse key slot.
constexpr std::array<const char*, kMouseSlots> kMouseImages = {"left", "wheel", "right", "forward",
                                                                "back", "dpi", "dpi1", "dpishift"};

// The digits after `prefix` as a number; nothing unless the rest is all digits.
std::optional<int> numberAfter(const QString& name, const QString& prefix) {
    // The prefix is matched ignoring case, and at most four characters may follow it, so n cannot
    // overflow. With prefix "kb_key_", "kb_key_57" gives 57. "kb_key_", "kb_key_57a",
    // "kb_key_12345" and "kb_key_butt_keysave" all give nothing, which lets the click handler tell
    // key buttons from the save, reset and write buttons.
    if (!name.startsWith(prefix, Qt::CaseInsensitive) || name.size() == prefix.size() || name.size() > prefix.size() + 4)
        return std::nullopt;
    int n = 0;
    for (qsizetype i = prefix.size(); i < name.size(); ++i) {
        if (!name[i].isDigit()) return std::nullopt;
        n = n * 10 + name[i].digitValue();
    }
    return n;
}

// Digits of an edit's text as a value; long digit strings saturate instead of overflowing.
long long editValue(const QString& text) {
    // Only leading digits count, and reading stops at the first other character. So "12ab" gives
    // 12, and "-5" or "" give 0. The 1,000,000 cap keeps v * 10 from overflowing: "99999999" gives
    // 1,000,000.
    long long v = 0;
    for (QChar c : text) {
        if (!c.isDigit()) break;
        v = std::min<long long>(v * 10 + c.digitValue(), 1'000'000);
    }
    return v;
}

// Only the mouse maps to "ms"; every other kind maps to "kb". This prefix names both the page's
// controls and its macro files.
std::string prefixOf(DeviceKind d) { return d == DeviceKind::Mouse ? "ms" : "kb"; }

class KeyPage;
// Index 0 holds the mouse page and index 1 the keyboard page; both are filled by install(). Until
// then pageOf returns null, so the public functions below do nothing. Any non-mouse kind gets the
// keyboard page.
std::array<std::unique_ptr<KeyPage>, 2> gPages;
KeyPage* pageOf(DeviceKind d) { return gPages[d == DeviceKind::Mouse ? 0 : 1].get(); }

// One device's editor. A key click or selection calls selectKey, which copies the slot's record
// into working_ and shows its category panel. Editor changes call apply, which builds a record
// from the controls and stores it in the current key block. Only write() sends that block to the
// device.
class KeyPage {
public:
    KeyPage(ui::Hub& hub, DeviceKind device)
        : hub_(hub), device_(device), p_(QString::fromStdString(prefixOf(device))) {}
    // Turns the capture off, so this page's hook mode is released and its event filter is removed
    // with the page.
    ~KeyPage() { setCapture(false); }

    ui::Hub& hub() { return hub_; }

    // ---- notifications ----
    void onRoute(const skin::Notification& n) {
        // Only senders named with this page's prefix plus "_key_" pass, so each of the two pages
        // ignores the other's notifications.
        const QString name = n.senderName();
        if (!name.startsWith(p_ + QStringLiteral("_key_"), Qt::CaseInsensitive))
            return;
        const QString keyPrefix = p_ + QStringLiteral("_key_");
        if (n.is(skin::notify::kSelectChanged)) {
            // Only the mouse page selects keys by selection change, and only for a nonzero wParam.
            // The keyboard page selects keys by click.
            if (device_ == DeviceKind::Mouse && n.wParam != 0)
                if (auto s = numberAfter(name, keyPrefix); s && *s < kMouseSlots) selectKey(static_cast<std::uint16_t>(*s), true);
            return;
        }
        if (n.is(skin::notify::kMouseEnter) || n.is(skin::notify::kMouseLeave)) {
            if (auto s = numberAfter(name, keyPrefix); s && *s < kMouseSlots && device_ == DeviceKind::Mouse)
                hover(*s, n.is(skin::notify::kMouseEnter));
            return;
        }
        if (n.is(skin::notify::kClick)) {
            // On the mouse page, key-button clicks fall through to the save, reset and write
            // checks and match none of them.
            if (device_ == DeviceKind::Keyboard)
                if (auto pos = numberAfter(name, keyPrefix)) return clickKeyboardKey(*pos);
            if (same(name, "_key_butt_keysave")) return apply();
            if (same(name, "_key_butt_keydefalut")) return reset();
            // The result is dropped here; a failed write has already shown its message box.
            if (same(name, "_key_butt_prosave")) {
                write();
                return;
            }
            return;
        }
        if (n.is(skin::notify::kItemSelect)) {
            if (same(name, "_key_fct_combo")) return chooseCategory(static_cast<int>(n.wParam));
            auto c = numberAfter(name, p_ + QStringLiteral("_key_fct_combo_"));
            if (!c) return;
            // Row 4 of combo 24 is the repeating macro mode. Its count edit (25) lies in panel
            // "_tab_function_26", so that panel is shown only for row 4, as selectKey does for
            // MacroRepeat.
            if (*c == 24) {
                setVisible(QStringLiteral("_tab_function_26"), n.wParam == 4);
                return apply();
            }
            // These are the combos whose selection apply() reads. Combo 25 (recoil patterns)
            // counts only on the mouse page, matching apply's own mouse check.
            if (*c == 11 || *c == 12 || *c == 13 || *c == 14 || *c == 21 || *c == 22 || *c == 23 || *c == 26 ||
                (*c == 25 && device_ == DeviceKind::Mouse))
                apply();
            return;
        }
        if (n.is(skin::notify::kTextChanged)) {
            auto e = numberAfter(name, p_ + QStringLiteral("_key_fct_edit_"));
            // The fire-key edits (11, 12), the swing edits (15-20) and the repeat count (25) are
            // first clamped to their ranges, so apply reads in-range values.
            if (e && ((*e >= 11 && *e <= 12) || (*e >= 15 && *e <= 20) || *e == 25)) {
                clampEdit(*e);
                apply();
            }
        }
    }

    // ---- algorithm: select a key and show its function ----
    // quiet: a refresh after the table changed underneath; the guard disables without a box.
    void selectKey(std::uint16_t slot, bool fromSelectChange = false, bool quiet = false) {
        // The current block's record is loaded into working_, so a later apply or capture starts
        // from what the key holds now.
        slot_ = slot;
        const KeyFunction r = block().slot(slot);
        working_ = r;
        showCurrentName();
        skin::Control* editor = control(QStringLiteral("_tab_function"));
        // A mouse slot holding the left button may not be edited unless another of the eight slots
        // also holds it, so the mouse always keeps a left button. The editor is disabled and the
        // capture turned off. The message box is skipped on a quiet refresh.
        if (device_ == DeviceKind::Mouse && r == kLeftButton && !anotherLeftButton(slot)) {
            if (!quiet) hub_.showMessageKey(QStringLiteral("message_text_6"));
            if (editor) editor->setEnabled(false);
            setCapture(false);
            return;
        }
        if (editor) {
            editor->setVisible(true);
            editor->setEnabled(true);
        }
        // The capture edit shows only a captured or assigned single key.
        if (auto* e21 = edit(21)) e21->setText(QString());
        // A record equal to the factory record shows the Default category, whatever its type, so a
        // key just reset appears as Default.
        if (r == defaultKeyBlock(device_).slot(slot)) {
            showCategory(FunctionCategory::Default);
            return;
        }
        switch (r.type) {
        case KeyType::MouseButton:
            selectRow(11, mouseButtonRowOf(r.param1));
            showCategory(FunctionCategory::MouseButton);
            break;
        case KeyType::HorizontalSwing:
        case KeyType::VerticalSwing: {
            const bool h = r.type == KeyType::HorizontalSwing;
            // Param2 bit 7 picks combo row 0 or 1, and its low seven bits are the magnitude.
            // Param1's high and low nibbles go to two edits. Example: param1 0x35, param2 0x8A
            // give row 1, magnitude 10, nibbles 3 and 5. The horizontal low nibble uses edit 20
            // and the vertical one edit 19, the same as apply.
            selectRow(h ? 12 : 13, std::size_t{(r.param2 & 0x80u) ? 1u : 0u});
            setEditNumber(h ? 15 : 16, r.param2 & 0x7F);
            setEditNumber(h ? 17 : 18, r.param1 >> 4);
            setEditNumber(h ? 20 : 19, r.param1 & 0x0F);
            showCategory(h ? FunctionCategory::HorizontalSwing : FunctionCategory::VerticalSwing);
            break;
        }
        // On the mouse, Shift falls through to the DPI panel and its row is looked up by type. On
        // the keyboard, it clears the category instead.
        case KeyType::Shift:
            // The keyboard's Fn shows no category.
            if (device_ != DeviceKind::Mouse) {
                showNoCategory();
                break;
            }
            [[fallthrough]];
        case KeyType::Dpi:
            selectRow(14, dpiRowOf(r.type, r.param1));
            showCategory(FunctionCategory::Dpi);
            break;
        case KeyType::FireKey:
            setEditNumber(11, r.param1);
            setEditNumber(12, r.param2);
            showCategory(FunctionCategory::FireKey);
            break;
        case KeyType::Keyboard:
            // A keyboard record with both params nonzero is shown as a hot-key row. Otherwise it
            // is a single key whose name goes into edit 21. A selection change delays the capture
            // start, as showCategory explains.
            if (r.param1 != 0 && r.param2 != 0) {
                selectRow(26, hotKeyRowOf(r.param1, r.param2));
                showCategory(FunctionCategory::HotKey);
            } else {
                const VirtualKeyRow* row = virtualKeyRowOfParams(r.param1, r.param2);
                if (auto* e21 = edit(21)) e21->setText(row ? translate(QString::fromUtf8(row->nameKey.data(), row->nameKey.size())) : QString());
                showCategory(FunctionCategory::SingleKey, fromSelectChange);
            }
            break;
        case KeyType::Multimedia:
            selectRow(21, multimediaRowOf(r.param1, r.param2));
            showCategory(FunctionCategory::Multimedia);
            break;
        case KeyType::System:
            selectRow(22, systemRowOf(r.param1, r.param2));
            showCategory(FunctionCategory::System);
            break;
        case KeyType::Macro:
        case KeyType::MacroRepeat:
            // The combo is refilled before selecting param1 as its row, so the macro's row exists.
            // Macro puts param2 on the mode row. MacroRepeat always selects mode row 4 and shows
            // param2 as the repeat count.
            fillMacros();
            selectRow(23, std::size_t{r.param1});
            selectRow(24, std::size_t{r.type == KeyType::MacroRepeat ? 4u : r.param2});
            if (r.type == KeyType::MacroRepeat) setEditNumber(25, r.param2);
            setVisible(QStringLiteral("_tab_function_26"), r.type == KeyType::MacroRepeat);
            showCategory(FunctionCategory::Macro);
            break;
        case KeyType::RecoilPattern:
            // On the keyboard, a recoil-pattern record leaves the editor as it was, like the
            // default case.
            if (device_ == DeviceKind::Mouse) {
                selectRow(25, std::size_t{r.param1});
                showCategory(FunctionCategory::RecoilPattern);
            }
            break;
        default: break; // functions the editor cannot make leave it as it is
        }
    }

    // ---- algorithm: choose a category ----
    void chooseCategory(int index) {
        // An index with no category on this device is ignored. The capture is turned off and then
        // on again only for the single-key category. The closing apply stores the category's
        // record at once, so choosing Default restores the factory record immediately.
        auto category = categoryAt(device_, index);
        if (!category) return;
        showPanel(index);
        category_ = *category;
        categoryType_ = typeOfCategory(*category);
        setCapture(false);
        if (*category == FunctionCategory::SingleKey) setCapture(true);
        if (*category == FunctionCategory::Macro) fillMacros();
        apply();
    }

    // ---- algorithm: apply the editor to the current key ----
    void apply() {
        // Nothing happens without a selected key. Each category builds a candidate record. When
        // none results (no row chosen, an empty capture edit, no macro), the block is left
        // unchanged.
        if (!slot_) return;
        const std::uint16_t s = *slot_;
        std::optional<KeyFunction> r;
        // A combo that is missing, has no selection (-1) or points past the table yields no
        // record.
        auto rowRecord = [&](int combo, KeyChoiceTable table) -> std::optional<KeyFunction> {
            const int i = comboSel(combo);
            if (i < 0 || static_cast<std::size_t>(i) >= table.size()) return std::nullopt;
            return table[static_cast<std::size_t>(i)].record();
        };
        switch (category_) {
        case FunctionCategory::Default: r = defaultKeyBlock(device_).slot(s); break;
        case FunctionCategory::MouseButton: r = rowRecord(11, mouseButtonTable()); break;
        case FunctionCategory::Dpi: r = rowRecord(14, dpiTable()); break;
        case FunctionCategory::Multimedia: r = rowRecord(21, multimediaTable()); break;
        case FunctionCategory::System: r = rowRecord(22, systemTable()); break;
        case FunctionCategory::HotKey: r = rowRecord(26, hotKeyTable()); break;
        case FunctionCategory::HorizontalSwing:
        case FunctionCategory::VerticalSwing: {
            const bool h = category_ == FunctionCategory::HorizontalSwing;
            // The reverse of selectKey's split. Magnitude 10, high 3, low 5 and combo row 1 give
            // param1 0x35 (53) and param2 138.
            const auto magnitude = static_cast<std::uint8_t>(editNumber(h ? 15 : 16) & 0x7F);
            const auto high = static_cast<std::uint8_t>(editNumber(h ? 17 : 18) & 0x0F);
            const auto low = static_cast<std::uint8_t>(editNumber(h ? 20 : 19) & 0x0F);
            const bool second = comboSel(h ? 12 : 13) == 1;
            r = KeyFunction{h ? KeyType::HorizontalSwing : KeyType::VerticalSwing, static_cast<std::uint8_t>(16 * high + low),
                            static_cast<std::uint8_t>(magnitude + (second ? 128 : 0))};
            break;
        }
        case FunctionCategory::FireKey:
            // Values are taken mod 256, so a value above 255 wraps: 300 becomes 44. The
            // text-change path clamps these edits before this point.
            r = KeyFunction{KeyType::FireKey, static_cast<std::uint8_t>(editNumber(11) % 256),
                            static_cast<std::uint8_t>(editNumber(12) % 256)};
            break;
        case FunctionCategory::SingleKey:
            // A single key is stored only when the capture edit shows a name and working_ holds a
            // keyboard record, that is, after a capture or when showing an assigned single key.
            // Choosing the category with an empty edit stores nothing.
            if (auto* e21 = edit(21); e21 && !e21->text().isEmpty() && working_.type == KeyType::Keyboard) r = working_;
            break;
        case FunctionCategory::Macro: {
            // No macro selected means no record. A missing mode counts as 0. Mode 4 makes a
            // MacroRepeat record carrying the count edit; the other modes are stored as Macro's
            // param2.
            const int macro = comboSel(23);
            if (macro < 0) break;
            const int mode = std::max(0, comboSel(24));
            if (mode == 4)
                r = KeyFunction{KeyType::MacroRepeat, static_cast<std::uint8_t>(macro), static_cast<std::uint8_t>(editNumber(25) % 256)};
            else
                r = KeyFunction{KeyType::Macro, static_cast<std::uint8_t>(macro), static_cast<std::uint8_t>(mode)};
            break;
        }
        case FunctionCategory::RecoilPattern: {
            const int k = comboSel(25);
            if (k >= 0 && device_ == DeviceKind::Mouse) r = recoilPatternRecord(static_cast<std::uint8_t>(k));
            break;
        }
        }
        if (!r) return;
        // The change stays in memory until write(). working_ follows it so a later capture or
        // apply starts from the stored record.
        block().setSlot(s, *r);
        working_ = *r;
        refreshLabels();
    }

    // ---- algorithm: capture a key into the single-key edit ----
    void capture(std::uint32_t vk, std::uint32_t flags) {
        // Capture is turned on only on the single-key paths, and every category change turns it
        // off first. So the apply below runs with the SingleKey category. Keys with no record from
        // recordForCapturedKey are dropped.
        if (!capture_ || !slot_) return;
        auto c = recordForCapturedKey(vk, flags);
        if (!c) return;
        if (auto* e21 = edit(21)) e21->setText(translate(QString::fromUtf8(c->nameKey.data(), c->nameKey.size())));
        working_ = c->record;
        apply();
    }

    // ---- algorithm: reset to the factory function ----
    void reset() {
        // Copies the factory record into the current block. Reselecting then shows the Default
        // category for it.
        if (!slot_) return;
        block().setSlot(*slot_, defaultKeyBlock(device_).slot(*slot_));
        selectKey(*slot_);
        refreshLabels();
    }

    // ---- algorithm: write to the device ----
    bool write() {
        // The pre-steps (recoil patterns, macros) run first. The key block and profile files are
        // written only when they return Done. Profiles are saved whether or not the device took
        // the block; the keyboard also saves its key profile.
        hub_.postMessage(kProgressStart);
        DeviceChannel& ch = hub_.channel(device_);
        const int pre = runPreKeyWriteSteps(ch, device_);
        bool taken = false;
        if (pre == result::Done) {
            // The block sent is the one at currentBlock(), the same one apply edited.
            const int r = SendKeyBlock(ch, device_, currentBlock());
            taken = r == result::Done;
            if (!taken) os::debugf("key block write: result %d", r);
            if (device_ == DeviceKind::Keyboard) profiles::SaveSelectedProfile(device_, profiles::ProfileKind::Key);
            profiles::SaveSelectedProfile(device_, profiles::ProfileKind::Device);
        }
        hub_.postMessage(kProgressEnd);
        // The in-memory table and the files keep the change; only the device did not take it.
        if (pre == result::Done && !taken) hub_.showMessageKey(QString::fromLatin1(kWriteFailedKey));
        return taken;
    }

    // ---- algorithm: label refresh ----
    void refreshLabels() {
        const KeyBlock& b = block();
        const KeyBlock& defaults = defaultKeyBlock(device_);
        const MacroNameLookup macroName = [this](unsigned i) { return macroNameAt(i); };
        // The mouse page labels its eight buttons directly by slot. A label of kind Unchanged
        // leaves the button's text as it was.
        if (device_ == DeviceKind::Mouse) {
            for (int s = 0; s < kMouseSlots; ++s) {
                const KeyLabel label = displayKeyOf(b.slot(static_cast<std::size_t>(s)), macroName);
                auto* button = control(QStringLiteral("_key_%1").arg(s));
                if (!button || label.kind == KeyLabel::Kind::Unchanged) continue;
                const QString text = labelText(label);
                button->setResourceText(false);
                button->setText(text);
                button->setToolTip(text);
            }
            return;
        }
        // The slots covered are capped by both the keyboard's reported count and the block size.
        // For each slot, a linear search over positions finds the first position mapped to it.
        // Slots with no position get no label, and when two positions map to one slot, only the
        // lower one is labeled.
        const std::size_t used = std::min<std::size_t>(deviceInfo(device_).keySlots(), KeyBlock::kSlots);
        const KeySlotMap& map = keySlotMap();
        for (std::size_t s = 0; s < used; ++s) {
            std::optional<std::size_t> position;
            for (std::size_t p = 0; p < kKeyboardPositions && !position; ++p)
                if (slotOfPosition(map, p) == s) position = p;
            if (!position) continue;
            auto* button = dynamic_cast<ui::CDeviceKeyButtonUI*>(control(QStringLiteral("_key_%1").arg(*position)));
            if (!button) continue;
            const KeyFunction record = b.slot(s);
            const KeyFunction factory = defaults.slot(s);
            const VirtualKeyRow* row = virtualKeyRowOfParams(factory.param1, factory.param2);
            const QString factoryName =
                row ? QString::fromUtf8(row->nameKey.data(), row->nameKey.size()) : button->name();
            const KeyLabel label = displayKeyOf(record, macroName);
            // A key counts as unchanged when its record equals the factory one, or when its label
            // is a language key matching the factory name, ignoring case. Unchanged keys get only
            // the factory name as their tooltip and hide the set mark.
            const bool isDefault = record == factory ||
                                   (label.kind == KeyLabel::Kind::LanguageKey &&
                                    QString::fromStdString(label.text).compare(factoryName, Qt::CaseInsensitive) == 0);
            button->setResourceText(false);
            if (isDefault) {
                button->setToolTip(translate(factoryName));
            } else {
                button->setToolTip(translate(factoryName) + translate(QString::fromLatin1(kKeySetKey.data(), kKeySetKey.size())) +
                                   labelText(label));
            }
            button->SetKeySetHidden(isDefault);
        }
    }

    // Shows the current key again after its table changed underneath (profile load, read).
    void refresh() {
        // The key is reselected only when the editor is enabled. A closed editor (closeEditor,
        // guard) stays closed, and the quiet flag keeps the left-button guard from showing a box.
        refreshLabels();
        skin::Control* editor = control(QStringLiteral("_tab_function"));
        if (slot_ && editor && editor->isEnabled()) selectKey(*slot_, false, true);
    }

    void closeEditor(bool hide) {
        // Disabling alone keeps the panel visible but inert. A profile load that asks to hide also
        // removes it.
        if (skin::Control* editor = control(QStringLiteral("_tab_function"))) {
            editor->setEnabled(false);
            if (hide) editor->setVisible(false);
        }
        setCapture(false);
    }

    // A snapshot for tests; category_ and position_ are not included.
    KeyEditorState state() const { return {slot_, working_, categoryType_, capture_}; }

    // Key capture through the program's input hook (mode 16 on the mouse page, 1 on the keyboard
    // page). Without a desktop-wide tap the hook sees only keys whose X key code it knows; the
    // page's own filter then takes keys pressed in Kavrel's window by their Qt key first.
    void setCapture(bool on) {
        // Turning on installs this page's hook mode. Turning off removes the hook only when it is
        // still in this page's mode with its keyboard part installed. The event filter is then
        // kept only while the capture is on and the hook has no global capture.
        const int mode = device_ == DeviceKind::Mouse ? macros::HookMode::MsSingleKey : macros::HookMode::KbSingleKey;
        capture_ = on;
        if (on) {
            macros::setDeviceHook(mode, true, true, false);
        } else if (macros::deviceHook().mode() == mode && macros::deviceHook().keyboardInstalled()) {
            // Only our own hook: a recording on a macro page keeps its.
            macros::setDeviceHook(mode, false, false, false);
        }
        if (!on || macros::deviceHook().globalCapture()) {
            filter_.reset();
            return;
        }
        // No filter is made without an application object, so the capture then relies on the hook
        // alone.
        if (!filter_ && qApp) {
            // Installed after the hook's filter, so it sees the keys first.
            filter_ = std::make_unique<CaptureFilter>(*this);
            qApp->installEventFilter(filter_.get());
        }
    }

    // Called on the activation message with wParam zero. The hook is released the same way as on
    // any capture stop.
    void captureOffByHookRemoval() { setCapture(false); }

private:
    // The record the left-button guard looks for, compared whole against the mouse slots.
    static constexpr KeyFunction kLeftButton{KeyType::MouseButton, 0x01, 0};

    // An application-wide event filter that takes key events from every window while the capture
    // is on, and feeds them to the page.
    class CaptureFilter : public QObject {
    public:
        explicit CaptureFilter(KeyPage& page) : page_(page) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            // Non-key events pass on untouched.
            if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
            // Taken where it is first offered (the window, or the widget a synthetic event goes to)
            // and consumed there, so it is counted once and reaches no control.
            (void)watched;
            // The type check above makes this a QKeyEvent. Keys with no virtual-key code are still
            // consumed, below.
            auto* k = static_cast<QKeyEvent*>(event);
            if (auto e = virtualKeyOfQtKey(k->key(), static_cast<unsigned>(k->modifiers()), k->nativeScanCode(),
                                           event->type() == QEvent::KeyRelease))
                page_.capture(e->vk, e->flags);
            // Every key goes to the capture while it is on, not to the focused control.
            return true;
        }

    private:
        KeyPage& page_;
    };

    // A full, case-insensitive match of prefix plus suffix, so "kb_key_butt_keysave" matches the
    // suffix "_key_butt_keysave".
    bool same(const QString& name, const char* suffix) const {
        return name.compare(p_ + QString::fromLatin1(suffix), Qt::CaseInsensitive) == 0;
    }

    skin::Control* pageRoot() {
        // The root is cached once found. While it is not found, every call searches again.
        if (!root_) root_ = hub_.window().find(p_ + QStringLiteral("_key_page"));
        return root_;
    }
    // Controls of this page (another page may reuse a name, such as the keyboard's keys).
    skin::Control* control(const QString& suffix) {
        // Without the page root, the whole window is searched, where a name reused on another page
        // may match first.
        skin::Control* root = pageRoot();
        return root ? root->findChild(p_ + suffix) : hub_.window().find(p_ + suffix);
    }
    skin::Edit* edit(int n) { return dynamic_cast<skin::Edit*>(control(QStringLiteral("_key_fct_edit_%1").arg(n))); }
    skin::Combo* combo(int n) { return dynamic_cast<skin::Combo*>(control(QStringLiteral("_key_fct_combo_%1").arg(n))); }
    int comboSel(int n) {
        skin::Combo* c = combo(n);
        return c ? c->currentSel() : -1;
    }
    void selectRow(int n, std::optional<std::size_t> row) {
        skin::Combo* c = combo(n);
        if (!c) return;
        // A missing row, or one past the combo's items, clears the selection (-1) rather than
        // selecting nothing new.
        const int i = row && static_cast<int>(*row) < c->count() ? static_cast<int>(*row) : -1;
        c->selectItem(i, false, false);
    }
    int editNumber(int n) {
        skin::Edit* e = edit(n);
        // A missing edit reads as 0, as does one without leading digits.
        return e ? static_cast<int>(editValue(e->text())) : 0;
    }
    void setEditNumber(int n, int v) {
        if (skin::Edit* e = edit(n)) e->setText(QString::number(v));
    }
    void setVisible(const QString& suffix, bool on) {
        if (skin::Control* c = control(suffix)) c->setVisible(on);
    }

    // The ranges are: edits 15 and 16 from 0 to 127, edits 17-20 from 0 to 15, edits 11 and 25
    // from 1 to 255, and the rest from 0 to 255. An empty edit 11 becomes "1"; other empty edits
    // stay empty. The text is rewritten only when it differs, so "300" in edit 15 becomes "127"
    // and "007" becomes "7".
    void clampEdit(int n) {
        skin::Edit* e = edit(n);
        if (!e) return;
        const QString text = e->text();
        if (text.isEmpty()) {
            if (n == 11) e->setText(QStringLiteral("1")); // caret ends up behind it
            return;
        }
        const long long v = editValue(text);
        long long lo = 0, hi = 255;
        if (n == 15 || n == 16) hi = 127;
        else if (n >= 17 && n <= 20) hi = 15;
        if (n == 11 || n == 25) lo = 1;
        const long long clamped = std::clamp(v, lo, hi);
        if (QString::number(clamped) != text) e->setText(QString::number(clamped));
    }

    void showPanel(int index) {
        // Panels are named "_tab_function_0" up to the device's category count minus one. An index
        // of -1 hides them all.
        for (int i = 0; i < categoryCount(device_); ++i) setVisible(QStringLiteral("_tab_function_%1").arg(i), i == index);
    }
    void showCategory(FunctionCategory c, bool deferCapture = false) {
        // A category this device does not list falls back to index 0. The combo, the panel, the
        // category and the capture are set together, so apply reads a category matching the shown
        // panel.
        const int index = categoryIndex(device_, c).value_or(0);
        if (skin::Combo* cc = dynamic_cast<skin::Combo*>(control(QStringLiteral("_key_fct_combo"))))
            cc->selectItem(index, false, false);
        showPanel(index);
        category_ = c;
        categoryType_ = typeOfCategory(c);
        setCapture(false);
        if (c != FunctionCategory::SingleKey) return;
        if (!deferCapture) {
            setCapture(true);
            return;
        }
        // A key option's selection is followed by the window removing the input hooks; the
        // capture starts after that, so the shown single-key category listens.
        std::weak_ptr<bool> alive = alive_;
        skin::postToUi([this, alive] {
            if (!alive.expired() && category_ == FunctionCategory::SingleKey) setCapture(true);
        });
    }
    void showNoCategory() {
        if (skin::Combo* cc = dynamic_cast<skin::Combo*>(control(QStringLiteral("_key_fct_combo")))) cc->selectItem(-1, false, false);
        showPanel(-1);
        setCapture(false);
    }

    // The mouse shows the resource key "key_button_<slot>", which the control translates. The
    // keyboard shows the clicked button's own text, or nothing when no button was clicked.
    void showCurrentName() {
        skin::Control* label = control(QStringLiteral("_key_fct_current"));
        if (!label || !slot_) return;
        if (device_ == DeviceKind::Mouse) {
            label->setResourceText(true);
            label->setText(QStringLiteral("key_button_%1").arg(*slot_));
        } else {
            label->setResourceText(false);
            label->setText(position_ ? keyLegend(*position_) : QString());
        }
    }
    QString keyLegend(int position) {
        skin::Control* b = control(QStringLiteral("_key_%1").arg(position));
        return b ? b->text() : QString();
    }

    // The caller keeps slot below kMouseSlots, which keeps the image index in range. Slot 5 on
    // enter gives "file='ms/key_dpi_down.png'".
    void hover(int slot, bool enter) {
        if (skin::Control* picture = control(QStringLiteral("_key_%1_0").arg(slot)))
            picture->setBkImage(QStringLiteral("file='ms/key_%1_%2.png'")
                                    .arg(QString::fromLatin1(kMouseImages[static_cast<std::size_t>(slot)]),
                                         enter ? QStringLiteral("down") : QStringLiteral("normal")));
    }

    void clickKeyboardKey(int position) {
        // Clicks are ignored while the "kb_key_Op_tab" option exists and is not selected. A
        // missing option does not block them.
        auto* tab = dynamic_cast<skin::Option*>(hub_.window().find(QStringLiteral("kb_key_Op_tab")));
        if (tab && !tab->isSelected()) return;
        auto slot = slotOfPosition(keySlotMap(), static_cast<std::size_t>(position));
        if (!slot) return; // a position the keyboard has no slot for is inert
        if (skin::Control* editor = control(QStringLiteral("_tab_function"))) {
            editor->setVisible(true);
            editor->setEnabled(true);
        }
        position_ = position;
        selectKey(*slot);
    }

    // Only the first eight slots of the current block are checked, the ones the mouse page shows.
    bool anotherLeftButton(std::uint16_t slot) {
        for (int s = 0; s < kMouseSlots; ++s)
            if (s != slot && block().slot(static_cast<std::size_t>(s)) == kLeftButton) return true;
        return false;
    }

    std::size_t currentBlock() const {
        // The block index is the live record's: the mouse settings for the mouse, the lighting
        // settings otherwise. An index of 5 or more falls back to block 0.
        const std::uint8_t index = device_ == DeviceKind::Mouse ? mouse::liveMouseSettings().recordIndex()
                                                                : lighting::liveLightingSettings(device_).recordIndex();
        return index < kKeyBlockSlots ? index : 0;
    }
    KeyBlock& block() { return keyBlock(device_, currentBlock()); }

    // Translation through the page's hidden label: its text is set to the key and read back.
    QString translate(const QString& key) {
        skin::Control* root = pageRoot();
        skin::Control* label = root ? root->findChild(QStringLiteral("str_test")) : nullptr;
        if (!label) return key;
        label->setResourceText(true);
        label->setText(key);
        return label->displayText();
    }
    QString labelText(const KeyLabel& label) {
        // Macro names are user text and shown as they are; every other label is a language key and
        // is translated.
        const QString text = QString::fromStdString(label.text);
        return label.kind == KeyLabel::Kind::MacroName ? text : translate(text);
    }

    // The device's macro store: index file "msMacro.ini" / "kbMacro.ini".
    std::filesystem::path macroIndex() const {
        // The mouse gives deviceFolder("ms") / "msMacro.ini", and the keyboard "kbMacro.ini" in
        // its own folder.
        const std::string p = prefixOf(device_);
        return os::deviceFolder(p) / (p + "Macro.ini");
    }
    // The count read from the index file is clamped to 0-50, so a missing or odd value gives no
    // more than 50 rows.
    int macroCount() const { return std::clamp(os::readProfileInt(macroIndex(), "MACROCOUNT", "count"), 0, kMaxMacros); }
    std::optional<std::string> macroNameAt(unsigned i) const {
        // An index at or beyond the count gives nothing. A listed index without a name entry reads
        // as "0".
        if (static_cast<int>(i) >= macroCount()) return std::nullopt;
        return os::readProfileString(macroIndex(), "MACRONAME", std::to_string(i), "0");
    }
    // The combo is rebuilt from the index file. The previous selection is kept when it is still
    // below the new count; otherwise nothing is selected.
    void fillMacros() {
        skin::Combo* c = combo(23);
        if (!c) return;
        const int selected = c->currentSel();
        c->removeAll();
        const int n = macroCount();
        for (int i = 0; i < n; ++i) {
            auto* item = new skin::ListLabelElement;
            item->setText(QString::fromStdString(macroNameAt(static_cast<unsigned>(i)).value_or(std::string())));
            c->add(item);
        }
        c->selectItem(selected < n ? selected : -1, false, false);
    }

    // Static pages in the layout never go away while the window lives; the queued capture start
    // checks this token instead.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    ui::Hub& hub_;
    DeviceKind device_;
    QString p_;
    skin::Control* root_ = nullptr;
    // Empty until a key is chosen. apply, reset and capture do nothing without it.
    std::optional<std::uint16_t> slot_;
    // The keyboard position last clicked; showCurrentName uses it for the button legend.
    std::optional<int> position_;
    // The record being edited. capture() replaces it and apply() stores it for the single-key
    // category.
    KeyFunction working_;
    // Chooses which controls apply() reads to build a record.
    FunctionCategory category_ = FunctionCategory::Default;
    std::uint8_t categoryType_ = 0;
    bool capture_ = false;
    // Present only while the capture is on and the hook has no global capture.
    std::unique_ptr<CaptureFilter> filter_;
};

// The keyboard's key files after its read: the current key profile and the device profile.
void saveAfterRead(DeviceKind d) {
    // Only a keyboard read saves files; mouse reads save nothing here.
    if (d != DeviceKind::Keyboard) return;
    profiles::SaveSelectedProfile(d, profiles::ProfileKind::Key);
    profiles::SaveSelectedProfile(d, profiles::ProfileKind::Device);
}

} // namespace

void install(ui::Hub& hub) {
    // A second call replaces both pages, together with their editor state.
    gPages[0] = std::make_unique<KeyPage>(hub, DeviceKind::Mouse);
    gPages[1] = std::make_unique<KeyPage>(hub, DeviceKind::Keyboard);
    // Both pages receive every key-assignment notification; each keeps only names with its own
    // prefix.
    hub.onRoute(ui::Handler::KeyAssignment, [](const skin::Notification& n) {
        for (auto& page : gPages)
            if (page) page->onRoute(n);
    });
    // Keys from the input hook; lParam points at the key's record during the call.
    for (DeviceKind d : {DeviceKind::Mouse, DeviceKind::Keyboard}) {
        const int mode = d == DeviceKind::Mouse ? macros::HookMode::MsSingleKey : macros::HookMode::KbSingleKey;
        // One handler per hook mode, so a key reaches only the page that started that mode. A null
        // record or a zero key code is ignored.
        hub.onMessage(macros::hookKeyboardMessage(mode), [d](std::uintptr_t, std::intptr_t lParam) -> std::intptr_t {
            const auto* record = reinterpret_cast<const input::KeyboardRecord*>(lParam);
            if (record && record->vkCode != 0)
                if (KeyPage* page = pageOf(d)) page->capture(record->vkCode, record->flags);
            return 0;
        });
    }
    // The window removes the input hooks on deactivation and on every option change.
    hub.onMessage(kActivate, [](std::uintptr_t wParam, std::intptr_t) -> std::intptr_t {
        // Only a zero wParam stops the capture; other values leave it as it is.
        if (wParam == 0)
            for (auto& page : gPages)
                if (page) page->captureOffByHookRemoval();
        return 0;
    });
    // The labels are translated here, not language keys on the buttons: they follow a language change.
    for (auto hook : {&ui::Hub::onInit, &ui::Hub::onLanguage})
        (hub.*hook)([] {
            for (auto& page : gPages)
                if (page) page->refreshLabels();
        });
    // The mouse page's refresh (full read, profile switch) shows the slot's keys at once; the
    // slot is the live record's, which the key page reads itself.
    mouse::pageHooks().keyPage = [](int) { refreshKeyPage(DeviceKind::Mouse); };
    // The read listener is added once per process, even if install runs again. It finds the pages
    // through pageOf when it fires, so it reaches the newest ones.
    static bool listening = false;
    if (!listening) {
        listening = true;
        addKeyTablesReadListener([](DeviceKind d) {
            saveAfterRead(d);
            // After the reload that called the read has finished (it sets the current slot).
            skin::postToUi([d] {
                // A queued refresh runs only when the page belongs to the current hub, so a page
                // left from an earlier hub is not refreshed.
                if (KeyPage* page = pageOf(d); page && ui::hub() == &page->hub()) page->refresh();
            });
        });
    }
}

void refreshKeyPage(DeviceKind device) {
    // Does nothing before install().
    if (KeyPage* page = pageOf(device)) page->refresh();
}

void closeKeyEditor(DeviceKind device, bool hide) {
    if (KeyPage* page = pageOf(device)) page->closeEditor(hide);
}

bool writeKeySettings(DeviceKind device) {
    KeyPage* page = pageOf(device);
    // False before install(), as well as when the write fails.
    return page && page->write();
}

KeyEditorState keyEditorState(DeviceKind device) {
    KeyPage* page = pageOf(device);
    // Gives a default state, with no slot and capture off, before install().
    return page ? page->state() : KeyEditorState{};
}

void captureKey(DeviceKind device, std::uint32_t vk, std::uint32_t flags) {
    // Feeds the key as the hook would; ignored unless the page's capture is on and a key is
    // selected.
    if (KeyPage* page = pageOf(device)) page->capture(vk, flags);
}

} // namespace kavrel::keys
