// TIMenuDispatch and TIMenuItemDispatch: a menu bar or popup menu and its
// items; an item's command number is its stand-in handle.
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "wizard/automation_internal.h"
#include "wizard/automation_standins.h"

namespace wizard::automation {

namespace {

// The menu or menu bar an action stands in, its first one.
QWidget* containerOf(QAction* a) {
    for (QObject* c : a->associatedObjects())
        if (qobject_cast<QMenu*>(c) || qobject_cast<QMenuBar*>(c)) return static_cast<QWidget*>(c);
    return nullptr;
}

// Every action reachable from a menu, submenus included.
void menuActions(QWidget* menu, QList<QAction*>& out) {
    for (QAction* a : menu->actions()) {
        out << a;
        if (a->menu() && a->menu() != menu) menuActions(a->menu(), out);
    }
}

QWidget* menu(const MemberCall& c) {
    QWidget* m = widgetOf(c.o);
    if (!m || !isMenu(m)) throw DispFailure(DispError::MemberNotFound, QStringLiteral("%1 is no menu").arg(ClassOf(c.o)));
    return m;
}

// A menu item is an action, or the root item of a whole menu.
struct Item {
    QAction* action = nullptr;
    QWidget* sub = nullptr;  // the menu its items are in
};
Item item(const MemberCall& c) {
    auto* a = qobject_cast<QAction*>(c.o);
    auto* root = dynamic_cast<MenuRootObject*>(c.o);
    if (!a && !root) throw DispFailure(DispError::MemberNotFound, QStringLiteral("%1 is no menu item").arg(ClassOf(c.o)));
    if (root && !root->menu()) throw gone();
    return {a, a ? a->menu() : root->menu()};
}
QList<QAction*> subItems(const Item& it) { return it.sub ? it.sub->actions() : QList<QAction*>{}; }

}  // namespace

const WrapperClass kTIMenuDispatch{
    "TIMenuDispatch",
    "TIComponentDispatch",
    {
        {"Handle", 13, "", [](const MemberCall& c) -> QVariant { return HandleOf(menu(c)); }},
        {"FindItem", 14, "i",
         [](const MemberCall& c) -> QVariant {
             QList<QAction*> all;
             menuActions(menu(c), all);
             const int n = c.intArg(0);
             for (QAction* a : all)
                 if (HandleOf(a) == n) return c.wrap(a);
             return {};
         }},
    },
};

const WrapperClass kTIMenuItemDispatch{
    "TIMenuItemDispatch",
    "TIComponentDispatch",
    {
        {"Handle", 13, "", [](const MemberCall& c) -> QVariant { return item(c).sub ? HandleOf(item(c).sub) : 0; }},
        {"MenuItemIndex", 14, "",
         [](const MemberCall& c) -> QVariant {
             const Item it = item(c);
             QWidget* container = it.action ? containerOf(it.action) : nullptr;
             return container ? static_cast<int>(container->actions().indexOf(it.action)) : -1;
         }},
        {"Count", 15, "", [](const MemberCall& c) -> QVariant { return static_cast<int>(subItems(item(c)).size()); }},
        {"Items", 16, "i",
         [](const MemberCall& c) -> QVariant {
             const QList<QAction*> subs = subItems(item(c));
             const int i = c.intArg(0);
             return i >= 0 && i < subs.size() ? c.wrap(subs[i]) : QVariant();
         }},
        {"Command", 17, "", [](const MemberCall& c) -> QVariant { return item(c).action ? HandleOf(item(c).action) : 0; }},
        {"Parent", 18, "",
         [](const MemberCall& c) -> QVariant {
             const Item it = item(c);
             QWidget* container = it.action ? containerOf(it.action) : nullptr;
             if (!container) return {};
             // A submenu's items belong to the item that opens it; a menu's
             // own items to the menu's root item.
             auto* m = qobject_cast<QMenu*>(container);
             if (m && containerOf(m->menuAction())) return c.wrap(m->menuAction());
             return c.hold(std::make_unique<MenuRootObject>(container));
         }},
    },
};

}  // namespace wizard::automation
