/*
 * Shows a print preview of one document. On the first show it takes over the document's print
 * bitmap and renders the document's rows into it, at a scale derived from the size of the
 * document's GMovPan1. The result is then copied into Image1. Printing sends Image1's picture to
 * the printer chosen in the print dialog, and closing frees the bitmap.
 */
#include "frame/form3.h"

#include <QCloseEvent>
#include <QIcon>
#include <QShowEvent>
#include <QToolBar>
#include <QToolButton>

#include "classlib/ui/dialogs.h"
#include "classlib/ui/printer.h"
#include "diagram/document/tform2.h"
#include "frame/docfiles.h"
#include "frame/form10.h"
#include "frame/mainwindow.h"
#include "frame/pictureview.h"
#include "frame/printing.h"
#include "frame/programfolder.h"

namespace {

// The rows of `doc`, as a save would write them; a working table that
// cannot be read is reported by the document's own name.
docfiles::ElementRows DocumentRows(TForm2& doc) {
    // The save path comes from the document's row in Form1's Table4 when that table is open,
    // otherwise it is empty. It is used only to name the document when its rows cannot be read.
    docfiles::DocumentEnvironment env;
    env.programDir = ProgramFolder();
    env.holder = Form10;
    std::optional<docfiles::OpenDocumentRecord> row;
    if (Form1 && Form1->Table4.Active()) row = docfiles::FindOpenDocument(Form1->Table4, doc.Caption());
    return docfiles::WindowElementRows(env, &doc, QStringLiteral("预览"), row ? row->savelj : QString());
}

}  // namespace

TForm3::TForm3(TForm2* document, bool wholeDrawing, QWidget* parent)
    : QWidget(parent), WholeDrawing(wholeDrawing), document_(document) {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("打印预览"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(792, 573);
    EnsureFrameResources();
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setGeometry(0, 0, 792, 25);
    QAction* print = ToolBar1->addAction(QIcon(QStringLiteral(":/icons/print.png")), QStringLiteral("打印"));
    print->setObjectName(QStringLiteral("ToolButton1"));
    ToolButton1 = qobject_cast<QToolButton*>(ToolBar1->widgetForAction(print));
    if (ToolButton1) ToolButton1->setObjectName(QStringLiteral("ToolButton1"));
    connect(print, &QAction::triggered, this, [this] { cl::Guard([this] { ToolButton1Click(); }); });
    Image1 = new TPictureView(printing::kBitmapWidth, printing::kBitmapHeight, this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->move(12, 27);
    Image1->Canvas()->Brush()->SetColor(cl::clWhite);
    // Until FormShow draws, or when the document is gone, the preview shows a white page of the
    // bitmap's size.
    Image1->Canvas()->FillRect({0, 0, printing::kBitmapWidth, printing::kBitmapHeight});
}

TForm3::~TForm3() = default;

void TForm3::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show renders. A later show would find the document's bitmap already taken and
    // draw into a new empty one.
    if (shown_) return;
    shown_ = true;
    cl::Guard([this] { FormShow(); });
}

void TForm3::FormShow() {
    if (!document_) return;
    TForm2& doc = *document_;
    // Taken over: from now on this preview alone disposes of it.
    bitmap_ = std::move(doc.PrintBitmap);
    // A document without a print bitmap gets a fresh one, so bitmap_ is set from here on.
    if (!bitmap_) bitmap_ = std::make_unique<cl::TBitmap>();
    const printing::PreviewScale scale = printing::PreviewScales(doc.GMovPan1->width(), doc.GMovPan1->height());
    PreviewScaleX = scale.x;
    PreviewScaleY = scale.y;
    const docfiles::ElementRows rows = DocumentRows(doc);
    try {
        printing::RenderPrintBitmap(*bitmap_, rows, WholeDrawing, scale);
    } catch (...) {
        Image1->Picture().Assign(bitmap_->Image());
        Image1->update();
        throw;
    }
    Image1->Picture().Assign(bitmap_->Image());
    Image1->update();
}

void TForm3::ToolButton1Click() {
    if (!cl::PrintDialog(this)) return;
    printing::PrintPicture(cl::Printer(), Image1->Picture().Image());
}

void TForm3::closeEvent(QCloseEvent* event) {
    cl::Guard([this] { FormClose(); });
    QWidget::closeEvent(event);
}

void TForm3::FormClose() { bitmap_.reset(); }
