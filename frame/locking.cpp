// Locking: a locked element stays put when the selection is dragged. The
// flag is saved with the document.
#include "classlib/data/ttable.h"
#include "diagram/document/tform2.h"
#include "diagram/records.h"
#include "frame/form10.h"
#include "frame/mainwindow.h"

void TForm1::LockSelection(bool lock) {
    TForm2* doc = ActiveDocumentWindow();
    if (!doc) return;
    cl::TTable& t = TableHolder().Table1;
    t.SetFiltered(false);
    const int from = lock ? 0 : 1;
    bool changed = false;
    for (t.First(); !t.Eof(); t.Next()) {
        if (t.FieldByName(QStringLiteral("xz")).AsInteger() != diagram::ssSelected) continue;
        if (t.FieldByName(QStringLiteral("sd")).AsInteger() != from) continue;
        t.Edit();
        t.FieldByName(QStringLiteral("sd")).SetAsInteger(1 - from);
        t.Post();
        changed = true;
    }
    // The flag is saved with the document.
    if (changed) doc->Modified = true;
}
