// TICustomGridDispatch, TIStringGridDispatch and TIDBGridDispatch: a grid's
// current cell, its size in rows and columns, cell texts and rectangles.
// Fixed rows and columns are the grid's visible headers.
#include <QTableView>

#include "wizard/automation_internal.h"

namespace wizard::automation {

namespace {

// Any object that is not a QTableView fails with MemberNotFound and its class name. Unlike the
// picture members, there is no check that the object still exists.
QTableView* grid(const MemberCall& c) {
    auto* g = qobject_cast<QTableView*>(c.o);
    if (!g) throw DispFailure(DispError::MemberNotFound, QStringLiteral("%1 is no grid").arg(ClassOf(c.o)));
    return g;
}
// A view without a model counts as having no rows and no columns instead of failing.
int rows(QTableView* g) { return g->model() ? g->model()->rowCount() : 0; }
int cols(QTableView* g) { return g->model() ? g->model()->columnCount() : 0; }

}  // namespace

// Row, Col, RowCount and ColCount all add the fixed counts, so the numbers clients see count the
// headers. With one fixed row, model row 0 is Row 1, and an invalid current index (row -1) answers
// Row 0.
const WrapperClass kTICustomGridDispatch{
    "TICustomGridDispatch",
    "TIWinControlDispatch",
    {
        {"Row", 22, "", [](const MemberCall& c) -> QVariant { return grid(c)->currentIndex().row() + fixedRows(grid(c)); }},
        {"Col", 23, "", [](const MemberCall& c) -> QVariant { return grid(c)->currentIndex().column() + fixedCols(grid(c)); }},
        {"FixedRows", 24, "", [](const MemberCall& c) -> QVariant { return fixedRows(grid(c)); }},
        {"FixedCols", 25, "", [](const MemberCall& c) -> QVariant { return fixedCols(grid(c)); }},
        {"RowCount", 26, "", [](const MemberCall& c) -> QVariant { return rows(grid(c)) + fixedRows(grid(c)); }},
        {"ColCount", 27, "", [](const MemberCall& c) -> QVariant { return cols(grid(c)) + fixedCols(grid(c)); }},
        {"CellRect", 28, "ii",
         [](const MemberCall& c) -> QVariant {
             QTableView* g = grid(c);
             // Client coordinates arrive column first, then row, and the fixed counts are taken
             // off to reach model coordinates, so a header cell gives a negative coordinate.
             const int col = c.intArg(0) - fixedCols(g), row = c.intArg(1) - fixedRows(g);
             // Without a model the answer is an empty string; otherwise rectText formats the
             // view's rectangle for that cell.
             return g->model() ? rectText(g->visualRect(g->model()->index(row, col))) : QString();
         }},
        {"GetClickCode", 16, "ib",
         [](const MemberCall& c) -> QVariant {
             QTableView* g = grid(c);
             // The two declared arguments are not read: the code names the grid by its object name
             // and gives the current cell with headers counted. A grid named Orders at model row
             // 2, column 0, with one fixed row and one fixed column, gives CellClick('Orders', 3,
             // 1);.
             const QModelIndex at = g->currentIndex();
             return QStringLiteral("CellClick('%1', %2, %3);")
                 .arg(c.o->objectName())
                 .arg(at.row() + fixedRows(g))
                 .arg(at.column() + fixedCols(g));
         }},
    },
};

const WrapperClass kTIStringGridDispatch{
    "TIStringGridDispatch",
    "TICustomGridDispatch",
    {
        {"Cells", 29, "ii",
         [](const MemberCall& c) -> QVariant {
             QTableView* g = grid(c);
             QAbstractItemModel* m = g->model();
             // Cells takes client coordinates, column first, with headers counted.
             const int col = c.intArg(0), row = c.intArg(1), fr = fixedRows(g), fc = fixedCols(g);
             if (!m) return QString();
             // A cell in the fixed rows but past the fixed columns reads its column's horizontal
             // header. With one fixed row and one fixed column, Cells(3, 0) reads header section
             // 2.
             if (row < fr && col >= fc) return m->headerData(col - fc, Qt::Horizontal).toString();
             // A cell in the fixed columns below the fixed rows reads its row's vertical header in
             // the same way.
             if (col < fc && row >= fr) return m->headerData(row - fr, Qt::Vertical).toString();
             // Every other cell, including the corner where fixed rows meet fixed columns, reads
             // model data at the shifted coordinates; the corner's coordinates come out negative.
             return m->index(row - fr, col - fc).data().toString();
         }},
    },
};

const WrapperClass kTIDBGridDispatch{
    "TIDBGridDispatch",
    "TICustomGridDispatch",
    {
        {"ColAsString", 29, "i",
         [](const MemberCall& c) -> QVariant {
             QTableView* g = grid(c);
             // ColAsString takes a model column, with no fixed columns counted, and reads it in
             // the current row. SelectedIndex below is likewise the bare model column.
             return g->model() ? g->model()->index(g->currentIndex().row(), c.intArg(0)).data().toString() : QString();
         }},
        {"SelectedIndex", 30, "", [](const MemberCall& c) -> QVariant { return grid(c)->currentIndex().column(); }},
    },
};

}  // namespace wizard::automation
