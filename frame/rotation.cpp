// Rotation: a quarter turn anticlockwise (on the screen) of the selected
// elements about the centre of the selection box; each turned element takes
// the kind of its turned symbol. Not journalled.
#include <algorithm>
#include <cmath>

#include "classlib/data/ttable.h"
#include "diagram/document/tform2.h"
#include "diagram/records.h"
#include "frame/form10.h"
#include "frame/mainwindow.h"

namespace {

constexpr int kLine = 3;

// Erases the selection box with its handles before the elements are drawn again.
void EraseBox(TForm2& doc) {
    cl::TCanvas* c = doc.GMovPan1->Canvas();
    c->Brush()->SetStyle(cl::bsSolid);
    c->Brush()->SetColor(doc.GMovPan1->Color());
    c->FillRect(cl::TRect{doc.SelMinX - 6, doc.SelMinY - 6, doc.SelMaxX + 6, doc.SelMaxY + 6});
}

int TurnedKind(int kind) {
    static constexpr int cycles[][4] = {
        {6, 7, 32, 33},   {8, 9, 34, 35},   {14, 15, 36, 37}, {18, 19, 38, 39}, {28, 29, 55, 56},
        {31, 40, 41, 42}, {43, 44, 45, 46}, {47, 48, 49, 50}, {51, 52, 53, 54}, {61, 62, 63, 64},
        {66, 67, 68, 69},
    };
    static constexpr int pairs[] = {4, 12, 16, 20, 22, 24, 26, 57, 59};
    for (const int p : pairs) {
        if (kind == p) return p + 1;
        if (kind == p + 1) return p;
    }
    for (const auto& c : cycles)
        for (int i = 0; i < 4; ++i)
            if (c[i] == kind) return c[(i + 1) % 4];
    return kind;
}

}  // namespace

void TForm1::RotateSelection() {
    TForm2* doc = ActiveDocumentWindow();
    if (!doc) return;
    doc->ComputeSelectionBounds(0);
    // Halves go to the even neighbour (nearbyint in the default rounding mode).
    const int cx = static_cast<int>(std::nearbyint((static_cast<double>(doc->SelMinX) + doc->SelMaxX) / 2));
    const int cy = static_cast<int>(std::nearbyint((static_cast<double>(doc->SelMinY) + doc->SelMaxY) / 2));
    cl::TTable& t = TableHolder().Table1;
    t.SetFiltered(false);
    bool turned = false;
    for (t.First(); !t.Eof(); t.Next()) {
        diagram::ElementRecord e = diagram::ReadElementRecord(t);
        if (e.xz != diagram::ssSelected) continue;
        const int dx1 = e.x1 - cx, dy1 = e.y1 - cy, dx2 = e.x2 - cx, dy2 = e.y2 - cy;
        e.x1 = cx + dy1, e.y1 = cy - dx1, e.x2 = cx + dy2, e.y2 = cy - dx2;
        if (e.lx != kLine) {
            if (e.x1 > e.x2) std::swap(e.x1, e.x2);
            if (e.y1 > e.y2) std::swap(e.y1, e.y2);
        }
        e.lx = TurnedKind(e.lx);
        t.Edit();
        diagram::WriteElementRecord(t, e);
        t.Post();
        turned = true;
    }
    EraseBox(*doc);
    doc->RefreshSelectionMarks();
    if (turned) doc->Modified = true;
}
