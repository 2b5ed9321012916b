// The about window (layout "CopyRight.xml"): modeless; "closebtn" and Escape close it, "NetText"
// opens the project's home page in the default browser; "about_version" shows the program's
// version.
#pragma once

#include "kavrel/skin/window.h"

#include <QString>

namespace kavrel::ui {

inline constexpr const char* kHomePageUrl = "https://kavrel.example.org/";

class Ccopyright : public skin::Window {
public:
    static constexpr const char* kClassName = "UICOPYRIGHT";
    static constexpr const char* kTitleKey = "ui_about_title";   // language key of the title

    explicit Ccopyright(const QString& layoutFile);
    ~Ccopyright() override;

    // Builds the layout owned by owner, titled in the interface language, with the version.
    // False when it cannot be built.
    bool Create(skin::Window* owner);
    // Centres the window (keeping its size) on the owner, or on the screen while the owner is
    // hidden, and shows it on top.
    void PlaceByOwner();

    void notify(const skin::Notification& n) override;
    void onTextReloaded() override;

private:
    QString layout_;
};

// "About_setting": creates, places and shows the about window for the main window; the window
// deletes itself when closed. nullptr when its layout failed.
Ccopyright* ShowAboutWindow(skin::Window* mainWindow);

} // namespace kavrel::ui
