#pragma once
// The main window of Corvane: an MDI frame holding the document windows, the
// editing state every document window and dialog shares, the menus, tool bars
// and element palette with their command handlers, and the status bar.
#include <QMainWindow>
#include <QMdiArea>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "classlib/data/ttable.h"
#include "classlib/ui/dialogs.h"

class QAction;
class QActionGroup;
class QDockWidget;
class QLabel;
class QMdiSubWindow;
class QMenu;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class TForm2;
class TForm10;
namespace diagram {
class DocumentHost;
}
namespace docfiles {
struct DocumentEnvironment;
}

// The MDI client area. Its empty space shows the background picture, copied
// whole in rows and columns from the top-left corner until the area is covered.
class TMdiClient : public QMdiArea {
public:
    explicit TMdiClient(QWidget* parent = nullptr);

    void SetBackgroundPicture(const QPixmap& picture);
    const QPixmap& BackgroundPicture() const { return picture_; }

    // Where the copies go for a client area of the given size: (size div
    // picture + 1) rows of (size div picture + 1) columns.
    static std::vector<QPoint> TileOrigins(QSize client, QSize picture);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap picture_;
};

class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // ---- Editing state (shared with the document windows and dialogs) ----
    int CurrentKind = 0;          // ElementKind armed for the next placement
    bool Placing = false;         // a placement is armed
    bool LibraryInsert = false;   // the armed placement inserts a library picture
    bool CanEdit = false;         // the operator may change documents
    int UndoStep = 0;             // newest undo step of the active document (max 15)
    int ZoomLevel = 1;            // 1 (normal size) .. 7
    std::array<double, 8> ZoomFactors{};   // indexed by zoom level 1..7
    QString UserName;             // the operator as typed at the login
    QString UserRight;            // "查看" or "编辑"
    QString ActiveCaption;        // caption of the document whose tables are bound
    int SavedHorzPos = 0;
    int SavedVertPos = 0;
    bool SplashClosed = false;

    // The picture tiled behind the document windows.
    QPixmap BackgroundImage;

    // ---- Tables ----
    cl::TTable Table1;   // creates element tables and document files
    cl::TTable Table2;   // creates undo journals
    cl::TTable Table3;   // creates redo journals
    cl::TTable Table4;   // "mc.db": one row per open document (cached, never applied)
    cl::TTable Table5;   // "zt.db": the clipboard (cached, never applied)
    cl::FileDialogOptions OpenDialog1;
    cl::FileDialogOptions SaveDialog1;

    // ---- Components ----
    TMdiClient* MdiClient = nullptr;
    QTimer* Timer2 = nullptr;
    QDockWidget* PaletteDock = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QToolBar* ToolBar2 = nullptr;
    QToolBar* ToolBar3 = nullptr;
    QToolBar* ToolBar4 = nullptr;
    std::array<QLabel*, 7> StatusPanels{};

    // Top menus and submenus.
    QMenu* FileMenu = nullptr;
    QMenu* PrintMenu = nullptr;
    QMenu* UserMenu = nullptr;
    QMenu* N14 = nullptr;   // "编辑(&E)"
    QMenu* N25 = nullptr;   // "元件(&P)"
    QMenu* BasicMenu = nullptr;
    QMenu* LineMenu = nullptr;
    QMenu* DeviceMenu = nullptr;
    QMenu* ViewMenu = nullptr;
    QMenu* WindowMenu = nullptr;
    QMenu* HelpMenu = nullptr;

    // Menu items, named as in the form.
    QAction *N2 = nullptr, *N3 = nullptr, *N4 = nullptr, *N6 = nullptr, *N30 = nullptr,
            *N31 = nullptr, *N27 = nullptr, *N28 = nullptr, *N29 = nullptr, *N11 = nullptr,
            *N13 = nullptr;
    QAction *N15 = nullptr, *N16 = nullptr, *N18 = nullptr, *N19 = nullptr, *N20 = nullptr,
            *N21 = nullptr, *N23 = nullptr, *N24 = nullptr, *N76 = nullptr, *N77 = nullptr,
            *N78 = nullptr, *N79 = nullptr, *N81 = nullptr, *N83 = nullptr, *N84 = nullptr,
            *N85 = nullptr;
    QAction* N49 = nullptr;
    QAction *N33 = nullptr, *N34 = nullptr, *N110 = nullptr, *N35 = nullptr, *N36 = nullptr,
            *N41 = nullptr;
    QAction *N37 = nullptr, *N38 = nullptr, *N39 = nullptr, *N40 = nullptr, *N43 = nullptr,
            *N44 = nullptr;
    QAction *N32 = nullptr, *N68 = nullptr;

    // A menu item, tool button action, palette button or menu by its form name.
    QAction* Item(const QString& name) const;
    QToolButton* Button(const QString& name) const;
    QMenu* Menu(const QString& name) const;

    // ---- Rights and the operator ----
    // What a successful login does: stores the operator's name as typed, sets
    // CanEdit and UserRight from the rights code (20 view only; odd: edit;
    // any other value: edit and manage operators), enables or disables
    // "新建 ", "打开", "保存", "添加用户", "删除用户" and the menus "元件(&P)"
    // and "编辑(&E)", and shows the operator in the status bar.
    void ApplyRights(const QString& name, int rightsCode);
    // Writes UserRight into status panel 3 and UserName into panel 5.
    void ShowOperatorInStatusBar();

    // A disabled menu disables every item below it, shortcuts included.
    void SetMenuEnabled(QMenu* menu, bool enabled);
    bool MenuEnabled(const QMenu* menu) const;

    // The element palette and the element menu together (off while zoomed).
    void SetPaletteEnabled(bool enabled);
    // The timer that binds the active document's tables.
    void SetBindingTimerEnabled(bool enabled);

    // Status bar panels 0..6.
    QString PanelText(int index) const;
    void SetPanelText(int index, const QString& text);

    // ---- Document windows ----
    int MDIChildCount() const;
    QMdiSubWindow* ActiveMDIChild() const;
    bool DocumentOpen() const { return MDIChildCount() > 0; }

    // The about box lives with the start-up code, which sets this.
    std::function<void()> ShowAboutBox;

    // The file handed to the help viewer ("help.hlp", which stands for our
    // "help.html"), and the page written beside the program when none exists.
    QString HelpFile() const;
    QString HelpPage() const;

    // ---- Routines the commands call. Their document work is filled in by the
    // document, clipboard, alignment, zoom, library and print code. ----
    virtual void NewDocument();
    virtual void OpenDocument();
    virtual void SaveDocument(QMdiSubWindow* window);
    virtual void PrintDocument();
    virtual void UndoActiveDocument();
    virtual void RedoActiveDocument();
    virtual void RepaintActiveDocument();
    virtual void CutSelection();
    virtual void CopySelection();
    virtual void PasteClipboard();
    virtual void DeleteSelection();
    virtual void LockSelection(bool lock);
    enum AlignSide { AlignTop, AlignBottom, AlignLeft, AlignRight };
    virtual void AlignSelection(AlignSide side);
    virtual void RotateSelection();
    virtual void ZoomIn();
    virtual void ZoomOut();
    virtual void ZoomNormal();
    virtual void ShowPictureLibrary();
    // Arming a kind deselects the active document's selection (xz 1 -> 2).
    virtual void DeselectForPlacing();
    // Binds the active document's tables when another window became active.
    virtual void BindActiveDocument(QMdiSubWindow* window);
    // After every document window agreed to close: tables and temp files.
    virtual void FormClose();

    // ---- The document machinery (mainwindow_documents.cpp) ----
    // What the document windows see of the main window.
    diagram::DocumentHost& Host();
    // The folder, MDI area, open-documents table, table holder and host
    // that the document routines work with.
    docfiles::DocumentEnvironment DocumentEnv();
    // The holder of the active document's tables (created on first use).
    TForm10& TableHolder();
    // The active document window, its tables bound (nullptr when none).
    TForm2* ActiveDocumentWindow();
    // Asks every document window whether it may close, closing none; false
    // as soon as one refuses.
    bool QueryCloseDocumentWindows();
    // The log-out's close: every document window is asked, first to last;
    // one that agrees closes, one that refuses stays open.
    void CloseAgreeingDocumentWindows();
    // Closes (or, refusing, hides) every window of the program but this one,
    // so that none stands over the login dialog or takes its keys.
    void CloseOtherTopLevelWindows();

    // ---- Handlers ----
    void N2Click();
    void ToolButton1Click();
    void N3Click();
    void ToolButton2Click();
    void N4Click();
    void ToolButton3Click();
    void N6Click();
    void N30Click();
    void N31Click();
    void ToolButton5Click();
    void ToolButton6Click();
    void N27Click();
    void N28Click();
    void N29Click();
    void N11Click();
    void N13Click();
    void N15Click();
    void ToolButton15Click();
    void N16Click();
    void ToolButton16Click();
    void N18Click();
    void ToolButton8Click();
    void N19Click();
    void ToolButton9Click();
    void N20Click();
    void ToolButton10Click();
    void N21Click();
    void ToolButton11Click();
    void N23Click();
    void N24Click();
    void ToolButton18Click();
    void ToolButton19Click();
    void ToolButton20Click();
    void ToolButton21Click();
    void ToolButton13Click();
    void ToolButton24Click();
    void ToolButton25Click();
    void N85Click();
    void ToolButton23Click();
    void N49Click();
    void N33Click();
    void N34Click();
    void N110Click();
    void N35Click();
    void N36Click();
    void N41Click();
    void N37Click();
    void N38Click();
    void N39Click();
    void N40Click();
    void N43Click();
    void N44Click();
    void N32Click();
    void N68Click();
    void Timer2Timer();
    // The palette: one handler per button and element-menu item.
    void ArmKind(int kind);
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void SpeedButton5Click();
    void SpeedButton6Click();
    void SpeedButton7Click();
    void SpeedButton8Click();
    void SpeedButton9Click();
    void SpeedButton10Click();
    void SpeedButton11Click();
    void SpeedButton12Click();
    void SpeedButton13Click();
    void SpeedButton14Click();
    void SpeedButton15Click();
    void SpeedButton16Click();
    void SpeedButton17Click();
    void SpeedButton18Click();
    void SpeedButton19Click();
    void SpeedButton20Click();
    void SpeedButton21Click();
    void SpeedButton22Click();
    void SpeedButton23Click();
    void SpeedButton24Click();
    void SpeedButton25Click();
    void N50Click();
    void N51Click();
    void N52Click();
    void N53Click();
    void N54Click();
    void N55Click();
    void N56Click();
    void N57Click();
    void N58Click();
    void N59Click();
    void N60Click();
    void N61Click();
    void N62Click();
    void N63Click();
    void N64Click();
    void N65Click();
    void N66Click();
    void N67Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void CreateMenus();
    void CreateToolBars();
    void CreatePalette();
    void CreateStatusBar();
    QAction* AddItem(QMenu* menu, const char* name, const QString& caption,
                     const QKeySequence& shortcut, void (TForm1::*handler)());
    QAction* AddToolButton(QToolBar* bar, const char* name, const QString& hint,
                           void (TForm1::*handler)());
    void Connect(QAction* action, void (TForm1::*handler)());
    void ToggleBar(QAction* item, QWidget* bar, const QString& hideText, const QString& showText);
    void TileDocuments(Qt::Orientation orientation);

    QActionGroup* editGroup_ = nullptr;      // every item below "编辑(&E)"

    // Document windows: binding on activation, and their end at exit.
    void ConnectDocuments();
    void DiscardDocumentWindows();
    std::shared_ptr<diagram::DocumentHost> documentHost_;
    bool exiting_ = false;   // no binding while the windows are torn down
    QActionGroup* elementGroup_ = nullptr;   // every item below "元件(&P)"
    bool elementsAllowed_ = true;            // the operator's rights allow "元件(&P)"
};

// The one main window of the run.
extern TForm1* Form1;
