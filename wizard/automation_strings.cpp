// TIStringsDispatch: a list of texts by index.
#include "wizard/automation_internal.h"
#include "wizard/automation_standins.h"

namespace wizard::automation {

namespace {

StringsObject* strings(const MemberCall& c) {
    auto* s = dynamic_cast<StringsObject*>(c.o);
    if (!s) throw DispFailure(DispError::MemberNotFound, QStringLiteral("%1 holds no texts").arg(ClassOf(c.o)));
    return s;
}

}  // namespace

// Strings gives an empty string for an index outside the list; Objects still checks the object and
// its argument before returning an empty value.
const WrapperClass kTIStringsDispatch{
    "TIStringsDispatch",
    "TIObjectDispatch",
    {
        {"Strings", 7, "i", [](const MemberCall& c) -> QVariant { return strings(c)->at(c.intArg(0)); }},
        {"Count", 8, "", [](const MemberCall& c) -> QVariant { return strings(c)->count(); }},
        // No texts here carry objects.
        {"Objects", 9, "i", [](const MemberCall& c) -> QVariant { return (void)strings(c), (void)c.intArg(0), QVariant(); }},
    },
};

}  // namespace wizard::automation
