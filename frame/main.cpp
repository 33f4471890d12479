// Corvane: start-up, then the message loop.
#include "classlib/ui/application.h"
#include "frame/splash.h"

int main(int argc, char** argv) {
    cl::GuardedApplication app(argc, argv);
    switch (StartCorvane()) {
    case StartUpResult::LoggedIn:
        return app.exec();
    case StartUpResult::LoginFailed:
        return 0;
    case StartUpResult::FolderProblem:
    case StartUpResult::FolderInUse:
        break;
    }
    return 1;
}
