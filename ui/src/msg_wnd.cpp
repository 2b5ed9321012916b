/*
 * Shows modal message boxes built from the XML_MSG layout and tracks the innermost open box.
 * showModalTracked pushes each box onto g_active and links the previous box through outer_. The
 * destructor, onClosed or the end of the modal loop pops it again. While a MessageSink exists, run
 * records the text and returns the sink's fixed answer without building a window. Confirm closes
 * with 1, and every other button closes with 0. An optional timer closes the box after
 * kAutoCloseMs.
 */
#include "kavrel/ui/msg_wnd.h"

#include "kavrel/os/diag.h"
#include "kavrel/skin/control.h"
#include "kavrel/ui/small_window.h"

namespace kavrel::ui {

namespace {
CMsgWnd* g_active = nullptr;

bool named(const skin::Notification& n, const char* name) {
    return n.senderName().compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}
} // namespace

CMsgWnd::CMsgWnd() = default;

// Restores the outer box only if this box is still the innermost one. A box deeper in the chain is
// left linked.
CMsgWnd::~CMsgWnd() {
    if (g_active == this) g_active = outer_;
}

CMsgWnd* CMsgWnd::activeWindow() { return g_active; }

namespace {
MessageSink* g_sink = nullptr;
}

// Sinks nest like a stack: each one saves the previous sink and restores it on destruction, so
// they must be destroyed in reverse order of creation.
MessageSink::MessageSink(int answer) : answer_(answer), outer_(g_sink) { g_sink = this; }
MessageSink::~MessageSink() { g_sink = outer_; }
MessageSink* MessageSink::active() { return g_sink; }
int MessageSink::take(const QString& text, bool textIsKey) {
    messages_.push_back({text, textIsKey});
    return answer_;
}

bool CMsgWnd::Create(skin::Window* owner) {
    const bool ok = create(QStringLiteral("XML_MSG"), owner);
    setTitleKey(QString::fromLatin1(kTitleKey));
    if (QWidget* w = widget()) w->setObjectName(QString::fromLatin1(kClassName));
    closeOnEscape(*this, [this] { close(0); });
    return ok;
}

void CMsgWnd::initWindow() { closeBtn_ = find(QStringLiteral("closebtn")); }

void CMsgWnd::SetTitle(const QString& title) {
    if (title.isEmpty()) return;
    if (skin::Control* c = find(QStringLiteral("MessageTitle"))) c->setText(title);
}

// setResourceText must come before setText so the control knows whether text is a resource key or
// literal text.
void CMsgWnd::SetText(const QString& text, bool textIsKey) {
    if (text.isEmpty()) return;
    if (skin::Control* c = find(QStringLiteral("MessageText"))) {
        c->setResourceText(textIsKey);
        c->setText(text);
    }
}

void CMsgWnd::StartAutoClose() {
    ticks_ = 0;
    setTimer(kAutoCloseTimer, kAutoCloseMs);
}

// The timer is one-shot: it is killed on its first tick and the box closes with 0, the same as
// cancel.
void CMsgWnd::onTimer(int id) {
    if (id != kAutoCloseTimer) return;
    ++ticks_;
    killTimer(kAutoCloseTimer);
    close(0);
}

void CMsgWnd::onClosed(int) {
    killTimer(kAutoCloseTimer);
    if (g_active == this) g_active = outer_;
}

void CMsgWnd::notify(const skin::Notification& n) {
    if (!n.is(skin::notify::kClick)) return;
    // The name check still catches the close button when initWindow could not find it.
    if ((closeBtn_ && n.sender == closeBtn_) || named(n, "closebtn"))
        close(0);
    else if (named(n, "confirm_btn"))
        close(1);
    else if (named(n, "cancel_btn"))
        close(0);
}

namespace {

int run(bool autoClose, skin::Window* owner, const QString& title, const QString& text, bool textIsKey) {
    // An active sink short-circuits everything: the title is dropped and no window is built.
    if (MessageSink* sink = MessageSink::active()) return sink->take(text, textIsKey);
    CMsgWnd wnd;
    if (!wnd.Create(owner)) {
        // Without its layout the box has no buttons to answer with: show nothing.
        os::debugLine("message box: layout XML_MSG could not be built");
        return 0;
    }
    wnd.SetTitle(title);
    wnd.SetText(text, textIsKey);
    wnd.centre();
    if (autoClose) wnd.StartAutoClose();
    return wnd.showModalTracked();
}

} // namespace

// outer_ is recorded here, which is what the destructor and onClosed rely on to restore the chain.
int CMsgWnd::showModalTracked() {
    outer_ = g_active;
    g_active = this;
    const int result = showModal();
    if (g_active == this) g_active = outer_;
    return result;
}

int ShowMessage(skin::Window* owner, const QString& title, const QString& text, bool textIsKey) {
    return run(false, owner, title, text, textIsKey);
}

// The box's answer is discarded, so callers cannot learn which button was pressed.
void ShowTimedMessage(bool autoClose, skin::Window* owner, const QString& title, const QString& text,
                      bool textIsKey) {
    run(autoClose, owner, title, text, textIsKey);
}

} // namespace kavrel::ui
