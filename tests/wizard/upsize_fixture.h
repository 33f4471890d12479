/*
 * Builds, for each whole-run test, a temporary folder of Paradox source tables with value checks
 * and links, along with aliases for Paradox, dBase and SQLite targets, plus a PostgreSQL alias
 * when the cluster's state file is named. It then shows the wizard window. SetUp writes the
 * session configuration and environment first, then calls the overridable makeRunTables, then
 * opens the window, so tables must exist before the wizard lists them. Helpers drive the pages by
 * clicking, read the report model and the last run's move order, and read the SQLite target back
 * with the library itself.
 */
#pragma once
// The fixture of the whole-run tests: a folder of related Paradox tables (a master and its dependent, a chain of three, two tables that are
// masters of each other, an independent table) into SQLite and into a
// Paradox folder, checked on the target with the target's own reader, and
// the report rows in the order the run wrote them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sqlite3.h>

#include "classlib/data/ttable.h"
#include "classlib/ui/application.h"
#include "classlib/ui/dialogs.h"
#include "engine/config.h"
#include "engine/services/internal.h"
#include "engine/services/services.h"
#include "wizard/databases.h"
#include "wizard/mappings.h"
#include "wizard/report.h"
#include "wizard/run.h"
#include "wizard/smalldialogs.h"
#include "wizard/upsizingform.h"
#include "tests/wizard/pg_query.h"
#include "tests/wizard/wizard_window.h"

using namespace wizard;
namespace svc = engine::services;

namespace {

// The checks of the meter tables the run tests move: WHO must be given,
// READING may not be negative.
[[maybe_unused]] inline std::vector<engine::ValCheck> MeterChecks() {
    // WHO is required and READING has a minimum of 0.
    engine::ValCheck who;
    who.field = "WHO";
    who.required = true;
    engine::ValCheck reading;
    reading.field = "READING";
    reading.minimum = 0.0;
    return {who, reading};
}

// SetUp calls this before anything else, so the application exists before any widget is made.
QApplication& app() { return wizardtest::App(); }

// A failing status records a fatal failure carrying the engine's last error message. Because the
// assertion sits in this helper, it ends only the helper, and the caller carries on.
void ok(svc::Status st) { ASSERT_EQ(st, 0) << svc::lastErrorMessage(); }

// Field numbers are 1-based and follow the order of defs; the table is always of type PARADOX.
svc::TableCreateDesc desc(const char* name, const std::vector<engine::FieldDef>& defs) {
    svc::TableCreateDesc d;
    svc::copyText(d.tableName, sizeof d.tableName, name);
    svc::copyText(d.tableType, sizeof d.tableType, "PARADOX");
    for (std::size_t i = 0; i < defs.size(); ++i)
        d.fields.push_back(svc::detail::describeField(defs[i], "PARADOX", static_cast<std::uint16_t>(i + 1)));
    return d;
}
// The name serves as both the name and the tag, and a primary key is also made unique.
svc::IndexDesc key(std::initializer_list<std::uint16_t> fields, bool primary = false, const char* name = "") {
    svc::IndexDesc ix;
    svc::copyText(ix.name, sizeof ix.name, name);
    svc::copyText(ix.tagName, sizeof ix.tagName, name);
    ix.primary = primary;
    ix.unique = primary;
    for (auto f : fields) ix.keyFields[ix.keyFieldCount++] = f;
    return ix;
}

// Adds one link through a restructure: field `field` of this table refers to field 1 of the
// master, which is given by its file name.
void addLink(svc::DbHandle db, const char* table, const char* name, const char* master, std::uint16_t field) {
    svc::TableCreateDesc change;
    svc::copyText(change.tableName, sizeof change.tableName, table);
    svc::copyText(change.tableType, sizeof change.tableType, "PARADOX");
    svc::LinkDesc l;
    svc::copyText(l.name, sizeof l.name, name);
    svc::copyText(l.linkedTable, sizeof l.linkedTable, master);
    l.keyFieldCount = 1;
    l.thisKeys[0] = field;
    l.otherKeys[0] = 1;
    change.links.push_back(l);
    change.linkOps.push_back(svc::CreateOp::Add);
    ok(svc::api().restructure(db, &change));
}

// Values go in by position. A row shorter than the table leaves the remaining fields unset, and a
// null QVariant leaves that field blank.
void fill(const QString& path, const std::vector<std::vector<QVariant>>& rows) {
    cl::TTable t;
    t.SetTableType(cl::ttParadox);
    t.SetTableName(path);
    t.Open();
    for (const auto& r : rows) {
        t.Append();
        for (int f = 0; f < static_cast<int>(r.size()); ++f) t.Fields(f).SetValue(r[static_cast<std::size_t>(f)]);
        t.Post();
    }
    t.Close();
}

// These are the eight files that makeTables creates, listed in sorted order.
const QStringList kTables = {"chain_a.db", "chain_b.db", "chain_c.db", "customer.db", "orders.db",
                             "solo.db",    "x1.db",      "x2.db"};

class Upsize : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        ASSERT_TRUE(dir_.isValid());
        src_ = dir_.filePath(QStringLiteral("src"));
        dst_ = dir_.filePath(QStringLiteral("dst"));
        lite_ = dir_.filePath(QStringLiteral("lite.sqlite"));
        QDir().mkpath(src_);
        QDir().mkpath(dst_);
        auto& cfg = engine::sessionConfig();
        // The configuration is reset before any alias is written, so nothing is left from a
        // previous test.
        cfg = engine::ConfigTree::defaults();
        wizardtest::SetAlias(cfg, "SRC", "STANDARD", src_.toStdString());
        wizardtest::SetAlias(cfg, "TGT", "STANDARD", dst_.toStdString());
        dbf_ = dir_.filePath(QStringLiteral("dbf"));
        QDir().mkpath(dbf_);
        wizardtest::SetAlias(cfg, "DBT", "STANDARD", dbf_.toStdString());
        // DBASE is set as DBT's default driver, so tables created there are dBase rather than
        // Paradox.
        cfg.setValue("\\DATABASES\\DBT\\DB OPEN", "DEFAULT DRIVER", "DBASE");
        wizardtest::SetAlias(cfg, "LITE", "SQLITE", lite_.toStdString());
        // The private PostgreSQL cluster of the test run, when there is one.
        if (const char* state = std::getenv("CORVANE_PG_STATE")) {
            std::ifstream in(state);
            std::string line;
            while (std::getline(in, line))
                if (auto eq = line.find('='); eq != std::string::npos) pg_[line.substr(0, eq)] = line.substr(eq + 1);
            pg_["PGDATABASE"] = pgOwnDatabase(pg_);
            cfg.setValue("\\DATABASES\\PG\\DB INFO", "TYPE", "PGSQL");
            cfg.setValue("\\DATABASES\\PG\\DB OPEN", "SERVER NAME", pg_["PGHOST"]);
            cfg.setValue("\\DATABASES\\PG\\DB OPEN", "PORT", pg_["PGPORT"]);
            cfg.setValue("\\DATABASES\\PG\\DB OPEN", "DATABASE NAME", pg_["PGDATABASE"]);
            cfg.setValue("\\DATABASES\\PG\\DB OPEN", "USER NAME", pg_["PGUSER"]);
        }
        qputenv("CORVANE_ENGINE_CONFIG", dir_.filePath(QStringLiteral("engine.cfg")).toUtf8());
        // The runs keep the rows they set aside under the user's data folder.
        qputenv("XDG_DATA_HOME", dir_.filePath(QStringLiteral("data")).toUtf8());
        // This is a virtual call, made after the configuration is complete and before the window
        // opens.
        makeRunTables();
        wizardtest::ShowWizard(script_, scope_, form_);
    }
    void TearDown() override {
        wizardtest::CloseWizard(script_, scope_, form_);
    }
    // The source tables of the run; a test of other tables makes its own.
    virtual void makeRunTables() { makeTables(); }

    void makeTables() {
        using engine::FieldType;
        svc::DbHandle db = nullptr;
        ok(svc::api().openDatabase(src_.toStdString().c_str(), nullptr, &db));
        // The data goes in before the links are added, and every dependent value already has its
        // master row: orders' CUST values 1, 2, 2 exist in customer, and chain_b's UP 1 exists in
        // chain_c.
        auto customer = desc("customer", {{"CUST", FieldType::Long, 0, true}, {"NAME", FieldType::Alpha, 20}});
        customer.indexes.push_back(key({1}, true));
        ok(svc::api().createTable(db, false, &customer));
        auto orders = desc("orders", {{"ID", FieldType::Long, 0, true},
                                      {"CUST", FieldType::Long, 0},
                                      {"AMOUNT", FieldType::Number, 0}});
        orders.indexes.push_back(key({1}, true));
        orders.indexes.push_back(key({2}, false, "BYCUST"));
        svc::ValCheckDesc c;
        c.fieldNum = 3;
        c.hasMinimum = true;
        c.minimum = 0.0;
        // The check is on field 3, AMOUNT; order 12 holds 0.0, exactly at the minimum.
        orders.valChecks.push_back(c);
        ok(svc::api().createTable(db, false, &orders));
        for (const char* t : {"chain_a", "chain_b", "chain_c", "x1", "x2"}) {
            auto d = desc(t, {{"ID", FieldType::Long, 0, true}, {"UP", FieldType::Long, 0}});
            d.indexes.push_back(key({1}, true));
            ok(svc::api().createTable(db, false, &d));
        }
        auto solo = desc("solo", {{"ID", FieldType::Long, 0}, {"TXT", FieldType::Alpha, 10}});
        ok(svc::api().createTable(db, false, &solo));
        fill(src_ + "/customer.db", {{1, "Ann"}, {2, "O'Neil"}});
        fill(src_ + "/orders.db", {{10, 1, 5.5}, {11, 2, 7.0}, {12, 2, 0.0}});
        fill(src_ + "/chain_c.db", {{1, QVariant()}});
        fill(src_ + "/chain_b.db", {{1, 1}});
        fill(src_ + "/chain_a.db", {{1, 1}});
        fill(src_ + "/x1.db", {{1, QVariant()}});
        fill(src_ + "/x2.db", {{1, QVariant()}});
        fill(src_ + "/solo.db", {{1, "one"}, {2, "two"}, {3, "three"}});
        addLink(db, "orders", "ordcust", "customer.db", 2);
        addLink(db, "chain_a", "atob", "chain_b.db", 2);
        addLink(db, "chain_b", "btoc", "chain_c.db", 2);
        // x1 and x2 each link to the other, so each is both master and dependent.
        addLink(db, "x1", "x1x2", "x2.db", 2);
        addLink(db, "x2", "x2x1", "x1.db", 2);
        ok(svc::api().closeDatabase(&db));
    }

    void click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
    // The list is scrolled so the item's rectangle is visible before its centre is clicked. A
    // missing text fails the helper before any click is made.
    void chooseRow(QListWidget* list, const QString& text) {
        const auto found = list->findItems(text, Qt::MatchExactly);
        ASSERT_FALSE(found.isEmpty()) << text.toStdString();
        QListWidgetItem* item = found.first();
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    }
    // Page 0 chooses the source, 1 the target, 2 the tables and 3 the status. Each table is chosen
    // and moved across on its own before Next is pressed.
    void toStatusPage(const QString& target, const QStringList& tables) {
        chooseRow(form_->SrcAliasLBox, QStringLiteral("SRC"));
        click(form_->NextBtn);
        ASSERT_EQ(form_->CurrentPage(), 1);
        chooseRow(form_->TgtAliasLBox, target);
        click(form_->NextBtn);
        ASSERT_EQ(form_->CurrentPage(), 2);
        for (const auto& t : tables) {
            chooseRow(form_->TblLeftLBox, t);
            click(form_->TblIncBtn);
        }
        click(form_->NextBtn);
        ASSERT_EQ(form_->CurrentPage(), 3);
    }
    // The report page's rows, each as its seven cells joined by "|".
    QStringList report() {
        QStringList out;
        auto* m = form_->RptReportModel;
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList cells;
            // The cell count comes from the model's columnCount, and every cell is assumed to have
            // an item.
            for (int c = 0; c < m->columnCount(); ++c) cells << m->item(r, c)->text();
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }
    // The prefix is used as a regular expression, so a '.' in "orders.db" matches any character.
    QStringList rowsOf(const QString& prefix) { return report().filter(QRegularExpression("^" + prefix)); }
    QString movedNames() {
        QStringList names;
        // LastRunMoveOrder gives indexes into TableMappings(); the target names are joined with
        // commas in that order.
        for (int i : LastRunMoveOrder()) names << TableMappings()[static_cast<std::size_t>(i)].TargetName;
        return names.join(QLatin1Char(','));
    }

    // Everything the fixture makes lives under this folder, which disappears with the fixture.
    QTemporaryDir dir_;
    QString src_, dst_, lite_, dbf_;
    std::map<std::string, std::string> pg_;
    // ShowWizard fills these three and CloseWizard releases them.
    std::shared_ptr<cl::ScriptedDialogs> script_;
    std::unique_ptr<cl::DialogPortScope> scope_;
    std::unique_ptr<TUpsizingForm> form_;
};

// Runs one query on the SQLite file and gives its rows, cells joined by "|".
[[maybe_unused]] QStringList sqlite(const QString& file, const char* query) {
    sqlite3* db = nullptr;
    QStringList out;
    // The file is opened read-only. A failed open gives a single "cannot open" row, and a failed
    // prepare gives the error message as the only row.
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // A failed open can still leave a handle, which sqlite3_close frees.
        sqlite3_close(db);
        return {QStringLiteral("cannot open")};
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, query, -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            QStringList cells;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                if (sqlite3_column_type(st, c) == SQLITE_FLOAT) {
                    // The library's own text of a double keeps 15 digits; where
                    // that does not read back as the same double, the shortest
                    // text that does shows whether every bit arrived.
                    const double d = sqlite3_column_double(st, c);
                    const QString own = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
                    bool ok = false;
                    if (own.toDouble(&ok) == d && ok) {
                        cells << own;
                    } else {
                        char buf[32];
                        // Without a format, to_chars writes the shortest text that reads back as
                        // the same double, and 32 bytes hold any double.
                        const auto r = std::to_chars(buf, buf + sizeof buf, d);
                        cells << QString::fromLatin1(buf, static_cast<int>(r.ptr - buf));
                    }
                    continue;
                }
                const auto* t = sqlite3_column_text(st, c);
                // A null cell is shown as the text NULL.
                cells << (t ? QString::fromUtf8(reinterpret_cast<const char*>(t)) : QStringLiteral("NULL"));
            }
            out << cells.join(QLatin1Char('|'));
        }
    } else {
        out << QString::fromUtf8(sqlite3_errmsg(db));
    }
    // Finalizing a statement that was never prepared (nullptr) does nothing.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

}  // namespace
