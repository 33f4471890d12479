#pragma once
// Operator accounts: the holder of the operator table and the dialogs behind
// the menu "用户管理" (change password, add operator, delete operator).
#include <QDialog>
#include <QWidget>

#include "classlib/data/ttable.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Hidden holder of the operator table "password.db".
class TForm13 : public QWidget {
    Q_OBJECT

public:
    explicit TForm13(QWidget* parent = nullptr);
    cl::TTable Table1;
};

extern TForm13* Form13;

// Create the holder when there is none yet.
void EnsureOperatorHolder();
// The operator-name field of the login and account dialogs ("FlatComboBox1").
QComboBox* OperatorNameBox(QWidget* parent);
// The operator table (Form13->Table1); the holder is created when missing.
// The login opens it; the dialogs below use it as the login left it.
cl::TTable& OperatorTable();

// Store a new password on the table's current row as an Argon2id hash.
// A field too narrow for the hash is refused with a clear message; with
// quiet set, every failure leaves the row as it was and says nothing.
void StoreOperatorPassword(cl::TTable& table, const QString& password, bool quiet = false);

// Rights code from the add dialog's choices: 10 edit and manage, 11 edit,
// 20 view only.
int RightsFromChoice(bool edit, bool manageEnabled, bool manageChecked);

// "口令更改"
class TForm15 : public QDialog {
    Q_OBJECT

public:
    explicit TForm15(QWidget* parent = nullptr);
    bool KeepOpen = true;
    QLineEdit *FlatEdit1, *FlatEdit2, *FlatEdit3, *FlatEdit4;
    QPushButton *Office97Button1, *Office97Button2;   // "确认", "取消"
    void Office97Button1Click();
    void Office97Button2Click();
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
};

// "添加操作员"
class TForm16 : public QDialog {
    Q_OBJECT

public:
    explicit TForm16(QWidget* parent = nullptr);
    bool KeepOpen = true;
    QLineEdit *FlatEdit1, *FlatEdit2, *FlatEdit3;
    QRadioButton *FlatRadioButton1, *FlatRadioButton2;   // "编辑", "察看"
    QCheckBox* FlatCheckBox1;                            // "操作员管理"
    QPushButton *Office97Button1, *Office97Button2;      // "确定", "取消"
    void Office97Button1Click();
    void Office97Button2Click();
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// "删除操作员"
class TForm17 : public QDialog {
    Q_OBJECT

public:
    explicit TForm17(QWidget* parent = nullptr);
    QComboBox* FlatComboBox1;   // "用户："
    QLineEdit* FlatEdit1;       // "密码："
    QPushButton *Office97Button1, *Office97Button2;   // "确定", "取消"
    void Office97Button1Click();
    void Office97Button2Click();
    void FillNames();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The three commands: each creates a new dialog and shows it modally.
void ShowChangePasswordDialog(QWidget* parent);
void ShowAddOperatorDialog(QWidget* parent);
void ShowDeleteOperatorDialog(QWidget* parent);
