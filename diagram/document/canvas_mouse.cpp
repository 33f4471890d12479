// The mouse handlers of the drawing surface: what a press, a move and a
// release do, by the state the gesture set up (placing, rubber band, resize,
// move), and the surface's paint notification.
#include <QAction>
#include <QMenu>

#include "classlib/graphics/color.h"
#include "classlib/ui/dialogs.h"
#include "diagram/document/tform2.h"

void TForm2::ConnectCanvas() {
    // The canvas menu, top to bottom; "取消" and "还原" are already in it.
    auto item = [this](const char* caption, const char* name, bool enabled) {
        auto* a = new QAction(QString::fromUtf8(caption), oxPopupMenu1);
        a->setObjectName(QLatin1String(name));
        a->setEnabled(enabled);
        return a;
    };
    xd = item("选定图象颜色", "xd", false);
    sc = item("删除", "sc", true);
    sc->setShortcut(QKeySequence::Delete);
    // A shortcut of an action that sits only in a menu nobody has opened
    // never fires: the window carries it too, for the window that has the focus.
    sc->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(sc);
    jq = item("剪切", "jq", false);
    N2 = item("粘贴", "N2", false);
    fz = item("复制", "fz", false);
    oxPopupMenu1->insertAction(retu, xd);
    oxPopupMenu1->insertSeparator(retu);
    for (QAction* a : {sc, jq, N2, fz}) oxPopupMenu1->insertAction(retu, a);
    oxPopupMenu1->insertSeparator(retu);
    xxzl = item("详细资料", "xxzl", false);
    sjxg = item("数据修改", "sjxg", false);
    sjsr = item("数据输入", "sjsr", false);
    sx = item("属性", "sx", false);
    ljlj = item("连接子图", "ljlj", false);
    N4 = item("察看子图", "N4", false);
    oxPopupMenu1->addSeparator();
    oxPopupMenu1->addActions({xxzl, sjxg, sjsr, sx});
    oxPopupMenu1->addSeparator();
    oxPopupMenu1->addActions({ljlj, N4});
    QObject::connect(retu, &QAction::triggered, this, [this] { cl::Guard([this] { retuClick(); }); });
    QObject::connect(N1, &QAction::triggered, this, [this] { cl::Guard([this] { N1Click(); }); });

    GMovPan1->OnMouseDown = [this](diagram::TGMovPan* s, diagram::TMouseButton b, diagram::TShiftState sh, int x,
                                   int y) { GMovPan1MouseDown(s, b, sh, x, y); };
    GMovPan1->OnMouseMove = [this](diagram::TGMovPan* s, diagram::TShiftState sh, int x, int y) {
        GMovPan1MouseMove(s, sh, x, y);
    };
    GMovPan1->OnMouseUp = [this](diagram::TGMovPan* s, diagram::TMouseButton b, diagram::TShiftState sh, int x,
                                 int y) { GMovPan1MouseUp(s, b, sh, x, y); };
    GMovPan1->OnPaint = [this](diagram::TGMovPan* s) { GMovPan1Paint(s); };
    InstallKeyPreview();
    ConnectPopup();
}

void TForm2::GMovPan1MouseDown(diagram::TGMovPan*, diagram::TMouseButton button, diagram::TShiftState shift, int x,
                               int y) {
    RightButton = button != diagram::mbLeft ? 1 : 0;
    DragArmed = true;
    cl::TCanvas& c = ActiveCanvas();
    // A press in the middle of a drag (another button) ends that drag's
    // feedback first, or it would stay on the surface.
    if (PlacementGhost.renderer != Ghost::None || BandGhost.renderer != Ghost::None) {
        EraseGhost(PlacementGhost);
        EraseGhost(BandGhost);
        c.Brush()->SetStyle(cl::bsClear);
        c.Pen()->SetStyle(cl::psSolid);
        c.Pen()->SetMode(cl::pmCopy);
    }
    // A band whose release never came (a second button went down during it,
    // and releases of a gesture that is not the left button's do nothing) is
    // over: left set, it would block every later placement and selection.
    RubberBand = false;
    c.Brush()->SetColor(cl::clYellow);
    c.Pen()->SetColor(cl::clRed);
    DownX = PressX = LastX = x;
    DownY = PressY = LastY = y;
    ButtonDown = true;
    ButtonHeld = true;
    // A view-only operator cannot place: an armed tool is dropped, or it
    // would stay armed (and the surface unrepainted) for good.
    if (!host_->CanEdit() && host_->Placing()) host_->SetPlacing(false);
    PlacementPress = host_->Placing();

    if (!host_->Placing()) {
        if (host_->CanEdit()) {
            if (shift & diagram::ssCtrl)
                CtrlSelectAt(x, y);
            else
                SelectAt(x, y);
            ComputeSelectionBounds(0);
        } else {
            ViewSelectAt(x, y);
        }
    } else {
        // The placement deselects everything when it is released; a
        // selection left in this window (the kind was armed while another
        // window was active) must not keep the element from being added.
        HasSelection = false;
        SnapPressPoint();
    }
}

void TForm2::GMovPan1MouseMove(diagram::TGMovPan*, diagram::TShiftState shift, int x, int y) {
    host_->SetStatusPanelText(1, QStringLiteral("%1,%2").arg(x).arg(y));
    if (!host_->CanEdit()) return;
    CountSelection();
    if (RightButton == 1) return;

    const bool placing = host_->Placing();
    if (SelectedCount == 1 && !placing && !ButtonDown && HasSelection) {
        HoverHandles(x, y);
    } else if (!placing && ButtonDown && !HasSelection && !Resizing && SelectedCount != 1) {
        TrackRubberBand(x, y);
    } else if (placing && PlacementPress && !host_->LibraryInsert() && ButtonDown) {
        if (shift & diagram::ssShift)
            DrawConstrainedGhost(x, y);
        else
            DrawPlacementGhost(x, y);
    } else if (!placing && ButtonDown && Resizing) {
        // The resize step gets the pointer clamped into the surface.
        const TForm2* w = ActiveWindow();
        const int width = w->GMovPan1->Width(), height = w->GMovPan1->Height();
        PressX = x <= 0 ? 1 : (x > width ? width : x);
        PressY = y <= 0 ? 1 : (y >= height ? height : y);
        ResizeByHandle(PressX, PressY);
    } else if (!placing && ButtonDown && HasSelection) {
        DragSelection(x, y);
    }
}

void TForm2::GMovPan1MouseUp(diagram::TGMovPan*, diagram::TMouseButton, diagram::TShiftState, int x, int y) {
    if (!host_->CanEdit() || RightButton == 1) return;
    ButtonHeld = false;
    ButtonDown = false;
    // A tool armed while the button was already down (a palette click
    // handled after the press reached the surface) waits for a press of its
    // own: this gesture is not a placement.
    const bool placing = host_->Placing() && PlacementPress;
    PlacementPress = false;
    if (RubberBand && !Resizing && !placing) CommitRubberBand(x, y);

    cl::TCanvas& c = ActiveCanvas();
    c.Brush()->SetStyle(cl::bsClear);
    c.Pen()->SetStyle(cl::psSolid);
    c.Pen()->SetMode(cl::pmCopy);

    if (Resizing) CommitResize();
    ActiveWindow()->GMovPan1->setCursor(Qt::ArrowCursor);

    if (placing && host_->LibraryInsert() && !RubberBand) InsertFromLibrary(x, y);
    if (placing && host_->Placing() && !ButtonDown && !RubberBand && !host_->LibraryInsert()) {
        CommitPlacement(x, y);
        return;
    }
    if (HasSelection && Moved && Moving && !RubberBand) CommitMove();
}

void TForm2::GMovPan1Paint(diagram::TGMovPan*) {
    // Nothing to restore: the surface is retained, and a paint only shows
    // what was drawn on it. Drawing the elements again here would cost a full
    // redraw after every change and would paint over inverted feedback (drag
    // ghosts, selection handles), which could then no longer be inverted away.
}
