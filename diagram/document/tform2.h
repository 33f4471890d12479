#pragma once
// The document window: one diagram in a child window of the main window,
// drawn on a 3000 x 3000 surface. Its routines draw on the active document
// window's surface and work on the active document's tables, both reached
// through the DocumentHost; the state fields are the window's own.
#include <QMdiSubWindow>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "classlib/graphics/canvas.h"
#include "diagram/document/document_host.h"
#include "diagram/document/drawing.h"
#include "diagram/document/element_rows.h"
#include "diagram/gmovpan.h"
#include "diagram/posterprint.h"
#include "diagram/renderer.h"

class QAction;
class QMenu;
class QScrollArea;

namespace cl {
class TTable;
}

// A handle or erase rectangle (left, top, right, bottom).
struct HandleRect {
    int Left, Top, Right, Bottom;
    bool operator==(const HandleRect&) const = default;
};

// Handle geometry of a box (minX, minY, maxX, maxY), in drawing order.
struct SelectionBox {
    int MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
};
std::array<HandleRect, 8> BoxHandles(const SelectionBox& b);
// A line's two handles; x1..y2 as stored decide the diagonal.
std::array<HandleRect, 2> LineHandles(const SelectionBox& b, int x1, int y1, int x2, int y2);
// Erase areas of a deselected single element or line, in filling order.
std::array<HandleRect, 8> SingleEraseAreas(const SelectionBox& b);
// Erase areas of a deselected group, in filling order.
std::array<HandleRect, 8> GroupEraseAreas(const SelectionBox& b);

// While one lives, the canvas draws on no surface: its calls are recorded
// and its pen and brush change as usual, but no pixel changes. For marks
// whose tiles the changed-only redraw that follows draws afresh anyway.
class DetachedCanvas {
public:
    explicit DetachedCanvas(cl::TCanvas& canvas) : canvas_(canvas), surface_(canvas.Surface()) {
        canvas_.SetSurface(nullptr);
    }
    ~DetachedCanvas() { canvas_.SetSurface(surface_); }
    DetachedCanvas(const DetachedCanvas&) = delete;
    DetachedCanvas& operator=(const DetachedCanvas&) = delete;

private:
    cl::TCanvas& canvas_;
    cl::PixelSurface* surface_;
};

class TForm2 : public QMdiSubWindow {
    Q_OBJECT

public:
    explicit TForm2(diagram::DocumentHost* host, QWidget* parent = nullptr);
    ~TForm2() override;

    diagram::DocumentHost* Host() const { return host_; }

    // The caption names the document's working tables and its open-documents row.
    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString& caption) { setWindowTitle(caption); }

    // ---- State fields ----
    int CurrentBrushCode = 0;
    int CurrentPenCode = 0;
    cl::TRect ResizeOldRect;
    double ScaleX = 0, ScaleY = 0;
    bool ResizeStarted = false;
    int SelectedCount = 0;
    int PressX = 0, PressY = 0;
    int RedoStep = 0;
    int LastDqh = 0;
    int AlignRef = 0;
    int LastGroup = 0;
    bool GroupResize = false;
    int ResizeCorner = 0, ResizeHandle = 0;
    int SelMaxX = 0, SelMinX = 0, SelMaxY = 0, SelMinY = 0;
    int RightButton = 0;
    int HoverDqh = 0;
    bool RubberBand = false;
    bool Modified = false;
    bool Resizing = false;
    bool Moved = false, Moving = false, DragArmed = false;
    bool Pasting = false;
    bool ButtonHeld = false, ButtonDown = false;
    bool HasSelection = false;
    // The press of the gesture under way found a tool or picture armed: only
    // such a gesture ghosts and places, from that press's own point.
    bool PlacementPress = false;
    int DownX = 0, DownY = 0;
    int LastX = 0, LastY = 0;
    std::unique_ptr<cl::TPen> SavedPen;
    std::unique_ptr<cl::TBitmap> PrintBitmap;
    cl::TRect InvalidRect;
    diagram::TrianglePoints TrianglePoints;
    int DrawingWidth = 0, DrawingHeight = 0;
    // Poster-print settings the form carries; nothing reads or sets them.
    diagram::TPosterPrint PosterPrint1;

    // ---- Components ----
    QScrollArea* ScrollBox = nullptr;
    diagram::TGMovPan* GMovPan1 = nullptr;
    QMenu* oxPopupMenu1 = nullptr;   // the canvas menu; its commands join it
    QAction* retu = nullptr;         // "取消" (undo)
    QAction* N1 = nullptr;           // "还原" (redo)

    // ---- Routines ----
    void RepaintDocument();
    void RedrawAll();
    // The area as a full redraw shows it: cleared, and every element that
    // reaches it drawn again in order, clipped to it. Marks inverted inside
    // the area (handles, ghosts) are gone afterwards; the rest of the
    // surface stays as it is. For commands that know what they changed.
    void RedrawArea(const cl::TRect& area);
    void RefreshSelectionMarks();
    // While one lives, RedrawAll (also inside RefreshSelectionMarks) called
    // on this window draws only what changed, afresh, instead of every
    // element over the surface. For commands that leave no mark on the
    // surface but what they wiped or erased before the redraw (handles,
    // ghosts, the band), as a click, a band, a placement, a nudge and a
    // move do; the pixels are those of a full redraw.
    class ChangedOnlyRedraw {
    public:
        explicit ChangedOnlyRedraw(TForm2& form) : form_(form), was_(form.changedOnly_) { form_.changedOnly_ = true; }
        ~ChangedOnlyRedraw() { form_.changedOnly_ = was_; }
        ChangedOnlyRedraw(const ChangedOnlyRedraw&) = delete;
        ChangedOnlyRedraw& operator=(const ChangedOnlyRedraw&) = delete;

    private:
        TForm2& form_;
        bool was_;
    };
    // What the surface shows of the document (its tiles are a cache of it).
    const diagram::DocumentDrawing& Drawing() const { return drawing_; }
    void EraseSelection();
    void LoadCurrentKind();
    void GetBrushStyleCode();
    void SetBrushStyleCode(int code);
    void GetPenStyleCode();
    void SetPenStyleCode(int code);

    // The renderers on the active document's surface with the host's CurrentKind.
    void DrawElement(int x1, int y1, int x2, int y2);
    void DrawElementOutline(int x1, int y1, int x2, int y2);

    // The active document window (this one when the host names none) and its canvas.
    TForm2* ActiveWindow();
    cl::TCanvas& ActiveCanvas();

    // ==== Canvas interaction: mouse, placing, selection, undo and redo ====
    // (bodies in canvas_mouse.cpp, placing.cpp, selection.cpp, undo.cpp)

    // Popup items whose enabled state a click sets.
    QAction* xd = nullptr;     // "选定图象颜色"
    QAction* sc = nullptr;     // "删除"
    QAction* jq = nullptr;     // "剪切"
    QAction* N2 = nullptr;     // "粘贴"
    QAction* fz = nullptr;     // "复制"
    QAction* xxzl = nullptr;   // "详细资料"
    QAction* sjxg = nullptr;   // "数据修改"
    QAction* sjsr = nullptr;   // "数据输入"
    QAction* sx = nullptr;     // "属性"
    QAction* ljlj = nullptr;   // "连接子图"
    QAction* N4 = nullptr;     // "察看子图"

    // Binds the surface's mouse and paint events and adds the popup items.
    void ConnectCanvas();

    // Mouse handlers of the drawing surface.
    void GMovPan1MouseDown(diagram::TGMovPan* sender, diagram::TMouseButton button, diagram::TShiftState shift,
                           int x, int y);
    void GMovPan1MouseMove(diagram::TGMovPan* sender, diagram::TShiftState shift, int x, int y);
    void GMovPan1MouseUp(diagram::TGMovPan* sender, diagram::TMouseButton button, diagram::TShiftState shift,
                         int x, int y);
    void GMovPan1Paint(diagram::TGMovPan* sender);

    // Moving and resizing (built separately; called by the mouse handlers).
    void HoverHandles(int x, int y);
    void ResizeByHandle(int x, int y);
    void CommitResize();
    void DragSelection(int x, int y);
    void CommitMove();
    // The arrow keys nudge the selection by 2 pixels (Key: a Qt key code).
    void FormKeyDown(int key);
    // Routes the window's arrow keys to FormKeyDown before any control sees them.
    void InstallKeyPreview();
    // The outlines of the selected rows among `rows` (the element rows in
    // table order), drawn with the inverting pen at one offset, move to
    // another: each is inverted at both.
    void MoveSelectionGhosts(const std::vector<diagram::ElementRows::Row>& rows, int fromDx, int fromDy, int toDx,
                             int toDy);
    // Journals and shifts every selected element by (dx, dy).
    void ShiftSelection(int dx, int dy);

    // Popup commands on the document itself (popup.cpp).
    void ConnectPopup();
    void xdClick();
    void ljljClick();
    void xxzlClick();   // equipment data of one selected object, to look at
    void sjxgClick();   // equipment data of the selection, to change
    void sjsrClick();   // equipment data of the selection, entered afresh
    void sxClick();     // line and fill, or text, properties
    void N4Click();     // the linked sub-diagram, brought forward or opened

    // Placing.
    std::optional<cl::TPoint> NearestLineEnd(int x, int y);
    void SnapPressPoint();
    void DrawPlacementGhost(int x, int y);
    void DrawConstrainedGhost(int x, int y);
    void CommitPlacement(int x, int y);
    void SnapLineEnd(int x, int y);
    void AddElement(int x1, int y1, int x2, int y2);
    void InsertFromLibrary(int x, int y);
    void InsertLibraryPicture(int x, int y, int x2, int y2);
    // The next element number (LastDqh) and group number (LastGroup), given
    // out and recorded. Counting goes on from the last; once it has reached
    // the top of the integer range (a file may hold such a number) the
    // smallest positive number no element of the active document carries is
    // taken instead. Throws cl::EDatabaseError when none is left.
    int TakeElementNumber();
    int TakeGroupNumber();

    // Selection.
    void SelectAt(int x, int y);
    void CtrlSelectAt(int x, int y);
    void ViewSelectAt(int x, int y);
    void CountSelection();
    void ComputeSelectionBounds(int mode);
    void TrackRubberBand(int x, int y);
    void CommitRubberBand(int x, int y);

    // Undo and redo.
    void OpenUndoStep(TForm2* window);
    void TrimUndoJournal();
    void UndoLastStep();
    void RedoNextStep();
    void retuClick() { UndoLastStep(); }
    void N1Click() { RedoNextStep(); }

    // Inverted drag feedback as drawn last, so that it is erased with exactly
    // the renderer, points and pen that drew it.
    struct Ghost {
        enum Renderer { None, Outline, Element, Frame } renderer = None;
        int kind = 0;
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        cl::TColor penColor = 0;
        int penWidth = 1;
    };
    Ghost PlacementGhost;
    Ghost BandGhost;
    void DrawGhost(const Ghost& g);
    void EraseGhost(Ghost& g);
    // ==== end of canvas interaction ====

    // ---- Events ----
    void FormCreate();
    void FormShow();
    void FormPaint();
    // True when the window may close; may save (Yes) or keep it open (Cancel,
    // or Yes followed by a save that did not happen).
    bool FormCloseQuery();
    void FormClose();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // EraseSelection row by row: the fields it reads, found once; the
    // canvas set up before the first row and after the last; one row's
    // outline in the surface's colour with the row's pen and brush.
    struct EraseFields {
        explicit EraseFields(cl::TTable& t);
        cl::TField &lx, &x1, &y1, &x2, &y2, &cx, &hslx, &hblx;
    };
    static void BeginErase(cl::TCanvas& c);
    static void EndErase(cl::TCanvas& c);
    void EraseRowOutline(cl::TCanvas& c, cl::TColor surface, const EraseFields& f);
    // ShiftSelection, calling `afterRow` on every row as soon as it has
    // moved (the element table stands on it).
    void ShiftSelection(int dx, int dy, const std::function<void()>& afterRow);
    void FillEraseArea(cl::TCanvas& canvas, const HandleRect& r);
    // The drawing read again from the element table, with the canvas' pen
    // and brush set as a redraw starts them; what changed.
    diagram::DocumentDrawing::Changes ReloadDrawing(cl::TCanvas& canvas);
    // The redraw of a refresh inside a ChangedOnlyRedraw.
    void RedrawChanged();

    diagram::DocumentDrawing drawing_;
    // The element rows as clicks, bands and placements test them.
    diagram::ElementRows elementRows_;
    cl::TPenMode drawOverMode_ = cl::pmCopy;
    bool changedOnly_ = false;
    void DrawHandle(cl::TCanvas& canvas, const HandleRect& r);

    diagram::DocumentHost* host_;
    bool shown_ = false;
    // A number was taken from a gap: the next one counted on may be in use.
    bool dqhFromGap_ = false, groupFromGap_ = false;
};

// The document window created last (not necessarily the active one).
extern TForm2* Form2;
