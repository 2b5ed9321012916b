/*
 * Fills each member's profile combo (a device and profile kind pair) from that device's catalogue
 * file, walking a fixed order of pairs. A catalogue that lists no profiles gets a first one,
 * copied from the member's default file and written into the catalogue as position 0. Each list
 * ends with nothing selected, and the stored choice is read back from the "select" key.
 * selectStoredDeviceProfile either hands over to the hub's apply path or selects the stored
 * position itself. Messages reach the user through a ShowMessageFn, by default a message box on
 * the window.
 */
#include "kavrel/profiles/profile_list.h"

#include <string>
#include <vector>

#include "kavrel/os/diag.h"
#include "kavrel/os/ini.h"
#include "kavrel/profiles/profile_file.h"
#include "kavrel/profiles/profile_ops.h"
#include "kavrel/profiles/profile_store.h"
#include "kavrel/skin/lists.h"
#include "kavrel/skin/window.h"
#include "kavrel/ui/hub.h"
#include "kavrel/ui/msg_wnd.h"

namespace kavrel::profiles {
namespace {

// The pairs in list order: every kind for keyboard and mouse, and only lighting for the pad.
// profileListOrder hands out this same array, so the link watcher visits members in this order
// too.
constexpr ProfileList kOrder[] = {
    {DeviceKind::Keyboard, ProfileKind::Device}, {DeviceKind::Keyboard, ProfileKind::Lighting},
    {DeviceKind::Keyboard, ProfileKind::Key},    {DeviceKind::Mouse, ProfileKind::Device},
    {DeviceKind::Mouse, ProfileKind::Lighting},  {DeviceKind::Mouse, ProfileKind::Key},
    {DeviceKind::Pad, ProfileKind::Lighting},
};

constexpr const char* kFirstProfileName = "profile1";

// Both the shown text and the user data hold the name; later code takes the file name from the
// user data.
void appendItem(skin::Combo& combo, const QString& name) {
    auto* item = new skin::ListLabelElement;
    item->setText(name);
    item->setUserData(name);
    item->setFixedHeight(kProfileItemHeight);
    combo.add(item);
}

// On a failed read of the default file this logs and shows the message for missing or malformed,
// then returns false. No file, item or catalogue entry is written in that case.
bool createFirstProfile(DeviceKind d, ProfileKind k, skin::Combo& combo, const ShowMessageFn& showMessage) {
    const auto defaultPath = defaultProfilePath(d, k);
    std::vector<std::uint8_t> body(bodySize(d, k), 0);
    const int read = ReadProfileFile(defaultPath, body);
    if (read != kProfileRead) {
        os::debugf("first profile of %s: default file %s %s", profileComboName(d, k).c_str(), defaultPath.c_str(),
                   read == kProfileMissing ? "missing" : "malformed");
        if (showMessage) showMessage(read == kProfileMissing ? QStringLiteral("message_text_8")
                                                             : QStringLiteral("message_text_9"));
        return false;
    }
    // When no file path can be formed for the name, the item and the catalogue entries are still
    // added.
    if (const auto path = profileFilePath(d, k, kFirstProfileName)) WriteProfileFile(*path, body, deviceCode(d));
    appendItem(combo, QString::fromLatin1(kFirstProfileName));

    const auto catalogue = cataloguePath(d);
    const auto s = catalogueSections(k);
    // The count is taken from the combo after the append, so an empty combo gives "1". Key "0" is
    // then set unlinked, named and selected.
    os::writeProfileString(catalogue, s.count, kCountKey, std::to_string(combo.count()));
    os::writeProfileString(catalogue, s.link, "0", "0");
    os::writeProfileString(catalogue, s.name, "0", kFirstProfileName);
    os::writeProfileString(catalogue, s.select, kSelectKey, "0");
    return true;
}

} // namespace

std::span<const ProfileList> profileListOrder() { return kOrder; }

ShowMessageFn messageBoxOn(skin::Window& owner) {
    return [&owner](const QString& key) { ui::ShowMessage(&owner, QString(), key, true); };
}

bool FillDeviceProfileLists(skin::Window& window, DeviceKind d) {
    return FillDeviceProfileLists(window, d, messageBoxOn(window));
}

// Kinds the device lacks count as filled, and their combo is left alone.
bool FillProfileList(DeviceKind d, ProfileKind k, skin::Combo& combo, const ShowMessageFn& showMessage) {
    if (!deviceHasKind(d, k)) return true;
    const auto catalogue = cataloguePath(d);
    const auto s = catalogueSections(k);
    int count = os::readProfileInt(catalogue, s.count, kCountKey);
    if (count == 0) {
        const bool created = createFirstProfile(d, k, combo, showMessage);
        // Position -1 leaves the list without a selection; ShowStoredSelections later picks the
        // stored entry.
        combo.selectItem(-1, false, false);
        return created;
    }
    // A larger count is cut to the limit and logged, and only the first kMaxListedProfiles names
    // are listed.
    if (count > kMaxListedProfiles) {
        os::debugf("%s: catalogue count %d cut to %d", profileComboName(d, k).c_str(), count, kMaxListedProfiles);
        count = kMaxListedProfiles;
    }
    // A negative count lists nothing and, not being 0, creates nothing either.
    for (int i = 0; i < count; ++i)
        appendItem(combo, QString::fromStdString(os::readProfileString(catalogue, s.name, std::to_string(i), "0")));
    combo.selectItem(-1, false, false);
    return true;
}

// Combos missing from the window are logged and skipped. The first list that fails stops the walk
// with false, so later lists of that device stay unfilled.
bool FillDeviceProfileLists(skin::Window& window, DeviceKind d, const ShowMessageFn& showMessage) {
    for (const auto& list : kOrder) {
        if (list.device != d) continue;
        const QString name = QString::fromStdString(profileComboName(d, list.kind));
        auto* combo = window.find<skin::Combo>(name);
        if (!combo) {
            os::debugf("profile list %s is not in the window", name.toUtf8().constData());
            continue;
        }
        if (!FillProfileList(d, list.kind, *combo, showMessage)) return false;
    }
    return true;
}

// The raw stored value is returned unchecked; callers compare it against the combo's range
// themselves.
int storedSelection(DeviceKind d, ProfileKind k) {
    return os::readProfileInt(cataloguePath(d), catalogueSections(k).select, kSelectKey);
}

// Without a matching hub, the stored position is selected with notification. When that position is
// already shown, true is returned and nothing is selected again.
bool selectStoredDeviceProfile(skin::Window& window, DeviceKind d) {
    // With the profile operations hooked in, the device gets its profile on every arrival.
    if (ui::Hub* hub = ui::hub(); hub && &hub->window() == &window) return ApplyStoredDeviceProfile(*hub, d);
    auto* combo = window.find<skin::Combo>(QString::fromStdString(profileComboName(d, ProfileKind::Device)));
    if (!combo) return false;
    const int position = storedSelection(d, ProfileKind::Device);
    if (position == combo->currentSel()) return true;
    return combo->selectItem(position, false, true);
}

} // namespace kavrel::profiles
