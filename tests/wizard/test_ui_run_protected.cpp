// A Paradox source protected by a password, moved through the wizard window
// into targets that refuse some of its rows: every row is in the target or
// in the run's side table, the report counts them, and the side table is
// protected by the source's password, its texts cut to 255 bytes.
#include <QFile>
#include <QLineEdit>
#include <algorithm>
#include <functional>

#include "engine/session.h"
#include "engine/table.h"
#include "tests/wizard/upsize_fixture.h"

extern "C" {
// pxlib's checksum of a password and its scrambling of data blocks and memo
// files, exported beside its public interface.
long px_passwd_checksum(const char* password);
void px_encrypt_db_block(unsigned char* src, unsigned char* dst, long encryption, long size, long blockno);
void px_encrypt_mb_block(unsigned char* src, unsigned char* dst, long encryption, long size);
}

namespace {

const char* const kPassword = "Qx7#pen";

// Longer than a side table's 255-byte texts: ASCII, then characters of two
// bytes each in code page 936, so a cut at 255 bytes falls inside one.
std::string note(int id) {
    std::string s = "note of row " + std::to_string(id) + " ";
    s.resize(101, '.');
    for (int i = 0; i < 120; ++i) s += "线";
    return s;
}

// ID, WHO, READING, NOTE. Row 2 leaves the required WHO empty, row 3 reads
// below the minimum.
std::vector<engine::Row> sourceRows() {
    return {{std::int64_t(1), std::string("张三"), 5.25, note(1)},
            {std::int64_t(2), engine::Value{}, 6.0, note(2)},
            {std::int64_t(3), std::string("Bo 王五"), -4.5, note(3)},
            {std::int64_t(4), std::string("O'Neil"), 7.0, note(4)},
            {std::int64_t(5), std::string("李四"), 0.0, note(5)}};
}

std::vector<engine::FieldDef> fields() {
    using engine::FieldType;
    return {{"ID", FieldType::Long, 0}, {"WHO", FieldType::Alpha, 20}, {"READING", FieldType::Number, 0}, {"NOTE", FieldType::Memo, 10}};
}

// Protects a table as a protected table keeps itself: the password's
// checksum in the header, the data blocks and the memo file scrambled by
// pxlib (the engine writes no protected table with memos).
void protect(const QString& db, const char* password) {
    const long key = px_passwd_checksum(password);
    auto scramble = [&](const QString& path, const std::function<void(QByteArray&)>& how) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << path.toStdString();
        QByteArray b = f.readAll();
        how(b);
        f.seek(0);
        ASSERT_EQ(f.write(b), b.size());
    };
    scramble(db, [&](QByteArray& b) {
        auto* p = reinterpret_cast<unsigned char*>(b.data());
        ASSERT_GE(p[0x39], 5) << "a level that keeps the key at 0x5C";
        for (int i = 0; i < 4; ++i) p[0x5C + i] = static_cast<unsigned char>(static_cast<unsigned long>(key) >> (8 * i));
        const long header = p[2] | (p[3] << 8), block = p[5] * 1024L;
        for (long at = header, n = 1; at + block <= b.size(); at += block, ++n) px_encrypt_db_block(p + at, p + at, key, block, n);
    });
    QString mb = db;
    mb.replace(mb.size() - 2, 2, QStringLiteral("mb"));
    scramble(mb, [&](QByteArray& b) {
        b.append(QByteArray((256 - b.size() % 256) % 256, '\0'));  // whole pieces, as a scrambled file has
        px_encrypt_mb_block(reinterpret_cast<unsigned char*>(b.data()), reinterpret_cast<unsigned char*>(b.data()), key, b.size());
    });
}

void makeLocked(const QString& folder) {
    const std::string path = (folder + "/locked.db").toStdString();
    engine::CreateOptions co;
    co.codePage = 936;
    co.keyFieldCount = 1;
    engine::createTable(path, engine::TableType::Paradox, fields(), co);
    auto t = engine::openTable(path);
    for (const auto& r : sourceRows()) t->append(r);
    t->setValChecks(MeterChecks());
    t->close();
    protect(folder + "/locked.db", kPassword);
}

struct Case {
    const char* alias;
    const char* side;                 // the side table the refused rows go to
    std::vector<std::int64_t> aside;  // ... and their IDs
    const char* counts;               // the report's words for them
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.alias; }

class ProtectedRun : public Upsize, public ::testing::WithParamInterface<Case> {
protected:
    void TearDown() override {
        Upsize::TearDown();
        engine::removePassword(kPassword);
    }
    // IDs of the source's rows the target holds.
    QStringList arrived(const Case& c) {
        if (QString::fromLatin1(c.alias) == QStringLiteral("LITE")) return sqlite(lite_, "SELECT ID FROM locked ORDER BY ID");
        if (QString::fromLatin1(c.alias) == QStringLiteral("PG")) {
            PGconn* conn = PQconnectdb(pgConnInfo(pg_).c_str());
            const QStringList ids = pgRows(conn, QStringLiteral("SELECT id FROM locked ORDER BY id"));
            PQfinish(conn);
            return ids;
        }
        // The Paradox table appended to: its own rows are marked "old".
        QStringList ids;
        auto t = engine::streamTable((dst_ + "/locked.db").toStdString());
        for (engine::Row r; t->next(r);)
            if (r[1] != engine::Value{std::string("old")}) ids << QString::number(std::get<std::int64_t>(r[0]));
        return ids;
    }
};

TEST_P(ProtectedRun, RefusedRowsGoToASideTableProtectedByTheSourcePassword) {
    const Case& c = GetParam();
    if (QString::fromLatin1(c.alias) == QStringLiteral("PG") && pg_.empty())
        GTEST_SKIP() << "no test cluster: run through ctest (fixture pgcluster)";
    makeLocked(src_);
    if (QString::fromLatin1(c.alias) == QStringLiteral("TGT")) {
        // A keyed table of the same name already holds two of the keys.
        engine::CreateOptions co;
        co.keyFieldCount = 1;
        engine::createTable((dst_ + "/locked.db").toStdString(), engine::TableType::Paradox, fields(), co);
        auto w = engine::appendToTable((dst_ + "/locked.db").toStdString());
        for (std::int64_t id : {2, 4}) w->append({id, std::string("old"), 1.0, engine::Value{}});
        w->close();
    }
    if (QString::fromLatin1(c.alias) == QStringLiteral("PG")) script_->expectLogin(QStringLiteral("any"));

    // The analysis asks for the source's password; appending answers the overwrite question.
    int prompts = 0;
    bool appended = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* form = qobject_cast<TPasswordForm*>(QApplication::activeModalWidget())) {
            ++prompts;
            QTest::keyClicks(form->PasswordEdit, QString::fromLatin1(kPassword));
            QTest::keyClick(form->PasswordEdit, Qt::Key_Return);
        } else if (OverWriteDlg && OverWriteDlg->isVisible()) {
            appended = true;
            OverWriteDlg->done(mrIgnore);
        }
    });
    poll.start(10);
    toStatusPage(QString::fromLatin1(c.alias), {"locked.db"});
    click(form_->UpsizeBtn);
    poll.stop();
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(appended, QString::fromLatin1(c.alias) == QStringLiteral("TGT"));
    ASSERT_EQ(form_->CurrentPage(), 7);

    // Every row is in the target or set aside, never both.
    QStringList expectArrived;
    for (std::int64_t id = 1; id <= 5; ++id)
        if (std::find(c.aside.begin(), c.aside.end(), id) == c.aside.end()) expectArrived << QString::number(id);
    EXPECT_EQ(arrived(c), expectArrived);
    const QStringList move = rowsOf("Table\\|Move Data\\|locked");
    ASSERT_EQ(move.size(), 1) << report().join("\n").toStdString();
    EXPECT_TRUE(move[0].contains(QStringLiteral("|Not all data could be moved. %1 rows arrived; %2 rows %3 %4; the tables are in ")
                                     .arg(expectArrived.size())
                                     .arg(c.aside.size())
                                     .arg(QString::fromLatin1(c.counts), QString::fromLatin1(c.side))))
        << move[0].toStdString();
    // The first reason is read from the protected problems table.
    if (QString::fromLatin1(c.side).endsWith(QStringLiteral("_problems.db"))) {
        EXPECT_TRUE(move[0].contains(QStringLiteral("; first problem: "))) << move[0].toStdString();
    }

    const std::string side = QDir(RunFolder()).filePath(QString::fromLatin1(c.side)).toStdString();
    // Scrambled on the disk: none of the rows' texts stands there plain.
    QFile raw(QString::fromStdString(side));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains("note of row"));
    // Without the password the table does not open.
    engine::removePassword(kPassword);
    try {
        auto s = engine::streamTable(side);
        engine::Row r;
        s->next(r);
        ADD_FAILURE() << "the side table was read without its password";
    } catch (const engine::EngineError& e) {
        EXPECT_EQ(e.code(), engine::status::NeedPassword) << e.what();
    }
    // With it: each refused row, every value as a text of at most 255
    // bytes, and the target's reason.
    engine::OpenOptions o;
    o.password = kPassword;
    auto s = engine::streamTable(side, engine::TableType::Default, o);
    ASSERT_EQ(s->fields().size(), 5u);
    for (const auto& f : s->fields()) {
        EXPECT_EQ(f.type, engine::FieldType::Alpha) << f.name;
        EXPECT_EQ(f.size, 255) << f.name;
    }
    const auto source = sourceRows();
    std::vector<std::int64_t> ids;
    for (engine::Row r; s->next(r);) {
        ASSERT_EQ(r.size(), 5u);
        const std::int64_t id = std::stoll(std::get<std::string>(r[0]));
        ids.push_back(id);
        const engine::Row& from = source[static_cast<std::size_t>(id - 1)];
        if (engine::isNull(from[1]))
            EXPECT_TRUE(engine::isNull(r[1]));
        else
            EXPECT_EQ(r[1], from[1]) << id;
        EXPECT_EQ(r[2], engine::Value{QString::number(std::get<double>(from[2])).toStdString()}) << id;
        // 101 ASCII bytes and 77 characters of two bytes: the 78th would end past 255.
        std::string cut = std::get<std::string>(from[3]).substr(0, 101);
        for (int i = 0; i < 77; ++i) cut += "线";
        EXPECT_EQ(r[3], engine::Value{cut}) << id;
        EXPECT_FALSE(std::get<std::string>(r[4]).empty()) << id;
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.aside);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, ProtectedRun,
    ::testing::Values(Case{"LITE", "locked_problems.db", {2, 3}, "set aside in"},
                      Case{"PG", "locked_problems.db", {2, 3}, "set aside in"},
                      Case{"TGT", "locked_keyviol.db", {2, 4}, "with a repeated key set aside in"}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.alias); });

}  // namespace
