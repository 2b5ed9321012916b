/*
 * Lists and combo boxes whose rows are controls. A List is a vertical layout hosted in a
 * self-painted scroll area: adding an item gives it an owner pointer, and the item then asks that
 * owner whether it is selected and passes left presses to List::itemPressed, which selects the row
 * and raises notifications. A Combo keeps its own item vector, deletes its items, and mirrors
 * their display texts into a QComboBox; its syncing_ flag hides programmatic index changes, so
 * only the user's picks raise kItemSelect. Both keep current_ pointing at the same item as rows
 * are inserted or removed.
 */
#include "kavrel/skin/lists.h"

#include "internal.h"
#include "kavrel/skin/builder.h"
#include "kavrel/skin/resources.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace kavrel::skin {

using namespace detail;

namespace {

// dynamic_cast gives null when the owner is of the other kind, which the item code uses to branch
// on the owner's type.
List* listOf(ListOwner* o) { return dynamic_cast<List*>(o); }
Combo* comboOf(ListOwner* o) { return dynamic_cast<Combo*>(o); }

// Only the two item classes carry an owner; other controls are left alone.
void setOwnerOf(Control* item, ListOwner* owner) {
    if (auto* l = dynamic_cast<ListLabelElement*>(item)) l->setOwner(owner);
    else if (auto* c = dynamic_cast<ListContainerElement*>(item)) c->setOwner(owner);
}

// Lets List and Combo refuse an item already held by a list or a combo; other controls report
// false.
bool hasOwner(const Control* item) {
    if (auto* l = dynamic_cast<const ListLabelElement*>(item)) return l->owner() != nullptr;
    if (auto* c = dynamic_cast<const ListContainerElement*>(item)) return c->owner() != nullptr;
    return false;
}

// Compares pointers with the item at the owner's current index; -1 means nothing is selected.
bool isSelectedIn(const ListOwner* owner, const Control* item) {
    if (!owner) return false;
    const int sel = owner->currentSel();
    return sel >= 0 && owner->itemAt(sel) == item;
}

// Background of an item: selected, hot, or its own colour, with the list's item colours.
// What both kinds of item do with an event before their own class: a left press selects
// through the list (true: taken), hovering repaints the hover look.
bool handleItemEvent(Control& item, ListOwner* owner, QEvent* e) {
    // Only a list-owned, enabled item takes the press; items owned by a combo or by nothing fall
    // through to their own class.
    switch (e->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
            if (List* l = listOf(owner); l && item.isEnabled()) {
                l->itemPressed(&item);
                return true;
            }
        }
        break;
    // paintItemBk reads underMouse for the hot look, so entering and leaving repaints. Returning
    // false still lets the item's class see the event.
    case QEvent::Enter:
    case QEvent::Leave:
        item.invalidate();
        break;
    default:
        break;
    }
    return false;
}

// Precedence is selected, then hot, then the item's own colour, then the list's item colour. Unset
// selected and hot colours fall back to a translucent accent and kControlHot. A result with zero
// alpha paints nothing, so the list's background shows through.
void paintItemBk(QPainter& p, Control& item, ListOwner* owner, Argb ownBk) {
    const List* list = listOf(owner);
    const QWidget* w = item.existingWidget();
    const bool hot = w && w->underMouse() && w->isEnabled();
    Argb c = ownBk ? ownBk : (list ? list->itemBkColor() : 0);
    if (isSelectedIn(owner, &item)) {
        c = list && list->itemSelectedBkColor() ? list->itemSelectedBkColor() : 0x5500B4FFu;
    } else if (hot) {
        c = list && list->itemHotBkColor() ? list->itemHotBkColor() : kControlHot;
    }
    if (c >> 24) p.fillRect(item.localRect(), toQColor(c));
}

} // namespace

// ---------------------------------------------------------------- items

ListLabelElement::ListLabelElement() { setTextPadding(QMargins(8, 0, 8, 0)); }
QString ListLabelElement::className() const { return QStringLiteral("ListLabelElement"); }
bool ListLabelElement::isSelected() const { return isSelectedIn(owner_, this); }

void ListLabelElement::setText(const QString& text) { Label::setText(text); }

// Only a combo keeps a copy of the text, so only a combo is told; it refreshes that one row.
void ListLabelElement::displayTextChanged() {
    if (Combo* c = comboOf(owner_)) c->itemChanged(this);
}

bool ListLabelElement::handleEvent(QEvent* e) {
    if (handleItemEvent(*this, owner_, e)) return true;
    return Label::handleEvent(e);
}

void ListLabelElement::paintBkColor(QPainter& p) { paintItemBk(p, *this, owner_, bkColor()); }

// The item's own text colour comes first, then the list's. When the item is selected, the list's
// selected text colour overrides both.
void ListLabelElement::paintText(QPainter& p) {
    const List* list = listOf(owner_);
    Argb c = textColor();
    if (!c && list) c = list->itemTextColor();
    if (isSelected() && list && list->itemSelectedTextColor()) c = list->itemSelectedTextColor();
    drawText(p, localRect(), displayText(), c);
}

ListContainerElement::ListContainerElement() = default;
QString ListContainerElement::className() const { return QStringLiteral("ListContainerElement"); }
bool ListContainerElement::isSelected() const { return isSelectedIn(owner_, this); }

bool ListContainerElement::handleEvent(QEvent* e) {
    if (handleItemEvent(*this, owner_, e)) return true;
    return HorizontalLayout::handleEvent(e);
}

void ListContainerElement::paintBkColor(QPainter& p) { paintItemBk(p, *this, owner_, bkColor()); }

// ---------------------------------------------------------------- List

namespace {
// The list is self-painted. Its items are children of the content widget, which is not resizable,
// so List::arrange sizes it; items take the full width, hence no horizontal bar.
class ListWidget : public Hosted<QScrollArea> {
public:
    ListWidget(Control* c, QWidget* parent) : Hosted<QScrollArea>(c, parent, true) {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setWidgetResizable(false);
        setFocusPolicy(Qt::StrongFocus);
        viewport()->setAutoFillBackground(false);
        auto* content = new QWidget;
        setWidget(content);
        // After setWidget, which turns it on: the list's items paint on the list's background.
        content->setAutoFillBackground(false);
    }

protected:
    // The viewport's height decides whether the scroll bar shows, and so the items' width, so
    // every resize re-arranges.
    void resizeEvent(QResizeEvent* e) override {
        Hosted<QScrollArea>::resizeEvent(e);
        if (Control* c = control()) c->arrange();
    }
};
} // namespace

List::List() = default;
List::~List() {
    // Items must not call back into a half-destroyed list.
    for (int i = 0; i < count(); ++i) setOwnerOf(itemAt(i), nullptr);
}
QString List::className() const { return QStringLiteral("List"); }

// content_ is the scroll area's inner widget, where item widgets are hosted.
QWidget* List::createWidget(QWidget* parent) {
    auto* w = new ListWidget(this, parent);
    content_ = w->widget();
    return w;
}

void List::syncWidget() {
    VerticalLayout::syncWidget();
    // Of the theme only the scroll bars concern a list: the rest of it is painted by its items.
    if (auto* area = dynamic_cast<QScrollArea*>(existingWidget())) {
        const QString sheet = themeSheet(ThemePart::ScrollBar, scale());
        applyStyleSheet(area->verticalScrollBar(), sheet);
        applyStyleSheet(area->horizontalScrollBar(), sheet);
    }
}

// widget() is called only for its effect; content_ is set in createWidget, so it is null until the
// widget has been built.
QWidget* List::childHost() {
    widget();
    return content_;
}

bool List::add(Control* item) { return addAt(item, count()); }

// Refuses null and any item already owned by a list or a combo.
bool List::addAt(Control* item, int index) {
    if (!item || hasOwner(item)) return false;
    return VerticalLayout::addAt(item, index);
}

bool List::remove(Control* item) { return VerticalLayout::remove(item); }
bool List::removeAt(int index) { return VerticalLayout::removeAt(index); }
// Clearing current_ first means the childRemoved calls during removal find no selection to shift.
void List::removeAll() {
    current_ = -1;
    VerticalLayout::removeAll();
}

// Keeps the same item selected: with item 2 selected, an insert at 0 moves the selection to 3.
// With nothing selected, it stays -1.
void List::childAdded(Control* child, int index) {
    setOwnerOf(child, this);
    if (current_ >= 0 && index <= current_) ++current_;
}

// Removing the selected row clears the selection; removing an earlier row shifts it down by one.
void List::childRemoved(Control* child, int index) {
    setOwnerOf(child, nullptr);
    if (index == current_) current_ = -1;
    else if (index < current_) --current_;
}

// -1 clears the selection, and any other out-of-range index returns false. Focus is taken even
// when the index is already current, which then returns without repaint or notification. Otherwise
// the old and new rows repaint, the new one is scrolled into view, and kItemSelect carries the new
// and old index.
bool List::selectItem(int index, bool takeFocus, bool notify) {
    if (index < -1 || index >= count()) return false;
    if (takeFocus) setFocus();
    if (index == current_) return true;
    const int old = current_;
    current_ = index;
    if (Control* o = itemAt(old)) o->invalidate();
    if (Control* n = itemAt(index)) {
        n->invalidate();
        ensureVisible(index);
    }
    if (notify) raise(notify::kItemSelect, index, old);
    return true;
}

// Zero margins scroll just enough to bring the item's widget into view.
void List::ensureVisible(int index) {
    auto* area = dynamic_cast<QScrollArea*>(existingWidget());
    Control* item = itemAt(index);
    if (area && item && item->existingWidget()) area->ensureWidgetVisible(item->existingWidget(), 0, 0);
}

// kItemClick is raised on the item before the selection changes, even if the item is already
// selected. Items not in this list are ignored.
void List::itemPressed(Control* item) {
    const int index = indexOf(item);
    if (index < 0) return;
    item->raise(notify::kItemClick);
    selectItem(index, true, true);
}

// Items read these colours while painting, so the list and every item repaint after a change.
// itemheight must be positive and re-lays out the rows.
bool List::setAttribute(const QString& name, const QString& value) {
    const QString n = name.toLower();
    Argb c;
    auto colour = [&](Argb& member) {
        if (!parseColor(value, c)) return badValue();
        member = c;
        invalidate();
        for (int i = 0; i < count(); ++i) itemAt(i)->invalidate();
        return true;
    };
    if (n == QLatin1String("itemtextcolor")) return colour(itemTextColor_);
    if (n == QLatin1String("itembkcolor")) return colour(itemBkColor_);
    if (n == QLatin1String("itemhotbkcolor")) return colour(itemHotBkColor_);
    if (n == QLatin1String("itemselectedbkcolor")) return colour(itemSelectedBkColor_);
    if (n == QLatin1String("itemselectedtextcolor")) return colour(itemSelectedTextColor_);
    if (n == QLatin1String("itemheight")) {
        int v;
        if (!parseInt(value, v) || v <= 0) return badValue();
        itemHeight_ = v;
        arrange();
        return true;
    }
    return VerticalLayout::setAttribute(name, value);
}

// Content height is the insets, plus each visible item's height (fixedHeight, else itemHeight_)
// and its vertical padding, plus childPadding between visible items. Example with scaled sizes: 3
// items of 30, childPadding 2, no insets, gives 94. In an 80-high viewport that scrolls, so the
// width loses the scroll bar's width. The content is never shorter than the viewport.
void List::arrange() {
    auto* area = dynamic_cast<QScrollArea*>(existingWidget());
    if (!area || !content_) return;
    const QMargins in = inset();
    int total = scaled(in.top()) + scaled(in.bottom());
    int visible = 0;
    for (int i = 0; i < count(); ++i) {
        const Control* c = itemAt(i);
        if (!c->isVisible()) continue;
        total += scaled(c->fixedHeight() > 0 ? c->fixedHeight() : itemHeight_) + scaled(c->padding().top()) +
                 scaled(c->padding().bottom());
        ++visible;
    }
    if (visible > 1) total += scaled(childPadding()) * (visible - 1);
    const int viewH = area->height();
    const bool scroll = total > viewH;
    const int width = area->width() - (scroll ? area->verticalScrollBar()->sizeHint().width() : 0);
    content_->resize(std::max(0, width), std::max(total, viewH));
    arrangeStacked(QRect(QPoint(0, 0), content_->size())
                       .adjusted(scaled(in.left()), scaled(in.top()), -scaled(in.right()), -scaled(in.bottom())));
}

// Stacks visible items top to bottom with the same heights arrange summed; hidden items take no
// space. The width is fixedWidth, else the inner width minus the horizontal padding.
void List::arrangeStacked(const QRect& inner) {
    int y = inner.top();
    for (int i = 0; i < count(); ++i) {
        Control* c = itemAt(i);
        if (!c->isVisible()) continue;
        const QMargins p = c->padding();
        const int h = scaled(c->fixedHeight() > 0 ? c->fixedHeight() : itemHeight_);
        y += scaled(p.top());
        const int w = c->fixedWidth() > 0 ? scaled(c->fixedWidth())
                                          : inner.width() - scaled(p.left()) - scaled(p.right());
        c->place(QRect(inner.left() + scaled(p.left()), y, w, h));
        y += h + scaled(p.bottom()) + scaled(childPadding());
    }
}

// ---------------------------------------------------------------- Combo

Combo::Combo() = default;

// items_ is emptied before any item is deleted, so an item calling back into the combo during its
// destruction finds nothing in it; owners are cleared first for the same reason.
Combo::~Combo() {
    std::vector<Control*> items;
    items.swap(items_);
    for (Control* c : items) {
        setOwnerOf(c, nullptr);
        delete c;
    }
}

QString Combo::className() const { return QStringLiteral("Combo"); }

// Out-of-range indexes, including -1, give null.
Control* Combo::itemAt(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return items_[static_cast<size_t>(index)];
}

int Combo::indexOf(const Control* item) const {
    const auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

namespace {
class ComboWidget : public Hosted<QComboBox> {
public:
    using Hosted<QComboBox>::Hosted;
    void showPopup() override {
        // The style draws the popup's frame as a menu's, and Qt gives it the palette of a plain
        // QMenu: with the theme on the menus themselves, of a menu that has it.
        if (QWidget* popup = view()->parentWidget()) {
            QMenu menu;
            menu.setStyleSheet(themeSheet(ThemePart::Menu));
            menu.ensurePolished();
            popup->setPalette(menu.palette());
        }
        QComboBox::showPopup();
    }
};
} // namespace

// currentIndexChanged also fires for programmatic changes; syncing_ filters those, so only user
// choices reach userActivated.
QWidget* Combo::createWidget(QWidget* parent) {
    auto* w = new ComboWidget(this, parent, false);
    w->setFocusPolicy(Qt::StrongFocus);
    QObject::connect(w, &QComboBox::currentIndexChanged, w, [this](int i) {
        if (!syncing_) userActivated(i);
    });
    return w;
}

// Every sync rebuilds all rows through fillWidget.
void Combo::syncWidget() {
    Control::syncWidget();
    auto* cb = dynamic_cast<QComboBox*>(existingWidget());
    if (!cb) return;
    cb->setFont(fontFor(font(), scale()));
    applyStyleSheet(cb, themeSheet(ThemePart::ComboBox, scale()));
    cb->setMaxVisibleItems(visibleRows_);
    fillWidget();
}

// Rows are rebuilt from the items' display texts, and a fixed height becomes a size hint. syncing_
// keeps clear() and setCurrentIndex from being reported. A current_ of -1 leaves no row selected.
void Combo::fillWidget() {
    auto* cb = dynamic_cast<QComboBox*>(existingWidget());
    if (!cb) return;
    syncing_ = true;
    cb->clear();
    for (Control* item : items_) {
        cb->addItem(item->displayText());
        if (item->fixedHeight() > 0)
            cb->setItemData(cb->count() - 1, QSize(0, scaled(item->fixedHeight())), Qt::SizeHintRole);
    }
    cb->setCurrentIndex(current_);
    syncing_ = false;
}

// A pick of the already current row raises nothing.
void Combo::userActivated(int index) {
    if (index == current_) return;
    const int old = current_;
    current_ = index;
    raise(notify::kItemSelect, index, old);
}

bool Combo::add(Control* item) { return addAt(item, count()); }

// Rejects null, an item with a parent, an item already owned, and the combo itself. The index is
// clamped: with 3 items, addAt(x, 10) appends at 3 and addAt(x, -2) inserts at 0. The combo then
// deletes the item on removal and on destruction. A single row is inserted instead of refilling.
bool Combo::addAt(Control* item, int index) {
    if (!item || item->parent() || hasOwner(item) || item == this) return false;
    index = std::clamp(index, 0, count());
    items_.insert(items_.begin() + index, item);
    setOwnerOf(item, this);
    if (current_ >= 0 && index <= current_) ++current_;
    if (auto* cb = dynamic_cast<QComboBox*>(existingWidget())) {
        syncing_ = true;
        cb->insertItem(index, item->displayText());
        if (item->fixedHeight() > 0)
            cb->setItemData(index, QSize(0, scaled(item->fixedHeight())), Qt::SizeHintRole);
        cb->setCurrentIndex(current_);
        syncing_ = false;
    }
    return true;
}

// The item is detached and deleted after its row is removed. Removing the selected row leaves no
// selection.
bool Combo::remove(Control* item) {
    const int index = indexOf(item);
    if (index < 0) return false;
    items_.erase(items_.begin() + index);
    setOwnerOf(item, nullptr);
    if (index == current_) current_ = -1;
    else if (index < current_) --current_;
    if (auto* cb = dynamic_cast<QComboBox*>(existingWidget())) {
        syncing_ = true;
        cb->removeItem(index);
        cb->setCurrentIndex(current_);
        syncing_ = false;
    }
    delete item;
    return true;
}

// An out-of-range index gives null, which indexOf cannot find, so this returns false.
bool Combo::removeAt(int index) { return remove(itemAt(index)); }

// Swapping first leaves items_ empty while items are deleted; fillWidget then clears the rows.
void Combo::removeAll() {
    std::vector<Control*> items;
    items.swap(items_);
    current_ = -1;
    for (Control* c : items) {
        setOwnerOf(c, nullptr);
        delete c;
    }
    fillWidget();
}

// Same rules as List::selectItem. The index is pushed into the QComboBox under syncing_, so it
// does not come back through userActivated.
bool Combo::selectItem(int index, bool takeFocus, bool notify) {
    if (index < -1 || index >= count()) return false;
    if (takeFocus) setFocus();
    if (index == current_) return true;
    const int old = current_;
    current_ = index;
    if (auto* cb = dynamic_cast<QComboBox*>(existingWidget())) {
        syncing_ = true;
        cb->setCurrentIndex(index);
        syncing_ = false;
    }
    if (notify) raise(notify::kItemSelect, index, old);
    return true;
}

// Updates one row's text and height. Without a widget nothing is done, and fillWidget picks the
// change up later.
void Combo::itemChanged(Control* item) {
    const int index = indexOf(item);
    auto* cb = dynamic_cast<QComboBox*>(existingWidget());
    if (index < 0 || !cb) return;
    cb->setItemText(index, item->displayText());
    if (item->fixedHeight() > 0)
        cb->setItemData(index, QSize(0, scaled(item->fixedHeight())), Qt::SizeHintRole);
}

// Combo items are not container children, so walk does not reach them; they are reloaded here.
void Combo::reloadText() {
    Control::reloadText();
    for (Control* item : items_) item->reloadText();
}

bool Combo::handleEvent(QEvent* e) { return Control::handleEvent(e); }

// At least one row is shown.
void Combo::setVisibleRows(int rows) {
    visibleRows_ = std::max(1, rows);
    if (auto* cb = dynamic_cast<QComboBox*>(existingWidget())) cb->setMaxVisibleItems(visibleRows_);
}

// The name is matched without regard to case, and the value must be a positive integer.
bool Combo::setAttribute(const QString& name, const QString& value) {
    if (name.compare(QLatin1String("dropboxrows"), Qt::CaseInsensitive) == 0) {
        int v;
        if (!parseInt(value, v) || v <= 0) return badValue();
        setVisibleRows(v);
        return true;
    }
    return Control::setAttribute(name, value);
}

} // namespace kavrel::skin
