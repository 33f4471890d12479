// TIApplicationDispatch: the application object, the root of every path.
#include <QApplication>
#include <QWidget>

#include "wizard/automation_internal.h"

namespace wizard::automation {

// Each member entry gives a name, a number, its argument types ("i" for GetDispFromHandle, none
// for the rest) and the code run when a client calls it.
const WrapperClass kTIApplicationDispatch{
    "TIApplicationDispatch",
    "TIComponentDispatch",
    {
        {"Handle", 13, "", [](const MemberCall& c) -> QVariant { return HandleOf(c.o); }},
        {"MainForm", 14, "",
         [](const MemberCall& c) -> QVariant {
             // MainForm is the first top-level widget whose automationMainForm property reads
             // true; with none, the empty variant means no object.
             for (QWidget* t : QApplication::topLevelWidgets())
                 if (t->property("automationMainForm").toBool()) return c.wrap(t);
             return {};
         }},
        {"ExeName", 15, "", [](const MemberCall&) -> QVariant { return QApplication::applicationFilePath(); }},
        {"GetDispFromHandle", 16, "i",
         [](const MemberCall& c) -> QVariant {
             QObject* t = ObjectOfHandle(c.intArg(0));
             // A handle with no live object in the handle table fails with DISP_E_PARAMNOTFOUND
             // rather than returning no object.
             if (!t) throw DispFailure(DispError::ParamNotFound, QStringLiteral("No control has that handle"));
             return c.wrap(t);
         }},
    },
};

}  // namespace wizard::automation
