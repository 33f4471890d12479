// The fields page as the user meets it: a field the source marks required
// without a value check, the type box after analyses against other targets,
// and the refusals of names typed there.
#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>
#include <cctype>

#include "tests/wizard/upsize_fixture.h"
#include "wizard/strings.h"

namespace {

class FieldsPage : public Upsize {
protected:
    // Double-click on the status cell of a table: its fields page.
    void openFields(const QString& table) {
        QTableWidget* grid = form_->ModTablesGrid;
        int row = -1;
        for (int r = 1; r < grid->rowCount(); ++r)
            if (grid->item(r, 0) && grid->item(r, 0)->text() == table) row = r;
        ASSERT_GT(row, 0) << table.toStdString();
        const QRect rect = grid->visualItemRect(grid->item(row, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
        ASSERT_EQ(form_->CurrentPage(), 4);
    }
    const TableMapping* mapping(const QString& listed) {
        for (const auto& m : TableMappings())
            if (m.SourceName == listed) return &m;
        return nullptr;
    }
    void typeInto(QLineEdit* e, const QString& text) {
        e->setFocus();
        QTest::mouseClick(e, Qt::LeftButton);
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        for (const QChar c : text) QTest::keyClick(e, c.toLatin1());
        QTest::keyClick(e, Qt::Key_Tab);
    }
    QStringList boxItems() {
        QStringList out;
        for (int i = 0; i < form_->FldTgtTypeCBox->count(); ++i) out << form_->FldTgtTypeCBox->itemText(i);
        return out;
    }
};

// PART is NOT NULL in an SQLite source, and no value check names it: the
// page shows no check, as for any field without one, and none is made up.
TEST_F(FieldsPage, ARequiredFieldWithoutAValueCheckShowsNA) {
    sqlite3* lite = nullptr;
    ASSERT_EQ(sqlite3_open(lite_.toUtf8().constData(), &lite), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(lite, "CREATE TABLE parts (PART INTEGER NOT NULL, NAME TEXT)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(lite);
    chooseRow(form_->SrcAliasLBox, QStringLiteral("LITE"));
    click(form_->NextBtn);
    chooseRow(form_->TgtAliasLBox, QStringLiteral("TGT"));
    click(form_->NextBtn);
    ASSERT_EQ(form_->CurrentPage(), 2);
    ASSERT_EQ(form_->TblLeftLBox->count(), 1);
    const QString listed = form_->TblLeftLBox->item(0)->text();
    click(form_->TblIncAllBtn);
    click(form_->NextBtn);
    ASSERT_EQ(form_->CurrentPage(), 3);

    const TableMapping* m = mapping(listed);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->SourceFields[0].required) << "the source marks PART required";
    EXPECT_TRUE(m->SourceChecks.empty());
    EXPECT_TRUE(m->TargetChecks.empty());
    openFields(listed);
    ASSERT_EQ(form_->FldNameLBox->currentItem()->text(), QStringLiteral("PART"));
    for (QLineEdit* e : {form_->FldSrcReqEdit, form_->FldSrcMinEdit, form_->FldSrcMaxEdit, form_->FldSrcDefEdit,
                         form_->FldTgtMinEdit, form_->FldTgtMaxEdit, form_->FldTgtDefEdit})
        EXPECT_EQ(e->text(), QStringLiteral("N/A")) << e->objectName().toStdString();
    EXPECT_FALSE(form_->FldTgtReqCBox->isEnabled());
    EXPECT_FALSE(form_->FldTgtMinEdit->isEnabled());
}

// A server of another make that has as many field types as SQLite, under
// other names: the engine's SQLite types with the letter case of their
// names turned round.
svc::Status otherMakeType(const char* driver, const char* tableType, const char* name, svc::FieldTypeDesc* out) {
    const svc::Status st = svc::engineEntryPoints().getFieldTypeDesc(driver, tableType, name, out);
    if (st == 0)
        for (char* c = out->name; *c; ++c) *c = std::isupper(static_cast<unsigned char>(*c)) ? char(std::tolower(*c)) : char(std::toupper(*c));
    return st;
}

// Each analysis brings its target's type names into the box, and the field's
// type is chosen among them, whatever the box held before, also when the
// new target has as many types as the last one.
TEST_F(FieldsPage, TheTypeBoxHoldsTheTypesOfTheLastAnalysedTarget) {
    svc::EntryPoints otherMake = svc::engineEntryPoints();
    otherMake.getFieldTypeDesc = otherMakeType;
    QStringList last;
    for (const char* target : {"TGT", "DBT", "LITE", "OTHER", "TGT"}) {
        SCOPED_TRACE(target);
        if (form_->CurrentPage() == 4) {
            click(form_->NextBtn);  // back to the status page
            click(form_->BackBtn);
            click(form_->BackBtn);
            click(form_->BackBtn);
            ASSERT_EQ(form_->CurrentPage(), 0);
        }
        const bool other = QLatin1String(target) == QLatin1String("OTHER");
        svc::setEntryPoints(other ? &otherMake : &svc::engineEntryPoints());
        toStatusPage(other ? QStringLiteral("LITE") : QLatin1String(target), {"solo.db"});
        svc::setEntryPoints(&svc::engineEntryPoints());
        const QStringList types = form_->FldTgtTypeItems;
        ASSERT_FALSE(types.isEmpty());
        if (other) {
            ASSERT_EQ(types.size(), last.size());
            ASSERT_NE(types, last);
        }
        openFields(QStringLiteral("solo.db"));
        EXPECT_EQ(boxItems(), types);
        const TableMapping* m = mapping(QStringLiteral("solo.db"));
        EXPECT_EQ(form_->FldTgtTypeCBox->currentText(), TargetTypeName(m->TargetFields[0].type));
        last = types;
    }
}

// A refused name is told in the program's own words.
TEST_F(FieldsPage, RefusedNamesAreToldFromTheStringTable) {
    toStatusPage(QStringLiteral("TGT"), {"solo.db"});
    openFields(QStringLiteral("solo.db"));
    script_->expectMessage(cl::IDOK, Str(5310));
    typeInto(form_->FldTgtNameEdit, QString());
    EXPECT_EQ(form_->FldTgtNameEdit->text(), QStringLiteral("ID"));
    ASSERT_EQ(Str(5310), QStringLiteral("A name cannot be empty."));

    // The key that makes it one byte too long is refused, with the reason.
    const QString tooLong(32, QLatin1Char('N'));
    script_->expectMessage(cl::IDOK, QStringLiteral("The name \"%1\" is too long: at most 31 bytes are kept.").arg(tooLong));
    typeInto(form_->FldTgtNameEdit, tooLong);
    EXPECT_EQ(form_->FldTgtNameEdit->text(), QString(31, QLatin1Char('N')));
}

}  // namespace
