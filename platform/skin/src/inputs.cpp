// Edit, slider and colour palette: the controls that take values from the user.
#include "kavrel/skin/controls.h"

#include "internal.h"
#include "kavrel/skin/builder.h"
#include "kavrel/skin/resources.h"

#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegularExpressionValidator>
#include <QSlider>

#include <cmath>

namespace kavrel::skin {

using namespace detail;

namespace {
// Argb holds alpha in the top byte, then red, green and blue; the alpha byte is written as it is,
// 0..255, so 0x80FF0000 gives "rgba(255,0,0,128)".
QString cssColour(Argb c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg((c >> 16) & 0xFF).arg((c >> 8) & 0xFF).arg(c & 0xFF).arg(c >> 24);
}
} // namespace

// ---------------------------------------------------------------- Edit

Edit::Edit() = default;
QString Edit::className() const { return QStringLiteral("Edit"); }

// The line edit is not self-painted, so Qt draws it from the style sheet. textEdited goes to
// userEdited, and Return raises kReturn.
QWidget* Edit::createWidget(QWidget* parent) {
    auto* w = new Hosted<QLineEdit>(this, parent, false);
    QObject::connect(w, &QLineEdit::textEdited, w, [this](const QString& t) { userEdited(t); });
    QObject::connect(w, &QLineEdit::returnPressed, w, [this] { raise(notify::kReturn); });
    return w;
}

// Pushes the control's state onto the line edit. With no widget yet it returns after the base
// sync, so setters called before creation only store their fields.
void Edit::syncWidget() {
    Control::syncWidget();
    auto* le = dynamic_cast<QLineEdit*>(existingWidget());
    if (!le) return;
    // A limit of zero or less means no limit of its own; 32767 is QLineEdit's default maximum
    // length.
    le->setMaxLength(maxChar_ > 0 ? maxChar_ : 32767);
    le->setReadOnly(readOnly_);
    le->setEchoMode(password_ ? QLineEdit::Password : QLineEdit::Normal);
    // The validator accepts digit runs, including the empty text. It is created once and reused on
    // later syncs, and it is parented to the line edit.
    if (numberOnly_) {
        if (!le->validator())
            le->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), le));
    } else if (le->validator()) {
        // Deleting it frees the validator now instead of leaving it as a child of the line edit
        // until that is destroyed.
        delete le->validator();
        le->setValidator(nullptr);
    }
    le->setFont(fontFor(font(), scale()));
    QString css;
    // A colour of 0 means unset, so the theme's colour for that property is left in force.
    if (textColor()) css += QStringLiteral("color:%1;").arg(cssColour(textColor()));
    if (bkColor()) css += QStringLiteral("background:%1;").arg(cssColour(bkColor()));
    // The control's colours win over the theme's in every state: after it, with the specificity
    // of its state rules.
    QString sheet = themeSheet(ThemePart::LineEdit, scale());
    if (!css.isEmpty()) sheet += QStringLiteral("QLineEdit:enabled, QLineEdit:disabled{%1}").arg(css);
    // applyStyleSheet skips an unchanged sheet, so repeated syncs do not re-polish the widget.
    applyStyleSheet(le, sheet);
    // settingText_ marks the change as programmatic, so userEdited does not report it back as a
    // kTextChanged.
    if (le->text() != text()) {
        settingText_ = true;
        le->setText(text());
        settingText_ = false;
    }
}

// Stores the text, then mirrors it into an existing widget; an equal text is not written again.
void Edit::setText(const QString& t) {
    Control::setText(t);
    if (auto* le = dynamic_cast<QLineEdit*>(existingWidget()); le && le->text() != t) {
        settingText_ = true;
        le->setText(t);
        settingText_ = false;
    }
}

// Uses Control::setText, not Edit::setText, so the text typed is not written back into the widget
// during the edit; then raises kTextChanged.
void Edit::userEdited(const QString& t) {
    if (settingText_) return;
    Control::setText(t);
    raise(notify::kTextChanged);
}

// Each setter stores its field and resyncs the whole widget.
void Edit::setMaxChar(int n) { maxChar_ = n; syncWidget(); }
void Edit::setNumberOnly(bool on) { numberOnly_ = on; syncWidget(); }
void Edit::setReadOnly(bool on) { readOnly_ = on; syncWidget(); }
void Edit::setPassword(bool on) { password_ = on; syncWidget(); }

void Edit::selectAll() {
    if (auto* le = dynamic_cast<QLineEdit*>(existingWidget())) le->selectAll();
}

bool Edit::handleEvent(QEvent* e) { return Control::handleEvent(e); }

// Names are matched in lower case. A value that does not parse returns false through badValue,
// which records BadValue; other names go to Control::setAttribute.
bool Edit::setAttribute(const QString& name, const QString& value) {
    const QString n = name.toLower();
    int v;
    bool b;
    if (n == QLatin1String("maxchar")) return parseInt(value, v) ? (setMaxChar(v), true) : badValue();
    if (n == QLatin1String("numberonly"))
        return parseBool(value, b) ? (setNumberOnly(b), true) : badValue();
    if (n == QLatin1String("readonly")) return parseBool(value, b) ? (setReadOnly(b), true) : badValue();
    if (n == QLatin1String("password")) return parseBool(value, b) ? (setPassword(b), true) : badValue();
    return Control::setAttribute(name, value);
}

// ---------------------------------------------------------------- Slider

Slider::Slider() = default;
QString Slider::className() const { return QStringLiteral("Slider"); }

// A drag raises kMoveValueChanged on each move and one kValueChanged on release. valueChanged
// covers keyboard, wheel and page clicks, and it raises only while the handle is not held, so a
// drag does not report twice. syncing_ silences it during syncWidget.
QWidget* Slider::createWidget(QWidget* parent) {
    auto* w = new Hosted<QSlider>(this, parent, false);
    w->setFocusPolicy(Qt::StrongFocus);
    QObject::connect(w, &QSlider::sliderMoved, w, [this](int v) {
        value_ = v;
        raise(notify::kMoveValueChanged, v);
    });
    QObject::connect(w, &QSlider::sliderReleased, w, [this, w] {
        value_ = w->value();
        raise(notify::kValueChanged, value_);
    });
    QObject::connect(w, &QSlider::valueChanged, w, [this, w](int v) {
        if (syncing_) return;
        value_ = v;
        if (!w->isSliderDown()) raise(notify::kValueChanged, v);
    });
    return w;
}

void Slider::syncWidget() {
    Control::syncWidget();
    auto* s = dynamic_cast<QSlider*>(existingWidget());
    if (!s) return;
    // setRange and setValue can both emit valueChanged; without the flag a programmatic change
    // would be raised as kValueChanged.
    syncing_ = true;
    s->setOrientation(horizontal_ ? Qt::Horizontal : Qt::Vertical);
    s->setRange(min_, max_);
    s->setSingleStep(step_);
    // The page step is a tenth of the range, but never below the single step: range 0..100 with
    // step 1 gives 10; range 0..5 with step 2 gives 0, raised to 2.
    s->setPageStep(std::max(step_, (max_ - min_) / 10));
    s->setValue(value_);
    QString sheet = themeSheet(ThemePart::Slider, scale());
    if (foreColor_) {
        // As the edit's colours: over the theme's filled part in every state.
        sheet += QStringLiteral("QSlider::sub-page:horizontal:enabled, QSlider::sub-page:horizontal:disabled"
                                "{background:%1;}"
                                "QSlider::add-page:vertical:enabled, QSlider::add-page:vertical:disabled"
                                "{background:%1;}")
                     .arg(cssColour(foreColor_));
    }
    applyStyleSheet(s, sheet);
    syncing_ = false;
}

// A minimum above the maximum drags the maximum along, then the value is clamped: with 0..10 and
// value 5, setMinValue(20) gives 20..20 and value 20.
void Slider::setMinValue(int v) {
    min_ = v;
    if (max_ < min_) max_ = min_;
    value_ = std::clamp(value_, min_, max_);
    syncWidget();
}

// The same in the other direction: with 0..10, setMaxValue(-5) gives -5..-5 and value -5.
void Slider::setMaxValue(int v) {
    max_ = v;
    if (min_ > max_) min_ = max_;
    value_ = std::clamp(value_, min_, max_);
    syncWidget();
}

// Unlike the "value" attribute, this clamps to the current range.
void Slider::setValue(int v) {
    value_ = std::clamp(v, min_, max_);
    syncWidget();
}

// Steps of zero or less become 1.
void Slider::setStep(int step) {
    step_ = std::max(1, step);
    syncWidget();
}

void Slider::setHorizontal(bool on) {
    horizontal_ = on;
    syncWidget();
}

void Slider::setForeColor(Argb c) {
    foreColor_ = c;
    syncWidget();
}

bool Slider::handleEvent(QEvent* e) { return Control::handleEvent(e); }

bool Slider::setAttribute(const QString& name, const QString& value) {
    const QString n = name.toLower();
    int v;
    bool b;
    Argb c;
    if (n == QLatin1String("min")) return parseInt(value, v) ? (setMinValue(v), true) : badValue();
    if (n == QLatin1String("max")) return parseInt(value, v) ? (setMaxValue(v), true) : badValue();
    // Widens the range instead of clamping: with 0..100, value="150" sets the maximum to 150; a
    // later max="120" then clamps the value to 120.
    if (n == QLatin1String("value")) {
        if (!parseInt(value, v)) return badValue();
        // The range may follow the value in the layout: keep it unclamped until then.
        value_ = v;
        if (value_ > max_) max_ = value_;
        if (value_ < min_) min_ = value_;
        syncWidget();
        return true;
    }
    if (n == QLatin1String("step")) return parseInt(value, v) ? (setStep(v), true) : badValue();
    if (n == QLatin1String("hor")) return parseBool(value, b) ? (setHorizontal(b), true) : badValue();
    if (n == QLatin1String("forecolor"))
        return parseColor(value, c) ? (setForeColor(c), true) : badValue();
    return Control::setAttribute(name, value);
}

// ---------------------------------------------------------------- ColorPalette

ColorPalette::ColorPalette() { setSelectColor(colour_); }
QString ColorPalette::className() const { return QStringLiteral("ColorPalette"); }

// Alpha is forced opaque. getHsvF gives a hue of -1 for greys, so the hue is kept and the marker
// stays in its column when a grey is chosen.
void ColorPalette::setSelectColor(Argb colour) {
    colour_ = colour | 0xFF000000u;
    float h, s, v;
    toQColor(colour_).getHsvF(&h, &s, &v);
    if (h >= 0) hue_ = h;
    sat_ = s;
    val_ = v;
    invalidate();
}

// A negative height becomes 0, which means no brightness bar.
void ColorPalette::setBarHeight(int h) {
    barHeight_ = std::max(0, h);
    invalidate();
}

bool ColorPalette::setAttribute(const QString& name, const QString& value) {
    const QString n = name.toLower();
    if (n == QLatin1String("barheight")) {
        int v;
        return parseInt(value, v) ? (setBarHeight(v), true) : badValue();
    }
    if (n == QLatin1String("selectcolor")) {
        Argb c;
        return parseColor(value, c) ? (setSelectColor(c), true) : badValue();
    }
    return Control::setAttribute(name, value);
}

namespace {
struct PaletteRects {
    QRect field, bar;
};
// The 6-unit gap exists only when a bar is shown, and the field keeps at least 1 pixel of height.
// Example at scale 1, a 150-high rect at top 0 with bar 12: the bar covers rows 138..149, the gap
// rows 132..137, and the field rows 0..131.
PaletteRects paletteRects(const QRect& r, int barHeight, double scale) {
    const int bar = static_cast<int>(std::lround(barHeight * scale));
    const int gap = bar > 0 ? static_cast<int>(std::lround(6 * scale)) : 0;
    PaletteRects pr;
    pr.field = QRect(r.left(), r.top(), r.width(), std::max(1, r.height() - bar - gap));
    pr.bar = QRect(r.left(), r.bottom() - bar + 1, r.width(), bar);
    return pr;
}
} // namespace

// The field is a hue gradient at the current brightness, overlaid with the same-brightness grey
// going from transparent at the top to opaque at the bottom: full saturation at the top, grey at
// the bottom. save/restore keeps the rounded clip off the marker and the bar.
void ColorPalette::paint(QPainter& p) {
    paintBkColor(p);
    const PaletteRects pr = paletteRects(localRect(), barHeight_, scale());
    const double round = 4 * scale();
    // Hue across, saturation down, at the chosen brightness.
    QLinearGradient hue(pr.field.topLeft(), pr.field.topRight());
    // Capping the last stop below 1 keeps every hue under a full turn, so the band ends on the
    // same red it starts with.
    for (int i = 0; i <= 6; ++i) hue.setColorAt(i / 6.0, QColor::fromHsvF(std::min(i / 6.0, 0.9999), 1, val_));
    QPainterPath clip;
    clip.addRoundedRect(pr.field, round, round);
    p.save();
    p.setClipPath(clip);
    p.fillRect(pr.field, hue);
    QLinearGradient sat(pr.field.topLeft(), pr.field.bottomLeft());
    const QColor grey = QColor::fromHsvF(0, 0, val_);
    sat.setColorAt(0, QColor(grey.red(), grey.green(), grey.blue(), 0));
    sat.setColorAt(1, grey);
    p.fillRect(pr.field, sat);
    p.restore();
    // Marker.
    const double r = 6 * scale();
    // x follows hue_ and y follows 1 - sat_, so full saturation is at the top. Both are clamped
    // inward by the marker radius, so the ring stays inside the field: hue 0 puts the centre at
    // left + r.
    const QPointF m(std::clamp(pr.field.left() + hue_ * pr.field.width(), pr.field.left() + r, pr.field.right() - r),
                    std::clamp(pr.field.top() + (1 - sat_) * pr.field.height(), pr.field.top() + r,
                               pr.field.bottom() - r));
    p.setBrush(Qt::NoBrush);
    // A wide black ring under a thin white one stays visible on both light and dark parts of the
    // field.
    p.setPen(QPen(Qt::black, 3 * scale()));
    p.drawEllipse(m, r, r);
    p.setPen(QPen(Qt::white, 1.5 * scale()));
    p.drawEllipse(m, r, r);
    // The bar runs from black to the chosen hue and saturation at full brightness, and a white
    // tick marks val_.
    if (pr.bar.height() > 0) {
        QLinearGradient val(pr.bar.topLeft(), pr.bar.topRight());
        val.setColorAt(0, Qt::black);
        val.setColorAt(1, QColor::fromHsvF(hue_ >= 1 ? 0.9999 : hue_, sat_, 1));
        QPainterPath bar;
        bar.addRoundedRect(pr.bar, round, round);
        p.fillPath(bar, val);
        const double x = pr.bar.left() + val_ * pr.bar.width();
        p.setPen(QPen(Qt::white, 2 * scale()));
        p.drawLine(QPointF(x, pr.bar.top() - 2 * scale()), QPointF(x, pr.bar.bottom() + 2 * scale()));
    }
    paintBorder(p);
}

// dragBar_, chosen at press, decides whether the point sets brightness or hue and saturation, so a
// drag that strays across the gap keeps changing the same thing. The max(1, …) divisors avoid
// division by zero. Example: field left 0, width 200, top 0, height 132, point (50,33) gives hue
// 0.25 and sat 0.75. Nothing is raised here.
void ColorPalette::pickAt(const QPoint& pt) {
    const PaletteRects pr = paletteRects(localRect(), barHeight_, scale());
    if (dragBar_) {
        val_ = std::clamp(double(pt.x() - pr.bar.left()) / std::max(1, pr.bar.width()), 0.0, 1.0);
    } else {
        hue_ = std::clamp(double(pt.x() - pr.field.left()) / std::max(1, pr.field.width()), 0.0, 0.9999);
        sat_ = std::clamp(1.0 - double(pt.y() - pr.field.top()) / std::max(1, pr.field.height()), 0.0, 1.0);
    }
    colour_ = fromQColor(QColor::fromHsvF(hue_, sat_, val_)) | 0xFF000000u;
    invalidate();
}

// A left press starts the drag and records pressColour_. Moves update the colour only while
// dragging. A left release picks the final point and raises kColorChanged only if the colour
// differs from the one at press. Everything else goes to Control.
bool ColorPalette::handleEvent(QEvent* e) {
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() != Qt::LeftButton) break;
        const PaletteRects pr = paletteRects(localRect(), barHeight_, scale());
        const QPoint pt = me->position().toPoint();
        // The bar also takes presses up to 3 scaled pixels above it, in the gap.
        dragBar_ = pr.bar.height() > 0 && pt.y() >= pr.bar.top() - static_cast<int>(3 * scale());
        dragging_ = true;
        pressColour_ = colour_;
        pickAt(pt);
        return true;
    }
    case QEvent::MouseMove:
        if (dragging_) {
            pickAt(static_cast<QMouseEvent*>(e)->position().toPoint());
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (dragging_ && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
            dragging_ = false;
            pickAt(static_cast<QMouseEvent*>(e)->position().toPoint());
            if (colour_ != pressColour_) raise(notify::kColorChanged, colour_);
            return true;
        }
        break;
    default:
        break;
    }
    return Control::handleEvent(e);
}

} // namespace kavrel::skin
