/*
 * Custom skin controls and the factories that hand them to the layout builder. CCircleProgressUI
 * paints a round progress ring; CDeviceKeyButtonUI paints a device key from cached layers, with a
 * light whose colour and level can be set from any thread and are read at paint time; CChartViewUI
 * draws its items as a pie with a legend or as image columns; CWndUI keeps a foreign widget over
 * its own rectangle. registerCustomControls puts the classes in the builder's registry,
 * createCustomControl answers two short tag names, and createMainWindowControl turns the main
 * window's page class names into their sub-layout files.
 */
#include "kavrel/ui/controls.h"

#include "kavrel/os/diag.h"
#include "kavrel/skin/builder.h"
#include "kavrel/skin/containers.h"
#include "kavrel/skin/render.h"
#include "kavrel/skin/resources.h"
#include "kavrel/skin/window.h"

#include <QAbstractTextDocumentLayout>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

namespace kavrel::ui {

namespace {

// Theme accent, used when a skin gives a ring no foreground colour.
constexpr skin::Argb kAccent = 0xFF00B4FF;
// Theme text colour for labels of a chart without a text colour.
constexpr skin::Argb kDefaultText = 0xFFE3E6EC;

// Skin attribute and class names are matched without regard to case.
bool isName(const QString& name, const char* what) {
    return name.compare(QLatin1String(what), Qt::CaseInsensitive) == 0;
}

} // namespace

// ---------------------------------------------------------------- CCircleProgressUI

CCircleProgressUI::CCircleProgressUI() = default;
CCircleProgressUI::~CCircleProgressUI() = default;
QString CCircleProgressUI::className() const { return QStringLiteral("CircleProgress"); }

// The share of a full turn, truncated and clamped to 0..360: with min 0, max 200 and value 50 the
// sweep is 90 degrees. An empty or inverted range gives 0.
int CCircleProgressUI::sweepDegrees() const {
    const int range = maxValue() - minValue();
    if (range <= 0) return 0;
    const double sweep = std::trunc(double(value()) / double(range) * 360.0);
    return static_cast<int>(std::clamp(sweep, 0.0, 360.0));
}

void CCircleProgressUI::paintBkColor(QPainter& p) {
    // A background colour whose alpha byte is zero draws nothing.
    if (!(bkColor() >> 24)) return;
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(skin::toQColor(bkColor()));
    p.drawEllipse(QRectF(localRect()));
    p.restore();
}

// The filled pie under a white inner disc inset by 10 scaled pixels leaves only a ring of the
// progress colour visible.
void CCircleProgressUI::paintForeColor(QPainter& p) {
    const QRectF r(localRect());
    p.save();
    p.setPen(Qt::NoPen);
    if (const int sweep = sweepDegrees(); sweep > 0) {
        p.setBrush(skin::toQColor(foreColor() ? foreColor() : kAccent));
        // Qt counts angles counter-clockwise from 3 o'clock: the bottom is -90 degrees and a
        // clockwise sweep is negative.
        p.drawPie(r, -90 * 16, -sweep * 16);
    }
    // When the control is 20 scaled pixels or less across, the inner disc is skipped and the whole
    // pie shows.
    const double inset = scaled(10);
    const QRectF centre = r.adjusted(inset, inset, -inset, -inset);
    if (centre.width() > 0 && centre.height() > 0) {
        p.setBrush(QColor(255, 255, 255, 255));
        p.drawEllipse(centre);
    }
    p.restore();
}

// ---------------------------------------------------------------- CDeviceKeyButtonUI

namespace {

// Key pictures that do not depend on the label (the background under the light, the light's
// shape) are shared by the keys of the same size and look. UI thread only.
QHash<QString, QImage>& sharedKeyPictures() {
    // Keyed by a string of everything the picture depends on, so equal looks reuse one image.
    static QHash<QString, QImage> pictures;
    return pictures;
}

template <class Draw>
QImage sharedKeyPicture(const QString& key, Draw&& draw) {
    QHash<QString, QImage>& pictures = sharedKeyPictures();
    // A hit returns the stored image; QImage shares its data, so the copy is cheap.
    if (auto it = pictures.constFind(key); it != pictures.constEnd()) return *it;
    // Old looks (another window scale, a restyled skin) are dropped wholesale; the keys keep
    // the pictures they use.
    if (pictures.size() >= 256) pictures.clear();
    return *pictures.insert(key, draw());
}

// A transparent picture of `size` layout pixels for a device pixel ratio.
QImage emptyPicture(const QSizeF& size, qreal dpr) {
    // Rounded up, so a 30.5 x 20 picture at a ratio of 1.5 gets 46 x 30 device pixels.
    QImage img(QSize(static_cast<int>(std::ceil(size.width() * dpr)), static_cast<int>(std::ceil(size.height() * dpr))),
               QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    return img;
}

// x x a / 255 for the four 8-bit channels of x, rounded (the source-in product of the painter).
constexpr std::uint32_t byteMul(std::uint32_t x, std::uint32_t a) {
    // Red and blue are multiplied in one go in the low and high halves; adding the product shifted
    // by 8 and 0x80 before the final shift divides by 255 with rounding. For a channel of 255 and
    // a of 255: 65025 + 254 + 128 = 65407, shifted by 8 gives 255.
    std::uint32_t rb = (x & 0xFF00FFu) * a;
    rb = ((rb + ((rb >> 8) & 0xFF00FFu) + 0x800080u) >> 8) & 0xFF00FFu;
    // Alpha and green are shifted down to the same positions; the final mask keeps them in the
    // upper byte of each half, which undoes the shift without another one.
    std::uint32_t ag = ((x >> 8) & 0xFF00FFu) * a;
    ag = (ag + ((ag >> 8) & 0xFF00FFu) + 0x800080u) & 0xFF00FF00u;
    return ag | rb;
}

// One scratch picture per light size for the tinted light of the key being painted.
QImage& tintScratch(const QSize& size) {
    // Up to eight sizes are kept; the ninth size clears the list, so a returned reference is used
    // only before the next call.
    static std::vector<QImage> scratch;
    for (QImage& img : scratch)
        if (img.size() == size) return img;
    if (scratch.size() >= 8) scratch.clear();
    // The new picture's pixels are not filled; paintLight writes every pixel before drawing it.
    scratch.emplace_back(size, QImage::Format_ARGB32_Premultiplied);
    return scratch.back();
}

} // namespace

// What a key's pictures are drawn from: any change redraws them.
struct CDeviceKeyButtonUI::Layers {
    // A snapshot of every input of the cached pictures; comparing it with the previous one decides
    // whether they are drawn again.
    struct Look {
        QSize size;
        qreal dpr = 0;
        double scale = 0;
        bool enabled = false, hot = false, pushed = false, focused = false, marker = false;
        skin::Argb bk = 0, text = 0, disabledText = 0, border = 0, hotBorder = 0;
        int borderSize = 0, borderRound = 0;
        unsigned align = 0;
        QMargins padding;
        QString label;
        QFont font;
        // Background, status (normal, hot, pushed, focused, disabled), fore, marker and light.
        QString images[9];
        bool changeColorOn = false;
        std::uint32_t changeColor = 0;
        int changeAlpha = 0;
        bool operator==(const Look&) const = default;
    };
    // The look the pictures in this record were drawn from.
    Look look;
    // False until the first drawing, so a default look never counts as current.
    bool drawn = false;
    QImage under;          // background, background image, status and fore images
    QImage over;           // marker, text and border
    QImage lightShape;     // the coverage of the light image, device pixels
    QRectF lightTarget;    // where the light goes, layout pixels
};

CDeviceKeyButtonUI::CDeviceKeyButtonUI() = default;
CDeviceKeyButtonUI::~CDeviceKeyButtonUI() = default;
QString CDeviceKeyButtonUI::className() const { return QStringLiteral("DeviceKeyButton"); }

// The two picture attributes redraw the key; everything not named here goes to the button.
bool CDeviceKeyButtonUI::setAttribute(const QString& name, const QString& value) {
    if (isName(name, "lightimage")) {
        setLightImage(value);
        return true;
    }
    if (isName(name, "keysetimage")) {
        setKeySetImage(value);
        return true;
    }
    if (isName(name, "gmnametextcolor")) return true;   // accepted for old skins, no effect
    return skin::Button::setAttribute(name, value);
}

void CDeviceKeyButtonUI::setLightImage(const QString& image) {
    lightImage_ = image;
    invalidate();
}

void CDeviceKeyButtonUI::setKeySetImage(const QString& image) {
    keySetImage_ = image;
    invalidate();
}

// Only stores the values, with no invalidate, so the light changes at the next paint. Each value
// is stored on its own, so a paint running at the same time may see some values from this call and
// some from the previous one.
void CDeviceKeyButtonUI::SetLightState(std::uint32_t colour, int level, int show) {
    lightColor_.store(colour, std::memory_order_relaxed);
    lightLevel_.store(level, std::memory_order_relaxed);
    lightShown_.store(show != 0, std::memory_order_relaxed);
}

void CDeviceKeyButtonUI::SetKeySetHidden(bool hidden) {
    // An unchanged state returns before invalidate, so repeated calls cause no repaint.
    if (keySetHidden_ == hidden) return;
    keySetHidden_ = hidden;
    invalidate();
}

// Drops every cached background and light shape, for example when the skin changes; the next paint
// of each key rebuilds them.
void CDeviceKeyButtonUI::dropSharedPictures() { sharedKeyPictures().clear(); }

void CDeviceKeyButtonUI::paint(QPainter& p) {
    // Keys without a light (the key-assignment page) are repainted only when they change: they
    // are drawn as they stand.
    if (lightImage_.isEmpty() || localRect().isEmpty()) {
        skin::Button::paint(p);
        return;
    }
    // The light is drawn between the two cached layers, so it lies above the background but below
    // the marker, text and border.
    updateLayers(p);
    p.drawImage(QPointF(0, 0), layers_->under);
    if (isLightShown()) paintLight(p);
    p.drawImage(QPointF(0, 0), layers_->over);
}

// Collects the current look and returns at once when it equals the last one drawn; otherwise
// redraws the per-key overlay and fetches the background and light shape from the shared cache.
void CDeviceKeyButtonUI::updateLayers(QPainter& p) {
    if (!layers_) layers_ = std::make_unique<Layers>();
    const QWidget* w = existingWidget();
    Layers::Look look;
    look.size = localRect().size();
    // Without a paint device the ratio is taken as 1.
    look.dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    look.scale = scale();
    look.enabled = w && w->isEnabled();
    look.hot = isHot();
    look.pushed = isPushed();
    look.focused = hasFocus();
    look.marker = !keySetHidden_;
    look.bk = currentBkColor();
    look.text = currentTextColor();
    look.disabledText = disabledTextColor();
    look.border = borderColor();
    look.hotBorder = hotBorderColor();
    look.borderSize = borderSize();
    look.borderRound = borderRound();
    look.align = textAlign();
    look.padding = textPadding();
    look.label = displayText();
    look.font = skin::fontFor(font(), look.scale);
    look.images[0] = bkImage();
    look.images[1] = normalImage();
    look.images[2] = hotImage();
    look.images[3] = pushedImage();
    look.images[4] = focusedImage();
    look.images[5] = disabledImage();
    look.images[6] = foreImage();
    look.images[7] = keySetImage_;
    look.images[8] = lightImage_;
    look.changeColorOn = isChangeColorEnabled();
    look.changeColor = changeColor();
    look.changeAlpha = changeAlpha();
    // Light colour, level and visibility are not part of the look: a light change repaints without
    // rebuilding any picture.
    if (layers_->drawn && layers_->look == look) return;

    Layers& l = *layers_;
    const QPainter::RenderHints hints = p.renderHints();
    const QSizeF size = look.size;
    // The background's key leaves out the label, the marker and the border: keys of one size
    // share it.
    QString under = QStringLiteral("under");
    // Each value is appended after a '|' separator, strings as they are and numbers in decimal, so
    // values that run together still give different keys.
    const auto add = [](QString& key, const auto& v) {
        key += QLatin1Char('|');
        if constexpr (std::is_convertible_v<decltype(v), QString>) key += v;
        else key += QString::number(v);
    };
    for (const auto v : {look.size.width(), look.size.height()}) add(under, v);
    for (const auto v : {look.dpr, look.scale}) add(under, v);
    for (const auto v : {look.enabled, look.hot, look.pushed, look.focused, look.changeColorOn}) add(under, int(v));
    for (const auto v : {look.bk, look.changeColor}) add(under, v);
    for (const auto v : {look.borderRound, look.changeAlpha}) add(under, v);
    // Only the first seven images: the marker and light are drawn in their own layers and stay out
    // of the shared background.
    for (int i = 0; i < 7; ++i) add(under, look.images[i]);
    l.under = sharedKeyPicture(under, [&] {
        QImage img = emptyPicture(size, look.dpr);
        QPainter lp(&img);
        lp.setRenderHints(hints);
        paintBkColor(lp);
        paintBkImage(lp);
        // The base class's status image, not this class's override, so the light and marker are
        // not baked into the shared background.
        skin::Button::paintStatusImage(lp);
        return img;
    });

    // Marker, text and border depend on the key's own label and marker state, so this layer is
    // drawn for each key and not shared.
    l.over = emptyPicture(size, look.dpr);
    {
        QPainter lp(&l.over);
        lp.setRenderHints(hints);
        paintMarker(lp);
        paintText(lp);
        paintBorder(lp);
    }

    // The light's shape as the renderer tints it: the image drawn in white at full strength.
    l.lightShape = QImage();
    if (const std::optional<skin::ImageSpec> spec = skin::parseImageString(lightImage_)) {
        QRectF target(QPointF(0, 0), size);
        // A destination in the image string is given in unscaled layout units and is multiplied by
        // the window scale; without one the light covers the whole key.
        if (!spec->dest.isNull())
            target = QRectF(spec->dest.x() * look.scale, spec->dest.y() * look.scale, spec->dest.width() * look.scale,
                            spec->dest.height() * look.scale);
        l.lightTarget = target;
        if (target.width() > 0 && target.height() > 0) {
            QString key = QStringLiteral("light");
            add(key, lightImage_);
            for (const auto v : {target.x(), target.y(), target.width(), target.height(), look.dpr, look.scale})
                add(key, v);
            const QRect local = localRect();
            // The shape's key holds the image and the scaled target but no label or state, so
            // every key with the same light geometry shares one shape.
            l.lightShape = sharedKeyPicture(key, [&] {
                QImage img = emptyPicture(target.size(), look.dpr);
                bool drawn = false;
                {
                    QPainter lp(&img);
                    lp.setRenderHints(hints);
                    lp.translate(-target.topLeft());
                    // Drawn translated so the target's top-left lands at the picture's origin,
                    // white at level 255.
                    drawn = skin::drawImageString(lp, local, lightImage_, 0xFFFFFFu, 255, true, look.scale);
                }
                // Only the coverage is kept; it is drawn over the target as it stands.
                img.setDevicePixelRatio(1.0);
                // A drawing that failed yields a null shape, which paintLight skips.
                return drawn ? img.convertToFormat(QImage::Format_Alpha8) : QImage();
            });
        }
    }
    l.look = std::move(look);
    l.drawn = true;
}

void CDeviceKeyButtonUI::paintLight(QPainter& p) {
    const QImage& shape = layers_->lightShape;
    if (shape.isNull()) return;
    // The level is clamped to 0..255, and level 0 draws nothing.
    const int level = std::clamp(lightLevel(), 0, 255);
    if (level == 0) return;
    // The light colour at the light level where the shape is, weighted by the shape's coverage.
    const std::uint32_t colour = byteMul(skin::fromPreviewColor(lightColor(), 255).rgba(), static_cast<std::uint32_t>(level));
    // A table of the scaled colour at each of the 256 coverage values turns the per-pixel work
    // into one lookup.
    std::uint32_t byCoverage[256];
    for (std::uint32_t a = 0; a < 256; ++a) byCoverage[a] = byteMul(colour, a);
    QImage& tinted = tintScratch(shape.size());
    const int width = shape.width(), height = shape.height();
    const qsizetype fromStride = shape.bytesPerLine(), toStride = tinted.bytesPerLine();
    const uchar* from = shape.constBits();
    uchar* to = tinted.bits();
    for (int y = 0; y < height; ++y, from += fromStride, to += toStride) {
        // The shape holds one byte per pixel, the scratch picture four; each row is walked with
        // its own stride, as rows may be padded.
        auto* row = reinterpret_cast<std::uint32_t*>(to);
        for (int x = 0; x < width; ++x) row[x] = byCoverage[from[x]];
    }
    p.drawImage(layers_->lightTarget, tinted);
}

// Draws the key-set image unless it is hidden or there is none.
void CDeviceKeyButtonUI::paintMarker(QPainter& p) {
    // The toolkit multiplies an untinted image's fade by alpha, so the marker is drawn at full
    // alpha to appear as the skin drew it.
    if (!keySetHidden_ && !keySetImage_.isEmpty())
        skin::drawImageString(p, localRect(), keySetImage_, 0, 255, false, scale());
}

// Paints in one pass what the cached path paints in layers: status image, then the light tinted by
// its colour at the clamped level, then the marker.
void CDeviceKeyButtonUI::paintStatusImage(QPainter& p) {
    skin::Button::paintStatusImage(p);
    const QRect r = localRect();
    if (isLightShown() && !lightImage_.isEmpty()) {
        const int level = std::clamp(lightLevel(), 0, 255);
        skin::drawImageString(p, r, lightImage_, lightColor(), level, true, scale());
    }
    paintMarker(p);
}

// ---------------------------------------------------------------- CChartViewUI

CChartViewUI::CChartViewUI() = default;
CChartViewUI::~CChartViewUI() = default;
QString CChartViewUI::className() const { return QStringLiteral("ChartView"); }

// Colours repeat every 18 indices; a negative index wraps as well, -1 giving 17. The alpha byte is
// always set to opaque.
std::uint32_t CChartViewUI::chartColor(int index) {
    static constexpr std::uint32_t kColors[18] = {
        0xF5963F, 0x015AFF, 0xC0F46A, 0x6AEAF5, 0x977BFC, 0x3FF5A2, 0xFC909D, 0xFC90D2, 0xCBB07F,
        0x71C4F4, 0x85C2A2, 0x1717BD, 0xB317BD, 0xBD1761, 0xBD2B17, 0x4C8812, 0x127988, 0x122688,
    };
    const int i = ((index % 18) + 18) % 18;
    return 0xFF000000u | kColors[i];
}

bool CChartViewUI::setAttribute(const QString& name, const QString& value) {
    // The chart's own names are unknown to the base; everything else (font included) is the
    // base's, so the base attributes apply as usual.
    int n = 0;
    if (isName(name, "view")) {
        // Only the value "histpgram" selects the histogram; any other value selects the pie.
        setView(value.compare(QLatin1String("histpgram"), Qt::CaseInsensitive) == 0 ? Histogram : Pie);
        return true;
    }
    if (isName(name, "shadowimage")) {
        shadowImage_ = value;
        invalidate();
        return true;
    }
    if (isName(name, "pillarimage")) {
        pillarImage_ = value;
        invalidate();
        return true;
    }
    if (isName(name, "shadowimageheight")) {
        // A value that does not parse as an integer rejects the attribute and keeps the previous
        // height.
        if (!skin::parseInt(value, n)) return false;
        shadowImageHeight_ = n;
        invalidate();
        return true;
    }
    if (isName(name, "pillarimagewidth")) {
        if (!skin::parseInt(value, n)) return false;
        pillarImageWidth_ = n;
        invalidate();
        return true;
    }
    if (isName(name, "showhtml")) {
        // Only "true", in any case, turns these flags on; any other value turns them off.
        showHtml_ = value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        invalidate();
        return true;
    }
    if (isName(name, "showtext")) {
        showText_ = value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        invalidate();
        return true;
    }
    return skin::Control::setAttribute(name, value);
}

void CChartViewUI::AddItem(const QString& label, double value) {
    items_.push_back({label, value});
    invalidate();
}

void CChartViewUI::RemoveAllItems() {
    items_.clear();
    invalidate();
}

void CChartViewUI::setView(View v) {
    view_ = v;
    invalidate();
}

// The base draws background and border first; an empty chart stops there.
void CChartViewUI::paint(QPainter& p) {
    skin::Control::paint(p);
    if (items_.empty()) return;
    if (view_ == Histogram)
        DoPaintHistogram(p);
    else
        DoPaintPie(p);
}

void CChartViewUI::drawLabel(QPainter& p, const QRect& rect, const QString& label, bool centred) {
    // A text colour of zero falls back to the theme text colour.
    skin::Argb colour = isEnabled() ? textColor() : disabledTextColor();
    if (!colour) colour = kDefaultText;
    // With HTML on, the label is laid out as rich text at the control's scaled font, centred
    // vertically (and horizontally when asked), and clipped to the rectangle.
    if (showHtml_) {
        QTextDocument doc;
        doc.setDefaultFont(skin::fontFor(font(), scale()));
        doc.setDocumentMargin(0);
        doc.setHtml(label);
        const QSizeF size = doc.size();
        const double x = centred ? rect.left() + (rect.width() - size.width()) / 2 : rect.left();
        const double y = rect.top() + (rect.height() - size.height()) / 2;
        p.save();
        p.setClipRect(rect, Qt::IntersectClip);
        p.translate(x, y);
        QAbstractTextDocumentLayout::PaintContext ctx;
        ctx.palette.setColor(QPalette::Text, skin::toQColor(colour));
        doc.documentLayout()->draw(&p, ctx);
        p.restore();
        return;
    }
    p.save();
    p.setFont(skin::fontFor(font(), scale()));
    p.setPen(skin::toQColor(colour));
    const int flags = Qt::TextSingleLine | Qt::AlignVCenter | (centred ? Qt::AlignHCenter : Qt::AlignLeft);
    p.drawText(rect, flags, label);
    p.restore();
}

// The legend takes 100 scaled pixels on the right. With 300 x 200 at scale 1 the pie diameter is
// min(300 - 110, 200 - 10) = 190 at (5, 5), and three legend rows start at (190 - 66) / 2 = 62.
void CChartViewUI::DoPaintPie(QPainter& p) {
    const QRect rc = localRect();
    const int legend = showText_ ? scaled(100) : 0;
    const int square = scaled(18), step = scaled(22), gap5 = scaled(5), gap10 = scaled(10);
    const int n = static_cast<int>(items_.size());
    const int b = rc.width() - (legend + gap10);
    const int c = rc.height() - gap10;
    const int d = std::min(b, c);
    if (d <= 0) return;
    const int x0 = rc.left() + (b - d) / 2 + gap5;
    const int y0 = rc.top() + (c - d) / 2 + gap5;
    // A legend taller than the control starts at the top margin instead of a negative offset.
    int ly = std::max(rc.top() + (c - step * n) / 2, rc.top() + gap5);

    p.save();
    p.setPen(Qt::NoPen);
    // Two translucent discs, 4 and 1 pixels larger than the pie, draw a soft halo behind it.
    p.setBrush(QColor(30, 30, 30, 30));
    p.drawEllipse(QRectF(x0 - 4, y0 - 4, d + 8, d + 8));
    p.setBrush(QColor(100, 100, 100, 100));
    p.drawEllipse(QRectF(x0 - 1, y0 - 1, d + 2, d + 2));

    double total = 0;
    for (const Item& item : items_) total += item.value;
    double start = 0;
    // Each slice's angle is its share of the total; a total of zero or less draws no slices.
    for (int i = 0; i < n && total > 0; ++i) {
        const double sweep = items_[i].value / total * 360.0;
        p.setBrush(skin::toQColor(chartColor(i)));
        // Clockwise from 3 o'clock, as the slices run.
        p.drawPie(QRectF(x0, y0, d, d), static_cast<int>(std::lround(-start * 16)),
                  static_cast<int>(std::lround(-sweep * 16)));
        start += sweep;
    }
    p.restore();

    if (!showText_) return;
    for (int i = 0; i < n; ++i, ly += step) {
        const QRect box(x0 + d + gap10, ly, square, square);
        // Rows outside the control are skipped, but ly still advances, so the rows that remain
        // keep their places.
        if (!rc.intersects(box)) continue;
        p.fillRect(box, skin::toQColor(chartColor(i)));
        const QRect text(box.right() + 1 + gap5, ly, std::max(0, rc.right() - box.right() - gap5), square);
        drawLabel(p, text, items_[i].label, false);
    }
}

// Columns stand on a baseline 25 scaled pixels above the bottom when labels are shown, over an
// optional shadow strip ending at that baseline.
void CChartViewUI::DoPaintHistogram(QPainter& p) {
    const QRect rc = localRect();
    const int t = showText_ ? scaled(25) : 0;
    const int bottom = rc.top() + rc.height();
    if (!shadowImage_.isEmpty()) {
        const int h = scaled(shadowImageHeight_);
        if (!skin::drawImageString(p, QRect(rc.left(), bottom - t - h, rc.width(), h), shadowImage_,
                                   0, 255, false, scale()))
            shadowImage_.clear();   // not tried again
    }
    double max = 0;
    for (const Item& item : items_) max = std::max(max, item.value);
    const int n = static_cast<int>(items_.size());
    const int pw = scaled(pillarImageWidth_);
    // Spacing g = (width / pillar width) x 2; a pillar width of 0 has no such spacing, so the
    // columns are then spread evenly over the width.
    const int g = pw > 0 ? (rc.width() / pw) * 2 : rc.width() / (n + 1);
    int x = g;
    for (const Item& item : items_) {
        if (!pillarImage_.isEmpty() && pw > 0 && max > 0) {
            // Heights are proportional to the largest value and truncated, so the largest item
            // fills the height above the label band.
            const int h = static_cast<int>(std::trunc((rc.height() - t) * (item.value / max)));
            const QRect column(rc.left() + x, bottom - t - h, pw, h);
            if (h > 0 && !skin::drawImageString(p, column, pillarImage_, 0, 255, false, scale()))
                pillarImage_.clear();
        }
        if (showText_) {
            // Each label spans the spacing on both sides of its column and is centred under it.
            const QRect text(QPoint(rc.left() + x - g, bottom - t), QPoint(rc.left() + x + pw + g - 1, bottom - 1));
            drawLabel(p, text, item.label, true);
        }
        x += g + pw;
    }
}

// ---------------------------------------------------------------- CWndUI

CWndUI::CWndUI() = default;
CWndUI::~CWndUI() = default;
QString CWndUI::className() const { return QStringLiteral("Wnd"); }

// The widget is placed at once, and again on every later change of this control's geometry or
// visibility.
void CWndUI::setHostedWindow(QWidget* window) {
    hosted_ = window;
    placeHosted();
}

void CWndUI::setVisible(bool visible) {
    skin::Control::setVisible(visible);
    placeHosted();
}

void CWndUI::geometryChanged(const QRect& windowRect) {
    skin::Control::geometryChanged(windowRect);
    placeHosted();
}

void CWndUI::visibilityChanged(bool visibleOnScreen) {
    skin::Control::visibilityChanged(visibleOnScreen);
    placeHosted();
}

// Keeps the hosted widget over this control's rectangle and visible only while the control is on
// screen.
void CWndUI::placeHosted() {
    if (!hosted_) return;
    if (skin::Window* w = window(); w && w->widget()) {
        QWidget* host = w->widget();
        QRect r = rect();
        // A widget outside the host window is placed in screen coordinates.
        if (!host->isAncestorOf(hosted_)) {
            r.translate(host->mapToGlobal(QPoint(0, 0)));
        } else if (QWidget* parent = hosted_->parentWidget(); parent && parent != host) {
            // A widget nested under another child of the host is placed in that parent's
            // coordinates; a direct child of the host takes the rectangle as it is.
            r.moveTopLeft(parent->mapFrom(host, r.topLeft()));
        }
        hosted_->setGeometry(r);
    }
    // Visibility follows the control even when the window or its widget does not exist yet.
    hosted_->setVisible(isVisibleOnScreen());
}

// ---------------------------------------------------------------- registration

namespace {

template <class T>
skin::Control* make() {
    // Allocation failure returns nullptr instead of throwing.
    return new (std::nothrow) T();
}

} // namespace

// The registry is keyed by the full class names used in layouts; the palette class is the only one
// registered here that has no code in this file.
void registerCustomControls() {
    skin::registerControl(QStringLiteral("CCircleProgressUI"), &make<CCircleProgressUI>);
    skin::registerControl(QStringLiteral("CChartViewUI"), &make<CChartViewUI>);
    skin::registerControl(QStringLiteral("CWndUI"), &make<CWndUI>);
    skin::registerControl(QStringLiteral("CDeviceKeyButtonUI"), &make<CDeviceKeyButtonUI>);
    skin::registerControl(QStringLiteral("CColorPaletteUI"), &make<CColorPaletteUI>);
}

// Short tag names, only for these two classes; any other tag gives nullptr.
skin::Control* createCustomControl(const QString& tag) {
    if (isName(tag, "CircleProgress")) return make<CCircleProgressUI>();
    if (isName(tag, "DeviceKeyButton")) return make<CDeviceKeyButtonUI>();
    return nullptr;
}

skin::Control* createMainWindowControl(const QString& className) {
    static constexpr std::pair<const char*, const char*> kSubLayouts[] = {
        {"kb_Key_UI", "keyboard_key.xml"},     {"kb_Deng_UI", "keyboard_deng.xml"},
        {"kb_Macro_UI", "keyboard_macro.xml"}, {"MS_Deng_UI", "Mouse_deng.xml"},
        {"MS_Macro_UI", "Mouse_macro.xml"},    {"MS_Key_UI", "Mouse_key.xml"},
        {"MP_deng_UI", "MousePad_deng.xml"},   {"MS_DPI_UI", "Mouse_DPI.xml"},
        {"MS_CURSOR_UI", "Mouse_cursor.xml"},  {"kb_CURSOR_UI", "Mouse_cursor.xml"},
    };
    // Two page classes share one cursor layout file.
    for (const auto& [cls, file] : kSubLayouts) {
        if (!isName(className, cls)) continue;
        // Sub-layouts get no builder callback: custom classes inside them come from the registry.
        if (skin::Control* page = skin::buildLayout(QString::fromLatin1(file))) return page;
        // The main layout still gets a control in the page's place, so a failed sub-layout leaves
        // an empty page.
        return new skin::Container; // a failed page stays empty
    }
    // Names not in the table fall through to the short tag names.
    return createCustomControl(className);
}

} // namespace kavrel::ui
