/*
 * Colour-picker dialog. It starts from a given colour and keeps shown_ and the preview in step
 * with palette changes and preset swatch clicks. On OK it copies the preview colour into current_,
 * which the caller reads once DoModal returns kResultOk. PickColor places the dialog at the cursor
 * and writes the colour back only on OK. ColorAnswer is a nested, scoped override: while one
 * exists, PickColor returns its colour without showing a dialog.
 */
#include "kavrel/ui/pallet_dialog.h"

#include "kavrel/os/diag.h"
#include "kavrel/skin/controls.h"
#include "kavrel/ui/small_window.h"

#include <QCursor>

namespace kavrel::ui {

namespace {
constexpr QLatin1String kPresetPrefix("ms_dpi_color_png_");
}

CPalletDialog::CPalletDialog(const QString& layoutFile, skin::Argb startColor)
    : layout_(layoutFile), current_(startColor), shown_(startColor) {}

CPalletDialog::~CPalletDialog() = default;

bool CPalletDialog::Create(skin::Window* owner) {
    // built_ is kept so that DoModal refuses to run a dialog whose layout failed to build.
    built_ = create(layout_, owner);
    setTitleKey(QString::fromLatin1(kTitleKey));
    if (QWidget* w = widget()) w->setObjectName(QString::fromLatin1(kClassName));
    closeOnEscape(*this, [this] { close(kResultClose); });
    return built_;
}

void CPalletDialog::initWindow() {
    cancelBtn_ = find(QStringLiteral("Pallet_BTN_CANCEL"));
    okBtn_ = find(QStringLiteral("Pallet_BTN_OK"));
    palette_ = find(QStringLiteral("Pallet"));
    // Runs once the controls exist, and pushes the starting colour into both the preview and the
    // palette.
    ShowColor(current_);
}

// For example, a cursor at (500, 300) puts the dialog's top-left corner at (480, 320), just below
// and to the left of the pointer.
void CPalletDialog::PlaceByCursor(const QPoint& cursor) { move(cursor.x() - 20, cursor.y() + 20); }

int CPalletDialog::DoModal() {
    if (!built_) return kResultClose;
    return showModal();
}

void CPalletDialog::ShowColor(skin::Argb c) {
    shown_ = c;
    if (skin::Control* show = find(QStringLiteral("color_show_btn"))) {
        // The background image is cleared first; otherwise it would hide the colour fill.
        show->setBkImage(QString());
        show->setBkColor(c);
        show->invalidate();
    }
    if (auto* pal = skin::as<skin::ColorPalette>(palette_)) pal->setSelectColor(c);
}

void CPalletDialog::onCloseRequest() { close(kResultClose); }

void CPalletDialog::notify(const skin::Notification& n) {
    if (n.is(skin::notify::kColorChanged)) {
        // Colour changes from any control other than the palette are ignored.
        if (n.sender == palette_) {
            if (auto* pal = skin::as<skin::ColorPalette>(palette_)) ShowColor(pal->selectColor());
        }
        return;
    }
    if (!n.is(skin::notify::kClick)) return;
    const QString name = n.senderName();
    if (name.compare(QLatin1String("closebtn"), Qt::CaseInsensitive) == 0) {
        close(kResultClose);
    } else if (name.compare(QLatin1String("okbtn"), Qt::CaseInsensitive) == 0) {
        // Without a palette, OK behaves like close, and current_ keeps the starting colour.
        if (!palette_) {
            close(kResultClose);
            return;
        }
        const skin::Control* show = find(QStringLiteral("color_show_btn"));
        // The preview's background is preferred. shown_ covers the case where the preview control
        // is missing.
        current_ = show ? show->bkColor() : shown_;
        close(kResultOk);
    } else if (name.startsWith(kPresetPrefix, Qt::CaseInsensitive)) {
        bool ok = false;
        // For example, "ms_dpi_color_png_3" gives index 3. A non-numeric tail leaves ok false, so
        // nothing is picked.
        const int index = name.mid(kPresetPrefix.size()).toInt(&ok);
        os::debugLine("hongse");
        // A swatch name beyond the preset table picks nothing.
        if (ok && index >= 0 && index < static_cast<int>(kPresetColors.size()))
            ShowColor(kPresetColors[static_cast<std::size_t>(index)]);
    }
}

namespace {
ColorAnswer* g_colorAnswer = nullptr;
}

ColorAnswer::ColorAnswer(skin::Argb colour) : colour_(colour), outer_(g_colorAnswer) { g_colorAnswer = this; }
ColorAnswer::~ColorAnswer() { g_colorAnswer = outer_; }
const ColorAnswer* ColorAnswer::active() { return g_colorAnswer; }

// colour is in/out: it seeds the dialog and is overwritten only on kResultOk, or from an active
// ColorAnswer.
int PickColor(skin::Window* owner, skin::Argb& colour) {
    if (g_colorAnswer) {
        colour = g_colorAnswer->colour();
        return CPalletDialog::kResultOk;
    }
    CPalletDialog dlg(QStringLiteral("GmPalletDialog.xml"), colour);
    if (!dlg.Create(owner)) {
        os::debugLine("palette: layout GmPalletDialog.xml could not be built");
        return CPalletDialog::kResultClose;
    }
    dlg.PlaceByCursor(QCursor::pos());
    const int result = dlg.DoModal();
    if (result == CPalletDialog::kResultOk) colour = dlg.GetCurrentColor();
    return result;
}

} // namespace kavrel::ui
