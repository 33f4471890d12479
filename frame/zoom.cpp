// Zoom: levels 1 (normal size) to 7. Zooming rewrites the stored coordinates
// of the active document (elements and undo journal) and resizes its
// drawing surface; the redo journal is dropped. The surface is tiled and
// drawn lazily, so level 7 costs no giant image.
#include <QAction>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <functional>
#include <cmath>

#include "classlib/data/ttable.h"
#include "diagram/document/tform2.h"
#include "diagram/records.h"
#include "frame/docfiles.h"
#include "frame/form10.h"
#include "frame/mainwindow.h"

namespace {

// Rows whose lx equals this value also have their cx rewritten by the text rule.
constexpr int kText = 11;

// Halves to the even neighbour (the default rounding mode).
int RoundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

// Text rule for cx: In doubles it, Out halves it, and Normal divides it by 2 to the power of the
// starting level minus 1.
enum class TextRule { In, Out, Normal };

// Scales x1, y1, x2 and y2 of every row by f, with filtering off so that no row is skipped. cx of
// kText rows goes through text. An empty table returns before any FieldByName lookup.
void ScaleRows(cl::TTable& t, double f, const std::function<int(int)>& text) {
    t.SetFiltered(false);
    if (t.RecordCount() == 0) return;
    cl::TField& x1 = t.FieldByName(QStringLiteral("x1"));
    cl::TField& y1 = t.FieldByName(QStringLiteral("y1"));
    cl::TField& x2 = t.FieldByName(QStringLiteral("x2"));
    cl::TField& y2 = t.FieldByName(QStringLiteral("y2"));
    cl::TField& lx = t.FieldByName(QStringLiteral("lx"));
    cl::TField& cx = t.FieldByName(QStringLiteral("cx"));
    for (t.First(); !t.Eof(); t.Next()) {
        t.Edit();
        // The product is a double rounded half to even: with f = 0.5, 5 gives 2 and 7 gives 4.
        for (cl::TField* c : {&x1, &y1, &x2, &y2}) c->SetAsInteger(RoundEven(c->AsInteger() * f));
        if (lx.AsInteger() == kText) cx.SetAsInteger(text(cx.AsInteger()));
        t.Post();
    }
}

// Writes the level into the document's row of the open-documents table, found by caption. Nothing
// is written when that table is closed or has no such row.
void RecordLevel(TForm1& form, TForm2& doc, int level) {
    cl::TTable& mc = form.Table4;
    if (!mc.Active() || !docfiles::LocateOpenDocument(mc, doc.Caption())) return;
    mc.Edit();
    mc.FieldByName(QStringLiteral("ls")).SetAsInteger(level);
    mc.Post();
}

// Normal sets the surface back to the document's stored drawing size instead of scaling the
// current size, so size rounding from earlier passes does not carry over.
void ScalingPass(TForm1& form, TForm2& doc, double f, TextRule rule, int fromLevel) {
    if (rule == TextRule::Normal) {
        doc.GMovPan1->SetWidth(doc.DrawingWidth);
        doc.GMovPan1->SetHeight(doc.DrawingHeight);
    } else {
        doc.GMovPan1->SetWidth(RoundEven(doc.GMovPan1->Width() * f));
        doc.GMovPan1->SetHeight(RoundEven(doc.GMovPan1->Height() * f));
    }
    // From level 4, shift is 3 and Normal divides cx by 8. A shift of 31 or more gives 0 rather
    // than an out-of-range shift.
    const int shift = std::max(0, fromLevel - 1);
    auto elementText = [&](int cx) {
        switch (rule) {
        case TextRule::In: return cx * 2;
        case TextRule::Out: return cx / 2;
        case TextRule::Normal: return shift >= 31 ? 0 : cx / (1 << shift);
        }
        return cx;
    };
    // Journal rows round halves to even when zooming out (7 gives 4, 5 gives 2), while element
    // rows use integer division (7 gives 3).
    auto journalText = [&](int cx) {
        if (rule == TextRule::Out) return RoundEven(cx / 2.0);
        return elementText(cx);
    };
    ScaleRows(form.TableHolder().Table1, f, elementText);
    ScaleRows(form.TableHolder().Table2, f, journalText);
    // Redo rows are deleted rather than rescaled.
    cl::TTable& redo = form.TableHolder().Table3;
    redo.SetFiltered(false);
    redo.First();
    while (!redo.Eof()) redo.Delete();
}

// Moves both scroll bars by the given offsets. With clampAtZero, the requested positions are never
// below 0.
void ScrollBy(TForm2& doc, int dx, int dy, bool clampAtZero) {
    QScrollBar* h = doc.ScrollBox->horizontalScrollBar();
    QScrollBar* v = doc.ScrollBox->verticalScrollBar();
    int nh = h->value() + dx, nv = v->value() + dy;
    if (clampAtZero) nh = std::max(nh, 0), nv = std::max(nv, 0);
    h->setValue(nh);
    v->setValue(nv);
}

}  // namespace

// Does nothing without an active document or at level 7. On reaching level 4, the scroll position
// is saved for ZoomNormal to restore.
void TForm1::ZoomIn() {
    TForm2* doc = ActiveDocumentWindow();
    if (!doc || ZoomLevel >= 7) return;
    const int from = ZoomLevel;
    ZoomLevel = from + 1;
    if (ZoomLevel == 4) {
        SavedHorzPos = doc->ScrollBox->horizontalScrollBar()->value();
        SavedVertPos = doc->ScrollBox->verticalScrollBar()->value();
    }
    SetPaletteEnabled(false);
    RecordLevel(*this, *doc, ZoomLevel);
    doc->ComputeSelectionBounds(0);
    // The selection centre is taken before and after scaling, and the view scrolls by the
    // difference. For example, a centre at (100, 60) that doubles to (200, 120) scrolls by (100,
    // 60).
    const int ox = (doc->SelMaxX + doc->SelMinX) / 2, oy = (doc->SelMaxY + doc->SelMinY) / 2;
    ScalingPass(*this, *doc, ZoomFactors[std::size_t(from + 1)] / ZoomFactors[std::size_t(from)], TextRule::In, from);
    doc->ComputeSelectionBounds(0);
    const int nx = (doc->SelMaxX + doc->SelMinX) / 2, ny = (doc->SelMaxY + doc->SelMinY) / 2;
    ScrollBy(*doc, nx - ox, ny - oy, false);
    doc->RepaintDocument();
}

void TForm1::ZoomOut() {
    TForm2* doc = ActiveDocumentWindow();
    // Selection bounds are not recomputed before scaling here, so the old centre comes from the
    // last computed bounds. The palette is enabled again only on reaching level 1.
    if (!doc || ZoomLevel <= 1) return;
    const int from = ZoomLevel;
    ZoomLevel = from - 1;
    if (ZoomLevel == 1) SetPaletteEnabled(true);
    RecordLevel(*this, *doc, ZoomLevel);
    if (ZoomLevel == 4) {
        SavedHorzPos = doc->ScrollBox->horizontalScrollBar()->value();
        SavedVertPos = doc->ScrollBox->verticalScrollBar()->value();
    }
    const int ox = (doc->SelMaxX + doc->SelMinX) / 2, oy = (doc->SelMaxY + doc->SelMinY) / 2;
    ScalingPass(*this, *doc, ZoomFactors[std::size_t(from - 1)] / ZoomFactors[std::size_t(from)], TextRule::Out, from);
    doc->ComputeSelectionBounds(0);
    const int nx = (doc->SelMaxX + doc->SelMinX) / 2, ny = (doc->SelMaxY + doc->SelMinY) / 2;
    ScrollBy(*doc, nx - ox, ny - oy, true);
    doc->RefreshSelectionMarks();
}

// Works from any level, including 1, and clamps the level to 1..7 before indexing ZoomFactors. The
// scroll positions last saved at level 4 are then restored.
void TForm1::ZoomNormal() {
    TForm2* doc = ActiveDocumentWindow();
    if (!doc) return;
    const int from = std::clamp(ZoomLevel, 1, 7);
    const double f = 1.0 / ZoomFactors[std::size_t(from)];
    ZoomLevel = 1;
    SetPaletteEnabled(true);
    RecordLevel(*this, *doc, 1);
    ScalingPass(*this, *doc, f, TextRule::Normal, from);
    doc->ScrollBox->horizontalScrollBar()->setValue(SavedHorzPos);
    doc->ScrollBox->verticalScrollBar()->setValue(SavedVertPos);
    doc->RepaintDocument();
}
