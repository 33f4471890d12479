// TIControlDispatch and TIWinControlDispatch: a control's state, parent,
// text and click code; a windowed control's handle and children.
#include <QWidget>

#include "wizard/automation_internal.h"

namespace wizard::automation {

QString ControlClickCode(const MemberCall& c) {
    // The button comes from intArg(0). A named control is referred to by its name. An unnamed one
    // is referred to through its parent widget's name and its position among its owner's
    // components.
    const QString button = MouseButtonName(c.intArg(0));
    if (!c.o->objectName().isEmpty()) return QStringLiteral("Click('%1', %2);").arg(c.o->objectName(), button);
    QObject* owner = ownerOf(c.o);
    const int pos = owner ? static_cast<int>(ownedComponents(owner).indexOf(c.o)) : -1;
    QWidget* w = widgetOf(c.o);
    const QString parent = w && w->parentWidget() ? w->parentWidget()->objectName() : QString();
    return QStringLiteral("Click(%1, %2);").arg(QStringLiteral("GetComponent('%1').Components[%2]").arg(parent).arg(pos), button);
}

QString ItemClickCode(const MemberCall& c, const QString& item) {
    // Builds one ItemClick line from the control's name and the given item text.
    return QStringLiteral("ItemClick('%1', '%2');").arg(c.o->objectName(), item);
}

// Numbers 13 to 16 follow the 7 to 12 of TIComponentDispatch.
const WrapperClass kTIControlDispatch{
    "TIControlDispatch",
    "TIComponentDispatch",
    {
        {"Enabled", 13, "", [](const MemberCall& c) -> QVariant { return !widgetOf(c.o) || widgetOf(c.o)->isEnabled(); }},
        {"Parent", 14, "",
         [](const MemberCall& c) { return c.wrap(widgetOf(c.o) ? widgetOf(c.o)->parentWidget() : nullptr); }},
        {"Text", 15, "", [](const MemberCall& c) -> QVariant { return textOf(c.o); }},
        {"GetClickCode", 16, "ib", [](const MemberCall& c) -> QVariant { return ControlClickCode(c); }},
    },
};

const WrapperClass kTIWinControlDispatch{
    "TIWinControlDispatch",
    "TIControlDispatch",
    {
        {"Handle", 17, "", [](const MemberCall& c) -> QVariant { return HandleOf(c.o); }},
        {"Controls", 18, "i",
         [](const MemberCall& c) -> QVariant {
             const QList<QWidget*> cs = childControls(c.o);
             const int i = c.intArg(0);
             if (i < 0 || i >= cs.size()) throw DispFailure(DispError::BadIndex, QStringLiteral("Index %1 out of range").arg(i));
             return c.wrap(cs[i]);
         }},
        {"ControlCount", 19, "", [](const MemberCall& c) -> QVariant { return static_cast<int>(childControls(c.o).size()); }},
        {"Visible", 20, "", [](const MemberCall& c) -> QVariant { return widgetOf(c.o) && widgetOf(c.o)->isVisible(); }},
        {"ControlAtPos", 21, "ii",
         [](const MemberCall& c) -> QVariant {
             // The point is in the parent's coordinates, since geometry() is relative to the
             // parent. Children are searched last to first, so the topmost visible child at the
             // point wins. No hit gives an empty variant.
             const QPoint p(c.intArg(0), c.intArg(1));
             const QList<QWidget*> cs = childControls(c.o);
             for (auto it = cs.rbegin(); it != cs.rend(); ++it)
                 if ((*it)->isVisible() && (*it)->geometry().contains(p)) return c.wrap(*it);
             return {};
         }},
    },
};

}  // namespace wizard::automation
