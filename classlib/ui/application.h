#pragma once
// The application object: every event is delivered under the handler guard,
// so an exception from an event handler or a slot it calls is shown as a
// message box and never unwinds through Qt's event loop.
#include <QApplication>

namespace cl {

class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace cl
