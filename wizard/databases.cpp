/*
 * Keeps one process-wide database state and opens and closes the wizard's source and target
 * databases through the service entry points, showing open failures as warnings. A source stays
 * open until CloseSourceDatabase. Opening a target first closes the previous one, and for a
 * QUELMIRA alias switches its SQLPASSTHRU MODE to SHARED AUTOCOMMIT, writing the saved mode back
 * when the open fails or the target closes. An opened target's table type, driver category,
 * language driver and identifier quoting are stored for later steps. Helpers list aliases, tables
 * and configuration records, and pass text through a language driver's code page.
 */
#include "wizard/databases.h"

#include <QDir>
#include <cstring>
#include <functional>

#include "classlib/ui/dialogs.h"

namespace wizard {
namespace {

const svc::EntryPoints& E() { return svc::api(); }

QString q(const char* s) { return QString::fromUtf8(s); }
std::string s(const QString& t) { return t.toStdString(); }

void warn(QWidget* parent, const QString& text) {
    cl::MessageBox(parent, text, cl::ApplicationTitle(), cl::MB_OK | cl::MB_ICONWARNING);
}

// Walks the records of a configuration node; `visit` answers true to stop.
// False when the node cannot be opened.
bool walkConfig(const QString& node, const std::function<bool(svc::ListHandle, svc::ConfigRecord&)>& visit) {
    svc::ListHandle list = nullptr;
    // A node that cannot be opened returns false without visiting anything; a visit that throws
    // still closes the list before the exception moves on.
    if (E().openConfigList(s(node).c_str(), &list) != 0) return false;
    try {
        svc::ConfigRecord rec;
        while (E().getNextRecord(list, &rec, sizeof rec) == 0)
            if (visit(list, rec)) break;
    } catch (...) {
        E().closeList(&list);
        throw;
    }
    E().closeList(&list);
    return true;
}

// Alias SALES gives \DATABASES\SALES\DB OPEN, the node holding the SQLPASSTHRU MODE item.
QString dbOpenNode(const QString& alias) { return QStringLiteral("\\DATABASES\\%1\\DB OPEN").arg(alias); }

// Writes the pass-through mode of an alias; false when no such item is there.
void writePassThru(const QString& alias, const QString& value) {
    // The item name matches without case; only the first match is written, and a failed write
    // throws through Check.
    walkConfig(dbOpenNode(alias), [&](svc::ListHandle list, svc::ConfigRecord& rec) {
        if (q(rec.name).compare(QLatin1String("SQLPASSTHRU MODE"), Qt::CaseInsensitive) != 0) return false;
        svc::copyText(rec.value, sizeof rec.value, s(value));
        Check(E().modifyRecord(list, &rec, sizeof rec));
        return true;
    });
}

QString readText(svc::DbHandle db, std::uint32_t prop) {
    char buf[svc::kTableNameSize] = {};
    std::size_t len = 0;
    // Any failure to read the property gives an empty string.
    if (E().getProp(db, prop, buf, sizeof buf, &len) != 0) return {};
    return q(buf);
}

// Unlike DriverCategory, an unknown driver throws here.
int categoryOf(const QString& driver) {
    svc::DriverDesc d;
    Check(E().getDriverDesc(s(driver).c_str(), &d));
    return static_cast<int>(d.category);
}

engine::PasswordPrompt loginPrompt() {
    // The service calls this with the alias and user name to ask the user for a password through
    // the login dialog.
    return [](const std::string& alias, const std::string& user) {
        return cl::DatabaseLogin(QString::fromStdString(alias), QString::fromStdString(user));
    };
}

}  // namespace

DatabaseState& Db() {
    static DatabaseState state;
    return state;
}

void Check(svc::Status code) { svc::check(code); }

QStringList AliasNames() {
    QStringList out;
    svc::ListHandle list = nullptr;
    // An alias list that cannot be opened gives an empty list, not an error; names come back
    // sorted without case.
    if (E().openAliasList(&list) != 0) return out;
    svc::NameRecord rec;
    while (E().getNextRecord(list, &rec, sizeof rec) == 0) out << q(rec.name);
    E().closeList(&list);
    out.sort(Qt::CaseInsensitive);
    return out;
}

QString AliasType(const QString& alias) {
    svc::DatabaseDesc d;
    // An alias the service cannot describe reads as STANDARD; other types come back upper-cased.
    if (E().getDatabaseDesc(s(alias).c_str(), &d) != 0) return QStringLiteral("STANDARD");
    return q(d.dbType).toUpper();
}

QString AliasPath(const QString& alias) {
    svc::DatabaseDesc d;
    if (E().getDatabaseDesc(s(alias).c_str(), &d) != 0) return {};
    return q(d.path);
}

QStringList DatabaseTableNames(svc::DbHandle db) {
    QStringList out;
    if (!db) return out;
    svc::ListHandle list = nullptr;
    // Unlike AliasNames, failing to open the table list throws; a null handle gives an empty list.
    Check(E().openTableList(db, &list));
    svc::NameRecord rec;
    while (E().getNextRecord(list, &rec, sizeof rec) == 0) out << q(rec.name);
    E().closeList(&list);
    return out;
}

int DriverCategory(const QString& driver) {
    svc::DriverDesc d;
    if (E().getDriverDesc(s(driver).c_str(), &d) != 0) return 3;
    return static_cast<int>(d.category);
}

void ReadDefaultDriver() {
    svc::ListHandle list = nullptr;
    Check(E().openConfigList("\\SYSTEM\\INIT", &list));
    svc::ConfigRecord rec;
    while (E().getNextRecord(list, &rec, sizeof rec) == 0) {
        // Exact, case-sensitive match; with no such item, DefaultDriver keeps its value.
        if (std::strcmp(rec.name, "DEFAULT DRIVER") == 0) {
            Db().DefaultDriver = q(rec.value);
            break;
        }
    }
    E().closeList(&list);
}

bool OpenSourceDatabase(QWidget* parent, const QString& name, bool directory) {
    DatabaseState& d = Db();
    // An open source is kept as is, so a call with another name reports success without opening
    // it; CloseSourceDatabase must come first.
    if (d.SourceDatabase) return true;
    try {
        const auto prompt = loginPrompt();
        Check(E().openDatabase(s(name).c_str(), &prompt, &d.SourceDatabase));
        // The database's own default driver replaces the system one when it has one.
        const QString dd = readText(d.SourceDatabase, svc::prop::DefaultDriver);
        if (!dd.isEmpty()) d.DefaultDriver = dd;
        if (directory) {
            d.SourceDbType = QStringLiteral("STANDARD");
            d.SourceDriverCategory = categoryOf(d.DefaultDriver);
        } else {
            svc::DatabaseDesc desc;
            Check(E().getDatabaseDesc(s(name).c_str(), &desc));
            d.SourceDbType = q(desc.dbType);
            // A STANDARD alias takes its category from the default driver, any other alias from
            // its own type.
            d.SourceDriverCategory =
                categoryOf(d.SourceDbType == QLatin1String("STANDARD") ? d.DefaultDriver : d.SourceDbType);
        }
        d.SourceName = name;
        d.SourceIsDirectory = directory;
        return true;
    } catch (const std::exception& e) {
        if (d.SourceDatabase) E().closeDatabase(&d.SourceDatabase);
        d.SourceDatabase = nullptr;
        warn(parent, QString::fromUtf8(e.what()));
        return false;
    }
}

void CloseSourceDatabase() {
    DatabaseState& d = Db();
    if (d.SourceDatabase) E().closeDatabase(&d.SourceDatabase);
    d.SourceDatabase = nullptr;
}

bool OpenTargetDatabase(QWidget* parent, const QString& alias) {
    DatabaseState& d = Db();
    if (d.TargetDatabase) CloseTargetDatabase();
    try {
        svc::DatabaseDesc desc;
        Check(E().getDatabaseDesc(s(alias).c_str(), &desc));
        d.TargetDriverType = q(desc.dbType);
        d.TargetAlias = alias;
        d.PassThruChanged = false;
        // For QUELMIRA the alias is switched to SHARED AUTOCOMMIT before the open, so the new
        // session takes that mode; the old value is saved for the restore.
        if (d.TargetDriverType.compare(QLatin1String("QUELMIRA"), Qt::CaseInsensitive) == 0) {
            walkConfig(dbOpenNode(alias), [&](svc::ListHandle list, svc::ConfigRecord& rec) {
                if (q(rec.name).compare(QLatin1String("SQLPASSTHRU MODE"), Qt::CaseInsensitive) != 0) return false;
                // When the mode is already SHARED AUTOCOMMIT, nothing is saved and PassThruChanged
                // stays false, so nothing is written back later.
                if (q(rec.value) == QLatin1String("SHARED AUTOCOMMIT")) return false;
                const QString old = q(rec.value);
                svc::copyText(rec.value, sizeof rec.value, "SHARED AUTOCOMMIT");
                Check(E().modifyRecord(list, &rec, sizeof rec));
                d.SavedPassThruMode = old;
                d.PassThruChanged = true;
                return true;
            });
        }
        const auto prompt = loginPrompt();
        Check(E().openDatabase(s(alias).c_str(), &prompt, &d.TargetDatabase));
    } catch (const std::exception& e) {
        if (d.TargetDatabase) E().closeDatabase(&d.TargetDatabase);
        d.TargetDatabase = nullptr;
        // The alias keeps its own setting when the open failed.
        if (d.PassThruChanged) {
            d.PassThruChanged = false;
            try {
                // Restore errors are swallowed so that the open's own error is the one shown.
                writePassThru(alias, d.SavedPassThruMode);
            } catch (const std::exception&) {
            }
        }
        warn(parent, QString::fromUtf8(e.what()));
        return false;
    }
    // From here the database is open, so a failing Check throws out of this function instead of
    // returning false, leaving the target open.
    const QString dd = readText(d.TargetDatabase, svc::prop::DefaultDriver);
    d.TargetTableType = dd.isEmpty() ? d.DefaultDriver : dd;
    d.TargetLangDriverName.clear();
    char lang[svc::kNameSize] = {};
    // A non-STANDARD target takes its category and language driver from the database; a STANDARD
    // one uses its table type and the driver's configured language driver, falling back to the
    // database's.
    if (d.TargetDriverType != QLatin1String("STANDARD")) {
        d.TargetDriverCategory = categoryOf(d.TargetDriverType);
        Check(E().getLangDriverName(d.TargetDatabase, lang, sizeof lang));
        d.TargetLangDriverName = q(lang);
    } else {
        d.TargetDriverCategory = categoryOf(d.TargetTableType);
        d.TargetLangDriverName = ReadDriverLangDriver(d.TargetTableType);
        if (d.TargetLangDriverName.isEmpty()) {
            Check(E().getLangDriverName(d.TargetDatabase, lang, sizeof lang));
            d.TargetLangDriverName = q(lang);
        }
    }
    if (d.TargetLangDriver) E().closeLangDriver(&d.TargetLangDriver);
    d.TargetLangDriver = nullptr;
    // When no name is known or the named driver fails to open, the service's default language
    // driver is used and its name recorded.
    if (!d.TargetLangDriverName.isEmpty() &&
        E().openLangDriver(s(d.TargetLangDriverName).c_str(), &d.TargetLangDriver) == 0) {
    } else {
        Check(E().getDefaultLangDriver(&d.TargetLangDriver));
        Check(E().langDriverName(d.TargetLangDriver, lang, sizeof lang));
        d.TargetLangDriverName = q(lang);
    }
    d.QuoteIdentifiers = ReadQuoteFlag(d.TargetDriverType);
    return true;
}

void CloseTargetDatabase() {
    DatabaseState& d = Db();
    if (!d.TargetDatabase) return;
    // The mode is written back only for QUELMIRA targets, and only once, since the flag is cleared
    // first.
    if (d.PassThruChanged) {
        d.PassThruChanged = false;
        if (d.TargetDriverType.compare(QLatin1String("QUELMIRA"), Qt::CaseInsensitive) == 0) {
            try {
                writePassThru(d.TargetAlias, d.SavedPassThruMode);
            } catch (const std::exception&) {
                // The target still closes; the alias keeps the run's mode.
            }
        }
    }
    E().closeDatabase(&d.TargetDatabase);
    d.TargetDatabase = nullptr;
    if (d.TargetLangDriver) E().closeLangDriver(&d.TargetLangDriver);
    d.TargetLangDriver = nullptr;
}

QString ReadDriverLangDriver(const QString& driver) {
    QString out;
    // Gives an empty string when the node is missing or has no LANGDRIVER item.
    walkConfig(QStringLiteral("\\DRIVERS\\%1\\INIT").arg(driver), [&](svc::ListHandle, svc::ConfigRecord& rec) {
        if (q(rec.name).compare(QLatin1String("LANGDRIVER"), Qt::CaseInsensitive) != 0) return false;
        out = q(rec.value);
        return true;
    });
    return out;
}

bool ReadQuoteFlag(const QString& driverType) {
    // Only ORACLE can turn quoting off: DRIVER FLAGS must be a number with its lowest bit set, so
    // "5" gives false and "4" true; an empty value is skipped and the search goes on.
    if (driverType.compare(QLatin1String("ORACLE"), Qt::CaseInsensitive) != 0) return true;
    bool flag = true;
    walkConfig(QStringLiteral("\\DRIVERS\\ORACLE\\INIT"), [&](svc::ListHandle, svc::ConfigRecord& rec) {
        if (q(rec.name).compare(QLatin1String("DRIVER FLAGS"), Qt::CaseInsensitive) != 0 || !rec.value[0]) return false;
        bool ok = false;
        const int flags = q(rec.value).trimmed().toInt(&ok);
        if (ok && (flags & 1)) flag = false;
        return true;
    });
    return flag;
}

void LoadTargetTableList() {
    DatabaseState& d = Db();
    // Cleared first, so with no target open the list ends empty.
    d.TargetTableNames.clear();
    if (d.TargetDatabase) d.TargetTableNames = DatabaseTableNames(d.TargetDatabase);
}

std::string AnsiToNative(svc::LangHandle lang, const QString& text) {
    std::string out;
    Check(E().ansiToNative(lang, text.toStdString(), &out, nullptr));
    return out;
}

QString NativeToAnsi(svc::LangHandle lang, const std::string& bytes) {
    std::string out;
    Check(E().nativeToAnsi(lang, bytes, &out, nullptr));
    return QString::fromStdString(out);
}

QString ThroughCodePage(svc::LangHandle lang, const QString& text) {
    // A null language driver returns the text unchanged; otherwise the text goes to the native
    // code page and back, so characters it cannot hold come back changed.
    if (!lang) return text;
    return NativeToAnsi(lang, AnsiToNative(lang, text));
}

}  // namespace wizard
