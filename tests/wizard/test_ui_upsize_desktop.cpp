// Whole runs into desktop folders read back by independent readers (dbfread
// for dBASE, pxlib for Paradox), and the report copied to a file.
#include <QProcess>
extern "C" {
#include <paradox.h>
}

#include "tests/wizard/upsize_fixture.h"

namespace {

// A dBASE table as dbfread sees it: "NAME:TYPE" of each field, then each
// record's values joined by "|".
QStringList dbfread(const QString& file) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),  // the system Python holds Debian's dbfread
            {QStringLiteral("-c"),
             QStringLiteral("import sys, dbfread\n"
                            "t = dbfread.DBF(sys.argv[1], load=True)\n"
                            "print(' '.join(f.name + ':' + f.type for f in t.fields))\n"
                            "for r in t.records: print('|'.join(str(v) for v in r.values()))\n"),
             file});
    if (!p.waitForFinished(30000)) return {QStringLiteral("dbfread did not finish")};
    const QString out = QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A Paradox table as pxlib sees it: its field names and record count.
QString pxread(const QString& file) {
    pxdoc_t* doc = PX_new();
    if (PX_open_file(doc, QFile::encodeName(file).constData()) != 0) {
        PX_delete(doc);
        return QStringLiteral("cannot open");
    }
    QStringList names;
    pxfield_t* fields = PX_get_fields(doc);
    for (int i = 0; i < PX_get_num_fields(doc); ++i) names << QString::fromLatin1(fields[i].px_fname);
    const QString out = names.join(QLatin1Char(',')) + QLatin1Char('/') + QString::number(PX_get_num_records(doc));
    PX_close(doc);
    PX_delete(doc);
    return out;
}

TEST_F(Upsize, IntoDbaseFolderReadByDbfread) {
    toStatusPage(QStringLiteral("DBT"), {"customer.db", "orders.db", "solo.db", "chain_a.db", "chain_b.db",
                                         "chain_c.db"});
    click(form_->UpsizeBtn);
    ASSERT_EQ(form_->CurrentPage(), 7);
    EXPECT_EQ(movedNames(), QStringLiteral("chain_c,customer,orders,solo,chain_b,chain_a"));
    const QStringList rows = report();
    EXPECT_EQ(rowsOf("Table\\|Move Data.*Success$").size(), 6) << rows.join("\n").toStdString();
    EXPECT_TRUE(rows.contains("Table|Create Table|orders.db|STANDARD|orders|STANDARD|Success"))
        << rows.join("\n").toStdString();
    const QStringList orders = dbfread(QDir(dbf_).filePath(QStringLiteral("orders.dbf")));
    ASSERT_EQ(orders.size(), 4) << orders.join("\n").toStdString();
    EXPECT_TRUE(orders[0].startsWith("ID:")) << orders[0].toStdString();
    EXPECT_TRUE(orders[0].contains("CUST:") && orders[0].contains("AMOUNT:")) << orders[0].toStdString();
    EXPECT_TRUE(orders[1].startsWith("10|1|5.5")) << orders[1].toStdString();
    const QStringList customer = dbfread(QDir(dbf_).filePath(QStringLiteral("customer.dbf")));
    ASSERT_EQ(customer.size(), 3) << customer.join("\n").toStdString();
    EXPECT_EQ(customer[2], QStringLiteral("2|O'Neil"));
    EXPECT_EQ(dbfread(QDir(dbf_).filePath(QStringLiteral("solo.dbf"))).size(), 4);
}

// A key of two fields becomes one dBASE key expression, and the report
// says so.
TEST_F(Upsize, ATwoFieldKeyIsReportedAsAnExpressionOnDbase) {
    svc::DbHandle db = nullptr;
    ok(svc::api().openDatabase(src_.toStdString().c_str(), nullptr, &db));
    svc::IndexDesc ix = key({2, 3}, false, "BYBOTH");
    ok(svc::api().addIndex(db, nullptr, "orders.db", "PARADOX", &ix, nullptr));
    ok(svc::api().closeDatabase(&db));
    toStatusPage(QStringLiteral("DBT"), {"customer.db", "orders.db"});
    click(form_->UpsizeBtn);
    ASSERT_EQ(form_->CurrentPage(), 7);
    const QStringList rows = report();
    EXPECT_TRUE(rows.contains("Index|Create Index|BYBOTH|Normal|BYBOTH|Expression|Success")) << rows.join("\n").toStdString();
    EXPECT_TRUE(rows.contains("Index|Create Index|BYCUST|Normal|BYCUST|Normal|Success")) << rows.join("\n").toStdString();
}

TEST_F(Upsize, IntoParadoxFolderReadByPxlib) {
    toStatusPage(QStringLiteral("TGT"), kTables);
    script_->expectMessage(cl::IDOK, QStringLiteral("2 tables contain circular"));
    click(form_->UpsizeBtn);
    ASSERT_EQ(form_->CurrentPage(), 7);
    EXPECT_EQ(pxread(dst_ + "/orders.db"), QStringLiteral("ID,CUST,AMOUNT/3"));
    EXPECT_EQ(pxread(dst_ + "/customer.db"), QStringLiteral("CUST,NAME/2"));
    EXPECT_EQ(pxread(dst_ + "/chain_a.db"), QStringLiteral("ID,UP/1"));
    EXPECT_EQ(pxread(dst_ + "/x1.db"), QStringLiteral("ID,UP/0"));
    // Integrity rules for the dependents whose masters came along.
    EXPECT_EQ(rowsOf("Referential Integrity\\|Create Referential Integrity.*Success$").size(), 5)
        << report().join("\n").toStdString();
}

// The report copied to a file of the user's choice, and a copy that cannot
// be made told in a box with the report left as it is.
TEST_F(Upsize, ReportCopiedToAFile) {
    toStatusPage(QStringLiteral("TGT"), {"solo.db"});
    click(form_->UpsizeBtn);
    ASSERT_EQ(form_->CurrentPage(), 7);
    const QString file = dir_.filePath(QStringLiteral("myreport.db"));
    script_->expectSave(file);
    click(form_->RptWriteBtn);
    EXPECT_EQ(pxread(file), QStringLiteral("Object,Operation,OldName,OldType,NewName,NewType,Status/4"));
    EXPECT_EQ(script_->asked().back().filter, QStringLiteral("Paradox Tables|*.db"));
    script_->expectSave(dir_.filePath(QStringLiteral("no/such/folder/r.db")));
    script_->expectMessage(cl::IDOK);
    click(form_->RptWriteBtn);
    EXPECT_EQ(form_->RptReportModel->rowCount(), 4);
}

}  // namespace
