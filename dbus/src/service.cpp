/*
 * Exposes the window's profile, mouse-performance, lighting and key-writing operations as methods
 * of one object on the session bus, each call driving the same controls and profile operations the
 * window offers. Most methods open a Call, which refuses them while a modal dialog or message
 * window is open, collects the message boxes the operation raises and turns the first refusal into
 * the error reply. Profile methods find the combo of a device and profile kind through member,
 * select the named profile as a choice in the list would, then run the profiles operation; file
 * and colour dialogs get their answers from scoped answer objects. install creates the single
 * BusObject, parents it to the window's widget, routes profile selections to it, registers it on
 * the session bus and only then starts polling device connections for DeviceChanged.
 */
#include "kavrel/dbus/service.h"

#include "bus_object.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <optional>

#include "kavrel/keys/key_page.h"
#include "kavrel/keys/key_state.h"
#include "kavrel/lighting/live.h"
#include "kavrel/mouse/live.h"
#include "kavrel/mouse/performance.h"
#include "kavrel/os/diag.h"
#include "kavrel/os/ini.h"
#include "kavrel/profiles/profile_kind.h"
#include "kavrel/profiles/profile_list.h"
#include "kavrel/profiles/profile_ops.h"
#include "kavrel/profiles/profile_store.h"
#include "kavrel/skin/controls.h"
#include "kavrel/skin/dialogs.h"
#include "kavrel/skin/lists.h"
#include "kavrel/skin/resources.h"
#include "kavrel/skin/types.h"
#include "kavrel/skin/window.h"
#include "kavrel/ui/hub.h"
#include "kavrel/ui/msg_wnd.h"
#include "kavrel/ui/pallet_dialog.h"

namespace kavrel::dbus {

using profiles::ProfileKind;

namespace {

// The three devices every loop here visits; connected_ holds one flag per entry, indexed by the
// enum value cast to size_t.
constexpr DeviceKind kDevices[] = {DeviceKind::Keyboard, DeviceKind::Mouse, DeviceKind::Pad};

// Passes the length explicitly, so the view needs no terminating null.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The names the bus uses for devices; parseDevice compares callers' text with these exactly, so
// spelling and case must match.
QString deviceName(DeviceKind d) {
    switch (d) {
    case DeviceKind::Keyboard: return QStringLiteral("keyboard");
    case DeviceKind::Mouse: return QStringLiteral("mouse");
    case DeviceKind::Pad: return QStringLiteral("pad");
    }
    // Reached only for an enum value that has no case above.
    return {};
}

QString kindName(ProfileKind k) {
    switch (k) {
    case ProfileKind::Key: return QStringLiteral("key");
    case ProfileKind::Lighting: return QStringLiteral("lighting");
    case ProfileKind::Device: return QStringLiteral("device");
    }
    return {};
}

// "Mouse" or " mouse" gives nullopt, which every caller turns into an InvalidArgument error.
std::optional<DeviceKind> parseDevice(const QString& s) {
    for (DeviceKind d : kDevices)
        if (s == deviceName(d)) return d;
    return std::nullopt;
}

// Loops over profiles::kAllKinds, so a kind needs a name in kindName to be reachable from the bus.
std::optional<ProfileKind> parseKind(const QString& s) {
    for (ProfileKind k : profiles::kAllKinds)
        if (s == kindName(k)) return k;
    return std::nullopt;
}

// For example errorName("Busy") gives "io.kavrel.Kavrel1.Error.Busy".
QString errorName(const char* suffix) { return QStringLiteral("io.kavrel.Kavrel1.Error.") + QLatin1String(suffix); }

// The English text of a language key: a scripted caller reads the same words whatever language
// the window shows.
QString englishText(const QString& key) {
    // Built once, on the first call, from lan_en.xml in the resource folder; when the file cannot
    // be opened the table stays empty and every key comes back unchanged.
    static const QHash<QString, QString> texts = [] {
        QHash<QString, QString> t;
        QFile f(QString::fromStdString((skin::resourceFolder() / "lan_en.xml").string()));
        if (!f.open(QIODevice::ReadOnly)) return t;
        QXmlStreamReader xml(&f);
        // Start elements named Language are entered, Text elements give key and text pairs, any
        // other element is skipped with its whole subtree, and tokens that are not start elements
        // are stepped over with readNext until the end of the document.
        while (xml.readNextStartElement() || !xml.atEnd()) {
            if (xml.isStartElement() && xml.name() == QLatin1String("Text")) {
                const QString k = xml.attributes().value(QLatin1String("key")).toString();
                // readElementText consumes through the end tag, so the next readNextStartElement
                // starts after this Text element.
                t.insert(k, xml.readElementText());
            } else if (xml.isStartElement() && xml.name() != QLatin1String("Language")) {
                xml.skipCurrentElement();
            } else if (!xml.isStartElement()) {
                xml.readNext();
            }
        }
        return t;
    }();
    // A string with no entry is returned as it is, so text that is not a key passes through.
    return texts.value(key, key);
}

// Boxes that ask for a confirmation: the call itself is the user's yes.
bool isQuestion(const QString& key) { return key == QLatin1String("message_text_12"); }

// A stable error name for each message a refusal shows.
QString errorForKey(const QString& key) {
    // Keys not in this table fall back to the generic Refused name below.
    static const QHash<QString, const char*> names = {
        {QStringLiteral("message_text_6"), "LeftButton"},
        {QStringLiteral("message_text_8"), "ProfileFileMissing"},
        {QStringLiteral("message_text_9"), "ProfileFileDamaged"},
        {QStringLiteral("message_text_11"), "LastProfile"},
        {QStringLiteral("message_text_14"), "EmptyName"},
        {QStringLiteral("message_text_15"), "NameTaken"},
        {QStringLiteral("pro_message_bad_name"), "BadName"},
        {QStringLiteral("key_message_write_failed"), "WriteFailed"},
    };
    const auto it = names.find(key);
    // The value found is the suffix, e.g. "message_text_15" gives
    // "io.kavrel.Kavrel1.Error.NameTaken".
    return errorName(it == names.end() ? "Refused" : *it);
}

} // namespace

// ---- one call ----

namespace {

// The state of one bus call: message boxes are collected instead of shown, and the first
// refusal becomes the reply.
class Call {
public:
    // While the window waits for an answer in a dialog (a message box, the palette, a file
    // dialog), a call would run in the middle of that operation: it is refused instead.
    explicit Call(QDBusContext& ctx) : ctx_(ctx) {
        // Checked in the constructor so that every method can return right after building its
        // Call; fail sends the Busy reply.
        if (QApplication::activeModalWidget() || ui::CMsgWnd::activeWindow())
            fail(errorName("Busy"), QStringLiteral("Kavrel is waiting for an answer in one of its windows."));
    }
    // False means an error reply has already gone out and the method must return without acting.
    bool ok() const { return !failed_; }

    bool invalid(const QString& text) { return fail(errorName("InvalidArgument"), text); }
    // Only the first failure sends a reply; later ones just keep failed_ set, so the caller always
    // sees the first cause.
    bool fail(const QString& name, const QString& text) {
        if (!failed_) ctx_.sendErrorReply(name, text);
        failed_ = true;
        return false;
    }
    // After the operation: the first box that was not a question is the refusal.
    bool finish() {
        // A box whose text is a language key gives its mapped error name and English text; a box
        // with literal text gives Refused with that text. Questions are skipped, so a confirmation
        // alone leaves the call successful.
        for (const auto& m : sink_.messages()) {
            if (m.textIsKey && isQuestion(m.text)) continue;
            if (m.textIsKey) return fail(errorForKey(m.text), englishText(m.text));
            return fail(errorName("Refused"), m.text);
        }
        // True only when no box refused and nothing failed before the operation ran.
        return !failed_;
    }
    bool failed() const { return failed_; }

private:
    // QtDBus's context for the call being handled; sendErrorReply on it replaces the method's
    // return value.
    QDBusContext& ctx_;
    // Lives as long as the Call, so every box the operation raises while the method runs reaches
    // the list that finish reads.
    ui::MessageSink sink_{1};
    bool failed_ = false;
};

// A device, a profile kind and the window combo that lists that pair's profiles; item userData
// holds the profile name, while the item text is what checkNewName compares.
struct Member {
    DeviceKind d;
    ProfileKind k;
    skin::Combo* combo;

    // Exact, case-sensitive match on userData; -1 when no item has that name.
    int position(const QString& name) const {
        for (int i = 0; i < combo->count(); ++i)
            if (combo->itemAt(i)->userData() == name) return i;
        return -1;
    }
    QString selectedName() const {
        // A negative selection means nothing is selected, which gives an empty name.
        const int sel = combo->currentSel();
        return sel < 0 ? QString() : combo->itemAt(sel)->userData();
    }
};

// Checks in order the device name, the kind name, whether the device keeps that kind, and whether
// the window shows the combo; the first failing step sends the reply and yields nullopt.
std::optional<Member> member(ui::Hub& hub, Call& call, const QString& device, const QString& kind) {
    const auto d = parseDevice(device);
    if (!d) {
        call.invalid(QStringLiteral("Unknown device \"%1\": keyboard, mouse or pad.").arg(device));
        return std::nullopt;
    }
    const auto k = parseKind(kind);
    if (!k) {
        call.invalid(QStringLiteral("Unknown profile kind \"%1\": device, lighting or key.").arg(kind));
        return std::nullopt;
    }
    if (!profiles::deviceHasKind(*d, *k)) {
        call.invalid(QStringLiteral("The %1 keeps no %2 profiles.").arg(device, kind));
        return std::nullopt;
    }
    // The combo's name comes from profileComboName; nullptr when the window has no such control.
    auto* combo = hub.window().find<skin::Combo>(qs(profiles::profileComboName(*d, *k)));
    if (!combo) {
        call.fail(errorName("Refused"), QStringLiteral("The %1 %2 profiles are not shown.").arg(device, kind));
        return std::nullopt;
    }
    return Member{*d, *k, combo};
}

// Makes `name` the selected profile as a choice in the list does (empty: the selected one).
bool selectNamed(Call& call, const Member& m, const QString& name) {
    // An empty name keeps the current profile, and fails with NoSuchProfile only when nothing is
    // selected.
    if (name.isEmpty()) {
        if (m.combo->currentSel() >= 0) return true;
        return call.fail(errorName("NoSuchProfile"), QStringLiteral("No profile is selected."));
    }
    const int p = m.position(name);
    if (p < 0) return call.fail(errorName("NoSuchProfile"), QStringLiteral("No profile is named \"%1\".").arg(name));
    // Selects only a different position, so naming the selected profile does not repeat the
    // selection.
    if (p != m.combo->currentSel()) m.combo->selectItem(p, false, true);
    return true;
}

// The checks a new name gets from the rename, made before anything is selected.
bool checkNewName(Call& call, const Member& m, const QString& name) {
    // Empty gives EmptyName, a name isAcceptableProfileName rejects gives BadName, and a
    // case-insensitive match with any item's text gives NameTaken, e.g. "gaming" when "Gaming"
    // exists, including the profile being renamed.
    QString key;
    if (name.isEmpty()) key = QStringLiteral("message_text_14");
    else if (!profiles::isAcceptableProfileName(name, m.k)) key = QStringLiteral("pro_message_bad_name");
    else
        for (int i = 0; i < m.combo->count(); ++i)
            if (m.combo->itemAt(i)->text().compare(name, Qt::CaseInsensitive) == 0) key = QStringLiteral("message_text_15");
    // No key set means every check passed.
    if (key.isEmpty()) return true;
    return call.fail(errorForKey(key), englishText(key));
}

// nullptr when the window holds no control of that name and type.
template <class T> T* control(ui::Hub& hub, const QString& name) { return hub.window().find<T>(name); }

// Two lowercase hex digits per channel, e.g. red 255, green 8, blue 0 gives "#ff0800".
QString colourText(mouse::RgbColor c) {
    return QStringLiteral("#%1%2%3")
        .arg(c.red, 2, 16, QLatin1Char('0'))
        .arg(c.green, 2, 16, QLatin1Char('0'))
        .arg(c.blue, 2, 16, QLatin1Char('0'));
}

// Two lowercase hex characters per byte, e.g. bytes 0x1A, 0x02 give "1a02".
QString hex(const std::uint8_t* bytes, std::size_t n) {
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(n)).toHex());
}

// The report-rate combo's items read "125 Hz", "250 Hz", ...: the item of a rate.
int reportRateItem(skin::Combo& combo, int hertz) {
    // Takes the text before the first space, so "1000 Hz" reads as 1000; -1 when no item matches.
    for (int i = 0; i < combo.count(); ++i)
        if (combo.itemAt(i)->text().section(QLatin1Char(' '), 0, 0).toInt() == hertz) return i;
    return -1;
}

// Owned by the window's widget: it goes with the window whose hub it uses.
QPointer<BusObject> g_object;

} // namespace

BusObject::BusObject(ui::Hub& hub) : hub_(hub) {
    // The flags start from the current state, so the first poll reports only changes that happen
    // after construction.
    for (DeviceKind d : kDevices) connected_[static_cast<std::size_t>(d)] = hub_.channel(d).IsConnected();
    // The connection flags are the device workers'; the window hears of no arrival or removal
    // of its own, so the flags are looked at four times a second once the service is on a bus.
    poll_.setInterval(250);
    // The timer is only configured here; startWatching starts it, and install calls that only
    // after registration succeeds.
    connect(&poll_, &QTimer::timeout, this, &BusObject::pollDevices);
}

void BusObject::startWatching() { poll_.start(); }

// Compares each device's connection with the last seen flag and emits DeviceChanged only on a
// change, e.g. a mouse that goes away gives ("mouse", false, 0).
void BusObject::pollDevices() {
    for (DeviceKind d : kDevices) {
        const bool now = hub_.channel(d).IsConnected();
        bool& was = connected_[static_cast<std::size_t>(d)];
        if (now == was) continue;
        was = now;
        // The product id is read only while connected; a disconnection always reports 0.
        Q_EMIT DeviceChanged(deviceName(d), now, now ? hub_.channel(d).ProductId() : 0u);
    }
}

// Maps a combo name back to its device and kind, comparing case-insensitively, and emits
// ActiveProfileChanged with the selected name and position; nothing is emitted when no pair
// matches, the combo is missing or nothing is selected.
void BusObject::profileSelected(const QString& comboName) {
    for (DeviceKind d : kDevices)
        for (ProfileKind k : profiles::kAllKinds) {
            if (!profiles::deviceHasKind(d, k)) continue;
            if (comboName.compare(qs(profiles::profileComboName(d, k)), Qt::CaseInsensitive) != 0) continue;
            auto* combo = hub_.window().find<skin::Combo>(comboName);
            // Returns rather than continues, since once the names match no other pair is looked
            // at.
            if (!combo || combo->currentSel() < 0) return;
            Q_EMIT ActiveProfileChanged(deviceName(d), kindName(k), combo->itemAt(combo->currentSel())->userData(),
                                        combo->currentSel());
            return;
        }
}

// The map always has connected and product_id (0 while disconnected); a connected mouse also gets
// sensor_id, firmware and its information bytes as hex.
QVariantMap BusObject::GetDevice(const QString& device) {
    Call call(*this);
    if (!call.ok()) return {};
    const auto d = parseDevice(device);
    if (!d) {
        call.invalid(QStringLiteral("Unknown device \"%1\": keyboard, mouse or pad.").arg(device));
        return {};
    }
    DeviceChannel& ch = hub_.channel(*d);
    QVariantMap out;
    out.insert(QStringLiteral("connected"), ch.IsConnected());
    out.insert(QStringLiteral("product_id"), static_cast<uint>(ch.IsConnected() ? ch.ProductId() : 0));
    if (*d == DeviceKind::Mouse && ch.IsConnected()) {
        const auto& info = keys::deviceInfo(DeviceKind::Mouse);
        out.insert(QStringLiteral("sensor_id"), static_cast<uint>(info.sensorId()));
        // The first two bytes read big-endian, e.g. 0x01 and 0x23 give 0x0123, which is 291.
        out.insert(QStringLiteral("firmware"), static_cast<uint>(info.bytes[0] << 8 | info.bytes[1]));
        out.insert(QStringLiteral("information"), hex(info.bytes.data(), info.bytes.size()));
    }
    return out;
}

// selected and programs are extra reply values; programs[i] belongs to names[i], holding the
// linked program or an empty string.
QStringList BusObject::ListProfiles(const QString& device, const QString& kind, int& selected, QStringList& programs) {
    Call call(*this);
    if (!call.ok()) return {};
    // Set before any check, so every refusal leaves it at -1.
    selected = -1;
    const auto m = member(hub_, call, device, kind);
    if (!m) return {};
    QStringList names;
    const auto sections = profiles::catalogueSections(m->k);
    const auto catalogue = profiles::cataloguePath(m->d);
    for (int i = 0; i < m->combo->count(); ++i) {
        names << m->combo->itemAt(i)->userData();
        const std::string n = std::to_string(i);
        // For item i the catalogue keys are the decimal index; a link value of "1" marks a linked
        // profile, any other value or a missing key means none.
        const bool linked = os::readProfileString(catalogue, sections.link, n, "0") == "1";
        programs << (linked ? QString::fromStdString(os::readProfileString(catalogue, sections.process, n, "")) : QString());
    }
    // -1 when no item is selected.
    selected = m->combo->currentSel();
    return names;
}

void BusObject::SelectProfile(const QString& device, const QString& kind, const QString& name) {
    Call call(*this);
    if (!call.ok()) return;
    const auto m = member(hub_, call, device, kind);
    if (!m) return;
    // Unlike selectNamed, an empty name is refused here.
    if (name.isEmpty()) {
        call.invalid(QStringLiteral("A profile name is needed."));
        return;
    }
    // finish runs only after a successful selection; a refusal from selectNamed has already sent
    // the reply.
    if (selectNamed(call, *m, name)) call.finish();
}

QString BusObject::AddProfile(const QString& device, const QString& kind) {
    Call call(*this);
    if (!call.ok()) return {};
    const auto m = member(hub_, call, device, kind);
    if (!m) return {};
    // The reply is the combo's selected name after the operation; when a box refused, an error
    // reply has been sent and the empty return value is ignored by QtDBus.
    profiles::AddProfile(hub_, m->d, m->k);
    return call.finish() ? m->selectedName() : QString();
}

QString BusObject::CopyProfile(const QString& device, const QString& kind, const QString& name) {
    Call call(*this);
    if (!call.ok()) return {};
    const auto m = member(hub_, call, device, kind);
    // The source profile is selected first, since CopyProfile takes no name and works on the
    // combo's selection.
    if (!m || !selectNamed(call, *m, name)) return {};
    profiles::CopyProfile(hub_, m->d, m->k);
    return call.finish() ? m->selectedName() : QString();
}

void BusObject::RenameProfile(const QString& device, const QString& kind, const QString& name, const QString& newName) {
    Call call(*this);
    if (!call.ok()) return;
    const auto m = member(hub_, call, device, kind);
    // The new name is checked before the source is selected, so a bad name leaves the selection as
    // it was.
    if (!m || !checkNewName(call, *m, newName) || !selectNamed(call, *m, name)) return;
    // The rename takes the name from the name edit, as the save button does.
    if (auto* edit = control<skin::Control>(hub_, profiles::memberControl(m->d, m->k, "name_edit"))) edit->setText(newName);
    profiles::RenameProfile(hub_, m->d, m->k);
    call.finish();
}

void BusObject::DeleteProfile(const QString& device, const QString& kind, const QString& name) {
    Call call(*this);
    if (!call.ok()) return;
    const auto m = member(hub_, call, device, kind);
    if (!m) return;
    // With a single profile, named or not, the delete runs without a selection so its own refusal
    // box becomes the reply; any other name falls through to selectNamed, which fails with
    // NoSuchProfile.
    if (m->combo->count() == 1 && (name.isEmpty() || m->position(name) == 0)) {
        // The last profile: refused before anything is selected.
        profiles::DeleteProfile(hub_, m->d, m->k);
        call.finish();
        return;
    }
    if (!selectNamed(call, *m, name)) return;
    profiles::DeleteProfile(hub_, m->d, m->k);
    call.finish();
}

void BusObject::ResetProfile(const QString& device, const QString& kind, const QString& name) {
    Call call(*this);
    if (!call.ok()) return;
    const auto m = member(hub_, call, device, kind);
    if (!m || !selectNamed(call, *m, name)) return;
    profiles::ResetProfile(hub_, m->d, m->k);
    call.finish();
}

QString BusObject::ImportProfile(const QString& device, const QString& kind, const QString& name, const QString& path) {
    Call call(*this);
    if (!call.ok()) return {};
    const auto m = member(hub_, call, device, kind);
    if (!m) return {};
    // Both path checks come before the selection, so a bad path changes nothing in the window.
    const QFileInfo file(path);
    if (path.isEmpty() || !file.isAbsolute()) {
        call.invalid(QStringLiteral("The file to import needs an absolute path."));
        return {};
    }
    if (!file.isFile() || !file.isReadable()) {
        call.invalid(QStringLiteral("No readable file at \"%1\".").arg(path));
        return {};
    }
    if (!selectNamed(call, *m, name)) return {};
    // Scoped to the import below; it supplies path as the file dialog's answer, as ColorAnswer
    // does for the palette.
    skin::FileDialogAnswer answer(path);
    profiles::ImportProfile(hub_, m->d, m->k);
    return call.finish() ? m->selectedName() : QString();
}

void BusObject::ExportProfile(const QString& device, const QString& kind, const QString& name, const QString& path) {
    Call call(*this);
    if (!call.ok()) return;
    const auto m = member(hub_, call, device, kind);
    if (!m) return;
    const QFileInfo file(path);
    if (path.isEmpty() || !file.isAbsolute()) {
        call.invalid(QStringLiteral("The export file needs an absolute path."));
        return;
    }
    // Refuses a folder and a file whose folder does not exist; an existing file is accepted.
    if (file.isDir() || !QFileInfo(file.absolutePath()).isDir()) {
        call.invalid(QStringLiteral("\"%1\" is a folder or its folder does not exist.").arg(path));
        return;
    }
    if (!selectNamed(call, *m, name)) return;
    skin::FileDialogAnswer answer(path);
    profiles::ExportProfile(hub_, m->d, m->k);
    call.finish();
}

// ---- mouse performance: each setter acts on the DPI page's control as the user would ----

QVariantMap BusObject::GetMousePerformance() {
    // No Call here: the method only reads, so it also answers while a dialog is open and never
    // sends an error reply.
    const mouse::MouseSettings& live = mouse::liveMouseSettings();
    QList<int> dpi;
    QStringList colours;
    for (int level = 1; level <= mouse::kDpiLevels; ++level) {
        // Levels are 1-based and the settings keep codes, so a code of c reads as c times
        // kDpiStep.
        dpi << mouse::kDpiStep * live.dpi(level);
        colours << colourText(live.dpiColor(level));
    }
    QVariantMap out;
    out.insert(QStringLiteral("dpi"), QVariant::fromValue(dpi));
    out.insert(QStringLiteral("dpi_colours"), colours);
    // Stored from 0, reported from 1.
    out.insert(QStringLiteral("dpi_level"), static_cast<int>(live.dpiLevel()) + 1);
    int hertz = 0;
    // The stored rate is an index into the combo; hertz stays 0 when the combo is missing or the
    // index is past its items.
    if (auto* c = control<skin::Combo>(hub_, QStringLiteral("ms_report_fct_combo")); c && live.reportRate() < c->count())
        hertz = c->itemAt(live.reportRate())->text().section(QLatin1Char(' '), 0, 0).toInt();
    out.insert(QStringLiteral("report_rate"), hertz);
    static const char* const heights[] = {"low", "middle", "high"};
    // Values 0 to 2 map to the three names; anything else reads as an empty string.
    out.insert(QStringLiteral("lift_off"), live.liftOff() <= 2 ? QString::fromLatin1(heights[live.liftOff()]) : QString());
    out.insert(QStringLiteral("line_correction"), live.lineAdjust() == 1);
    out.insert(QStringLiteral("onboard_profile"), static_cast<int>(live.recordIndex()));
    out.insert(QStringLiteral("pointer_speed"), static_cast<int>(mouse::pointerSpeed()));
    out.insert(QStringLiteral("wheel_lines"), static_cast<int>(mouse::wheelLines()));
    return out;
}

// The level is checked before the value, so a bad level is reported even when the DPI is also
// wrong.
void BusObject::SetDpi(int level, int dpi) {
    Call call(*this);
    if (!call.ok()) return;
    if (level < 1 || level > mouse::kDpiLevels) {
        call.invalid(QStringLiteral("DPI level %1 is not 1 to %2.").arg(level).arg(mouse::kDpiLevels));
        return;
    }
    // The accepted range is the code range scaled by kDpiStep, and the value must land exactly on
    // a code.
    const int lo = mouse::kDpiStep * mouse::kDpiCodeMin, hi = mouse::kDpiStep * mouse::kDpiCodeMax;
    if (dpi < lo || dpi > hi || dpi % mouse::kDpiStep != 0) {
        call.invalid(QStringLiteral("DPI %1 is not a multiple of %2 from %3 to %4.").arg(dpi).arg(mouse::kDpiStep).arg(lo).arg(hi));
        return;
    }
    auto* slider = control<skin::Slider>(hub_, QStringLiteral("ms_DPI%1_slider").arg(level));
    if (!slider) {
        call.fail(errorName("Refused"), QStringLiteral("The DPI page is not shown."));
        return;
    }
    // For example 40 times kDpiStep gives code 40, which becomes the slider's position.
    const int code = dpi / mouse::kDpiStep;
    slider->setValue(code);
    // setValue moves the slider, and the raised notification carries the same code so the page
    // applies it as it would a user's drag.
    slider->raise(skin::notify::kValueChanged, code);
    call.finish();
}

void BusObject::SetDpiColour(int level, const QString& colour) {
    Call call(*this);
    if (!call.ok()) return;
    if (level < 1 || level > mouse::kDpiLevels) {
        call.invalid(QStringLiteral("DPI level %1 is not 1 to %2.").arg(level).arg(mouse::kDpiLevels));
        return;
    }
    static const QRegularExpression form(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    // The form allows either case, e.g. "#1a2B3c".
    if (!form.match(colour).hasMatch()) {
        call.invalid(QStringLiteral("Colour \"%1\" is not #RRGGBB.").arg(colour));
        return;
    }
    auto* button = control<skin::Control>(hub_, QStringLiteral("ms_DPIcolor_btn_%1").arg(level));
    if (!button) {
        call.fail(errorName("Refused"), QStringLiteral("The DPI page is not shown."));
        return;
    }
    // The colour button opens the palette; the palette answers with the caller's colour.
    ui::ColorAnswer answer(0xFF000000u | colour.mid(1).toUInt(nullptr, 16));
    button->raise(skin::notify::kClick);
    call.finish();
}

void BusObject::SetReportRate(int hertz) {
    Call call(*this);
    if (!call.ok()) return;
    auto* combo = control<skin::Combo>(hub_, QStringLiteral("ms_report_fct_combo"));
    // A missing combo and an unlisted rate give the same InvalidArgument reply.
    const int item = combo ? reportRateItem(*combo, hertz) : -1;
    if (item < 0) {
        call.invalid(QStringLiteral("Report rate %1 is not one of 125, 250, 500, 1000.").arg(hertz));
        return;
    }
    // The same choice again changes nothing, as in the list.
    combo->selectItem(item, false, true);
    call.finish();
}

void BusObject::SetLiftOff(const QString& height) {
    Call call(*this);
    if (!call.ok()) return;
    static const QStringList heights = {QStringLiteral("low"), QStringLiteral("middle"), QStringLiteral("high")};
    static const QString options[] = {QStringLiteral("heightLow"), QStringLiteral("heightMiddle"), QStringLiteral("heightHigh")};
    // Exact and case-sensitive, so "Low" is refused; the index picks the option control from the
    // parallel options array.
    const auto i = heights.indexOf(height);
    if (i < 0) {
        call.invalid(QStringLiteral("Lift-off \"%1\" is not low, middle or high.").arg(height));
        return;
    }
    if (auto* o = control<skin::Control>(hub_, options[i])) o->raise(skin::notify::kClick);
    call.finish();
}

void BusObject::SetLineCorrection(bool on) {
    Call call(*this);
    if (!call.ok()) return;
    if (auto* o = control<skin::Option>(hub_, QStringLiteral("ms_line_adjust"))) {
        // Changes the option only when it differs, so asking for the current state raises nothing.
        if (o->isSelected() != on) o->setSelected(on, true);
    }
    call.finish();
}

void BusObject::SetOnboardProfile(int profile) {
    Call call(*this);
    if (!call.ok()) return;
    // The slot is checked before the connection, so a bad number is reported even with the mouse
    // away.
    if (profile < 0 || profile >= static_cast<int>(mouse::kRecordSlots)) {
        call.invalid(QStringLiteral("On-board profile %1 is not 0 to %2.").arg(profile).arg(mouse::kRecordSlots - 1));
        return;
    }
    if (!hub_.channel(DeviceKind::Mouse).IsConnected()) {
        call.fail(errorName("NotConnected"), QStringLiteral("The mouse is not connected."));
        return;
    }
    if (auto* o = control<skin::Control>(hub_, QStringLiteral("ms_profile_%1").arg(profile))) o->raise(skin::notify::kClick);
    call.finish();
}

void BusObject::SetPointerSpeed(int speed) {
    Call call(*this);
    if (!call.ok()) return;
    auto* slider = control<skin::Slider>(hub_, QStringLiteral("ms_point_speed_slider"));
    // The slider's positions 0-9 are the speeds 2, 4, ... 20.
    if (speed < 2 || speed > 20 || speed % 2 != 0 || !slider) {
        call.invalid(QStringLiteral("Pointer speed %1 is not an even number from 2 to 20.").arg(speed));
        return;
    }
    // For example speed 8 gives position 3, and speed 20 gives 9.
    const int position = speed / 2 - 1;
    slider->setValue(position);
    slider->raise(skin::notify::kValueChanged, position);
    call.finish();
}

void BusObject::SetWheelLines(int lines) {
    Call call(*this);
    if (!call.ok()) return;
    // Range is 1 to kWheelLinesMax inclusive.
    if (lines < 1 || lines > mouse::kWheelLinesMax) {
        call.invalid(QStringLiteral("Wheel lines %1 is not 1 to %2.").arg(lines).arg(mouse::kWheelLinesMax));
        return;
    }
    // Typed into the edit, taken when the edit loses the focus.
    if (auto* edit = control<skin::Control>(hub_, QStringLiteral("ms_gunlun_speed_edit"))) {
        edit->setText(QString::number(lines));
        // The focus-loss notification is what makes the page take the typed value.
        edit->raise(skin::notify::kKillFocus);
    }
    call.finish();
}

// ---- lighting: each setter acts on the device's lighting-page control ----

namespace {

// Lighting controls are named by this prefix plus a fixed suffix, as SetLighting builds them.
QString prefixOf(DeviceKind d) { return qs(devicePrefix(d)); }

// The mode list the page shows for the device (the keyboard's depends on its variant).
QString modeCombo(DeviceKind d) {
    // The keyboard's combo depends on its variant, so a call reads the list that matches the
    // device's current variant.
    if (d == DeviceKind::Keyboard)
        return lighting::keyboardVariant() == lighting::KeyboardVariant::Rgb ? QStringLiteral("kb_deng_combo_modeSelect")
                                                                              : QStringLiteral("kb_deng_onecolor_combo_modeSelect");
    return d == DeviceKind::Mouse ? QStringLiteral("ms_deng_combo_modeSelect0") : QStringLiteral("mp_deng_combo_modeSelect");
}

// Bytes 0-8 of the device's live lighting (the mouse keeps them in its settings record).
const std::uint8_t* lightingBytes(DeviceKind d) {
    // GetLighting reads byte 1 as the mode, 2 brightness, 3 speed, 4 direction, 5 multicolour and
    // 6 to 8 the RGB colour.
    return d == DeviceKind::Mouse ? mouse::liveMouseSettings().bytes.data() : lighting::liveLightingSettings(d).bytes.data();
}

// A control the page has disabled or hidden (the mode does not use it) refuses, as the page
// would not take a click there.
bool usable(skin::Control* c) {
    // Visibility is checked on the control alone; enabling is checked on it and every ancestor, so
    // a disabled group refuses all its children.
    if (!c->isVisible()) return false;
    for (skin::Control* p = c; p; p = p->parent())
        if (!p->isEnabled()) return false;
    return true;
}

} // namespace

// Unlike GetMousePerformance this goes through a Call, so it is refused with Busy while a dialog
// is open.
QVariantMap BusObject::GetLighting(const QString& device) {
    Call call(*this);
    if (!call.ok()) return {};
    const auto d = parseDevice(device);
    if (!d) {
        call.invalid(QStringLiteral("Unknown device \"%1\": keyboard, mouse or pad.").arg(device));
        return {};
    }
    const std::uint8_t* b = lightingBytes(*d);
    QVariantMap out;
    out.insert(QStringLiteral("mode"), static_cast<int>(b[1]));
    // mode_name is added only when the combo exists and the mode is within its items; the item
    // text is treated as a language key.
    if (auto* c = control<skin::Combo>(hub_, modeCombo(*d)); c && b[1] < c->count())
        out.insert(QStringLiteral("mode_name"), englishText(c->itemAt(b[1])->text()));
    out.insert(QStringLiteral("brightness"), static_cast<int>(b[2]));
    out.insert(QStringLiteral("speed"), static_cast<int>(b[3]));
    out.insert(QStringLiteral("direction"), static_cast<int>(b[4]));
    out.insert(QStringLiteral("multicolour"), b[5] != 0);
    out.insert(QStringLiteral("colour"), colourText({b[6], b[7], b[8]}));
    return out;
}

void BusObject::SetLighting(const QString& device, const QString& property, const QString& value) {
    Call call(*this);
    if (!call.ok()) return;
    const auto d = parseDevice(device);
    if (!d) {
        call.invalid(QStringLiteral("Unknown device \"%1\": keyboard, mouse or pad.").arg(device));
        return;
    }
    const QString p = prefixOf(*d);
    // Non-numbers and out-of-range values send InvalidArgument and give nullopt, e.g. "7" for a 0
    // to 4 setting.
    const auto number = [&](int lo, int hi) -> std::optional<int> {
        bool ok = false;
        const int n = value.toInt(&ok);
        if (ok && n >= lo && n <= hi) return n;
        call.invalid(QStringLiteral("Lighting %1 \"%2\" is not %3 to %4.").arg(property, value).arg(lo).arg(hi));
        return std::nullopt;
    };
    // True means the caller must stop: a missing control gives Refused, a hidden or disabled one
    // gives NotAvailable; the negation turns fail's false into true.
    const auto refuseUnusable = [&](skin::Control* c) {
        if (!c) return !call.fail(errorName("Refused"), QStringLiteral("The %1 lighting page is not shown.").arg(device));
        if (usable(c)) return false;
        return !call.fail(errorName("NotAvailable"),
                          QStringLiteral("The %1's lighting mode does not use its %2.").arg(device, property));
    };
    if (property == QLatin1String("mode")) {
        auto* combo = control<skin::Combo>(hub_, modeCombo(*d));
        if (refuseUnusable(combo)) return;
        // The accepted range follows the number of modes the combo lists.
        const auto n = number(0, combo->count() - 1);
        if (!n) return;
        combo->selectItem(*n, false, true);
    } else if (property == QLatin1String("brightness") || property == QLatin1String("speed")) {
        const bool speed = property == QLatin1String("speed");
        auto* slider = control<skin::Slider>(hub_, p + (speed ? QStringLiteral("_deng_speed_slider") : QStringLiteral("_deng_light_slider")));
        if (refuseUnusable(slider)) return;
        const auto n = number(0, 4);
        if (!n) return;
        // The speed slider runs the other way: its position is 4 - speed.
        const int position = speed ? 4 - *n : *n;
        slider->setValue(position);
        slider->raise(skin::notify::kValueChanged, position);
    } else if (property == QLatin1String("colour") || property == QLatin1String("color")) {
        static const QRegularExpression form(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
        auto* palette = control<skin::Control>(hub_, p + QStringLiteral("_deng_Color_Pallet"));
        // The form is checked before usability, so a malformed colour is InvalidArgument even when
        // the page is not shown.
        if (!form.match(value).hasMatch()) {
            call.invalid(QStringLiteral("Colour \"%1\" is not #RRGGBB.").arg(value));
            return;
        }
        if (refuseUnusable(palette)) return;
        // The colour goes straight in as the notification value, opaque as in SetDpiColour.
        palette->raise(skin::notify::kColorChanged, static_cast<std::int64_t>(0xFF000000u | value.mid(1).toUInt(nullptr, 16)));
    } else if (property == QLatin1String("multicolour") || property == QLatin1String("multicolor")) {
        if (value != QLatin1String("on") && value != QLatin1String("off")) {
            call.invalid(QStringLiteral("Multicolour takes on or off."));
            return;
        }
        auto* check = control<skin::Option>(hub_, p + QStringLiteral("_Deng_7color_check"));
        if (refuseUnusable(check)) return;
        const bool on = value == QLatin1String("on");
        // Changes the check only when it differs from the requested state.
        if (check->isSelected() != on) check->setSelected(on, true);
    } else if (property == QLatin1String("direction")) {
        if (value != QLatin1String("left") && value != QLatin1String("right")) {
            call.invalid(QStringLiteral("Direction takes left or right."));
            return;
        }
        const QString side = value == QLatin1String("left") ? QStringLiteral("L") : QStringLiteral("R");
        // The mouse page has direction buttons to click; the other pages have check options that
        // are selected.
        if (*d == DeviceKind::Mouse) {
            auto* button = control<skin::Control>(hub_, QStringLiteral("ms_Deng_FX%1_btn").arg(side));
            if (refuseUnusable(button)) return;
            button->raise(skin::notify::kClick);
        } else {
            auto* check = control<skin::Option>(hub_, p + QStringLiteral("_Deng_FX%1_check").arg(side));
            if (refuseUnusable(check)) return;
            check->setSelected(true, true);
        }
    } else if (property == QLatin1String("synchronise") || property == QLatin1String("synchronize")) {
        // The value is not read for this setting.
        auto* button = control<skin::Control>(hub_, p + QStringLiteral("_deng_same_mode"));
        if (refuseUnusable(button)) return;
        button->raise(skin::notify::kClick);
    } else {
        // Unknown names return here without reaching finish.
        call.invalid(QStringLiteral("Unknown lighting setting \"%1\": mode, colour, multicolour, brightness, speed, direction or synchronise.").arg(property));
        return;
    }
    call.finish();
}

void BusObject::WriteKeys(const QString& device) {
    Call call(*this);
    if (!call.ok()) return;
    const auto d = parseDevice(device);
    // The pad is refused as an unknown device for this method.
    if (!d || *d == DeviceKind::Pad) {
        call.invalid(QStringLiteral("Unknown device \"%1\": keyboard or mouse.").arg(device));
        return;
    }
    if (!hub_.channel(*d).IsConnected()) {
        call.fail(errorName("NotConnected"), QStringLiteral("The %1 is not connected.").arg(device));
        return;
    }
    // The result is looked at only after finish, so a box raised by the write takes precedence; a
    // false result with no box gives WriteFailed.
    const bool written = keys::writeKeySettings(*d);
    if (call.finish() && !written) call.fail(errorName("WriteFailed"), QStringLiteral("The key settings were not written."));
}

void install(ui::Hub& hub) {
    // One object per install; parenting to the window's widget makes the widget own and delete it,
    // which nulls g_object.
    g_object = new BusObject(hub);
    g_object->setParent(hub.window().widget());
    // Hooked before the bus checks, so it stays in place even when registration fails below.
    hub.onRoute(ui::Handler::ProfileOperations, [](const skin::Notification& n) {
        if (g_object && n.is(skin::notify::kItemSelect)) g_object->profileSelected(n.senderName());
    });
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus the object stays unregistered and the poll timer never starts.
    if (!bus.isConnected()) {
        os::debugLine("desktop bus: no session bus; the interface is not offered");
        return;
    }
    // ExportAllSlots makes every public slot a method, with QtDBus deriving the signature;
    // non-const reference parameters such as ListProfiles's become extra reply values.
    if (!bus.registerObject(QString::fromLatin1(kObjectPath), g_object.data(),
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)) {
        os::debugLine("desktop bus: the object could not be registered");
        return;
    }
    // When the name is taken, the object stays registered at its path but the poll timer is not
    // started, so DeviceChanged is never emitted.
    if (!bus.registerService(QString::fromLatin1(kServiceName))) {
        os::debugf("desktop bus: the name %s is taken: %s", kServiceName, bus.lastError().message().toUtf8().constData());
        return;
    }
    os::debugf("desktop bus: %s at %s", kServiceName, kObjectPath);
    // Polling starts only after both registrations succeed.
    g_object->startWatching();
}

} // namespace kavrel::dbus
