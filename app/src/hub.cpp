// The main window as the features' hub: hooks are kept in installation order and reach the
// window's own timer, message and route bodies through one aggregating body each.
#include "main_hub.h"

#include "kavrel/app/main_window.h"
#include "kavrel/skin/window.h"

namespace kavrel::app {

MainHub::MainHub(CMainWnd& w) : w_(w) {}

skin::Window& MainHub::window() { return w_; }
int MainHub::showMessageKey(const QString& key) { return w_.ShowMessageKey(key); }
DeviceChannel& MainHub::channel(DeviceKind d) { return w_.channel(d); }
void MainHub::markPendingWrite(DeviceKind d) { w_.markPendingWrite(d); }
void MainHub::setTimer(int id, int ms) { w_.SetTimer(id, ms); }
void MainHub::killTimer(int id) { w_.KillTimer(id); }
void MainHub::postMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    w_.PostMessage(msg, wParam, lParam);
}
std::intptr_t MainHub::sendMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    return w_.SendMessage(msg, wParam, lParam);
}

void MainHub::setPreviewAnimating(const QString& page, bool animating) {
    w_.SetPreviewAnimating(page, animating);
}

// Only the first hook of a handler gives the window a body. That body looks routes_[h] up on each
// call, so hooks added later also run, in installation order. Because the body captures this, the
// window must not run it after the hub is gone.
void MainHub::onRoute(Handler h, RouteHook hook) {
    auto& list = routes_[h];
    list.push_back(std::move(hook));
    if (list.size() == 1)
        w_.setRouteBody(h, [this, h](CMainWnd&, const skin::Notification& n) {
            for (auto& fn : routes_[h])
                fn(n);
        });
}

// Uses the same scheme as onRoute: one window body per timer id runs every hook for that tick.
void MainHub::onTimer(int id, TimerHook hook) {
    auto& list = timers_[id];
    list.push_back(std::move(hook));
    if (list.size() == 1)
        w_.setTimerBody(id, [this, id](CMainWnd&) {
            for (auto& fn : timers_[id])
                fn();
        });
}

// Every hook of a message runs, and the sender gets the last one's result: with hooks returning 5
// then 0, the sender gets 0.
void MainHub::onMessage(unsigned msg, MessageHook hook) {
    auto& list = messages_[msg];
    list.push_back(std::move(hook));
    if (list.size() == 1)
        w_.setMessageBody(msg, [this, msg](CMainWnd&, std::uintptr_t wParam, std::intptr_t lParam) {
            std::intptr_t result = 0;
            for (auto& fn : messages_[msg])
                result = fn(wParam, lParam);
            return result;
        });
}

void MainHub::onInit(InitHook hook) { inits_.push_back(std::move(hook)); }

// onInit only stores init hooks; they run here in the order installFeatures added them, so the
// profile hooks come first.
void MainHub::runInitHooks() {
    for (auto& fn : inits_)
        fn();
}

void MainHub::onLanguage(InitHook hook) { languages_.push_back(std::move(hook)); }

// Language hooks run in the order they were added, the same as the init hooks.
void MainHub::runLanguageHooks() {
    for (auto& fn : languages_)
        fn();
}

} // namespace kavrel::app

namespace kavrel::app {
// Returns null while hub_ holds no hub.
ui::Hub* CMainWnd::hub() const { return hub_.get(); }
} // namespace kavrel::app
