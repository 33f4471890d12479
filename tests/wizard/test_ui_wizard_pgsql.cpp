// The wizard window analysing Paradox tables towards the private PostgreSQL
// cluster: the server's driver facts, its field types on the fields page,
// table names made valid for the server, and the integrity verdicts.
#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>

#include "tests/wizard/upsize_fixture.h"

namespace {

class AnalysePg : public Upsize {
protected:
    void SetUp() override {
        if (!std::getenv("CORVANE_PG_STATE")) GTEST_SKIP() << "no test cluster: run through ctest (fixture pgcluster)";
        Upsize::SetUp();
        // A mixed-case table whose name the server would fold.
        svc::DbHandle db = nullptr;
        ok(svc::api().openDatabase(src_.toStdString().c_str(), nullptr, &db));
        auto mixed = desc("MixedCase", {{"Some Name", engine::FieldType::Alpha, 12}});
        ok(svc::api().createTable(db, false, &mixed));
        ok(svc::api().closeDatabase(&db));
    }
    void TearDown() override {
        if (form_) Upsize::TearDown();
    }
    QString cell(int r, int c) {
        auto* it = form_->ModTablesGrid->item(r, c);
        return it ? it->text() : QString();
    }
    int row(const QString& table) {
        for (int r = 1; r < form_->ModTablesGrid->rowCount(); ++r)
            if (cell(r, 0) == table) return r;
        return -1;
    }
    const TableMapping* mapping(const QString& listed) {
        for (const auto& m : TableMappings())
            if (m.SourceName == listed) return &m;
        return nullptr;
    }
};

TEST_F(AnalysePg, TheServersTypesNamesAndVerdicts) {
    script_->expectLogin(QStringLiteral("any"));  // the cluster trusts its socket
    toStatusPage(QStringLiteral("PG"), {QStringLiteral("orders.db"), QStringLiteral("customer.db"),
                                        QStringLiteral("chain_a.db"), QStringLiteral("MixedCase.db")});
    const DatabaseState& d = Db();
    EXPECT_EQ(d.TargetDriverType, QStringLiteral("PGSQL"));
    EXPECT_EQ(d.TargetDriverCategory, 3);
    EXPECT_FALSE(d.TargetLangDriverName.isEmpty());

    // Verdicts: the pair verifies; chain_a's master is left out.
    EXPECT_EQ(cell(row(QStringLiteral("orders.db")), 3), QStringLiteral("Verified OK"));
    EXPECT_EQ(cell(row(QStringLiteral("customer.db")), 3), QStringLiteral("Verified OK"));
    EXPECT_EQ(cell(row(QStringLiteral("chain_a.db")), 3), QStringLiteral("Has Problem"));
    EXPECT_EQ(cell(row(QStringLiteral("orders.db")), 2).left(1), QStringLiteral("2"));
    // Field names are kept (the SQL text quotes them); table names are made
    // valid for the server.
    EXPECT_EQ(cell(row(QStringLiteral("orders.db")), 1), QStringLiteral("Unchanged"));

    const TableMapping* mixed = mapping(QStringLiteral("MixedCase.db"));
    ASSERT_NE(mixed, nullptr);
    EXPECT_EQ(mixed->TargetName, QStringLiteral("mixedcase"));
    EXPECT_STREQ(mixed->TargetFields[0].name, "Some Name");
    const TableMapping* orders = mapping(QStringLiteral("orders.db"));
    ASSERT_NE(orders, nullptr);
    EXPECT_EQ(TargetTypeName(orders->TargetFields[0].type), QStringLiteral("INTEGER"));
    EXPECT_EQ(TargetTypeName(orders->TargetFields[2].type), QStringLiteral("DOUBLE PRECISION"));

    // The fields page offers the server's types and shows the twin's.
    const int r = row(QStringLiteral("orders.db"));
    const QRect rect = form_->ModTablesGrid->visualItemRect(form_->ModTablesGrid->item(r, 1));
    QTest::mouseClick(form_->ModTablesGrid->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(form_->ModTablesGrid->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_EQ(form_->CurrentPage(), 4);
    QStringList offered;
    for (int i = 0; i < form_->FldTgtTypeCBox->count(); ++i) offered << form_->FldTgtTypeCBox->itemText(i);
    EXPECT_TRUE(offered.contains(QStringLiteral("VARCHAR"))) << offered.join(',').toStdString();
    EXPECT_FALSE(offered.contains(QStringLiteral("ALPHA"))) << offered.join(',').toStdString();
    EXPECT_EQ(form_->FldTgtTypeCBox->currentText(), QStringLiteral("INTEGER"));
    EXPECT_EQ(form_->FldTgtNameEdit->text(), QStringLiteral("ID"));
}

}  // namespace
