#pragma once
// The print preview (TForm3): draws one document, whole or only its
// selection, into that document's print bitmap, shows it, and prints it
// through the print dialog stretched over the page.
#include <QPointer>
#include <QWidget>
#include <memory>

#include "classlib/graphics/canvas.h"

class QToolBar;
class QToolButton;
class TForm2;
class TPictureView;

class TForm3 : public QWidget {
    Q_OBJECT

public:
    TForm3(TForm2* document, bool wholeDrawing, QWidget* parent);
    ~TForm3() override;

    bool WholeDrawing = true;
    double PreviewScaleX = 0;
    double PreviewScaleY = 0;

    QToolBar* ToolBar1 = nullptr;
    QToolButton* ToolButton1 = nullptr;   // print
    TPictureView* Image1 = nullptr;        // 773 x 518

    // The bitmap this preview drew (taken over from the document), until close.
    cl::TBitmap* Bitmap() const { return bitmap_.get(); }

    void FormShow();
    void ToolButton1Click();
    void FormClose();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QPointer<TForm2> document_;
    std::unique_ptr<cl::TBitmap> bitmap_;
    bool shown_ = false;
};
