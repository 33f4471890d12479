#pragma once
// The printer object of the old class library on QPrinter: page size in
// device pixels, one print job at a time (BeginDoc ... EndDoc), a painter
// as its canvas and a stretched draw of a picture. Printing can be sent to a
// PDF file instead of a printer (headless runs and tests), either by
// SetOutputFileName or by the environment variable CORVANE_PRINT_PDF.
#include <QImage>
#include <QPageLayout>
#include <QRect>
#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>

#include "classlib/graphics/canvas.h"

class QPainter;
class QPrinter;

namespace cl {

enum TPrinterOrientation { poPortrait, poLandscape };

// A print job that cannot start or continue (no printer, file not writable).
class EPrinter : public std::runtime_error {
public:
    explicit EPrinter(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    QString Message() const { return message_; }

private:
    QString message_;
};

class TPrinter {
public:
    TPrinter();
    ~TPrinter();
    TPrinter(const TPrinter&) = delete;
    TPrinter& operator=(const TPrinter&) = delete;

    // Installed printers by name, and the one in use (-1: the system default,
    // or a PDF file when one is set).
    QStringList Printers() const;
    int PrinterIndex() const;
    void SetPrinterIndex(int index);   // also leaves PDF output
    QString PrinterName() const;

    // Printable area in device pixels, and device pixels per inch.
    int PageWidth() const;
    int PageHeight() const;
    int Resolution() const;
    void SetResolution(int dpi);
    // A page of exactly this many device pixels at the current resolution,
    // without margins.
    void SetPageSizePixels(int width, int height);

    TPrinterOrientation Orientation() const;
    void SetOrientation(TPrinterOrientation o);

    QString Title() const;   // the job's name in the print queue
    void SetTitle(const QString& title);
    int Copies() const;
    void SetCopies(int copies);

    // PDF output instead of a printer; an empty name goes back to the printer.
    void SetOutputFileName(const QString& pdfPath);
    QString OutputFileName() const;

    void BeginDoc();   // EPrinter when the job cannot start
    void NewPage();
    void EndDoc();
    void Abort();
    bool Printing() const;
    bool Aborted() const;
    int PageNumber() const;   // 1 on the first page of a job

    // The page's painter, between BeginDoc and EndDoc (nullptr otherwise).
    QPainter* Canvas();
    // Draw a picture scaled into a rectangle (right and bottom excluded).
    void StretchDraw(const TRect& rect, const QImage& image);
    void StretchDraw(const QRect& rect, const QImage& image);
    void Draw(int x, int y, const QImage& image);

    // For the print and page set-up dialogs.
    QPrinter& qprinter();

private:
    void requirePrinting(const char* what) const;

    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<QPainter> painter_;
    bool aborted_ = false;
    int page_ = 0;
};

// The program's one printer (created on first use, freed with the application).
TPrinter& Printer();

}  // namespace cl
