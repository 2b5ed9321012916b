// The mouse's recoil pattern page: pattern and bullet selection, the bullet editor with its
// clamped edits, reset, import, export, the write to the mouse and the chart of the pattern.
#pragma once

#include <cstddef>
#include <optional>

namespace kavrel::ui {
class Hub;
}

namespace kavrel::macros {

void installRecoilPage(ui::Hub& hub);

// The editor state (tests): the current pattern and the selected bullet, if any.
struct RecoilPageState {
    std::size_t pattern = 0;
    std::optional<std::size_t> bullet;
};
RecoilPageState recoilPageState();

} // namespace kavrel::macros
