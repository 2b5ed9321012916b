/*
 * Helpers shared by the small windows. closeOnEscape closes a window on a bare Escape key through
 * an event filter on its top-level widget. programVersion returns the version fixed at build time
 * from KAVREL_VERSION, and the build stops if that is undefined.
 */
#include "kavrel/ui/small_window.h"
#include "kavrel/ui/version.h"

#include "kavrel/skin/window.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

#ifndef KAVREL_VERSION
#error "KAVREL_VERSION comes from the project version (ui/CMakeLists.txt)"
#endif

namespace kavrel::ui {

namespace {

// Sits on the window's top-level widget: a key a focused control ignored travels up to it.
class EscapeFilter : public QObject {
public:
    EscapeFilter(QObject* parent, std::function<void()> close) : QObject(parent), close_(std::move(close)) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(e);
        // Only Escape with no modifiers closes the window. Returning true consumes that key, and
        // every other event passes on.
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier) return false;
        close_();
        return true;
    }

private:
    std::function<void()> close_;
};

} // namespace

void closeOnEscape(skin::Window& window, std::function<void()> close) {
    // The filter is parented to the widget, so it is freed together with it. A window without a
    // widget gets no Escape handling.
    if (QWidget* w = window.widget()) w->installEventFilter(new EscapeFilter(w, std::move(close)));
}

const char* programVersion() { return KAVREL_VERSION; }

} // namespace kavrel::ui
