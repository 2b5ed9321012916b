// The message box, palette, skin chooser and about window, driven through their real widgets.
#include "kavrel/ui/copyright.h"
#include "kavrel/ui/msg_wnd.h"
#include "kavrel/ui/pallet_dialog.h"
#include "kavrel/ui/skin_frame.h"
#include "kavrel/ui/version.h"

#include "kavrel/os/ini.h"
#include "kavrel/skin/containers.h"
#include "kavrel/skin/controls.h"
#include "kavrel/skin/resources.h"
#include "kavrel/skin/testing.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QDesktopServices>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <cstdlib>
#include <functional>
#include <vector>

namespace kavrel::ui {
namespace {

namespace st = skin::testing;

// Runs `step` once the event loop runs again (inside the modal loop that follows).
void later(std::function<void()> step) { QTimer::singleShot(0, qApp, std::move(step)); }

// Fixture for the dialog tests. The suite-wide setup runs once per process. Each test gets a fresh
// fixture, so it has its own temporary folder and owner window. The owner is declared after tmp,
// so it is destroyed before the folder it was built from.
class DialogsTest : public ::testing::Test {
protected:
    // The home folder is a function-local static, so it lives until the process ends. The
    // environment variables keep pointing at an existing folder for every test in the suite, and
    // settings files the dialogs write never touch the real home.
    static void SetUpTestSuite() {
        // The data folder ("main.ini") lives under a home of our own.
        static QTemporaryDir home;
        ::setenv("HOME", home.path().toLocal8Bit().constData(), 1);
        ::setenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit().constData(), 1);
        ::unsetenv("XDG_DOCUMENTS_DIR");
        // The skin is loaded first, then the language is set to English. Several tests compare
        // titles and labels with English text, and the titles test switches back to English when
        // it finishes.
        ASSERT_TRUE(st::ensureSkin(KAVREL_SOURCE_DIR "/skin"));
        ASSERT_TRUE(skin::switchLanguage("en", "lan_en.xml"));
    }

    // A main window of our own with the skin button in its caption.
    void makeOwner() {
        // The owner layout is a 600 x 400 window with one 32 x 32 button "skinbtn" at (500, 4).
        // The skin-chooser test builds its anchor rectangle from these same numbers, so change
        // both together.
        QFile f(tmp.filePath("owner.xml"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<Window size=\"600,400\"><Container name=\"root\">"
                "<Button name=\"skinbtn\" pos=\"500,4,32,32\"/></Container></Window>");
        f.close();
        ASSERT_TRUE(owner.create(tmp.filePath("owner.xml")));
        // Moving the owner before it is shown keeps it on screen. The about-window test compares
        // its centre with this geometry.
        owner.move(100, 300);
        ASSERT_TRUE(st::showAndWait(owner));
    }

    // Per-test scratch folder for layout files and the custom background image.
    QTemporaryDir tmp;
    skin::Window owner;
};

// Covers every way out of a message box. Confirm answers 1. Cancel, the close button and a close
// by the window manager all answer 0. The step is queued before ShowMessage, which blocks in the
// box's modal loop, and the zero-delay timer fires inside that loop.
TEST_F(DialogsTest, MessageBoxResultOfEachWayOut) {
    const struct {
        const char* button;   // nullptr: closed by the window manager
        int result;
    } cases[] = {{"confirm_btn", 1}, {"cancel_btn", 0}, {"closebtn", 0}, {nullptr, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.button ? k.button : "window manager");
        bool clicked = false;
        later([&] {
            CMsgWnd* box = CMsgWnd::activeWindow();
            // Without an active box the step does nothing, and clicked stays false, so the
            // expectation below reports it.
            if (!box) return;
            // In the window-manager case "|| true" ignores the result of close(), so clicked only
            // records that the step ran.
            if (k.button)
                clicked = st::click(*box, k.button);
            else
                clicked = box->widget()->close() || true;
        });
        // ShowMessage returns the box's result only after the box is gone. The box must also stop
        // being the active window once closed, which the check below confirms.
        EXPECT_EQ(ShowMessage(nullptr, "", "message_text_8", true), k.result);
        EXPECT_TRUE(clicked);
        EXPECT_EQ(CMsgWnd::activeWindow(), nullptr);
    }
}

// The last argument of ShowMessage decides how the text is read. With true it is a language key
// looked up with skin::text. With false it is shown exactly as given.
TEST_F(DialogsTest, MessageBoxShowsTitleAndTheTextOfItsKey) {
    QString title, text, plain;
    later([&] {
        CMsgWnd* box = CMsgWnd::activeWindow();
        title = box->find("MessageTitle")->displayText();
        text = box->find("MessageText")->displayText();
        st::click(*box, "confirm_btn");
    });
    // With true, the label shows the translation of "message_text_8", which must differ from the
    // key itself; otherwise a missing entry would pass.
    ShowMessage(nullptr, "Title", "message_text_8", true);
    EXPECT_EQ(title, "Title");
    EXPECT_EQ(text, skin::text("message_text_8"));
    EXPECT_NE(text, "message_text_8");

    // Plain text is shown as it stands; an empty title keeps the layout's.
    later([&] {
        CMsgWnd* box = CMsgWnd::activeWindow();
        title = box->find("MessageTitle")->displayText();
        plain = box->find("MessageText")->displayText();
        st::click(*box, "cancel_btn");
    });
    // An empty title leaves the layout's own title, which is the "ui_msg_title" entry of the
    // language file.
    ShowMessage(&owner, "", "message_text_8", false);
    EXPECT_EQ(title, skin::text("ui_msg_title"));
    EXPECT_EQ(plain, "message_text_8");
}

TEST_F(DialogsTest, TimedMessageClosesItselfWithZero) {
    // A guard answers the box if it never closes by itself, so a fault fails instead of hanging.
    bool guardFired = false;
    // The guard closes the box with 1, not 0. If the auto-close ever fails, the result check fails
    // as well as the guardFired check.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (CMsgWnd* box = CMsgWnd::activeWindow()) {
            guardFired = true;
            box->close(1);
        }
    });

    CMsgWnd box;
    ASSERT_TRUE(box.Create(nullptr));
    box.SetText("message_text_9", true);
    // The auto-close timer must be armed before the modal loop starts. showModalTracked then
    // returns 0 when the timer closes the box.
    box.StartAutoClose();
    guard.start(10000);
    EXPECT_EQ(box.showModalTracked(), 0);
    EXPECT_FALSE(guardFired);
    // Once the box has closed itself, its auto-close timer is no longer running.
    EXPECT_FALSE(box.hasTimer(CMsgWnd::kAutoCloseTimer));

    // The guard is rearmed for ShowTimedMessage. Its result is not checked here; the test only
    // requires that the box closed without the guard.
    guard.start(10000);
    ShowTimedMessage(true, nullptr, "", "message_text_9", true);
    EXPECT_FALSE(guardFired);
}

TEST_F(DialogsTest, PaletteStartsWithItsColourAndPresetsShowTheirs) {
    // The dialog takes its layout file and a starting ARGB colour. After Create, the preview
    // swatch and the palette both show that colour.
    CPalletDialog dlg("GmPalletDialog.xml", 0xFF123456);
    ASSERT_TRUE(dlg.Create(nullptr));
    EXPECT_EQ(dlg.find("color_show_btn")->bkColor(), 0xFF123456u);
    EXPECT_EQ(dlg.find<skin::ColorPalette>("Pallet")->selectColor(), 0xFF123456u);
    EXPECT_EQ(dlg.title(), "Indicator colour");

    // Clicking preset button n shows kPresetColors[n]. OK then makes it the current colour and
    // DoModal answers kResultOk.
    later([&] {
        st::click(dlg, "ms_dpi_color_png_4");
        st::click(dlg, "okbtn");
    });
    EXPECT_EQ(dlg.DoModal(), CPalletDialog::kResultOk);
    EXPECT_EQ(dlg.GetCurrentColor(), kPresetColors[4]);
    EXPECT_EQ(dlg.find("color_show_btn")->bkColor(), kPresetColors[4]);
    EXPECT_EQ(dlg.find<skin::ColorPalette>("Pallet")->selectColor(), kPresetColors[4]);
}

// A preset click only previews a colour. The close button answers kResultClose, and
// GetCurrentColor still returns the starting colour.
TEST_F(DialogsTest, PaletteCloseKeepsTheColourAndPickedColourIsTaken) {
    {
        CPalletDialog dlg("GmPalletDialog.xml", 0xFF123456);
        ASSERT_TRUE(dlg.Create(nullptr));
        later([&] {
            st::click(dlg, "ms_dpi_color_png_0");
            st::click(dlg, "closebtn");
        });
        EXPECT_EQ(dlg.DoModal(), CPalletDialog::kResultClose);
        EXPECT_EQ(dlg.GetCurrentColor(), 0xFF123456u);
    }
    {
        CPalletDialog dlg("GmPalletDialog.xml", 0xFF123456);
        ASSERT_TRUE(dlg.Create(nullptr));
        skin::Argb picked = 0;
        later([&] {
            auto* pal = dlg.find<skin::ColorPalette>("Pallet");
            const QRect r = pal->localRect();
            // The press point is a third of the way across and a quarter of the way down the
            // palette's local rectangle. Only a colour different from the start shows that the
            // pick was taken.
            st::pressPalette(dlg, "Pallet", QPoint(r.width() / 3, r.height() / 4));
            picked = pal->selectColor();
            st::click(dlg, "okbtn");
        });
        EXPECT_EQ(dlg.DoModal(), CPalletDialog::kResultOk);
        EXPECT_NE(picked, 0xFF123456u);
        EXPECT_EQ(dlg.GetCurrentColor(), picked);
    }
}

// Without a "Pallet" control, OK still answers kResultClose and the colour stays as given. When
// the layout file is missing, Create fails and DoModal answers kResultClose without showing
// anything.
TEST_F(DialogsTest, PaletteWithoutPaletteControlAnswersOkWithTwo) {
    QFile f(tmp.filePath("nopal.xml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<Window size=\"200,100\"><HorizontalLayout><Button name=\"color_show_btn\"/>"
            "<Button name=\"okbtn\"/></HorizontalLayout></Window>");
    f.close();
    CPalletDialog dlg(tmp.filePath("nopal.xml"), 0xFF010203);
    ASSERT_TRUE(dlg.Create(nullptr));
    later([&] { st::click(dlg, "okbtn"); });
    EXPECT_EQ(dlg.DoModal(), CPalletDialog::kResultClose);
    EXPECT_EQ(dlg.GetCurrentColor(), 0xFF010203u);

    CPalletDialog broken(tmp.filePath("does-not-exist.xml"), 0xFF010203);
    EXPECT_FALSE(broken.Create(nullptr));
    EXPECT_EQ(broken.DoModal(), CPalletDialog::kResultClose);
}

// Receiver that records every broadcast in order and returns true for each one.
struct Received : SkinChangedReceiver {
    std::vector<SkinChangedParam> params;
    bool Receive(const SkinChangedParam& p) override {
        params.push_back(p);
        return true;
    }
};

// The chooser broadcasts each choice. Only an image choice or a reset writes the SKINIMAGE section
// of the settings file. The default "none" in the read helpers tells a missing key apart from a
// stored value.
TEST_F(DialogsTest, SkinChooserNotifiesAndRemembersOnlyImagesAndReset) {
    makeOwner();
    Received got;
    SkinChangedObserver::instance().AddReceiver(&got);
    const auto ini = CSkinFrame::settingsFile();
    const auto flags = [&] { return os::readProfileString(ini, "SKINIMAGE", "FLAGS", "none"); };
    const auto image = [&] { return os::readProfileString(ini, "SKINIMAGE", "IMAGE", "none"); };

    CSkinFrame* frame = ShowSkinFrame(&owner, owner.find("skinbtn"));
    ASSERT_NE(frame, nullptr);
    // Right edge on the button's right edge, top on its bottom.
    const QRect anchor(owner.widget()->mapToGlobal(QPoint(500, 4)), QSize(32, 32));
    EXPECT_EQ(frame->geometry().x() + frame->geometry().width(), anchor.x() + anchor.width());
    EXPECT_EQ(frame->geometry().y(), anchor.y() + anchor.height());

    // An image button carries its image path in userData. Clicking it broadcasts {false, 0, path}
    // and stores FLAGS "1" with that path.
    const QString firstImage = frame->find("skin_image_btn")->userData();
    ASSERT_FALSE(firstImage.isEmpty());
    ASSERT_TRUE(st::click(*frame, "skin_image_btn"));
    ASSERT_EQ(got.params.size(), 1u);
    EXPECT_EQ(got.params.back(), (SkinChangedParam{false, 0, firstImage}));
    EXPECT_EQ(flags(), "1");
    EXPECT_EQ(image(), firstImage.toStdString());

    // Colours live on page 1; they change the background but are not stored.
    EXPECT_FALSE(st::click(*frame, "skin_color_btn"));
    ASSERT_TRUE(st::click(*frame, "skin_color"));
    EXPECT_EQ(frame->find<skin::TabLayout>("skin_tab")->currentSel(), 1);
    const skin::Argb colour = frame->find("skin_color_btn")->bkColor();
    ASSERT_TRUE(st::click(*frame, "skin_color_btn"));
    ASSERT_EQ(got.params.size(), 2u);
    EXPECT_EQ(got.params.back(), (SkinChangedParam{true, colour, {}}));
    EXPECT_EQ(flags(), "1");
    EXPECT_EQ(image(), firstImage.toStdString());
    ASSERT_TRUE(st::click(*frame, "skin_image"));
    EXPECT_EQ(frame->find<skin::TabLayout>("skin_tab")->currentSel(), 0);

    // Reset broadcasts the default background and stores it with FLAGS "0".
    ASSERT_TRUE(st::click(*frame, "skin_reset"));
    ASSERT_EQ(got.params.size(), 3u);
    EXPECT_EQ(got.params.back(), (SkinChangedParam{false, 0, "common/background.png"}));
    EXPECT_EQ(flags(), "0");
    EXPECT_EQ(image(), "common/background.png");

    // A custom file is shown but not stored; a cancelled dialog changes nothing.
    const QString custom = tmp.filePath("mine.png");
    // An empty file is enough: it only has to exist for the custom choice to be broadcast. The
    // path is still not written to the settings.
    QFile(custom).open(QIODevice::WriteOnly);
    st::answerNextFileDialog(custom);
    ASSERT_TRUE(st::click(*frame, "skin_Custom"));
    ASSERT_EQ(got.params.size(), 4u);
    EXPECT_EQ(got.params.back(), (SkinChangedParam{false, 0, custom}));
    EXPECT_EQ(image(), "common/background.png");
    // A cancelled file dialog, given as nullopt, broadcasts nothing and leaves the chooser open.
    st::answerNextFileDialog(std::nullopt);
    ASSERT_TRUE(st::click(*frame, "skin_Custom"));
    EXPECT_EQ(got.params.size(), 4u);
    EXPECT_TRUE(frame->isVisible());

    // Losing the focus closes the chooser, which then deletes itself.
    QPointer<QWidget> frameWidget = frame->widget();
    owner.activate();
    EXPECT_TRUE(st::waitUntil([&] { return frameWidget.isNull(); }));
}

// Adding the same receiver twice returns the same value, and that receiver is called once per
// broadcast. A receiver that has been destroyed receives no later broadcast. Receiver a sees both
// broadcasts: the first carries a colour, the second an image.
TEST_F(DialogsTest, ObserverReachesEveryReceiverUntilItIsGone) {
    auto& observer = SkinChangedObserver::instance();
    Received a;
    observer.AddReceiver(&a);
    {
        Received b;
        EXPECT_EQ(observer.AddReceiver(&b), observer.AddReceiver(&b));
        observer.Broadcast({true, 0xFF102030, {}});
        EXPECT_EQ(b.params.size(), 1u);
    }
    observer.Broadcast({false, 0, "x.png"});   // b is gone: no call into it
    ASSERT_EQ(a.params.size(), 2u);
    EXPECT_EQ(a.params[1].bgimage, "x.png");

    // In colour mode, applySkinToRoot sets the background colour and clears the image. In image
    // mode it sets the image and resets the colour to 0, even when a colour is passed.
    skin::Container root;
    root.setBkImage("old.png");
    applySkinToRoot(&root, {true, 0xFF102030, {}});
    EXPECT_EQ(root.bkColor(), 0xFF102030u);
    EXPECT_TRUE(root.bkImage().isEmpty());
    applySkinToRoot(&root, {false, 0xFF102030, "skinbg/aurora.svg"});
    EXPECT_EQ(root.bkColor(), 0u);
    EXPECT_EQ(root.bkImage(), "skinbg/aurora.svg");
}

// QDesktopServices calls the handler's slot by its name, "open", with the URL. The class therefore
// needs Q_OBJECT and the moc include at the end of this file.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

// The about window shows the version --version prints and opens centred on the main window, or
// on the screen while the main window is hidden.
TEST_F(DialogsTest, AboutWindowPlacementLinkAndClose) {
    makeOwner();
    UrlCatcher catcher;
    // Registering the handler catches the link's URL in the test, so no browser is started.
    QDesktopServices::setUrlHandler("https", &catcher, "open");

    Ccopyright* about = ShowAboutWindow(&owner);
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    // Centred, give or take the pixel an odd size leaves over.
    EXPECT_LE((about->geometry().center() - owner.geometry().center()).manhattanLength(), 2);
    // The window keeps exactly the size given in its layout.
    EXPECT_EQ(about->geometry().size(), about->layoutSize());
    ASSERT_NE(about->find("about_version"), nullptr);
    EXPECT_TRUE(about->find("about_version")->isVisibleOnScreen());
    EXPECT_EQ(about->find("about_version")->displayText(), "Version " + QString::fromLatin1(programVersion()));
    // The version shown in the window must match the version the build was configured with.
    EXPECT_EQ(QString::fromLatin1(programVersion()), QStringLiteral(KAVREL_PROJECT_VERSION));

    ASSERT_TRUE(st::click(*about, "NetText"));
    ASSERT_EQ(catcher.urls.size(), 1u);
    EXPECT_EQ(catcher.urls[0], QUrl("https://kavrel.example.org/"));

    QPointer<QWidget> w = about->widget();
    ASSERT_TRUE(st::click(*about, "closebtn"));
    EXPECT_TRUE(st::waitUntil([&] { return w.isNull(); }));
    QDesktopServices::unsetUrlHandler("https");

    // With the owner hidden, the about window centres on the primary screen's available area,
    // within the same 2-pixel tolerance.
    owner.hide();
    about = ShowAboutWindow(&owner);
    ASSERT_NE(about, nullptr);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((about->geometry().center() - screen.center()).manhattanLength(), 2);
    about->close();
}

// Task bars and window switchers show each small window's title in the interface language, and
// an open window follows a language switch.
TEST_F(DialogsTest, TitlesComeFromTheLanguageFile) {
    // Every small window takes its title from the current language file. Windows that are already
    // open update when the language changes. The message box and the palette are only created,
    // never shown; the chooser and the about window are shown.
    makeOwner();
    struct Lang {
        const char* language;
        const char* file;
        const char* message;
        const char* palette;
        const char* chooser;
        const char* about;
        const char* version;
    };
    const Lang langs[] = {
        {"en", "lan_en.xml", "Notice", "Indicator colour", "Background", "About", "Version "},
        {"cn_zh", "lan_cn.xml", "提示", "指示灯颜色", "背景", "关于", "版本 "},
        {"cn_tw", "lan_sn.xml", "提示", "指示燈顏色", "背景", "關於", "版本 "},
    };
    CMsgWnd box;
    ASSERT_TRUE(box.Create(&owner));
    CPalletDialog palette(QStringLiteral("GmPalletDialog.xml"), 0xFF102030);
    ASSERT_TRUE(palette.Create(&owner));
    CSkinFrame* chooser = ShowSkinFrame(&owner, owner.find("skinbtn"));
    ASSERT_NE(chooser, nullptr);
    Ccopyright* about = ShowAboutWindow(&owner);
    ASSERT_NE(about, nullptr);
    // For each language, the titles of all four open windows are checked, then the about window's
    // version label, then a message box created after the switch.
    for (const Lang& l : langs) {
        ASSERT_TRUE(skin::switchLanguage(l.language, l.file));
        EXPECT_EQ(box.title(), QString::fromUtf8(l.message)) << l.language;
        EXPECT_EQ(palette.title(), QString::fromUtf8(l.palette)) << l.language;
        EXPECT_EQ(chooser->title(), QString::fromUtf8(l.chooser)) << l.language;
        EXPECT_EQ(about->title(), QString::fromUtf8(l.about)) << l.language;
        EXPECT_EQ(about->find("about_version")->displayText(),
                  QString::fromUtf8(l.version) + QStringLiteral(KAVREL_PROJECT_VERSION))
            << l.language;
        // A window opened now has the same title.
        CMsgWnd fresh;
        ASSERT_TRUE(fresh.Create(nullptr));
        EXPECT_EQ(fresh.title(), QString::fromUtf8(l.message)) << l.language;
    }
    // English is restored because the tests share one process-wide language.
    ASSERT_TRUE(skin::switchLanguage("en", "lan_en.xml"));
    chooser->close();
    about->close();
}

// Escape closes each small window as its close button would (the skin chooser, which has none,
// as losing the focus does); a key the window does not use changes nothing.
TEST_F(DialogsTest, EscapeClosesEverySmallWindow) {
    makeOwner();
    // The key goes to the focused widget when it belongs to this window, and to the window itself
    // otherwise. It reaches the window where a user's key press would.
    const auto escape = [](skin::Window& w, Qt::Key key = Qt::Key_Escape) {
        QWidget* target = QApplication::focusWidget();
        if (!target || target->window() != w.widget()) target = w.widget();
        QTest::keyClick(target, key);
    };
    {
        int result = -1;
        later([&] {
            CMsgWnd* box = CMsgWnd::activeWindow();
            if (!box) return;
            // The A key must leave the box open. Escape is only sent if the box is still visible,
            // and it answers 0, the same result as cancel.
            escape(*box, Qt::Key_A);
            if (box->isVisible()) escape(*box);
        });
        result = ShowMessage(&owner, "", "message_text_8", true);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(CMsgWnd::activeWindow(), nullptr);
    }
    {
        CPalletDialog dlg(QStringLiteral("GmPalletDialog.xml"), 0xFF102030);
        ASSERT_TRUE(dlg.Create(&owner));
        bool clicked = false;
        later([&] {
            // The preset only previews a colour. Escape answers kResultClose, so the starting
            // colour stays current.
            clicked = st::click(dlg, "ms_dpi_color_png_2");   // a different colour shown, not taken
            escape(dlg);
        });
        EXPECT_EQ(dlg.DoModal(), CPalletDialog::kResultClose);
        EXPECT_TRUE(clicked);
        EXPECT_EQ(dlg.GetCurrentColor(), 0xFF102030u);
    }
    {
        Received got;
        SkinChangedObserver::instance().AddReceiver(&got);
        CSkinFrame* chooser = ShowSkinFrame(&owner, owner.find("skinbtn"));
        ASSERT_NE(chooser, nullptr);
        QPointer<QWidget> w = chooser->widget();
        // The A key leaves the chooser open. Escape closes and deletes it without broadcasting
        // anything.
        escape(*chooser, Qt::Key_A);
        EXPECT_TRUE(chooser->isVisible());
        escape(*chooser);
        EXPECT_TRUE(st::waitUntil([&] { return w.isNull(); }));
        EXPECT_TRUE(got.params.empty());
    }
    {
        Ccopyright* about = ShowAboutWindow(&owner);
        ASSERT_NE(about, nullptr);
        QPointer<QWidget> w = about->widget();
        escape(*about);
        EXPECT_TRUE(st::waitUntil([&] { return w.isNull(); }));
    }
    // The key presses must not reach or close the owner window.
    EXPECT_TRUE(owner.isVisible());
}

} // namespace
} // namespace kavrel::ui

#include "dialogs_test.moc"
