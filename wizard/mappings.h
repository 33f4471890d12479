#pragma once
// Per-table mappings of a transfer: what each selected source table
// becomes on the target.
#include <QString>
#include <QStringList>
#include <vector>

#include "engine/table.h"

class QWidget;

namespace wizard {

struct TableMapping {
    QString SourceName;  // as listed, with its extension
    QString TargetName;
    std::vector<engine::FieldDef> SourceFields;
    std::vector<engine::FieldDef> TargetFields;
    std::vector<engine::IndexDef> Indexes;
    bool FieldsUnchanged = true;
    bool IndexNamesUnchanged = true;
    bool RiVerified = true;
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
