// Key events of Kavrel's own window as virtual-key codes, for the single-key capture where no
// global input tap is available.
#include "kavrel/keys/key_page.h"

#include "kavrel/keys/key_display.h"

#include <Qt>

#include <array>
#include <utility>

namespace kavrel::keys {

namespace {

// X11 key codes of the right-hand modifiers (evdev code + 8); Qt reports one key for both sides.
constexpr std::uint32_t kXRightCtrl = 105, kXRightShift = 62, kXRightAlt = 108, kXRightSuper = 134;

constexpr std::pair<int, std::uint32_t> kPlain[] = {
    {Qt::Key_Return, 0x0D},     {Qt::Key_Escape, 0x1B},    {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09},
    {Qt::Key_Backtab, 0x09},    {Qt::Key_Space, 0x20},     {Qt::Key_Minus, 0xBD},     {Qt::Key_Equal, 0xBB},
    {Qt::Key_BracketLeft, 0xDB}, {Qt::Key_BracketRight, 0xDD}, {Qt::Key_Backslash, 0xDC}, {Qt::Key_Semicolon, 0xBA},
    {Qt::Key_Apostrophe, 0xDE}, {Qt::Key_QuoteLeft, 0xC0}, {Qt::Key_Comma, 0xBC},     {Qt::Key_Period, 0xBE},
    {Qt::Key_Slash, 0xBF},      {Qt::Key_CapsLock, 0x14},  {Qt::Key_Print, 0x2C},     {Qt::Key_ScrollLock, 0x91},
    {Qt::Key_Pause, 0x13},      {Qt::Key_Insert, 0x2D},    {Qt::Key_Home, 0x24},      {Qt::Key_PageUp, 0x21},
    {Qt::Key_Delete, 0x2E},     {Qt::Key_End, 0x23},       {Qt::Key_PageDown, 0x22},  {Qt::Key_Right, 0x27},
    {Qt::Key_Left, 0x25},       {Qt::Key_Down, 0x28},      {Qt::Key_Up, 0x26},        {Qt::Key_NumLock, 0x90},
    {Qt::Key_Menu, 0x5D},
    // Shifted symbols are their unshifted keys.
    {Qt::Key_Exclam, 0x31},     {Qt::Key_At, 0x32},        {Qt::Key_NumberSign, 0x33}, {Qt::Key_Dollar, 0x34},
    {Qt::Key_Percent, 0x35},    {Qt::Key_AsciiCircum, 0x36}, {Qt::Key_Ampersand, 0x37}, {Qt::Key_ParenLeft, 0x39},
    {Qt::Key_ParenRight, 0x30}, {Qt::Key_Underscore, 0xBD}, {Qt::Key_BraceLeft, 0xDB}, {Qt::Key_BraceRight, 0xDD},
    {Qt::Key_Bar, 0xDC},        {Qt::Key_Colon, 0xBA},     {Qt::Key_QuoteDbl, 0xDE},  {Qt::Key_AsciiTilde, 0xC0},
    {Qt::Key_Less, 0xBC},       {Qt::Key_Greater, 0xBE},   {Qt::Key_Question, 0xBF},
    // Media and browser keys have codes but are not assignable as single keys.
    {Qt::Key_VolumeUp, 0xAF},   {Qt::Key_VolumeDown, 0xAE}, {Qt::Key_VolumeMute, 0xAD}, {Qt::Key_MediaPlay, 0xB3},
    {Qt::Key_MediaTogglePlayPause, 0xB3}, {Qt::Key_MediaStop, 0xB2}, {Qt::Key_MediaPrevious, 0xB1},
    {Qt::Key_MediaNext, 0xB0},  {Qt::Key_HomePage, 0xAC},  {Qt::Key_Search, 0xAA},    {Qt::Key_LaunchMail, 0xB4},
};

// Keys whose code differs on the numeric pad.
constexpr std::pair<int, std::uint32_t> kKeypad[] = {
    {Qt::Key_Minus, 0x6D}, {Qt::Key_Plus, 0x6B}, {Qt::Key_Asterisk, 0x6A}, {Qt::Key_Slash, 0x6F},
    {Qt::Key_Period, 0x6E}, {Qt::Key_Comma, 0x6E},
};

} // namespace

std::optional<VirtualKeyEvent> virtualKeyOfQtKey(int key, unsigned modifiers, std::uint32_t scan, bool release) {
    const bool keypad = (modifiers & Qt::KeypadModifier) != 0;
    VirtualKeyEvent e;
    e.flags = release ? kKeyFlagUp : 0;
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        e.vk = 0x41 + static_cast<std::uint32_t>(key - Qt::Key_A);
    else if (key >= Qt::Key_0 && key <= Qt::Key_9)
        e.vk = (keypad ? 0x60 : 0x30) + static_cast<std::uint32_t>(key - Qt::Key_0);
    else if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        e.vk = 0x70 + static_cast<std::uint32_t>(key - Qt::Key_F1);
    else if (key == Qt::Key_Enter) {
        // The numeric pad's Enter is Enter with the extended flag.
        e.vk = 0x0D;
        e.flags |= kKeyFlagExtended;
    } else if (key == Qt::Key_Control)
        e.vk = scan == kXRightCtrl ? 0xA3 : 0xA2;
    else if (key == Qt::Key_Shift)
        e.vk = scan == kXRightShift ? 0xA1 : 0xA0;
    else if (key == Qt::Key_Alt || key == Qt::Key_AltGr)
        e.vk = (key == Qt::Key_AltGr || scan == kXRightAlt) ? 0xA5 : 0xA4;
    else if (key == Qt::Key_Meta || key == Qt::Key_Super_L || key == Qt::Key_Super_R)
        e.vk = (key == Qt::Key_Super_R || scan == kXRightSuper) ? 0x5C : 0x5B;
    else {
        if (keypad)
            for (const auto& [k, vk] : kKeypad)
                if (k == key) e.vk = vk;
        if (e.vk == 0)
            for (const auto& [k, vk] : kPlain)
                if (k == key) e.vk = vk;
        if (e.vk == 0 && key == Qt::Key_Asterisk) e.vk = 0x38; // Shift+8 off the pad
        if (e.vk == 0 && key == Qt::Key_Plus) e.vk = 0xBB;     // Shift+=
    }
    if (e.vk == 0)
        return std::nullopt;
    return e;
}

} // namespace kavrel::keys
