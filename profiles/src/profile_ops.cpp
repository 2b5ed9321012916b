/*
 * Carries out the profile operations for each member (a device and profile kind pair): add,
 * delete, copy, rename, reset, import, export, selection and program links. Each operation builds
 * a Ctx from the hub window's combo and the device's catalogue sections. It then edits the combo,
 * the catalogue and the profile files together, keeping combo position i in step with catalogue
 * key i. Notifications arrive by sender name, which is parsed into device, kind and the rest of
 * the name before being dispatched. Selecting an entry stores it under "select", loads it and
 * applies it through apply.h.
 */
#include "kavrel/profiles/profile_ops.h"

#include <QFileInfo>

#include <filesystem>
#include <string>
#include <vector>

#include "apply.h"
#include "kavrel/desktop/foreground.h"
#include "kavrel/os/diag.h"
#include "kavrel/os/ini.h"
#include "kavrel/profiles/profile_file.h"
#include "kavrel/profiles/profile_list.h"
#include "kavrel/profiles/profile_store.h"
#include "kavrel/skin/controls.h"
#include "kavrel/skin/dialogs.h"
#include "kavrel/skin/lists.h"
#include "kavrel/skin/types.h"
#include "kavrel/skin/window.h"
#include "kavrel/ui/hub.h"

namespace kavrel::profiles {
namespace fs = std::filesystem;

namespace {

// The length is passed explicitly, so the view needs no terminating zero.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
// Catalogue keys are decimal positions; for example, position 3 is key "3".
std::string key(int i) { return std::to_string(i); }

// One member's controls and catalogue.
struct Ctx {
    ui::Hub& hub;
    DeviceKind d;
    ProfileKind k;
    // Its positions index the catalogue keys of every section.
    skin::Combo* combo;
    fs::path catalogue;
    CatalogueSections s;

    // For example, suffix "name_edit" finds "<prefix>_<kind word>_profile_name_edit". The result
    // may be null, and setText and setVisible accept null.
    skin::Control* control(const char* suffix) const { return hub.window().find(memberControl(d, k, suffix)); }
    void write(std::string_view section, int i, std::string_view value) const {
        os::writeProfileString(catalogue, section, key(i), value);
    }
    std::string read(std::string_view section, int i) const {
        // A missing key reads as "0", so an entry that was never linked reads as unlinked.
        return os::readProfileString(catalogue, section, key(i), "0");
    }
    int sel() const { return combo->currentSel(); }
    // The file name comes from the user data, not the shown text. i must be a valid position.
    QString nameAt(int i) const { return combo->itemAt(i)->userData(); }
    std::optional<fs::path> fileOf(const QString& name) const { return profileFilePath(d, k, name.toStdString()); }
    void message(const char* key) const { hub.showMessageKey(QString::fromLatin1(key)); }
    // kProfileMissing picks one message, and any other failed result picks the other.
    void readMessage(int result) const { message(result == kProfileMissing ? "message_text_8" : "message_text_9"); }
};

// Every public operation starts here, so operations on a kind the device lacks, or on a combo not
// in the window, do nothing.
std::optional<Ctx> member(ui::Hub& hub, DeviceKind d, ProfileKind k) {
    if (!deviceHasKind(d, k)) return std::nullopt;
    auto* combo = hub.window().find<skin::Combo>(qs(profileComboName(d, k)));
    if (!combo) return std::nullopt;
    return Ctx{hub, d, k, combo, cataloguePath(d), catalogueSections(k)};
}

// The name panel after a link was removed.
enum class Removal { Unchecked, Cancelled, NotAPath };

// Whether the name panel stays visible after a link is removed. Keyboard key lists always show it.
// Keyboard lighting shows it unless the path was not absolute. Device-settings lists show it only
// after an uncheck. All other members hide it; a mouse lighting list, for instance, hides it after
// a cancelled dialog.
bool namePanelShownAfter(DeviceKind d, ProfileKind k, Removal why) {
    if (d == DeviceKind::Keyboard && k == ProfileKind::Key) return true;
    if (d == DeviceKind::Keyboard && k == ProfileKind::Lighting) return why != Removal::NotAPath;
    if (k == ProfileKind::Device) return why == Removal::Unchecked;
    return false;
}

void setVisible(skin::Control* c, bool visible) {
    if (c) c->setVisible(visible);
}

void setText(skin::Control* c, const QString& text) {
    if (c) c->setText(text);
}

skin::Option* linkCheck(const Ctx& c) { return c.hub.window().find<skin::Option>(memberControl(c.d, c.k, "link_check")); }

void setCheckSilently(const Ctx& c, bool checked) {
    if (auto* box = linkCheck(c)) box->setSelected(checked, false);
}

// The unchecked branch of the link check: the entry's link keys cleared.
void clearLink(const Ctx& c, Removal why) {
    // The panel is reset even without a selection. The catalogue is written only for a selected
    // position, where the link flag becomes "0" and the process a blank.
    setCheckSilently(c, false);
    setText(c.control("link_edit"), QStringLiteral(" "));
    setVisible(c.control("link_name_hor"), namePanelShownAfter(c.d, c.k, why));
    const int sel = c.sel();
    if (sel < 0) return;
    c.write(c.s.link, sel, "0");
    c.write(c.s.process, sel, " ");
}

// Only the program's file name is shown, while the catalogue keeps the full path.
void showLinked(const Ctx& c, const std::string& path) {
    setText(c.control("link_edit"), qs(desktop::programFileName(path)));
    setCheckSilently(c, true);
    setVisible(c.control("link_name_hor"), true);
}

// The link panel of the selected entry, as the selection shows it.
void showLinkOf(const Ctx& c, int sel, bool writeRemoval) {
    // Any link value other than "0" shows the entry as linked.
    if (c.read(c.s.link, sel) != "0") {
        showLinked(c, c.read(c.s.process, sel));
        return;
    }
    auto* box = linkCheck(c);
    const bool wasChecked = box && box->isSelected();
    // When a selection moves to an unlinked entry while the box is checked, clearLink also writes
    // the unlinked keys at the current selection. ShowStoredSelections passes false, so start-up
    // writes nothing.
    if (writeRemoval && wasChecked) {
        clearLink(c, Removal::Unchecked);
        return;
    }
    // Same panel state as clearLink, but the catalogue is left untouched.
    setCheckSilently(c, false);
    setText(c.control("link_edit"), QStringLiteral(" "));
    setVisible(c.control("link_name_hor"), namePanelShownAfter(c.d, c.k, Removal::Unchecked));
}

bool sameNameIgnoringCase(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Compares shown texts case-insensitively, while anyItemName compares user data; for example,
// "Profile2" matches "profile2".
bool anyItemText(const Ctx& c, const QString& text) {
    for (int i = 0; i < c.combo->count(); ++i)
        if (sameNameIgnoringCase(c.combo->itemAt(i)->text(), text)) return true;
    return false;
}

bool anyItemName(const Ctx& c, const QString& name) {
    for (int i = 0; i < c.combo->count(); ++i)
        if (sameNameIgnoringCase(c.nameAt(i), name)) return true;
    return false;
}

// Styled items get the fixed height and list style, and copies are added unstyled.
void appendItem(const Ctx& c, const QString& name, bool styled) {
    auto* item = new skin::ListLabelElement;
    if (styled) {
        item->setFixedHeight(kProfileItemHeight);
        item->setAttribute(QStringLiteral("style"), QStringLiteral("listex_item_style"));
    }
    item->setText(name);
    item->setUserData(name);
    c.combo->add(item);
}

// The position's new entry in the catalogue: count, name and an unlinked flag.
void catalogueAppend(const Ctx& c, const QString& name) {
    // The count is read after the item was appended, so the new entry's key is count - 1. For
    // example, 3 items become 4 and the new name goes under key "3". The item must already be in
    // the combo.
    const int count = c.combo->count();
    os::writeProfileString(c.catalogue, c.s.count, kCountKey, std::to_string(count));
    c.write(c.s.name, count - 1, name.toStdString());
    c.write(c.s.link, count - 1, "0");
}

// The path is matched case-insensitively. Only a regular file is removed, and errors are absorbed
// by ec.
void removeFileOf(const Ctx& c, const QString& name) {
    const auto path = c.fileOf(name);
    if (!path) return;
    std::error_code ec;
    const fs::path existing = resolveCaseInsensitive(*path);
    if (fs::is_regular_file(existing, ec)) fs::remove(existing, ec);
}

// The full body of a file; the read result.
int readBody(const Ctx& c, const fs::path& path, std::vector<std::uint8_t>& body) {
    // The buffer is sized to the member's full body and zeroed before the read.
    body.assign(bodySize(c.d, c.k), 0);
    return ReadProfileFile(path, body);
}

// ---- file dialogs ----

skin::FileDialogOptions profileDialog(ProfileKind k) {
    skin::FileDialogOptions o;
    // The extension carries its leading dot, which mid(1) drops; ".x" gives the filter "(*.x) |
    // *.x ||".
    const QString ext = qs(kindExtension(k)).mid(1);
    o.filter = skin::convertWindowsFilter(QStringLiteral("(*.%1) | *.%1 ||").arg(ext));
    o.defaultSuffix = ext;
    o.confirmOverwrite = true;
    return o;
}

// Programs on Linux rarely end in ".exe": every file is offered, Windows programs by their own filter.
skin::FileDialogOptions programDialog() {
    skin::FileDialogOptions o;
    o.filter = skin::convertWindowsFilter(QStringLiteral("(*) | * | (*.exe) | *.exe ||"));
    return o;
}

// Picks the lowest n whose "profile<n>" is not a shown text; with profile1 and profile3 listed,
// that is profile2. The entry is listed and catalogued, and a leftover file of that name is
// removed, all before the default body is read. When the read fails it returns false after those
// steps.
bool addProfile(const Ctx& c) {
    int n = 1;
    while (anyItemText(c, QStringLiteral("profile%1").arg(n))) ++n;
    const QString name = QStringLiteral("profile%1").arg(n);
    appendItem(c, name, true);
    catalogueAppend(c, name);
    removeFileOf(c, name);
    std::vector<std::uint8_t> body;
    if (const int r = readBody(c, defaultProfilePath(c.d, c.k), body); r != kProfileRead) {
        c.readMessage(r);
        return false;
    }
    if (const auto path = c.fileOf(name)) WriteProfileFile(*path, body, deviceCode(c.d));
    // Selecting with notification runs SelectProfile, which stores, loads and applies the new
    // entry.
    c.combo->selectItem(c.combo->count() - 1, false, true);
    return true;
}

// Every position counts, the selected one included, so choosing again the program the selected
// entry already has is reported as linked elsewhere.
bool linkedElsewhere(const Ctx& c, const std::string& path) {
    for (int i = 0; i < c.combo->count(); ++i)
        if (c.read(c.s.link, i) == "1" && desktop::samePath(c.read(c.s.process, i), path)) return true;
    return false;
}

// Callers make sure a selection exists, because the keys are written at c.sel().
void linkTo(const Ctx& c, const std::string& path) {
    const int sel = c.sel();
    c.write(c.s.link, sel, "1");
    c.write(c.s.process, sel, path);
    showLinked(c, path);
}

// Which member a control name belongs to: "<prefix>_<kind word>..." or "<prefix>_pro_<kind word>_...".
struct Parsed {
    DeviceKind d;
    ProfileKind k;
    QString rest; // what follows the kind word and its underscore
};

// lowerName must already be lower case. For example, "<prefix>_pro_<kind word>_add_btn" gives rest
// "add_btn". The first device prefix that matches and the first kind word the device has win.
std::optional<Parsed> parseMember(const QString& lowerName, bool proForm) {
    for (DeviceKind d : kAllDevices) {
        const QString prefix = qs(devicePrefix(d)) + (proForm ? QStringLiteral("_pro_") : QStringLiteral("_"));
        if (!lowerName.startsWith(prefix)) continue;
        for (ProfileKind k : kAllKinds) {
            const QString word = qs(kindWord(k)) + QLatin1Char('_');
            if (lowerName.mid(prefix.size()).startsWith(word) && deviceHasKind(d, k))
                return Parsed{d, k, lowerName.mid(prefix.size() + word.size())};
        }
    }
    return std::nullopt;
}

// Flips the control's visibility, and does nothing when the window lacks it.
void toggle(ui::Hub& hub, const QString& name) {
    if (auto* c = hub.window().find(name)) c->setVisible(!c->isVisible());
}

} // namespace

// Builds "<prefix>_<kind word>_profile_<suffix>", the names that Ctx::control and linkCheck look
// up.
QString memberControl(DeviceKind d, ProfileKind k, const char* suffix) {
    return qs(devicePrefix(d)) + QLatin1Char('_') + qs(kindWord(k)) + QStringLiteral("_profile_") + QLatin1String(suffix);
}

// Builds "<prefix>_pro_<kind word>_<op>_btn", the form parseMember reads with proForm true.
QString operationButton(DeviceKind d, ProfileKind k, const char* op) {
    return qs(devicePrefix(d)) + QStringLiteral("_pro_") + qs(kindWord(k)) + QLatin1Char('_') + QLatin1String(op) +
           QStringLiteral("_btn");
}

bool isAcceptableProfileName(const QString& name, ProfileKind k) {
    // The catalogue trims blanks and cuts values at 259 characters: such a name would come back
    // as another name than the file's.
    if (name.trimmed() != name || name.toUcs4().size() >= static_cast<qsizetype>(os::kIniBufferChars)) return false;
    // Beyond blanks and length (counted in code points), the check with the kind's extension
    // decides.
    return isSafeProfileName(name.toStdString(), kindExtension(k));
}

// Order: name edit, the stored "select", the link panel (writing a removal if needed), the load,
// then the apply. Without a selection nothing happens.
void SelectProfile(ui::Hub& hub, DeviceKind d, ProfileKind k) {
    const auto c = member(hub, d, k);
    if (!c) return;
    const int sel = c->sel();
    if (sel < 0) return;
    setText(c->control("name_edit"), c->nameAt(sel));
    os::writeProfileString(c->catalogue, c->s.select, kSelectKey, std::to_string(sel));
    showLinkOf(*c, sel, true);
    // A failed load keeps the live settings; the apply then sends them as they are.
    LoadProfile(d, k, sel);
    applySelectedProfile(hub, d, k);
}

void AddProfile(ui::Hub& hub, DeviceKind d, ProfileKind k) {
    if (const auto c = member(hub, d, k)) addProfile(*c);
}

// The last remaining entry cannot be deleted, and the deletion goes ahead only when the
// confirmation returns 1.
void DeleteProfile(ui::Hub& hub, DeviceKind d, ProfileKind k) {
    const auto c = member(hub, d, k);
    if (!c) return;
    if (c->combo->count() == 1) {
        c->message("message_text_11");
        return;
    }
    if (hub.showMessageKey(QStringLiteral("message_text_12")) != 1) return;
    const int sel = c->sel();
    if (sel < 0) return;
    const int oldCount = c->combo->count();
    // Link and process values of all old positions are read first, because the entries after sel
    // move down by one key.
    std::vector<std::string> like(static_cast<std::size_t>(oldCount)), process(static_cast<std::size_t>(oldCount));
    for (int i = 0; i < oldCount; ++i) {
        like[static_cast<std::size_t>(i)] = c->read(c->s.link, i);
        process[static_cast<std::size_t>(i)] = c->read(c->s.process, i);
    }
    removeFileOf(*c, c->nameAt(sel));
    c->combo->removeAt(sel);
    c->combo->selectItem(-1, false, false);

    // The shift in one rewrite of the catalogue, in the order the entries are set.
    const int count = c->combo->count();
    const std::string countText = std::to_string(count);
    std::vector<std::string> keys, names;
    keys.reserve(static_cast<std::size_t>(count));
    names.reserve(static_cast<std::size_t>(count));
    std::vector<os::ProfileWrite> writes{{c->s.count, kCountKey, countText}};
    for (int i = 0; i < count; ++i) {
        // Old positions skip sel. With 4 entries and sel 1, new keys 0, 1 and 2 take old entries
        // 0, 2 and 3, while the names come from the combo after the removal.
        const auto from = static_cast<std::size_t>(i < sel ? i : i + 1);
        // Both vectors were reserved for count elements, so no later emplace_back moves strings
        // already handed to writes.
        const std::string& k = keys.emplace_back(key(i));
        writes.push_back({c->s.name, k, names.emplace_back(c->nameAt(i).toStdString())});
        writes.push_back({c->s.link, k, like[from]});
        writes.push_back({c->s.process, k, process[from]});
    }
    os::writeProfileStrings(c->catalogue, writes);
    // Selecting the new last entry with notification loads and applies it; count is at least 1
    // here.
    c->combo->selectItem(count - 1, false, true);
}

void CopyProfile(ui::Hub& hub, DeviceKind d, ProfileKind k) {
    const auto c = member(hub, d, k);
    if (!c) return;
    const int sel = c->sel();
    if (sel < 0) return;
    const QString source = c->nameAt(sel);
    // " copy" is appended until the user data is unique case-insensitively; "game" with "game
    // copy" listed becomes "game copy copy".
    QString name = source + QStringLiteral(" copy");
    while (anyItemName(*c, name)) name += QStringLiteral(" copy");
    if (!isAcceptableProfileName(name, k)) {
        c->message("pro_message_bad_name");
        return;
    }
    std::vector<std::uint8_t> body;
    const auto from = c->fileOf(source);
    // A source that cannot be read leaves the list, the catalogue and the files unchanged.
    if (const int r = from ? readBody(*c, *from, body) : kProfileMissing; r != kProfileRead) {
        c->readMessage(r);
        return;
    }
    if (const auto to = c->fileOf(name)) WriteProfileFile(*to, body, deviceCode(d));
    appendItem(*c, name, false);
    catalogueAppend(*c, name);
    c->combo->selectItem(c->combo->count() - 1, false, true);
}

// The new name comes from the name edit. It must be non-empty and acceptable, and it must differ
// from every shown text, the selected entry's own included, case ignored.
void RenameProfile(ui::Hub& hub, DeviceKind d, ProfileKind k) {
    const auto c = member(hub, d, k);
    if (!c) return;
    auto* edit = c->control("name_edit");
    const QString name = edit ? edit->text() : QString();
    if (name.isEmpty()) {
        c->message("message_text_14");
        return;
    }
    if (!isAcceptableProfileName(name, k)) {
        c->message("pro_message_bad_name");
        return;
    }
    if (anyItemText(*c, name)) {
        c->message("message_text_15");
        return;
    }
    const int sel = c->sel();
    if (sel < 0) return;
    // The old file is read before anything changes: a rename that cannot read it leaves the
    // catalogue, the list and the files as they were.
    const QString oldName = c->nameAt(sel);
    std::vector<std::uint8_t> body;
    const auto oldPath = c->fileOf(oldName);
    if (const int r = oldPath ? readBody(*c, *oldPath, body) : kProfileMissing; r != kProfileRead) {
        c->readMessage(r);
        return;
    }
    const auto newPath = c->fileOf(name);
    // When the new file cannot be written, only a log line records it, and the catalogue and list
    // keep the old name.
    if (!newPath || !WriteProfileFile(*newPath, body, deviceCode(d))) {
        os::debugf("rename to %s: the new file could not be written; nothing renamed", name.toUtf8().constData());
        return;
    }
    // The new file exists before the catalogue changes, and the old file is removed only after the
    // catalogue holds the new name.
    os::writeProfileString(c->catalogue, c->s.count, kCountKey, std::to_string(c->combo->count()));
    c->write(c->s.name, sel, name.toStdString());
    removeFileOf(*c, oldName);
    skin::Control* item = c->combo->itemAt(sel);
    item->setText(name);
    item->setUserData(name);
    c->combo->itemChanged(item);
    setText(edit, name);
}

// Needs no combo or selection: the factory body goes to the live settings and the selected files.
// prepareReset runs before the factory file is read.
void ResetProfile(ui::Hub& hub, DeviceKind d, ProfileKind k) {
    if (!deviceHasKind(d, k)) return;
    prepareReset(hub, d, k);
    // The mouse and mouse-pad lighting files take only the 56 record bytes; 56-63 keep theirs.
    const bool recordOnly = k == ProfileKind::Lighting && d != DeviceKind::Keyboard;
    std::vector<std::uint8_t> body(bodySize(d, k), 0);
    // Starts from the live body, so bytes past the first 56 keep their live values.
    if (recordOnly) body = liveProfileBody(d, k);
    std::span<std::uint8_t> target(body);
    if (recordOnly) target = target.first(56);
    if (const int r = ReadProfileFile(defaultProfilePath(d, k), target); r != kProfileRead) {
        hub.showMessageKey(r == kProfileMissing ? QStringLiteral("message_text_8") : QStringLiteral("message_text_9"));
        return;
    }
    applyProfileBody(d, k, body);
    SaveSelectedProfile(d, k);
    // A mouse lighting reset also saves the device-settings profile.
    if (d == DeviceKind::Mouse && k == ProfileKind::Lighting) SaveSelectedProfile(d, ProfileKind::Device);
    applyResetProfile(hub, d, k);
}

void ImportProfile(ui::Hub& hub, DeviceKind d, ProfileKind k) {
    const auto c = member(hub, d, k);
    if (!c || c->sel() < 0) return;
    const auto chosen = skin::openFileDialog(nullptr, profileDialog(k));
    if (!chosen) return;
    // A device-settings import lands in a new entry; when that entry cannot be created the
    // import stops rather than overwrite the selected profile.
    if (k == ProfileKind::Device && !addProfile(*c)) return;
    const int sel = c->sel();
    if (sel < 0) return;
    std::vector<std::uint8_t> body;
    if (const int r = readBody(*c, fs::path(chosen->toStdString()), body); r != kProfileRead) {
        c->readMessage(r);
        return;
    }
    if (const auto to = c->fileOf(c->nameAt(sel))) WriteProfileFile(*to, body, deviceCode(d));
    // Moving to sel - 1 and back raises a fresh selection of sel, which loads and applies the
    // imported file. With sel 0, the first step goes to -1.
    c->combo->selectItem(sel - 1, false, true);
    c->combo->selectItem(sel, false, true);
}

void ExportProfile(ui::Hub& hub, DeviceKind d, ProfileKind k) {
    const auto c = member(hub, d, k);
    if (!c) return;
    const int sel = c->sel();
    if (sel < 0) return;
    auto options = profileDialog(k);
    // The suggested file name is the entry's name plus the kind's extension.
    options.fileName = c->nameAt(sel) + qs(kindExtension(k));
    const auto chosen = skin::saveFileDialog(nullptr, options);
    if (!chosen) return;
    std::vector<std::uint8_t> body;
    const auto from = c->fileOf(c->nameAt(sel));
    if (const int r = from ? readBody(*c, *from, body) : kProfileMissing; r != kProfileRead) {
        c->readMessage(r);
        return;
    }
    // The entry's stored file is exported, not the live settings, and the write's result is not
    // checked.
    WriteProfileFile(fs::path(chosen->toStdString()), body, deviceCode(d));
}

void LinkProgram(ui::Hub& hub, DeviceKind d, ProfileKind k) {
    const auto c = member(hub, d, k);
    if (!c || c->sel() < 0) return;
    const auto chosen = skin::openFileDialog(nullptr, programDialog());
    if (!chosen) return;
    const std::string path = chosen->toStdString();
    // The duplicate check runs before the absolute-path check. A relative path returns without
    // changing the panel or the catalogue.
    if (linkedElsewhere(*c, path)) {
        c->message("message_text_13");
        clearLink(*c, Removal::Unchecked);
        return;
    }
    if (!fs::path(path).is_absolute()) return;
    linkTo(*c, path);
}

void LinkCheckChanged(ui::Hub& hub, DeviceKind d, ProfileKind k, bool checked) {
    const auto c = member(hub, d, k);
    if (!c) return;
    // With no entry selected, the box is put back to unchecked and nothing is written.
    if (c->sel() < 0) {
        // Nothing to link: the box goes back to what the (absent) entry shows.
        setCheckSilently(*c, false);
        return;
    }
    if (!checked) {
        clearLink(*c, Removal::Unchecked);
        return;
    }
    // A checked box opens the program dialog. Cancel, a duplicate and a relative path each clear
    // the link, with their own rule for the name panel.
    const auto chosen = skin::openFileDialog(nullptr, programDialog());
    if (!chosen) {
        clearLink(*c, Removal::Cancelled);
        return;
    }
    const std::string path = chosen->toStdString();
    if (linkedElsewhere(*c, path)) {
        c->message("message_text_13");
        clearLink(*c, Removal::Unchecked);
        return;
    }
    if (!fs::path(path).is_absolute()) {
        clearLink(*c, Removal::NotAPath);
        return;
    }
    linkTo(*c, path);
}

void UnlinkProgram(ui::Hub& hub, DeviceKind d, ProfileKind k) {
    const auto c = member(hub, d, k);
    if (!c || c->sel() < 0) return;
    clearLink(*c, Removal::Unchecked);
    // The name panel is shown after an unlink whatever namePanelShownAfter decided.
    setVisible(c->control("link_name_hor"), true);
}

void ShowStoredSelections(ui::Hub& hub) {
    for (const auto& l : profileListOrder()) {
        const auto c = member(hub, l.device, l.kind);
        if (!c) continue;
        const int stored = storedSelection(l.device, l.kind);
        // A stored position outside the list is skipped for that member only.
        if (stored < 0 || stored >= c->combo->count()) continue;
        // The entry is selected without notification and loaded, but not applied to the device
        // here.
        c->combo->selectItem(stored, false, false);
        setText(c->control("name_edit"), c->nameAt(stored));
        showLinkOf(*c, stored, false);
        LoadProfile(l.device, l.kind, stored);
    }
}

bool ApplyStoredDeviceProfile(ui::Hub& hub, DeviceKind d) {
    const auto c = member(hub, d, ProfileKind::Device);
    if (!c) return false;
    const int stored = storedSelection(d, ProfileKind::Device);
    if (stored < 0 || stored >= c->combo->count()) return false;
    // Already shown (loaded at start-up, or before a reconnection), the device still needs it:
    // the selection is cleared silently so that selecting it raises "itemselect" as any choice.
    if (stored == c->sel()) c->combo->selectItem(-1, false, false);
    // Returns the result of the notifying selection.
    return c->combo->selectItem(stored, false, true);
}

int SelectPositionForLink(ui::Hub& hub, DeviceKind d, ProfileKind k, int p) {
    const auto c = member(hub, d, k);
    if (!c) return -1;
    // An out-of-range position, or the one already selected, changes nothing. The caller compares
    // the returned selection with its target to see whether a switch happened.
    if (p >= 0 && p < c->combo->count() && p != c->sel()) c->combo->selectItem(p, false, true);
    return c->sel();
}

bool HandleProfileNotification(ui::Hub& hub, const skin::Notification& n) {
    const QString name = n.senderName().toLower();
    // Only a sender whose rest is exactly "profile_combo" selects. A wParam differing from the
    // combo's current selection marks a stale notification, which is swallowed.
    if (n.is(skin::notify::kItemSelect) && name.endsWith(QStringLiteral("_profile_combo"))) {
        const auto m = parseMember(name, false);
        if (!m || m->rest != QStringLiteral("profile_combo")) return false;
        // Two selections in one handler arrive as two notifications; only the one that still
        // matches the combo applies (the earlier profile is not applied for a moment).
        if (auto* combo = dynamic_cast<skin::Combo*>(n.sender); combo && n.wParam != combo->currentSel()) return true;
        SelectProfile(hub, m->d, m->k);
        return true;
    }
    // Click order: the spread buttons toggle their tab, then the save button renames, then the
    // "_pro_" buttons dispatch. Anything else returns false as unhandled.
    if (!n.is(skin::notify::kClick)) return false;
    for (DeviceKind d : kAllDevices) {
        const QString spread = qs(devicePrefix(d)) + QStringLiteral("_profile_fun_spread_btn");
        if (name == spread) {
            toggle(hub, qs(devicePrefix(d)) + QStringLiteral("_profile_fun_spead_tab"));
            return true;
        }
    }
    if (const auto m = parseMember(name, false); m && m->rest == QStringLiteral("profile_edit_save_btn")) {
        RenameProfile(hub, m->d, m->k);
        return true;
    }
    const auto m = parseMember(name, true);
    if (!m) return false;
    const QString& op = m->rest;
    if (op == QStringLiteral("add_btn")) AddProfile(hub, m->d, m->k);
    else if (op == QStringLiteral("sub_btn")) DeleteProfile(hub, m->d, m->k);
    else if (op == QStringLiteral("copy_btn")) CopyProfile(hub, m->d, m->k);
    else if (op == QStringLiteral("reset_btn")) ResetProfile(hub, m->d, m->k);
    else if (op == QStringLiteral("import_btn")) ImportProfile(hub, m->d, m->k);
    else if (op == QStringLiteral("export_btn")) ExportProfile(hub, m->d, m->k);
    else if (op == QStringLiteral("edit_btn")) toggle(hub, memberControl(m->d, m->k, "edit"));
    else return false;
    return true;
}

// Link button clicks choose a program. A select change of the check box counts as checked only
// when wParam is 1, and the "cancle_link_btn" click unlinks.
bool HandleLinkNotification(ui::Hub& hub, const skin::Notification& n) {
    const QString name = n.senderName().toLower();
    const auto m = parseMember(name, false);
    if (!m) return false;
    if (n.is(skin::notify::kClick) && m->rest == QStringLiteral("profile_link_btn")) {
        LinkProgram(hub, m->d, m->k);
        return true;
    }
    if (n.is(skin::notify::kSelectChanged) && m->rest == QStringLiteral("profile_link_check")) {
        LinkCheckChanged(hub, m->d, m->k, n.wParam == 1);
        return true;
    }
    if (n.is(skin::notify::kClick) && m->rest == QStringLiteral("cancle_link_btn")) {
        UnlinkProgram(hub, m->d, m->k);
        return true;
    }
    return false;
}

} // namespace kavrel::profiles
