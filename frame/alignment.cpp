// Alignment of the active document's selected elements on one edge of the
// selection box, journalled with one before-image per element.
#include <algorithm>

#include "classlib/data/ttable.h"
#include "diagram/document/tform2.h"
#include "diagram/records.h"
#include "frame/form10.h"
#include "frame/mainwindow.h"

namespace {

void AppendJournal(cl::TTable& journal, const diagram::JournalRecord& r) {
    journal.Append();
    diagram::WriteJournalRecord(journal, r);
    journal.Post();
}

// Erases the selection box with its handles before the elements are drawn again.
void EraseBox(TForm2& doc) {
    cl::TCanvas* c = doc.GMovPan1->Canvas();
    c->Brush()->SetStyle(cl::bsSolid);
    c->Brush()->SetColor(doc.GMovPan1->Color());
    c->FillRect(cl::TRect{doc.SelMinX - 6, doc.SelMinY - 6, doc.SelMaxX + 6, doc.SelMaxY + 6});
}

}  // namespace


void TForm1::AlignSelection(AlignSide side) {
    TForm2* doc = ActiveDocumentWindow();
    if (!doc) return;
    doc->CountSelection();
    if (doc->SelectedCount == 0) return;
    UndoStep += 1;
    doc->TrimUndoJournal();
    const int modes[] = {4, 5, 2, 3};
    doc->ComputeSelectionBounds(modes[side]);
    const bool vertical = side == AlignTop || side == AlignBottom;
    const bool smallest = side == AlignTop || side == AlignLeft;
    const QString a = vertical ? QStringLiteral("y1") : QStringLiteral("x1");
    const QString b = vertical ? QStringLiteral("y2") : QStringLiteral("x2");
    auto edge = [&](cl::TTable& t) {
        const int v1 = t.FieldByName(a).AsInteger(), v2 = t.FieldByName(b).AsInteger();
        return smallest ? std::min(v1, v2) : std::max(v1, v2);
    };
    cl::TTable& t = TableHolder().Table1;
    cl::TTable& undo = TableHolder().Table2;
    t.SetFiltered(false);
    undo.SetFiltered(false);
    const int ref = doc->AlignRef;
    auto shift = [&](long long delta) {
        const diagram::ElementRecord e = diagram::ReadElementRecord(t);
        AppendJournal(undo, diagram::JournalFromElement(e, diagram::jeBeforeChange, UndoStep));
        t.Edit();
        t.FieldByName(a).SetAsInteger(static_cast<int>(t.FieldByName(a).AsInteger() + delta));
        t.FieldByName(b).SetAsInteger(static_cast<int>(t.FieldByName(b).AsInteger() + delta));
        t.Post();
        t.Next();
    };
    bool moved = false;
    t.First();
    while (!t.Eof()) {
        if (t.FieldByName(QStringLiteral("xz")).AsInteger() != diagram::ssSelected) {
            t.Next();
            continue;
        }
        const int g = t.FieldByName(QStringLiteral("bing")).AsInteger();
        moved = true;
        if (g == 0) {
            shift(static_cast<long long>(ref) - edge(t));
            continue;
        }
        // A group moves as one: its edge, not each member's, meets the line.
        const cl::TBookmark start = t.GetBookmark();
        int e = edge(t), members = 0;
        while (!t.Eof() && t.FieldByName(QStringLiteral("bing")).AsInteger() == g) {
            e = smallest ? std::min(e, edge(t)) : std::max(e, edge(t));
            ++members;
            t.Next();
        }
        t.GotoBookmark(start);
        for (int i = 0; i < members; ++i) shift(static_cast<long long>(ref) - e);
    }
    EraseBox(*doc);
    doc->RedrawAll();
    // The document differs from the saved one: closing must offer to save.
    if (moved) doc->Modified = true;
}
