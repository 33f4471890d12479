#include "frame/splash.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <vector>

#include "classlib/ui/dialogs.h"
#include "frame/about.h"
#include "frame/form10.h"
#include "frame/login.h"
#include "frame/mainwindow.h"
#include "frame/operators.h"
#include "frame/programfolder.h"

TForm4* Form4 = nullptr;

TForm4::TForm4(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("Form4"));
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Image1);
    cl::Guard([this] { FormCreate(); });
}

void TForm4::FormCreate() {
    EnsureFrameResources();
    QPixmap picture(QStringLiteral(":/MAIN"));
    if (picture.isNull()) {
        picture = QPixmap(454, 244);
        picture.fill(QColor(28, 64, 128));
    }
    Image1->setPixmap(picture);
    Image1->setFixedSize(picture.size());
    setFixedSize(picture.size());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void TForm4::ShowNow() {
    show();
    raise();
    repaint();
    shown_.start();
    QApplication::processEvents();
}

void TForm4::WaitMinimumTime() {
    if (!shown_.isValid()) return;
    // Events keep flowing, so the splash is mapped and painted meanwhile.
    while (shown_.elapsed() < kSplashMinimumMs) {
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(std::min<qint64>(50, kSplashMinimumMs - shown_.elapsed())), &loop,
                           &QEventLoop::quit);
        loop.exec();
    }
}

void TForm4::closeEvent(QCloseEvent* event) {
    cl::Guard([this] { FormClose(); });
    event->accept();
}

void TForm4::FormClose() {
    if (Form1) Form1->SplashClosed = false;
    // The login hides the splash when it shows: not before it was seen.
    WaitMinimumTime();
    RunLogin();
}

void InstallLoginHooks() {
    if (Form1) Form1->ShowAboutBox = [] { ShowAboutBox(Form1); };
}

bool InstallChineseQtTexts() {
    static std::vector<std::unique_ptr<QTranslator>> installed;
    if (!installed.empty()) return true;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* name : {"qtbase_zh_CN", "qt_zh_CN"}) {
        auto t = std::make_unique<QTranslator>();
        if (!t->load(QString::fromLatin1(name), folder) && !t->load(QString::fromLatin1(name), QStringLiteral("/usr/share/qt6/translations")))
            continue;
        QCoreApplication::installTranslator(t.get());
        installed.push_back(std::move(t));
    }
    return !installed.empty();
}

namespace {
// The program folder of this run, held until the process ends.
std::unique_ptr<ProgramFolderLock>& FolderLock() {
    static std::unique_ptr<ProgramFolderLock> lock;
    return lock;
}
}  // namespace

StartUpResult StartCorvane() {
    EnsureFrameResources();
    InstallChineseQtTexts();
    // While nothing but the splash and the login is up, closing them must
    // not end the application; the main window's close does that later.
    const bool quitOnLast = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    struct Restore {
        bool v;
        ~Restore() { QGuiApplication::setQuitOnLastWindowClosed(v); }
    } restore{quitOnLast};

    auto* splash = new TForm4;
    Form4 = splash;
    splash->ShowNow();

    QCoreApplication::setApplicationName(QStringLiteral("Ostrivel"));
    cl::SetApplicationTitle(QStringLiteral("Ostrivel"));

    // A second program on the same folder would share the working tables
    // and "mc.db" of the first: it is refused before it touches anything.
    const QString programFolder = ProgramFolder();
    if (!FolderLock() || FolderLock()->Folder() != programFolder) {
        FolderLock().reset();
        ProgramFolderLock::Result taken = ProgramFolderLock::Acquire(programFolder);
        if (!taken.lock) {
            splash->hide();
            cl::MessageBox(nullptr, taken.message, QStringLiteral("Ostrivel"), cl::MB_OK | cl::MB_ICONERROR);
            delete splash;
            Form4 = nullptr;
            return StartUpResult::FolderInUse;
        }
        FolderLock() = std::move(taken.lock);
    }

    const ProgramFolderCheck folder = PrepareProgramFolder();
    if (!folder.ok) {
        splash->hide();
        cl::MessageBox(nullptr, folder.message, QStringLiteral("Ostrivel"), cl::MB_OK | cl::MB_ICONERROR);
        delete splash;
        Form4 = nullptr;
        FolderLock().reset();
        return StartUpResult::FolderProblem;
    }

    if (!Form1) new TForm1;   // sets Form1: the first window, hence the main window
    InstallLoginHooks();
    EnsureOperatorHolder();
    if (!Form10) Form10 = new TForm10;

    splash->close();   // its close handling runs the login
    const bool loggedIn = LastLoginSucceeded();
    delete splash;
    Form4 = nullptr;

    if (!loggedIn) {
        // The main window's close clears the working files of open documents;
        // a run that never got past the login leaves none from earlier runs.
        ClearTempFiles(ProgramFolder());
        FolderLock().reset();
        return StartUpResult::LoginFailed;
    }
    // Maximised; the geometry covers the screen also where no window manager
    // carries out the maximise (a bare X server).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        Form1->setGeometry(screen->availableGeometry());
    Form1->showMaximized();
    return StartUpResult::LoggedIn;
}
