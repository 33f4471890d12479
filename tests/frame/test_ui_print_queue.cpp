// A real print through the system's print queue: a private print server
// (cupsd on a socket of its own, with the PDF printer driver) is started for
// the test, the diagram is printed from the preview through the main window,
// and the PDF the queue produced must show the diagram inside the margins.
// Skipped, with the reason, where such a server cannot run (not root, or the
// packages missing).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <pwd.h>
#include <unistd.h>

#include "classlib/ui/printer.h"
#include "diagram/document/tform2.h"
#include "frame/form10.h"
#include "frame/form19.h"
#include "frame/form3.h"
#include "frame/mainwindow.h"
#include "frame/printing.h"
#include "tests/frame/support_mainwindow.h"
#include "tests/frame/support_print.h"

namespace {

// The queue is created by lpadmin, then looked up by this name among the available printers and
// selected by its index.
const QString kQueue = QStringLiteral("CorvaneTestPDF");
// This driver description is passed to lpadmin with -P; Start checks that it exists first.
const QString kPpd = QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");

// cupsd with its own configuration, socket, spool and logs in a temporary
// folder; stopped (by its process id) when the object goes.
class PrivatePrintServer {
public:
    // Empty when it runs, else why it cannot.
    QString Start() {
        // Every failed precondition returns a reason instead of failing, so the test can skip with
        // that reason.
        if (geteuid() != 0) return QStringLiteral("the PDF printer's backend runs only under a root print server");
        for (const char* tool : {"cupsd", "lpadmin"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")})
                    .isEmpty())
                return QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
        if (!QFileInfo::exists(QStringLiteral("/usr/lib/cups/backend/cups-pdf")) || !QFileInfo::exists(kPpd))
            return QStringLiteral("the PDF printer (printer-driver-cups-pdf) is not installed");
        if (!dir_.isValid()) return QStringLiteral("no temporary folder");
        const QString d = dir_.path();
        // These folders are the ones cups-files.conf names: spool/tmp for the request root and
        // temp dir, cache, state and log.
        for (const char* sub : {"spool/tmp", "cache", "state", "log"}) QDir(d).mkpath(QString::fromLatin1(sub));
        // The filters run as an unprivileged user and write into the spool.
        QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("777"), d});
        // Listen with a file path makes cupsd take connections on this local socket only.
        socket_ = d + QStringLiteral("/cups.sock");
        // The Location allows every client. The default policy uses Order deny,allow with no Deny
        // line, so every operation, lpadmin's included, is allowed.
        write(d + QStringLiteral("/cupsd.conf"),
              QStringLiteral("Listen %1\nLogLevel info\nWebInterface No\nBrowsing Off\n"
                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                             "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
                  .arg(socket_));
        // arg replaces every %1, so each path cupsd uses lies inside the temporary folder.
        write(d + QStringLiteral("/cups-files.conf"),
              QStringLiteral("ServerRoot %1\nRequestRoot %1/spool\nTempDir %1/spool/tmp\nCacheDir %1/cache\n"
                             "StateDir %1/state\nErrorLog %1/log/error_log\nAccessLog %1/log/access_log\n"
                             "PageLog %1/log/page_log\nSandboxing relaxed\n")
                  .arg(d));
        server_.setProgram(QStringLiteral("/usr/sbin/cupsd"));
        // -f keeps cupsd in the foreground as the QProcess child, which the destructor can stop;
        // -c and -s name the two files written above.
        server_.setArguments({QStringLiteral("-f"), QStringLiteral("-c"), d + QStringLiteral("/cupsd.conf"),
                              QStringLiteral("-s"), d + QStringLiteral("/cups-files.conf")});
        // Merged channels let the readAll below return cupsd's output and errors together.
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.start();
        if (!server_.waitForStarted(10000)) return QStringLiteral("cupsd did not start");
        QElapsedTimer t;
        t.start();
        while (!QFileInfo::exists(socket_) && t.elapsed() < 15000) QTest::qWait(100);
        if (!QFileInfo::exists(socket_))
            return QStringLiteral("cupsd did not open its socket: ") + QString::fromLocal8Bit(server_.readAll());
        // CUPS_SERVER points CUPS clients in this process, and children it starts such as lpadmin,
        // at the private socket. It must therefore be set before lpadmin runs.
        qputenv("CUPS_SERVER", socket_.toLocal8Bit());
        QProcess admin;
        // -v cups-pdf:/ is the device, -E enables the queue so it accepts jobs, and -P gives the
        // driver.
        admin.start(QStringLiteral("lpadmin"), {QStringLiteral("-p"), kQueue, QStringLiteral("-v"),
                                                QStringLiteral("cups-pdf:/"), QStringLiteral("-E"), QStringLiteral("-P"), kPpd});
        if (!admin.waitForFinished(30000) || admin.exitCode() != 0)
            return QStringLiteral("lpadmin failed: ") + QString::fromLocal8Bit(admin.readAllStandardError());
        return {};
    }

    // Members are destroyed in reverse order, so server_ is stopped before dir_ removes the folder
    // it uses. kill follows if terminate takes more than 10 s.
    ~PrivatePrintServer() {
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            if (!server_.waitForFinished(10000)) {
                server_.kill();
                server_.waitForFinished(5000);
            }
        }
        // Unset so later code in the process is not pointed at the socket of a stopped server.
        qunsetenv("CUPS_SERVER");
    }

    QString ErrorLog() const {
        QFile f(dir_.path() + QStringLiteral("/log/error_log"));
        // Only the last 3000 bytes are read; the text is empty when the log cannot be opened.
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll().right(3000)) : QString();
    }

private:
    static void write(const QString& path, const QString& text) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write(text.toLocal8Bit());
    }

    QTemporaryDir dir_;
    QString socket_;
    QProcess server_;
};

// Where the PDF printer puts the jobs of the user running the test.
QString PdfOutputFolder() {
    const passwd* pw = getpwuid(geteuid());
    // Falls back to "/root" when getpwuid finds no entry for the effective user.
    return QString::fromLocal8Bit(pw ? pw->pw_dir : "/root") + QStringLiteral("/PDF");
}

}  // namespace

TEST(PrintQueueEndToEnd, DiagramPrintedThroughTheQueueLandsInsideTheMargins) {
    mwtest::Environment env;
    PrivatePrintServer server;
    const QString why = server.Start();
    // The server is started before the pdftoppm check; the destructor stops it on either skip.
    if (!why.isEmpty()) GTEST_SKIP() << "no private print server: " << why.toStdString();
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()) GTEST_SKIP() << "pdftoppm missing";

    // Qt sees the queue only through CUPS_SERVER. The message lists the printers it did see.
    ASSERT_TRUE(QPrinterInfo::availablePrinterNames().contains(kQueue))
        << QPrinterInfo::availablePrinterNames().join(QLatin1Char(',')).toStdString();
    cl::TPrinter& printer = cl::Printer();
    printer.SetPrinterIndex(static_cast<int>(printer.Printers().indexOf(kQueue)));
    ASSERT_EQ(printer.PrinterName(), kQueue);
    // The process id in the title keeps this run's output apart from other files in the shared
    // folder, which is searched by title below.
    const QString title = QStringLiteral("corvane-queue-test-%1").arg(QCoreApplication::applicationPid());
    printer.SetTitle(title);

    auto form = std::make_unique<TForm1>();
    mwtest::ShowActive(*form);
    form->ApplyRights(QStringLiteral("张三"), 10);
    QTest::keyClick(form.get(), Qt::Key_N, Qt::ControlModifier);
    auto* doc = qobject_cast<TForm2*>(form->ActiveMDIChild());
    ASSERT_NE(doc, nullptr);
    QTest::mouseClick(form->Button(QStringLiteral("SpeedButton2")), Qt::LeftButton);
    QTest::mousePress(doc->GMovPan1, Qt::LeftButton, {}, QPoint(600, 600));
    QTest::mouseEvent(QTest::MouseMove, doc->GMovPan1, Qt::NoButton, {}, QPoint(1500, 1500));
    QTest::mouseEvent(QTest::MouseMove, doc->GMovPan1, Qt::NoButton, {}, QPoint(2400, 2400));
    QTest::mouseRelease(doc->GMovPan1, Qt::LeftButton, {}, QPoint(2400, 2400));

    QTest::mouseClick(form->ToolBar1->widgetForAction(form->Item(QStringLiteral("ToolButton6"))), Qt::LeftButton);
    QApplication::processEvents();
    // A fresh main window has just one choice dialog, so findChild finds it.
    TForm19* choice = form->findChild<TForm19*>();
    ASSERT_NE(choice, nullptr);
    QTest::mouseClick(choice->Office97Button1, Qt::LeftButton);
    QApplication::processEvents();
    TForm3* preview = form->findChild<TForm3*>();
    ASSERT_NE(preview, nullptr);

    // Where the page's device pixels lie on the paper.
    const QRect paint = printer.qprinter().pageLayout().paintRectPixels(printer.Resolution());
    const int resolution = printer.Resolution();
    const QRect target = printing::PrintTarget(printer.PageWidth(), printer.PageHeight());

    const QString folder = PdfOutputFolder();
    env.script().expectPrint(true);
    QTest::mouseClick(preview->ToolButton1, Qt::LeftButton);
    QApplication::processEvents();

    // The queue turns the job into a PDF named after its title.
    QString produced;
    QElapsedTimer t;
    t.start();
    // Polls every 200 ms for up to 60 s until a PDF starting with the title appears.
    while (produced.isEmpty() && t.elapsed() < 60000) {
        QDirIterator it(folder, {title + QStringLiteral("*.pdf")}, QDir::Files);
        if (it.hasNext()) produced = it.next();
        else QTest::qWait(200);
    }
    ASSERT_FALSE(produced.isEmpty()) << "no PDF from the queue in " << folder.toStdString() << "\n"
                                     << server.ErrorLog().toStdString();
    QTest::qWait(500);   // the backend finishes writing
    const QImage page = printtest::RenderFirstPage(produced, 100);
    // Removed right away so that the user's output folder does not gather test files.
    QFile::remove(produced);
    ASSERT_FALSE(page.isNull());

    // The rectangle's frame: bitmap pixels (155, 104)-(617, 413) stretched
    // into the target, at the paint rectangle's place on the paper.
    const double scale = 100.0 / resolution;
    // kx and ky are device pixels per bitmap pixel, across and down.
    const double kx = static_cast<double>(target.width()) / printing::kBitmapWidth;
    const double ky = static_cast<double>(target.height()) / printing::kBitmapHeight;
    const QRect found = printtest::DarkBounds(page);
    ASSERT_FALSE(found.isEmpty());
    EXPECT_NEAR(found.left(), (paint.left() + target.left() + 155 * kx) * scale, 3);
    EXPECT_NEAR(found.top(), (paint.top() + target.top() + 104 * ky) * scale, 3);
    // 618 and 414 are one past the box's inclusive right and bottom, the far side of its last
    // pixel once stretched.
    EXPECT_NEAR(found.right(), (paint.left() + target.left() + 618 * kx) * scale, 3);
    EXPECT_NEAR(found.bottom(), (paint.top() + target.top() + 414 * ky) * scale, 3);

    // The same cleanup as the fixture's TearDown: the form goes first, then Form10's tables and
    // caption are cleared.
    form.reset();
    QApplication::processEvents();
    if (Form10) {
        Form10->CloseTables();
        Form10->ActiveCaption.clear();
    }
}
