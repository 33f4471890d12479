// Whole upsizing runs through the wizard window into SQLite and a Paradox
// folder, checked with the target's own reader, and the report rows in the
// order the run wrote them.
#include "engine/session.h"
#include "tests/wizard/upsize_fixture.h"

namespace {

TEST_F(Upsize, IntoSqliteMastersFirstCircularPairReported) {
    toStatusPage(QStringLiteral("LITE"), kTables);
    // 8 tables, 8 indexes in all (one primary each but solo, and BYCUST).
    int indexes = 0;
    for (const auto& m : TableMappings()) indexes += static_cast<int>(m.TargetIndexes.size());
    script_->expectMessage(cl::IDOK, QStringLiteral("2 tables contain circular referential integrity constraints"));
    click(form_->UpsizeBtn);
    ASSERT_EQ(form_->CurrentPage(), 7);
    // The gauge's maximum is 26 per table plus 5 per index, with the index count summed from the
    // mappings above; with the 8 indexes the comment counts, that is 8*26 + 5*8 = 208 + 40 = 248.
    EXPECT_EQ(form_->PrgPercentGauge->maximum(), 8 * 26 + 5 * indexes);
    // The run's last progress equals the maximum, so the gauge is filled exactly, neither short of
    // its end nor past it.
    EXPECT_EQ(LastRunProgress(), form_->PrgPercentGauge->maximum());
    // One pass each for the chain; customer before orders; the pair not at all.
    const QString order = movedNames();
    // The order is compared as one exact string, so any table moved twice, moved early, or moved
    // from the circular pair fails here.
    EXPECT_EQ(order, QStringLiteral("chain_c,customer,orders,solo,chain_b,chain_a")) << order.toStdString();

    const QStringList rows = report();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.first(), QStringLiteral("Table|Create Table|chain_a.db|STANDARD|chain_a|SQLITE|Success"));
    EXPECT_EQ(rowsOf("Table\\|Create Table").size(), 8);
    EXPECT_EQ(rowsOf("Table\\|Create Foreign Key").size(), 8);
    // rowsOf takes a pattern with escaped pipes; the two circular tables are the ones whose names
    // begin with x, and their Move Data rows carry the circular message instead of Success.
    const QStringList circular = rowsOf("Table\\|Move Data\\|x");
    ASSERT_EQ(circular.size(), 2);
    EXPECT_TRUE(circular[0].endsWith("|Table contains circular referential integrity constraints"));
    // Six successful moves: the 8 created tables less the 2 of the circular pair.
    EXPECT_EQ(rowsOf("Table\\|Move Data.*Success$").size(), 6);
    EXPECT_EQ(rowsOf("Index\\|Create Index.*Success$").size(), indexes);
    EXPECT_TRUE(rows.contains("Field|N/A|orders.db:AMOUNT|NUMBER|AMOUNT|DOUBLE|N/A"));
    EXPECT_TRUE(rows.contains("Index|Create Index|BYCUST|Normal|BYCUST|Normal|Success"));
    // An unnamed Paradox primary index is named after its table and id.
    EXPECT_TRUE(rows.contains("Index|Create Index||Normal|customer0|Normal|Success")) << rows.join("\n").toStdString();
    EXPECT_EQ(rowsOf("Field").size(), 17);
    // The steps come in phase order: creates, keys, moves, indexes, fields.
    EXPECT_LT(rows.indexOf(rowsOf("Table\\|Create Foreign Key").first()),
              rows.indexOf(rowsOf("Table\\|Move Data").first()));
    EXPECT_LT(rows.indexOf(rowsOf("Index").last()), rows.indexOf(rowsOf("Field").first()));

    EXPECT_EQ(sqlite(lite_, "SELECT count(*) FROM customer"), QStringList{"2"});
    EXPECT_EQ(sqlite(lite_, "SELECT ID, CUST, AMOUNT FROM orders ORDER BY ID"),
              (QStringList{"10|1|5.5", "11|2|7.0", "12|2|0.0"}));
    EXPECT_EQ(sqlite(lite_, "SELECT NAME FROM customer WHERE CUST=2"), QStringList{"O'Neil"});
    EXPECT_EQ(sqlite(lite_, "SELECT count(*) FROM solo"), QStringList{"3"});
    // x1 was created but is empty, because its data was never moved.
    EXPECT_EQ(sqlite(lite_, "SELECT count(*) FROM x1"), QStringList{"0"});
    EXPECT_EQ(sqlite(lite_, "SELECT \"table\", \"from\" FROM pragma_foreign_key_list('orders')"),
              QStringList{"customer|CUST"});
    EXPECT_EQ(sqlite(lite_, "SELECT \"notnull\" FROM pragma_table_info('customer') WHERE name='CUST'"),
              QStringList{"1"});
    const QStringList ddl = sqlite(lite_, "SELECT sql FROM sqlite_master WHERE name='orders'");
    ASSERT_EQ(ddl.size(), 1);
    // The orders table's range check must arrive as a CHECK clause in the SQLite DDL, not only as
    // a report row.
    EXPECT_TRUE(ddl[0].contains("CHECK(AMOUNT>=0)")) << ddl[0].toStdString();
    EXPECT_FALSE(sqlite(lite_, "SELECT name FROM pragma_index_list('orders')").isEmpty());
}

TEST_F(Upsize, IntoParadoxFolderWithLinksAndIndexes) {
    // No table of the circular pair is chosen, so no circular message is scripted for this run.
    toStatusPage(QStringLiteral("TGT"), {"customer.db", "orders.db", "solo.db"});
    click(form_->UpsizeBtn);
    ASSERT_EQ(form_->CurrentPage(), 7);
    EXPECT_EQ(movedNames(), QStringLiteral("customer,orders,solo"));
    const QStringList rows = report();
    EXPECT_EQ(rowsOf("Table\\|Move Data.*Success$").size(), 3) << rows.join("\n").toStdString();
    EXPECT_EQ(rowsOf("Referential Integrity\\|Create Referential Integrity\\|ordcust.*Success$").size(), 1)
        << rows.join("\n").toStdString();
    cl::TTable t;
    t.SetTableType(cl::ttParadox);
    t.SetTableName(dst_ + "/orders.db");
    t.Open();
    // The Paradox copy of orders holds the same three rows the SQLite run reads back.
    EXPECT_EQ(t.RecordCount(), 3);
    t.Close();
}

// The report table is made, empty, on Next from the target page, made
// empty again on the next Next there, and dropped with the window.
TEST_F(Upsize, ReportTableLivesFromTheTargetPageToTheWindowsEnd) {
    // The report table is a fixed file name in the engine's private directory, so its existence on
    // disk is checked directly.
    const QString file = QDir(QString::fromStdString(engine::privateDirectory())).filePath(QStringLiteral("~USiz001.db"));
    chooseRow(form_->SrcAliasLBox, QStringLiteral("SRC"));
    click(form_->NextBtn);
    ASSERT_EQ(form_->CurrentPage(), 1);
    EXPECT_FALSE(QFileInfo::exists(file));
    chooseRow(form_->TgtAliasLBox, QStringLiteral("LITE"));
    click(form_->NextBtn);
    ASSERT_EQ(form_->CurrentPage(), 2);
    ASSERT_TRUE(QFileInfo::exists(file));
    ASSERT_TRUE(ReportTable().Active());
    EXPECT_EQ(ReportTable().RecordCount(), 0);
    // A row is posted here so that the second Next on the target page is seen to empty the table
    // again, the count falling from 1 back to 0.
    ReportTable().Append();
    ReportTable().FieldByName(QStringLiteral("Object")).SetAsString(QStringLiteral("Table"));
    ReportTable().Post();
    click(form_->BackBtn);
    chooseRow(form_->TgtAliasLBox, QStringLiteral("TGT"));
    click(form_->NextBtn);
    ASSERT_EQ(form_->CurrentPage(), 2);
    EXPECT_EQ(ReportTable().RecordCount(), 0);
    // Destroying the window must close the report table and delete its file.
    form_.reset();
    EXPECT_FALSE(ReportTable().Active());
    EXPECT_FALSE(QFileInfo::exists(file));
}

// Overwrite, Append and Cancel of a table that is already on the target.
TEST_F(Upsize, ExistingDesktopTableOverwriteAppendCancel) {
    // Each answer gets a fresh window and a fresh target folder, so a table appended by one pass
    // cannot change the counts of the next.
    for (int answer : {mrOk, mrIgnore, mrCancel}) {
        SCOPED_TRACE(answer);
        form_.reset();
        QDir(dst_).removeRecursively();
        QDir().mkpath(dst_);
        // The copy of solo puts a table of the same name on the target, which makes the run ask
        // its overwrite question.
        QFile::copy(src_ + "/solo.db", dst_ + "/solo.db");
        form_ = std::make_unique<TUpsizingForm>();
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
        toStatusPage(QStringLiteral("TGT"), {"solo.db"});
        bool asked = false;
        QTimer poll;
        // The question is modal and the Upsize click does not return while it is open, so a 10 ms
        // timer watches for the dialog and answers it.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (OverWriteDlg && OverWriteDlg->isVisible()) {
                asked = true;
                OverWriteDlg->done(answer);
            }
        });
        poll.start(10);
        click(form_->UpsizeBtn);
        poll.stop();
        EXPECT_TRUE(asked);
        ASSERT_EQ(form_->CurrentPage(), 7);
        cl::TTable t;
        t.SetTableType(cl::ttParadox);
        t.SetTableName(dst_ + "/solo.db");
        t.Open();
        // solo has 3 rows; Ignore appends them to the copy for 3 + 3 = 6, Ok overwrites to 3, and
        // Cancel leaves the copy's 3.
        EXPECT_EQ(t.RecordCount(), answer == mrIgnore ? 6 : 3);
        t.Close();
        const QStringList rows = report();
        // After a Cancel the report holds only the refused create, with no move rows and no field
        // rows.
        if (answer == mrCancel) {
            EXPECT_EQ(rows, QStringList{"Table|Create Table|solo.db|STANDARD|solo|STANDARD|Table by this name already "
                                        "exists, overwrite not specified"});
        } else {
            EXPECT_EQ(rowsOf("Table\\|Move Data.*Success$").size(), 1);
            // Two field rows, one for each of solo's fields.
            EXPECT_EQ(rowsOf("Field").size(), 2);
        }
    }
}

}  // namespace
