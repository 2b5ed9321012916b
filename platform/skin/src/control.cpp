/*
 * Implements the base skin control: it holds text, colours, border, font, alignment and size
 * rules, creates its Qt widget lazily and paints itself in layers. Setters that change looks
 * repaint through invalidate. Setters that change size rules call relayout, which asks the parent
 * container to arrange again, or the window for the root. widget() makes the widget on first need,
 * parents it to the container's child host and copies over enabled state, tooltip and visibility.
 * Layout files set attributes as name/value strings through setAttribute, which parses each value
 * and reports failure through badValue or unknownAttr.
 */
#include "kavrel/skin/control.h"

#include "internal.h"
#include "kavrel/os/diag.h"
#include "kavrel/skin/builder.h"
#include "kavrel/skin/containers.h"
#include "kavrel/skin/controls.h"
#include "kavrel/skin/lists.h"
#include "kavrel/skin/render.h"
#include "kavrel/skin/resources.h"
#include "kavrel/skin/window.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QPainterPath>
#include <QRegularExpression>
#include <QToolTip>

#include <cmath>

namespace kavrel::skin {

namespace detail {

// One status shared by the whole process, created on first use.
AttrStatus& attrStatus() {
    static AttrStatus status = AttrStatus::Ok;
    return status;
}

// Maps a widget back to its control when the widget is a ControlHolder; any other widget, or null,
// gives nullptr.
Control* controlOf(const QWidget* w) {
    auto* holder = dynamic_cast<const ControlHolder*>(w);
    return holder ? holder->control() : nullptr;
}

// An unchanged sheet is skipped, since setStyleSheet makes Qt restyle the widget.
void applyStyleSheet(QWidget* w, const QString& css) {
    if (w && w->styleSheet() != css) w->setStyleSheet(css);
}

// Shows the widget's tooltip styled by the tooltip theme at the control's scale. Returns false,
// showing nothing, when there is no tooltip text.
bool showThemedToolTip(QWidget* w, const QPoint& globalPos) {
    const QString tip = w->toolTip();
    if (tip.isEmpty()) return false;
    QWidget* top = w->window();
    static const QString kAnchor = QStringLiteral("kavrel_tooltip_theme");
    // The anchor is a direct child of the top-level window, found by object name, so one is made
    // per window and then reused.
    auto* anchor = top->findChild<QWidget*>(kAnchor, Qt::FindDirectChildrenOnly);
    if (!anchor) {
        // Never shown: it only carries the QToolTip rules that Qt looks up for the tip.
        anchor = new QWidget(top);
        anchor->setObjectName(kAnchor);
        anchor->setAttribute(Qt::WA_DontShowOnScreen);
        anchor->hide();
    }
    const Control* c = controlOf(w);
    applyStyleSheet(anchor, themeSheet(ThemePart::ToolTip, c ? c->scale() : 1.0));
    // When the theme sheet is empty, the tip is shown for the widget itself.
    QToolTip::showText(globalPos, tip, anchor->styleSheet().isEmpty() ? w : anchor, QRect(), w->toolTipDuration());
    return true;
}

// With resource text on, the text is a key looked up through skin::text; empty text is never
// looked up.
QString resolveText(const QString& text, bool resourceText) {
    if (!resourceText || text.isEmpty()) return text;
    return skin::text(text);
}

// Words are split on whitespace, '|' and ',', and on each axis the last word wins ("left right"
// gives right). A missing axis defaults to left or vcenter, so "" gives left|vcenter and "top"
// gives left|top. An unknown word clears *ok, but the known words still count.
unsigned parseAlign(const QString& text, bool* ok) {
    unsigned h = 0, v = 0;
    *ok = true;
    // Compiled once: every aligned control of every layout comes through here.
    static const QRegularExpression separators(QStringLiteral("[\\s|,]+"));
    const auto words = text.toLower().split(separators, Qt::SkipEmptyParts);
    for (const QString& w : words) {
        if (w == QLatin1String("left")) h = AlignLeft;
        else if (w == QLatin1String("center") || w == QLatin1String("centre")) h = AlignHCenter;
        else if (w == QLatin1String("right")) h = AlignRight;
        else if (w == QLatin1String("top")) v = AlignTop;
        else if (w == QLatin1String("vcenter") || w == QLatin1String("vcentre")) v = AlignVCenter;
        else if (w == QLatin1String("bottom")) v = AlignBottom;
        else *ok = false;
    }
    if (!h) h = AlignLeft;
    if (!v) v = AlignVCenter;
    return h | v;
}

// Horizontal centre is tested before right, and top before bottom, so if two bits of one axis are
// set the first one tested wins. With none set, the axis gives left or vcenter.
int qtAlign(unsigned a) {
    int f = 0;
    f |= (a & AlignHCenter) ? Qt::AlignHCenter : (a & AlignRight) ? Qt::AlignRight : Qt::AlignLeft;
    f |= (a & AlignTop) ? Qt::AlignTop : (a & AlignBottom) ? Qt::AlignBottom : Qt::AlignVCenter;
    return f;
}

} // namespace detail

using namespace detail;

Control::Control() = default;

Control::~Control() {
    if (window_) window_->unregisterControl(this);
    if (widget_) {
        if (auto* h = dynamic_cast<ControlHolder*>(widget_.data())) h->detach();
        delete widget_.data();
    }
}

QString Control::className() const { return QStringLiteral("Control"); }

// renameControl receives the old name along with the control, which already holds the new one.
void Control::setName(const QString& name) {
    if (name == name_) return;
    const QString old = name_;
    name_ = name;
    if (window_) window_->renameControl(this, old);
}

// Names compare case-insensitively and the first match in walk order is kept; the walk still runs
// over the rest of the tree.
Control* Control::findChild(const QString& name) const {
    Control* found = nullptr;
    walk(const_cast<Control*>(this), [&](Control* c) {
        if (!found && c->name_.compare(name, Qt::CaseInsensitive) == 0) found = c;
    });
    return found;
}

// The same text is a no-op; otherwise displayTextChanged runs before the repaint is queued.
void Control::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    displayTextChanged();
    invalidate();
}

// The flag changes how both the text and the tooltip are read, so both are resolved again.
void Control::setResourceText(bool on) {
    if (on == resourceText_) return;
    resourceText_ = on;
    if (widget_) widget_->setToolTip(resolveText(toolTip_, resourceText_));
    displayTextChanged();
    invalidate();
}

QString Control::displayText() const { return resolveText(text_, resourceText_); }

void Control::setToolTip(const QString& tip) {
    toolTip_ = tip;
    if (widget_) widget_->setToolTip(resolveText(toolTip_, resourceText_));
}

// Plain text never needs reloading, so only resource-text controls resolve their tooltip and text
// again.
void Control::reloadText() {
    if (!resourceText_) return;
    if (widget_) widget_->setToolTip(resolveText(toolTip_, resourceText_));
    displayTextChanged();
    invalidate();
}

// True only if this control and every ancestor have their visible flag set; the window itself is
// not checked.
bool Control::isVisibleOnScreen() const {
    for (const Control* c = this; c; c = c->parent_)
        if (!c->visible_) return false;
    return true;
}

// A widget without a parent widget keeps its own visibility, and only the flag changes. A control
// with no widget gets one when it becomes visible under a parent that has one. relayout follows
// because visible children take space and hidden ones do not.
void Control::setVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    if (widget_) {
        if (widget_->parentWidget()) widget_->setVisible(visible);
    } else if (visible && parent_ && parent_->existingWidget()) {
        widget();
    }
    relayout();
}

void Control::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (widget_) widget_->setEnabled(enabled);
    invalidate();
}

// Creates the widget if it does not exist yet.
void Control::setFocus() {
    if (QWidget* w = widget()) w->setFocus(Qt::OtherFocusReason);
}

// False while there is no widget.
bool Control::hasFocus() const { return widget_ && widget_->hasFocus(); }

void Control::invalidate() {
    if (widget_) widget_->update();
}

// Appearance setters repaint only when the value actually changes.
#define KV_SETTER(fn, member, type)                                                                \
    void Control::fn(type v) {                                                                     \
        if (member == v) return;                                                                   \
        member = v;                                                                                \
        invalidate();                                                                              \
    }
KV_SETTER(setBkColor, bkColor_, Argb)
KV_SETTER(setTextColor, textColor_, Argb)
KV_SETTER(setDisabledTextColor, disabledTextColor_, Argb)
KV_SETTER(setBorderColor, borderColor_, Argb)
KV_SETTER(setBorderSize, borderSize_, int)
KV_SETTER(setBorderRound, borderRound_, int)
KV_SETTER(setTextAlign, align_, unsigned)
KV_SETTER(setChangeColorEnabled, changeColorOn_, bool)
KV_SETTER(setChangeColor, changeColor_, std::uint32_t)
#undef KV_SETTER

void Control::setBkImage(const QString& image) {
    if (image == bkImage_) return;
    bkImage_ = image;
    invalidate();
}

// Values outside 0..255 are clamped first, so 300 stores 255 and -5 stores 0.
void Control::setChangeAlpha(int alpha) {
    alpha = std::clamp(alpha, 0, 255);
    if (alpha == changeAlpha_) return;
    changeAlpha_ = alpha;
    invalidate();
}

void Control::setFont(int fontId) {
    if (fontId == font_) return;
    font_ = fontId;
    if (widget_) syncWidget();
    invalidate();
}

// No equality check here, so every call repaints.
void Control::setTextPadding(const QMargins& p) {
    textPadding_ = p;
    invalidate();
}

void Control::setUserData(const QString& data) { userData_ = data; }

// Size rules change layout rather than pixels, so these setters relayout. A value of 0 or less
// means no limit in clampLen and no fixed size in stack.
#define KV_GEOM(fn, member)                                                                        \
    void Control::fn(int v) {                                                                      \
        if (member == v) return;                                                                   \
        member = v;                                                                                \
        relayout();                                                                                \
    }
KV_GEOM(setFixedWidth, fixedWidth_)
KV_GEOM(setFixedHeight, fixedHeight_)
KV_GEOM(setMinWidth, minWidth_)
KV_GEOM(setMaxWidth, maxWidth_)
KV_GEOM(setMinHeight, minHeight_)
KV_GEOM(setMaxHeight, maxHeight_)
#undef KV_GEOM

void Control::setPadding(const QMargins& padding) {
    padding_ = padding;
    relayout();
}

// The parent's arrange places a float control at this unscaled rectangle instead of stacking it.
void Control::setFloatPos(const QRect& pos) {
    float_ = true;
    floatPos_ = pos;
    relayout();
}

// Puts the control back into its parent's stacking.
void Control::clearFloatPos() {
    float_ = false;
    floatPos_ = {};
    relayout();
}

// The position is relative to the top-level window, not the parent; the rect is empty before the
// widget exists.
QRect Control::rect() const {
    if (!widget_) return {};
    QWidget* top = widget_->window();
    return QRect(widget_->mapTo(top, QPoint(0, 0)), widget_->size());
}

QRect Control::localRect() const {
    return widget_ ? QRect(QPoint(0, 0), widget_->size()) : QRect();
}

QWidget* Control::existingWidget() const { return widget_; }

// 1.0 until the control is attached to a window.
double Control::scale() const { return window_ ? window_->scale() : 1.0; }

// Rounds to nearest with halves away from zero: 3 units at scale 1.5 give 5.
int Control::scaled(int units) const {
    return static_cast<int>(std::lround(units * scale()));
}

// A list item owned by a Combo reports the change to the combo first. A child asks its parent to
// arrange only if the parent has a widget, and the window root asks the window. A control with
// neither does nothing.
void Control::relayout() {
    if (auto* item = dynamic_cast<ListLabelElement*>(this))
        if (auto* combo = dynamic_cast<Combo*>(item->owner())) combo->itemChanged(this);
    if (parent_) {
        if (parent_->existingWidget()) parent_->arrange();
    } else if (window_ && window_->root() == this) {
        window_->rootResized();
    }
}

// Creates the widget if needed. Children are arranged again only on the first placement or when
// the size changed: they sit in this widget's coordinates, so a move alone leaves them where they
// belong. geometryChanged receives the window-relative rect, and only when the geometry changed.
void Control::place(const QRect& r) {
    QWidget* w = widget();
    const QSize old = w->size();
    const bool moved = w->geometry() != r;
    w->setGeometry(r);
    if (old != r.size() || !arranged_) {
        arranged_ = true;
        arrange();
    }
    if (moved) geometryChanged(rect());
}

// Parents the new widget to the container's child host, to the window's widget for the root, or to
// nothing. syncWidget copies the state before widgetCreated lets a container create its visible
// children's widgets.
QWidget* Control::widget() {
    if (widget_) return widget_;
    QWidget* parentWidget = nullptr;
    if (parent_) parentWidget = parent_->childHost();
    else if (window_) parentWidget = window_->widget();
    if (widget_) return widget_;   // the parent created it while creating its own widget
    widget_ = createWidget(parentWidget);
    syncWidget();
    widgetCreated();
    return widget_;
}

// Pushes the enabled state, a non-empty tooltip and visibility onto the widget. Visibility is set
// only for widgets that have a parent, so a top-level widget is never shown from here.
void Control::syncWidget() {
    QWidget* w = widget_;
    if (!w) return;
    w->setEnabled(enabled_);
    if (!toolTip_.isEmpty()) w->setToolTip(resolveText(toolTip_, resourceText_));
    if (w->parentWidget()) {
        // The layout places every widget; without this, showing a child of a layout-less parent
        // first sizes it to its hint, which for text widgets loads the whole font database
        // before the window has even started.
        if (!w->testAttribute(Qt::WA_Resized)) w->resize(w->size());
        w->setVisible(visible_);
    }
}

// Without a window the notification is dropped.
void Control::raise(const char* type, std::int64_t wParam, std::int64_t lParam) {
    if (window_) window_->postNotify(this, QString::fromLatin1(type), wParam, lParam);
}

// Unregisters from the old window and registers with the new one only when the window changes. It
// recurses into a container's children in every case, so the whole subtree ends up on the same
// window.
void Control::attachToWindow(Window* window) {
    if (window_ != window) {
        if (window_) window_->unregisterControl(this);
        window_ = window;
        if (window_) window_->registerControl(this);
    }
    if (auto* ct = dynamic_cast<Container*>(this))
        for (int i = 0; i < ct->count(); ++i) ct->itemAt(i)->attachToWindow(window);
}

void Control::setParentContainer(Container* parent) { parent_ = parent; }

void Control::paintAll(QPainter& painter) { paint(painter); }

// Focus moves caused by popups or window activation are ignored, so opening a menu or switching
// windows raises no focus notifications. Other focus changes raise set- or kill-focus only for
// focusable widgets, but they repaint every time. Returns false so the widget still handles every
// event itself.
bool Control::handleEvent(QEvent* e) {
    switch (e->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
        auto* fe = static_cast<QFocusEvent*>(e);
        if (fe->reason() == Qt::PopupFocusReason || fe->reason() == Qt::ActiveWindowFocusReason)
            break;
        if (widget_ && widget_->focusPolicy() != Qt::NoFocus)
            raise(e->type() == QEvent::FocusIn ? notify::kSetFocus : notify::kKillFocus);
        invalidate();
        break;
    }
    case QEvent::Show:
    case QEvent::Hide:
        visibilityChanged(e->type() == QEvent::Show);
        break;
    default:
        break;
    }
    return false;
}

QWidget* Control::createWidget(QWidget* parent) { return new PaintWidget(this, parent, true); }

void Control::geometryChanged(const QRect&) {}
void Control::visibilityChanged(bool) {}

// Draws the layers from back to front; the border comes last so fills and text cannot cover it.
void Control::paint(QPainter& p) {
    paintBkColor(p);
    paintBkImage(p);
    paintStatusImage(p);
    paintText(p);
    paintBorder(p);
}

void Control::paintBkColor(QPainter& p) {
    // The top byte of an Argb is alpha, and 0 means fully transparent, so 0x00FFFFFF draws
    // nothing. The corner radius is in unscaled units.
    if (!(bkColor_ >> 24)) return;
    const QRectF r = localRect();
    if (borderRound_ > 0) {
        QPainterPath path;
        const double rr = borderRound_ * scale();
        path.addRoundedRect(r, rr, rr);
        p.fillPath(path, toQColor(bkColor_));
    } else {
        p.fillRect(r, toQColor(bkColor_));
    }
}

// With colour change on, the image goes through drawImageString with changeColor and changeAlpha.
// Alpha 0 then draws nothing at all, not even the plain image.
void Control::paintBkImage(QPainter& p) {
    if (bkImage_.isEmpty()) return;
    if (changeColorOn_) {
        if (changeAlpha_ > 0)
            drawImageString(p, localRect(), bkImage_, changeColor_, changeAlpha_, true, scale());
        return;
    }
    drawImage(p, bkImage_);
}

void Control::paintStatusImage(QPainter&) {}
void Control::paintText(QPainter&) {}

// Qt strokes centred on the path, so the rectangle is pulled in by half the pen width to keep the
// whole border inside. Border size 2 at scale 1.5 gives a 3 px pen inset 1.5 px on each side.
void Control::paintBorder(QPainter& p) {
    if (borderSize_ <= 0 || !(borderColor_ >> 24)) return;
    const double pw = borderSize_ * scale();
    QPen pen(toQColor(borderColor_), pw);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRectF r = QRectF(localRect()).adjusted(pw / 2, pw / 2, -pw / 2, -pw / 2);
    if (borderRound_ > 0) {
        const double rr = borderRound_ * scale();
        p.drawRoundedRect(r, rr, rr);
    } else {
        p.drawRect(r);
    }
}

// Text padding is scaled and truncated rather than rounded, unlike scaled(). The widget's enabled
// state is used when there is one, so a control inside a disabled parent also draws as disabled. A
// disabled control uses its disabled colour or kTextDim, and a zero colour falls back to kText.
// Labels with word break wrap; all other text stays on one line, elided at the right to fit the
// width.
void Control::drawText(QPainter& p, const QRect& rect, const QString& text, Argb colour) const {
    if (text.isEmpty()) return;
    const double s = scale();
    const QMargins m(static_cast<int>(textPadding_.left() * s), static_cast<int>(textPadding_.top() * s),
                     static_cast<int>(textPadding_.right() * s), static_cast<int>(textPadding_.bottom() * s));
    const QRect r = rect.marginsRemoved(m);
    const bool enabled = widget_ ? widget_->isEnabled() : enabled_;
    Argb c = colour;
    if (!enabled) c = disabledTextColor_ ? disabledTextColor_ : kTextDim;
    if (!c) c = kText;
    p.setPen(toQColor(c));
    const QFont f = fontFor(font_, s);
    p.setFont(f);
    const int flags = qtAlign(align_);
    const auto* label = dynamic_cast<const Label*>(this);
    if (label && label->wordBreak()) {
        p.drawText(r, flags | Qt::TextWordWrap, text);
    } else {
        const QFontMetrics fm(f);
        p.drawText(r, flags | Qt::TextSingleLine, fm.elidedText(text, Qt::ElideRight, r.width()));
    }
}

// A null rect means the whole control, drawn at full alpha without the colour change.
bool Control::drawImage(QPainter& p, const QString& image, const QRect& rect) const {
    if (image.isEmpty()) return false;
    return drawImageString(p, rect.isNull() ? localRect() : rect, image, 0, 255, false, scale());
}

// The style's attributes go through setAttribute in order, and their individual failures are
// ignored. Returns false only when the style is not found.
bool Control::applyStyle(const QString& styleName) {
    const AttributeList* style = findStyle(styleName);
    if (!style) return false;
    for (const auto& [n, v] : *style) setAttribute(n, v);
    return true;
}

namespace {
// On a parse failure the setter is not called and badValue() is returned.
bool setColour(const QString& v, void (Control::*fn)(Argb), Control* c) {
    Argb a;
    if (!parseColor(v, a)) return badValue();
    (c->*fn)(a);
    return true;
}
bool setNumber(const QString& v, void (Control::*fn)(int), Control* c) {
    int n;
    if (!parseInt(v, n)) return badValue();
    (c->*fn)(n);
    return true;
}
bool setFlag(const QString& v, void (Control::*fn)(bool), Control* c) {
    bool b;
    if (!parseBool(v, b)) return badValue();
    (c->*fn)(b);
    return true;
}
} // namespace

bool Control::setAttribute(const QString& name, const QString& value) {
    // Names are lower-cased, so matching is case-insensitive. Each branch parses its value before
    // calling the setter, so a bad value changes nothing.
    const QString n = name.toLower();
    if (n == QLatin1String("name")) { setName(value); return true; }
    if (n == QLatin1String("text")) { setText(value); return true; }
    if (n == QLatin1String("tooltip")) { setToolTip(value); return true; }
    if (n == QLatin1String("userdata")) { setUserData(value); return true; }
    if (n == QLatin1String("resourcetext")) return setFlag(value, &Control::setResourceText, this);
    if (n == QLatin1String("visible")) return setFlag(value, &Control::setVisible, this);
    if (n == QLatin1String("enabled")) return setFlag(value, &Control::setEnabled, this);
    if (n == QLatin1String("width")) return setNumber(value, &Control::setFixedWidth, this);
    if (n == QLatin1String("height")) return setNumber(value, &Control::setFixedHeight, this);
    if (n == QLatin1String("minwidth")) return setNumber(value, &Control::setMinWidth, this);
    if (n == QLatin1String("maxwidth")) return setNumber(value, &Control::setMaxWidth, this);
    if (n == QLatin1String("minheight")) return setNumber(value, &Control::setMinHeight, this);
    if (n == QLatin1String("maxheight")) return setNumber(value, &Control::setMaxHeight, this);
    if (n == QLatin1String("bkcolor")) return setColour(value, &Control::setBkColor, this);
    if (n == QLatin1String("textcolor")) return setColour(value, &Control::setTextColor, this);
    if (n == QLatin1String("disabledtextcolor"))
        return setColour(value, &Control::setDisabledTextColor, this);
    if (n == QLatin1String("bordercolor")) return setColour(value, &Control::setBorderColor, this);
    if (n == QLatin1String("bordersize")) return setNumber(value, &Control::setBorderSize, this);
    if (n == QLatin1String("borderround")) return setNumber(value, &Control::setBorderRound, this);
    if (n == QLatin1String("font")) return setNumber(value, &Control::setFont, this);
    if (n == QLatin1String("changecolor"))
        return setFlag(value, &Control::setChangeColorEnabled, this);
    if (n == QLatin1String("changealpha")) return setNumber(value, &Control::setChangeAlpha, this);
    if (n == QLatin1String("bkimage")) {
        // An empty value is accepted and clears the image; any other value must parse as an image
        // string.
        if (!value.isEmpty() && !parseImageString(value)) return badValue();
        setBkImage(value);
        return true;
    }
    // Setting pos makes the control float.
    if (n == QLatin1String("pos")) {
        QRect r;
        if (!parseRect(value, r)) return badValue();
        setFloatPos(r);
        return true;
    }
    if (n == QLatin1String("padding") || n == QLatin1String("textpadding")) {
        QMargins m;
        if (!parseMargins(value, m)) return badValue();
        if (n == QLatin1String("padding")) setPadding(m);
        else setTextPadding(m);
        return true;
    }
    if (n == QLatin1String("align")) {
        bool ok;
        const unsigned a = parseAlign(value, &ok);
        if (!ok) return badValue();
        setTextAlign(a);
        return true;
    }
    // A style name that is not found counts as a bad value.
    if (n == QLatin1String("style")) {
        if (!applyStyle(value)) return badValue();
        return true;
    }
    // Unknown names are logged with the class name before being reported.
    os::debugf("skin: %s has no attribute \"%s\"", qPrintable(className()), qPrintable(name));
    return unknownAttr();
}

} // namespace kavrel::skin
