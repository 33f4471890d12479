// Tarvesk's automation objects on the session bus: each wrapper an object
// path, each member a method of the same name, each failure an error of the
// same name. The rules themselves live in automation.h.
#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include "wizard/automation.h"

namespace wizard::automation {

// "Varnek.Application.1" as a bus name (an element may not start with a digit).
inline constexpr const char* kServiceName = "Varnek.Application.v1";
inline constexpr const char* kInterface = "Varnek.Automation";
inline constexpr const char* kRootPath = "/Varnek";
inline constexpr const char* kApplicationPath = "/Varnek/Application";
// Error names are this prefix plus the error's own name.
inline constexpr const char* kErrorPrefix = "Varnek.Automation.Error.";

class AutomationServer : public QDBusVirtualObject {
    Q_OBJECT
public:
    AutomationServer(const QDBusConnection& connection, bool endWhenReleased, QObject* parent = nullptr);
    ~AutomationServer() override;
    // Publishes the objects and takes the service name; false with a reason.
    bool start(QString* why);
    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    Registry& registry() { return registry_; }
    static QString pathOf(quint32 handle);

private:
    void clientGone(const QString& name);
    void releaseOne(quint32 handle);
    // held: handed out by a member call, so the client keeps the program.
    QVariant toBus(const QVariant& v, const QString& client, bool held);
    QVariantMap allProperties(Wrapper& w);
    quint32 handleOf(const QString& path);

    QDBusConnection conn_;
    bool endWhenReleased_;
    bool hadObjects_ = false;
    Registry registry_;
    QHash<quint32, QString> holder_;
    QSet<quint32> unheld_;
    QDBusServiceWatcher* watcher_;
};

// True when the command line asks for the automation start ("/AUTOMATION",
// "-embedding", any case).
bool StartedByAutomation(const QStringList& args);

// Registration at start-up on the user's session bus; without a bus the
// program runs on and says so once on stderr. Returns the server or nullptr.
AutomationServer* RegisterAutomationServer(bool endWhenReleased, QObject* parent);

}  // namespace wizard::automation
