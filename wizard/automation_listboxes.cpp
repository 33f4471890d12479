// TICustomListboxDispatch and TICheckListBoxDispatch: a list box's click
// code, and the check marks of a check list box.
#include <QListWidget>

#include "wizard/automation_internal.h"

namespace wizard::automation {

namespace {

// Answers nullptr when the object is not a QListWidget or argument 0 lies outside 0 to count-1, so
// Checked and State answer empty values for a bad index. A missing or non-numeric argument still
// fails inside intArg.
QListWidgetItem* itemAt(const MemberCall& c) {
    auto* l = qobject_cast<QListWidget*>(c.o);
    const int i = c.intArg(0);
    return l && i >= 0 && i < l->count() ? l->item(i) : nullptr;
}

}  // namespace

const WrapperClass kTICustomListboxDispatch{
    "TICustomListboxDispatch",
    "TIWinControlDispatch",
    {
        {"GetClickCode", 16, "ib",
         [](const MemberCall& c) -> QVariant {
             auto* l = qobject_cast<QListWidget*>(c.o);
             // With a current item, the click code names that item's text. A list box without one,
             // or an object that is not a QListWidget, falls back to the control's own click code.
             return l && l->currentItem() ? ItemClickCode(c, l->currentItem()->text()) : ControlClickCode(c);
         }},
    },
};

const WrapperClass kTICheckListBoxDispatch{
    "TICheckListBoxDispatch",
    "TICustomListboxDispatch",
    {
        {"Checked", 22, "i",
         [](const MemberCall& c) -> QVariant {
             QListWidgetItem* it = itemAt(c);
             return it ? QVariant(it->checkState() == Qt::Checked) : QVariant();
         }},
        {"State", 23, "i",
         [](const MemberCall& c) -> QVariant {
             QListWidgetItem* it = itemAt(c);
             // An index out of range gives an empty string here, while Checked gives an empty
             // variant.
             if (!it) return QString();
             const Qt::CheckState st = it->checkState();
             // A partially checked item maps to cbGrayed, and anything not checked or partial to
             // cbUnchecked.
             return st == Qt::Checked            ? QStringLiteral("cbChecked")
                    : st == Qt::PartiallyChecked ? QStringLiteral("cbGrayed")
                                                 : QStringLiteral("cbUnchecked");
         }},
    },
};

}  // namespace wizard::automation
