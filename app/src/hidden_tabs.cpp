#include "kavrel/app/routing.h"

#include <array>

namespace kavrel::app {

namespace {
// A tab here is hidden when the window is built. Remove its line once its page does something.
constexpr std::array<std::string_view, 2> kHiddenTabs = {
    "kb_cursor_Op_tab",   // the keyboard's fourth feature tab: the recoil page belongs to the mouse
    "split_tab",          // lighting zones: no function in this program
};
} // namespace

std::span<const std::string_view> hiddenTabs() { return kHiddenTabs; }

} // namespace kavrel::app
