/*
 * Publishes the automation wrappers on the D-Bus session bus as a virtual object tree under the
 * root path. The application has a fixed path, and every other object has a numbered path under
 * /Varnek/Object. handleMessage turns each method call into a Wrapper::Call on the object found by
 * handle, including the standard Properties Get, GetAll and Set. toBus turns returned objects into
 * object paths and records which client holds each handle. A watcher releases a client's handles
 * when that client leaves the bus, and with endWhenReleased the program exits once the last
 * requested object is freed.
 */
#include "wizard/automation_dbus.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "wizard/automation_internal.h"

namespace wizard::automation {

namespace {
QVariant fromBus(const QVariant& v) {
    // Arguments of D-Bus type v arrive wrapped in QDBusVariant and are unwrapped here, so wrappers
    // see plain values. A variant holding 3 reaches them as the int 3.
    if (v.userType() == qMetaTypeId<QDBusVariant>()) return v.value<QDBusVariant>().variant();
    return v;
}
}  // namespace

AutomationServer::AutomationServer(const QDBusConnection& connection, bool endWhenReleased, QObject* parent)
    : QDBusVirtualObject(parent),
      conn_(connection),
      endWhenReleased_(endWhenReleased),
      watcher_(new QDBusServiceWatcher(this)) {
    watcher_->setConnection(conn_);
    // Only departures are watched. Clients are added one by one in toBus as they receive objects.
    watcher_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& n) { clientGone(n); });
    registry_.applicationHandle();
}

AutomationServer::~AutomationServer() {
    // Unregistering happens only while connected. When start fails after the tree was registered,
    // RegisterAutomationServer's delete cleans it up here.
    if (conn_.isConnected()) {
        conn_.unregisterService(QLatin1String(kServiceName));
        conn_.unregisterObject(QLatin1String(kRootPath), QDBusConnection::UnregisterTree);
    }
}

bool AutomationServer::start(QString* why) {
    if (!conn_.isConnected()) {
        if (why) *why = conn_.lastError().message();
        return false;
    }
    // The tree is registered before the name, so the paths already answer by the time a client can
    // find the name.
    if (!conn_.registerVirtualObject(QLatin1String(kRootPath), this, QDBusConnection::SubPath)) {
        if (why) *why = QStringLiteral("the object path %1 is taken").arg(QLatin1String(kRootPath));
        return false;
    }
    if (!conn_.registerService(QLatin1String(kServiceName))) {
        // A name held by another program (a Tarvesk already running) is
        // refused without an error of the bus.
        if (why) {
            *why = conn_.lastError().message();
            if (why->isEmpty())
                *why = QStringLiteral("another program holds the name %1 on the session bus").arg(QLatin1String(kServiceName));
        }
        return false;
    }
    return true;
}

QString AutomationServer::pathOf(quint32 handle) {
    // For example, handle 42 becomes "/Varnek/Object/42".
    return QStringLiteral("/Varnek/Object/%1").arg(handle);
}

quint32 AutomationServer::handleOf(const QString& path) {
    // Returns 0 for any path not recognised, and every caller treats 0 as no object.
    // "/Varnek/Object/abc" and the folder "/Varnek/Object" itself both give 0, because toUInt
    // fails on the rest.
    if (path == QLatin1String(kApplicationPath)) return registry_.applicationHandle();
    const QString prefix = QStringLiteral("/Varnek/Object/");
    if (!path.startsWith(prefix)) return 0;
    bool ok = false;
    const quint32 h = path.mid(prefix.size()).toUInt(&ok);
    return ok ? h : 0;
}

QString AutomationServer::introspect(const QString& path) const {
    // handleOf and registry_.find are not const, hence the cast.
    auto* self = const_cast<AutomationServer*>(this);
    // The nodes on the way: /Varnek holds the application and, while any
    // object is handed out, the folder of objects, which lists them.
    const QString objects = QStringLiteral("/Varnek/Object");
    if (path == QLatin1String(kRootPath)) {
        QString xml = QStringLiteral("<node name=\"Application\"/>");
        if (!holder_.isEmpty()) xml += QStringLiteral("<node name=\"Object\"/>");
        return xml;
    }
    if (path == objects) {
        QList<quint32> handles = holder_.keys();
        // Handles are sorted so the children are listed in ascending order.
        std::sort(handles.begin(), handles.end());
        QString xml;
        for (quint32 h : handles) xml += QStringLiteral("<node name=\"%1\"/>").arg(h);
        return xml;
    }
    const quint32 h = self->handleOf(path);
    Wrapper* w = h ? self->registry_.find(h) : nullptr;
    if (!w) return {};
    // Every name the object answers: its published properties as
    // properties, the rest as methods giving a variant (a returned object
    // is a path, "no object" the path "/").
    QString xml = QStringLiteral("<interface name=\"%1\">").arg(QLatin1String(kInterface));
    xml += QStringLiteral("<method name=\"Release\"/>");
    for (const Wrapper::MemberInfo& m : w->Members()) {
        if (m.property) {
            xml += QStringLiteral("<property name=\"%1\" type=\"v\" access=\"readwrite\"/>").arg(m.name);
            continue;
        }
        xml += QStringLiteral("<method name=\"%1\">").arg(m.name);
        // Each character of m.args is written as one D-Bus type code. For example, "ib" gives an
        // int32 argument and a boolean argument.
        for (const QChar t : m.args) xml += QStringLiteral("<arg direction=\"in\" type=\"%1\"/>").arg(t);
        xml += QStringLiteral("<arg direction=\"out\" type=\"v\"/></method>");
    }
    xml += QStringLiteral("</interface>");
    return xml;
}

QVariant AutomationServer::toBus(const QVariant& v, const QString& client, bool held) {
    // Every object handed out, including objects inside lists, is recorded as held by the calling
    // client. Objects that a property read handed out also go into unheld_.
    if (v.userType() == qMetaTypeId<WrappedRef>()) {
        const quint32 h = v.value<WrappedRef>().handle;
        holder_.insert(h, client);
        if (held) {
            hadObjects_ = true;
        } else {
            unheld_.insert(h);
        }
        // Only a non-empty sender name is watched for departure.
        if (!client.isEmpty()) watcher_->addWatchedService(client);
        return QVariant::fromValue(QDBusObjectPath(pathOf(h)));
    }
    // An empty variant travels as the root path: "no object".
    if (!v.isValid()) return QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")));
    if (v.userType() == QMetaType::QVariantList) {
        QVariantList out;
        // Lists are converted element by element, each wrapped in a QDBusVariant. A list of two
        // objects becomes two object paths.
        for (const QVariant& e : v.toList()) out << QVariant::fromValue(QDBusVariant(toBus(e, client, held)));
        return QVariant::fromValue(out);
    }
    return v;
}

void AutomationServer::releaseOne(quint32 handle) {
    // For example, a client receives two objects from method calls and one from a property read,
    // so holder_ is 3 and unheld_ is 1. Releasing both method objects leaves 1 and 1, and the exit
    // is queued. hadObjects_ requires at least one held object to have been handed out.
    holder_.remove(handle);
    unheld_.remove(handle);
    registry_.Release(handle);
    // Objects a property read handed to a browsing tool do not keep the
    // program; it ends when the last object a client asked for is freed.
    if (endWhenReleased_ && hadObjects_ && holder_.size() == unheld_.size())
        // exit(), not quit(): the program ends as it was started, without
        // asking its windows (whose close would ask the user to confirm).
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
}

void AutomationServer::clientGone(const QString& name) {
    watcher_->removeWatchedService(name);
    QList<quint32> theirs;
    // Handles are collected first because releaseOne removes entries from holder_, which would
    // disturb this loop.
    for (auto it = holder_.begin(); it != holder_.end(); ++it)
        if (it.value() == name) theirs << it.key();
    for (quint32 h : theirs) releaseOne(h);
}

bool AutomationServer::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    // Anything other than a method call is left to the bus library.
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    const QString iface = message.interface();
    // Introspection and the peer interface are the bus library's own.
    if (iface == QLatin1String("org.freedesktop.DBus.Introspectable") || iface == QLatin1String("org.freedesktop.DBus.Peer"))
        return false;
    const quint32 h = handleOf(message.path());
    Wrapper* w = h ? registry_.find(h) : nullptr;
    // An unknown or stale path is answered with a MemberNotFound error, not passed on.
    if (!w) {
        connection.send(message.createErrorReply(QString::fromLatin1(kErrorPrefix) + dispErrorName(DispError::MemberNotFound),
                                                 QStringLiteral("No object at %1").arg(message.path())));
        return true;
    }
    QString member = message.member();
    QVariantList args;
    for (const QVariant& a : message.arguments()) args << fromBus(a);
    bool put = false;
    const bool properties = iface == QLatin1String("org.freedesktop.DBus.Properties");
    // GetAll ignores its interface argument and answers with every readable value property.
    if (properties && member == QLatin1String("GetAll")) {
        connection.send(message.createReply(QVariant::fromValue(allProperties(*w))));
        return true;
    }
    if (properties) {
        // Get(interface, name) reads, Set(interface, name, value) writes.
        if ((member == QLatin1String("Get") && args.size() == 2) || (member == QLatin1String("Set") && args.size() == 3)) {
            put = member == QLatin1String("Set");
            // For example, Set("x", "Width", v) becomes the member Width with arguments {v} and
            // put true. The interface argument is ignored.
            member = args[1].toString();
            args = put ? QVariantList{args[2]} : QVariantList{};
        } else {
            connection.send(message.createErrorReply(QString::fromLatin1(kErrorPrefix) + dispErrorName(DispError::NotImpl),
                                                     QStringLiteral("Only Get, GetAll and Set are offered")));
            return true;
        }
    } else if (!iface.isEmpty() && iface != QLatin1String(kInterface)) {
        // Calls on other interfaces are not handled here. A call with no interface goes to the
        // wrapper.
        return false;
    }
    if (member == QLatin1String("Release")) {
        // The application handle is never released, but the call is still answered.
        if (h != registry_.applicationHandle()) releaseOne(h);
        connection.send(message.createReply());
        return true;
    }
    try {
        const QVariant result = w->Call(member, args, put);
        if (put) {
            connection.send(message.createReply());
        } else {
            connection.send(
                message.createReply(QVariant::fromValue(QDBusVariant(toBus(result, message.service(), !properties)))));
        }
    } catch (const DispFailure& f) {
        // Wrapper errors become bus errors named by the prefix plus the error's name. Other
        // exceptions are reported as Exception with their what() text.
        connection.send(message.createErrorReply(QString::fromLatin1(kErrorPrefix) + dispErrorName(f.code), f.message));
    } catch (const std::exception& e) {
        connection.send(message.createErrorReply(QString::fromLatin1(kErrorPrefix) + dispErrorName(DispError::Exception),
                                                 QString::fromUtf8(e.what())));
    }
    return true;
}

QVariantMap AutomationServer::allProperties(Wrapper& w) {
    // Every published property that reads as a value; one that holds an
    // object is left out, so that listing them hands out nothing.
    QVariantMap out;
    const QStringList names = w.PublishedNames();
    for (int i = 0; i < names.size(); ++i) {
        // Empty names and object-valued properties are skipped. A read that throws, or that gives
        // an empty variant, leaves that property out.
        if (names[i].isEmpty() || PublishedKind(w.object(), i, nullptr) == tkClass) continue;
        try {
            const QVariant v = w.ReadPublished(i, {});
            if (v.isValid()) out.insert(names[i], QVariant::fromValue(QDBusVariant(v)));
        } catch (const std::exception&) {
            // unreadable in this state: not listed
        }
    }
    return out;
}

bool StartedByAutomation(const QStringList& args) {
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // args[0] is the program itself and is skipped. A switch may start with / or -, and the
        // word is matched without regard to case. "-automation" and "/Embedding" match, but
        // "--automation" does not, because its word is "-automation".
        if (a.size() < 2 || (a[0] != QLatin1Char('/') && a[0] != QLatin1Char('-'))) continue;
        const QString word = a.mid(1);
        if (word.compare(QLatin1String("AUTOMATION"), Qt::CaseInsensitive) == 0 ||
            word.compare(QLatin1String("EMBEDDING"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

AutomationServer* RegisterAutomationServer(bool endWhenReleased, QObject* parent) {
    GetClassMap();
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto* server = new AutomationServer(bus, endWhenReleased, parent);
    QString why;
    // On failure the reason goes to stderr, the server is deleted, and null is returned.
    if (!server->start(&why)) {
        std::fprintf(stderr, "Tarvesk: automation is not available (%s)\n", qPrintable(why));
        delete server;
        return nullptr;
    }
    return server;
}

}  // namespace wizard::automation
