/*
 * Skin chooser popup, built as a stay-on-top tool window from skin.xml and placed under an anchor
 * control. Clicks broadcast the new skin through SkinChangedObserver. The choice is a swatch
 * colour, a built-in or reset image (also saved to main.ini under SKINIMAGE), or a PNG picked in a
 * file dialog. SkinFrameWatcher turns window deactivation into focusLost, which closes the
 * chooser. inFileDialog_ keeps the chooser open while the file dialog holds focus. ShowSkinFrame
 * deletes the frame if Create fails, and otherwise makes it delete itself on close.
 */
#include "kavrel/ui/skin_frame.h"

#include "kavrel/os/diag.h"
#include "kavrel/os/folders.h"
#include "kavrel/os/ini.h"
#include "kavrel/skin/containers.h"
#include "kavrel/skin/dialogs.h"
#include "kavrel/ui/small_window.h"

#include <QEvent>

namespace kavrel::ui {

// Closes the chooser when its window stops being the active one (the focus went elsewhere).
class SkinFrameWatcher : public QObject {
public:
    // Holds a raw pointer to the frame. The frame removes this filter and deletes it in its own
    // destructor.
    explicit SkinFrameWatcher(CSkinFrame* frame) : frame_(frame) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowDeactivate) frame_->focusLost();
        return QObject::eventFilter(watched, event);
    }

private:
    CSkinFrame* frame_;
};

namespace {
bool named(const QString& name, const char* what) {
    return name.compare(QLatin1String(what), Qt::CaseInsensitive) == 0;
}
} // namespace

CSkinFrame::CSkinFrame(skin::Window* owner, skin::Control* anchor) : ownerWnd_(owner), anchor_(anchor) {}

// The filter is detached before it is deleted, so the widget never calls into a freed filter.
CSkinFrame::~CSkinFrame() {
    if (QWidget* w = widget(); w && watcher_) w->removeEventFilter(watcher_);
    delete watcher_;
}

std::filesystem::path CSkinFrame::settingsFile() { return os::dataFolder() / "main.ini"; }

bool CSkinFrame::Create() {
    // Early returns leave watcher_ null, and the destructor and onClosed both handle that.
    if (!create(QStringLiteral("skin.xml"), ownerWnd_)) return false;
    setTitleKey(QString::fromLatin1(kTitleKey));
    closeOnEscape(*this, [this] { close(0); });
    QWidget* w = widget();
    if (!w) return false;
    w->setObjectName(QString::fromLatin1(kClassName));
    // Marked as a tool window that stays on top, so the popup floats above its owner.
    w->setWindowFlag(Qt::Tool, true);
    w->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    watcher_ = new SkinFrameWatcher(this);
    w->installEventFilter(watcher_);

    // Right edge on the anchor's right edge, top on its bottom; the size is the layout's.
    const QSize size = geometry().size();
    if (anchor_ && ownerWnd_ && ownerWnd_->widget()) {
        const QRect a = anchor_->rect();
        // Example: an anchor rect at (100, 10) of size 40×30 gives owner-local corner (140, 40).
        // With a 200-wide layout, the left edge lands 60 pixels left of the anchor's left edge, in
        // global coordinates.
        const QPoint corner = ownerWnd_->widget()->mapToGlobal(QPoint(a.x() + a.width(), a.y() + a.height()));
        move(corner.x() - size.width(), corner.y());
    } else {
        centre();
    }
    show();
    activate();
    return true;
}

void CSkinFrame::initWindow() {}

void CSkinFrame::onClosed(int) {
    // Once the window is closed, deactivation no longer reaches focusLost.
    if (QWidget* w = widget(); w && watcher_) w->removeEventFilter(watcher_);
}

void CSkinFrame::focusLost() {
    // The custom-image file dialog takes the focus while it runs; the chooser stays for it.
    if (inFileDialog_ || !isVisible()) return;
    close(0);
}

void CSkinFrame::chooseImage(const QString& image, const char* flags) {
    // The skin is applied before it is saved. A failed write is only logged, and the new skin
    // stays on screen.
    SkinChangedObserver::instance().Broadcast({false, 0, image});
    const auto file = settingsFile();
    // Built-in images are saved with FLAGS "1", and the reset image with "0".
    if (!os::writeProfileString(file, "SKINIMAGE", "FLAGS", flags) ||
        !os::writeProfileString(file, "SKINIMAGE", "IMAGE", image.toStdString()))
        os::debugf("skin chooser: cannot write %s", file.string().c_str());
}

void CSkinFrame::chooseCustom() {
    skin::FileDialogOptions options;
    options.filter = skin::convertWindowsFilter(QStringLiteral("(*.png) | *.png |(*.*)|*.*||"));
    options.defaultSuffix = QStringLiteral("png");
    options.fileName = QStringLiteral("*.png");
    inFileDialog_ = true;
    const std::optional<QString> path = skin::openFileDialog(this, options);
    inFileDialog_ = false;
    // A custom file is only broadcast and is not written to main.ini. A cancelled or empty choice
    // changes nothing.
    if (path && !path->isEmpty()) SkinChangedObserver::instance().Broadcast({false, 0, *path});
    // Reactivates the chooser so that its next deactivation closes it again.
    if (isVisible()) activate();
}

void CSkinFrame::notify(const skin::Notification& n) {
    if (!n.is(skin::notify::kClick)) return;
    const QString name = n.senderName();
    if (named(name, "skin_image_btn")) {
        // The image to use is carried in the clicked button's user data.
        chooseImage(n.sender->userData(), "1");
    } else if (named(name, "skin_color_btn")) {
        SkinChangedObserver::instance().Broadcast({true, n.sender->bkColor(), QString()});
    } else if (named(name, "skin_color")) {
        // Tab 1 holds the colours and tab 0 the images.
        if (auto* tab = find<skin::TabLayout>(QStringLiteral("skin_tab"))) tab->selectItem(1);
    } else if (named(name, "skin_image")) {
        if (auto* tab = find<skin::TabLayout>(QStringLiteral("skin_tab"))) tab->selectItem(0);
    } else if (named(name, "skin_reset")) {
        chooseImage(QString::fromLatin1(kResetImage), "0");
    } else if (named(name, "skin_Custom")) {
        chooseCustom();
    }
}

CSkinFrame* ShowSkinFrame(skin::Window* owner, skin::Control* anchor) {
    auto* frame = new CSkinFrame(owner, anchor);
    if (!frame->Create()) {
        os::debugLine("skin chooser: layout skin.xml could not be built");
        delete frame;
        return nullptr;
    }
    frame->setDeleteOnClose(true);
    return frame;
}

} // namespace kavrel::ui
