// The command handlers of the main window. Each tests its guard and calls the
// routine that does the work; a failed guard does nothing and shows nothing.
#include <QDockWidget>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>

#include "classlib/ui/dialogs.h"
#include "diagram/document/tform2.h"
#include "frame/login.h"
#include "frame/mainwindow.h"
#include "frame/operators.h"
#include "frame/programfolder.h"

// ---------------------------------------------------------------------------
// The clipboard's routines are in clipboard.cpp; align, rotate and lock in
// alignment.cpp, rotation.cpp and locking.cpp; zoom in zoom.cpp. The picture library's is in form5.cpp, printing's in
// printcommands.cpp. The document routines (new, open, save,
// undo, redo, repaint, deselect, binding, exit) are in mainwindow_documents.cpp.


// ---------------------------------------------------------------------------
// File menu and tool bar 1

void TForm1::N2Click() {
    if (!CanEdit) return;
    NewDocument();
}

void TForm1::ToolButton1Click() { N2Click(); }

void TForm1::N3Click() { OpenDocument(); }

void TForm1::ToolButton2Click() { N3Click(); }

void TForm1::N4Click() {
    if (!DocumentOpen() || !CanEdit) return;
    // The stored coordinates are those of the current zoom level.
    if (ZoomLevel != 1) {
        cl::ShowMessage(QStringLiteral("对不起，请在正常模式下保存"));
        return;
    }
    SaveDocument(ActiveMDIChild());
}

void TForm1::ToolButton3Click() { N4Click(); }

void TForm1::N6Click() { cl::PrinterSetupDialog(this); }

void TForm1::N30Click() {
    if (!DocumentOpen()) return;
    PrintDocument();
}

void TForm1::N31Click() { N30Click(); }
void TForm1::ToolButton5Click() { N30Click(); }
void TForm1::ToolButton6Click() { N30Click(); }

void TForm1::N27Click() { ShowChangePasswordDialog(this); }

void TForm1::N28Click() { ShowAddOperatorDialog(this); }

void TForm1::N29Click() { ShowDeleteOperatorDialog(this); }

void TForm1::N11Click() {
    const int answer = cl::MessageBox(this, QStringLiteral("真的要注销") + UserName + QStringLiteral("吗?"),
                                      QStringLiteral("Pellacor"), cl::MB_YESNO | cl::MB_ICONQUESTION);
    if (answer != cl::IDYES) return;
    // A window whose close is cancelled stays open under the next login.
    // Until that login succeeds the present rights stay in force.
    CloseAgreeingDocumentWindows();
    CloseOtherTopLevelWindows();
    RunLogin();
}

void TForm1::N13Click() { close(); }

// ---------------------------------------------------------------------------
// Edit menu, tool bars 1, 3 and 4

void TForm1::N15Click() {
    if (!DocumentOpen()) return;
    UndoActiveDocument();
}

void TForm1::ToolButton15Click() { N15Click(); }

void TForm1::N16Click() {
    if (!DocumentOpen()) return;
    RedoActiveDocument();
}

void TForm1::ToolButton16Click() { N16Click(); }

// The menu items of the clipboard commands sit in "编辑(&E)", which is
// disabled without the edit right; their tool buttons test the right.
void TForm1::N18Click() {
    if (!DocumentOpen()) return;
    CutSelection();
}

void TForm1::ToolButton8Click() {
    if (!DocumentOpen() || !CanEdit) return;
    CutSelection();
}

void TForm1::N19Click() {
    if (!DocumentOpen()) return;
    CopySelection();
}

void TForm1::ToolButton9Click() {
    if (!DocumentOpen() || !CanEdit) return;
    CopySelection();
}

void TForm1::N20Click() {
    if (!DocumentOpen()) return;
    PasteClipboard();
}

void TForm1::ToolButton10Click() {
    if (!DocumentOpen() || !CanEdit) return;
    PasteClipboard();
}

void TForm1::N21Click() {
    if (!DocumentOpen()) return;
    DeleteSelection();
}

void TForm1::ToolButton11Click() {
    if (!DocumentOpen() || !CanEdit) return;
    DeleteSelection();
}

void TForm1::N23Click() {
    if (!DocumentOpen() || !CanEdit) return;
    LockSelection(true);
}

void TForm1::N24Click() {
    if (!DocumentOpen() || !CanEdit) return;
    LockSelection(false);
}

void TForm1::ToolButton18Click() {
    if (!DocumentOpen() || !CanEdit) return;
    AlignSelection(AlignTop);
}

void TForm1::ToolButton19Click() {
    if (!DocumentOpen() || !CanEdit) return;
    AlignSelection(AlignBottom);
}

void TForm1::ToolButton20Click() {
    if (!DocumentOpen() || !CanEdit) return;
    AlignSelection(AlignLeft);
}

void TForm1::ToolButton21Click() {
    if (!DocumentOpen() || !CanEdit) return;
    AlignSelection(AlignRight);
}

void TForm1::ToolButton13Click() {
    if (!DocumentOpen() || !CanEdit) return;
    RotateSelection();
}

void TForm1::ToolButton24Click() {
    if (!DocumentOpen() || ZoomLevel >= 7) return;
    ZoomIn();
}

void TForm1::ToolButton25Click() {
    if (!DocumentOpen() || ZoomLevel <= 1) return;
    ZoomOut();
}

void TForm1::N85Click() {
    if (!DocumentOpen()) return;
    ZoomNormal();
}

void TForm1::ToolButton23Click() {
    if (!DocumentOpen()) return;
    RepaintActiveDocument();
}

// ---------------------------------------------------------------------------
// Element menu and palette

void TForm1::N49Click() { ShowPictureLibrary(); }

void TForm1::ArmKind(int kind) {
    if (!DocumentOpen()) return;
    LibraryInsert = false;
    CurrentKind = kind;
    Placing = true;
    // Nothing is redrawn: the next press on a canvas starts the placement.
    DeselectForPlacing();
}

void TForm1::SpeedButton1Click() { ArmKind(3); }
void TForm1::SpeedButton2Click() { ArmKind(2); }
void TForm1::SpeedButton3Click() { ArmKind(1); }
void TForm1::SpeedButton4Click() { ArmKind(6); }
void TForm1::SpeedButton5Click() { ArmKind(8); }
void TForm1::SpeedButton6Click() { ArmKind(30); }
void TForm1::SpeedButton9Click() { ArmKind(11); }
void TForm1::SpeedButton7Click() { ArmKind(16); }
void TForm1::SpeedButton8Click() { ArmKind(4); }
void TForm1::SpeedButton10Click() { ArmKind(28); }
void TForm1::SpeedButton20Click() { ArmKind(47); }
void TForm1::SpeedButton21Click() { ArmKind(51); }
void TForm1::SpeedButton22Click() { ArmKind(57); }
void TForm1::SpeedButton23Click() { ArmKind(59); }
void TForm1::SpeedButton24Click() { ArmKind(61); }
void TForm1::SpeedButton25Click() { ArmKind(66); }
void TForm1::SpeedButton11Click() { ArmKind(12); }
void TForm1::SpeedButton12Click() { ArmKind(14); }
void TForm1::SpeedButton13Click() { ArmKind(18); }
void TForm1::SpeedButton14Click() { ArmKind(20); }
void TForm1::SpeedButton15Click() { ArmKind(31); }
void TForm1::SpeedButton16Click() { ArmKind(22); }
void TForm1::SpeedButton17Click() { ArmKind(24); }
void TForm1::SpeedButton18Click() { ArmKind(26); }
void TForm1::SpeedButton19Click() { ArmKind(43); }

void TForm1::N50Click() { ArmKind(3); }
void TForm1::N51Click() { ArmKind(2); }
void TForm1::N52Click() { ArmKind(1); }
void TForm1::N53Click() { ArmKind(6); }
void TForm1::N54Click() { ArmKind(8); }
void TForm1::N55Click() { ArmKind(30); }
void TForm1::N56Click() { ArmKind(11); }
void TForm1::N57Click() { ArmKind(16); }
void TForm1::N58Click() { ArmKind(4); }
void TForm1::N59Click() { ArmKind(28); }
void TForm1::N60Click() { ArmKind(12); }
void TForm1::N61Click() { ArmKind(14); }
void TForm1::N62Click() { ArmKind(18); }
void TForm1::N63Click() { ArmKind(20); }
void TForm1::N64Click() { ArmKind(31); }
void TForm1::N65Click() { ArmKind(22); }
void TForm1::N66Click() { ArmKind(24); }
void TForm1::N67Click() { ArmKind(26); }

// ---------------------------------------------------------------------------
// View menu

void TForm1::ToggleBar(QAction* item, QWidget* bar, const QString& hideText, const QString& showText) {
    if (item->text() != hideText) {
        item->setText(hideText);
        bar->show();
    } else {
        item->setText(showText);
        bar->hide();
    }
}

void TForm1::N33Click() {
    ToggleBar(N33, statusBar(), QStringLiteral("隐藏状态栏"), QStringLiteral("显示状态栏"));
}

void TForm1::N34Click() {
    // The palette may have been undocked and closed.
    PaletteDock->show();
    PaletteDock->raise();
}

void TForm1::N110Click() {
    ToggleBar(N110, ToolBar1, QStringLiteral("隐藏工具栏1"), QStringLiteral("显示工具栏1"));
}

void TForm1::N35Click() {
    ToggleBar(N35, ToolBar2, QStringLiteral("隐藏工具栏2"), QStringLiteral("显示工具栏2"));
}

void TForm1::N36Click() {
    ToggleBar(N36, ToolBar3, QStringLiteral("隐藏工具栏3"), QStringLiteral("显示工具栏3"));
}

void TForm1::N41Click() {
    ToggleBar(N41, ToolBar4, QStringLiteral("隐藏工具栏4"), QStringLiteral("显示工具栏4"));
}

// ---------------------------------------------------------------------------
// Window menu

void TForm1::N37Click() { MdiClient->cascadeSubWindows(); }

void TForm1::TileDocuments(Qt::Orientation orientation) {
    QList<QMdiSubWindow*> windows;
    for (QMdiSubWindow* w : MdiClient->subWindowList(QMdiArea::CreationOrder))
        if (w->isVisible() && !w->isMinimized()) windows.append(w);
    if (windows.isEmpty()) return;
    const QRect area = MdiClient->viewport()->rect();
    const int n = static_cast<int>(windows.size());
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow* w = windows[i];
        if (w->isMaximized()) w->showNormal();
        QRect r;
        if (orientation == Qt::Horizontal) {
            // Full width, one above the other.
            const int h = area.height() / n;
            r = QRect(0, i * h, area.width(), i == n - 1 ? area.height() - i * h : h);
        } else {
            // Full height, side by side.
            const int wd = area.width() / n;
            r = QRect(i * wd, 0, i == n - 1 ? area.width() - i * wd : wd, area.height());
        }
        w->setGeometry(r);
    }
}

void TForm1::N38Click() { TileDocuments(Qt::Horizontal); }

void TForm1::N39Click() { TileDocuments(Qt::Vertical); }

void TForm1::N40Click() {
    // Minimised windows in a row along the bottom edge, left to right.
    const QRect area = MdiClient->viewport()->rect();
    int x = 0;
    for (QMdiSubWindow* w : MdiClient->subWindowList(QMdiArea::CreationOrder)) {
        if (!w->isMinimized()) continue;
        const QSize size = w->size();
        w->move(x, area.height() - size.height());
        x += size.width();
    }
}

void TForm1::N43Click() { MdiClient->activatePreviousSubWindow(); }

void TForm1::N44Click() { MdiClient->activateNextSubWindow(); }

// ---------------------------------------------------------------------------
// Help menu

void TForm1::N32Click() {
    if (ShowAboutBox) ShowAboutBox();
}

// ---------------------------------------------------------------------------
// Timer

void TForm1::Timer2Timer() {
    if (MDIChildCount() == 0) return;
    QMdiSubWindow* window = ActiveMDIChild();
    if (!window || window->windowTitle() == ActiveCaption) return;
    // Re-binds the tables and sets ActiveCaption once that succeeded.
    BindActiveDocument(window);
}
