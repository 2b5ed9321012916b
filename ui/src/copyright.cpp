/*
 * Builds and shows the about window from a layout file, fills in its version line and answers its
 * clicks. ShowAboutWindow creates the window on the heap and calls Create. If Create fails it
 * deletes the window and returns null. Otherwise it marks the window delete-on-close, then
 * centres, shows and activates it. notify closes the window on the close button and opens the home
 * page on the link.
 */
#include "kavrel/ui/copyright.h"

#include "kavrel/os/diag.h"
#include "kavrel/skin/control.h"
#include "kavrel/skin/resources.h"
#include "kavrel/ui/small_window.h"
#include "kavrel/ui/version.h"

#include <QDesktopServices>
#include <QUrl>

namespace kavrel::ui {

Ccopyright::Ccopyright(const QString& layoutFile) : layout_(layoutFile) {}
Ccopyright::~Ccopyright() = default;

// Create sets the title, object name, version text and Escape handler even when the layout failed,
// and then returns that failure so the caller can discard the window.
bool Ccopyright::Create(skin::Window* owner) {
    const bool ok = create(layout_, owner);
    setTitleKey(QString::fromLatin1(kTitleKey));
    if (QWidget* w = widget()) w->setObjectName(QString::fromLatin1(kClassName));
    // Fills the version line straight away instead of waiting for the first text reload.
    onTextReloaded();
    closeOnEscape(*this, [this] { close(0); });
    return ok;
}

void Ccopyright::PlaceByOwner() {
    // A window beside the main one, or half off the screen, is easily missed.
    centre();
    show();
    activate();
}

void Ccopyright::onTextReloaded() {
    // "Version %1" in the interface language.
    if (skin::Control* version = find(QStringLiteral("about_version")))
        version->setText(skin::text(QStringLiteral("ui_about_version")).arg(QString::fromLatin1(programVersion())));
}

void Ccopyright::notify(const skin::Notification& n) {
    if (!n.is(skin::notify::kClick)) return;
    const QString name = n.senderName();
    // Sender names are matched case-insensitively, so "CloseBtn" in the layout also closes.
    if (name.compare(QLatin1String("closebtn"), Qt::CaseInsensitive) == 0)
        close(0);
    else if (name.compare(QLatin1String("NetText"), Qt::CaseInsensitive) == 0)
        QDesktopServices::openUrl(QUrl(QString::fromLatin1(kHomePageUrl)));
}

Ccopyright* ShowAboutWindow(skin::Window* mainWindow) {
    auto* about = new Ccopyright(QStringLiteral("CopyRight.xml"));
    if (!about->Create(mainWindow)) {
        os::debugLine("about window: layout CopyRight.xml could not be built");
        delete about;
        return nullptr;
    }
    // This is set only after Create succeeded, because the failure path above deletes the window
    // by hand.
    about->setDeleteOnClose(true);
    about->PlaceByOwner();
    return about;
}

} // namespace kavrel::ui
