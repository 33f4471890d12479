// The automated members of the class library's classes: the actions a
// client takes as a user would, since it has no mouse on these windows.
// A button control or a menu command is clicked; a data set's rows are
// walked. A disabled
// control answers a client no more than it answers a user.
#include <QAbstractButton>
#include <QAction>

#include "classlib/data/ttable.h"
#include "wizard/automation_internal.h"

namespace wizard::automation {

namespace {

cl::TTable* table(const MemberCall& c) {
    auto* t = dynamic_cast<TableComponent*>(c.o);
    if (!t || !t->table()) throw DispFailure(DispError::MemberNotFound, QStringLiteral("No data set"));
    if (!t->table()->Active()) throw DispFailure(DispError::Exception, QStringLiteral("%1 is closed").arg(c.o->objectName()));
    return t->table();
}

const AutomatedMember kMembers[] = {
    {"TButtonControl", "Click", "", false,
     [](const MemberCall& c) -> QVariant {
         auto* b = qobject_cast<QAbstractButton*>(c.o);
         if (!b) throw DispFailure(DispError::MemberNotFound, QStringLiteral("Not a button"));
         if (!b->isEnabled()) throw DispFailure(DispError::Exception, QStringLiteral("%1 is disabled").arg(b->objectName()));
         b->click();
         return {};
     }},
    {"TMenuItem", "Click", "", false,
     [](const MemberCall& c) -> QVariant {
         auto* a = qobject_cast<QAction*>(c.o);
         if (!a) throw DispFailure(DispError::MemberNotFound, QStringLiteral("Not a menu command"));
         if (!a->isEnabled()) throw DispFailure(DispError::Exception, QStringLiteral("%1 is disabled").arg(a->text()));
         a->trigger();
         return {};
     }},
    {"TDataSet", "First", "", false, [](const MemberCall& c) -> QVariant { return table(c)->First(), QVariant(); }},
    {"TDataSet", "Next", "", false, [](const MemberCall& c) -> QVariant { return table(c)->Next(), QVariant(); }},
    {"TDataSet", "Eof", "", true, [](const MemberCall& c) -> QVariant { return table(c)->Eof(); }},
    {"TDataSet", "RecordCount", "", true, [](const MemberCall& c) -> QVariant { return table(c)->RecordCount(); }},
};

}  // namespace

std::vector<const AutomatedMember*> AutomatedMembersOf(const QObject* o) {
    std::vector<const AutomatedMember*> out;
    for (const QString& cls : ObjectAncestry(o))
        for (const AutomatedMember& m : kMembers)
            if (cls == QLatin1String(m.cls)) out.push_back(&m);
    return out;
}

}  // namespace wizard::automation
