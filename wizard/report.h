#pragma once
// The report of an upsizing run: one row per step and per field in an
// engine table in the session's private directory, shown on the report
// page and copied to a file on request.
#include <QString>
#include <cstdint>

#include "classlib/data/ttable.h"

class QStandardItemModel;

namespace wizard {

enum ReportKindCode : std::uint8_t {
    rkCreateTable = 0,
    rkCreateForeignKey = 1,
    rkCreateIndex = 2,
    rkCreateRi = 3,
    rkMoveData = 4,
    rkField = 5,
};

struct ReportContext {
    std::uint8_t ReportKind = rkCreateTable;
    int ReportTableNo = 0, ReportIndexNo = 0, ReportRiNo = 0, ReportFieldNo = 0;
};
ReportContext& Report();

// The program's report table.
cl::TTable& ReportTable();
// Paradox, or dBASE when the default driver is DBASE; replaces an old one.
void CreateReportTable(cl::TTable& t);
// Closes and deletes the report table.
void DropReportTable(cl::TTable& t);

void SetReportContext(std::uint8_t kind, int table, int item = 0);
void ReportSuccess();
void ReportFailure(const QString& text);
QString ReportStatusText(const QString& text);
QString ReportOperationText();

void AddTableReportRow(const QString& status);
void AddIndexReportRow(const QString& status);
void AddRiReportRow(const QString& status);
void AddFieldReportRow();

// The report rows into a model for the report page's grid.
void FillReportModel(QStandardItemModel& model, cl::TTable& t);
// The save dialog's filter for the default driver.
QString ReportFileFilter();
// Copies the report table to `fileName`; raises the engine error.
void CopyReportTo(const QString& fileName);

}  // namespace wizard
