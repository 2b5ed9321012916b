// Each control type driven through its real Qt widget; the notifications that come out.
#include "skin_fixture.h"

#include <QComboBox>
#include <QTest>
#include <QLineEdit>
#include <QSlider>

namespace kavrel::skin::test {
namespace {

using testing::Event;

// The one window every test drives; the names here are what get<> and the testing helpers look up.
// It starts with opt_a selected in group g, off_btn disabled, the combo on "one" (index 1), the
// slider at 16 in 1..320, and row2 as a container row holding two labels.
const char* kLayout = R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="640,420" caption="0,0,0,30">
  <VerticalLayout name="root" bkcolor="#FF14171D" inset="8,8,8,8" childpadding="4">
    <HorizontalLayout height="30" childpadding="4">
      <Button name="btn" text="Go" width="80"/>
      <Button name="off_btn" text="Off" width="80" enabled="false"/>
      <Option name="opt_a" group="g" text="A" width="60" selected="true"/>
      <Option name="opt_b" group="g" text="B" width="60"/>
      <Option name="opt_c" group="g" text="C" width="60"/>
      <CheckBox name="chk" text="Check" width="100"/>
    </HorizontalLayout>
    <HorizontalLayout height="30" childpadding="4">
      <Edit name="edit" width="120"/>
      <Edit name="num_edit" width="80" numberonly="true" maxchar="3"/>
      <Combo name="combo" width="140">
        <ListLabelElement text="zero" userdata="0"/>
        <ListLabelElement text="one" userdata="1" selected="true"/>
        <ListLabelElement text="two" userdata="2"/>
      </Combo>
      <Slider name="slider" width="200" min="1" max="320" value="16"/>
    </HorizontalLayout>
    <HorizontalLayout height="150" childpadding="4">
      <List name="list" width="200">
        <ListLabelElement name="row0" text="first"/>
        <ListLabelElement name="row1" text="second"/>
        <ListContainerElement name="row2" height="30">
          <Label name="row2_label" text="third" width="100"/>
          <Label name="row2_delay" text="50"/>
        </ListContainerElement>
      </List>
      <ColorPalette name="pallet" width="200" barheight="14"/>
      <TabLayout name="tabs">
        <Label name="page0" text="page zero"/>
        <Label name="page1" text="page one"/>
      </TabLayout>
    </HorizontalLayout>
    <Label name="status" text="status"/>
  </VerticalLayout>
</Window>
)";

// Each test gets its own RecordingWindow built from kLayout and shown, so state changed by one
// test never reaches the next.
class ControlsTest : public SkinTest {
protected:
    void SetUp() override {
        // An ASSERT in SetUp ends the test at once, so no test body runs against a window that
        // failed to build or show.
        ASSERT_TRUE(w.create(write("controls.xml", kLayout)));
        ASSERT_TRUE(testing::showAndWait(w));
        // Drops what creation and showing raised, so each test sees only the notifications its own
        // actions cause; the window-init test builds a second window for that reason.
        w.rec.clear();
    }
    // Looks a control up by name as T; a null result records a non-fatal failure tagged with the
    // name, and the null is still returned to the caller.
    template <class T>
    T* get(const char* name) {
        T* c = w.find<T>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    RecordingWindow w;
};

TEST_F(ControlsTest, ButtonClickHoverAndDisabled) {
    // Start with the pointer parked away from the button.
    ASSERT_TRUE(testing::unhover(w, "btn"));
    w.rec.clear();
    ASSERT_TRUE(testing::hover(w, "btn"));
    ASSERT_TRUE(testing::click(w, "btn"));
    ASSERT_TRUE(testing::unhover(w, "btn"));
    // Filtered to these three types, so other recorded traffic does not affect the comparison; the
    // order enter, click, leave is part of the check.
    EXPECT_EQ(w.rec.events({"msenter", "click", "msleave"}),
              (std::vector<Event>{ev("msenter", "btn"), ev("click", "btn"), ev("msleave", "btn")}));

    // A disabled button gets the real click but raises nothing.
    w.rec.clear();
    // QTest goes straight to the underlying Qt widget, so a real mouse press reaches the disabled
    // button.
    QWidget* off = get<Button>("off_btn")->existingWidget();
    QTest::mouseClick(off, Qt::LeftButton, Qt::NoModifier, off->rect().center());
    // Pending Qt events are processed before the empty check, so a notification that would have
    // come late is still caught.
    testing::processEvents();
    EXPECT_TRUE(w.events().empty());
    // Enabling by code makes the same click raise "click", which shows that the enabled state
    // alone gates the notification.
    get<Button>("off_btn")->setEnabled(true);
    ASSERT_TRUE(testing::click(w, "off_btn"));
    EXPECT_EQ(w.events(), (std::vector<Event>{ev("click", "off_btn")}));
}

TEST_F(ControlsTest, OptionGroupSelectsOneAndNotifiesOnlyTheNewOne) {
    auto* a = get<Option>("opt_a");
    auto* b = get<Option>("opt_b");
    ASSERT_TRUE(a->isSelected());

    // Moving the group's selection from A to B notifies only B, the newly selected one; nothing is
    // raised for A losing it.
    ASSERT_TRUE(testing::click(w, "opt_b"));
    EXPECT_EQ(w.events(), (std::vector<Event>{ev("click", "opt_b"), ev("selectchanged", "opt_b")}));
    EXPECT_TRUE(b->isSelected());
    EXPECT_FALSE(a->isSelected());

    // Clicking the selected option again changes nothing.
    w.rec.clear();
    // A click on the option that is already selected still raises "click" but no "selectchanged".
    ASSERT_TRUE(testing::click(w, "opt_b"));
    EXPECT_EQ(w.events(), (std::vector<Event>{ev("click", "opt_b")}));

    // Selection by code: silent or notified.
    w.rec.clear();
    // With the second argument false the selection moves silently, yet the group rule still
    // applies: selecting C clears B.
    get<Option>("opt_c")->setSelected(true, false);
    EXPECT_TRUE(w.events().empty());
    EXPECT_FALSE(b->isSelected());
    // Left at its default the call notifies, and the group rule clears C.
    a->setSelected(true);
    EXPECT_EQ(w.events(), (std::vector<Event>{ev("selectchanged", "opt_a")}));
    EXPECT_FALSE(get<Option>("opt_c")->isSelected());
}

TEST_F(ControlsTest, CheckBoxTogglesAndNotifiesEachChange) {
    auto* chk = get<CheckBox>("chk");
    ASSERT_TRUE(testing::click(w, "chk"));
    ASSERT_TRUE(testing::click(w, "chk"));
    // Each toggle raises "selectchanged" with the new state in wParam: 1 after the first click, 0
    // after the second.
    const auto events = w.events({"selectchanged"});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].wParam, 1);
    EXPECT_EQ(events[1].wParam, 0);
    EXPECT_FALSE(chk->isChecked());
    w.rec.clear();
    // Passing false keeps the change silent while the state still changes.
    chk->setChecked(true, false);
    EXPECT_TRUE(chk->isChecked());
    EXPECT_TRUE(w.events().empty());
}

TEST_F(ControlsTest, EditTypingFocusAndProgrammaticText) {
    auto* edit = get<Edit>("edit");
    ASSERT_TRUE(testing::typeText(w, "edit", "ab"));
    EXPECT_EQ(edit->text(), "ab");
    // One "textchanged" per typed character: two characters, two notifications.
    EXPECT_EQ(w.events(), (std::vector<Event>{ev("textchanged", "edit"), ev("textchanged", "edit")}));
    // Several focus notifications can come before the typing lands in the edit, so only the last
    // one is checked.
    const auto focus = w.rec.events({"setfocus", "killfocus"});
    ASSERT_FALSE(focus.empty());
    EXPECT_EQ(focus.back(), ev("setfocus", "edit"));

    w.rec.clear();
    // Leaving the edit raises exactly one notification: its "killfocus".
    ASSERT_TRUE(testing::unfocus(w, "edit"));
    EXPECT_EQ(w.rec.events({"setfocus", "killfocus"}), (std::vector<Event>{ev("killfocus", "edit")}));

    w.rec.clear();
    // Text set by code reaches the QLineEdit but raises no "textchanged".
    edit->setText("set by code");
    EXPECT_EQ(qobject_cast<QLineEdit*>(edit->existingWidget())->text(), "set by code");
    EXPECT_TRUE(w.events().empty());

    // Digits only, at most three.
    ASSERT_TRUE(testing::typeText(w, "num_edit", "12a345"));
    EXPECT_EQ(get<Edit>("num_edit")->text(), "123");
}

TEST_F(ControlsTest, ComboSelectionNotifiesOnlyOnChange) {
    auto* combo = get<Combo>("combo");
    auto* qcombo = qobject_cast<QComboBox*>(combo->existingWidget());
    ASSERT_EQ(combo->currentSel(), 1);
    EXPECT_EQ(qcombo->currentText(), "one");

    ASSERT_TRUE(testing::selectItem(w, "combo", 2));
    auto events = w.events();
    // For a combo, wParam carries the new index (2) and lParam the previous one (1).
    ASSERT_EQ(events, (std::vector<Event>{ev("itemselect", "combo")}));
    EXPECT_EQ(events[0].wParam, 2);
    EXPECT_EQ(events[0].lParam, 1);
    EXPECT_EQ(combo->currentSel(), 2);

    // The user picking the selected row, and code selecting it, raise nothing.
    w.rec.clear();
    // The user picking the row already selected, and code selecting it again, raise nothing; the
    // call still returns true.
    ASSERT_TRUE(testing::selectItem(w, "combo", 2));
    EXPECT_TRUE(combo->selectItem(2, false));
    EXPECT_TRUE(w.events().empty());

    // With the third argument false, the move from 2 to 0 is silent, but the QComboBox still
    // follows it.
    EXPECT_TRUE(combo->selectItem(0, false, false));
    EXPECT_TRUE(w.events().empty());
    EXPECT_EQ(qcombo->currentIndex(), 0);
    // Left at its default, the same call moving 0 to 1 raises one notification.
    EXPECT_TRUE(combo->selectItem(1, false));
    EXPECT_EQ(w.events().size(), 1u);
    // Index 3 is past the last of the three items, so the call fails and the selection stays at 1.
    EXPECT_FALSE(combo->selectItem(3, false));
    EXPECT_EQ(combo->currentSel(), 1);
}

TEST_F(ControlsTest, ComboItemsEditedByCode) {
    auto* combo = get<Combo>("combo");
    auto* qcombo = qobject_cast<QComboBox*>(combo->existingWidget());
    // Insert before the selection: the selection follows its item.
    auto* item = new ListLabelElement;
    // Inserting at 0 shifts the selected "one" from index 1 to 2, and the selection follows it.
    ASSERT_TRUE(combo->addAt(item, 0));
    // Text and style set after insertion still reach the combo: the QComboBox row shows "new".
    item->setText("new");
    item->setUserData("new");
    item->setAttribute("style", "listex_item_style");
    // The fixed height of 25 is expected to come from the style listex_item_style in the loaded
    // resource index.
    EXPECT_EQ(item->fixedHeight(), 25);
    EXPECT_EQ(combo->count(), 4);
    EXPECT_EQ(combo->currentSel(), 2);
    EXPECT_EQ(qcombo->itemText(0), "new");
    EXPECT_EQ(qcombo->currentText(), "one");
    EXPECT_FALSE(combo->add(item)) << "an item belongs to one owner";

    // Removing the selected item leaves no selection and raises nothing.
    ASSERT_TRUE(combo->removeAt(2));
    EXPECT_EQ(combo->currentSel(), -1);
    EXPECT_EQ(qcombo->currentIndex(), -1);
    EXPECT_TRUE(w.events().empty());

    // A combo emptied and refilled by code shows no selection until one is made.
    combo->removeAll();
    for (const char* t : {"p1", "p2"}) {
        auto* i = new ListLabelElement;
        i->setText(QString::fromLatin1(t));
        combo->add(i);
    }
    EXPECT_EQ(combo->currentSel(), -1);
    EXPECT_EQ(qcombo->currentIndex(), -1);
    EXPECT_EQ(combo->itemAt(1)->text(), "p2");
}

TEST_F(ControlsTest, ListClickRaisesItemClickThenItemSelect) {
    auto* list = get<List>("list");
    ASSERT_TRUE(testing::selectItem(w, "list", 1));
    auto events = w.events();
    // The "itemclick" comes from the row and the "itemselect" from the list; the list had no
    // selection before, hence lParam -1.
    ASSERT_EQ(events, (std::vector<Event>{ev("itemclick", "row1"), ev("itemselect", "list")}));
    EXPECT_EQ(events[1].wParam, 1);
    EXPECT_EQ(events[1].lParam, -1);

    // Again on the same row: the click only.
    w.rec.clear();
    // The row is already selected, so only the click is reported.
    ASSERT_TRUE(testing::selectItem(w, "list", 1));
    EXPECT_EQ(w.events(), (std::vector<Event>{ev("itemclick", "row1")}));

    // A click on a label inside a row belongs to the row.
    w.rec.clear();
    // The click lands on row2_label, but both notifications name row2 and the list, and the
    // selection becomes index 2.
    ASSERT_TRUE(testing::click(w, "row2_label"));
    EXPECT_EQ(w.events(), (std::vector<Event>{ev("itemclick", "row2"), ev("itemselect", "list")}));
    EXPECT_EQ(list->currentSel(), 2);

    // Removing rows above keeps the selection on its row.
    w.rec.clear();
    // Removing row0 moves the selected row2 from index 2 to 1, and row0 can no longer be found by
    // name.
    ASSERT_TRUE(list->removeAt(0));
    EXPECT_EQ(list->currentSel(), 1);
    EXPECT_EQ(w.find("row0"), nullptr);
    EXPECT_TRUE(list->selectItem(1, false));
    EXPECT_TRUE(w.events().empty());
    // Index -1 with notification off clears the selection.
    EXPECT_TRUE(list->selectItem(-1, false, false));
    EXPECT_EQ(list->currentSel(), -1);
}

TEST_F(ControlsTest, ListTakesManyRowsAndScrolls) {
    auto* list = get<List>("list");
    // Three rows from the layout plus 40 makes 43, so index 42 is the last row, well below the
    // list's 150-unit height.
    for (int i = 0; i < 40; ++i) {
        auto* row = new ListLabelElement;
        row->setText(QStringLiteral("row %1").arg(i));
        row->setFixedHeight(25);
        ASSERT_TRUE(list->add(row));
    }
    // Selecting through the helper must scroll the row into view: its widget's visible region is
    // not empty.
    ASSERT_TRUE(testing::selectItem(w, "list", 42));
    EXPECT_EQ(list->currentSel(), 42);
    EXPECT_TRUE(list->itemAt(42)->existingWidget()->visibleRegion().isEmpty() == false);
}

// Rows added at once keep their order, become the list's items (selectable, clickable) and are
// laid out; a second batch after removeAll starts from an empty list.
TEST_F(ControlsTest, ListTakesRowsInOneBatch) {
    auto* list = get<List>("list");
    // Counts the rows from the layout, so every batch index below is an offset from them.
    const int before = list->count();
    std::vector<Control*> rows;
    for (int i = 0; i < 300; ++i) {
        auto* row = new ListLabelElement;
        row->setName(QStringLiteral("batch%1").arg(i));
        row->setFixedHeight(25);
        rows.push_back(row);
    }
    // The trailing null is skipped, so addAll reports 300 added, not 301.
    rows.push_back(nullptr);
    EXPECT_EQ(list->addAll(rows), 300);
    ASSERT_EQ(list->count(), before + 300);
    // The batch keeps its order: the last one added sits at before + 299.
    EXPECT_EQ(list->itemAt(before + 299)->name(), QStringLiteral("batch299"));
    ASSERT_TRUE(testing::selectItem(w, "list", before + 150));
    EXPECT_EQ(list->currentSel(), before + 150);
    EXPECT_FALSE(list->itemAt(before + 150)->existingWidget()->visibleRegion().isEmpty());
    list->removeAll();
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(list->currentSel(), -1);
    // A batch also works on a list that was just emptied.
    EXPECT_EQ(list->addAll({new ListLabelElement}), 1);
    EXPECT_EQ(list->count(), 1);
}

TEST_F(ControlsTest, SliderDragMovesThenReleases) {
    auto* slider = get<Slider>("slider");
    // Dragged toward 200 with the button still held, so only "movevaluechanged" arrives; the
    // release follows below.
    ASSERT_TRUE(testing::dragSlider(w, "slider", 200, false));
    auto moves = w.events();
    ASSERT_FALSE(moves.empty());
    for (const Event& e : moves) EXPECT_EQ(e.type, "movevaluechanged");
    // The last move carries the final value. The value is allowed within 2 of the target because
    // the 1..320 range spans about 200 pixels, about 1.6 values per pixel.
    EXPECT_EQ(moves.back().wParam, slider->value());
    EXPECT_NEAR(slider->value(), 200, 2);

    w.rec.clear();
    // Releasing the button raises exactly one "valuechanged", carrying the final value.
    ASSERT_TRUE(testing::releaseSlider(w, "slider"));
    auto released = w.events();
    ASSERT_EQ(released, (std::vector<Event>{ev("valuechanged", "slider")}));
    EXPECT_EQ(released[0].wParam, slider->value());

    // Keys step the value and notify at once; code changes are silent and clamped.
    w.rec.clear();
    const int before = slider->value();
    // One key step changes the value by 1 and raises "valuechanged" at once, with no move
    // notifications.
    ASSERT_TRUE(testing::stepSlider(w, "slider", 1));
    EXPECT_EQ(w.events(), (std::vector<Event>{ev("valuechanged", "slider")}));
    EXPECT_EQ(slider->value(), before + 1);
    w.rec.clear();
    // 1000 is clamped to max 320 in both the control and the QSlider, with no notification.
    slider->setValue(1000);
    EXPECT_EQ(slider->value(), 320);
    EXPECT_EQ(qobject_cast<QSlider*>(slider->existingWidget())->value(), 320);
    EXPECT_TRUE(w.events().empty());
}

TEST_F(ControlsTest, PalettePicksAColourOnRelease) {
    auto* pal = get<ColorPalette>("pallet");
    // A colour set by code reads back unchanged and raises nothing.
    pal->setSelectColor(0xFF0199CB);
    EXPECT_EQ(pal->selectColor(), 0xFF0199CBu);
    EXPECT_TRUE(w.events().empty());

    // Top-left of the field: hue 0, full saturation at the current brightness -> a red.
    ASSERT_TRUE(testing::pressPalette(w, "pallet", QPoint(1, 1)));
    auto events = w.events();
    ASSERT_EQ(events, (std::vector<Event>{ev("colorchanged", "pallet")}));
    // wParam carries the picked colour as Argb, and it matches the palette's selectColor.
    const QColor c = toQColor(static_cast<Argb>(events[0].wParam));
    EXPECT_EQ(static_cast<Argb>(events[0].wParam), pal->selectColor());
    EXPECT_GT(c.red(), 150);
    EXPECT_LT(c.green(), 30);
    EXPECT_EQ(c.alpha(), 255);

    // The same point again picks the same colour: nothing to report.
    w.rec.clear();
    // The same point yields the same colour, and an unchanged colour is not reported.
    ASSERT_TRUE(testing::pressPalette(w, "pallet", QPoint(1, 1)));
    EXPECT_TRUE(w.events().empty());
}

TEST_F(ControlsTest, TabLayoutShowsOnePage) {
    auto* tabs = get<TabLayout>("tabs");
    // The first page is shown at start, and only one page is visible at a time.
    EXPECT_EQ(tabs->currentSel(), 0);
    EXPECT_TRUE(w.find("page0")->isVisible());
    EXPECT_FALSE(w.find("page1")->isVisible());
    EXPECT_TRUE(tabs->selectItem(1));
    EXPECT_FALSE(w.find("page0")->existingWidget()->isVisible());
    EXPECT_TRUE(w.find("page1")->existingWidget()->isVisible());
    // Index 2 is past the two pages, so the call fails and page 1 stays.
    EXPECT_FALSE(tabs->selectItem(2));
    EXPECT_EQ(tabs->currentSel(), 1);
    // Switching pages raises no notification.
    EXPECT_TRUE(w.events().empty());
}

TEST_F(ControlsTest, NotificationsRaisedInAHandlerComeAfterIt) {
    std::vector<QString> log;
    // The click handler selects a combo item, a change from 1 to 0. Its "itemselect" is delivered
    // only after the handler returns, so it is logged after "click handled".
    w.onNotify = [&](const Notification& n) {
        if (n.is(notify::kClick) && n.senderName() == "btn") {
            get<Combo>("combo")->selectItem(0, false);
            log.push_back("click handled");
        } else if (n.is(notify::kItemSelect)) {
            log.push_back("itemselect " + n.senderName());
        }
    };
    ASSERT_TRUE(testing::click(w, "btn"));
    EXPECT_EQ(log, (std::vector<QString>{"click handled", "itemselect combo"}));
}

TEST_F(ControlsTest, QueuedNotificationOfARemovedControlIsDropped) {
    auto* list = get<List>("list");
    std::vector<QString> seen;
    w.onNotify = [&](const Notification& n) {
        seen.push_back(n.type + " " + n.senderName());
        if (n.is(notify::kClick)) {
            list->selectItem(0, false);                        // queued behind this handler
            as<Container>(list->parent())->remove(list);       // and its sender goes away
        }
    };
    // The list leaves the tree inside the handler, so its queued "itemselect" must never reach the
    // handler.
    ASSERT_TRUE(testing::click(w, "btn"));
    EXPECT_EQ(w.find("list"), nullptr);
    for (const QString& s : seen) EXPECT_FALSE(s.startsWith("itemselect")) << s.toStdString();
}

TEST_F(ControlsTest, WindowInitOnceThenWindowSize) {
    // A window of its own, because the fixture window's start-up notifications were cleared in
    // SetUp.
    RecordingWindow other;
    ASSERT_TRUE(other.create(write("w2.xml", kLayout)));
    ASSERT_TRUE(testing::showAndWait(other));
    // Hiding and showing again must not repeat "windowinit"; the resize must end the record with a
    // "windowsize" from root.
    other.hide();
    other.show();
    testing::processEvents(20);
    other.resize(700, 500);
    testing::processEvents(20);
    const auto all = other.rec.events({"windowinit", "windowsize"});
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(other.rec.events().front(), ev("windowinit", "root"));
    EXPECT_EQ(other.rec.events({"windowinit"}).size(), 1u);
    EXPECT_EQ(all.back(), ev("windowsize", "root"));
}

} // namespace
} // namespace kavrel::skin::test
