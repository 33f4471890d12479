// Walks the wizard window over a scratch folder of tables and saves a
// picture of each page: page0.png ... page7.png in the folder given.
#include <QApplication>
#include <QDir>
#include <QTableWidget>
#include <QTemporaryDir>
#include <cstdio>

#include "classlib/ui/application.h"
#include "engine/config.h"
#include "engine/services/internal.h"
#include "engine/services/services.h"
#include "wizard/smalldialogs.h"
#include "wizard/upsizingform.h"

namespace svc = engine::services;

namespace {

// Any nonzero status ends the run with exit code 1 after printing the engine's last error text, so
// no page is captured over half-built tables.
void must(svc::Status st) {
    if (st != 0) {
        std::fprintf(stderr, "%s\n", svc::lastErrorMessage().c_str());
        std::exit(1);
    }
}

// Fields are numbered from 1 in the order given, and every table gets a unique primary index on
// field 1, so the key field must come first in defs (CUST in customer, ID in orders).
svc::TableCreateDesc desc(const char* name, const std::vector<engine::FieldDef>& defs) {
    svc::TableCreateDesc d;
    svc::copyText(d.tableName, sizeof d.tableName, name);
    svc::copyText(d.tableType, sizeof d.tableType, "PARADOX");
    for (std::size_t i = 0; i < defs.size(); ++i)
        d.fields.push_back(svc::detail::describeField(defs[i], "PARADOX", static_cast<std::uint16_t>(i + 1)));
    svc::IndexDesc pk;
    pk.primary = pk.unique = true;
    pk.keyFieldCount = 1;
    pk.keyFields[0] = 1;
    d.indexes.push_back(pk);
    return d;
}

// Creates the three sample tables in dir through the engine API, opening and closing the database
// around them; any failing call exits through must().
void makeTables(const QString& dir) {
    using engine::FieldType;
    svc::DbHandle db = nullptr;
    must(svc::api().openDatabase(dir.toStdString().c_str(), nullptr, &db));
    auto customer = desc("customer", {{"CUST", FieldType::Long, 0, true}, {"NAME", FieldType::Alpha, 30}});
    must(svc::api().createTable(db, false, &customer));
    auto orders = desc("orders", {{"ID", FieldType::Long, 0, true}, {"CUST", FieldType::Long, 0},
                                  {"AMOUNT", FieldType::Number, 0}, {"DUE", FieldType::Date, 0}});
    svc::IndexDesc byCust;
    svc::copyText(byCust.name, sizeof byCust.name, "BYCUST");
    byCust.keyFieldCount = 1;
    // Field 2 of orders is CUST (ID is 1), so BYCUST is a secondary index on the customer number.
    byCust.keyFields[0] = 2;
    orders.indexes.push_back(byCust);
    svc::ValCheckDesc c;
    // Field 3 is AMOUNT; the check gives it a minimum of zero.
    c.fieldNum = 3;
    c.hasMinimum = true;
    c.minimum = 0.0;
    orders.valChecks.push_back(c);
    must(svc::api().createTable(db, false, &orders));
    // The third table has table and field names outside ASCII.
    auto people = desc("客户", {{"编号", FieldType::Long, 0, true}, {"名字", FieldType::Alpha, 20}});
    must(svc::api().createTable(db, false, &people));
    must(svc::api().closeDatabase(&db));
}

}  // namespace

int main(int argc, char** argv) {
    cl::GuardedApplication app(argc, argv);
    // The optional first argument is the folder the pictures go to; without it they are saved in
    // the current directory.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    // The scratch folder holds the source tables, the empty target folder and the engine config
    // file, and is removed when dir goes out of scope at the end of main.
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("tables")), dst = dir.filePath(QStringLiteral("target"));
    QDir().mkpath(src);
    QDir().mkpath(dst);
    // The config variable points into the scratch folder before the session configuration is reset
    // and changed below.
    qputenv("CORVANE_ENGINE_CONFIG", dir.filePath(QStringLiteral("engine.cfg")).toUtf8());
    auto& cfg = engine::sessionConfig();
    // Starting from the defaults, two aliases are defined: TABLES over the source folder and
    // TARGET over the empty target folder; the wizard's alias lists offer these names.
    cfg = engine::ConfigTree::defaults();
    cfg.setValue("\\DATABASES\\TABLES\\DB INFO", "TYPE", "STANDARD");
    cfg.setValue("\\DATABASES\\TABLES\\DB INFO", "PATH", src.toStdString());
    cfg.setValue("\\DATABASES\\TARGET\\DB INFO", "TYPE", "STANDARD");
    cfg.setValue("\\DATABASES\\TARGET\\DB INFO", "PATH", dst.toStdString());
    makeTables(src);

    wizard::TUpsizingForm form;
    form.show();
    // Pending events are processed first so layout and painting from the last step show in the
    // grab; each page N is saved as pageN.png in the output folder.
    auto shot = [&](int page) {
        QApplication::processEvents();
        form.grab().save(QDir(out).filePath(QStringLiteral("page%1.png").arg(page)));
    };
    shot(0);
    // Selects the TABLES alias in the source list before the first Next, so the next page works on
    // the scratch tables.
    form.SrcAliasLBox->setCurrentRow(static_cast<int>(form.SrcAliasLBox->row(form.SrcAliasLBox->findItems(QStringLiteral("TABLES"), Qt::MatchExactly).value(0))));
    form.NextBtnClick();
    form.TgtAliasLBox->setCurrentRow(static_cast<int>(form.TgtAliasLBox->row(form.TgtAliasLBox->findItems(QStringLiteral("TARGET"), Qt::MatchExactly).value(0))));
    shot(1);
    form.NextBtnClick();
    // Moves the first listed table across first, so page 2 shows a partial selection before all
    // tables are included.
    form.TblLeftLBox->setCurrentRow(0);
    form.IncludeSelectedTables();
    shot(2);
    form.IncludeAllTables();
    form.NextBtnClick();
    shot(3);
    // Picks row 2, column 1 of the modify grid and opens that item; row 2 of the field list is
    // selected only when the list has that many rows.
    form.ModTablesGrid->setCurrentCell(2, 1);
    form.ModDoItemBtnClick();
    if (form.FldNameLBox->count() > 2) form.FldNameLBox->setCurrentRow(2);
    shot(4);
    // Returns to page 3 so the same row can be opened again through column 2.
    form.ShowPage(3);
    form.ModTablesGrid->setCurrentCell(2, 2);
    form.ModDoItemBtnClick();
    shot(5);
    form.ShowPage(6);
    shot(6);
    form.ShowPage(7);
    shot(7);
    // The absolute output folder is printed to stdout so a caller can find the pictures.
    std::printf("%s\n", QDir(out).absolutePath().toLocal8Bit().constData());
    return 0;
}
