/*
 * Keeps an ordered list of owned child controls and places their widgets inside the container's
 * widget. Children enter through insert and leave through detach, which keep the child's parent,
 * window registration and widget parent in step; the public add and remove calls then run arrange
 * once. arrange places floating children at their scaled positions and hands the rest to
 * arrangeStacked. The base class overlays them on the inset area, VerticalLayout and
 * HorizontalLayout share the space along one axis, and TabLayout overlays them while showing only
 * the selected page. Widgets of hidden children are created only when they are first shown.
 */
#include "kavrel/skin/containers.h"

#include "internal.h"
#include "kavrel/skin/builder.h"
#include "kavrel/skin/window.h"

#include <algorithm>

namespace kavrel::skin {

using namespace detail;

Container::Container() = default;

Container::~Container() {
    // The list is emptied before any child is deleted, so anything reached during a child's
    // teardown finds no pointers to freed children in this container. Each child's parent is
    // cleared first, so nothing in its teardown treats this container as its parent.
    std::vector<Control*> items;
    items.swap(items_);
    for (Control* c : items) {
        c->setParentContainer(nullptr);
        delete c;
    }
}

QString Container::className() const { return QStringLiteral("Container"); }

// Out-of-range indexes give nullptr, and removeAt relies on this: remove(nullptr) finds no index
// and returns false.
Control* Container::itemAt(int index) const {
    if (index < 0 || index >= static_cast<int>(items_.size())) return nullptr;
    return items_[static_cast<size_t>(index)];
}

// Linear search; gives -1 for null or for a control that is not a direct child.
int Container::indexOf(const Control* child) const {
    const auto it = std::find(items_.begin(), items_.end(), child);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

bool Container::add(Control* child) { return addAt(child, count()); }

bool Container::addAt(Control* child, int index) {
    if (!insert(child, index)) return false;
    if (widget_) arrange();
    return true;
}

bool Container::insert(Control* child, int index) {
    // Rejects null, a control that already has a parent (it must be taken out first) and the
    // container itself. The index is clamped, so with two items -3 inserts at 0 and 99 appends at
    // 2.
    if (!child || child->parent() || child == this) return false;
    index = std::clamp(index, 0, count());
    items_.insert(items_.begin() + index, child);
    child->setParentContainer(this);
    // Registers the child with this container's window, and for a container child its whole
    // subtree as well.
    if (window()) child->attachToWindow(window());
    // When this container already has a widget, an existing child widget is moved under childHost.
    // A child without a widget gets one now only if it is visible; hidden ones wait until
    // setVisible(true). insert never arranges: addAt arranges on each call and addAll once at the
    // end.
    if (widget_) {
        if (QWidget* cw = child->existingWidget()) {
            cw->setParent(childHost());
            child->syncWidget();
        } else if (child->isVisible()) {
            child->widget();
        }
    }
    childAdded(child, index);
    return true;
}

// Appends each acceptable child in order and skips rejected ones. It returns how many were added
// and arranges only if at least one was.
int Container::addAll(const std::vector<Control*>& children) {
    int added = 0;
    for (Control* child : children)
        if (insert(child, count())) ++added;
    if (widget_ && added) arrange();
    return added;
}

// The control is deleted here; take gives it back instead.
bool Container::remove(Control* child) {
    Control* c = take(child);
    if (!c) return false;
    delete c;
    return true;
}

bool Container::removeAt(int index) { return remove(itemAt(index)); }

void Container::removeAll() {
    if (items_.empty()) return;
    // One arrangement at the end: a long list would otherwise be laid out once per child.
    while (!items_.empty()) delete detach(items_.back());
    if (widget_) arrange();
}

// Ownership passes to the caller. The control is out of the tree and the window, and its widget is
// hidden and unparented but still alive; it must be deleted or added elsewhere.
Control* Container::take(Control* child) {
    Control* c = detach(child);
    if (c && widget_) arrange();
    return c;
}

// Unlinks the child without arranging or deleting it. The hooks receive the index the child had
// before removal.
Control* Container::detach(Control* child) {
    const int index = indexOf(child);
    if (index < 0) return nullptr;
    items_.erase(items_.begin() + index);
    child->attachToWindow(nullptr);
    child->setParentContainer(nullptr);
    if (QWidget* cw = child->existingWidget()) {
        cw->hide();
        cw->setParent(nullptr);
    }
    childRemoved(child, index);
    return child;
}

// The stored value takes effect on the next arrange; without a widget there is nothing to lay out
// yet.
void Container::setInset(const QMargins& inset) {
    inset_ = inset;
    if (widget_) arrange();
}

void Container::setChildPadding(int gap) {
    childPadding_ = gap;
    if (widget_) arrange();
}

bool Container::setAttribute(const QString& name, const QString& value) {
    // Attribute names compare case-insensitively. A value that fails to parse returns badValue()
    // and leaves the setting as it was; other names go to Control.
    const QString n = name.toLower();
    if (n == QLatin1String("inset")) {
        QMargins m;
        if (!parseMargins(value, m)) return badValue();
        setInset(m);
        return true;
    }
    if (n == QLatin1String("childpadding")) {
        int v;
        if (!parseInt(value, v)) return badValue();
        setChildPadding(v);
        return true;
    }
    return Control::setAttribute(name, value);
}

void Container::reloadText() {
    Control::reloadText();
    for (Control* c : items_) c->reloadText();
}

// insert parents child widgets to this widget, and arrange lays out within its size. Here it is
// the container's own widget, created on demand.
QWidget* Container::childHost() { return widget(); }

QWidget* Container::createWidget(QWidget* parent) { return new PaintWidget(this, parent, true); }

// Hidden children (other tab pages, closed panels) get their widgets when first shown: a big
// layout then costs only what is on screen.
void Container::widgetCreated() {
    for (Control* c : items_)
        if (c->isVisible()) c->widget();
}

void Container::visibilityChanged(bool visibleOnScreen) { Control::visibilityChanged(visibleOnScreen); }

void Container::childAdded(Control*, int) {}
void Container::childRemoved(Control*, int) {}

// Inset and float positions are unscaled units, rounded after scaling. At scale 1.5 an inset of 5
// becomes 8 px, and at scale 2 a float pos of (10,20,100,30) becomes (20,40,200,60). Floating
// children are placed from the host's corner, ignoring the inset.
void Container::arrange() {
    if (!widget_) return;
    const double s = scale();
    auto sc = [s](int v) { return static_cast<int>(std::lround(v * s)); };
    const QWidget* host = childHost();
    const QRect local(QPoint(0, 0), host->size());
    const QRect inner = local.adjusted(sc(inset_.left()), sc(inset_.top()), -sc(inset_.right()),
                                       -sc(inset_.bottom()));
    for (Control* c : items_) {
        if (!c->isFloat() || !c->isVisible()) continue;
        const QRect p = c->floatPos();
        c->place(QRect(sc(p.x()), sc(p.y()), sc(p.width()), sc(p.height())));
    }
    arrangeStacked(inner);
}

namespace {

// Limits are unscaled units and apply only when positive. The minimum is applied before the
// maximum, so with min 50 and max 30 the result is 30. The result is never negative.
int clampLen(const Control* c, int len, bool vertical, double s) {
    auto sc = [s](int v) { return static_cast<int>(std::lround(v * s)); };
    const int mn = vertical ? c->minHeight() : c->minWidth();
    const int mx = vertical ? c->maxHeight() : c->maxWidth();
    if (mn > 0) len = std::max(len, sc(mn));
    if (mx > 0) len = std::min(len, sc(mx));
    return std::max(len, 0);
}

// Stacks the visible non-float children along one axis.
void stack(const std::vector<Control*>& items, const QRect& inner, int gap, bool vertical, double s) {
    auto sc = [s](int v) { return static_cast<int>(std::lround(v * s)); };
    std::vector<Control*> kids;
    kids.reserve(items.size());
    for (Control* c : items)
        if (c->isVisible() && !c->isFloat()) kids.push_back(c);
    if (kids.empty()) return;
    // First pass: gaps, paddings and clamped fixed lengths are summed as fixed space, and children
    // with no fixed length on this axis share what is left. If fixed space exceeds the total,
    // remain is 0.
    const int total = vertical ? inner.height() : inner.width();
    int fixed = sc(gap) * static_cast<int>(kids.size() - 1);
    int autos = 0;
    for (Control* c : kids) {
        const QMargins p = c->padding();
        fixed += vertical ? sc(p.top()) + sc(p.bottom()) : sc(p.left()) + sc(p.right());
        const int f = vertical ? c->fixedHeight() : c->fixedWidth();
        if (f > 0) fixed += clampLen(c, sc(f), vertical, s);
        else ++autos;
    }
    const int remain = std::max(0, total - fixed);
    int given = 0, seen = 0;
    int pos = vertical ? inner.top() : inner.left();
    for (Control* c : kids) {
        const QMargins p = c->padding();
        const int f = vertical ? c->fixedHeight() : c->fixedWidth();
        int len;
        if (f > 0) {
            len = clampLen(c, sc(f), vertical, s);
        } else {
            ++seen;
            // Each auto child gets remain / autos and the last one gets what the others did not
            // take, so 100 px over three autos gives 33, 33 and 34. Clamping changes given, so a
            // clamped earlier child changes what the last one receives, down to 0.
            len = seen == autos ? remain - given : remain / autos;
            len = clampLen(c, len, vertical, s);
            given += len;
        }
        pos += vertical ? sc(p.top()) : sc(p.left());
        // Across the axis a child fills the inner size minus its own padding, unless it has a
        // fixed size in that direction. Either way the result is clamped by its min and max for
        // that direction.
        const int crossFixed = vertical ? c->fixedWidth() : c->fixedHeight();
        int cross;
        int crossPos;
        if (vertical) {
            crossPos = inner.left() + sc(p.left());
            cross = crossFixed > 0 ? sc(crossFixed) : inner.width() - sc(p.left()) - sc(p.right());
            cross = clampLen(c, cross, false, s);
            c->place(QRect(crossPos, pos, cross, len));
        } else {
            crossPos = inner.top() + sc(p.top());
            cross = crossFixed > 0 ? sc(crossFixed) : inner.height() - sc(p.top()) - sc(p.bottom());
            cross = clampLen(c, cross, true, s);
            c->place(QRect(pos, crossPos, len, cross));
        }
        // Advances past the trailing padding and one gap; after the last child the extra gap goes
        // unused.
        pos += len + (vertical ? sc(p.bottom()) : sc(p.right())) + sc(gap);
    }
}

} // namespace

// Every visible non-float child gets the whole inner area minus its padding, so the children
// overlap. A fixed width or height shrinks the rectangle from its top-left corner. Min and max
// sizes are not applied here.
void Container::arrangeStacked(const QRect& inner) {
    const double s = scale();
    auto sc = [s](int v) { return static_cast<int>(std::lround(v * s)); };
    for (Control* c : items_) {
        if (c->isFloat() || !c->isVisible()) continue;
        const QMargins p = c->padding();
        QRect r = inner.adjusted(sc(p.left()), sc(p.top()), -sc(p.right()), -sc(p.bottom()));
        if (c->fixedWidth() > 0) r.setWidth(sc(c->fixedWidth()));
        if (c->fixedHeight() > 0) r.setHeight(sc(c->fixedHeight()));
        c->place(r);
    }
}

QString VerticalLayout::className() const { return QStringLiteral("VerticalLayout"); }
void VerticalLayout::arrangeStacked(const QRect& inner) {
    stack(items(), inner, childPadding(), true, scale());
}

QString HorizontalLayout::className() const { return QStringLiteral("HorizontalLayout"); }
void HorizontalLayout::arrangeStacked(const QRect& inner) {
    stack(items(), inner, childPadding(), false, scale());
}

QString TabLayout::className() const { return QStringLiteral("TabLayout"); }

// Out-of-range indexes are refused and the selection stays unchanged.
bool TabLayout::selectItem(int index) {
    if (index < 0 || index >= count()) return false;
    current_ = index;
    showCurrent();
    return true;
}

// A control that is not a direct child gives index -1 and is refused.
bool TabLayout::selectItem(Control* page) { return selectItem(indexOf(page)); }

bool TabLayout::setAttribute(const QString& name, const QString& value) {
    if (name.compare(QLatin1String("selectedid"), Qt::CaseInsensitive) == 0) {
        int v;
        // Any non-negative index is kept, even one past the existing pages. Every page stays
        // hidden until childAdded shows the page with that index once it exists, so the attribute
        // can be set before the pages are added.
        if (!parseInt(value, v) || v < 0) return badValue();
        current_ = v;
        showCurrent();
        return true;
    }
    return Container::setAttribute(name, value);
}

void TabLayout::arrangeStacked(const QRect& inner) { Container::arrangeStacked(inner); }

void TabLayout::childAdded(Control*, int) { showCurrent(); }

// The selection stays on the same index if that page still exists, else it moves to the last page.
// With three pages and the third selected, removing one selects index 1; with no pages the
// selection falls to 0.
void TabLayout::childRemoved(Control*, int) {
    if (current_ >= count()) current_ = std::max(0, count() - 1);
    showCurrent();
}

// Each page's setVisible triggers a relayout, and arrangeStacked skips hidden children, so only
// the selected page is placed.
void TabLayout::showCurrent() {
    for (int i = 0; i < count(); ++i) itemAt(i)->setVisible(i == current_);
}

} // namespace kavrel::skin
