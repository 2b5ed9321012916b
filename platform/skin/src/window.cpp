/*
 * Runs each skin window as a frameless Qt top-level widget (WindowHost) that passes its resize,
 * show, close, timer and mouse events back to the Window. The Window owns the control tree built
 * from a layout, indexes its controls by lower-cased name and hands queued notifications one at a
 * time to the virtual notify. A shared pointer to the Window's own address is reset in the
 * destructor, and every deferred callback keeps a weak copy, so it does nothing once the window is
 * gone. The first show holds the queue until a zero-delay timer puts "windowinit" at its head, and
 * layout sizes are multiplied by scale().
 */
#include "kavrel/skin/window.h"

#include "internal.h"
#include "kavrel/os/diag.h"
#include "kavrel/skin/builder.h"
#include "kavrel/skin/controls.h"
#include "kavrel/skin/lists.h"
#include "kavrel/skin/resources.h"
#include "kavrel/skin/thread.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace kavrel::skin {

using namespace detail;

namespace {
// A function-local static, so the registry exists before the first window registers, whatever the
// static initialisation order.
std::vector<Window*>& windows() {
    static std::vector<Window*> list;
    return list;
}
} // namespace

void detail::registerWindow(Window* w) { windows().push_back(w); }
void detail::unregisterWindow(Window* w) {
    auto& v = windows();
    v.erase(std::remove(v.begin(), v.end(), w), v.end());
}
// The loop runs over a copy, so fn may create or destroy windows, which changes the registry,
// without invalidating the iteration.
void detail::forEachWindow(void (*fn)(Window*)) {
    const auto copy = windows();
    for (Window* w : copy) fn(w);
}

// The top-level widget of a Window: chrome, timers, first show, close requests.
class WindowHost : public QWidget {
public:
    explicit WindowHost(Window* w) : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), w_(w) {
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(0x12, 0x15, 0x1B));
        setPalette(pal);
        setFocusPolicy(Qt::ClickFocus);
    }
    Window* w_;

    // The radii are half the corner size, scaled; a 8x8 corner at scale 1.5 gives radius 6. An
    // empty corner or the maximized state clears the mask so the window fills its area.
    void updateMask() {
        const QSize rc = w_->roundCorner();
        if (rc.isEmpty() || w_->isMaximized()) {
            clearMask();
            return;
        }
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, width(), height()), rc.width() * w_->scale() / 2.0,
                            rc.height() * w_->scale() / 2.0);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        updateMask();
        w_->rootResized();
        // Before the first show has queued "windowinit", resizes send no window-size notification.
        if (w_->initSent_ && w_->root()) w_->postNotify(w_->root(), QString::fromLatin1(notify::kWindowSize));
    }
    void showEvent(QShowEvent* e) override {
        QWidget::showEvent(e);
        w_->shownFirstTime();
    }
    void closeEvent(QCloseEvent* e) override {
        // The host never closes itself: the event is refused and onCloseRequest decides, for
        // example by calling close.
        e->ignore();
        w_->closeRequested();
    }
    void timerEvent(QTimerEvent* e) override { w_->dispatchTimer(e->timerId()); }
    void mousePressEvent(QMouseEvent* e) override {
        // A caption drag prefers the platform's own move; when that is unavailable, the offset
        // between the cursor and the window's corner is kept and applied on each move until
        // release.
        if (e->button() == Qt::LeftButton && w_->isCaptionPoint(e->position().toPoint()) && !w_->isMaximized()) {
            if (windowHandle() && windowHandle()->startSystemMove()) return;
            w_->dragging_ = true;
            w_->dragOffset_ = e->globalPosition().toPoint() - pos();
            return;
        }
        QWidget::mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (w_->dragging_) {
            move(e->globalPosition().toPoint() - w_->dragOffset_);
            return;
        }
        QWidget::mouseMoveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        w_->dragging_ = false;
        QWidget::mouseReleaseEvent(e);
    }
};

// alive_ holds this Window's address; deferred callbacks lock weak copies of it to learn whether
// the Window still exists.
Window::Window() : alive_(std::make_shared<Window*>(this)) {
    host_ = new WindowHost(this);
    registerWindow(this);
}

Window::~Window() {
    // dying_ makes unregisterControl return early while the controls are deleted below, so they
    // don't edit maps that are being cleared.
    dying_ = true;
    unregisterWindow(this);
    // Reset before the modal loop exits, so showModal sees its guard expired and touches no member
    // of the destroyed window.
    alive_.reset();
    if (modalLoop_) modalLoop_->exit(0);
    queue_.clear();
    names_.clear();
    options_.clear();
    Control* root = root_;
    root_ = nullptr;
    delete root;
    all_.clear();
    if (host_) {
        // The host's back pointer is cleared before the host is deleted.
        static_cast<WindowHost*>(host_.data())->w_ = nullptr;
        delete host_.data();
    }
}

// Window attributes from the layout are applied before the root is set; when the build fails an
// empty Container becomes the root and the result is false. The host gets the layout size times
// scale, rounded: 400x300 at 1.25 gives 500x375.
bool Window::create(const QString& layout, Window* owner, const QString& title) {
    owner_ = owner;
    if (owner && owner->widget()) host_->setParent(owner->widget(), host_->windowFlags());
    if (!title.isEmpty()) setTitle(title);
    LayoutInfo info;
    Control* root = buildLayout(layout, [this](const QString& cls) { return createControl(cls); }, &info);
    for (const auto& [n, v] : info.windowAttributes) applyWindowAttribute(n, v);
    const bool ok = root != nullptr;
    if (!root) root = new Container;
    setRoot(root);
    host_->resize(static_cast<int>(std::lround(layoutSize_.width() * scale())),
                  static_cast<int>(std::lround(layoutSize_.height() * scale())));
    rootResized();
    initWindow();
    return ok;
}

// Lookup ignores case; with duplicate names the control registered first is found.
Control* Window::find(const QString& name) const { return names_.value(name.toLower(), nullptr); }

void Window::reloadText() {
    if (!titleKey_.isEmpty()) host_->setWindowTitle(text(titleKey_));
    if (root_) root_->reloadText();
    onTextReloaded();
}

void Window::invalidate() {
    walk(root_, [](Control* c) { c->invalidate(); });
}

void Window::postNotify(Control* sender, const QString& type, std::int64_t wParam, std::int64_t lParam) {
    if (!sender) return;
    // Calls from other threads are re-posted to the UI thread; the sender is checked against all_
    // there because it may have been destroyed in between.
    if (!isUiThread()) {
        std::weak_ptr<Window*> guard = alive_;
        postToUi([guard, sender, type, wParam, lParam] {
            if (auto alive = guard.lock()) {
                Window* w = *alive;
                if (w->all_.count(sender)) w->postNotify(sender, type, wParam, lParam);
            }
        });
        return;
    }
    queue_.push_back({sender, type, wParam, lParam});
    deliver();
}

void Window::deliver() {
    // Not re-entrant: a notification posted from inside notify is only queued and picked up by the
    // running loop. holdForInit_ keeps everything queued until "windowinit" goes first.
    if (delivering_ || holdForInit_) return;
    delivering_ = true;
    std::weak_ptr<Window*> guard = alive_;
    while (!queue_.empty()) {
        const Pending p = queue_.front();
        queue_.pop_front();
        Notification n;
        n.type = p.type;
        n.sender = p.sender;
        n.wParam = p.w;
        n.lParam = p.l;
        notify(n);
        // notify may destroy the window; then the loop stops at once without touching any member.
        if (guard.expired()) return;
    }
    delivering_ = false;
}

QWidget* Window::widget() const { return host_; }
void Window::setTitle(const QString& title) { host_->setWindowTitle(title); }
QString Window::title() const { return host_->windowTitle(); }

void Window::setTitleKey(const QString& key) {
    titleKey_ = key;
    if (!key.isEmpty()) host_->setWindowTitle(text(key));
}
void Window::show() { host_->show(); }
void Window::hide() { host_->hide(); }
bool Window::isVisible() const { return host_ && host_->isVisible(); }
bool Window::isMinimized() const { return host_ && host_->isMinimized(); }
void Window::minimize() { host_->showMinimized(); }
bool Window::isMaximized() const { return maximized_; }

// maximized_ is this class's own state, not Qt's; it is set before updateMask so the rounded mask
// is cleared for the full-screen geometry.
void Window::maximize() {
    if (maximized_) return;
    normalGeometry_ = host_->geometry();
    QScreen* screen = host_->screen() ? host_->screen() : QGuiApplication::primaryScreen();
    maximized_ = true;
    if (host_->isMinimized()) host_->showNormal();
    if (screen) host_->setGeometry(screen->availableGeometry());
    static_cast<WindowHost*>(host_.data())->updateMask();
}

// Un-minimizes first, then returns to the geometry saved by maximize if maximized.
void Window::restore() {
    if (host_->isMinimized()) host_->showNormal();
    if (maximized_) {
        maximized_ = false;
        host_->setGeometry(normalGeometry_);
        static_cast<WindowHost*>(host_.data())->updateMask();
    }
}

void Window::activate() {
    host_->raise();
    host_->activateWindow();
}

void Window::setTopMost(bool on) {
    Qt::WindowFlags flags = host_->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, on);
    if (QWindow* native = host_->windowHandle()) {
        // QWidget::setWindowFlags would destroy the native window and map a new one: a flicker,
        // and a different window for the task bar. The flag goes to the existing window.
        host_->overrideWindowFlags(flags);
        native->setFlags(flags);
        return;
    }
    // Before a native window exists, setWindowFlags has nothing to recreate.
    host_->setWindowFlags(flags);
}

// Centres over a visible owner, otherwise over the screen's available area. With an area centred
// at (960,540) and a 400x300 window, the window moves to (760,390).
void Window::centre() {
    QRect area;
    if (owner_ && owner_->isVisible()) area = owner_->geometry();
    else if (QScreen* s = host_->screen() ? host_->screen() : QGuiApplication::primaryScreen())
        area = s->availableGeometry();
    if (area.isNull()) return;
    host_->move(area.center() - QPoint(host_->width() / 2, host_->height() / 2));
}

void Window::move(int x, int y) { host_->move(x, y); }
void Window::resize(int width, int height) { host_->resize(width, height); }
QRect Window::geometry() const { return host_->geometry(); }

// Runs a nested event loop until close exits it with the result; owned windows block only their
// owner, others the whole application.
int Window::showModal() {
    QEventLoop loop;
    modalLoop_ = &loop;
    modalResult_ = 0;
    host_->setWindowModality(owner_ ? Qt::WindowModal : Qt::ApplicationModal);
    show();
    activate();
    std::weak_ptr<Window*> guard = alive_;
    const int result = loop.exec();
    // If the window was deleted while the loop ran, its members are left alone and only the result
    // is returned.
    if (!guard.expired()) {
        modalLoop_ = nullptr;
        host_->setWindowModality(Qt::NonModal);
    }
    return result;
}

void Window::close(int result) {
    modalResult_ = result;
    host_->hide();
    if (modalLoop_) modalLoop_->exit(result);
    std::weak_ptr<Window*> guard = alive_;
    // onClosed may delete the window, so the guard is checked before any member is read again.
    onClosed(result);
    if (guard.expired()) return;
    // The flag is cleared first so a second close schedules no second deletion; the deletion runs
    // from a zero-delay timer once the current call stack has returned.
    if (deleteOnClose_) {
        deleteOnClose_ = false;
        QTimer::singleShot(0, qApp, [guard] {
            if (auto alive = guard.lock()) delete *alive;
        });
    }
}

void Window::closeRequested() { onCloseRequest(); }

void Window::setCaptionArea(const QMargins& area) { caption_ = area; }

void Window::setRoundCorner(const QSize& corner) {
    roundCorner_ = corner;
    static_cast<WindowHost*>(host_.data())->updateMask();
}

void Window::setDpi(int dpi) {
    // Clamped to 48..480, so 500 becomes 480; an unchanged value does nothing.
    dpi = std::clamp(dpi, 48, 480);
    if (dpi == dpi_) return;
    dpi_ = dpi;
    // The Qt-drawn controls take the theme at the new scale in syncWidget.
    walk(root_, [](Control* c) {
        // Each control is marked unarranged so the resize below arranges it again at the new
        // scale.
        c->arranged_ = false;
        c->syncWidget();
    });
    host_->resize(static_cast<int>(std::lround(layoutSize_.width() * scale())),
                  static_cast<int>(std::lround(layoutSize_.height() * scale())));
    rootResized();
    static_cast<WindowHost*>(host_.data())->updateMask();
    invalidate();
}

void Window::setTimer(int id, int ms) {
    if (!isUiThread()) {
        std::weak_ptr<Window*> guard = alive_;
        postToUi([guard, id, ms] {
            if (auto alive = guard.lock()) (*alive)->setTimer(id, ms);
        });
        return;
    }
    // Setting an id that already runs replaces its Qt timer; a negative period becomes 0.
    if (auto it = timers_.find(id); it != timers_.end()) host_->killTimer(it.value());
    timers_[id] = host_->startTimer(std::max(ms, 0), Qt::PreciseTimer);
}

void Window::killTimer(int id) {
    if (!isUiThread()) {
        std::weak_ptr<Window*> guard = alive_;
        postToUi([guard, id] {
            if (auto alive = guard.lock()) (*alive)->killTimer(id);
        });
        return;
    }
    if (auto it = timers_.find(id); it != timers_.end()) {
        host_->killTimer(it.value());
        timers_.erase(it);
    }
}

bool Window::hasTimer(int id) const { return timers_.contains(id); }

// Maps the Qt timer id back to this window's id by linear search; ids of timers no longer in the
// map are ignored.
void Window::dispatchTimer(int qtId) {
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it.value() == qtId) {
            onTimer(it.key());
            return;
        }
}

// Default hooks: notify ignores every notification and createControl offers no custom class.
void Window::notify(const Notification&) {}
Control* Window::createControl(const QString&) { return nullptr; }

// With duplicate names the first registered control keeps the name key; Option controls are also
// collected for optionGroup.
void Window::registerControl(Control* c) {
    all_.insert(c);
    if (!c->name().isEmpty()) {
        const QString key = c->name().toLower();
        if (!names_.contains(key)) names_.insert(key, c);
    }
    if (auto* o = dynamic_cast<Option*>(c)) options_.push_back(o);
}

void Window::unregisterControl(Control* c) {
    if (dying_) return;
    all_.erase(c);
    if (!c->name().isEmpty()) {
        const QString key = c->name().toLower();
        // When the removed control owned the key, another still-registered control of that name
        // found in the tree takes the key over, so find keeps working.
        if (names_.value(key) == c) {
            names_.remove(key);
            if (root_)
                if (Control* other = root_->findChild(c->name()); other && other != c && all_.count(other))
                    names_.insert(key, other);
        }
    }
    options_.erase(std::remove(options_.begin(), options_.end(), c), options_.end());
    // Notifications still queued from the removed control are dropped, so deliver never hands out
    // its pointer.
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [c](const Pending& p) { return p.sender == c; }),
                 queue_.end());
}

// Same handover as in unregisterControl for the old name; the new name is taken only if it is
// free.
void Window::renameControl(Control* c, const QString& oldName) {
    if (!oldName.isEmpty()) {
        const QString key = oldName.toLower();
        if (names_.value(key) == c) {
            names_.remove(key);
            if (root_)
                if (Control* other = root_->findChild(oldName); other && other != c) names_.insert(key, other);
        }
    }
    if (!c->name().isEmpty()) {
        const QString key = c->name().toLower();
        if (!names_.contains(key)) names_.insert(key, c);
    }
}

// Matches group names without regard to case and keeps the order in which options registered.
std::vector<Option*> Window::optionGroup(const QString& group) const {
    std::vector<Option*> out;
    for (Control* c : options_) {
        auto* o = static_cast<Option*>(c);
        if (o->group().compare(group, Qt::CaseInsensitive) == 0) out.push_back(o);
    }
    return out;
}

void Window::setRoot(Control* root) {
    if (root == root_) return;
    if (root_) {
        Control* old = root_;
        // The old root is detached before it is deleted.
        old->attachToWindow(nullptr);
        root_ = nullptr;
        delete old;
    }
    root_ = root;
    if (!root_) return;
    root_->attachToWindow(this);
    // Its return value is unused; it is called before rootResized places the tree.
    root_->widget();
    rootResized();
}

void Window::applyWindowAttribute(const QString& name, const QString& value) {
    const QString n = name.toLower();
    QSize sz;
    QMargins m;
    int v;
    // Unknown names and values that don't parse are logged and ignored.
    if (n == QLatin1String("size") && parseSize(value, sz)) layoutSize_ = sz;
    else if (n == QLatin1String("caption") && parseMargins(value, m)) caption_ = m;
    else if (n == QLatin1String("roundcorner") && parseSize(value, sz)) setRoundCorner(sz);
    else if (n == QLatin1String("mininfo") && parseSize(value, sz)) minSize_ = sz;
    else if (n == QLatin1String("maxinfo") && parseSize(value, sz)) maxSize_ = sz;
    else if (n == QLatin1String("title")) setTitle(value);
    else if (n == QLatin1String("dpi") && parseInt(value, v)) setDpi(v);
    else os::debugf("skin: window attribute \"%s\"=\"%s\" ignored", qPrintable(name), qPrintable(value));
    // The limits are applied again after every attribute, scaled and truncated, so an attribute
    // arriving later still gets the scaled limits.
    if (!minSize_.isEmpty())
        host_->setMinimumSize(static_cast<int>(minSize_.width() * scale()), static_cast<int>(minSize_.height() * scale()));
    if (!maxSize_.isEmpty())
        host_->setMaximumSize(static_cast<int>(maxSize_.width() * scale()), static_cast<int>(maxSize_.height() * scale()));
}

void Window::rootResized() {
    // The root always covers the host's whole area from (0,0).
    if (root_ && host_) root_->place(QRect(QPoint(0, 0), host_->size()));
}

// Runs once: delivery is held, and the zero-delay timer puts "windowinit" ahead of anything queued
// meanwhile, then releases the queue.
void Window::shownFirstTime() {
    if (initSent_) return;
    initSent_ = true;
    holdForInit_ = true;
    std::weak_ptr<Window*> guard = alive_;
    QTimer::singleShot(0, host_, [guard] {
        auto alive = guard.lock();
        if (!alive) return;
        Window* w = *alive;
        w->holdForInit_ = false;
        if (w->root_) w->queue_.push_front({w->root_, QString::fromLatin1(notify::kWindowInit), 0, 0});
        w->deliver();
    });
}

bool Window::isCaptionPoint(const QPoint& local) const {
    if (!host_) return false;
    const double s = scale();
    // Margins give left inset, top, right inset and height: caption (0,0,0,30) at scale 1 on an
    // 800-wide window gives the rectangle (0,0,800,30).
    const QRect cap(static_cast<int>(caption_.left() * s), static_cast<int>(caption_.top() * s),
                    host_->width() - static_cast<int>((caption_.left() + caption_.right()) * s),
                    static_cast<int>(caption_.bottom() * s));
    if (!cap.contains(local)) return false;
    // Walking from the widget under the point up to the host, any interactive control on the way
    // makes the point a click target instead of a drag handle.
    for (QWidget* w = host_->childAt(local); w && w != host_; w = w->parentWidget()) {
        Control* c = controlOf(w);
        if (!c) continue;
        if (as<Button>(c) || as<Text>(c) || as<Edit>(c) || as<Combo>(c) || as<List>(c) ||
            as<ListLabelElement>(c) || as<ListContainerElement>(c) || as<Slider>(c) || as<ColorPalette>(c))
            return false;
    }
    return true;
}

} // namespace kavrel::skin
