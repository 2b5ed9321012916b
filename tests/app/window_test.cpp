// The main window: start-up, custom messages from other threads, timers, the wake procedure,
// tray clicks, menus and commands, caption buttons and tab switching.
#include "app_fixture.h"

#include "../device/devsim.h"
#include "kavrel/hid/hid.h"

#include "kavrel/app/messages.h"
#include "kavrel/skin/containers.h"
#include "kavrel/skin/controls.h"
#include "kavrel/skin/lists.h"
#include "kavrel/skin/menu.h"
#include "kavrel/skin/thread.h"

#include <QEvent>
#include <QWidget>

#include <atomic>
#include <functional>
#include <thread>

namespace kavrel::app::test {
namespace {

TEST_F(AppTest, WindowInitHidesTheWindowAndArmsTheTimers) {
    start();
    EXPECT_EQ(window->title(), "Drovik Morv TZ814");
    EXPECT_EQ(window->layoutSize(), QSize(800, 572));
    EXPECT_FALSE(window->isVisible());
    for (int id : {timer::kWriteBack, timer::kKeyboardReadAll, timer::kPadReadAll})
        EXPECT_TRUE(window->HasTimer(id)) << id;
    EXPECT_FALSE(window->HasTimer(timer::kPreviewRepaint));   // no preview animates yet
    EXPECT_EQ(window->mouseChannel().ProductId(), 0x7643);
    EXPECT_EQ(window->padChannel().ProductId(), 0x5004);
    EXPECT_EQ(window->keyboardChannel().ProductId(), 0x6556);
    EXPECT_EQ(window->keyboardChannel().UsagePage(), 0xFF1C);
    EXPECT_EQ(CMainWnd::instance(), window.get());
    // The one-shot reads stop after their tick. With the window hidden and nothing to write,
    // the repaint and the write-back sleep instead of waking the program ten times a second.
    ASSERT_TRUE(st::waitUntil([this] { return !window->HasTimer(timer::kKeyboardReadAll); }));
    EXPECT_FALSE(window->HasTimer(timer::kPadReadAll));
    EXPECT_FALSE(window->HasTimer(timer::kPreviewRepaint));
    EXPECT_FALSE(window->HasTimer(timer::kWriteBack));
    showNow();
    std::thread([this] { window->markPendingWrite(DeviceKind::Pad); }).join();
    ASSERT_TRUE(st::waitUntil([this] { return window->HasTimer(timer::kWriteBack); }));
    ASSERT_TRUE(st::waitUntil([this] { return window->pendingWrite(DeviceKind::Pad).load() == 0; }));
    ASSERT_TRUE(st::waitUntil([this] { return !window->HasTimer(timer::kWriteBack); }));
    // The device profile combos were filled from the factory files on this first run.
    auto* combo = window->find<skin::Combo>("ms_device_profile_combo");
    ASSERT_NE(combo, nullptr);
    EXPECT_GE(combo->count(), 1);
}

// Timer 10 runs only while the window is shown with an animating preview on screen, and then
// repaints that page alone.
TEST_F(AppTest, PreviewRepaintRunsOnlyWhileAnAnimatingPageIsOnScreen) {
    start();
    showNow();
    st::processEvents(250);
    EXPECT_FALSE(window->HasTimer(timer::kPreviewRepaint));   // shown, nothing animating

    // The mouse lighting page animates, but the key page is on screen.
    std::thread([this] { window->hub()->setPreviewAnimating("ms_deng_page", true); }).join();
    st::processEvents(250);
    EXPECT_FALSE(window->HasTimer(timer::kPreviewRepaint));

    // Counts paints of the page and of the rest of the window.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } page, caption;
    window->find("ms_deng_page")->widget()->installEventFilter(&page);
    window->find("caption_title")->widget()->installEventFilter(&caption);

    ASSERT_TRUE(st::click(*window, "ms_deng_Op_tab"));
    EXPECT_TRUE(window->HasTimer(timer::kPreviewRepaint));
    st::processEvents(50);
    const int pageBefore = page.paints, captionBefore = caption.paints;
    st::processEvents(550);
    EXPECT_TRUE(window->HasTimer(timer::kPreviewRepaint));   // re-armed on each tick
    EXPECT_GE(page.paints - pageBefore, 3);
    EXPECT_EQ(caption.paints, captionBefore);   // the rest of the window is left alone

    struct Step {
        const char* what;
        std::function<void()> act;
        bool running;
    };
    const Step steps[] = {
        {"another page", [this] { st::click(*window, "ms_key_Op_tab"); }, false},
        {"back", [this] { st::click(*window, "ms_deng_Op_tab"); }, true},
        {"another device", [this] { st::click(*window, "mp_tab"); }, false},
        {"the mouse again", [this] { st::click(*window, "ms_tab"); }, true},
        {"minimised", [this] { window->minimize(); }, false},
        {"restored", [this] { window->restore(); }, true},
        {"hidden", [this] { window->hide(); }, false},
        {"shown", [this] { showNow(); }, true},
        {"animation ended", [this] { window->hub()->setPreviewAnimating("ms_deng_page", false); }, false},
    };
    for (const Step& s : steps) {
        s.act();
        st::processEvents(250);
        EXPECT_EQ(window->HasTimer(timer::kPreviewRepaint), s.running) << s.what;
    }
    window->find("ms_deng_page")->widget()->removeEventFilter(&page);
    window->find("caption_title")->widget()->removeEventFilter(&caption);
}

// Tabs with no function for the user are not offered; the others are.
TEST_F(AppTest, TabsWithoutAFunctionAreHidden) {
    start();
    showNow();
    for (std::string_view name : hiddenTabs()) {
        skin::Control* tab = window->find(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
        ASSERT_NE(tab, nullptr) << name;
        EXPECT_FALSE(tab->isVisibleOnScreen()) << name;
    }
    for (const char* name : {"kb_tab", "ms_tab", "mp_tab", "kb_deng_Op_tab", "kb_macro_Op_tab", "kb_key_Op_tab"})
        EXPECT_TRUE(window->find(name)->isVisible()) << name;
    EXPECT_FALSE(st::click(*window, "kb_cursor_Op_tab"));
    EXPECT_FALSE(st::click(*window, "split_tab"));
}

TEST_F(AppTest, MessagesFromAnotherThreadRunOnTheUiThreadInOrder) {
    start();
    std::vector<std::uintptr_t> order;
    bool allOnUi = true;
    window->setMessageBody(msg::kMouseReadAll, [&](CMainWnd&, std::uintptr_t w, std::intptr_t) -> std::intptr_t {
        allOnUi = allOnUi && skin::isUiThread();
        order.push_back(w);
        return static_cast<std::intptr_t>(w * 10);
    });
    std::intptr_t sent = 0;
    std::thread worker([&] {
        for (std::uintptr_t i = 1; i <= 3; ++i)
            window->PostMessage(msg::kMouseReadAll, i);
        sent = window->SendMessage(msg::kMouseReadAll, 4);   // blocks until handled
    });
    while (!st::waitUntil([&] { return order.size() == 4; }, 50)) {
    }
    worker.join();
    EXPECT_EQ(order, (std::vector<std::uintptr_t>{1, 2, 3, 4}));
    EXPECT_EQ(sent, 40);
    EXPECT_TRUE(allOnUi);
}

TEST_F(AppTest, ASendDuringShutdownReturnsWithoutBeingHandled) {
    start();
    bool handled = false;
    window->setMessageBody(msg::kKeyboardReadAll, [&](CMainWnd&, std::uintptr_t, std::intptr_t) -> std::intptr_t {
        handled = true;
        return 1;
    });
    window->StopWorkers();
    std::intptr_t r = -1;
    std::thread worker([&] { r = window->SendMessage(msg::kKeyboardReadAll); });
    worker.join();   // would hang if the send waited for the UI thread
    st::processEvents(20);
    EXPECT_EQ(r, 0);
    EXPECT_FALSE(handled);
}

TEST_F(AppTest, ProgressIsShownAndHiddenASecondAfterTheDownloadEnds) {
    start();
    skin::Control* progress = window->find("setting_progress");
    ASSERT_NE(progress, nullptr);
    std::thread([this] { window->PostMessage(msg::kShowProgress); }).join();
    ASSERT_TRUE(st::waitUntil([&] { return progress->isVisible(); }));
    window->PostMessage(msg::kProgressDone);
    ASSERT_TRUE(st::waitUntil([&] { return window->HasTimer(timer::kHideProgress); }));
    EXPECT_TRUE(progress->isVisible());
    ASSERT_TRUE(st::waitUntil([&] { return !progress->isVisible(); }, 5000));
    EXPECT_FALSE(window->HasTimer(timer::kHideProgress));
}

TEST_F(AppTest, SuspendAndResumeSetKeyboardFrames) {
    start();
    bool handled = false;
    window->HandleCustomMessage(wm::kPowerBroadcast, wm::kSuspend, 0, handled);
    EXPECT_EQ(window->keyboardFramesEnabled.load(), 0u);
    window->HandleCustomMessage(wm::kPowerBroadcast, 7, 0, handled);   // other notices change nothing
    EXPECT_EQ(window->keyboardFramesEnabled.load(), 0u);
    window->HandleCustomMessage(wm::kPowerBroadcast, wm::kResume, 0, handled);
    EXPECT_EQ(window->keyboardFramesEnabled.load(), 1u);
}

TEST_F(AppTest, TimersStartAndStopFromAnyThread) {
    start();
    int ticks = 0;
    window->setTimerBody(timer::kMouseReadSettings, [&](CMainWnd&) { ++ticks; });
    std::thread([this] { window->SetTimer(timer::kMouseReadSettings, 10); }).join();
    ASSERT_TRUE(st::waitUntil([&] { return ticks > 0; }));
    st::processEvents(60);
    EXPECT_EQ(ticks, 1);   // a one-shot timer
    std::thread([this] { window->SetTimer(timer::kKeyboardReadAll, 100000); }).join();
    ASSERT_TRUE(st::waitUntil([this] { return window->HasTimer(timer::kKeyboardReadAll); }));
    std::thread([this] { window->KillTimer(timer::kKeyboardReadAll); }).join();
    ASSERT_TRUE(st::waitUntil([this] { return !window->HasTimer(timer::kKeyboardReadAll); }));
}

TEST_F(AppTest, WakeWithoutDeviceHidesAndShowsOneBoxForTwoWakes) {
    start();
    showNow();
    BoxWatcher boxes(8);
    boxes.whileFirstOpen = [this] {
        window->PostMessage(wakeMessage(), 0, 0);   // arrives while the first box is open
    };
    window->PostMessage(wakeMessage(), 0, 0);
    ASSERT_TRUE(st::waitUntil([&] { return boxes.boxes() >= 1 && !CMainWnd::isWakeBoxOpen(); }));
    st::processEvents(100);
    EXPECT_EQ(boxes.boxes(), 1);
    EXPECT_EQ(boxes.texts.at(0), skin::text("message_text_1"));
    EXPECT_FALSE(window->isVisible());
}

TEST_F(AppTest, WakeWithADeviceBringsTheWindowForward) {
    start();
    window->mouseChannel().connected = true;
    window->PostMessage(wakeMessage(), 0, 0);
    ASSERT_TRUE(st::waitUntil([this] { return window->isVisible() && !window->isMinimized(); }));
    window->mouseChannel().connected = false;
}

// Left clicks on the tray icon with a device connected: the window counts as shown when it is
// visible and not minimised, or hidden and minimised; a shown window is hidden, any other shown.
// The pad is a real emulated one, opened here in the watcher's place (no worker bodies run in
// these tests): the pad's full read at start-up drops a channel that has no device behind it.
TEST_F(AppTest, TrayLeftClickTogglesTheWindow) {
    kavrel::testing::Devsim sim({"--device", "pad"});
    ASSERT_TRUE(sim.ready());
    hid::Roots roots;
    roots.virtualDir = sim.dir().string();
    roots.hidraw = false;
    hid::setRoots(roots);
    struct ResetRoots {
        ~ResetRoots() { hid::setRoots({}); }
    } resetRoots;
    start();
    DeviceChannel& pad = window->padChannel();
    HidDevice& dev = pad.Device();
    ASSERT_TRUE(dev.EnumerateInterfaces());
    while (auto path = dev.NextInterfacePath()) {
        if (!dev.Open(*path, true, true, true, false))
            continue;
        if (dev.Attributes().productId == pad.ProductId() && dev.Capabilities().usage == pad.Usage()) {
            pad.connected = true;
            break;
        }
        dev.Close();
    }
    dev.FreeInterfacePaths();
    ASSERT_TRUE(pad.IsConnected());
    ASSERT_TRUE(st::waitUntil([this] { return !window->HasTimer(timer::kPadReadAll); }));
    ASSERT_TRUE(pad.IsConnected());   // the full read found its device
    struct Case {
        const char* what;
        bool visible, minimised;
        bool shownAfter;
    };
    const Case cases[] = {
        {"visible", true, false, false},
        {"hidden", false, false, true},
        {"minimised", true, true, true},
    };
    for (const Case& c : cases) {
        if (c.visible) {
            showNow();
            if (c.minimised) {
                window->minimize();
                ASSERT_TRUE(st::waitUntil([this] { return window->isMinimized(); })) << c.what;
            }
        } else {
            window->hide();
            st::processEvents(20);
        }
        st::clickTray(window->trayIcon(), skin::TrayIcon::kLeftButtonUp);
        st::processEvents(30);
        EXPECT_EQ(window->isVisible() && !window->isMinimized(), c.shownAfter) << c.what;
        if (c.shownAfter) {
            EXPECT_TRUE(st::waitUntil([this] { return !window->HasTimer(timer::kShowRepaint); })) << c.what;
        }
    }
}

TEST_F(AppTest, TrayLeftClickWithoutDeviceHidesAndShowsTheBox) {
    start();
    showNow();
    BoxWatcher boxes;
    st::clickTray(window->trayIcon(), skin::TrayIcon::kLeftButtonUp);
    ASSERT_TRUE(st::waitUntil([&] { return boxes.boxes() == 1 && !CMainWnd::isTrayBoxOpen(); }));
    EXPECT_EQ(boxes.texts.at(0), skin::text("message_text_1"));
    EXPECT_FALSE(window->isVisible());
}

TEST_F(AppTest, WithoutATrayTheWindowIsMinimisedInsteadOfHidden) {
    start(false);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isMinimized());
}

// The exit item reads in the interface language, and both menus offer all three languages.
TEST_F(AppTest, TrayMenuPutsExitOnTopWithTheTextOfTheLanguage) {
    start();
    struct Case {
        int language;
        const char* text;
    };
    const Case cases[] = {{0, "Close"}, {1, "退出"}, {2, "退出"}};
    for (const Case& c : cases) {
        window->SwitchLanguage(c.language);
        st::clickTray(window->trayIcon(), skin::TrayIcon::kRightButtonUp);
        skin::Menu* menu = window->heldMenu();
        ASSERT_NE(menu, nullptr);
        const auto items = menu->items();
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(items.front().name, "exit") << c.language;
        EXPECT_EQ(items.front().text, QString::fromUtf8(c.text)) << c.language;
        for (const char* item : {"lan_en", "lan_cn", "lan_sn", "About_setting"})
            EXPECT_TRUE(menu->hasItem(item)) << item;
        menu->close();
    }
}

TEST_F(AppTest, TrayExitStopsTheWorkersAndQuits) {
    std::atomic<int> ran{0};
    setWorkerBody(Worker::MouseKeyLinkWatcher, [&ran](WorkerStart s) {
        s.exitEvent->reset();
        while (!s.exitEvent->wait(std::chrono::milliseconds(1)))
            ran = 1;
        ran = 2;
    });
    start();
    setWorkerBody(Worker::MouseKeyLinkWatcher, {});
    ASSERT_TRUE(st::waitUntil([&] { return ran.load() == 1; }));
    st::clickTray(window->trayIcon(), skin::TrayIcon::kRightButtonUp);
    ASSERT_TRUE(st::chooseMenuItem(*window->heldMenu(), "exit"));
    ASSERT_TRUE(st::waitUntil([this] { return quits == 1; }));
    EXPECT_EQ(ran.load(), 2);
    EXPECT_TRUE(window->exitEvent(Worker::MousePresenceWatcher).isSet());
    EXPECT_FALSE(window->workersLeftRunning());
}

TEST_F(AppTest, MenuCommands) {
    start();
    showNow();
    auto command = [this](const char* name, const char* text = "") {
        skin::MenuCommand c;
        c.name = name;
        c.text = text;
        bool handled = false;
        window->HandleCustomMessage(msg::kMenuCommand, reinterpret_cast<std::uintptr_t>(new skin::MenuCommand(c)), 0,
                                    handled);
        EXPECT_TRUE(handled) << name;
    };
    {
        // Names with no action, and "exit" spelled in another case, do nothing at all.
        BoxWatcher boxes;
        for (const char* name : {"qianting", "Menu_Import", "Menu_Export"})
            command(name, "message_text_5");
        st::processEvents(50);
        EXPECT_EQ(boxes.boxes(), 0);
        EXPECT_EQ(quits, 0);
    }
    {
        // Any other name shows its own text as the message key.
        BoxWatcher boxes;
        command("EXIT", "message_text_5");
        command("QIANTING", "message_text_14");
        EXPECT_EQ(boxes.texts, (std::vector<QString>{skin::text("message_text_5"), skin::text("message_text_14")}));
        EXPECT_EQ(quits, 0);
    }
    command("exit");
    st::processEvents(20);
    EXPECT_EQ(quits, 1);
}

TEST_F(AppTest, MainMenuOpensFromTheMenuButtonAndSwitchesLanguage) {
    start();
    showNow();
    ASSERT_TRUE(st::click(*window, "menubtn"));
    ASSERT_NE(window->heldMenu(), nullptr);
    for (const char* item : {"lan_en", "lan_cn", "lan_sn", "About_setting"})
        EXPECT_TRUE(window->heldMenu()->hasItem(item)) << item;
    ASSERT_TRUE(st::chooseMenuItem(*window->heldMenu(), "lan_sn"));
    st::processEvents(20);
    EXPECT_EQ(skin::language(), "cn_tw");
    EXPECT_EQ(window->find("ms_tab")->displayText(), QString::fromUtf8("滑鼠"));
    ASSERT_TRUE(st::click(*window, "menubtn"));
    ASSERT_TRUE(st::chooseMenuItem(*window->heldMenu(), "lan_en"));
    st::processEvents(20);
    EXPECT_EQ(skin::language(), "en");
    EXPECT_EQ(readMainIni("LANGUAGE"), "0");
    EXPECT_EQ(machineValue(), "1010");
    EXPECT_EQ(window->find("ms_tab")->displayText(), "Mouse");
}

TEST_F(AppTest, CaptionCloseOnlyMinimises) {
    start();
    showNow();
    ASSERT_TRUE(st::click(*window, "closebtn"));
    ASSERT_TRUE(st::waitUntil([this] { return window->isMinimized(); }));
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(window->exitEvent(Worker::MousePresenceWatcher).isSet());
}

TEST_F(AppTest, WindowManagerCloseEndsLikeDestruction) {
    start();
    window->onCloseRequest();
    st::processEvents(20);
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(window->trayIcon().isCreated());
    EXPECT_TRUE(window->exitEvent(Worker::SyncLightingThread).isSet());
}

TEST_F(AppTest, TabsSelectTheirPages) {
    start();
    showNow();
    auto* tabs = window->find<skin::TabLayout>("tab_switch");
    auto* msTabs = window->find<skin::TabLayout>("ms_tab_switch");
    auto* kbTabs = window->find<skin::TabLayout>("kb_tab_switch");
    ASSERT_TRUE(tabs && msTabs && kbTabs);
    ASSERT_TRUE(st::click(*window, "mp_tab"));
    EXPECT_EQ(tabs->currentSel(), 2);
    ASSERT_TRUE(st::click(*window, "ms_tab"));
    EXPECT_EQ(tabs->currentSel(), 1);
    ASSERT_TRUE(st::click(*window, "ms_rich_Op_tab"));
    EXPECT_EQ(msTabs->currentSel(), 4);
    ASSERT_TRUE(st::click(*window, "ms_deng_Op_tab"));
    EXPECT_EQ(msTabs->currentSel(), 0);
    ASSERT_TRUE(st::click(*window, "kb_tab"));
    ASSERT_TRUE(st::click(*window, "kb_key_Op_tab"));
    EXPECT_EQ(kbTabs->currentSel(), 2);
    // Every page container was built from its own layout file.
    for (const char* page : {"ms_key_page", "ms_dpi_page", "ms_deng_page", "ms_macro_page", "ms_cursor_page",
                             "kb_key_page", "kb_deng_page", "kb_macro_page", "mp_deng_page"})
        EXPECT_NE(window->find(page), nullptr) << page;
}

// The keyboard's profile controls rest while its macro page is shown and come back with its
// lighting and key pages, the name edits too (their edit buttons only show or hide them). The
// mouse's stay enabled throughout.
TEST_F(AppTest, KeyboardProfileControlsRestWhileItsMacroPageIsShown) {
    start();
    showNow();
    const auto enabled = [this](const char* name) {
        skin::Control* c = window->find(QString::fromLatin1(name));
        return c && c->isEnabled();
    };
    const char* const controls[] = {"kb_profile_fun_spread_btn", "kb_profile_fun_spead_tab", "kb_key_profile_edit",
                                    "kb_deng_profile_edit", "kb_device_profile_edit"};
    ASSERT_TRUE(st::click(*window, "kb_tab"));
    for (const char* page : {"kb_key_Op_tab", "kb_deng_Op_tab"}) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(st::click(*window, "kb_macro_Op_tab"));
        for (const char* n : controls)
            EXPECT_FALSE(enabled(n)) << n;
        EXPECT_TRUE(enabled("ms_profile_fun_spread_btn"));
        ASSERT_TRUE(st::click(*window, page));
        for (const char* n : controls)
            EXPECT_TRUE(enabled(n)) << n;
    }
}

TEST_F(AppTest, UnsavedMacroKeepsItsTab) {
    start();
    showNow();
    ASSERT_TRUE(st::click(*window, "ms_macro_Op_tab"));
    // The macro editor's save-or-cancel bar, shown while a macro has unsaved changes (the
    // layout's own, or one of ours where the page has none).
    skin::Control* bar = window->find("ms_macro_tab_saveorcancel");
    if (!bar) {
        bar = skin::createControl("Control");
        bar->setName("ms_macro_tab_saveorcancel");
        ASSERT_TRUE(window->find<skin::Container>("ms_macro_page")->add(bar));
    }
    bar->setVisible(true);
    int hookRemovals = 0;
    window->setMessageBody(wm::kActivate, [&](CMainWnd&, std::uintptr_t, std::intptr_t) -> std::intptr_t {
        ++hookRemovals;
        return 0;
    });
    BoxWatcher boxes;
    ASSERT_TRUE(st::click(*window, "kb_tab"));
    ASSERT_TRUE(st::waitUntil([&] { return boxes.boxes() == 1 && !ui::CMsgWnd::activeWindow(); }));
    EXPECT_EQ(boxes.texts.at(0), skin::text("message_text_3"));
    EXPECT_TRUE(window->find<skin::Option>("ms_tab")->isSelected());
    EXPECT_TRUE(window->find<skin::Option>("ms_macro_Op_tab")->isSelected());
    EXPECT_EQ(window->find<skin::TabLayout>("tab_switch")->currentSel(), 1);
    // Without unsaved changes the switch goes through and stops any key capture.
    bar->setVisible(false);
    hookRemovals = 0;
    ASSERT_TRUE(st::click(*window, "kb_tab"));
    EXPECT_EQ(window->find<skin::TabLayout>("tab_switch")->currentSel(), 0);
    EXPECT_GE(hookRemovals, 1);
}

} // namespace
} // namespace kavrel::app::test
