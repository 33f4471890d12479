#pragma once
// Per-table mappings of a transfer: the source table's properties, fields,
// indexes, value checks and links as the engine reports them, next to the
// target's version of each, which the user may edit and from which the run
// creates the target table.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/services/services.h"

class QWidget;

namespace wizard {

namespace svc = engine::services;

struct TableMapping {
    svc::CursorProps SourceProps;                  // as the engine reports them
    std::string TargetNameNative;                  // as the target driver holds it: finds, creates, drops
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

// A list of field type names, each with the driver's physical type code.
struct FieldTypeList {
    QStringList names;
    std::vector<std::uint16_t> codes;
    bool present = false;
    void add(const QString& n, std::uint16_t c) { names << n, codes.push_back(c); }
    QString nameOf(std::uint16_t code) const;
};
struct TypeLists {
    FieldTypeList Source, Target, Paradox, Dbase;
};
TypeLists& FieldTypeLists();

// A cancelled table password ends the analysis without a message.
struct AnalysisCancelled : std::runtime_error {
    AnalysisCancelled() : std::runtime_error("cancelled") {}
};

// Builds a mapping for every table of `tables` (in that order) from the
// open source database; fills `typeItems` with the target's field type
// names. False after a failure the user has been told of, or a cancelled
// password.
bool AnalyzeSelectedTables(QWidget* parent, const QStringList& tables, QStringList& typeItems);
void LoadTableMapping(QWidget* parent, const QStringList& names, int i);
void FreeTableMappings();
void BuildFieldTypeLists();
// A target field name differs from its source field's name.
bool FieldNamesChanged(const TableMapping& m);

int FindValidityCheck(const TableMapping& m, int fieldNum);
bool FieldTakesValueChecks(const TableMapping& m, int fieldNum);
// A check value shown as text, and a typed text read back; false when the
// text is no value of the field.
bool ValueToText(const TableMapping& m, int fieldNum, const engine::Value& value, QString& text);
bool TextToValue(const TableMapping& m, int fieldNum, engine::Value& value, const QString& text);

int DateTextWidth();
int TimeTextWidth();
// Width of a string field made from a field of logical type `logicalType`.
int StringWidthFor(std::uint16_t logicalType, int units1, int units2, int dateWidth, int timeWidth);
// The fields page's type change: target field f of m gets type `code`,
// with a width when that type is a string.
void ApplyTargetType(TableMapping& m, int f, std::uint16_t code);

QString StripPathAndExtension(const QString& text);
QString StripOwnerPrefix(const QString& text);
QString SourceTypeName(const TableMapping& m, std::uint16_t code);
QString TargetTypeName(std::uint16_t code);

// The driver text of a table type for record-structure translation.
QString SourceDriverText(const TableMapping& m);

}  // namespace wizard
