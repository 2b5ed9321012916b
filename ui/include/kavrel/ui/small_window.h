// What the program's small windows (message box, palette, skin chooser, about) share.
#pragma once

#include <functional>

namespace kavrel::skin {
class Window;
}

namespace kavrel::ui {

// Escape anywhere in the window runs `close` (what the window's close button does). The key is
// taken only when no control inside used it first.
void closeOnEscape(skin::Window& window, std::function<void()> close);

} // namespace kavrel::ui
