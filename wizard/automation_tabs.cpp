// TITabSheetDispatch, TICustomTabControlDispatch and TITabSetDispatch: a
// page's position, and a tab control's or tab set's tabs.
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>

#include "wizard/automation_internal.h"
#include "wizard/automation_standins.h"

namespace wizard::automation {

namespace {

// A tab widget answers through its own bar; any other object gives null, which each caller treats
// as having no tabs.
QTabBar* tabBar(QObject* o) {
    if (auto* t = qobject_cast<QTabBar*>(o)) return t;
    if (auto* tw = qobject_cast<QTabWidget*>(o)) return tw->tabBar();
    return nullptr;
}
// A missing bar or an index outside 0 to count-1 gives an empty string instead of an error.
QVariant itemRect(const MemberCall& c) {
    QTabBar* t = tabBar(c.o);
    const int i = c.intArg(0);
    if (!t || i < 0 || i >= t->count()) return QString();
    return rectText(t->tabRect(i));
}
// With no bar or no current tab (currentIndex -1), the code falls back to the control's own click
// code instead of naming a tab.
QVariant tabClickCode(const MemberCall& c) {
    QTabBar* t = tabBar(c.o);
    return t && t->currentIndex() >= 0 ? ItemClickCode(c, t->tabText(t->currentIndex())) : ControlClickCode(c);
}

}  // namespace

const WrapperClass kTITabSheetDispatch{
    "TITabSheetDispatch",
    "TIWinControlDispatch",
    {
        {"TabIndex", 22, "",
         [](const MemberCall& c) -> QVariant {
             QWidget* w = widgetOf(c.o);
             // Only a page whose parent is a QStackedWidget, as inside a tab widget, has a
             // position; any other page reads -1.
             auto* s = w ? qobject_cast<QStackedWidget*>(w->parentWidget()) : nullptr;
             return s ? s->indexOf(w) : -1;
         }},
    },
};

const WrapperClass kTICustomTabControlDispatch{
    "TICustomTabControlDispatch",
    "TIWinControlDispatch",
    {
        {"ItemRect", 22, "i", itemRect},
        {"Tabs", 23, "", [](const MemberCall& c) { return c.hold(std::make_unique<StringsObject>(c.o, widgetItems)); }},
        {"GetClickCode", 16, "ib", tabClickCode},
    },
};

const WrapperClass kTITabSetDispatch{
    "TITabSetDispatch",
    "TIWinControlDispatch",
    {
        {"FirstIndex", 22, "",
         [](const MemberCall& c) -> QVariant {
             // Finds the first tab whose rectangle overlaps the bar's own area, that is the first
             // one not scrolled out of view; gives 0 when none does or there is no bar.
             if (QTabBar* t = tabBar(c.o))
                 for (int i = 0; i < t->count(); ++i)
                     if (t->tabRect(i).intersects(t->rect())) return i;
             return 0;
         }},
        {"ItemRect", 23, "i", itemRect},
        {"GetClickCode", 16, "ib", tabClickCode},
    },
};

}  // namespace wizard::automation
