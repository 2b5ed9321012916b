// Draws the mouse picture of the button page: the body and, for each of the eight buttons, a
// "normal" and a "down" overlay in the same frame, so an overlay laid over the body lights up
// exactly its button. Writes PNGs at 1x and @2x into the given skin folder ("ms/...").
//   kavrel_key_images <skin folder>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <cstdio>

namespace {

// The frame in SVG units and in 1x pixels. Every part shape uses this frame, so each overlay lines
// up with the body, and the @2x images come out at 400 x 600.
constexpr int kW = 200, kH = 300;

// One button: its output file stem and the SVG markup of its outline.
struct Part {
    const char* name;  // file stem after "key_"
    const char* shape; // SVG element(s) in the 200 x 300 frame
};

// Left/right buttons, wheel, forward/back side buttons, two DPI buttons, and the DPI-shift
// ("sniper") button at the front of the left side.
constexpr Part kParts[] = {
    {"left", R"(<path d="M96,26 C62,27 38,52 33,112 L96,112 Z"/>)"},
    {"wheel", R"(<rect x="91" y="40" width="18" height="44" rx="9"/>)"},
    {"right", R"(<path d="M104,26 C138,27 162,52 167,112 L104,112 Z"/>)"},
    {"forward", R"(<rect x="17" y="138" width="12" height="36" rx="5"/>)"},
    {"back", R"(<rect x="18" y="180" width="12" height="36" rx="5"/>)"},
    {"dpi", R"(<rect x="92" y="92" width="16" height="10" rx="4"/>)"},
    {"dpi1", R"(<rect x="92" y="106" width="16" height="10" rx="4"/>)"},
    {"dpishift", R"(<rect x="19" y="102" width="11" height="26" rx="5"/>)"},
};

// Width, height and viewBox are all the frame, so one unit is one pixel at 1x. arg(kW) fills both
// %1 placeholders. The body goes in last, so later arg calls never rescan it.
QString svgDocument(const QString& body) {
    return QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='%1' height='%2' viewBox='0 0 %1 %2'>%3</svg>")
        .arg(kW)
        .arg(kH)
        .arg(body);
}

// Background only: a soft glow ellipse, the shell, the seam lines at x=100 and y=118, a gradient
// strip and a diamond mark. No button face is drawn here.
QString bodySvg() {
    return svgDocument(QStringLiteral(
        "<defs>"
        "<linearGradient id='b' x1='0' y1='0' x2='1' y2='1'><stop offset='0' stop-color='#2B313D'/>"
        "<stop offset='1' stop-color='#161A21'/></linearGradient>"
        "<radialGradient id='glow' cx='0.5' cy='0.55' r='0.6'><stop offset='0' stop-color='#00B4FF' stop-opacity='0.18'/>"
        "<stop offset='1' stop-color='#00B4FF' stop-opacity='0'/></radialGradient>"
        "<linearGradient id='strip' x1='0' y1='0' x2='1' y2='0'><stop offset='0' stop-color='#00E0FF'/>"
        "<stop offset='0.5' stop-color='#7A5CFF'/><stop offset='1' stop-color='#FF3D9A'/></linearGradient>"
        "</defs>"
        "<ellipse cx='100' cy='160' rx='98' ry='140' fill='url(#glow)'/>"
        "<path d='M100,20 C148,20 170,58 172,118 L174,206 C174,258 142,290 100,290 C58,290 26,258 26,206 "
        "L28,118 C30,58 52,20 100,20 Z' fill='url(#b)' stroke='#3C4454' stroke-width='2'/>"
        "<path d='M34,118 L166,118' stroke='#3C4454' stroke-width='1.5'/>"
        "<path d='M100,26 L100,118' stroke='#3C4454' stroke-width='1.5'/>"
        "<path d='M44,236 C70,270 130,270 156,236' fill='none' stroke='url(#strip)' stroke-width='4' "
        "stroke-linecap='round' opacity='0.9'/>"
        "<path d='M88,176 L100,160 L112,176 L100,192 Z' fill='none' stroke='#00B4FF' stroke-width='2' opacity='0.7'/>"));
}

// When "down" is set, %1 takes the shape twice: first a wide, translucent stroke as a halo, then a
// gradient fill over it. A "normal" part is one flat fill. Each part is its own document, so the
// gradient id 'f' never clashes.
QString partSvg(const Part& p, bool down) {
    const QString style = down ? QStringLiteral("<defs><linearGradient id='f' x1='0' y1='0' x2='0' y2='1'>"
                                                "<stop offset='0' stop-color='#33D6FF'/><stop offset='1' stop-color='#0088E0'/>"
                                                "</linearGradient></defs>"
                                                "<g fill='#00C8FF' opacity='0.35' stroke='#00C8FF' stroke-width='6'>%1</g>"
                                                "<g fill='url(#f)' stroke='#B8F0FF' stroke-width='1.5'>%1</g>")
                               : QStringLiteral("<g fill='#232833' stroke='#566074' stroke-width='1.5'>%1</g>");
    return svgDocument(style.arg(QString::fromUtf8(p.shape)));
}

// Parses once and paints the same document at 1x and 2x. An invalid SVG writes nothing, and a
// failed 1x save skips the @2x one.
bool render(const QString& svg, const QString& file) {
    QSvgRenderer r(svg.toUtf8());
    if (!r.isValid())
        return false;
    for (int scale : {1, 2}) {
        // Premultiplied ARGB cleared to transparent, so everything outside the shapes stays
        // see-through when an overlay is laid over the body.
        QImage image(kW * scale, kH * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        r.render(&p);
        // Painting must be finished before the image is saved.
        p.end();
        const QString out = scale == 1 ? file + QStringLiteral(".png") : file + QStringLiteral("@2x.png");
        if (!image.save(out))
            return false;
    }
    return true;
}

} // namespace

// Exit codes: 2 for wrong arguments, 1 when any image failed, and 0 when all were written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <skin folder>\n", argv[0]);
        return 2;
    }
    // This must be set before QGuiApplication is built, so the tool runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // QImage::save does not create directories, so the "ms" folder must already exist or every
    // save fails.
    const QString folder = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/ms/");
    // One body plus eight parts times two states gives 17 renders, or 34 PNGs. Because render
    // comes before "&& ok", every image is still tried after an earlier failure.
    bool ok = render(bodySvg(), folder + QStringLiteral("mouse_body"));
    for (const Part& p : kParts)
        for (bool down : {false, true})
            ok = render(partSvg(p, down), folder + QStringLiteral("key_%1_%2").arg(QString::fromUtf8(p.name),
                                                                                   down ? QStringLiteral("down")
                                                                                        : QStringLiteral("normal"))) &&
                 ok;
    // Only an overall failure is reported; the failing file is not named.
    if (!ok)
        std::fprintf(stderr, "could not write every image into %s\n", qPrintable(folder));
    return ok ? 0 : 1;
}
