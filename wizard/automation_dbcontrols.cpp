// The data-aware wrappers: TIDBDataSetDispatch (a table's fields and
// state), TIDBRadioGroupDispatch, TIDBTextDispatch, TIDBMemoDispatch,
// TIDBRichEditDispatch and TIDBImageDispatch.
#include <QRadioButton>

#include "wizard/automation_internal.h"
#include "wizard/automation_standins.h"

namespace wizard::automation {

namespace {

// The target must be a TableComponent with a non-null table. Anything else fails as
// MemberNotFound, naming its class.
TableComponent* dataSet(const MemberCall& c) {
    auto* t = dynamic_cast<TableComponent*>(c.o);
    if (!t || !t->table()) throw DispFailure(DispError::MemberNotFound, QStringLiteral("%1 is no data set").arg(ClassOf(c.o)));
    return t;
}
int fieldCount(const MemberCall& c) {
    cl::TTable* t = dataSet(c)->table();
    // An inactive table reports zero fields, so Fields returns empty for every index.
    return t->Active() ? t->FieldCount() : 0;
}
// Wraps the target in a StringsObject given widgetItems and hands it to c.hold. Memo and rich edit
// share this reader.
QVariant lines(const MemberCall& c) { return c.hold(std::make_unique<StringsObject>(c.o, widgetItems)); }

}  // namespace

// The object name is set so that FindComponent and ownedComponents can find the table once it sits
// under a form.
TableComponent::TableComponent(cl::TTable* table, const QString& name, QObject* parent)
    : QObject(parent), table_(table) {
    setObjectName(name);
    setProperty("automationClass", QStringLiteral("TTable"));
}

const WrapperClass kTIDBDataSetDispatch{
    "TIDBDataSetDispatch",
    "TIComponentDispatch",
    {
        {"FieldCount", 13, "", [](const MemberCall& c) -> QVariant { return fieldCount(c); }},
        {"Fields", 14, "i",
         [](const MemberCall& c) -> QVariant {
             const int i = c.intArg(0);
             return i >= 0 && i < fieldCount(c) ? c.hold(std::make_unique<FieldObject>(dataSet(c), i)) : QVariant();
         }},
        {"State", 15, "",
         [](const MemberCall& c) -> QVariant {
             // An inactive table reads as dsInactive whatever State() says. A state outside 0 to
             // 3, say 5, also maps to dsInactive.
             static const char* const states[] = {"dsInactive", "dsBrowse", "dsEdit", "dsInsert"};
             cl::TTable* t = dataSet(c)->table();
             const int st = t->Active() ? static_cast<int>(t->State()) : 0;
             return QString::fromLatin1(states[st >= 0 && st < 4 ? st : 0]);
         }},
    },
};

const WrapperClass kTIDBRadioGroupDispatch{
    "TIDBRadioGroupDispatch",
    "TIWinControlDispatch",
    {
        {"ItemIndex", 22, "",
         [](const MemberCall& c) -> QVariant {
             // Only direct QRadioButton children count, in child order. If none is checked, the
             // result is -1.
             const auto buttons = c.o->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
             for (int i = 0; i < buttons.size(); ++i)
                 if (buttons[i]->isChecked()) return i;
             return -1;
         }},
    },
};

const WrapperClass kTIDBTextDispatch{
    "TIDBTextDispatch",
    "TIControlDispatch",
    {{"Caption", 17, "", [](const MemberCall& c) -> QVariant { return textOf(c.o); }}},
};

const WrapperClass kTIDBMemoDispatch{
    "TIDBMemoDispatch",
    "TIWinControlDispatch",
    {{"Lines", 22, "", lines}},
};

// A rich edit's lines are its plain text's lines.
const WrapperClass kTIDBRichEditDispatch{
    "TIDBRichEditDispatch",
    "TIDBMemoDispatch",
    {{"Lines", 22, "", lines}},
};

// Number 22 follows the 17 to 21 of TIWinControlDispatch, as do the radio group's and memo's
// members.
const WrapperClass kTIDBImageDispatch{
    "TIDBImageDispatch",
    "TIWinControlDispatch",
    {
        {"Picture", 22, "",
         [](const MemberCall& c) { return c.hold(std::make_unique<PictureObject>(widgetOf(c.o), false)); }},
    },
};

}  // namespace wizard::automation
