/*
 * Drives the macro editor page for the mouse and for the keyboard. One MacroPage per device keeps
 * the selected macro, its action rows in memory and the dirty, recording, renaming and loading
 * flags, and mirrors rows_ into the Macro_list control. Routed notifications are filtered by the
 * device's control-name prefix, then dispatched by control name to handlers that add, delete,
 * rename, save, import, export, reorder, insert and edit actions through the device's MacroStore.
 * Recording installs the device hook, and its keyboard and mouse messages feed the Recorder, whose
 * delay goes to the previous row before the new row is appended. Edits stay in rows_ until save or
 * rename writes them; while the page is dirty the name list is disabled.
 */
#include "kavrel/macros/macro_page.h"

#include "kavrel/input/input_tap.h"
#include "kavrel/keys/key_page.h"
#include "kavrel/keys/key_state.h"
#include "kavrel/keys/key_tables.h"
#include "kavrel/macros/device_hook.h"
#include "kavrel/macros/key_fixups.h"
#include "kavrel/macros/macro_store.h"
#include "kavrel/macros/recorder.h"
#include "kavrel/os/diag.h"
#include "kavrel/skin/containers.h"
#include "kavrel/skin/controls.h"
#include "kavrel/skin/dialogs.h"
#include "kavrel/skin/lists.h"
#include "kavrel/skin/resources.h"
#include "kavrel/skin/window.h"
#include "kavrel/ui/hub.h"
#include "kavrel/ui/msg_wnd.h"

#include <QElapsedTimer>

#include <algorithm>
#include <array>
#include <memory>

namespace kavrel::macros {

namespace {

// Window message handled in installMacroPages; a wParam of 0 stops recording on both pages.
constexpr unsigned kActivate = 6;
constexpr int kRowHeight = 30;
// Delay in ms given to every inserted action, replacing whatever delay the action carried.
constexpr unsigned kInsertDelay = 50;

// One mouse-button insert panel: key forms the control names macro_inset_<key>_btn, _<key>down_btn
// and _<key>up_btn, code becomes the action's button mask and text its language key.
struct InsertButton {
    const char* key;       // the panel's name part
    std::uint8_t code;     // button mask
    const char* text;
};
// The order gives the panel index used by togglePanel; the array size doubles as the value meaning
// no panel is open.
constexpr std::array<InsertButton, 5> kInsertButtons = {{
    {"leftkey", 0x01, "mouse_key_left"},
    {"rightkey", 0x02, "mouse_key_right"},
    {"moudlekey", 0x04, "mouse_key_middle"},
    {"forwardkey", 0x10, "mouse_key_forward"},
    {"backkey", 0x08, "mouse_key_back"},
}};
// One move insert button with the edit that holds its distance.
struct MoveButton {
    const char* button;
    const char* edit;
    std::uint8_t kind;
    const char* text;
};
// kind is the whole action kind byte: class 4 or 5, with bit 7 set for left or up, e.g. 0x84 is a
// horizontal move to the left.
constexpr std::array<MoveButton, 4> kMoveButtons = {{
    {"moveleftkey", "mouse_x_left_edit", 0x84, "mouse_move_to_left_text"},
    {"moverightkey", "mouse_x_right_edit", 0x04, "mouse_move_to_right_text"},
    {"moveupkey", "mouse_y_up_edit", 0x85, "mouse_move_to_up_text"},
    {"movedownkey", "mouse_y_down_edit", 0x05, "mouse_move_to_down_text"},
}};

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
// Text that is not an integer reads as 0 (QString::toInt), so an empty or garbled edit counts as
// 0.
int number(const QString& t) { return t.trimmed().toInt(); }
// Move actions show their distance (code) in place of a press or release arrow and are edited
// through the distance edit.
bool isMove(const MacroAction& a) {
    return a.actionClass() == ActionClass::MoveHorizontal || a.actionClass() == ActionClass::MoveVertical;
}

// One editor per device; p_ is the device's control-name prefix, and the MacroStore is fetched
// through storeOf(device_) on each use rather than held.
class MacroPage {
public:
    MacroPage(ui::Hub& hub, DeviceKind device) : hub_(hub), device_(device), p_(qs(devicePrefix(device))) {}

    // Copies the editor state for tests, rows_ included.
    MacroPageState state() const {
        MacroPageState s;
        s.macro = macro_;
        s.actions = rows_;
        s.row = row_;
        s.dirty = dirty_;
        s.recording = recording_;
        return s;
    }

    // ---- initialisation ----
    void init() {
        // Re-reads the index so the page shows what is on disk, then rebuilds the name list from
        // it.
        store().reload();
        fillCombos();
        if (auto* names = list(QStringLiteral("MacroName_list"))) {
            names->removeAll();
            for (const auto& n : store().names()) names->add(nameRow(n));
        }
        clearActions();
        setDirty(false);
        // With macros the last one is selected and loaded; with none the editing controls stay
        // disabled.
        const std::size_t n = store().count();
        enableEditing(n > 0);
        if (n > 0) selectMacro(n - 1);
    }

    // ---- routed notifications ----
    void onRoute(const skin::Notification& n) {
        const QString name = n.senderName();
        // Only controls named "<prefix>_..." in any case belong to this page; part is the rest in
        // lower case, which is why the handlers compare against lower-case names.
        if (!name.startsWith(p_ + QLatin1Char('_'), Qt::CaseInsensitive)) return;
        const QString part = name.mid(p_.size() + 1).toLower();
        if (n.is("click")) onClick(part);
        else if (n.is("itemselect")) onItemSelect(part, n);
        else if (n.is("itemclick") && part == QLatin1String("macro_action")) showAction(n.sender);
        else if (n.is("textchanged")) onText(part, *n.sender);
        else if (n.is("killfocus") && part == QLatin1String("macro_edit_macroname")) rename();
        else if (n.is("selectchanged") && part == QLatin1String("macro_btn_shubiao")) {
            // The mouse-event option swaps the mouse event panel in for the name panel.
            const bool on = static_cast<skin::Option*>(n.sender)->isSelected();
            setVisible(QStringLiteral("MacroMouseEvent"), on);
            setVisible(QStringLiteral("MacroName"), !on);
        }
    }

    // ---- hook messages ----
    void onKey(std::uintptr_t wParam, std::intptr_t lParam) {
        // Ignored unless this page is recording; lParam carries the address of the hook's keyboard
        // record, so a zero lParam is dropped.
        if (!recording_ || !lParam) return;
        const auto* r = reinterpret_cast<const input::KeyboardRecord*>(lParam);
        // Every captured key is logged to the diagnostics before the recorder filters it.
        os::debugf("%u,%u,%u,%u,%u", r->vkCode, r->scanCode, r->flags, r->time, r->extraInfo);
        if (auto a = recorder_.keyEvent(unsigned(wParam), r->vkCode, r->flags)) append(std::move(*a));
    }
    void onMouse(std::uintptr_t wParam) {
        if (!recording_) return;
        // Clicks count only while the click option is checked; the recorder drops everything else.
        if (auto a = recorder_.mouseEvent(unsigned(wParam), checked(QStringLiteral("macro_mouse_click")))) append(std::move(*a));
    }
    void stopRecordingByPageChange() {
        if (recording_) stopRecording();
    }

private:
    // ---- controls ----
    template <class T = skin::Control> T* get(const QString& part) const {
        // Controls are looked up by full name on each call; a missing control gives null, and
        // callers check for it.
        return hub_.window().find<T>(p_ + QLatin1Char('_') + part);
    }
    skin::List* list(const QString& part) const { return get<skin::List>(part); }
    bool checked(const QString& part) const {
        auto* o = get<skin::Option>(part);
        return o && o->isSelected();
    }
    void setVisible(const QString& part, bool on) {
        if (auto* c = get(part)) c->setVisible(on);
    }
    void setEnabled(const QString& part, bool on) {
        if (auto* c = get(part)) c->setEnabled(on);
    }
    MacroStore& store() const { return storeOf(device_); }

    // The row's text and user data both hold the macro name; rename updates both.
    skin::ListLabelElement* nameRow(const std::string& n) const {
        auto* row = new skin::ListLabelElement();
        row->applyStyle(QStringLiteral("listex_item_style"));
        row->setText(qs(n));
        row->setUserData(qs(n));
        row->setTextPadding(QMargins(8, 0, 4, 0));
        return row;
    }

    // Combos keep their items across init calls, so each is filled only while empty. The mouse
    // combo takes table rows 0-13: rows 0-9 are button events and rows 10-13 the four moves, as
    // showAction maps them.
    void fillCombos() {
        if (auto* c = get<skin::Combo>(QStringLiteral("macro_combo_keyselect")); c && c->count() == 0) {
            for (const auto& r : keys::virtualKeyTable().first(keys::kKeyboardKeyRows)) {
                auto* item = new skin::ListLabelElement();
                item->setResourceText(true);
                item->setText(qs(r.nameKey));
                c->add(item);
            }
        }
        if (auto* c = get<skin::Combo>(QStringLiteral("macro_combo_mouselect")); c && c->count() == 0) {
            for (std::size_t i = 0; i < 14; ++i) {
                auto* item = new skin::ListLabelElement();
                item->setResourceText(true);
                item->setText(qs(mouseEventTable()[i].nameKey));
                c->add(item);
            }
        }
    }

    // ---- the action list ----
    static void fillRow(skin::Control& row, const MacroAction& a) {
        auto* c = dynamic_cast<skin::Container*>(&row);
        if (!c || c->count() < 3) return;
        skin::Control* nameL = c->itemAt(0);
        skin::Control* dirL = c->itemAt(1);
        skin::Control* delayL = c->itemAt(2);
        nameL->applyStyle(a.isMouse() ? QStringLiteral("macro_label_mouse_style") : QStringLiteral("macro_label_keyboard_style"));
        nameL->setResourceText(true);
        nameL->setText(qs(a.text));
        if (isMove(a)) {
            dirL->applyStyle(QStringLiteral("macro_label_text_style"));
            dirL->setText(QString::number(a.code));
        } else {
            dirL->applyStyle(a.isDown ? QStringLiteral("macro_label_down_style") : QStringLiteral("macro_label_up_style"));
            dirL->setText(a.isDown ? QStringLiteral("\u25BC") : QStringLiteral("\u25B2"));
        }
        delayL->applyStyle(QStringLiteral("macro_label_text_style"));
        delayL->setText(QString::number(a.delay()));
        // The row's user data keeps the action's record text.
        row.setUserData(qs(recordText(a)));
    }
    skin::Control* makeRow(const MacroAction& a) const {
        auto* row = new skin::ListContainerElement();
        // Every row shares the name "<prefix>_macro_action"; onRoute matches that name to send
        // itemclick notifications to showAction.
        row->setName(p_ + QStringLiteral("_macro_action"));
        row->setFixedHeight(kRowHeight);
        for (int i = 0; i < 3; ++i) {
            auto* l = new skin::Label();
            if (i == 0) l->setTextPadding(QMargins(10, 0, 4, 0));
            else l->setFixedWidth(i == 1 ? 60 : 70);
            row->add(l);
        }
        fillRow(*row, a);
        return row;
    }
    // Drops the rows and the row selection and returns the edit tab to its first page; macro_ is
    // kept.
    void clearActions() {
        rows_.clear();
        row_.reset();
        if (auto* l = list(QStringLiteral("Macro_list"))) l->removeAll();
        if (auto* t = get<skin::TabLayout>(QStringLiteral("tab_macro_edit"))) t->selectItem(0);
    }
    // Rebuilds the whole list from rows_ and reselects row_; used after reorders and deletes,
    // where the indices shift.
    void showRows() {
        auto* l = list(QStringLiteral("Macro_list"));
        if (!l) return;
        l->removeAll();
        std::vector<skin::Control*> made;
        made.reserve(rows_.size());
        for (const auto& a : rows_) made.push_back(makeRow(a));
        l->addAll(made);
        if (row_) l->selectItem(int(*row_), false, false);
    }
    // Keeps rows_ and the list control at the same index; at must not exceed rows_.size().
    void insertRow(std::size_t at, MacroAction a) {
        rows_.insert(rows_.begin() + std::ptrdiff_t(at), a);
        if (auto* l = list(QStringLiteral("Macro_list"))) l->addAt(makeRow(a), int(at));
    }
    // Refreshes one row's labels in place after its action changed.
    void updateRow(std::size_t i) {
        if (auto* l = list(QStringLiteral("Macro_list")))
            if (auto* r = l->itemAt(int(i))) fillRow(*r, rows_[i]);
    }

    // ---- dirty flag: the save/cancel panel's visibility ----
    void setDirty(bool on) {
        // Unsaved changes show the save and cancel panel and lock the name list, so no other macro
        // can be loaded over the edits.
        dirty_ = on;
        setVisible(QStringLiteral("macro_tab_saveorcancel"), on);
        setEnabled(QStringLiteral("MacroName_list"), !on);
    }
    // Nothing becomes dirty while the store is empty, so the save panel never appears with no
    // macro to save into.
    void markDirty() {
        if (store().count() > 0) setDirty(true);
    }

    void enableEditing(bool on) {
        for (const char* part : {"macro_btn_save", "macro_btn_down", "macro_btn_up", "macro_btn_uptop", "macro_btn_downbottom",
                                 "macro_btn_delete", "macro_btn_deleteall", "macro_btn_cancel", "macro_btn_redio",
                                 "macro_check_time", "macro_keyboard_event", "macro_mouse_click", "macro_mouse_roller",
                                 "macro_mouse_move"})
            setEnabled(QLatin1String(part), on);
        // The move-to-top button also shows the unused image while editing is off.
        if (auto* b = get<skin::Button>(QStringLiteral("macro_btn_uptop")))
            b->setNormalImage(on ? QStringLiteral("file='common/up_top_over.png'") : QStringLiteral("file='common/unuse.png'"));
    }

    void message(const char* key) { hub_.showMessageKey(QLatin1String(key)); }

    // ---- macros ----
    void selectMacro(std::size_t i) {
        // Selects the name row and loads the macro into the editor.
        if (auto* l = list(QStringLiteral("MacroName_list"))) l->selectItem(int(i), false, false);
        loadMacro(i);
    }
    // Replaces the editor contents with the file's actions; skipped records are dropped silently,
    // and the page is clean afterwards.
    void loadMacro(std::size_t i) {
        macro_ = i;
        clearActions();
        LoadedMacro m = store().load(i);
        rows_ = std::move(m.actions);
        showRows();
        if (auto* e = get(QStringLiteral("macro_edit_macroname"))) e->setText(qs(store().name(i)));
        setDirty(false);
    }

    void add() {
        // Refused while edits are unsaved (message_text_3). Full shows message_text_17 with its %d
        // filled with kMaxMacros (50); any other failure shows the file error.
        if (dirty_) return message("message_text_3");
        std::string name;
        StoreStatus st = store().add(&name);
        if (st == StoreStatus::Full) {
            QString text = skin::text(QStringLiteral("message_text_17"));
            text.replace(QLatin1String("%d"), QString::number(kMaxMacros));
            ui::ShowMessage(&hub_.window(), QString(), text, false);
            return;
        }
        if (st != StoreStatus::Ok) return message("macro_file_error");
        // The new macro is appended, selected and loaded, and the key page is refreshed so its
        // labels include it.
        if (auto* l = list(QStringLiteral("MacroName_list"))) l->add(nameRow(name));
        enableEditing(true);
        selectMacro(store().count() - 1);
        keys::refreshKeyPage(device_);
    }

    void remove() {
        if (!macro_ || *macro_ >= store().count()) return;
        const std::size_t d = *macro_;
        // used is the device's count of used key slots, e.g. 8 on the mouse; only those slots are
        // checked and fixed.
        const std::size_t used = usedKeySlots(device_, keys::deviceInfo(device_).keySlots());
        // A macro that a key plays needs an extra confirmation; a showMessageKey result of 1
        // counts as yes.
        if (macroInUse(keys::keyBlocks(device_), used, d) && hub_.showMessageKey(QStringLiteral("message_text_2")) != 1)
            return;
        if (dirty_) return message("message_text_3");
        if (hub_.showMessageKey(QStringLiteral("message_text_4")) != 1) return;
        // Key records are fixed only after the store has removed the macro, so a failed removal
        // leaves the keys pointing at the same macros.
        if (store().remove(d) != StoreStatus::Ok) return message("macro_file_error");
        fixKeysAfterDelete(keys::keyBlocks(device_), keys::defaultKeyBlock(device_), used, d);
        if (auto* l = list(QStringLiteral("MacroName_list"))) l->removeAt(int(d));
        clearActions();
        macro_.reset();
        // After a delete the first macro is selected; with none left the name edit is cleared and
        // editing is disabled.
        if (store().count() > 0) {
            selectMacro(0);
        } else {
            if (auto* e = get(QStringLiteral("macro_edit_macroname"))) e->setText(QString());
            enableEditing(false);
        }
        keys::refreshKeyPage(device_);
    }

    void rename() {
        // renaming_ blocks a nested call while one runs; both the name edit's killfocus and the
        // save-name button land here.
        if (renaming_ || !macro_) return;
        renaming_ = true;
        auto* edit = get(QStringLiteral("macro_edit_macroname"));
        const std::string newName = edit ? edit->text().toStdString() : std::string();
        // The store writes the current rows_ under the new name, so unsaved edits are written to
        // the file by a rename as well.
        const StoreStatus st = store().rename(*macro_, newName, rows_);
        switch (st) {
        case StoreStatus::Ok:
            if (auto* l = list(QStringLiteral("MacroName_list")))
                if (auto* r = l->itemAt(int(*macro_))) {
                    r->setText(qs(newName));
                    r->setUserData(qs(newName));
                }
            keys::refreshKeyPage(device_);
            break;
        case StoreStatus::Unchanged:
        case StoreStatus::NoMacro: break;
        // On a refusal or failure the message is shown and the edit gets the stored name back.
        default:
            message(std::string(messageKeyOf(st)).c_str());
            if (edit) edit->setText(qs(store().name(*macro_)));
            break;
        }
        renaming_ = false;
    }

    void save() {
        if (!macro_) return;
        // Recording stops first, so no hook event lands after the write.
        if (recording_) stopRecording();
        const StoreStatus st = store().save(*macro_, rows_);
        if (st != StoreStatus::Ok) return message(std::string(messageKeyOf(st)).c_str());
        // After a successful save the page returns to its idle layout: first edit tab, name panel
        // shown, record tab selected, mouse-event option off.
        setDirty(false);
        if (auto* t = get<skin::TabLayout>(QStringLiteral("tab_macro_edit"))) t->selectItem(0);
        setVisible(QStringLiteral("MacroName"), true);
        setVisible(QStringLiteral("MacroMouseEvent"), false);
        if (auto* o = get<skin::Option>(QStringLiteral("macro_tab_record"))) o->setSelected(true, false);
        if (auto* o = get<skin::Option>(QStringLiteral("macro_btn_shubiao"))) o->setSelected(false, false);
    }

    skin::FileDialogOptions dialogOptions() const {
        skin::FileDialogOptions o;
        o.defaultSuffix = QStringLiteral("mac");
        o.fileName = QStringLiteral("*.mac");
        // The filter is written in Windows format and converted for the dialog.
        o.filter = skin::convertWindowsFilter(QStringLiteral("(*.mac) | *.mac ||"));
        return o;
    }
    void importMacro() {
        // Import needs a selected macro, unless the store is empty; unsaved edits refuse it.
        if (!(store().count() == 0 || macro_)) return;
        if (dirty_) return message("message_text_3");
        auto file = skin::openFileDialog(&hub_.window(), dialogOptions());
        if (!file) return;
        // With the list full, add() shows the same refusal as the add button; the dirty check
        // above has already passed.
        if (store().count() >= kMaxMacros) return add(); // the add's own refusal
        std::string name;
        // importFrom adds the macro, then copies the file; a source that cannot be read adds
        // nothing.
        const StoreStatus st = store().importFrom(file->toStdString(), &name);
        if (st != StoreStatus::Ok) return message(std::string(messageKeyOf(st)).c_str());
        if (auto* l = list(QStringLiteral("MacroName_list"))) l->add(nameRow(name));
        enableEditing(true);
        selectMacro(store().count() - 1);
        keys::refreshKeyPage(device_);
    }
    void exportMacro() {
        if (!macro_) return;
        auto file = skin::saveFileDialog(&hub_.window(), dialogOptions());
        if (!file) return;
        const StoreStatus st = store().exportTo(*macro_, file->toStdString());
        if (st != StoreStatus::Ok) message(std::string(messageKeyOf(st)).c_str());
    }

    // ---- recording ----
    void toggleRecording() {
        // With no macros nothing happens; starting and stopping both mark the page dirty and show
        // the first edit tab.
        if (store().count() == 0) return;
        setDirty(true);
        if (auto* t = get<skin::TabLayout>(QStringLiteral("tab_macro_edit"))) t->selectItem(0);
        if (recording_) stopRecording();
        else startRecording();
    }
    void startRecording() {
        const bool keyboard = checked(QStringLiteral("macro_keyboard_event"));
        // Mouse capture is asked for only when a mouse option is checked and global capture is
        // available; without global capture a message is shown and keyboard capture is still
        // tried.
        const bool mouse = checked(QStringLiteral("macro_mouse_click")) || checked(QStringLiteral("macro_mouse_roller")) ||
                           checked(QStringLiteral("macro_mouse_move"));
        const int mode = device_ == DeviceKind::Mouse ? HookMode::MsMacro : HookMode::KbMacro;
        if (!deviceHook().globalCapture()) message("macro_capture_unavailable");
        // A failed install only logs a diagnostic, and recording goes on.
        if (!deviceHook().install(mode, keyboard, mouse && deviceHook().globalCapture()))
            os::debugLine("macro recording: hooks not installed");
        // The clock restarts at 0 and the recorder starts at 0, so the clock's elapsed
        // milliseconds are the recorder's time.
        clock_.start();
        recorder_.start(0);
        recording_ = true;
        setRecordingControls(false);
    }
    void stopRecording() {
        deviceHook().remove();
        recording_ = false;
        setRecordingControls(true);
    }
    // While recording, every control that could change rows_ or the selection is disabled.
    void setRecordingControls(bool on) {
        for (const char* part : {"macro_keyboard_event", "macro_mouse_click", "macro_mouse_roller", "macro_mouse_move",
                                 "macro_check_time", "Macro_list", "MacroName_list", "macro_btn_save", "macro_btn_up",
                                 "macro_btn_down", "macro_btn_uptop", "macro_btn_downbottom", "macro_btn_delete",
                                 "macro_btn_deleteall", "macro_btn_cancel"})
            setEnabled(QLatin1String(part), on);
        // The loop above just enabled the name list, so a dirty page locks it again.
        if (on && dirty_) setEnabled(QStringLiteral("MacroName_list"), false);
        if (auto* b = get(QStringLiteral("macro_btn_redio"))) {
            b->setResourceText(true);
            b->setText(on ? QStringLiteral("macro_btn_star_redio_text") : QStringLiteral("macro_btn_stop_redio_text"));
        }
    }
    void append(MacroAction a) {
        // The delay measured now belongs to the previous row, so that row's labels are refreshed
        // before the new row is added. E.g. without fixed delay, events 120 ms apart give the
        // earlier row 120 and the new row 0.
        const unsigned d = recorder_.takeDelay(std::uint64_t(clock_.elapsed()), checked(QStringLiteral("macro_check_time")));
        Recorder::append(rows_, std::move(a), d);
        if (rows_.size() > 1) updateRow(rows_.size() - 2);
        auto* l = list(QStringLiteral("Macro_list"));
        if (l) {
            l->add(makeRow(rows_.back()));
            l->ensureVisible(l->count() - 1);
        }
    }

    // ---- inserting ----
    void togglePanel(std::size_t k) {
        // Clicking the open panel's button closes it; any other button opens its panel and hides
        // the rest.
        const bool open = openPanel_ != k;
        openPanel_ = open ? k : kInsertButtons.size();
        for (std::size_t i = 0; i < kInsertButtons.size(); ++i)
            setVisible(QStringLiteral("macro_inset_%1_tab").arg(QLatin1String(kInsertButtons[i].key)), open && i == k);
    }
    // Inserting needs a selected macro; the action gets a 50 ms delay and takes isDown from bit 7
    // of kind.
    void insert(MacroAction a) {
        if (!macro_ || store().count() == 0) return;
        setDirty(true);
        a.setDelay(kInsertDelay);
        a.isDown = a.pressed() ? 1 : 0;
        // Into an empty list the action becomes row 0 and is selected.
        if (rows_.empty()) {
            insertRow(0, std::move(a));
            row_ = 0;
        } else {
            // Otherwise the action goes after the selected row, or after row 0 when nothing is
            // selected, in which case row 0 becomes selected; the selection stays on the row
            // before the new action.
            const std::size_t at = row_ ? *row_ + 1 : 1;
            insertRow(std::min(at, rows_.size()), std::move(a));
            if (!row_) row_ = 0;
        }
        if (auto* l = list(QStringLiteral("Macro_list"))) l->selectItem(int(*row_), false, false);
    }

    // ---- one action ----
    void showAction(skin::Control* rowControl) {
        // Selecting a row loads it into the mouse editor (tab 2) or the keyboard editor (tab 1);
        // merely clicking a row marks the page dirty.
        auto* l = list(QStringLiteral("Macro_list"));
        if (!l) return;
        const int i = l->indexOf(rowControl);
        if (i < 0 || std::size_t(i) >= rows_.size()) return;
        row_ = std::size_t(i);
        markDirty();
        const MacroAction& a = rows_[*row_];
        auto* tab = get<skin::TabLayout>(QStringLiteral("tab_macro_edit"));
        // loading_ keeps any combo or edit notification raised while the controls are filled from
        // writing back into the row.
        loading_ = true;
        if (a.isMouse()) {
            if (tab) tab->selectItem(2);
            // Moves map to combo rows 10-13, left or up (bit 7) first; other mouse actions match
            // one of rows 0-9 by code and kind, otherwise the combo shows no selection (-1).
            int sel = -1;
            if (a.actionClass() == ActionClass::MoveHorizontal) sel = a.pressed() ? 10 : 11;
            else if (a.actionClass() == ActionClass::MoveVertical) sel = a.pressed() ? 12 : 13;
            else
                for (int k = 0; k < 10; ++k)
                    if (mouseEventTable()[std::size_t(k)].code == a.code && mouseEventTable()[std::size_t(k)].kind == a.kind) {
                        sel = k;
                        break;
                    }
            if (auto* c = get<skin::Combo>(QStringLiteral("macro_combo_mouselect"))) c->selectItem(sel, false, false);
            setVisible(QStringLiteral("macro_tab_mou_pointer_skewing"), isMove(a));
            if (auto* e = get(QStringLiteral("macro_edit_mou_pointer_skewing"))) e->setText(QString::number(a.code));
            if (auto* e = get(QStringLiteral("_macro_edit_mou_action_delay"))) e->setText(QString::number(a.delay()));
        } else {
            if (tab) tab->selectItem(1);
            int sel = -1;
            const auto table = keys::virtualKeyTable().first(keys::kKeyboardKeyRows);
            for (std::size_t k = 0; k < table.size(); ++k) {
                // Key-class actions match a row by its usage byte (low byte of param2, non-zero);
                // modifier actions match a row without a usage byte by param1.
                const bool match = a.actionClass() == ActionClass::Key ? (table[k].param2 & 0xFF) == a.code && (table[k].param2 & 0xFF) != 0
                                                                       : (table[k].param2 & 0xFF) == 0 && table[k].param1 == a.code;
                if (match) {
                    sel = int(k);
                    break;
                }
            }
            if (auto* c = get<skin::Combo>(QStringLiteral("macro_combo_keyselect"))) c->selectItem(sel, false, false);
            if (auto* c = get<skin::Combo>(QStringLiteral("macro_combo_upordown"))) c->selectItem(a.isDown ? 1 : 0, false, false);
            if (auto* e = get(QStringLiteral("_macro_edit_ActionDelay"))) e->setText(QString::number(a.delay()));
        }
        loading_ = false;
    }
    void changed() {
        // Expects row_ to be set; the callers check it first.
        updateRow(*row_);
        markDirty();
    }
    void onItemSelect(const QString& part, const skin::Notification& n) {
        if (part == QLatin1String("macroname_list")) {
            // wParam is the new index; with unsaved edits message_text_4 is shown and the list is
            // reselected at lParam, so the current macro stays loaded.
            const int i = int(n.wParam);
            if (dirty_) {
                message("message_text_4");
                if (auto* l = list(QStringLiteral("MacroName_list"))) l->selectItem(int(n.lParam), false, false);
                return;
            }
            if (i >= 0 && std::size_t(i) < store().count()) loadMacro(std::size_t(i));
            return;
        }
        // Combo changes edit the selected row unless showAction is filling the controls.
        if (loading_ || !row_ || *row_ >= rows_.size()) return;
        MacroAction& a = rows_[*row_];
        const int k = int(n.wParam);
        if (part == QLatin1String("macro_combo_keyselect")) {
            const auto table = keys::virtualKeyTable().first(keys::kKeyboardKeyRows);
            if (k < 0 || std::size_t(k) >= table.size()) return;
            const auto& r = table[std::size_t(k)];
            // A table row with a usage byte becomes a Key action with that usage; one without
            // becomes a Modifier action with param1 as its mask. The press bit follows isDown.
            const std::uint8_t usage = std::uint8_t(r.param2 & 0xFF);
            a.code = usage ? usage : r.param1;
            a.kind = std::uint8_t((usage ? ActionClass::Key : ActionClass::Modifier) | (a.isDown ? kPressBit : 0));
            a.text = std::string(r.nameKey);
        } else if (part == QLatin1String("macro_combo_mouselect")) {
            if (k < 0 || k >= 14) return;
            const auto& r = mouseEventTable()[std::size_t(k)];
            // Rows 0-9 copy code and kind whole, press bit included; the move rows 10-13 keep an
            // existing distance when the action was already a move, otherwise the distance starts
            // at 0.
            if (k < 10) {
                a.code = r.code;
                a.kind = r.kind;
                setVisible(QStringLiteral("macro_tab_mou_pointer_skewing"), false);
            } else {
                if (!isMove(a)) a.code = 0;
                a.kind = r.kind;
                setVisible(QStringLiteral("macro_tab_mou_pointer_skewing"), true);
                if (auto* e = get(QStringLiteral("macro_edit_mou_pointer_skewing"))) e->setText(QString::number(a.code));
            }
            a.isDown = a.pressed() ? 1 : 0;
            a.text = std::string(r.nameKey);
        } else if (part == QLatin1String("macro_combo_upordown")) {
            // Index 1 is down; bit 7 of kind follows, e.g. a key press 0x8A becomes 0x0A when set
            // to up.
            a.isDown = k == 1 ? 1 : 0;
            a.kind = std::uint8_t((a.kind & 0x7F) | (a.isDown ? kPressBit : 0));
        } else {
            return;
        }
        changed();
    }

    // Clamps the edit (writing the clamped value back); the value.
    static int clamp(skin::Control& edit, int max) {
        // Only values above max are written back, so a negative entry stays visible while 0 is
        // used. E.g. with max 255, "300" becomes 255 in the edit, and "-5" returns 0 with the text
        // left as it is.
        const int v = std::clamp(number(edit.text()), 0, max);
        if (number(edit.text()) > max) edit.setText(QString::number(max));
        return v;
    }
    void onText(const QString& part, skin::Control& edit) {
        // Distance edits of the move panels are only clamped here; their value is read when the
        // insert button is clicked.
        for (const auto& m : kMoveButtons)
            if (part == QLatin1String(m.edit)) return void(clamp(edit, 255));
        const bool delay = part == QLatin1String("_macro_edit_actiondelay") || part == QLatin1String("_macro_edit_mou_action_delay");
        const bool distance = part == QLatin1String("macro_edit_mou_pointer_skewing");
        if (!delay && !distance) return;
        // Delays are 0-65535 ms and the distance 0-255; a value typed while showAction loads, or
        // with no row selected, is clamped but not stored.
        const int v = clamp(edit, delay ? 65535 : 255);
        if (loading_ || !row_ || *row_ >= rows_.size()) return;
        if (delay) rows_[*row_].setDelay(unsigned(v));
        else rows_[*row_].code = std::uint8_t(v);
        changed();
    }

    void move(int how) {
        if (!row_ || *row_ >= rows_.size()) return;
        const std::size_t i = *row_;
        std::size_t to = i;
        // how: 0 moves up one, 1 down one, 2 to the top, 3 to the bottom; the selection follows
        // the moved row.
        if (how == 0 && i > 0) to = i - 1;
        else if (how == 1 && i + 1 < rows_.size()) to = i + 1;
        else if (how == 2) to = 0;
        else if (how == 3) to = rows_.size() - 1;
        // The page is marked dirty even when the row already sits at the end and nothing moves.
        markDirty();
        if (to == i) return;
        MacroAction a = rows_[i];
        rows_.erase(rows_.begin() + std::ptrdiff_t(i));
        rows_.insert(rows_.begin() + std::ptrdiff_t(to), std::move(a));
        row_ = to;
        showRows();
    }

    void onClick(const QString& part) {
        if (part == QLatin1String("macro_btn_name_add")) return add();
        if (part == QLatin1String("macro_btn_name_sub")) return remove();
        if (part == QLatin1String("macro_btn_savemacroname")) return rename();
        if (part == QLatin1String("macro_btn_save")) return save();
        // Cancel stops recording and reloads the macro from its file, dropping every unsaved edit.
        if (part == QLatin1String("macro_btn_cancel")) {
            if (recording_) stopRecording();
            if (macro_) loadMacro(*macro_);
            return;
        }
        if (part == QLatin1String("macro_btn_import")) return importMacro();
        if (part == QLatin1String("macro_btn_export")) return exportMacro();
        if (part == QLatin1String("macro_btn_redio")) return toggleRecording();
        if (part == QLatin1String("macro_btn_up")) return move(0);
        if (part == QLatin1String("macro_btn_down")) return move(1);
        if (part == QLatin1String("macro_btn_uptop")) return move(2);
        if (part == QLatin1String("macro_btn_downbottom")) return move(3);
        // Delete removes the selected row and clears the selection; delete-all empties the list
        // but keeps the macro selected.
        if (part == QLatin1String("macro_btn_delete")) {
            if (!row_ || *row_ >= rows_.size()) return;
            rows_.erase(rows_.begin() + std::ptrdiff_t(*row_));
            row_.reset();
            markDirty();
            return showRows();
        }
        if (part == QLatin1String("macro_btn_deleteall")) {
            clearActions();
            markDirty();
            return;
        }
        // Each insert panel has an open or close button plus a down and an up button; down inserts
        // kind 0x81 (mouse button, pressed), up 0x01, both with the panel's button mask.
        for (std::size_t k = 0; k < kInsertButtons.size(); ++k) {
            const QString key = QLatin1String(kInsertButtons[k].key);
            if (part == QStringLiteral("macro_inset_%1_btn").arg(key)) return togglePanel(k);
            const bool down = part == QStringLiteral("macro_inset_%1down_btn").arg(key);
            if (down || part == QStringLiteral("macro_inset_%1up_btn").arg(key)) {
                MacroAction a;
                a.code = kInsertButtons[k].code;
                a.kind = down ? 0x81 : 0x01;
                a.text = kInsertButtons[k].text;
                return insert(std::move(a));
            }
        }
        // Move insert buttons take their distance from their own edit, clamped to 0-255; a missing
        // edit gives 0.
        for (const auto& m : kMoveButtons)
            if (part == QStringLiteral("macro_inset_%1_btn").arg(QLatin1String(m.button))) {
                MacroAction a;
                a.kind = m.kind;
                auto* e = get(QLatin1String(m.edit));
                a.code = std::uint8_t(e ? clamp(*e, 255) : 0);
                a.text = m.text;
                return insert(std::move(a));
            }
    }

    ui::Hub& hub_;
    DeviceKind device_;
    // The device's control-name prefix from devicePrefix.
    QString p_;
    // Index into the store's list; unset while no macro is loaded.
    std::optional<std::size_t> macro_;
    // The actions being edited; they reach the file only through save or rename.
    std::vector<MacroAction> rows_;
    // Selected row; it may be unset and is checked against rows_.size() before use.
    std::optional<std::size_t> row_;
    bool dirty_ = false;
    bool recording_ = false;
    bool renaming_ = false;
    bool loading_ = false;
    // kInsertButtons.size() means no insert panel is open.
    std::size_t openPanel_ = kInsertButtons.size();
    Recorder recorder_;
    // Started when recording starts; its elapsed milliseconds are the recorder's clock.
    QElapsedTimer clock_;
};

// Slot 0 holds the mouse page and slot 1 the keyboard page; pageOf sends every DeviceKind other
// than the mouse to the keyboard page.
std::array<std::unique_ptr<MacroPage>, 2> gPages;
MacroPage* pageOf(DeviceKind d) { return gPages[d == DeviceKind::Mouse ? 0 : 1].get(); }

} // namespace

MacroPageState macroPageState(DeviceKind device) {
    MacroPage* p = pageOf(device);
    // Before installMacroPages runs, the default state is returned.
    return p ? p->state() : MacroPageState{};
}

void installMacroPages(ui::Hub& hub) {
    // Replaces both pages and drops the cached stores, so a new window reads the index files
    // afresh; init waits for the hub's init.
    gPages[0] = std::make_unique<MacroPage>(hub, DeviceKind::Mouse);
    gPages[1] = std::make_unique<MacroPage>(hub, DeviceKind::Keyboard);
    resetStores();
    hub.onInit([] {
        for (auto& p : gPages) p->init();
    });
    hub.onRoute(ui::Handler::MacroEditor, [](const skin::Notification& n) {
        for (auto& p : gPages) p->onRoute(n);
    });
    for (DeviceKind d : {DeviceKind::Mouse, DeviceKind::Keyboard}) {
        // Each device's hook mode has its own keyboard and mouse messages, routed to that device's
        // page.
        const int mode = d == DeviceKind::Mouse ? HookMode::MsMacro : HookMode::KbMacro;
        hub.onMessage(hookKeyboardMessage(mode), [d](std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
            pageOf(d)->onKey(w, l);
            return 0;
        });
        hub.onMessage(hookMouseMessage(mode), [d](std::uintptr_t w, std::intptr_t) -> std::intptr_t {
            pageOf(d)->onMouse(w);
            return 0;
        });
    }
    // The window sends this on deactivation and on every option (page) change: recording ends.
    hub.onMessage(kActivate, [](std::uintptr_t wParam, std::intptr_t) -> std::intptr_t {
        // Only a zero wParam stops recording; any other value leaves it running.
        if (wParam == 0)
            for (auto& p : gPages) p->stopRecordingByPageChange();
        return 0;
    });
}

} // namespace kavrel::macros
