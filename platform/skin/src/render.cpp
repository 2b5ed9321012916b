/*
 * Parses image description strings and draws the pictures they name for the skin, with source
 * rectangles, nine-slice corners, fading and single-colour tinting. Pictures come from
 * process-wide caches: SVGs are rendered and cached per pixel size, raster files once per path.
 * Large, mostly transparent rasters are cropped to their visible part, with the crop recorded
 * alongside. drawImageString parses the string, picks a render size from the target and the device
 * pixel ratio, loads with loadPicture, and draws with drawPicture, which maps whole-picture
 * coordinates onto a cropped image. clearImageCache, also called when the resource folder changes,
 * empties both caches together.
 */
#include "kavrel/skin/render.h"

#include "kavrel/os/diag.h"
#include "kavrel/skin/builder.h"
#include "kavrel/skin/resources.h"

#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPaintDevice>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace kavrel::skin {

namespace {

// Shared by all callers. Keys are a resolved raster path, an SVG "path@WxH", or "natural:path" for
// svgNaturalSize's placeholders.
QHash<QString, QImage>& cache() {
    static QHash<QString, QImage> c;
    return c;
}

// A loaded picture: image holds the rectangle `part` of the whole picture (of size `whole`).
// Overlays such as the mouse's button highlights are small shapes on a large transparent
// canvas; only their visible part (with a transparent margin, so that smooth scaling samples
// the same neighbours) is kept.
struct Picture {
    QImage image;
    QRect part;
    QSize whole;
    // An uncropped picture is returned as is; otherwise the crop is painted onto a transparent
    // full-size canvas. Source mode copies alpha exactly instead of blending.
    QImage wholeImage() const {
        if (part.size() == whole) return image;
        QImage out(whole, image.format());
        out.fill(Qt::transparent);
        QPainter p(&out);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(part.topLeft(), image);
        return out;
    }
};

// Where a cropped raster's stored pixels lie within the original picture.
struct Crop {
    QRect part;
    QSize whole;
};
// No entry for a path means its cached image is the whole picture.
QHash<QString, Crop>& crops() {   // path -> where a cropped raster picture's image lies in it
    static QHash<QString, Crop> c;
    return c;
}

// Crops a mostly transparent picture to its visible part; the part kept.
QRect cropTransparent(QImage& img) {
    // Only 32-bit alpha formats of at least 4096 pixels are tried. Fully transparent images are
    // also kept whole, since right stays -1.
    const QRect all = img.rect();
    if (img.format() != QImage::Format_ARGB32 && img.format() != QImage::Format_ARGB32_Premultiplied) return all;
    if (img.width() * img.height() < 64 * 64) return all;
    int left = img.width(), right = -1, top = img.height(), bottom = -1;
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(line[x])) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    if (right < 0) return all;
    constexpr int kMargin = 2;
    // Example: on a 400x300 canvas with visible pixels in x 100..149 and y 50..89, the 2 px margin
    // gives x 98..151 and y 48..91, a 54x44 rectangle, clipped to the image.
    const QRect part = QRect(QPoint(left, top), QPoint(right, bottom)).adjusted(-kMargin, -kMargin, kMargin, kMargin) & all;
    // Not worth a second copy unless it saves most of the picture.
    if (qint64(part.width()) * part.height() * 2 > qint64(img.width()) * img.height()) return all;
    img = img.copy(part);
    return part;
}

bool isSvg(const QString& path) { return path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive); }

// An empty size falls back to the SVG's default size. An invalid file, or one without a usable
// size, yields a null image.
QImage renderSvg(const QString& path, QSize size) {
    QSvgRenderer svg(path);
    if (!svg.isValid()) return {};
    if (size.isEmpty()) size = svg.defaultSize();
    if (size.isEmpty()) return {};
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    return img;
}

// Reuses the image cache with a Mono placeholder whose size records the natural size. An empty
// natural size is stored as 1x1, so later cache hits report 1x1.
QSize svgNaturalSize(const QString& path) {
    const QString key = QStringLiteral("natural:") + path;
    if (auto it = cache().find(key); it != cache().end()) return it->size();
    QSvgRenderer svg(path);
    const QSize s = svg.isValid() ? svg.defaultSize() : QSize();
    cache().insert(key, QImage(s.isEmpty() ? QSize(1, 1) : s, QImage::Format_Mono));
    return s;
}

// Draws src part of img into target with nine-slice corners (corner in image pixels, dcorner in
// target pixels).
void drawSliced(QPainter& p, const QRectF& target, const QImage& img, const QRect& src, const QMargins& corner,
                const QMarginsF& dcorner) {
    // A null corner means one stretched draw. Otherwise the image is cut into a 3x3 grid: corners
    // keep their size, edges stretch along one axis, and the centre stretches along both. Example:
    // src 30x30 with corners of 10 gives sx {0,10,20,30}.
    if (corner.isNull()) {
        p.drawImage(target, img, src);
        return;
    }
    const double xs[4] = {target.left(), target.left() + dcorner.left(), target.right() - dcorner.right(),
                          target.right()};
    const double ys[4] = {target.top(), target.top() + dcorner.top(), target.bottom() - dcorner.bottom(),
                          target.bottom()};
    const int sx[4] = {src.left(), src.left() + corner.left(), src.left() + src.width() - corner.right(),
                       src.left() + src.width()};
    const int sy[4] = {src.top(), src.top() + corner.top(), src.top() + src.height() - corner.bottom(),
                       src.top() + src.height()};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const QRectF t(QPointF(xs[c], ys[r]), QPointF(xs[c + 1], ys[r + 1]));
            // QRect(QPoint, QPoint) is inclusive, hence the -1 on the far edges.
            const QRect s(QPoint(sx[c], sy[r]), QPoint(sx[c + 1] - 1, sy[r + 1] - 1));
            // Cells collapse when the target is smaller than the corners, for example a target
            // narrower than dcorner left plus right; such cells are skipped rather than drawn
            // inverted.
            if (t.width() <= 0 || t.height() <= 0 || s.width() <= 0 || s.height() <= 0) continue;
            p.drawImage(t, img, s);
        }
}

} // namespace

// Text without '=' is taken whole as a file name. Otherwise it must be a run of key='value' pairs,
// each match anchored where the previous one ended. Any stray text, unknown key or bad value
// rejects the whole string. Example: "file='a.png' fade='128'" gives file a.png with fade 128.
// "file" and "res" are synonyms, and the later one wins.
std::optional<ImageSpec> parseImageString(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    ImageSpec spec;
    if (!t.contains(QLatin1Char('='))) {
        spec.file = t;
        return spec;
    }
    static const QRegularExpression pair(QStringLiteral("\\s*([A-Za-z]+)\\s*=\\s*'([^']*)'\\s*"));
    qsizetype pos = 0;
    while (pos < t.size()) {
        const auto m = pair.match(t, pos, QRegularExpression::NormalMatch,
                                  QRegularExpression::AnchorAtOffsetMatchOption);
        // A failed anchored match means the text at pos is not a key='value' pair.
        if (!m.hasMatch() || m.capturedLength() == 0) return std::nullopt;
        pos = m.capturedEnd();
        const QString key = m.captured(1).toLower();
        const QString value = m.captured(2);
        if (key == QLatin1String("file") || key == QLatin1String("res")) {
            spec.file = value;
        } else if (key == QLatin1String("source")) {
            if (!parseRect(value, spec.source)) return std::nullopt;
        } else if (key == QLatin1String("dest")) {
            if (!parseRect(value, spec.dest)) return std::nullopt;
        } else if (key == QLatin1String("corner")) {
            if (!parseMargins(value, spec.corner)) return std::nullopt;
        } else if (key == QLatin1String("fade")) {
            int v;
            if (!parseInt(value, v) || v < 0 || v > 255) return std::nullopt;
            spec.fade = v;
        } else if (key == QLatin1String("hole") || key == QLatin1String("xtiled") || key == QLatin1String("ytiled") ||
                   key == QLatin1String("restype") || key == QLatin1String("mask")) {
            // Accepted for skins written for other renderers; no effect here.
        } else {
            return std::nullopt;
        }
    }
    // Valid pairs without a file still fail.
    if (spec.file.isEmpty()) return std::nullopt;
    return spec;
}

namespace {
// An SVG is rendered at exactly pixelSize, or its natural size when pixelSize is empty. Failed
// renders are cached as null, so a missing SVG is logged only once.
Picture loadPicture(const QString& file, const QSize& pixelSize) {
    const QString path = QString::fromStdString(resolveFile(file).string());
    if (isSvg(path)) {
        const QString key = QStringLiteral("%1@%2x%3").arg(path).arg(pixelSize.width()).arg(pixelSize.height());
        if (auto it = cache().find(key); it != cache().end()) return {*it, it->rect(), it->size()};
        QImage img = renderSvg(path, pixelSize);
        if (img.isNull()) os::debugf("skin: cannot load image \"%s\"", qPrintable(path));
        // The whole cache is dropped once it passes 2000 entries, since every distinct SVG size
        // adds one.
        if (cache().size() > 2000) cache().clear();
        cache().insert(key, img);
        return {img, img.rect(), img.size()};
    }
    // Loads or reuses a raster by resolved path. A file that fails to load is cached as a null
    // image too. The crop entry is rewritten on every load so it always describes the cached
    // image.
    auto load = [](const QString& p) -> Picture {
        if (auto it = cache().find(p); it != cache().end()) {
            // Missing crop entry means the image is uncropped.
            const Crop crop = crops().value(p, Crop{it->rect(), it->size()});
            return {*it, crop.part, crop.whole};
        }
        QImage img;
        if (QFileInfo::exists(p)) img.load(p);
        // A 16-bit PNG decodes to 8 bytes a pixel; kept in the cache and painted at 8 bits a
        // channel anyway, it is held at 4.
        if (img.depth() > 32)
            img.convertTo(img.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        const QSize whole = img.size();
        const QRect part = cropTransparent(img);
        if (part.size() != whole) crops().insert(p, Crop{part, whole});
        else crops().remove(p);
        cache().insert(p, img);
        return {img, part, whole};
    };
    Picture pic = load(path);
    if (pic.image.isNull()) {
        os::debugf("skin: cannot load image \"%s\"", qPrintable(path));
        return pic;
    }
    if (!pixelSize.isEmpty() && (pixelSize.width() > pic.whole.width() || pixelSize.height() > pic.whole.height())) {
        const int dot = path.lastIndexOf(QLatin1Char('.'));
        if (dot > 0) {
            Picture big = load(path.left(dot) + QStringLiteral("@2x") + path.mid(dot));
            if (!big.image.isNull()) return big;
        }
    }
    return pic;
}

// Draws the src part (whole-picture pixels) of pic into target.
void drawPicture(QPainter& p, const QRectF& target, const Picture& pic, const QRect& src, const QMargins& corner,
                 const QMarginsF& dcorner) {
    // Slicing indexes whole-picture coordinates, so a cropped picture is rebuilt at full size
    // first.
    if (!corner.isNull()) {
        drawSliced(p, target, pic.wholeImage(), src, corner, dcorner);
        return;
    }
    if (pic.part.size() == pic.whole) {
        drawSliced(p, target, pic.image, src, corner, dcorner);
        return;
    }
    // Only the kept part can hold visible pixels: the same mapping, onto its share of target.
    const QRect visible = src & pic.part;
    // An empty intersection means src covers only transparent pixels, so nothing is drawn.
    if (visible.isEmpty() || src.isEmpty()) return;
    const double sx = target.width() / src.width(), sy = target.height() / src.height();
    const QRectF sub(target.x() + (visible.x() - src.x()) * sx, target.y() + (visible.y() - src.y()) * sy,
                     visible.width() * sx, visible.height() * sy);
    p.drawImage(sub, pic.image, visible.translated(-pic.part.topLeft()));
}
} // namespace

// Always returns the full-size picture, even when the cache holds a crop.
QImage loadImage(const QString& file, const QSize& pixelSize) { return loadPicture(file, pixelSize).wholeImage(); }

bool drawImageString(QPainter& p, const QRect& rect, const QString& image, std::uint32_t tintPacked, int alpha,
                     bool tint, double scale) {
    // Returns false only for an unparseable string or an image that cannot be loaded. A zero-size
    // target returns true without drawing.
    const std::optional<ImageSpec> spec = parseImageString(image);
    if (!spec) return false;
    QRectF target = rect;
    // dest is offset from rect and given in unscaled units, so both its position and size are
    // multiplied by scale.
    if (!spec->dest.isNull())
        target = QRectF(rect.x() + spec->dest.x() * scale, rect.y() + spec->dest.y() * scale,
                        spec->dest.width() * scale, spec->dest.height() * scale);
    if (target.width() <= 0 || target.height() <= 0) return true;
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // Render size in device pixels, rounded up. Example: 33.5x20 at ratio 1.5 gives 51x30.
    const QSize pixels(static_cast<int>(std::ceil(target.width() * dpr)),
                       static_cast<int>(std::ceil(target.height() * dpr)));

    Picture img;
    QRect src = spec->source;
    QMargins corner = spec->corner;
    const QString path = QString::fromStdString(resolveFile(spec->file).string());
    // Source and corner are in the SVG's own units, so after the picture is rendered at twice its
    // natural size both are doubled to match. dcorner below still uses the undoubled corner,
    // because it is measured on the target.
    if (isSvg(path) && (!src.isNull() || !corner.isNull())) {
        // Source and corner are in the SVG's own units: render it at twice its natural size.
        const QSize natural = svgNaturalSize(path);
        img = loadPicture(spec->file, natural * 2);
        src = QRect(src.x() * 2, src.y() * 2, src.width() * 2, src.height() * 2);
        corner *= 2;
    } else {
        img = loadPicture(spec->file, pixels);
    }
    if (img.image.isNull()) return false;
    // No source means the whole picture, in uncropped coordinates.
    if (src.isNull()) src = QRect(QPoint(0, 0), img.whole);
    const QMarginsF dcorner(spec->corner.left() * scale, spec->corner.top() * scale, spec->corner.right() * scale,
                            spec->corner.bottom() * scale);

    const double fade = spec->fade / 255.0;
    // save/restore keeps the opacity and hint changes from leaking to the caller's painter.
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Tinting draws the picture into a device-pixel mask, hence dcorner × dpr. SourceIn then
    // replaces every colour with the tint while keeping each pixel's alpha, and the mask is drawn
    // back into the logical target.
    if (tint) {
        QImage mask(pixels, QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        {
            QPainter mp(&mask);
            mp.setRenderHint(QPainter::SmoothPixmapTransform);
            drawPicture(mp, QRectF(0, 0, pixels.width(), pixels.height()), img, src, corner, dcorner * dpr);
            mp.setCompositionMode(QPainter::CompositionMode_SourceIn);
            mp.fillRect(mask.rect(), fromPreviewColor(tintPacked, 255));
        }
        // Opacity multiplies the painter's own opacity, fade/255 and alpha clamped to 0..255; fade
        // 128 with alpha 255 gives about half opacity.
        p.setOpacity(p.opacity() * fade * std::clamp(alpha, 0, 255) / 255.0);
        p.drawImage(target, mask);
    } else {
        p.setOpacity(p.opacity() * fade * std::clamp(alpha, 0, 255) / 255.0);
        drawPicture(p, target, img, src, corner, dcorner);
    }
    p.restore();
    return true;
}

void clearImageCache() {
    // Crop entries describe cached images, so both are cleared together.
    cache().clear();
    crops().clear();
}

} // namespace kavrel::skin
