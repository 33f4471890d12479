#pragma once
// The two databases of a transfer and the facts every later step consults:
// source type and default driver, target driver type, table type,
// categories, language driver and identifier quoting. Program-wide, as
// there is one wizard per program. Every engine call goes through the
// services' table of entry points, so a test can put a fake in its place.
#include <QString>
#include <QStringList>
#include <string>

#include "engine/services/services.h"

class QWidget;

namespace wizard {

namespace svc = engine::services;

struct DatabaseState {
    svc::DbHandle SourceDatabase = nullptr;
    svc::DbHandle TargetDatabase = nullptr;
    QString SourceName;          // alias name, or the directory in directory mode
    bool SourceIsDirectory = false;
    QString SourceDbType;        // "STANDARD" for desktop sources, else the alias's type
    QString DefaultDriver;       // "PARADOX", "DBASE" ...
    int SourceDriverCategory = 0;
    QString TargetAlias;
    QString TargetDriverType;    // "STANDARD", "SQLITE", "PGSQL", "QUELMIRA" ...
    QString TargetTableType;
    int TargetDriverCategory = 0;
    QString TargetLangDriverName;
    svc::LangHandle TargetLangDriver = nullptr;
    bool QuoteIdentifiers = true;
    bool PassThruChanged = false;
    QString SavedPassThruMode;
    QStringList TargetTableNames;
};

DatabaseState& Db();

// Raises the failure of a services call as the engine error.
void Check(svc::Status code);

// Alias names of the engine configuration, sorted.
QStringList AliasNames();
// An alias's database type ("STANDARD" for a directory alias) and folder.
QString AliasType(const QString& alias);
QString AliasPath(const QString& alias);

// Table names of an open database, with extensions, as the engine lists them.
QStringList DatabaseTableNames(svc::DbHandle db);

void ReadDefaultDriver();
// Show the engine's message in a warning box and answer false on failure.
bool OpenSourceDatabase(QWidget* parent, const QString& name, bool directory);
void CloseSourceDatabase();
bool OpenTargetDatabase(QWidget* parent, const QString& alias);
void CloseTargetDatabase();
QString ReadDriverLangDriver(const QString& driver);
bool ReadQuoteFlag(const QString& driverType);
void LoadTargetTableList();
void ReleaseTableLangDrivers();
// Existing target tables are found by name without regard to case.
inline bool NamesAreCaseSensitive() { return false; }

// The program's texts are UTF-8; tables and drivers keep theirs in a code
// page. With no language driver the text passes unchanged.
std::string AnsiToNative(svc::LangHandle lang, const QString& text);
QString NativeToAnsi(svc::LangHandle lang, const std::string& bytes);
// A name as it comes back after a trip through the code page: what a
// table or field of that code page can hold of it.
QString ThroughCodePage(svc::LangHandle lang, const QString& text);

// Category of a driver: 1 desktop file driver, 3 SQL server.
int DriverCategory(const QString& driver);

}  // namespace wizard
