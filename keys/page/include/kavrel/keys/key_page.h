// The button pages of the mouse ("ms_" controls, Mouse_key.xml) and the keyboard ("kb_",
// keyboard_key.xml): pick a key, see and edit its function, reset it, write the key table.
// UI thread only.
#pragma once

#include "kavrel/device/device_kind.h"
#include "kavrel/keys/key_function.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kavrel::ui {
class Hub;
}

namespace kavrel::keys {

// Installs both pages on the main window: the key-assignment route, the key capture messages,
// the label refresh after every key-table read, and a first label refresh at "windowinit".
void install(ui::Hub& hub);

// ---- for other features (profile loads, macro deletions, reads) ----
// Shows the current slot's key table again: the labels, and the editor for the key shown.
void refreshKeyPage(DeviceKind device);
// A profile load: the editor panel is disabled (and hidden when asked).
void closeKeyEditor(DeviceKind device, bool hide);
// The write of the write button: progress display, the pre-key-write steps (recoil patterns,
// macros), the key block of the current slot, the profile files. False when the device did not
// take the key block (a message box said so) or a pre-step stopped the write.
bool writeKeySettings(DeviceKind device);

// ---- state, for tests ----
struct KeyEditorState {
    std::optional<std::uint16_t> slot; // the key being edited
    KeyFunction working;
    std::uint8_t categoryType = 0;
    bool capture = false;
};
KeyEditorState keyEditorState(DeviceKind device);
// A key event as the capture receives it (virtual-key code, low-level hook flags).
void captureKey(DeviceKind device, std::uint32_t vk, std::uint32_t flags);

// The virtual-key code and hook flags of a Qt key event (key, modifiers, native scan code,
// release); nothing for keys without a code.
struct VirtualKeyEvent {
    std::uint32_t vk = 0;
    std::uint32_t flags = 0;
};
std::optional<VirtualKeyEvent> virtualKeyOfQtKey(int key, unsigned modifiers, std::uint32_t nativeScanCode,
                                                 bool release);

} // namespace kavrel::keys
