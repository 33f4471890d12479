// TIComponentDispatch: a component's owned components and its owner.
#include "wizard/automation_internal.h"

namespace wizard::automation {

// Numbers 7 to 12 follow TIObjectDispatch. TIControlDispatch continues from 13.
const WrapperClass kTIComponentDispatch{
    "TIComponentDispatch",
    "TIObjectDispatch",
    {
        {"Components", 7, "i",
         [](const MemberCall& c) -> QVariant {
             const QList<QObject*> comps = ownedComponents(c.o);
             const int i = c.intArg(0);
             if (i < 0 || i >= comps.size())
                 throw DispFailure(DispError::BadIndex, QStringLiteral("Index %1 out of range").arg(i));
             // An index outside 0 to size-1 throws BadIndex. Collection Items returns empty in the
             // same case.
             return c.wrap(comps[i]);
         }},
        {"ComponentCount", 8, "", [](const MemberCall& c) -> QVariant { return static_cast<int>(ownedComponents(c.o).size()); }},
        {"ComponentIndex", 9, "",
         [](const MemberCall& c) -> QVariant {
             QObject* owner = ownerOf(c.o);
             // Gives -1 when there is no owner, as for the application. It also gives -1 when the
             // object is missing from the owner's list, as an unnamed control is, since
             // ownedComponents skips empty names.
             return owner ? static_cast<int>(ownedComponents(owner).indexOf(c.o)) : -1;
         }},
        {"DesignInfo", 10, "", [](const MemberCall&) -> QVariant { return 0; }},
        {"Owner", 11, "", [](const MemberCall& c) { return c.wrap(ownerOf(c.o)); }},
        {"FindComponent", 12, "s",
         [](const MemberCall& c) -> QVariant {
             const QString name = c.textArg(0);
             // The name is matched without regard to case, in findChildren order, and the first
             // match wins. No match throws UnknownName instead of returning empty.
             for (QObject* comp : ownedComponents(c.o))
                 if (comp->objectName().compare(name, Qt::CaseInsensitive) == 0) return c.wrap(comp);
             throw DispFailure(DispError::UnknownName, QStringLiteral("No component %1").arg(name));
         }},
    },
};

}  // namespace wizard::automation
