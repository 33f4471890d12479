// The four print commands of the main window ("打印", "打印预览", "局部打印",
// "整体打印"): each gives the active document a fresh print bitmap and opens
// the print choice.
#include "diagram/document/tform2.h"
#include "frame/form19.h"
#include "frame/mainwindow.h"

void TForm1::PrintDocument() {
    TForm2* doc = ActiveDocumentWindow();
    if (!doc) return;
    // A bitmap no preview took over goes here.
    doc->PrintBitmap = std::make_unique<cl::TBitmap>();
    auto* choice = new TForm19(doc, this);
    choice->setAttribute(Qt::WA_DeleteOnClose);
    choice->show();
}
