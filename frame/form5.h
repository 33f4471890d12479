#pragma once
// The picture library window (TForm5) and its naming dialog (TForm6). The
// window lists the pictures of "txgl.db", previews the chosen one, stores the
// active document's selection as a new picture, deletes pictures and arms the
// main window so that the next release on a canvas inserts the chosen one.
#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "classlib/data/ttable.h"

class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class TForm1;
class TForm6;
class TPictureView;

class TForm5 : public QWidget {
    Q_OBJECT

public:
    TForm5(TForm1& main, QWidget* parent);
    ~TForm5() override;

    // ---- Components ----
    QLineEdit* FlatEdit1 = nullptr;         // the chosen picture name
    QListWidget* ListBox1 = nullptr;        // "none" and the picture names
    TPictureView* Image1 = nullptr;         // the preview, 209 x 169
    QPushButton* Office97Button1 = nullptr;  // "建立"
    QPushButton* Office97Button2 = nullptr;  // "删除"
    QMenu* PopupMenu1 = nullptr;            // "新建", "删除"
    // "txgl.db", shared with every other library window.
    std::shared_ptr<cl::TTable> Table1;
    // The naming dialog opened last.
    QPointer<TForm6> NamingDialog;

    // ---- Handlers ----
    void FormCreate();   // opens the table; raises when it cannot
    void FormShow();     // fills the list
    void ListBox1Click();
    void ListBox1DblClick();
    void Office97Button1Click();   // "建立" and popup "新建"
    void Office97Button2Click();   // "删除" and popup "删除"

    // After the naming dialog stored a picture.
    void AddEntry(const QString& name);
    TForm1& MainWindow() { return main_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    TForm1& main_;
    bool filling_ = false;   // the list is being changed by code
};

class TForm6 : public QDialog {
    Q_OBJECT

public:
    explicit TForm6(TForm5& library);

    QLineEdit* FlatEdit1 = nullptr;          // "对象名："
    QPushButton* Office97Button1 = nullptr;  // "确定"
    QPushButton* Office97Button2 = nullptr;  // "取消"

    void Office97Button1Click();   // stores the selection under the typed name
    void Office97Button2Click();   // closes

private:
    TForm5& library_;
};

// The library window created last: the canvas insert reads its name field
// and its table.
extern QPointer<TForm5> Form5;
