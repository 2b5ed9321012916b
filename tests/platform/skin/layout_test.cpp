// The layout loader on good and broken files, the resource index, styles, custom classes, value
// and image-string parsing, name lookup and scaling.
#include "skin_fixture.h"

#include "kavrel/os/diag.h"

#include <QImage>
#include <QPainter>

namespace kavrel::skin::test {
namespace {

// A custom class as the program adds them: a progress with an attribute and painting of its own.
class Ring : public Progress {
public:
    // Set only from the "thickness" attribute; stays 0 when the layout omits it.
    int thickness = 0;
    QString className() const override { return "Ring"; }
    // Matches "thickness" without regard to case and passes every other name on to Progress, so
    // max and value on the same tag still apply.
    bool setAttribute(const QString& name, const QString& value) override {
        if (name.compare("thickness", Qt::CaseInsensitive) == 0) {
            thickness = value.toInt();
            return true;
        }
        return Progress::setAttribute(name, value);
    }
};

class LayoutTest : public SkinTest {
protected:
    // Removes the custom classes the tests register and loads the built skin again. Registrations,
    // and the resource index that one test replaces, would otherwise carry over into later tests.
    void TearDown() override {
        unregisterControl("CRingUI");
        unregisterControl("CNullUI");
        initialize(builtSkin());
    }
};

TEST_F(LayoutTest, GoodLayoutBuildsTheTreeWithItsAttributes) {
    RecordingWindow w;
    ASSERT_TRUE(w.create(write("good.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="400,300" caption="0,0,0,40" roundcorner="10,10">
  <VerticalLayout name="root" inset="10,10,10,10">
    <HorizontalLayout name="bar" height="40">
      <Label name="title" text="Title" textcolor="#FF112233" font="2"/>
      <Button name="closebtn" width="32" normalimage="file='common/close.svg' dest='4,4,24,24'"
              tooltip="tip" userdata="u1"/>
    </HorizontalLayout>
    <Container name="body">
      <Button name="abs" pos="20,30,100,24" style="close_button_style" visible="false" enabled="false"/>
      <Text name="msg" text="message_text_1" resourcetext="true" bkimage="common/background.png"/>
    </Container>
  </VerticalLayout>
</Window>)")));
    ASSERT_TRUE(testing::showAndWait(w));
    EXPECT_EQ(w.layoutSize(), QSize(400, 300));
    EXPECT_EQ(w.geometry().size(), QSize(400, 300));
    // The caption "0,0,0,40" becomes QMargins(0, 0, 0, 40).
    EXPECT_EQ(w.captionArea(), QMargins(0, 0, 0, 40));
    EXPECT_EQ(w.roundCorner(), QSize(10, 10));

    auto* title = w.find<Label>("title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->textColor(), 0xFF112233u);
    EXPECT_EQ(title->font(), 2);
    auto* close = w.find<Button>("closebtn");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->userData(), "u1");
    EXPECT_EQ(close->toolTip(), "tip");
    EXPECT_EQ(close->borderRound(), 6) << "class default of res.xml";
    // Stacking: the bar is 40 high inside the 10-unit inset; the button keeps its width at the right.
    EXPECT_EQ(w.find("bar")->rect(), QRect(10, 10, 380, 40));
    // Inside the 10-unit inset the bar runs from x 10 to 390; the 32-wide button ends at 390, so
    // it starts at 358, and the title fills the rest: 380 − 32 = 348.
    EXPECT_EQ(close->rect(), QRect(358, 10, 32, 40));
    EXPECT_EQ(title->rect(), QRect(10, 10, 348, 40));
    // The body starts below the bar at 10 + 40 = 50 and fills to the bottom inset: 300 − 10 − 50 =
    // 240.
    EXPECT_EQ(w.find("body")->rect(), QRect(10, 50, 380, 240));

    auto* abs = w.find<Button>("abs");
    // A pos attribute makes the control float at that rectangle instead of being laid out by its
    // parent.
    EXPECT_TRUE(abs->isFloat());
    EXPECT_EQ(abs->floatPos(), QRect(20, 30, 100, 24));
    EXPECT_FALSE(abs->isVisible());
    EXPECT_FALSE(abs->isEnabled());
    EXPECT_EQ(abs->hotBkColor(), 0xFFD8344Au) << "style of res.xml";
    abs->setVisible(true);
    // The float position is taken relative to the body at (10, 50): 20 + 10 = 30 and 30 + 50 = 80.
    EXPECT_EQ(abs->rect(), QRect(30, 80, 100, 24));

    auto* msg = w.find<Text>("msg");
    EXPECT_TRUE(msg->isResourceText());
    // With resourcetext set, text() still returns the key as it was written.
    EXPECT_EQ(msg->text(), "message_text_1");
}

TEST_F(LayoutTest, SubLayoutsComeFromTheCallbackAndCustomClassesFromTheRegistry) {
    write("sub.xml", R"(<Window><VerticalLayout name="sub_root"><CRingUI name="ring" thickness="7" max="80" value="20"/></VerticalLayout></Window>)");
    registerControl("CRingUI", [] { return new Ring; });
    RecordingWindow w;
    std::vector<QString> asked;
    // The builder is asked for every tag that is not a built-in class, in document order, with the
    // case as written. For CRingUI it returns null, and the registered factory then makes the
    // control.
    w.builder = [&](const QString& cls) -> Control* {
        asked.push_back(cls);
        if (cls.compare("MS_Key_UI", Qt::CaseInsensitive) == 0) return buildLayout(dir_.filePath("sub.xml"));
        return nullptr;
    };
    ASSERT_TRUE(w.create(write("main.xml", R"(<Window size="300,200"><TabLayout name="tab"><ms_key_ui visible="true"/><CRingUI name="ring2"/></TabLayout></Window>)")));
    EXPECT_EQ(asked, (std::vector<QString>{"ms_key_ui", "CRingUI"}));
    // Found by "RING" although the name is "ring": lookup ignores case and also reaches controls
    // from the sub-layout.
    auto* ring = dynamic_cast<Ring*>(w.find("RING"));
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->thickness, 7);
    EXPECT_EQ(ring->maxValue(), 80);
    EXPECT_EQ(ring->value(), 20);
    EXPECT_EQ(ring->className(), "Ring");
    EXPECT_NE(w.find("sub_root"), nullptr);
    EXPECT_NE(dynamic_cast<Ring*>(w.find("ring2")), nullptr);
}

// One broken-layout case: its name becomes the test-name suffix, with the expected line number and
// a substring of the error.
struct Broken {
    const char* name;
    const char* xml;
    int line;
    const char* problem;
};

class BrokenLayoutTest : public LayoutTest, public ::testing::WithParamInterface<Broken> {};

TEST_P(BrokenLayoutTest, NamesFileAndLineAndYieldsNoControl) {
    // The factory returns null, which the null_factory case needs.
    registerControl("CNullUI", [] { return nullptr; });
    const Broken& b = GetParam();
    Control* c = buildLayoutFromString(QString::fromUtf8(b.xml), "broken.xml");
    EXPECT_EQ(c, nullptr);
    // Frees the control if one was built anyway; deleting null does nothing.
    delete c;
    const QString err = lastBuildError();
    // The error must begin with the display name given to the builder and the line, e.g.
    // "broken.xml:4:".
    EXPECT_TRUE(err.startsWith(QStringLiteral("broken.xml:%1:").arg(b.line))) << err.toStdString();
    EXPECT_TRUE(err.contains(QString::fromUtf8(b.problem), Qt::CaseInsensitive)) << err.toStdString();
}

// In the "trailing" case the problem text is empty, and contains("") always holds, so only the
// file and line are checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenLayoutTest,
    ::testing::Values(
        Broken{"unclosed", "<Window>\n<VerticalLayout>\n<Label/>\n</Window>", 4, "mismatch"},
        Broken{"unknown_class", "<Window>\n<VerticalLayout>\n  <Buton name=\"x\"/>\n</VerticalLayout>\n</Window>", 3,
               "unknown control class \"Buton\""},
        Broken{"bad_colour", "<Window>\n<Label bkcolor=\"#GG000000\"/>\n</Window>", 2, "bad value \"#GG000000\""},
        Broken{"short_colour", "<Window><Label textcolor=\"#FFF\"/></Window>", 1, "textcolor"},
        Broken{"bad_pos", "<Window>\n\n<Button pos=\"1,2,3\"/></Window>", 3, "attribute \"pos\""},
        Broken{"bad_number", "<Window><Slider max=\"ten\"/></Window>", 1, "attribute \"max\""},
        Broken{"bad_bool", "<Window><Label visible=\"yes\"/></Window>", 1, "attribute \"visible\""},
        Broken{"bad_image", "<Window><Button normalimage=\"file='a.png' sorce='0,0,1,1'\"/></Window>", 1, "normalimage"},
        Broken{"unknown_style", "<Window>\n<Label style=\"no_such_style\"/></Window>", 2, "unknown style"},
        Broken{"two_roots", "<Window>\n<Label/>\n<Label/>\n</Window>", 3, "more than one root"},
        Broken{"no_root", "<Window>\n</Window>", 2, "no root control"},
        Broken{"child_of_leaf", "<Window><Label>\n<Button/></Label></Window>", 2, "Label cannot hold"},
        Broken{"null_factory", "<Window><Container>\n<CNullUI/></Container></Window>", 2, "made no control"},
        Broken{"empty", "", 1, "premature end"},
        Broken{"trailing", "<Label/>\n<Label/>", 2, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LayoutTest, ErrorsGoToTheDiagnosticsAndCreateFailsCleanly) {
    const QString path = write("bad.xml", "<Window size=\"200,100\">\n  <VerticalLayout>\n    <Lable name=\"x\"/>\n  </VerticalLayout>\n</Window>\n");
    // The build error reaches stderr only while debug output is on, so it is switched on just
    // around the capture.
    os::setDebugEnabled(true);
    ::testing::internal::CaptureStderr();
    RecordingWindow w;
    const bool ok = w.create(path);
    const std::string err = ::testing::internal::GetCapturedStderr();
    os::setDebugEnabled(false);
    EXPECT_FALSE(ok);
    EXPECT_NE(err.find(path.toStdString() + ":3: unknown control class \"Lable\""), std::string::npos) << err;
    // A failed create still leaves the window with a root but none of the file's controls.
    ASSERT_NE(w.root(), nullptr);
    EXPECT_EQ(w.find("x"), nullptr);
    EXPECT_TRUE(testing::showAndWait(w)) << "an empty window still shows";

    EXPECT_FALSE(w.create(dir_.filePath("missing.xml")) ) ;
    // A file that cannot be opened fails create, and its reason is kept in lastBuildError.
    EXPECT_TRUE(lastBuildError().contains("cannot open layout")) << lastBuildError().toStdString();
}

TEST_F(LayoutTest, ResourceIndexNamesLayoutsAndReportsItsOwnErrors) {
    const QString layout = write("msg.xml", R"(<Window size="100,50"><Label name="MessageText"/></Window>)");
    write("res.xml", QStringLiteral(R"(<Resources>
  <Layout name="XML_MSG" file="%1"/>
  <Style name="s1" textcolor="#FF010203"/>
</Resources>)").arg(layout).toUtf8());
    ASSERT_TRUE(loadResourceIndex(dir_.filePath("res.xml")));
    // Layout names in the index are matched without regard to case, and create accepts such a name
    // in place of a path.
    EXPECT_EQ(resolveLayout("xml_msg"), std::filesystem::path(layout.toStdString()));
    RecordingWindow w;
    ASSERT_TRUE(w.create("XML_MSG"));
    EXPECT_NE(w.find("messagetext"), nullptr);
    ASSERT_NE(findStyle("S1"), nullptr);
    EXPECT_EQ(findStyle("listex_item_style"), nullptr) << "a new index replaces the old one";

    write("bad_res.xml", "<Resources>\n<Layout name=\"X\"/>\n</Resources>");
    os::setDebugEnabled(true);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(loadResourceIndex(dir_.filePath("bad_res.xml")));
    const std::string err = ::testing::internal::GetCapturedStderr();
    os::setDebugEnabled(false);
    EXPECT_NE(err.find("bad_res.xml:2:"), std::string::npos) << err;
}

TEST_F(LayoutTest, TheShippedResourceIndexLoads) {
    ASSERT_TRUE(initialize(builtSkin()));
    for (const char* style : {"listex_item_style", "macro_label_mouse_style", "macro_label_keyboard_style",
                              "macro_label_down_style", "macro_label_up_style", "macro_label_text_style"})
        EXPECT_NE(findStyle(style), nullptr) << style;
    EXPECT_FALSE(loadImage("common/background.png").isNull());
    // The window's background is a 16-bit PNG: held at 32 bits a pixel, not 64.
    EXPECT_EQ(loadImage("common/background.png").depth(), 32);
    // The SVG is rendered at the size requested, 64×64.
    EXPECT_EQ(loadImage("common/close.svg", QSize(64, 64)).size(), QSize(64, 64));
}

TEST(ValueParsers, Table) {
    struct C {
        const char* text;
        bool ok;
        Argb value;
    };
    // Accepted: #AARRGGBB, #RRGGBB with alpha FF added, a 0x prefix, and surrounding spaces.
    // Rejected: three digits, no prefix, ten digits and non-hex characters.
    for (const C& c : {C{"#FF0199CB", true, 0xFF0199CB}, C{"#0199CB", true, 0xFF0199CB}, C{"0x80FF0000", true, 0x80FF0000},
                       C{" #00000000 ", true, 0}, C{"#FFF", false, 0}, C{"FF0199CB", false, 0}, C{"#1234567890", false, 0},
                       C{"#GG0000", false, 0}}) {
        Argb v = 0;
        EXPECT_EQ(parseColor(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    QRect r;
    EXPECT_TRUE(parseRect("1, 2, 30, 40", r));
    EXPECT_EQ(r, QRect(1, 2, 30, 40));
    // A negative width and a missing fourth field are both rejected.
    EXPECT_FALSE(parseRect("1,2,-3,4", r));
    EXPECT_FALSE(parseRect("1,2,3", r));
    int n;
    EXPECT_TRUE(parseInt("-12", n));
    EXPECT_EQ(n, -12);
    // Trailing characters after the number are rejected.
    EXPECT_FALSE(parseInt("12abc", n));
    bool b;
    // "TRUE" is accepted without regard to case; "yes" is not a boolean.
    EXPECT_TRUE(parseBool("TRUE", b) && b);
    EXPECT_FALSE(parseBool("yes", b));
}

TEST(ImageStrings, ParseAndTint) {
    auto spec = parseImageString("file='ms/key_left_down.png' source='0,0,40,40' corner='4,4,4,4' fade='200' dest='2,2,36,36'");
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->file, "ms/key_left_down.png");
    EXPECT_EQ(spec->source, QRect(0, 0, 40, 40));
    EXPECT_EQ(spec->corner, QMargins(4, 4, 4, 4));
    EXPECT_EQ(spec->fade, 200);
    EXPECT_EQ(spec->dest, QRect(2, 2, 36, 36));
    // A bare string with no key='value' pairs is taken as the file.
    EXPECT_EQ(parseImageString("common/unuse.png")->file, "common/unuse.png");
    // Rejected: a fade above 255, a spec with no file, and a bare word after the pairs.
    EXPECT_FALSE(parseImageString("file='a.png' fade='300'"));
    EXPECT_FALSE(parseImageString("source='0,0,1,1'"));
    EXPECT_FALSE(parseImageString("file='a.png' junk"));

    // Drawing needs the application object and the built skin's images.
    testing::ensureApp();
    initialize(builtSkin());
    // A tint fills the image's shape with the preview colour (red + 256 blue + 65536 green).
    QImage out(32, 32, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::black);
    {
        QPainter p(&out);
        // 65536 × 200 puts 200 in the green channel, by the encoding in the comment above.
        const std::uint32_t green = 65536u * 200u;
        EXPECT_TRUE(drawImageString(p, out.rect(), "common/background.png", green, 255, true));
        // A file that cannot be found makes the draw report false.
        EXPECT_FALSE(drawImageString(p, out.rect(), "common/no_such.png", 0, 255, true));
    }
    const QColor c = out.pixelColor(16, 16);
    EXPECT_EQ(c.red(), 0);
    EXPECT_EQ(c.green(), 200);
    EXPECT_EQ(c.blue(), 0);
}

// Overlays that are mostly transparent are kept as their visible part only: drawn, plain or
// tinted, at 1:1 or scaled, with a source part or a nine-slice corner, they give the pixels of
// the whole picture; loadImage still hands out the whole picture.
TEST_F(LayoutTest, SparseOverlaysDrawAsTheWholePicture) {
    // A 200×300 picture that is transparent except for a 20×30 block at (40, 50); its left column
    // and bottom row have alpha 90, so edge pixels are tested too.
    QImage pic(200, 300, QImage::Format_ARGB32);
    pic.fill(Qt::transparent);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 20; ++x)
            pic.setPixel(40 + x, 50 + y, qRgba(10 * x, 8 * y, 200, x == 0 || y == 29 ? 90 : 255));
    const QString file = dir_.filePath("overlay.png");
    ASSERT_TRUE(pic.save(file));
    const QImage whole(file);
    // loadImage still hands out the whole picture, compared after conversion to the format it
    // returns.
    EXPECT_EQ(loadImage(file), whole.convertToFormat(loadImage(file).format()));

    struct Case { const char* name; QString image; QRect target; bool tint; QRect src; };
    const QString plain = QStringLiteral("file='%1'").arg(file);
    const Case cases[] = {
        {"1:1", plain, {0, 0, 200, 300}, false, {}},
        {"scaled", plain, {3, 5, 300, 450}, false, {}},
        {"shrunk", plain, {0, 0, 133, 200}, false, {}},
        {"tinted", plain, {0, 0, 200, 300}, true, {}},
        {"tinted scaled", plain, {0, 0, 250, 375}, true, {}},
        {"source part", plain + " source='30,40,40,40'", {0, 0, 80, 80}, false, {30, 40, 40, 40}},
        {"corner", plain + " corner='4,4,4,4'", {0, 0, 220, 320}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // `want = got` gives the same size and format; both get the same background, so only the
        // drawing differs.
        QImage got(320, 480, QImage::Format_ARGB32_Premultiplied), want = got;
        got.fill(QColor(30, 60, 90));
        want.fill(QColor(30, 60, 90));
        {
            QPainter p(&got);
            ASSERT_TRUE(drawImageString(p, c.target, c.image, 0x00FF00u, 255, c.tint));
        }
        clearImageCache();   // the reference: the same call on an uncropped cache entry
        QImage reference = whole.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        {
            QPainter p(&want);
            // The reference tint draws the picture scaled into a mask, then fills it with
            // SourceIn, so the colour lands only where the picture has alpha.
            if (c.tint) {
                QImage mask(c.target.size(), QImage::Format_ARGB32_Premultiplied);
                mask.fill(Qt::transparent);
                QPainter mp(&mask);
                mp.setRenderHint(QPainter::SmoothPixmapTransform);
                mp.drawImage(QRectF(mask.rect()), reference, reference.rect());
                mp.setCompositionMode(QPainter::CompositionMode_SourceIn);
                mp.fillRect(mask.rect(), fromPreviewColor(0x00FF00u, 255));
                mp.end();
                p.drawImage(QRectF(c.target), mask);
            } else if (std::string_view(c.name) != "corner") {
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                p.drawImage(QRectF(c.target), reference, c.src.isNull() ? reference.rect() : c.src);
            }
        }
        if (std::string_view(c.name) == "corner") {
            // Nine slices of the whole picture: compare with the same call on a picture that is
            // not sparse (one opaque pixel in a far corner keeps it whole).
            QImage full = pic;
            full.setPixel(199, 299, qRgba(1, 2, 3, 255));
            const QString fullFile = dir_.filePath("overlay_full.png");
            ASSERT_TRUE(full.save(fullFile));
            QPainter p(&want);
            ASSERT_TRUE(drawImageString(p, c.target, QStringLiteral("file='%1' corner='4,4,4,4'").arg(fullFile)));
            p.end();
            got.setPixel(219, 319, want.pixel(219, 319));   // that one pixel differs by design
        }
        EXPECT_EQ(got, want);
    }
}

// Lookup ignores case, and with duplicates the first in document order wins.
TEST_F(LayoutTest, NamesAreFoundWithoutRegardToCaseFirstOneWins) {
    RecordingWindow w;
    ASSERT_TRUE(w.create(write("names.xml", R"(<Window><VerticalLayout name="Root">
        <Label name="Dup" text="first"/><Label name="dup" text="second"/><Label name="other"/></VerticalLayout></Window>)")));
    EXPECT_EQ(w.find("DUP")->text(), "first");
    EXPECT_EQ(w.find("root"), w.root());
    auto* root = as<Container>(w.root());
    // Removes the first "Dup"; the later "dup" is then found instead.
    root->remove(w.find("dup"));
    EXPECT_EQ(w.find("dup")->text(), "second") << "the next control of that name takes over";
    // A rename takes effect in lookup at once: the old name finds nothing and the new one works in
    // any case.
    w.find("other")->setName("renamed");
    EXPECT_EQ(w.find("other"), nullptr);
    EXPECT_NE(w.find("RENAMED"), nullptr);
    auto* added = new Label;
    added->setName("late");
    // A control added after the build can be found by its name.
    root->add(added);
    EXPECT_EQ(w.find("Late"), added);
    // An empty name finds nothing.
    EXPECT_EQ(w.find(""), nullptr);
}

TEST_F(LayoutTest, DpiScalesGeometry) {
    RecordingWindow w;
    ASSERT_TRUE(w.create(write("dpi.xml", R"(<Window size="200,100"><HorizontalLayout><Button name="b" width="50"/><Label name="l" pos="10,10,20,20"/></HorizontalLayout></Window>)")));
    testing::showAndWait(w);
    // At the starting DPI a width of 50 stays 50.
    EXPECT_EQ(w.find("b")->rect().width(), 50);
    w.setDpi(192);
    testing::processEvents();
    // 192 DPI gives a scale of 2.0, which doubles the window size, the button's width and the
    // float label's pos: (10, 10, 20, 20) becomes (20, 20, 40, 40).
    EXPECT_EQ(w.scale(), 2.0);
    EXPECT_EQ(w.geometry().size(), QSize(400, 200));
    EXPECT_EQ(w.find("b")->rect(), QRect(0, 0, 100, 200));
    EXPECT_EQ(w.find("l")->rect(), QRect(20, 20, 40, 40));
}

} // namespace
} // namespace kavrel::skin::test
