// The macro feature's hooks into the main window: the recoil pattern preparation at window
// initialisation and the image downloads before every key block write.
#pragma once

namespace kavrel::ui {
class Hub;
}

namespace kavrel::macros {

void install(ui::Hub& hub);

} // namespace kavrel::macros
