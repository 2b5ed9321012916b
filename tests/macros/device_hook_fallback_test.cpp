// Without an X server (a Wayland session) capture is not global: key presses in our own windows
// become the same hook messages, and mouse capture is refused.
#include "kavrel/input/input_tap.h"
#include "kavrel/macros/device_hook.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWindow>

namespace kavrel::macros {
namespace {

TEST(DeviceHookFallback, OwnWindowKeysWithoutAnXServer) {
    ::unsetenv("DISPLAY");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "fallback";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QLineEdit edit;
    edit.show();

    CDeviceHook hook;
    std::vector<std::pair<unsigned, input::KeyboardRecord>> got;
    hook.setTargets(
        [&](unsigned m, std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
            got.push_back({m, *reinterpret_cast<const input::KeyboardRecord*>(l)});
            (void)w;
            return 0;
        },
        [](unsigned, std::uintptr_t, std::intptr_t) -> std::intptr_t { return 0; });
    EXPECT_FALSE(hook.globalCapture());
    EXPECT_FALSE(hook.install(HookMode::KbMacro, true, true)); // the mouse cannot be had
    ASSERT_TRUE(hook.install(HookMode::MsSingleKey, true, false));

    // X key code 38 is A (evdev 30 + 8); 104 numeric Enter.
    for (quint32 code : {38u, 104u}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, code, 0, 0, "a");
        QApplication::sendEvent(edit.windowHandle(), &press);
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].first, 0x810u);
    EXPECT_EQ(got[0].second.vkCode, 0x41u);
    EXPECT_EQ(got[1].second.flags, input::kKeyFlagExtended);
    EXPECT_TRUE(edit.text().isEmpty()); // taken by the capture, not typed

    hook.remove();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0, 0, "a");
    QApplication::sendEvent(edit.windowHandle(), &press);
    EXPECT_EQ(got.size(), 2u);
}

} // namespace
} // namespace kavrel::macros
