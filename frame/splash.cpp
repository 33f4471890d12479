#include "frame/splash.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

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

void TForm4::closeEvent(QCloseEvent* event) {
    cl::Guard([this] { FormClose(); });
    event->accept();
}

void TForm4::FormClose() {
    if (Form1) Form1->SplashClosed = false;
    RunLogin();
}

void InstallLoginHooks() {
    if (Form1) Form1->ShowAboutBox = [] { ShowAboutBox(Form1); };
}

StartUpResult StartCorvane() {
    EnsureFrameResources();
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
    splash->show();
    splash->repaint();
    QApplication::processEvents();

    QCoreApplication::setApplicationName(QStringLiteral("Ostrivel"));
    cl::SetApplicationTitle(QStringLiteral("Ostrivel"));

    const ProgramFolderCheck folder = PrepareProgramFolder();
    if (!folder.ok) {
        splash->hide();
        cl::MessageBox(nullptr, folder.message, QStringLiteral("Ostrivel"), cl::MB_OK | cl::MB_ICONERROR);
        delete splash;
        Form4 = nullptr;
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
        return StartUpResult::LoginFailed;
    }
    // Maximised; the geometry covers the screen also where no window manager
    // carries out the maximise (a bare X server).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        Form1->setGeometry(screen->availableGeometry());
    Form1->showMaximized();
    return StartUpResult::LoggedIn;
}
