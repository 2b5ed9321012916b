// The theme stylesheet on the widgets Qt draws, and on nothing else: the controls' own widgets
// stay out of Qt's style-sheet style, the Qt-drawn ones look as the theme says (the control's own
// colours over it in every state), and tool tips keep the theme's look.
#include "skin_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QToolTip>

namespace kavrel::skin::test {
namespace {

// The layout gives each Qt-drawn kind a plain member, a disabled one and a disabled one with its
// own colour, so each colour case below samples its own widget; the button carries the tool tip
// that the tool-tip test raises.
const char* kLayout = R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="640,200">
  <VerticalLayout name="root" bkcolor="#FF14171D" inset="8,8,8,8" childpadding="4">
    <HorizontalLayout height="30" childpadding="4">
      <Button name="btn" text="Go" width="80" tooltip="A tip"/>
      <Label name="label" text="label" width="80"/>
      <Edit name="plain_edit" width="100"/>
      <Edit name="off_edit" width="100" enabled="false"/>
      <Edit name="red_edit" width="100" bkcolor="#FF802020" enabled="false"/>
      <Combo name="combo" width="120"><ListLabelElement text="one" selected="true"/></Combo>
    </HorizontalLayout>
    <HorizontalLayout height="30" childpadding="4">
      <Slider name="off_slider" width="200" min="0" max="100" value="100" enabled="false"/>
      <Slider name="green_slider" width="200" min="0" max="100" value="100" enabled="false" forecolor="#FF20A040"/>
      <List name="list" width="150"><ListLabelElement text="row"/></List>
    </HorizontalLayout>
  </VerticalLayout>
</Window>
)";

// Each test gets a freshly created and shown window, so grabs and attribute checks see widgets
// that have been styled and painted.
class ThemeTest : public SkinTest {
protected:
    void SetUp() override {
        // SetUp writes the layout into the fixture's folder and creates the window from it; an
        // ASSERT failing here ends the test before any body runs.
        ASSERT_TRUE(w.create(write("theme.xml", kLayout)));
        ASSERT_TRUE(testing::showAndWait(w));
    }
    // Returns the Qt widget behind a named control; it returns null, with a recorded failure, when
    // no control has that name, and null when the control has no widget yet.
    QWidget* widget(const char* name) {
        Control* c = w.find(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c ? c->existingWidget() : nullptr;
    }
    // Grabs the widget's current rendering and masks off the alpha byte, so expected colours are
    // written as 0xRRGGBB; the point is in the widget's own coordinates.
    static QRgb pixel(QWidget* wd, QPoint at) { return wd->grab().toImage().pixel(at) & 0xFFFFFF; }
    RecordingWindow w;
};

TEST_F(ThemeTest, OnlyTheQtDrawnWidgetsTakeStyleSheetRules) {
    // The theme must not reach widgets through the application-wide sheet, because that sheet
    // would put every widget, the controls' own included, under the style-sheet style.
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    for (const char* painted : {"btn", "label", "root"})
        EXPECT_FALSE(widget(painted)->testAttribute(Qt::WA_StyleSheet)) << painted;
    for (const char* drawn : {"plain_edit", "combo", "off_slider"})
        EXPECT_TRUE(widget(drawn)->testAttribute(Qt::WA_StyleSheet)) << drawn;
    // The list's scroll area stays unstyled while its scroll bar takes the rules, so rules go to
    // the Qt-drawn child rather than to the whole control.
    auto* list = qobject_cast<QScrollArea*>(widget("list"));
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->testAttribute(Qt::WA_StyleSheet));
    EXPECT_TRUE(list->verticalScrollBar()->testAttribute(Qt::WA_StyleSheet));

    // Each part holds its own classes' rules (the edit's context menu included), nothing else.
    const QString edit = themeSheet(ThemePart::LineEdit), slider = themeSheet(ThemePart::Slider);
    EXPECT_TRUE(edit.contains("QLineEdit:focus") && edit.contains("QMenu::item")) << edit.toStdString();
    EXPECT_FALSE(edit.contains("QSlider") || edit.contains("QFileDialog")) << edit.toStdString();
    EXPECT_TRUE(slider.contains("QSlider::handle:horizontal"));
    EXPECT_FALSE(slider.contains("QLineEdit"));
    EXPECT_TRUE(themeSheet(ThemePart::ComboBox).contains("QComboBox QAbstractItemView"));
    EXPECT_EQ(themeSheet(ThemePart::Whole), stylesheet());
    // At scale 2.0 the line edit's padding doubles to 4px 12px; the last test expects the same
    // text from a window set to 192 DPI.
    EXPECT_TRUE(themeSheet(ThemePart::LineEdit, 2.0).contains("padding: 4px 12px"));
}

TEST_F(ThemeTest, ThemeColoursAndTheControlsOwnOverThemInEveryState) {
    // A point inside the border, left of any text.
    struct Case { const char* name; QPoint at; QRgb colour; };
    // Edit points sit at x=3, inside the border and left of any text, so they sample fill rather
    // than frame or glyphs; x=100 on a 200-wide slider at its maximum value lies in the filled
    // part.
    const Case cases[] = {
        {"plain_edit", {3, 15}, 0x15181E},   // theme background
        {"off_edit", {3, 15}, 0x181B21},     // theme background when disabled
        {"red_edit", {3, 15}, 0x802020},     // the control's colour beats the disabled rule
        {"off_slider", {100, 15}, 0x3A414D}, // theme's filled part when disabled
        {"green_slider", {100, 15}, 0x20A040},
    };
    for (const Case& c : cases) {
        QWidget* wd = widget(c.name);
        ASSERT_NE(wd, nullptr);
        // On failure the message also prints the colour actually found, in hex.
        EXPECT_EQ(pixel(wd, c.at), c.colour) << c.name << " " << std::hex << pixel(wd, c.at);
    }
}

TEST_F(ThemeTest, ToolTipsKeepTheThemesLook) {
    QWidget* btn = widget("btn");
    // Sending the help event directly raises the tip at once, without hovering; Qt's tip label is
    // then found among the top-level widgets by its object name.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), btn->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(btn, &help);
    QWidget* tip = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == QLatin1String("qtooltip_label") && top->isVisible()) tip = top;
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(QToolTip::text(), "A tip");
    const QImage img = tip->grab().toImage();
    // Column 0 at half height is on the tip's border and column 2 is inside it, on the background.
    EXPECT_EQ(img.pixel(0, img.height() / 2) & 0xFFFFFF, 0x343B48u);   // border
    EXPECT_EQ(img.pixel(2, img.height() / 2) & 0xFFFFFF, 0x232833u);   // background
    // Hiding the tip stops it from staying up into later tests.
    QToolTip::hideText();
}

TEST_F(ThemeTest, ALayoutDpiScalesTheRules) {
    // processEvents lets the window apply the new DPI to each widget's sheet before the checks
    // read them.
    w.setDpi(192);
    testing::processEvents();
    EXPECT_TRUE(widget("plain_edit")->styleSheet().contains("padding: 4px 12px"));
    EXPECT_TRUE(widget("off_slider")->styleSheet().contains("height: 8px"));
    // After the rescale the window's own widget is still outside the style-sheet style.
    EXPECT_FALSE(w.widget()->testAttribute(Qt::WA_StyleSheet));
}

} // namespace
} // namespace kavrel::skin::test
