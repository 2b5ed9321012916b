// The program's version: what `kavrel --version` prints and the about window shows.
#pragma once

namespace kavrel::ui {

const char* programVersion();

} // namespace kavrel::ui
