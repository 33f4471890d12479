#pragma once
// The small modeless windows the canvas menu opens on the selected elements
// of a document: line and fill properties (TForm7), text properties
// (TForm12), the ten equipment texts to look at or change (TForm8) and to
// enter (TForm9).
//
// Each window belongs to the document it was opened for: whatever document
// is active when the operator uses it, its changes go to that document (which
// is brought forward first), and once that document is closed the window
// says so and writes nothing. A change that alters an element marks the
// document modified, so closing it asks before the change is lost; the
// changes are not undo steps. Typed values that do not fit (a number out of
// range, a text longer than its field or with characters the tables cannot
// store, a style name that is not in the list) are refused with a message and
// change nothing.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <array>

#include "diagram/document/document_host.h"
#include "diagram/document/tform2.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class TForm1;
class TSpinEdit;
namespace cl {
class TTable;
}

class TElementWindow : public QDialog {
    Q_OBJECT

public:
    TForm2* Document() const { return document_; }

protected:
    TElementWindow(TForm1& main, TForm2* document);

    // The element table of this window's document, bound and its window
    // active; nullptr (the operator told, the window closed) when that
    // document has been closed.
    cl::TTable* Elements();
    // Sets `field` to `value` on every selected element (with `textOnly`,
    // only on text elements), row by row; the table is left unfiltered.
    // True, and the document marked modified, when some row changed.
    bool ApplyToSelection(const QString& field, const QVariant& value, bool textOnly = false);
    // The document drawn afresh with the marks of its selection.
    void RefreshDocument();
    // The first selected element made the current row; false when none is.
    static bool LocateFirstSelected(cl::TTable& t);
    // True when `text` fits the element field `field`; otherwise tells the
    // operator what is wrong (naming the field by `label`).
    bool CheckFits(cl::TTable& t, const QString& field, const QString& label, const QString& text);

    TForm1& main_;
    QPointer<TForm2> document_;
};

class TForm7 : public TElementWindow {
    Q_OBJECT

public:
    TForm7(TForm1& main, TForm2* document);
    ~TForm7() override;

    QComboBox* ComboBox1 = nullptr;   // fill style
    QComboBox* ComboBox2 = nullptr;   // line style
    QPushButton* BitBtn1 = nullptr;   // fill colour "更改"
    QPushButton* BitBtn2 = nullptr;   // line colour "更改"
    TSpinEdit* SpinEdit1 = nullptr;   // line width 1..10

    void FormShow();
    void ComboBox1Change();
    void ComboBox2Change();
    void BitBtn1Click();
    void BitBtn2Click();
    void SpinEdit1Change();

private:
    void ChangeStyle(QComboBox* box, const QString& field, int count, QString (*name)(int), const QString& refusal,
                     QString& shown);
    void ChangeColour(const QString& field);
    QString shownFill_, shownLine_;
    int shownWidth_ = 1;
};

class TForm12 : public TElementWindow {
    Q_OBJECT

public:
    TForm12(TForm1& main, TForm2* document);
    ~TForm12() override;

    QLineEdit* MaskEdit1 = nullptr;   // the text
    TSpinEdit* SpinEdit1 = nullptr;   // font size 9..999, step 2
    QPushButton* BitBtn1 = nullptr;   // text colour "更改"

    void FormShow();
    void MaskEdit1KeyPress(int key);
    void SpinEdit1Change();
    void BitBtn1Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int shownSize_ = 10;
};

// The ten equipment edits and the buttons "确定" and "取消".
class TEquipmentWindow : public TElementWindow {
    Q_OBJECT

public:
    // Edit1..Edit10 in the order of their fields' labels on the window
    // (Edit10 first, then Edit1..Edit9).
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr, *Edit5 = nullptr,
              *Edit6 = nullptr, *Edit7 = nullptr, *Edit8 = nullptr, *Edit9 = nullptr, *Edit10 = nullptr;
    QPushButton* BitBtn1 = nullptr;   // "确定"
    QPushButton* BitBtn2 = nullptr;   // "取消"

    void BitBtn2Click() { close(); }

protected:
    TEquipmentWindow(TForm1& main, TForm2* document, const QString& caption);
    // Fills the edits from the first selected element.
    void LoadFromSelection();
    // The confirmation, the checks in the order Edit1..Edit9, Edit10, and
    // the write into every selected element; closes the window when written.
    // `lastMissing` is the message for an empty Edit10.
    void ConfirmAndWrite(const QString& lastMissing);
};

class TForm8 : public TEquipmentWindow {
    Q_OBJECT

public:
    // `caption`: "详细资料" (look only) or "数据修改".
    TForm8(TForm1& main, TForm2* document, const QString& caption);
    ~TForm8() override;
    void FormShow();
    void BitBtn1Click();
};

class TForm9 : public TEquipmentWindow {
    Q_OBJECT

public:
    TForm9(TForm1& main, TForm2* document);
    ~TForm9() override;
    void BitBtn1Click();
};

// The window each opened last (nullptr once it is gone).
extern TForm7* Form7;
extern TForm12* Form12;
extern TForm8* Form8;
extern TForm9* Form9;

// Creates the window for `document` and shows it modeless.
void ShowElementWindow(TForm1& main, diagram::DocumentHost::ElementWindow which, TForm2* document);
