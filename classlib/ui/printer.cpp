#include "classlib/ui/printer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <cmath>

namespace cl {

TPrinter::TPrinter() {
    // QPrinter aborts the process when there is no GUI application object.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw EPrinter(QStringLiteral("打印机需要图形界面应用程序"));
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    const QByteArray env = qgetenv("CORVANE_PRINT_PDF");
    if (!env.isEmpty()) SetOutputFileName(QString::fromLocal8Bit(env));
}

TPrinter::~TPrinter() {
    if (Printing()) {
        printer_->abort();
        painter_->end();
    }
}

QPrinter& TPrinter::qprinter() { return *printer_; }

QStringList TPrinter::Printers() const { return QPrinterInfo::availablePrinterNames(); }

int TPrinter::PrinterIndex() const {
    if (printer_->outputFormat() == QPrinter::PdfFormat) return -1;
    return static_cast<int>(Printers().indexOf(printer_->printerName()));
}

void TPrinter::SetPrinterIndex(int index) {
    const QStringList names = Printers();
    printer_->setOutputFileName({});
    printer_->setOutputFormat(QPrinter::NativeFormat);
    if (index >= 0 && index < names.size())
        printer_->setPrinterName(names[index]);
    else
        printer_->setPrinterName(QPrinterInfo::defaultPrinterName());
}

QString TPrinter::PrinterName() const { return printer_->printerName(); }

int TPrinter::PageWidth() const { return printer_->width(); }
int TPrinter::PageHeight() const { return printer_->height(); }
int TPrinter::Resolution() const { return printer_->resolution(); }

void TPrinter::SetResolution(int dpi) {
    if (dpi > 0) printer_->setResolution(dpi);
}

void TPrinter::SetPageSizePixels(int width, int height) {
    if (width <= 0 || height <= 0) return;
    const double dpi = printer_->resolution();
    // Points are 1/72 inch; a custom page in points keeps the pixel count exact.
    const QSizeF points(width * 72.0 / dpi, height * 72.0 / dpi);
    printer_->setFullPage(true);
    printer_->setPageOrientation(QPageLayout::Portrait);
    printer_->setPageSize(QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch));
    printer_->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

TPrinterOrientation TPrinter::Orientation() const {
    return printer_->pageLayout().orientation() == QPageLayout::Landscape ? poLandscape : poPortrait;
}

void TPrinter::SetOrientation(TPrinterOrientation o) {
    printer_->setPageOrientation(o == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

QString TPrinter::Title() const { return printer_->docName(); }
void TPrinter::SetTitle(const QString& title) { printer_->setDocName(title); }
int TPrinter::Copies() const { return printer_->copyCount(); }
void TPrinter::SetCopies(int copies) {
    if (copies > 0) printer_->setCopyCount(copies);
}

void TPrinter::SetOutputFileName(const QString& pdfPath) {
    if (pdfPath.isEmpty()) {
        SetPrinterIndex(-1);
        return;
    }
    printer_->setOutputFormat(QPrinter::PdfFormat);
    printer_->setOutputFileName(pdfPath);
}

QString TPrinter::OutputFileName() const { return printer_->outputFileName(); }

void TPrinter::BeginDoc() {
    if (Printing()) throw EPrinter(QStringLiteral("打印正在进行中"));
    const bool toFile = printer_->outputFormat() == QPrinter::PdfFormat;
    if (!toFile && printer_->printerName().isEmpty())
        throw EPrinter(QStringLiteral("没有可用的打印机"));
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(printer_.get())) {
        if (toFile)
            throw EPrinter(QStringLiteral("无法写入打印文件 ") + printer_->outputFileName());
        throw EPrinter(QStringLiteral("无法开始打印: ") + printer_->printerName());
    }
    painter_ = std::move(painter);
    aborted_ = false;
    page_ = 1;
}

void TPrinter::requirePrinting(const char* what) const {
    if (!Printing())
        throw EPrinter(QStringLiteral("没有正在进行的打印: ") + QString::fromLatin1(what));
}

void TPrinter::NewPage() {
    requirePrinting("NewPage");
    if (!printer_->newPage()) throw EPrinter(QStringLiteral("无法开始新的一页"));
    ++page_;
}

void TPrinter::EndDoc() {
    requirePrinting("EndDoc");
    std::unique_ptr<QPainter> p = std::move(painter_);
    page_ = 0;
    if (!p->end()) throw EPrinter(QStringLiteral("打印未能完成"));
}

void TPrinter::Abort() {
    requirePrinting("Abort");
    printer_->abort();
    std::unique_ptr<QPainter> p = std::move(painter_);
    if (p->isActive()) p->end();
    aborted_ = true;
    page_ = 0;
}

bool TPrinter::Printing() const { return painter_ != nullptr; }
bool TPrinter::Aborted() const { return aborted_; }
int TPrinter::PageNumber() const { return page_; }

QPainter* TPrinter::Canvas() { return painter_.get(); }

void TPrinter::StretchDraw(const TRect& r, const QImage& image) {
    StretchDraw(QRect(r.Left, r.Top, r.Width(), r.Height()), image);
}

void TPrinter::StretchDraw(const QRect& rect, const QImage& image) {
    requirePrinting("StretchDraw");
    if (image.isNull() || rect.width() <= 0 || rect.height() <= 0) return;
    // Plain pixel replication, like a stretched blit; no smoothing.
    painter_->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter_->drawImage(rect, image);
}

void TPrinter::Draw(int x, int y, const QImage& image) {
    requirePrinting("Draw");
    if (!image.isNull()) painter_->drawImage(QPoint(x, y), image);
}

namespace {

TPrinter* g_printer = nullptr;

void freePrinter() {
    delete g_printer;
    g_printer = nullptr;
}

}  // namespace

TPrinter& Printer() {
    if (!g_printer) {
        g_printer = new TPrinter;
        // QPrinter must go before the application object it depends on.
        qAddPostRoutine(freePrinter);
    }
    return *g_printer;
}

}  // namespace cl
