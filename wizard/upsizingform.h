/*
 * Declares the Qt wizard window and the directory list widget used on its source page. The window
 * keeps its pages in one QStackedWidget, with the shared buttons declared beside it, and exposes
 * every control as a public raw pointer so the handler methods can read and set them directly.
 * State that several handlers share lives in plain fields: CurrentTable, CurrentIndex,
 * CurrentIndexCount, CurrentValueCheck, SavedValueText and the two public flags. Private members
 * hold the page builders, the help context and the flags about activation and exit confirmation.
 * One window is reached through the extern UpsizingForm pointer.
 */
#pragma once
// The wizard window: eight pages in a notebook, the buttons below them and
// the road from page to page.
#include <QListWidget>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QStackedWidget;
class QTableView;
class QTableWidget;
class QStandardItemModel;

namespace wizard {

// Only pointers to this struct appear here, so a forward declaration is enough; currentMapping
// returns one.
struct TableMapping;

// The directory list of the source page: the current directory's parent
// ("..") and its subdirectories; a double-click enters one.
class DirectoryListBox : public QListWidget {
    Q_OBJECT
public:
    // Defaults to no parent, so the list can be created before it is placed in a layout.
    explicit DirectoryListBox(QWidget* parent = nullptr);
    QString Directory() const { return dir_; }
    void SetDirectory(const QString& dir);
signals:
    // A Qt signal, so any number of receivers can connect to it and receive the new directory
    // path.
    void directoryChanged(const QString& dir);

private:
    QString dir_;
};

class TUpsizingForm : public QWidget {
    Q_OBJECT
public:
    explicit TUpsizingForm(QWidget* parent = nullptr);
    ~TUpsizingForm() override;

    // The second argument defaults to 0, so callers that give only a page number use the first
    // index.
    void ShowPage(int page, int index = 0);
    void SetDefaultButton(int kind);
    bool ConfirmExit();
    int CurrentPage() const;
    // Returns helpContext_, which starts at 1001 until something assigns another value.
    int HelpContext() const { return helpContext_; }

    // Controls, by their form names.
    QStackedWidget* ExpertNbk;
    QFrame* Divider;
    QPushButton* HelpBtn;
    QPushButton* BackBtn;
    QPushButton* NextBtn;
    QPushButton* ExitBtn;
    QPushButton* UpsizeBtn;
    // Page 0
    QLabel* SrcHelpLbl;
    QRadioButton* SrcAliasRBtn;
    QRadioButton* SrcDirRBtn;
    QStackedWidget* SrcSelectNbk;
    QLabel* SrcAliasLbl;
    QListWidget* SrcAliasLBox;
    DirectoryListBox* SrcDirLBox;
    QComboBox* SrcDrvCBox;
    QStackedWidget* SrcHelpNbk;
    QLabel* SrcAliasHelpLbl;
    QLabel* SrcDirHelpLbl;
    // Page 1
    QLabel* TgtHelpLbl;
    QLabel* TgtAliasLbl;
    QListWidget* TgtAliasLBox;
    // Page 2
    QLabel* TblHelpLbl;
    QLabel* TblLeftLbl;
    QLabel* TblRightLbl;
    QListWidget* TblLeftLBox;
    QListWidget* TblRightLBox;
    QPushButton* TblIncBtn;
    QPushButton* TblIncAllBtn;
    QPushButton* TblExcBtn;
    QPushButton* TblExcAllBtn;
    // Page 3
    QLabel* ModHelpLbl;
    QTableWidget* ModTablesGrid;
    QScrollBar* ModTablesScrl;
    QPushButton* ModDoItemBtn;
    // Pages 4 and 5: the field and index editors
    QWidget* FieldsPage;
    QWidget* IndexPage;
    // Each name in these lists carries its own asterisk; without it, that name would declare a
    // widget object rather than a pointer.
    QLabel *FldHelpLbl, *FldSrcFldsLbl, *FldTblNameLbl, *FldFldNameLbl, *FldFldTypeLbl, *FldReqLbl, *FldMinValLbl,
        *FldMaxValLbl, *FldDefaultLbl, *FldSourceLbl, *FldTargetLbl;
    QListWidget* FldNameLBox;
    QLineEdit *FldSrcTblNameEdit, *FldSrcNameEdit, *FldSrcTypeEdit, *FldSrcReqEdit, *FldSrcMinEdit, *FldSrcMaxEdit,
        *FldSrcDefEdit;
    QLineEdit *FldTgtTblNameEdit, *FldTgtNameEdit, *FldTgtMinEdit, *FldTgtMaxEdit, *FldTgtDefEdit;
    QComboBox *FldTgtTypeCBox, *FldTgtReqCBox;
    QLabel *IdxNameLbl, *IdxOriginLbl, *IdxLeftLbl, *IdxRigthLbl;
    QLineEdit* IdxTgtNameEdit;
    QPlainTextEdit* IdxOriginMemo;
    QListWidget *IdxLeftLBox, *IdxRightLBox;
    QPushButton *IdxIncBtn, *IdxIncAllBtn, *IdxExcBtn, *IdxExcAllBtn, *IdxUpBtn, *IdxDownBtn;
    // The table and index shown on pages 4 and 5.
    int CurrentTable = 0, CurrentIndex = 0, CurrentIndexCount = 0, CurrentValueCheck = -1;
    QString SavedValueText;
    QStringList FldTgtTypeItems;  // the target's field type names
    // Page 6
    QProgressBar* PrgPercentGauge;
    QLabel* PrgInfoLbl;
    QLabel* PrgHelpLbl;
    // Page 7
    QLabel* RptReportLbl;
    QTableView* RptReportGrid;
    QStandardItemModel* RptReportModel;
    QPushButton* RptWriteBtn;

    // Handlers.
    void HelpBtnClick();
    void BackBtnClick();
    void NextBtnClick();
    void ExitBtnClick();
    void UpsizeBtnClick();
    void RptWriteBtnClick();
    void SrcAliasRBtnClick();
    void SrcDirRBtnClick();
    void TgtAliasLBoxClick();
    void TblIncBtnClick();
    void TblExcBtnClick();
    void TblIncAllBtnClick();
    void TblExcAllBtnClick();
    void TblLeftLBoxClick();
    void TblRightLBoxClick();
    void ModDoItemBtnClick();
    void FldNameLBoxClick();
    void FldTgtTblNameEditChange();
    void FldTgtTblNameEditExit();
    void FldTgtNameEditChange();
    void FldTgtNameEditExit();
    void FldTgtTypeCBoxChange();
    void FldTgtReqCBoxChange();
    // One handler takes the edit as an argument, so the min, max and default edits can share it.
    void FldTgtMinMaxDefEditExit(QLineEdit* edit);
    void DisableValueEdits();
    void ShowIndexPage(int index);
    void UpdateIndexButtons(bool store);
    void IdxIncBtnClick();
    void IdxIncAllBtnClick();
    void IdxExcBtnClick();
    void IdxExcAllBtnClick();
    void IdxUpBtnClick();
    void IdxDownBtnClick();
    void IdxLeftLBoxClick();
    void IdxRightLBoxClick();
    void IdxTgtNameEditChange();
    void IdxTgtNameEditExit();
    // Looks up a field by its name as a string.
    bool IsKeyFieldSelected(const QString& name) const;
    void IncludeKeyFields();
    void ExcludeKeyFields();
    void IncludeAllKeyFields();
    void ExcludeAllKeyFields();
    void ModTablesGridTopLeftChanged();
    void ModTablesScrlScroll(int position);

    void FillAvailableTables();
    // Looks up a table by its name as a string.
    bool IsTableSelected(const QString& name) const;
    void IncludeSelectedTables();
    void ExcludeSelectedTables();
    void IncludeAllTables();
    void ExcludeAllTables();
    void UpdateTableButtons();
    void FillStatusGrid();

    // True when the target alias at `row` of TgtAliasLBox is the source
    // (drawn grey and refused).
    bool TargetIsSource(int row) const;

    // Both flags are public and initialised here: TableListStale to true, TargetPageShown to
    // false.
    bool TableListStale = true;
    bool TargetPageShown = false;

protected:
    // These overrides run for every close and show of the window, including closing from the
    // window frame.
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormActivate();
    void buildPage0(QWidget* page);
    void buildPage1(QWidget* page);
    void buildPage2(QWidget* page);
    void buildPage3(QWidget* page);
    void buildPage4(QWidget* page);
    void buildPage5(QWidget* page);
    TableMapping* currentMapping();
    void moveKeyField(int step);
    // Overrides QObject::eventFilter; returning true for an event stops it from reaching the
    // watched object.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void buildPage6(QWidget* page);
    void buildPage7(QWidget* page);
    // Takes the list to change and an int position for the last moved item.
    void reselect(QListWidget* list, int lastMoved);
    // Const, so computing the visible row count cannot change the form's state.
    int visibleGridRows() const;

    int helpContext_ = 1001;
    // Starts at -1, which is never a valid QStackedWidget index.
    int previousPage_ = -1;
    // Both flags start false for a new form.
    bool activated_ = false;
    bool exitConfirmed_ = false;
};

// Declared extern, so every file that includes this header refers to the same single pointer.
extern TUpsizingForm* UpsizingForm;

}  // namespace wizard
