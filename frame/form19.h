#pragma once
// The print choice (TForm19): whole drawing or only the selection, for the
// document a print command was given on.
#include <QDialog>
#include <QPointer>

class QPushButton;
class QRadioButton;
class TForm2;

class TForm19 : public QDialog {
    Q_OBJECT

public:
    TForm19(TForm2* document, QWidget* parent);

    QRadioButton* FlatRadioButton1 = nullptr;   // "整体预览"
    QRadioButton* FlatRadioButton2 = nullptr;   // "局部预览"
    QPushButton* Office97Button1 = nullptr;     // "确定"
    QPushButton* Office97Button2 = nullptr;     // "取消"

    void Office97Button1Click();   // opens the preview of the document
    void Office97Button2Click();   // closes

    // The document whose print bitmap the preview takes over.
    QPointer<TForm2> Document;
};
