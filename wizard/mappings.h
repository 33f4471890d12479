#pragma once
// Per-table mappings of a transfer: the source table's properties, fields,
// indexes, value checks and links as the engine reports them, next to the
// target's version of each, which the user may edit and from which the run
// creates the target table.
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "engine/services/services.h"

class QWidget;

namespace wizard {

namespace svc = engine::services;

struct TableMapping {
    svc::CursorProps SourceProps;                  // as the engine reports them
    std::string TargetNameNative;                  // in the target's character set: finds, creates, drops
    QString TargetName;                            // shown, edited, written into SQL text and the report
    QString SourceName;                            // the name as listed, with its extension
    std::vector<svc::FieldDesc> SourceFields;
    std::vector<svc::FieldDesc> TargetFields;      // same count
    std::vector<svc::IndexDesc> SourceIndexes;
    std::vector<svc::IndexDesc> TargetIndexes;     // same count
    std::vector<svc::LinkDesc> Links;
    std::vector<svc::ValCheckDesc> SourceChecks;
    std::vector<svc::ValCheckDesc> TargetChecks;   // kept in step with SourceChecks
    bool FieldsUnchanged = true;
    bool IndexNamesUnchanged = true;
    bool RiVerified = true;
    QString ProblemText;                           // the first integrity problem found
    bool Moved = false;                            // data moved in the current run
    svc::LangHandle SourceLangDriver = nullptr;
    QString TargetTableType;
};

std::vector<TableMapping>& TableMappings();

// Builds a mapping for every table of `tables` (in that order) from the
// open source database; fills `typeItems` with the target's field type
// names. False after a failure the user has been told of.
bool AnalyzeSelectedTables(QWidget* parent, const QStringList& tables, QStringList& typeItems);
void FreeTableMappings();
// A target field name differs from its source field's name.
bool FieldNamesChanged(const TableMapping& m);

}  // namespace wizard
