// The printer object printing into PDF files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "classlib/ui/printer.h"

namespace {

void ensureApp() {
    static int argc = 1;
    static char name[] = "test_ui_printer";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

int pdfPages(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray data = f.readAll();
    if (!data.startsWith("%PDF")) return -1;
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
    return static_cast<int>(QString::fromLatin1(data).count(page));
}

QImage picture() {
    QImage img(773, 518, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(Qt::red);
    p.drawLine(0, 0, 772, 517);
    return img;
}

class PdfPrinter : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApp();
        ASSERT_TRUE(dir.isValid());
        printer = std::make_unique<cl::TPrinter>();
    }
    QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
    std::unique_ptr<cl::TPrinter> printer;
};

TEST_F(PdfPrinter, PrintsAStretchedPictureOnAPage) {
    const QString out = file("job.pdf");
    printer->SetOutputFileName(out);
    printer->SetTitle(QStringLiteral("画面1"));
    EXPECT_EQ(printer->PrinterIndex(), -1);
    EXPECT_GT(printer->PageWidth(), 0);
    EXPECT_GT(printer->PageHeight(), printer->PageWidth());
    EXPECT_GT(printer->Resolution(), 0);

    printer->BeginDoc();
    EXPECT_TRUE(printer->Printing());
    EXPECT_EQ(printer->PageNumber(), 1);
    ASSERT_NE(printer->Canvas(), nullptr);
    printer->StretchDraw(cl::TRect{200, 200, printer->PageWidth() - 300, printer->PageHeight() - 300},
                         picture());
    printer->EndDoc();
    EXPECT_FALSE(printer->Printing());
    EXPECT_EQ(printer->Canvas(), nullptr);

    EXPECT_EQ(pdfPages(out), 1);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray data = f.readAll();
    EXPECT_TRUE(data.contains("/Subtype /Image")) << "the picture is not in the file";
}

TEST_F(PdfPrinter, NewPageAddsAPage) {
    const QString out = file("two.pdf");
    printer->SetOutputFileName(out);
    printer->BeginDoc();
    printer->NewPage();
    EXPECT_EQ(printer->PageNumber(), 2);
    printer->EndDoc();
    EXPECT_EQ(pdfPages(out), 2);
}

TEST_F(PdfPrinter, PageSizeInDevicePixelsAndOrientation) {
    printer->SetOutputFileName(file("size.pdf"));
    printer->SetResolution(600);
    printer->SetPageSizePixels(4800, 6600);
    EXPECT_EQ(printer->Resolution(), 600);
    EXPECT_EQ(printer->PageWidth(), 4800);
    EXPECT_EQ(printer->PageHeight(), 6600);
    printer->SetOrientation(cl::poLandscape);
    EXPECT_EQ(printer->Orientation(), cl::poLandscape);
    EXPECT_EQ(printer->PageWidth(), 6600);
    EXPECT_EQ(printer->PageHeight(), 4800);
}

TEST_F(PdfPrinter, AbortEndsTheJob) {
    printer->SetOutputFileName(file("aborted.pdf"));
    printer->BeginDoc();
    printer->Abort();
    EXPECT_FALSE(printer->Printing());
    EXPECT_TRUE(printer->Aborted());
    printer->BeginDoc();   // a new job may start after an abort
    EXPECT_FALSE(printer->Aborted());
    printer->EndDoc();
}

TEST_F(PdfPrinter, ErrorsAreClearAndLeaveNoJobOpen) {
    printer->SetOutputFileName(file("no/such/folder/x.pdf"));
    EXPECT_THROW(printer->BeginDoc(), cl::EPrinter);
    EXPECT_FALSE(printer->Printing());
    EXPECT_THROW(printer->NewPage(), cl::EPrinter);
    EXPECT_THROW(printer->EndDoc(), cl::EPrinter);
    EXPECT_THROW(printer->StretchDraw(QRect(0, 0, 10, 10), picture()), cl::EPrinter);

    printer->SetOutputFileName(file("twice.pdf"));
    printer->BeginDoc();
    EXPECT_THROW(printer->BeginDoc(), cl::EPrinter);
    printer->EndDoc();
}

TEST_F(PdfPrinter, WithoutAnyPrinterBeginDocFailsClearly) {
    if (!printer->Printers().isEmpty()) GTEST_SKIP() << "this machine has printers";
    printer->SetPrinterIndex(-1);
    try {
        printer->BeginDoc();
        FAIL() << "BeginDoc without a printer succeeded";
    } catch (const cl::EPrinter& e) {
        EXPECT_FALSE(e.Message().isEmpty());
    }
}

TEST(PrinterGlobal, EnvironmentSendsTheProgramsPrinterToAFile) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("env.pdf"));
    qputenv("CORVANE_PRINT_PDF", out.toLocal8Bit());
    ensureApp();
    cl::TPrinter& p = cl::Printer();
    EXPECT_EQ(&p, &cl::Printer());
    EXPECT_EQ(p.OutputFileName(), out);
    p.BeginDoc();
    p.Draw(0, 0, picture());
    p.EndDoc();
    EXPECT_EQ(pdfPages(out), 1);
    qunsetenv("CORVANE_PRINT_PDF");
}

}  // namespace
