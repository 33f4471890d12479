#pragma once
// The splash window and Corvane's start-up sequence.
#include <QWidget>

class QLabel;

class TForm4 : public QWidget {
    Q_OBJECT

public:
    explicit TForm4(QWidget* parent = nullptr);
    QLabel* Image1 = nullptr;   // the picture MAIN, centred, sized to the picture

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormClose();
};

extern TForm4* Form4;

// What the start-up ended with.
enum class StartUpResult {
    LoggedIn,        // run the message loop
    LoginFailed,     // the main window was closed: the program ends
    FolderProblem,   // the program folder could not be prepared (message shown)
};

// Splash, application title, resident forms, then the login (modal) run by
// the splash's close. The caller runs the message loop on LoggedIn.
StartUpResult StartCorvane();

// Give the main window its about box (the other commands call this code directly).
void InstallLoginHooks();
