#pragma once
// The wizard window: eight pages in a notebook, the buttons below them and
// the road from page to page.
#include <QListWidget>
#include <QWidget>

class QComboBox;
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

// The directory list of the source page: the current directory's parent
// ("..") and its subdirectories; a double-click enters one.
class DirectoryListBox : public QListWidget {
    Q_OBJECT
public:
    explicit DirectoryListBox(QWidget* parent = nullptr);
    QString Directory() const { return dir_; }
    void SetDirectory(const QString& dir);
signals:
    void directoryChanged(const QString& dir);

private:
    QString dir_;
};

class TUpsizingForm : public QWidget {
    Q_OBJECT
public:
    explicit TUpsizingForm(QWidget* parent = nullptr);
    ~TUpsizingForm() override;

    void ShowPage(int page, int index = 0);
    void SetDefaultButton(int kind);
    bool ConfirmExit();
    int CurrentPage() const;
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
    void ModTablesGridTopLeftChanged();
    void ModTablesScrlScroll(int position);

    void FillAvailableTables();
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

    bool TableListStale = true;
    bool TargetPageShown = false;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormActivate();
    void buildPage0(QWidget* page);
    void buildPage1(QWidget* page);
    void buildPage2(QWidget* page);
    void buildPage3(QWidget* page);
    void buildPage6(QWidget* page);
    void buildPage7(QWidget* page);
    void reselect(QListWidget* list, int lastMoved);
    int visibleGridRows() const;

    int helpContext_ = 1001;
    int previousPage_ = -1;
    bool activated_ = false;
    bool exitConfirmed_ = false;
};

extern TUpsizingForm* UpsizingForm;

}  // namespace wizard
