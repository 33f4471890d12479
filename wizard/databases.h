#pragma once
// The two databases of a transfer and the facts every later step consults:
// source type and default driver, target driver type, table type,
// categories, language driver and identifier quoting. Program-wide, as
// there is one wizard per program.
#include <QString>
#include <QStringList>
#include <memory>

#include "engine/database.h"

class QWidget;

namespace wizard {

struct DatabaseState {
    std::unique_ptr<engine::Database> SourceDatabase;
    std::unique_ptr<engine::Database> TargetDatabase;
    QString SourceName;          // alias name, or the directory in directory mode
    bool SourceIsDirectory = false;
    QString SourceDbType;        // "STANDARD" for desktop sources, else the alias's type
    QString DefaultDriver;       // "PARADOX", "DBASE" ...
    int SourceDriverCategory = 0;
    QString TargetAlias;
    QString TargetDriverType;    // "STANDARD", "SQLITE", "PGSQL", "ORACLE" ...
    QString TargetTableType;
    int TargetDriverCategory = 0;
    QString TargetLangDriverName;
    bool QuoteIdentifiers = true;
    bool PassThruChanged = false;
    QString SavedPassThruMode;
    QStringList TargetTableNames;
};

DatabaseState& Db();

// Alias names of the engine configuration, sorted.
QStringList AliasNames();
// An alias's database type ("STANDARD" for a directory alias) and its
// parameters (DB INFO and DB OPEN values).
QString AliasType(const QString& alias);
engine::DatabaseParams AliasParams(const QString& alias);

void ReadDefaultDriver();
// Show the engine's message in a warning box and answer false on failure.
bool OpenSourceDatabase(QWidget* parent, const QString& name, bool directory);
void CloseSourceDatabase();
bool OpenTargetDatabase(QWidget* parent, const QString& alias);
void CloseTargetDatabase();
QString ReadDriverLangDriver(const QString& driver);
bool ReadQuoteFlag(const QString& driverType);
void LoadTargetTableList();
// Existing target tables are found by name without regard to case.
inline bool NamesAreCaseSensitive() { return false; }

// Category of a driver: 1 desktop file driver, 3 SQL server.
int DriverCategory(const QString& driver);

}  // namespace wizard
