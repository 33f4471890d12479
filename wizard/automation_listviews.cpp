// TICustomListViewDispatch, TIListItemsDispatch and TIListItemDispatch: a
// list view's click code, its rows and one row with its columns.
#include <QItemSelectionModel>
#include <QListView>

#include "wizard/automation_internal.h"
#include "wizard/automation_standins.h"

namespace wizard::automation {

namespace {

// Resolves the object as a ListItemObject. An object of another class fails with MemberNotFound,
// and a view that has gone, or has lost its model, fails with gone().
ListItemObject* items(const MemberCall& c) {
    auto* l = dynamic_cast<ListItemObject*>(c.o);
    if (!l) throw DispFailure(DispError::MemberNotFound, QStringLiteral("%1 holds no list items").arg(ClassOf(c.o)));
    if (!l->view() || !l->view()->model()) throw gone();
    return l;
}
// The row itself, which must still be in its view.
QModelIndex row(const MemberCall& c) {
    const QModelIndex idx = items(c)->index();
    // An entry whose row no longer exists in the model fails as gone instead of reading an invalid
    // index.
    if (!idx.isValid()) throw gone();
    return idx;
}

}  // namespace

const WrapperClass kTICustomListViewDispatch{
    "TICustomListViewDispatch",
    "TIWinControlDispatch",
    {
        {"GetClickCode", 16, "ib",
         [](const MemberCall& c) -> QVariant {
             auto* v = qobject_cast<QListView*>(c.o);
             // A view with a current index gives the click code for that entry's text; otherwise,
             // or when the object is not a QListView, the control's own click code.
             return v && v->currentIndex().isValid() ? ItemClickCode(c, v->currentIndex().data().toString())
                                                      : ControlClickCode(c);
         }},
    },
};

const WrapperClass kTIListItemsDispatch{
    "TIListItemsDispatch",
    "TIObjectDispatch",
    {
        {"Item", 7, "i",
         [](const MemberCall& c) -> QVariant {
             ListItemObject* l = items(c);
             QListView* v = l->view();
             const int i = c.intArg(0);
             // An index outside 0 to count-1 answers an empty value, not an error.
             if (i < 0 || i >= l->count()) return {};
             // The entry is taken at column 0 under the view's root index and held as a new
             // ListItemObject with its flag false, whereas the Items property builds one with true
             // over an invalid index.
             return c.hold(std::make_unique<ListItemObject>(v, v->model()->index(i, 0, v->rootIndex()), false));
         }},
        {"Count", 8, "", [](const MemberCall& c) -> QVariant { return items(c)->count(); }},
    },
};

const WrapperClass kTIListItemDispatch{
    "TIListItemDispatch",
    "TIObjectDispatch",
    {
        {"SubItems", 7, "",
         [](const MemberCall& c) -> QVariant {
             // The persistent index is kept up to date by the model as rows are inserted or
             // removed, so the sub-items read later still belong to this row. Once the row is
             // removed, the index turns invalid and the list is empty.
             const QPersistentModelIndex keep(row(c));
             return c.hold(std::make_unique<StringsObject>(items(c)->view(), [keep](QObject*) {
                 QStringList cols;
                 // Column 0 is the caption, so the sub-items start at column 1. A row with the
                 // columns Name, Size and Date yields Size and Date.
                 if (keep.isValid())
                     for (int col = 1; col < keep.model()->columnCount(keep.parent()); ++col)
                         cols << keep.sibling(keep.row(), col).data().toString();
                 return cols;
             }));
         }},
        {"Caption", 8, "", [](const MemberCall& c) -> QVariant { return row(c).data().toString(); }},
        {"Index", 9, "", [](const MemberCall& c) -> QVariant { return row(c).row(); }},
        {"Selected", 10, "",
         [](const MemberCall& c) -> QVariant {
             QListView* v = items(c)->view();
             // A view without a selection model answers false.
             return v->selectionModel() && v->selectionModel()->isSelected(row(c));
         }},
        {"Left", 11, "", [](const MemberCall& c) -> QVariant { return items(c)->view()->visualRect(row(c)).left(); }},
        {"Top", 12, "", [](const MemberCall& c) -> QVariant { return items(c)->view()->visualRect(row(c)).top(); }},
    },
};

}  // namespace wizard::automation
