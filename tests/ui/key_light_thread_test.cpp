// SetLightState comes from the lighting threads while the UI thread paints the key.
#include "kavrel/ui/controls.h"

#include "kavrel/skin/testing.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <atomic>
#include <thread>

namespace kavrel::ui {
namespace {

TEST(KeyLightThreadTest, LightStateFromAWorkerWhileTheUiPaints) {
    skin::testing::ensureApp();
    // A light that can be drawn, so that every paint reads the colour and the level.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile svg(dir.filePath("light.svg"));
    ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
    svg.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\">"
              "<rect width=\"40\" height=\"40\" fill=\"#ffffff\"/></svg>");
    svg.close();
    CDeviceKeyButtonUI key;
    key.setAttribute("lightimage", QStringLiteral("file='%1' corner='6,6,6,6'").arg(dir.filePath("light.svg")));
    QWidget* w = key.widget();
    w->resize(40, 40);

    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 20000; ++i) key.SetLightState(static_cast<std::uint32_t>(i), i & 0xFF, i & 1);
        key.SetLightState(0x123456, 77, 1);
        done = true;
    });
    while (!done) (void)w->grab();
    worker.join();
    EXPECT_EQ(key.lightColor(), 0x123456u);
    EXPECT_EQ(key.lightLevel(), 77);
    EXPECT_TRUE(key.isLightShown());
    EXPECT_FALSE(w->grab().toImage().isNull());
}

} // namespace
} // namespace kavrel::ui
