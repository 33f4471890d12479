/*
 * Writes and shows the upsizing report, an engine table with seven string fields in the session's
 * private directory that gets one row per run step or per field. SetReportContext records in the
 * shared ReportContext which kind of step, which table and which item the run is at. ReportSuccess
 * and ReportFailure then choose a row writer by that kind. Each writer finds its mapping by index
 * and writes nothing when the index is out of range. FillReportModel reads the rows back for the
 * grid, and CopyReportTo copies the table, with the run's side files, to a folder the user picks.
 */
#include "wizard/report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardItemModel>

#include "engine/session.h"
#include "wizard/databases.h"
#include "wizard/mappings.h"
#include "wizard/run.h"
#include "wizard/sqltext.h"
#include "wizard/strings.h"

namespace wizard {
namespace {

QString q(const char* s) { return QString::fromUtf8(s); }
bool is(const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }
// The report's format follows the default driver: dBASE when it is DBASE, Paradox otherwise.
// CreateReportTable and CopyReportTo both use this test, so they always agree on the format.
bool dbaseReport() { return is(Db().DefaultDriver, "DBASE"); }

QString reportPath() {
    return QDir(QString::fromStdString(engine::privateDirectory())).filePath(Str(5815));
}

const TableMapping* mapping(int i) {
    auto& maps = TableMappings();
    // A stale context index gives nullptr, and the writers then drop the row instead of indexing
    // past the vector.
    if (i < 0 || i >= static_cast<int>(maps.size())) return nullptr;
    return &maps[static_cast<std::size_t>(i)];
}

// Field sizes in bytes. The names hold a table's whole name (a folder's
// tables take up to 250 bytes); Status a failure's cause with the counts
// and the side tables' names.
constexpr int kSizes[7] = {31, 31, 254, 31, 254, 31, 254};

// At most `bytes` bytes of UTF-8, cut on a character.
QString fit(const QString& text, int bytes) {
    QString out = text;
    while (out.toUtf8().size() > bytes) out.chop(out.size() >= 2 && out.at(out.size() - 1).isLowSurrogate() ? 2 : 1);
    return out;
}

void writeRow(const QString& object, const QString& operation, const QString& oldName, const QString& oldType,
              const QString& newName, const QString& newType, const QString& status) {
    cl::TTable& t = ReportTable();
    if (!t.Active()) t.Open();
    t.Append();
    const QString values[] = {object, operation, oldName, oldType, newName, newType, status};
    // The field names come from the same Str(5700 + f) entries CreateReportTable uses, and each
    // value is cut to its field's size.
    for (int f = 0; f < 7; ++f) t.FieldByName(Str(5700 + f)).SetAsString(fit(values[f], kSizes[f]));
    t.Post();
}

// A name as the target keeps it: a server may fold the letter case of
// names its SQL text writes plain.
QString keptName(const QString& name) {
    // Only category 3 targets pass through ServerName; every other target keeps the name as the
    // user wrote it.
    if (Db().TargetDriverCategory != 3) return name;
    return ServerName(SqlDialect::Current(), name);
}

QString sourceTableName(const TableMapping& m) { return q(m.SourceProps.tableName); }

}  // namespace

ReportContext& Report() {
    static ReportContext c;
    return c;
}

cl::TTable& ReportTable() {
    static cl::TTable t;
    return t;
}

void CreateReportTable(cl::TTable& t) {
    // Any earlier report is dropped first, so each created table starts empty. Code page 65001 is
    // UTF-8, which matches the byte counting in fit.
    DropReportTable(t);
    t.SetTableType(dbaseReport() ? cl::ttDBase : cl::ttParadox);
    t.SetTableName(reportPath());
    t.FieldDefs.Clear();
    for (int f = 0; f < 7; ++f) t.FieldDefs.Add(Str(5700 + f), cl::ftString, kSizes[f], false);
    t.SetCodePage(65001);
    t.CreateTable();
    t.Open();
}

void DropReportTable(cl::TTable& t) {
    if (t.Active()) t.Close();
    // An empty name means the table was never set up. Exists keeps DeleteTable from running on a
    // file that is already gone.
    if (!t.TableName().isEmpty() && t.Exists()) t.DeleteTable();
}

void SetReportContext(std::uint8_t kind, int table, int item) {
    auto& c = Report();
    c.ReportKind = kind;
    c.ReportTableNo = table;
    // Only the item index of the given kind is overwritten; the others keep their earlier values,
    // and table-level kinds ignore item.
    if (kind == rkCreateIndex) c.ReportIndexNo = item;
    if (kind == rkCreateRi) c.ReportRiNo = item;
    if (kind == rkField) c.ReportFieldNo = item;
}

QString ReportStatusText(const QString& text) { return text.isEmpty() ? Str(5800) : text; }

QString ReportOperationText() {
    switch (Report().ReportKind) {
    case rkCreateTable: return Str(5802);
    case rkCreateForeignKey: return Str(5803);
    case rkCreateIndex: return Str(5804);
    case rkCreateRi: return Str(5819);
    case rkMoveData: return Str(5805);
    default: return {};
    }
}

void ReportSuccess() {
    switch (Report().ReportKind) {
    // An empty status becomes the success text through ReportStatusText. Move, foreign-key and
    // create-table steps all fall to the table row.
    case rkCreateIndex: AddIndexReportRow({}); break;
    case rkCreateRi: AddRiReportRow({}); break;
    case rkField: AddFieldReportRow(); break;
    default: AddTableReportRow({}); break;
    }
}

void ReportFailure(const QString& text) {
    switch (Report().ReportKind) {
    case rkCreateIndex: AddIndexReportRow(text); break;
    case rkCreateRi: AddRiReportRow(text); break;
    // Field rows have no failure form, so a failure under rkField writes nothing.
    case rkField: break;
    default: AddTableReportRow(text); break;
    }
}

void AddTableReportRow(const QString& status) {
    const TableMapping* m = mapping(Report().ReportTableNo);
    if (!m) return;
    writeRow(Str(5806), ReportOperationText(), sourceTableName(*m), Db().SourceDbType, keptName(m->TargetName),
             Db().TargetDriverType, ReportStatusText(status));
}

void AddIndexReportRow(const QString& status) {
    const TableMapping* m = mapping(Report().ReportTableNo);
    const int k = Report().ReportIndexNo;
    // Both index vectors are bounds-checked, so the row does not depend on their counts matching.
    if (!m || k < 0 || k >= static_cast<int>(m->TargetIndexes.size()) || k >= static_cast<int>(m->SourceIndexes.size()))
        return;
    // Tag names, and the expression type Str(5809), are shown only on a side that is a dBASE
    // desktop driver. Any other side shows the plain index name and Str(5810).
    const bool srcTags = Db().SourceDriverCategory == 1 && is(Db().DefaultDriver, "DBASE");
    const bool dstTags = Db().TargetDriverCategory == 1 && is(Db().TargetTableType, "DBASE");
    const auto& si = m->SourceIndexes[static_cast<std::size_t>(k)];
    const auto& ti = m->TargetIndexes[static_cast<std::size_t>(k)];
    const QString oldType = srcTags && si.expression ? Str(5809) : Str(5810);
    const QString newType = dstTags && ti.expression ? Str(5809) : Str(5810);
    writeRow(Str(5807), ReportOperationText(), q(srcTags ? si.tagName : si.name), oldType,
             q(dstTags ? ti.tagName : ti.name), newType, ReportStatusText(status));
}

void AddRiReportRow(const QString& status) {
    const TableMapping* m = mapping(Report().ReportTableNo);
    const int k = Report().ReportRiNo;
    if (!m || k < 0 || k >= static_cast<int>(m->Links.size())) return;
    const QString name = q(m->Links[static_cast<std::size_t>(k)].name);
    // A link keeps its name in the target, so the same name fills both the old and the new
    // columns.
    writeRow(Str(5818), ReportOperationText(), name, Str(5810), name, Str(5810), ReportStatusText(status));
}

void AddFieldReportRow() {
    const TableMapping* m = mapping(Report().ReportTableNo);
    const int k = Report().ReportFieldNo;
    if (!m || k < 0 || k >= static_cast<int>(m->TargetFields.size()) || k >= static_cast<int>(m->SourceFields.size()))
        return;
    const auto& sf = m->SourceFields[static_cast<std::size_t>(k)];
    const auto& tf = m->TargetFields[static_cast<std::size_t>(k)];
    // The old name joins the source table's name and the field's name with Str(5811); the
    // operation and the status are both Str(5100).
    writeRow(Str(5808), Str(5100), sourceTableName(*m) + Str(5811) + q(sf.name), SourceTypeName(*m, sf.type),
             keptName(q(tf.name)), TargetTypeName(tf.type), Str(5100));
}

void FillReportModel(QStandardItemModel& model, cl::TTable& t) {
    model.clear();
    QStringList headers;
    for (int f = 0; f < 7; ++f) headers << Str(5700 + f);
    model.setHorizontalHeaderLabels(headers);
    // The headers are set even when the table is closed, so the grid shows empty columns rather
    // than none.
    if (!t.Active()) return;
    for (t.First(); !t.Eof(); t.Next()) {
        QList<QStandardItem*> row;
        for (int f = 0; f < 7; ++f) row << new QStandardItem(t.Fields(f).AsString());
        model.appendRow(row);
    }
}

QString ReportFileFilter() {
    if (is(Db().DefaultDriver, "DBASE")) return Str(5812);
    if (is(Db().DefaultDriver, "PARADOX")) return Str(5813);
    return Str(5814);
}

void CopyReportTo(const QString& fileName) {
    cl::TTable& t = ReportTable();
    // Flushing lets the copy see rows still held in the open table's buffers.
    if (t.Active()) t.FlushBuffers();
    svc::DbHandle db = nullptr;
    // A separate database handle on the private directory copies the table named Str(5815), the
    // same file name reportPath builds. The error text is read before closeDatabase runs, so the
    // close cannot replace it.
    Check(svc::api().openDatabase(engine::privateDirectory().c_str(), nullptr, &db));
    const svc::Status st = svc::api().copyTable(db, true, Str(5815).toStdString().c_str(),
                                                 dbaseReport() ? "DBASE" : "PARADOX", fileName.toStdString().c_str());
    const std::string message = svc::lastErrorMessage();
    svc::api().closeDatabase(&db);
    if (st != 0) throw engine::EngineError(st, message);
    // The rows the run set aside go beside the copy, so that the report and
    // the rows it names travel together. Protected tables stay protected.
    const QDir beside = QFileInfo(fileName).absoluteDir();
    for (const QString& file : RunSideFiles()) {
        const QString to = beside.filePath(QFileInfo(file).fileName());
        // A file already at the destination is skipped, because removing it would delete the
        // source before the copy.
        if (QFileInfo(file).absoluteFilePath() == QFileInfo(to).absoluteFilePath()) continue;
        // QFile::copy does not overwrite an existing file, so the old one is removed first.
        QFile::remove(to);
        if (!QFile::copy(file, to))
            throw engine::EngineError(engine::status::WriteFailed,
                                      (QStringLiteral("%1: cannot be copied to %2").arg(file, to)).toStdString());
    }
}

}  // namespace wizard
