#include "wizard/databases.h"

#include <QDir>
#include <algorithm>

#include "classlib/ui/dialogs.h"
#include "engine/config.h"
#include "engine/error.h"

namespace wizard {
namespace {

std::string s(const QString& q) { return q.toStdString(); }
QString q(const std::string& s) { return QString::fromStdString(s); }

QString dbOpenNode(const QString& alias) { return QStringLiteral("\\DATABASES\\%1\\DB OPEN").arg(alias); }
QString dbInfoNode(const QString& alias) { return QStringLiteral("\\DATABASES\\%1\\DB INFO").arg(alias); }

void warn(QWidget* parent, const QString& text) {
    cl::MessageBox(parent, text, cl::ApplicationTitle(), cl::MB_OK | cl::MB_ICONWARNING);
}

// Writes a changed configuration back to its file, so that the alias keeps
// the value for other programs of the engine while the target is open.
void saveConfig() { engine::sessionConfig().save(engine::configPath()); }

std::unique_ptr<engine::Database> openDesktop(const QString& driver, const QString& path) {
    engine::DatabaseParams p;
    p["PATH"] = s(path);
    return engine::openDatabase(s(driver), p);
}

std::unique_ptr<engine::Database> openAlias(const QString& alias) {
    const QString type = AliasType(alias);
    engine::DatabaseParams params = AliasParams(alias);
    if (type.compare(QLatin1String("STANDARD"), Qt::CaseInsensitive) == 0) {
        const auto it = params.find("DEFAULT DRIVER");
        const QString driver = it != params.end() && !it->second.empty() ? q(it->second) : Db().DefaultDriver;
        return engine::openDatabase(s(driver), params);
    }
    return engine::openDatabase(s(type), params, [](const std::string& aliasName, const std::string& user) {
        return cl::DatabaseLogin(q(aliasName), q(user));
    });
}

}  // namespace

DatabaseState& Db() {
    static DatabaseState state;
    return state;
}

QStringList AliasNames() {
    QStringList out;
    for (const auto& a : engine::sessionConfig().children("\\DATABASES")) out << q(a);
    out.sort(Qt::CaseInsensitive);
    return out;
}

QString AliasType(const QString& alias) {
    auto v = engine::sessionConfig().value(s(dbInfoNode(alias)), "TYPE");
    return v ? q(*v).toUpper() : QStringLiteral("STANDARD");
}

engine::DatabaseParams AliasParams(const QString& alias) {
    engine::DatabaseParams p;
    for (const QString& node : {dbInfoNode(alias), dbOpenNode(alias)})
        for (const auto& [name, value] : engine::sessionConfig().values(s(node))) p[q(name).toUpper().toStdString()] = value;
    return p;
}

int DriverCategory(const QString& driver) {
    const QString d = driver.toUpper();
    return (d == QLatin1String("STANDARD") || d == QLatin1String("PARADOX") || d == QLatin1String("DBASE") ||
            d == QLatin1String("ASCIIDRV"))
               ? 1
               : 3;
}

void ReadDefaultDriver() {
    // The first value named exactly "DEFAULT DRIVER".
    for (const auto& [name, value] : engine::sessionConfig().values("\\SYSTEM\\INIT")) {
        if (name == "DEFAULT DRIVER") {
            Db().DefaultDriver = q(value);
            break;
        }
    }
}

bool OpenSourceDatabase(QWidget* parent, const QString& name, bool directory) {
    DatabaseState& d = Db();
    if (d.SourceDatabase) return true;
    try {
        if (directory) {
            d.SourceDatabase = openDesktop(d.DefaultDriver, name);
            d.SourceDbType = QStringLiteral("STANDARD");
            d.SourceDriverCategory = DriverCategory(d.DefaultDriver);
        } else {
            d.SourceDatabase = openAlias(name);
            d.SourceDbType = AliasType(name);
            d.SourceDriverCategory =
                DriverCategory(d.SourceDbType == QLatin1String("STANDARD") ? d.DefaultDriver : d.SourceDbType);
        }
        d.SourceName = name;
        d.SourceIsDirectory = directory;
        return true;
    } catch (const std::exception& e) {
        d.SourceDatabase.reset();
        warn(parent, QString::fromUtf8(e.what()));
        return false;
    }
}

void CloseSourceDatabase() { Db().SourceDatabase.reset(); }

bool OpenTargetDatabase(QWidget* parent, const QString& alias) {
    DatabaseState& d = Db();
    if (d.TargetDatabase) CloseTargetDatabase();
    try {
        d.TargetDriverType = AliasType(alias);
        d.PassThruChanged = false;
        if (d.TargetDriverType.compare(QLatin1String("QUELMIRA"), Qt::CaseInsensitive) == 0) {
            auto& cfg = engine::sessionConfig();
            for (const auto& [name, value] : cfg.values(s(dbOpenNode(alias)))) {
                if (q(name).compare(QLatin1String("SQLPASSTHRU MODE"), Qt::CaseInsensitive) != 0) continue;
                if (value != "SHARED AUTOCOMMIT") {
                    d.SavedPassThruMode = q(value);
                    cfg.setValue(s(dbOpenNode(alias)), name, "SHARED AUTOCOMMIT");
                    saveConfig();
                    d.PassThruChanged = true;
                }
                break;
            }
        }
        d.TargetAlias = alias;
        d.TargetDatabase = openAlias(alias);
    } catch (const std::exception& e) {
        d.TargetDatabase.reset();
        // The alias keeps its own setting when the open failed.
        if (d.PassThruChanged) CloseTargetDatabase();
        warn(parent, QString::fromUtf8(e.what()));
        return false;
    }
    const auto params = AliasParams(alias);
    const auto dd = params.find("DEFAULT DRIVER");
    d.TargetTableType = dd != params.end() && !dd->second.empty() ? q(dd->second) : d.DefaultDriver;
    d.TargetLangDriverName.clear();
    if (d.TargetDriverType != QLatin1String("STANDARD")) {
        d.TargetDriverCategory = DriverCategory(d.TargetDriverType);
        d.TargetLangDriverName = q(d.TargetDatabase->languageDriver());
    } else {
        d.TargetDriverCategory = DriverCategory(d.TargetTableType);
        d.TargetLangDriverName = ReadDriverLangDriver(d.TargetTableType);
        if (d.TargetLangDriverName.isEmpty()) d.TargetLangDriverName = q(d.TargetDatabase->languageDriver());
    }
    if (d.TargetLangDriverName.isEmpty()) {
        auto v = engine::sessionConfig().value("\\SYSTEM\\INIT", "LANGDRIVER");
        d.TargetLangDriverName = v ? q(*v) : QString();
    }
    d.QuoteIdentifiers = ReadQuoteFlag(d.TargetDriverType);
    return true;
}

void CloseTargetDatabase() {
    DatabaseState& d = Db();
    if (d.PassThruChanged) {
        d.PassThruChanged = false;
        if (d.TargetDriverType.compare(QLatin1String("QUELMIRA"), Qt::CaseInsensitive) == 0) {
            auto& cfg = engine::sessionConfig();
            for (const auto& [name, value] : cfg.values(s(dbOpenNode(d.TargetAlias)))) {
                if (q(name).compare(QLatin1String("SQLPASSTHRU MODE"), Qt::CaseInsensitive) != 0) continue;
                cfg.setValue(s(dbOpenNode(d.TargetAlias)), name, s(d.SavedPassThruMode));
                saveConfig();
                break;
            }
        }
    }
    d.TargetDatabase.reset();
}

QString ReadDriverLangDriver(const QString& driver) {
    auto v = engine::sessionConfig().value(s(QStringLiteral("\\DRIVERS\\%1\\INIT").arg(driver)), "LANGDRIVER");
    return v ? q(*v) : QString();
}

bool ReadQuoteFlag(const QString& driverType) {
    if (driverType.compare(QLatin1String("ORACLE"), Qt::CaseInsensitive) != 0) return true;
    for (const auto& [name, value] : engine::sessionConfig().values("\\DRIVERS\\ORACLE\\INIT")) {
        if (q(name).compare(QLatin1String("DRIVER FLAGS"), Qt::CaseInsensitive) != 0 || value.empty()) continue;
        bool ok = false;
        const int flags = q(value).trimmed().toInt(&ok);
        return !(ok && (flags & 1));
    }
    return true;
}

void LoadTargetTableList() {
    DatabaseState& d = Db();
    d.TargetTableNames.clear();
    if (!d.TargetDatabase) return;
    for (const auto& t : d.TargetDatabase->tableNames()) d.TargetTableNames << q(t);
}

}  // namespace wizard
