#pragma once
// The about box ("关于").
#include <QDialog>
#include <QImage>

class QLabel;
class QPushButton;

class TAboutBox : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* parent = nullptr);
    QLabel* ProgramIcon = nullptr;     // the picture
    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    QPushButton* Office97Button1 = nullptr;   // "确定"
    void Office97Button1Click();
};

// The about picture (a JPEG in the program's resources), decoded by the
// class library's bitmap; a null image when it cannot be read.
QImage AboutPicture();

// "关于": a new about box, modal.
void ShowAboutBox(QWidget* parent);
