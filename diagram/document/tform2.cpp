#include "diagram/document/tform2.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMenu>
#include <QScrollArea>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>

#include "classlib/data/ttable.h"
#include "classlib/graphics/color.h"
#include "classlib/ui/dialogs.h"
#include "diagram/records.h"

TForm2* Form2 = nullptr;

namespace {

const QString kCloseQuestion = QStringLiteral("当前文本已经改变，是否保存此修改");
const QString kCloseCaption = QStringLiteral("提示信息");

inline constexpr int kDrawingSize = 3000;
inline constexpr cl::TColor kRedrawBrush = 0x00FFFF;
inline constexpr cl::TColor kRedrawPen = 0x0000FF;

SelectionBox NormalisedBox(int x1, int y1, int x2, int y2) {
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

SelectionBox Union(const SelectionBox& a, const SelectionBox& b) {
    return {std::min(a.MinX, b.MinX), std::min(a.MinY, b.MinY), std::max(a.MaxX, b.MaxX), std::max(a.MaxY, b.MaxY)};
}

// Field handles of the element table, looked up once per walk.
struct RowFields {
    explicit RowFields(cl::TTable& t)
        : xz(t.FieldByName(QStringLiteral("xz"))), x1(t.FieldByName(QStringLiteral("x1"))),
          y1(t.FieldByName(QStringLiteral("y1"))), x2(t.FieldByName(QStringLiteral("x2"))),
          y2(t.FieldByName(QStringLiteral("y2"))), lx(t.FieldByName(QStringLiteral("lx"))),
          bing(t.FieldByName(QStringLiteral("bing"))) {}
    SelectionBox box() const { return NormalisedBox(x1.AsInteger(), y1.AsInteger(), x2.AsInteger(), y2.AsInteger()); }
    cl::TField &xz, &x1, &y1, &x2, &y2, &lx, &bing;
};

// Handle arithmetic in 64 bits: a box at the ends of the integer range (a
// file may hold any value) must not overflow. A handle edge beyond the range
// is held at its end, which lies far off the surface either way.
using I64 = std::int64_t;
int Fit(I64 v) { return static_cast<int>(std::clamp<I64>(v, INT_MIN, INT_MAX)); }
HandleRect Rect(I64 l, I64 t, I64 r, I64 b) { return {Fit(l), Fit(t), Fit(r), Fit(b)}; }
I64 Mid(I64 a, I64 b) { return (a + b) / 2; }   // truncates toward zero, as the handles need
HandleRect Corner(I64 x, I64 y) { return Rect(x - 5, y - 5, x + 5, y + 5); }

}  // namespace

std::array<HandleRect, 8> BoxHandles(const SelectionBox& b) {
    const I64 minX = b.MinX, minY = b.MinY, maxX = b.MaxX, maxY = b.MaxY;
    const I64 midX = Mid(minX, maxX), midY = Mid(minY, maxY);
    return {{
        Rect(minX - 5, minY - 5, minX + 1, minY + 1),   // top left
        Rect(minX - 5, maxY - 1, minX + 1, maxY + 5),   // bottom left
        Rect(maxX - 1, minY - 5, maxX + 5, minY + 1),   // top right
        Rect(maxX - 1, maxY - 1, maxX + 5, maxY + 5),   // bottom right
        Rect(midX - 3, minY - 6, midX + 3, minY),       // top middle
        Rect(midX - 3, maxY, midX + 3, maxY + 6),       // bottom middle
        Rect(minX - 6, midY - 3, minX, midY + 3),       // left middle
        Rect(maxX, midY - 3, maxX + 6, midY + 3),       // right middle
    }};
}

std::array<HandleRect, 2> LineHandles(const SelectionBox& b, int x1, int y1, int x2, int y2) {
    const I64 minX = b.MinX, minY = b.MinY, maxX = b.MaxX, maxY = b.MaxY;
    const bool falling = (x1 < x2 && y1 < y2) || (x1 > x2 && y1 > y2);
    if (falling) return {{Rect(minX - 5, minY - 5, minX, minY), Rect(maxX, maxY, maxX + 5, maxY + 5)}};
    return {{Rect(minX - 5, maxY, minX, maxY + 5), Rect(maxX, minY - 5, maxX + 5, minY)}};
}

std::array<HandleRect, 8> SingleEraseAreas(const SelectionBox& b) {
    const I64 minX = b.MinX, minY = b.MinY, maxX = b.MaxX, maxY = b.MaxY;
    const I64 midX = Mid(minX, maxX), midY = Mid(minY, maxY);
    return {{
        Corner(minX, minY), Corner(minX, maxY), Corner(maxX, minY), Corner(maxX, maxY),
        Rect(midX - 3, minY - 6, midX + 3, minY),
        Rect(midX - 3, maxY, midX + 3, maxY + 6),
        Rect(minX - 6, midY - 3, minX, midY + 3),
        Rect(maxX, midY - 3, maxX + 6, midY + 3),
    }};
}

std::array<HandleRect, 8> GroupEraseAreas(const SelectionBox& b) {
    const I64 minX = b.MinX, minY = b.MinY, maxX = b.MaxX, maxY = b.MaxY;
    const I64 midX = Mid(minX, maxX), midY = Mid(minY, maxY);
    return {{
        Corner(minX, minY),
        Rect(midX - 5, minY - 6, midX + 5, minY),
        Corner(maxX, minY),
        Rect(midX - 5, maxY, midX + 5, maxY + 6),
        Corner(minX, maxY),
        Rect(minX - 6, midY - 5, minX, midY + 5),
        Rect(maxX, midY - 5, maxX + 6, midY + 5),
        Corner(maxX, maxY),
    }};
}

TForm2::TForm2(diagram::DocumentHost* host, QWidget* parent) : QMdiSubWindow(parent), host_(host) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("新画面"));
    resize(400, 300);

    ScrollBox = new QScrollArea(this);
    ScrollBox->setWidgetResizable(false);
    GMovPan1 = new diagram::TGMovPan;
    GMovPan1->setObjectName(QStringLiteral("GMovPan1"));
    GMovPan1->setMarge(0);
    GMovPan1->SetColor(cl::clWhite);
    GMovPan1->move(0, 0);
    ScrollBox->setWidget(GMovPan1);
    setWidget(ScrollBox);

    oxPopupMenu1 = new QMenu(this);
    oxPopupMenu1->setObjectName(QStringLiteral("oxPopupMenu1"));
    retu = oxPopupMenu1->addAction(QStringLiteral("取消"));
    retu->setObjectName(QStringLiteral("retu"));
    retu->setEnabled(false);
    N1 = oxPopupMenu1->addAction(QStringLiteral("还原"));
    N1->setObjectName(QStringLiteral("N1"));
    N1->setEnabled(false);
    GMovPan1->SetPopupMenu(oxPopupMenu1);
    // The surface keeps only the tiles in use: any other is drawn from the
    // document's drawing when it is shown, read or drawn on.
    GMovPan1->Surface().setDrawer([this](cl::PixelSurface& window, const std::vector<cl::TRect>& tiles, bool afresh) {
        cl::TCanvas canvas(&window);
        // What the document canvas records, its drawing does too.
        canvas.SetRecorder(GMovPan1->Canvas()->Recorder());
        cl::CanvasBatch batch(canvas);
        drawing_.Draw(canvas, tiles, afresh ? cl::pmCopy : drawOverMode_);
    });
    ConnectCanvas();
    // A selection written to a row leaves the drawing as it is: the drawing
    // of the window that shows the table does not read that row again.
    elementRows_.SetWriteListener([this](const cl::TTable::TChangeMark& before, const cl::TTable::TChangeMark& after) {
        ActiveWindow()->drawing_.NoteUnreadWrite(before, after);
    });

    Form2 = this;
    FormCreate();
}

TForm2::~TForm2() {
    if (Form2 == this) Form2 = nullptr;
}

void TForm2::FormCreate() {
    RedoStep = 0;
    if (host_) host_->SetZoomLevel(1);
    GMovPan1->SetHeight(kDrawingSize);
    GMovPan1->SetWidth(kDrawingSize);
    DrawingHeight = GMovPan1->Height();
    DrawingWidth = GMovPan1->Width();
}

void TForm2::FormShow() {
    if (!SavedPen) SavedPen = std::make_unique<cl::TPen>();
}

void TForm2::FormPaint() { ActiveWindow()->RepaintDocument(); }

void TForm2::showEvent(QShowEvent* event) {
    QMdiSubWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
    // The surface is retained: what is drawn stays drawn, so a window that
    // is shown again needs no redraw; the binding repaints a document when
    // it becomes active.
}

TForm2* TForm2::ActiveWindow() {
    TForm2* w = host_ ? host_->ActiveDocument() : nullptr;
    return w ? w : this;
}

cl::TCanvas& TForm2::ActiveCanvas() { return *ActiveWindow()->GMovPan1->Canvas(); }

void TForm2::DrawElement(int x1, int y1, int x2, int y2) {
    TForm2* w = ActiveWindow();
    const int kind = host_->CurrentKind();
    diagram::TextElementData text;
    const diagram::TextElementData* textPtr = nullptr;
    if (kind == diagram::ekText) {
        text = diagram::ReadTextElementData(host_->ElementTable());
        textPtr = &text;
    }
    diagram::DrawElement(*w->GMovPan1->Canvas(), kind, {x1, y1, x2, y2}, textPtr, &TrianglePoints);
}

void TForm2::DrawElementOutline(int x1, int y1, int x2, int y2) {
    diagram::DrawElementOutline(ActiveCanvas(), host_->CurrentKind(), {x1, y1, x2, y2}, &TrianglePoints);
}

namespace {

void Invalidate(cl::TiledSurface& s, const diagram::DocumentDrawing::Changes& changes) {
    if (changes.all) {
        s.invalidate({0, 0, s.width(), s.height()});
        return;
    }
    for (const cl::TRect& r : changes.areas) s.invalidate(r);
}

}  // namespace

diagram::DocumentDrawing::Changes TForm2::ReloadDrawing(cl::TCanvas& c) {
    c.Brush()->SetColor(kRedrawBrush);
    c.Pen()->SetColor(kRedrawPen);
    return drawing_.Load(host_->ElementTable(), c.Brush()->Style(), c.Pen()->Style());
}

void TForm2::RepaintDocument() {
    TForm2* w = ActiveWindow();
    cl::TCanvas& c = *w->GMovPan1->Canvas();
    // The surface is cleared and every element drawn again: the tiles that
    // hold anything but the drawing, and those where the drawing changed,
    // are drawn afresh when they are next needed.
    c.Brush()->SetStyle(cl::bsSolid);
    c.Brush()->SetColor(w->GMovPan1->Color());
    // Drag feedback is wiped with the rest: a drag that goes on draws its
    // ghost or band afresh instead of inverting one that is gone.
    w->PlacementGhost.renderer = Ghost::None;
    w->BandGhost.renderer = Ghost::None;
    const diagram::DocumentDrawing::Changes changes = w->ReloadDrawing(c);
    cl::TiledSurface& s = w->GMovPan1->Surface();
    s.invalidateWritten();
    Invalidate(s, changes);
    w->drawing_.ApplyEndState(c);
    w->drawing_.RethrowError();
    // An armed kind stays armed: a repaint between arming and the release
    // (a binding, undo, redo, refresh) must not leave a placement of kind 0.
    if (!host_->Placing()) host_->SetCurrentKind(0);
}

void TForm2::RedrawAll() {
    if (changedOnly_) {
        RedrawChanged();
        return;
    }
    TForm2* w = ActiveWindow();
    cl::TCanvas& c = *w->GMovPan1->Canvas();
    const diagram::DocumentDrawing::Changes changes = w->ReloadDrawing(c);
    // Every element over what the surface shows. Where a tile still holds
    // the drawing as it was and the drawing did not change there, that is
    // the same pixels again; everywhere else the elements are drawn over it.
    w->drawOverMode_ = c.Pen()->Mode();
    cl::TiledSurface& s = w->GMovPan1->Surface();
    if (changes.all)
        s.drawOver({{0, 0, s.width(), s.height()}}, true);
    else
        s.drawOver(changes.areas, true);
    w->drawing_.ApplyEndState(c);
    w->drawing_.RethrowError();
}

void TForm2::RedrawChanged() {
    TForm2* w = ActiveWindow();
    cl::TCanvas& c = *w->GMovPan1->Canvas();
    const diagram::DocumentDrawing::Changes changes = w->ReloadDrawing(c);
    // Nothing is drawn over the drawing at this point: whatever was written
    // since the tiles were drawn (erased handles, wiped areas) and whatever
    // the change touched is drawn afresh, which is what drawing every
    // element over the surface would give.
    cl::TiledSurface& s = w->GMovPan1->Surface();
    s.invalidateWritten();
    Invalidate(s, changes);
    w->drawing_.ApplyEndState(c);
    w->drawing_.RethrowError();
}

void TForm2::RedrawArea(const cl::TRect& area) {
    TForm2* w = ActiveWindow();
    cl::TCanvas& c = *w->GMovPan1->Canvas();
    const cl::TPenMode mode = c.Pen()->Mode();
    const cl::TBrushStyle brushStyle = c.Brush()->Style();
    const cl::TColor brushColor = c.Brush()->Color(), penColor = c.Pen()->Color();
    const diagram::DocumentDrawing::Changes changes = w->ReloadDrawing(c);
    cl::TiledSurface& s = w->GMovPan1->Surface();
    // A change outside the area is drawn over what is there, as a redraw of
    // the whole document would; the area itself is drawn afresh.
    w->drawOverMode_ = mode;
    if (changes.all)
        s.drawOver({{0, 0, s.width(), s.height()}}, false);
    else if (!changes.areas.empty())
        s.drawOver(changes.areas, false);
    s.redrawArea(area);
    // The canvas keeps the pen and brush it had.
    c.Brush()->SetColor(brushColor);
    c.Brush()->SetStyle(brushStyle);
    c.Pen()->SetColor(penColor);
    w->drawing_.RethrowError();
}

void TForm2::FillEraseArea(cl::TCanvas& canvas, const HandleRect& r) {
    InvalidRect = {r.Left, r.Top, r.Right, r.Bottom};
    canvas.FillRect(InvalidRect);
}

void TForm2::DrawHandle(cl::TCanvas& canvas, const HandleRect& r) { canvas.Rectangle(r.Left, r.Top, r.Right, r.Bottom); }

void TForm2::RefreshSelectionMarks() {
    const int savedKind = host_->CurrentKind();
    TForm2* w = ActiveWindow();
    cl::TCanvas& c = *w->GMovPan1->Canvas();
    const cl::TColor surface = w->GMovPan1->Color();
    cl::TTable& t = host_->ElementTable();
    const QString mc = diagram::kKeyMc;
    using Row = diagram::ElementRows::Row;
    auto boxOf = [](const Row& r) { return NormalisedBox(r.x1, r.y1, r.x2, r.y2); };

    if (t.RecordCount() > 0) {
        // Through the list of element rows: one pass over plain values, and
        // only the rows that change are reached in the table.
        std::vector<Row>& rows = elementRows_.Update(t);
        // A changed-only redraw draws every tile written since it was drawn
        // afresh: the erase areas only need to be gone, not filled.
        std::optional<DetachedCanvas> detached;
        if (changedOnly_) detached.emplace(c);
        const std::size_t n = rows.size();
        std::size_t i = 0;
        while (i < n) {
            if (rows[i].xz != diagram::ssDeselected) {
                ++i;
                continue;
            }
            const int group = rows[i].bing;
            if (group != 0) {
                // A group run: this row and the following rows of the same group.
                SelectionBox box = boxOf(rows[i]);
                const std::size_t start = i;
                for (; i < n && rows[i].bing == group; ++i) box = Union(box, boxOf(rows[i]));
                for (std::size_t k = start; k < i; ++k) elementRows_.SetSelection(t, k, diagram::ssNotSelected, &mc);
                SelMinX = box.MinX, SelMinY = box.MinY, SelMaxX = box.MaxX, SelMaxY = box.MaxY;
                c.Brush()->SetColor(surface);
                for (const HandleRect& r : GroupEraseAreas(box)) FillEraseArea(c, r);
            } else {
                c.Brush()->SetStyle(cl::bsSolid);
                c.Brush()->SetColor(surface);
                for (const HandleRect& r : SingleEraseAreas(boxOf(rows[i]))) FillEraseArea(c, r);
                elementRows_.SetSelection(t, i, diagram::ssNotSelected, &mc);
                ++i;
            }
        }
    }

    t.SetFiltered(false);
    RedrawAll();

    if (!SavedPen) SavedPen = std::make_unique<cl::TPen>();
    c.Pen()->SetStyle(cl::psClear);
    SavedPen->SetMode(c.Pen()->Mode());
    c.Pen()->SetMode(cl::pmNot);
    c.Brush()->SetStyle(cl::bsSolid);

    // The selected rows in table order, as the table filtered to them shows
    // them; read from the list of element rows rather than field by field.
    t.SetFilter(QStringLiteral("xz=1"));
    if (t.RecordCount() > 0) {
        const std::vector<Row>& rows = elementRows_.Update(t);
        std::vector<const Row*> selected;
        for (const Row& r : rows)
            if (r.xz == diagram::ssSelected) selected.push_back(&r);
        const std::size_t n = selected.size();
        std::size_t i = 0;
        while (i < n) {
            const Row& r = *selected[i];
            const int group = r.bing;
            if (group != 0) {
                SelectionBox box = boxOf(r);
                for (; i < n && selected[i]->bing == group; ++i) box = Union(box, boxOf(*selected[i]));
                SelMinX = box.MinX, SelMinY = box.MinY, SelMaxX = box.MaxX, SelMaxY = box.MaxY;
                for (const HandleRect& h : BoxHandles(box)) DrawHandle(c, h);
            } else {
                const SelectionBox box = boxOf(r);
                SelMinX = box.MinX, SelMinY = box.MinY, SelMaxX = box.MaxX, SelMaxY = box.MaxY;
                if (r.lx == diagram::ekLine) {
                    for (const HandleRect& h : LineHandles(box, r.x1, r.y1, r.x2, r.y2)) DrawHandle(c, h);
                } else {
                    for (const HandleRect& h : BoxHandles(box)) DrawHandle(c, h);
                }
                ++i;
            }
        }
    }

    c.Pen()->SetMode(SavedPen->Mode());
    c.Brush()->SetStyle(cl::bsClear);
    t.SetFiltered(false);
    host_->SetCurrentKind(savedKind);
}

TForm2::EraseFields::EraseFields(cl::TTable& t)
    : lx(t.FieldByName(QStringLiteral("lx"))), x1(t.FieldByName(QStringLiteral("x1"))),
      y1(t.FieldByName(QStringLiteral("y1"))), x2(t.FieldByName(QStringLiteral("x2"))),
      y2(t.FieldByName(QStringLiteral("y2"))), cx(t.FieldByName(QStringLiteral("cx"))),
      hslx(t.FieldByName(QStringLiteral("hslx"))), hblx(t.FieldByName(QStringLiteral("hblx"))) {}

void TForm2::BeginErase(cl::TCanvas& c) {
    c.Brush()->SetColor(kRedrawBrush);
    c.Pen()->SetColor(kRedrawPen);
}

void TForm2::EndErase(cl::TCanvas& c) {
    c.Brush()->SetStyle(cl::bsClear);
    c.Pen()->SetWidth(1);
}

void TForm2::EraseRowOutline(cl::TCanvas& c, cl::TColor surface, const EraseFields& f) {
    c.Brush()->SetColor(surface);
    c.Pen()->SetColor(surface);
    host_->SetCurrentKind(f.lx.AsInteger());
    c.Pen()->SetWidth(f.cx.AsInteger());
    SetBrushStyleCode(f.hslx.AsInteger());
    SetPenStyleCode(f.hblx.AsInteger());
    DrawElementOutline(f.x1.AsInteger(), f.y1.AsInteger(), f.x2.AsInteger(), f.y2.AsInteger());
}

void TForm2::EraseSelection() {
    TForm2* w = ActiveWindow();
    cl::TCanvas& c = *w->GMovPan1->Canvas();
    const cl::TColor surface = w->GMovPan1->Color();
    cl::TTable& t = host_->ElementTable();
    BeginErase(c);
    t.SetFilter(QStringLiteral("xz=1"));
    t.SetFiltered(true);
    if (t.RecordCount() > 0) {
        const EraseFields f(t);
        for (t.First(); !t.Eof(); t.Next()) EraseRowOutline(c, surface, f);
    }
    EndErase(c);
    t.SetFiltered(false);
}

void TForm2::LoadCurrentKind() {
    host_->SetCurrentKind(host_->ElementTable().FieldByName(QStringLiteral("lx")).AsInteger());
}

void TForm2::GetBrushStyleCode() {
    if (auto code = diagram::BrushStyleCode(ActiveCanvas().Brush()->Style())) CurrentBrushCode = *code;
}

void TForm2::SetBrushStyleCode(int code) { diagram::ApplyBrushStyleCode(*ActiveCanvas().Brush(), code); }

void TForm2::GetPenStyleCode() {
    if (auto code = diagram::PenStyleCode(ActiveCanvas().Pen()->Style())) CurrentPenCode = *code;
}

void TForm2::SetPenStyleCode(int code) { diagram::ApplyPenStyleCode(*ActiveCanvas().Pen(), code); }

bool TForm2::FormCloseQuery() {
    if (!Modified) return true;
    // The question does not name its document: show the one it is about.
    if (isMinimized()) showNormal();
    if (QMdiArea* area = mdiArea()) area->setActiveSubWindow(this);
    raise();
    const int answer = cl::MessageBox(this, kCloseQuestion, kCloseCaption, cl::MB_YESNOCANCEL | cl::MB_ICONQUESTION);
    if (answer == cl::IDNO) return true;
    if (answer != cl::IDYES) return false;
    // A save that did not happen (dialog cancelled, write failed) keeps the
    // window and its changes.
    if (!host_ || !host_->SaveDocument(this)) return false;
    Modified = false;
    return true;
}

void TForm2::FormClose() {
    host_->SetPaletteEnabled(true);
    host_->SetBindingTimerEnabled(false);
    if (auto stored = host_->FindOpenDocument(Caption())) {
        const QString temp = QDir(host_->ProgramDir()).filePath(QStringLiteral("temp/") + *stored);
        for (const char* suffix : {"1.val", "2.val", "3.val"}) {
            const QString path = temp + QLatin1String(suffix);
            if (QFile::exists(path)) QFile::remove(path);
        }
        host_->DeleteOpenDocument(Caption());
    }
    host_->SetBindingTimerEnabled(true);
}

void TForm2::closeEvent(QCloseEvent* event) {
    bool allow = false;
    cl::Guard([&] {
        allow = FormCloseQuery();
        if (allow) FormClose();
    });
    if (!allow) {
        event->ignore();
        return;
    }
    QMdiSubWindow::closeEvent(event);
}
