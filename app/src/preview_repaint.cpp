// Timer 10, the preview repaint: it runs only while an animating preview is on screen and then
// repaints those pages alone, so a shown window with nothing moving costs nothing.
#include "kavrel/app/main_window.h"

#include "kavrel/skin/control.h"
#include "kavrel/skin/thread.h"

namespace kavrel::app {

void CMainWnd::SetPreviewAnimating(const QString& page, bool animating) {
    if (!skin::isUiThread()) {
        std::weak_ptr<bool> alive = alive_;
        skin::postToUi([this, alive, page, animating] {
            if (!alive.expired())
                SetPreviewAnimating(page, animating);
        });
        return;
    }
    const QString key = page.toLower();
    if (animating) {
        animatingPages_.insert(key);
        armPreviewRepaint();
    } else {
        animatingPages_.erase(key);
        // The timer notices at its next tick that nothing is left to show.
    }
}

void CMainWnd::armPreviewRepaint() {
    if (!initDone_ || quitPosted_ || HasTimer(timer::kPreviewRepaint) || !isVisible() || isMinimized())
        return;
    for (const QString& name : animatingPages_)
        if (const skin::Control* page = find(name); page && page->isVisibleOnScreen()) {
            SetTimer(timer::kPreviewRepaint, 100);
            return;
        }
}

bool CMainWnd::repaintAnimatingPages() {
    if (quitPosted_ || !isVisible() || isMinimized())
        return false;
    bool any = false;
    for (const QString& name : animatingPages_)
        if (skin::Control* page = find(name); page && page->isVisibleOnScreen()) {
            page->invalidate();
            any = true;
        }
    return any;
}

void CMainWnd::Start() {
    // "windowinit" as on the first show, but nothing is mapped: the window's first appearance
    // is its real one.
    shownFirstTime();
}

} // namespace kavrel::app
