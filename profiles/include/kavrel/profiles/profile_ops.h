// The profile operations of the seven device/kind members (add, delete, copy, rename, reset,
// import, export, choose), the program links shown beside each combo, and the routing of their
// controls. Each operation keeps the combo, the catalogue and the profile files in step. All of
// it runs on the UI thread; the link watcher hands its selections over to that thread.
#pragma once

#include <QString>

#include <optional>
#include <string>

#include "kavrel/device/device_kind.h"
#include "kavrel/profiles/profile_kind.h"

namespace kavrel::skin {
class Combo;
struct Notification;
} // namespace kavrel::skin

namespace kavrel::ui {
class Hub;
} // namespace kavrel::ui

namespace kavrel::profiles {

// The seven members, in start-up order (profileListOrder()).
struct Member {
    DeviceKind device;
    ProfileKind kind;
};

// Control names of a member: "kb_key_profile_<suffix>" and "kb_pro_key_<op>_btn".
QString memberControl(DeviceKind d, ProfileKind k, const char* suffix);
QString operationButton(DeviceKind d, ProfileKind k, const char* op);

// The name a profile may take: a file name in the device folder (no separators, no control
// characters, not "." or "..", within the file-name length) and at most what the catalogue
// reads back. Anything else is refused with "pro_message_bad_name".
bool isAcceptableProfileName(const QString& name, ProfileKind k);

// The operations. A member without its combo in the window does nothing.
void SelectProfile(ui::Hub& hub, DeviceKind d, ProfileKind k);
void AddProfile(ui::Hub& hub, DeviceKind d, ProfileKind k);
void DeleteProfile(ui::Hub& hub, DeviceKind d, ProfileKind k);
void CopyProfile(ui::Hub& hub, DeviceKind d, ProfileKind k);
void RenameProfile(ui::Hub& hub, DeviceKind d, ProfileKind k);
void ResetProfile(ui::Hub& hub, DeviceKind d, ProfileKind k);
void ImportProfile(ui::Hub& hub, DeviceKind d, ProfileKind k);
void ExportProfile(ui::Hub& hub, DeviceKind d, ProfileKind k);

// Program links of the combo's selected entry.
void LinkProgram(ui::Hub& hub, DeviceKind d, ProfileKind k);
void LinkCheckChanged(ui::Hub& hub, DeviceKind d, ProfileKind k, bool checked);
void UnlinkProgram(ui::Hub& hub, DeviceKind d, ProfileKind k);

// At "windowinit": each member's stored selection is loaded into the live records and shown in
// its combo and name edit, silently (no "itemselect", nothing sent). Without it the first edit
// of a kind would save a record that was never loaded over the user's stored profile.
void ShowStoredSelections(ui::Hub& hub);

// Whenever the mouse or the keyboard connects: its stored device-settings profile is selected
// and, even when the combo already shows it, loaded and sent to the device. False when the combo
// is missing or the stored position is not in the list.
bool ApplyStoredDeviceProfile(ui::Hub& hub, DeviceKind d);

// The watcher's switch, on the UI thread: selects position p of the member's combo (raising
// "itemselect" when it changes). Returns the combo's selection afterwards (-1 without combo).
int SelectPositionForLink(ui::Hub& hub, DeviceKind d, ProfileKind k, int p);

// Routed notifications of the profile and link controls; true when the control was one of
// theirs.
bool HandleProfileNotification(ui::Hub& hub, const skin::Notification& n);
bool HandleLinkNotification(ui::Hub& hub, const skin::Notification& n);

// Hooks the routing, "windowinit" and the mouse's arrival into the main window.
void install(ui::Hub& hub);

} // namespace kavrel::profiles
