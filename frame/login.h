#pragma once
// The login dialog every run passes before the main window can be used, and
// the log-out command that shows it again.
#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

class TForm11 : public QDialog {
    Q_OBJECT

public:
    explicit TForm11(QWidget* parent = nullptr);

    bool LoggedIn = false;   // a login has succeeded in this dialog
    int Attempts = 0;        // attempts since the dialog was shown
    bool MayClose = false;   // the close query refuses while false

    QComboBox* FlatComboBox1 = nullptr;   // operator
    QLineEdit* FlatEdit2 = nullptr;       // password
    QPushButton* Office97Button1 = nullptr;   // "确定"
    QPushButton* Office97Button2 = nullptr;   // "取消"

    void Office97Button1Click();   // the login check
    void Office97Button2Click();   // cancel

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    // Every way out of a QDialog passes here; it honours MayClose.
    void done(int result) override;
    void reject() override;

private:
    void FormCreate();
    void FormShow();
    void FormClose();
    void ScheduleAutomatedLogin();
    bool shownOnce_ = false;
    bool closed_ = false;
};

// The login dialog of the current login, while it runs.
extern TForm11* Form11;

// A new login dialog, shown modally. True when an operator logged in; on a
// failed or cancelled login the main window has been closed.
bool RunLogin();

// Whether the most recent RunLogin ended with an operator logged in.
bool LastLoginSucceeded();

// A manager account: may add and delete operators (the same rule the login
// applies to the rights code).
bool RightsManageOperators(int rightsCode);
