#pragma once
// The splash window and Corvane's start-up sequence.
#include <QElapsedTimer>
#include <QWidget>

class QLabel;

// The splash stays up at least this long, so that it is seen.
inline constexpr int kSplashMinimumMs = 1000;

class TForm4 : public QWidget {
    Q_OBJECT

public:
    explicit TForm4(QWidget* parent = nullptr);
    QLabel* Image1 = nullptr;   // the picture MAIN, centred, sized to the picture

    // Shows the splash and paints it at once; the time it went up is kept.
    void ShowNow();
    // Waits, handling events, until the splash has been up kSplashMinimumMs.
    void WaitMinimumTime();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormClose();
    QElapsedTimer shown_;
};

extern TForm4* Form4;

// What the start-up ended with.
enum class StartUpResult {
    LoggedIn,        // run the message loop
    LoginFailed,     // the main window was closed: the program ends
    FolderProblem,   // the program folder could not be prepared (message shown)
    FolderInUse,     // another running program holds the program folder (message shown)
};

// Splash, application title, resident forms, then the login (modal) run by
// the splash's close. The caller runs the message loop on LoggedIn.
StartUpResult StartCorvane();

// Load Qt's own Simplified Chinese texts (file dialogs, message-box buttons)
// from the system's Qt translations, whatever the locale. True when loaded.
bool InstallChineseQtTexts();

// Give the main window its about box (the other commands call this code directly).
void InstallLoginHooks();
