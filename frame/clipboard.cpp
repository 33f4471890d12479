// The clipboard commands: copy, cut, paste and delete of the active
// document's selected elements. The clipboard is the table "zt.db" beside the
// program, opened with cached updates that are never applied, so it is shared
// by every document of the run and the file itself never changes.
#include <QAction>

#include "classlib/data/ttable.h"
#include "classlib/ui/dialogs.h"
#include "diagram/document/tform2.h"
#include "diagram/records.h"
#include "frame/form10.h"
#include "frame/mainwindow.h"

namespace {

using diagram::ElementRecord;
using diagram::JournalRecord;

constexpr int kLine = 3;
constexpr int kNode = 10;

void EmptyClipboard(cl::TTable& clip) {
    clip.SetFiltered(false);
    clip.First();
    while (!clip.Eof()) clip.Delete();
}

// Coordinates and text sizes are kept as the document has them at its
// current zoom level: a paste lands 10 pixels off the copy at any level.
void AppendClipboardRow(cl::TTable& clip, const ElementRecord& e, int ysts) {
    auto set = [&](const char* name, int v) { clip.FieldByName(QString::fromLatin1(name)).SetAsInteger(v); };
    auto text = [&](const char* name, const QString& v) { clip.FieldByName(QString::fromLatin1(name)).SetAsString(v); };
    clip.Append();
    set("xz", e.xz);
    set("x1", e.x1);
    set("y1", e.y1);
    set("x2", e.x2);
    set("y2", e.y2);
    set("hslx", e.hslx);
    text("hsys", e.hsys);
    set("hblx", e.hblx);
    text("hbys", e.hbys);
    set("bing", e.bing);
    text("san", e.san);
    set("lian", e.lian);
    set("cx", e.cx);
    set("lx", e.lx);
    set("tiaoshu", 0);
    set("sd", e.sd);
    set("ysts", ysts);
    text("lj", diagram::kNoLink);
    text("key", e.key);
    const diagram::EquipmentTexts& q = e.equipment;
    text("yjm", q.yjm);
    text("mpcs", q.mpcs);
    text("xlmc", q.xlmc);
    text("gx", q.gx);
    text("gh", q.gh);
    text("kjdq", q.kjdq);
    text("byqjscs", q.byqjscs);
    text("pdbyqfh", q.pdbyqfh);
    text("pdbyqty", q.pdbyqty);
    text("jxjl", q.jxjl);
    clip.Post();
}

void AppendJournal(cl::TTable& journal, const JournalRecord& r) {
    journal.Append();
    diagram::WriteJournalRecord(journal, r);
    journal.Post();
}

// Appends one element built from the clipboard's current row. The number
// is always given out; the row is written only while a paste is running.
void PasteElement(TForm1& form, TForm2& doc, cl::TTable& clip, int x1, int y1, int x2, int y2) {
    const int dqh = doc.TakeElementNumber();
    if (!doc.Pasting) return;
    ElementRecord e;
    e.xz = diagram::ssSelected;
    e.x1 = x1, e.y1 = y1, e.x2 = x2, e.y2 = y2;
    e.hslx = clip.FieldByName(QStringLiteral("hslx")).AsInteger();
    e.hsys = clip.FieldByName(QStringLiteral("hsys")).AsString();
    e.hblx = clip.FieldByName(QStringLiteral("hblx")).AsInteger();
    e.hbys = clip.FieldByName(QStringLiteral("hbys")).AsString();
    e.cx = clip.FieldByName(QStringLiteral("cx")).AsInteger();
    e.san = clip.FieldByName(QStringLiteral("san")).AsString();
    e.equipment.yjm = clip.FieldByName(QStringLiteral("yjm")).AsString();
    e.sd = 0;
    e.lian = form.CurrentKind == kNode ? 1 : 0;
    e.bing = clip.FieldByName(QStringLiteral("bing")).AsInteger() == 0 ? 0 : doc.LastGroup;
    e.lx = form.CurrentKind;
    e.key = diagram::kKeyMc;
    e.dqh = dqh;
    e.lj = diagram::kNoLink;
    cl::TTable& t = form.TableHolder().Table1;
    t.SetFiltered(false);
    t.Append();
    diagram::WriteElementRecord(t, e);
    t.Post();
}

}  // namespace

void TForm1::CopySelection() {
    TForm2* doc = ActiveDocumentWindow();
    if (!doc) return;
    cl::TTable& t = TableHolder().Table1;
    if (!t.Active()) t.Open();
    EmptyClipboard(Table5);
    t.SetFiltered(false);
    for (t.First(); !t.Eof(); t.Next()) {
        const ElementRecord e = diagram::ReadElementRecord(t);
        if (e.xz == diagram::ssSelected) AppendClipboardRow(Table5, e, e.dqh);
    }
    if (doc->N2) doc->N2->setEnabled(true);
}

void TForm1::CutSelection() {
    TForm2* doc = ActiveDocumentWindow();
    if (!doc) return;
    doc->OpenUndoStep(doc);
    EmptyClipboard(Table5);
    cl::TTable& t = TableHolder().Table1;
    cl::TTable& undo = TableHolder().Table2;
    t.SetFiltered(false);
    undo.SetFiltered(false);
    bool cut = false;
    for (t.First(); !t.Eof(); t.Next()) {
        const ElementRecord e = diagram::ReadElementRecord(t);
        if (e.xz != diagram::ssSelected) continue;
        AppendClipboardRow(Table5, e, 0);
        AppendJournal(undo, diagram::JournalFromElement(e, diagram::jeCut, UndoStep));
        cut = true;
    }
    t.First();
    while (!t.Eof()) {
        if (t.FieldByName(QStringLiteral("xz")).AsInteger() == diagram::ssSelected)
            t.Delete();
        else
            t.Next();
    }
    doc->RepaintDocument();
    // The document lost elements: closing must offer to save.
    if (cut) doc->Modified = true;
    if (doc->retu) doc->retu->setEnabled(true);
    if (doc->N2) doc->N2->setEnabled(true);
}

void TForm1::PasteClipboard() {
    TForm2* doc = ActiveDocumentWindow();
    if (!doc) return;
    cl::TTable& t = TableHolder().Table1;
    cl::TTable& undo = TableHolder().Table2;
    t.SetFiltered(false);
    for (t.First(); !t.Eof(); t.Next()) {
        if (t.FieldByName(QStringLiteral("xz")).AsInteger() != diagram::ssSelected) continue;
        t.Edit();
        t.FieldByName(QStringLiteral("xz")).SetAsInteger(diagram::ssDeselected);
        t.Post();
    }
    doc->OpenUndoStep(doc);
    doc->Pasting = true;
    bool pasted = false;
    try {
        int previousGroup = 0;
        Table5.SetFiltered(false);
        for (Table5.First(); !Table5.Eof(); Table5.Next()) {
            auto at = [&](const char* name) {
                return Table5.FieldByName(QString::fromLatin1(name)).AsInteger();
            };
            const int x1 = at("x1"), y1 = at("y1"), x2 = at("x2"), y2 = at("y2");
            const int bing = Table5.FieldByName(QStringLiteral("bing")).AsInteger();
            if (bing != 0 && bing != previousGroup) {
                previousGroup = bing;
                doc->TakeGroupNumber();
            }
            CurrentKind = Table5.FieldByName(QStringLiteral("lx")).AsInteger();
            PasteElement(*this, *doc, Table5, x1 + 10, y1 + 10, x2 + 10, y2 + 10);
            ElementRecord e = diagram::ReadElementRecord(t);
            e.lj = diagram::kNoLink;
            diagram::EquipmentTexts texts;
            texts.mpcs = texts.xlmc = texts.gx = texts.gh = texts.kjdq = texts.byqjscs = texts.pdbyqfh =
                texts.pdbyqty = texts.jxjl = QStringLiteral("wt");
            texts.yjm = e.equipment.yjm;
            e.equipment = texts;
            AppendJournal(undo, diagram::JournalFromElement(e, diagram::jePasted, UndoStep));
            pasted = true;
            if (doc->retu) doc->retu->setEnabled(true);
        }
    } catch (...) {
        doc->Pasting = false;
        CurrentKind = 0;
        throw;
    }
    CurrentKind = 0;
    doc->RefreshSelectionMarks();
    doc->Pasting = false;
    if (pasted) doc->Modified = true;
}

void TForm1::DeleteSelection() {
    TForm2* doc = ActiveDocumentWindow();
    if (!doc) return;
    if (cl::MessageBox(this, QStringLiteral("你确定吗?"), QStringLiteral("Kelvarin"),
                       cl::MB_YESNO | cl::MB_ICONQUESTION) != cl::IDYES)
        return;
    doc->OpenUndoStep(doc);
    cl::TTable& t = TableHolder().Table1;
    cl::TTable& undo = TableHolder().Table2;
    t.SetFiltered(false);
    undo.SetFiltered(false);
    bool deleted = false;
    t.First();
    while (!t.Eof()) {
        ElementRecord e = diagram::ReadElementRecord(t);
        if (e.xz != diagram::ssSelected) {
            t.Next();
            continue;
        }
        AppendJournal(undo, diagram::JournalFromElement(e, diagram::jeDeleted, UndoStep));
        if (e.lx == kLine) {
            // The connection nodes on the line's ends go with it; they are
            // journalled too, so that undo brings them back with the line.
            const cl::TBookmark line = t.GetBookmark();
            t.First();
            while (!t.Eof()) {
                const ElementRecord n = diagram::ReadElementRecord(t);
                const long long cx = (static_cast<long long>(n.x1) + n.x2) / 2;
                const long long cy = (static_cast<long long>(n.y1) + n.y2) / 2;
                if (n.lx == kNode && ((cx == e.x1 && cy == e.y1) || (cx == e.x2 && cy == e.y2))) {
                    AppendJournal(undo, diagram::JournalFromElement(n, diagram::jeDeleted, UndoStep));
                    t.Delete();
                } else {
                    t.Next();
                }
            }
            t.GotoBookmark(line);
        }
        t.Delete();
        deleted = true;
    }
    doc->RepaintDocument();
    if (deleted) doc->Modified = true;
}
