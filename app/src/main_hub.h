/*
 * Adapts the main window to the ui::Hub interface that the features program against. The
 * forwarding methods pass the window, channels, timers, messages, pending writes and preview state
 * straight on to CMainWnd. The on* methods collect hooks per handler, timer id or message in
 * installation order, and the first hook of each key installs one body on the window that runs
 * them all. Init and language hooks are only stored here, and run when runInitHooks or
 * runLanguageHooks is called.
 */
#pragma once

#include "kavrel/ui/hub.h"

#include <map>
#include <vector>

namespace kavrel::app {

class CMainWnd;
using ui::Handler;

class MainHub final : public ui::Hub {
public:
    explicit MainHub(CMainWnd& w);

    skin::Window& window() override;
    int showMessageKey(const QString& key) override;
    DeviceChannel& channel(DeviceKind d) override;
    void markPendingWrite(DeviceKind d) override;
    void setTimer(int id, int ms) override;
    void killTimer(int id) override;
    void postMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    std::intptr_t sendMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    void setPreviewAnimating(const QString& page, bool animating) override;
    void onRoute(Handler h, RouteHook hook) override;
    void onTimer(int id, TimerHook hook) override;
    void onMessage(unsigned msg, MessageHook hook) override;
    void onInit(InitHook hook) override;
    void onLanguage(InitHook hook) override;

    void runInitHooks();
    void runLanguageHooks();

private:
    CMainWnd& w_;
    std::map<Handler, std::vector<RouteHook>> routes_;
    std::map<int, std::vector<TimerHook>> timers_;
    std::map<unsigned, std::vector<MessageHook>> messages_;
    std::vector<InitHook> inits_;
    std::vector<InitHook> languages_;
};

// Installs every feature's page logic on the hub (features.cpp): one line per feature.
void installFeatures(ui::Hub& hub);

} // namespace kavrel::app
