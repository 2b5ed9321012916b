/*
 * Wraps a Qt popup menu that is built from an XML layout file, and turns item activations into
 * command records for the owning window and an optional callback. load parses the layout
 * recursively into actions and sub-menus. Each item's name, user data and resource-text flag are
 * stored as dynamic properties on its QAction. The lookup, edit and trigger methods find items
 * again through that name property, searching sub-menus depth-first. popup restyles the menu,
 * sizes it and keeps it on screen; choose hides the menu and posts the command to the UI queue, so
 * it runs only after the menu has closed.
 */
#include "kavrel/skin/menu.h"

#include "internal.h"
#include "kavrel/os/diag.h"
#include "kavrel/skin/builder.h"
#include "kavrel/skin/resources.h"
#include "kavrel/skin/thread.h"
#include "kavrel/skin/window.h"

#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QXmlStreamReader>

namespace kavrel::skin {

namespace {

// Dynamic property keys for the spec fields that QAction has no member for; specOf, applySpec,
// findAction and choose must all use these same keys.
const char* kName = "kavrel_name";
const char* kUserData = "kavrel_userdata";
const char* kResource = "kavrel_resource";

// The returned text is the action's current display text, so for a resource-text item it is the
// looked-up string rather than the key.
MenuItemSpec specOf(const QAction* a) {
    MenuItemSpec s;
    s.name = a->property(kName).toString();
    s.text = a->text();
    s.userData = a->property(kUserData).toString();
    s.resourceText = a->property(kResource).toBool();
    s.checkable = a->isCheckable();
    s.checked = a->isChecked();
    s.enabled = a->isEnabled();
    return s;
}

// A checked item is made checkable even if the spec says otherwise, because QAction ignores
// setChecked on a non-checkable action. For a resource-text item the text is passed through
// text(), which returns the key itself when no translation exists.
void applySpec(QAction* a, const MenuItemSpec& s) {
    a->setProperty(kName, s.name);
    a->setProperty(kUserData, s.userData);
    a->setProperty(kResource, s.resourceText);
    a->setText(s.resourceText ? text(s.text) : s.text);
    a->setCheckable(s.checkable || s.checked);
    a->setChecked(s.checked);
    a->setEnabled(s.enabled);
}

// Case-insensitive name match, depth-first in action order, so when names repeat the earliest item
// in tree order wins. Separators never match even if named. An action that owns a sub-menu is
// tested itself before its children are searched.
QAction* findAction(const QMenu* menu, const QString& name) {
    for (QAction* a : menu->actions()) {
        if (a->property(kName).toString().compare(name, Qt::CaseInsensitive) == 0 && !a->isSeparator()) return a;
        if (QMenu* sub = a->menu())
            if (QAction* found = findAction(sub, name)) return found;
    }
    return nullptr;
}

} // namespace

// With no owner the menu has no parent widget and is themed at scale 1.0.
Menu::Menu(Window* owner) : owner_(owner), menu_(std::make_unique<QMenu>(owner ? owner->widget() : nullptr)) {
    detail::applyStyleSheet(menu_.get(), themeSheet(ThemePart::Menu, owner ? owner->scale() : 1.0));
}

Menu::~Menu() = default;

// The menu is emptied before parsing and emptied again on any error, so a failed load leaves no
// half-built menu; false means the file could not be opened or the layout was malformed.
bool Menu::load(const QString& layout) {
    menu_->clear();
    const QString path = QString::fromStdString(resolveLayout(layout).string());
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        os::debugf("%s:0: cannot open menu layout \"%s\"", qPrintable(path), qPrintable(layout));
        return false;
    }
    QXmlStreamReader xml(&f);
    QString error;
    // Only the first problem is kept, as "path:line: problem", so that the returns unwinding the
    // recursion cannot overwrite it with a later message.
    auto failAt = [&](const QString& problem) {
        if (error.isEmpty()) error = QStringLiteral("%1:%2: %3").arg(path).arg(xml.lineNumber()).arg(problem);
    };
    // Reads the children of the current element until its end tag. Each MenuItem's own children
    // are read into a fresh QMenu first, and only then is the item decided to be a plain action or
    // a sub-menu.
    std::function<void(QMenu*)> readItems = [&](QMenu* into) {
        while (error.isEmpty() && xml.readNextStartElement()) {
            const QString el = xml.name().toString().toLower();
            if (el == QLatin1String("separator")) {
                into->addSeparator();
                // Consumes the separator's content and end tag so the loop continues with its next
                // sibling.
                xml.skipCurrentElement();
                continue;
            }
            if (el != QLatin1String("menuitem")) {
                failAt(QStringLiteral("unknown menu element <%1>").arg(xml.name().toString()));
                return;
            }
            MenuItemSpec s;
            for (const QXmlStreamAttribute& a : xml.attributes()) {
                const QString n = a.name().toString().toLower();
                const QString v = a.value().toString();
                bool b = false;
                // Attribute names are matched case-insensitively. The four boolean attributes go
                // through parseBool, and a bad value fails the whole load; unknown attributes are
                // only logged.
                if (n == QLatin1String("name")) s.name = v;
                else if (n == QLatin1String("text")) s.text = v;
                else if (n == QLatin1String("userdata")) s.userData = v;
                else if (n == QLatin1String("resourcetext") || n == QLatin1String("checkable") ||
                         n == QLatin1String("checked") || n == QLatin1String("enabled")) {
                    if (!parseBool(v, b)) {
                        failAt(QStringLiteral("bad value \"%1\" for attribute \"%2\"").arg(v, a.name().toString()));
                        return;
                    }
                    if (n == QLatin1String("resourcetext")) s.resourceText = b;
                    else if (n == QLatin1String("checkable")) s.checkable = b;
                    else if (n == QLatin1String("checked")) s.checked = b;
                    else s.enabled = b;
                } else {
                    os::debugf("%s:%lld: menu attribute \"%s\" ignored", qPrintable(path),
                               static_cast<long long>(xml.lineNumber()), qPrintable(a.name().toString()));
                }
            }
            // An item with children is a sub-menu.
            auto* sub = new QMenu(into);
            // Example: <MenuItem name="a"/> leaves sub empty and becomes a plain action, while
            // <MenuItem name="b"><MenuItem name="c"/></MenuItem> becomes sub-menu b holding action
            // c.
            readItems(sub);
            if (!error.isEmpty()) return;
            QAction* action;
            if (sub->actions().isEmpty()) {
                delete sub;
                action = new QAction(into);
                into->addAction(action);
                // Only plain actions are connected to choose, so a sub-menu's own entry never
                // produces a command. Using menu_ as the context drops the connection when the
                // menu is destroyed.
                QObject::connect(action, &QAction::triggered, menu_.get(), [this, action] { choose(action); });
            } else {
                action = into->addMenu(sub);
            }
            applySpec(action, s);
        }
    };
    // The root element is compared case-insensitively; if the reader already failed on the prolog,
    // its own message is reported instead.
    if (!xml.readNextStartElement() || xml.name().toString().compare(QLatin1String("Menu"), Qt::CaseInsensitive) != 0)
        failAt(xml.hasError() ? xml.errorString() : QStringLiteral("root element must be <Menu>"));
    else
        readItems(menu_.get());
    // readNextStartElement simply returns false on malformed XML, so a reader error can end
    // readItems without failAt having run; it is checked here.
    if (error.isEmpty() && xml.hasError()) failAt(xml.errorString());
    if (!error.isEmpty()) {
        os::debugLine(error.toStdString());
        menu_->clear();
        return false;
    }
    return true;
}

// Works only at the top level. pos counts every top-level action, separators included, unlike
// count(); a negative or out-of-range pos appends. Example: with [A, separator, B], pos 2 inserts
// before B, while count() is 2.
void Menu::insertItem(int pos, const MenuItemSpec& item) {
    auto* action = new QAction(menu_.get());
    applySpec(action, item);
    QObject::connect(action, &QAction::triggered, menu_.get(), [this, action] { choose(action); });
    const QList<QAction*> actions = menu_->actions();
    if (pos >= 0 && pos < actions.size()) menu_->insertAction(actions[pos], action);
    else menu_->addAction(action);
}

void Menu::removeItem(const QString& name) {
    // Deleting the QAction also removes it from the menu that shows it.
    if (QAction* a = findAction(menu_.get(), name)) delete a;
}

// Counts top-level non-separator entries only; a sub-menu counts once, as its own entry, and its
// items are not counted.
int Menu::count() const {
    int n = 0;
    for (QAction* a : menu_->actions())
        if (!a->isSeparator()) ++n;
    return n;
}

// Same entries as count(), in menu order.
std::vector<MenuItemSpec> Menu::items() const {
    std::vector<MenuItemSpec> out;
    for (QAction* a : menu_->actions())
        if (!a->isSeparator()) out.push_back(specOf(a));
    return out;
}

bool Menu::hasItem(const QString& name) const { return findAction(menu_.get(), name) != nullptr; }

void Menu::setItemText(const QString& name, const QString& text) {
    // The text is set literally; no resource lookup is made, whatever the item's resource flag.
    if (QAction* a = findAction(menu_.get(), name)) a->setText(text);
}

void Menu::setItemChecked(const QString& name, bool checked) {
    if (QAction* a = findAction(menu_.get(), name)) {
        // Made checkable first, otherwise setChecked would have no effect on a plain item.
        a->setCheckable(true);
        a->setChecked(checked);
    }
}

void Menu::resizeToContents() { menu_->adjustSize(); }

// Example: for a 200x100 menu at (500,400) with Left|Top, p becomes (300,300), so the point is the
// menu's bottom-right corner.
void Menu::popup(const QPoint& at, int align) {
    // Sub-menus are children of the menu and take its rules.
    detail::applyStyleSheet(menu_.get(), themeSheet(ThemePart::Menu, owner_ ? owner_->scale() : 1.0));
    menu_->adjustSize();
    const QSize size = menu_->sizeHint();
    QPoint p = at;
    if (align & MenuAlign::Left) p.rx() -= size.width();
    if (align & MenuAlign::Top) p.ry() -= size.height();
    // Uses the screen under the requested point, else the primary screen; with neither, the point
    // is used unclamped. Example: area x 0..1919 with a 200 px wide menu clamps x into 0..1719.
    // The max() pins a menu wider than the screen to the left edge.
    if (QScreen* s = QGuiApplication::screenAt(at) ? QGuiApplication::screenAt(at) : QGuiApplication::primaryScreen()) {
        const QRect area = s->availableGeometry();
        p.setX(std::clamp(p.x(), area.left(), std::max(area.left(), area.right() - size.width())));
        p.setY(std::clamp(p.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
    }
    menu_->popup(p);
}

bool Menu::isOpen() const { return menu_->isVisible(); }
void Menu::close() { menu_->hide(); }

// Fails for unknown or disabled items and for sub-menu entries. QAction::trigger toggles a
// checkable item before emitting triggered, which then reaches choose.
bool Menu::trigger(const QString& name) {
    QAction* a = findAction(menu_.get(), name);
    if (!a || !a->isEnabled() || a->menu()) return false;
    a->trigger();
    return true;
}

// The command is captured now, so later changes to the action or menu do not affect what is
// delivered.
void Menu::choose(QAction* action) {
    MenuCommand cmd;
    cmd.name = action->property(kName).toString();
    cmd.userData = action->property(kUserData).toString();
    cmd.text = action->text();
    cmd.checked = action->isChecked();
    menu_->hide();
    // Delivered after the menu has closed, like a posted command message.
    QPointer<QWidget> ownerWidget = owner_ ? owner_->widget() : nullptr;
    Window* owner = owner_;
    auto callback = onCommand;
    postToUi([ownerWidget, owner, callback, cmd] {
        if (owner && ownerWidget) owner->onMenuCommand(cmd);
        if (callback) callback(cmd);
    });
}

} // namespace kavrel::skin
