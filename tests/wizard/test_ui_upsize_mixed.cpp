// A folder of tables as other programs write them (dBASE by Perl's XBase,
// Paradox by pxlib) moved through the wizard window into SQLite, the
// private PostgreSQL cluster and a Paradox folder; every value read back
// by the target's own reader and compared with what dbfread and pxlib read
// from the sources; the rows set aside read where the user finds them.
//
// The sources hold amounts with fractions at their limits (Paradox BCD and
// Money, dBASE N(n,d)) and N(n,0) ids, a row with an impossible date,
// Western text in code page 1252 in a table without a language byte, the
// field names ORDER, select and Cust#, a table name of 70 bytes, and two
// tables with an index of the same name.
#include <libpq-fe.h>
#include "tests/wizard/pg_query.h"

#include <QProcess>
#include <QTableWidget>
#include <algorithm>
#include <cmath>
extern "C" {
#include <paradox.h>
}

#include "engine/session.h"
#include "engine/table.h"
#include "tests/wizard/upsize_fixture.h"

namespace {

// 70 bytes.
const QString kLong = QStringLiteral("maintenance_history_of_every_substation_transformer_since_commissioning");

// Each cell normalised by its kind, so that readers that write a number or
// a date in different ways agree: N exact decimal, F double, D ISO date,
// C text without trailing blanks.
QString decimalText(QString t) {
    t = t.trimmed();
    if (t.isEmpty() || t == QLatin1String("NULL") || t == QLatin1String("None")) return QStringLiteral("NULL");
    bool neg = t.startsWith(QLatin1Char('-'));
    if (neg || t.startsWith(QLatin1Char('+'))) t.remove(0, 1);
    // A reader of doubles may write 1e-06 for 0.000001: move the point by
    // the exponent, digit for digit.
    if (const int e = t.indexOf(QLatin1Char('e'), 0, Qt::CaseInsensitive); e >= 0) {
        const int exp = t.mid(e + 1).toInt();
        QString digits = t.left(e);
        int point = digits.indexOf(QLatin1Char('.'));
        if (point < 0) point = static_cast<int>(digits.size());
        digits.remove(QLatin1Char('.'));
        point += exp;
        if (point <= 0) digits = QString(-point + 1, QLatin1Char('0')) + digits, point = 1;
        if (point > digits.size()) digits += QString(point - digits.size(), QLatin1Char('0'));
        t = digits.left(point) + QLatin1Char('.') + digits.mid(point);
    }
    if (t.contains(QLatin1Char('.'))) {
        while (t.endsWith(QLatin1Char('0'))) t.chop(1);
        if (t.endsWith(QLatin1Char('.'))) t.chop(1);
    }
    while (t.size() > 1 && t.startsWith(QLatin1Char('0')) && t[1] != QLatin1Char('.')) t.remove(0, 1);
    if (t.isEmpty() || t == QLatin1String("0")) return QStringLiteral("0");
    return (neg ? QStringLiteral("-") : QString()) + t;
}
QString norm(QChar kind, const QString& v) {
    if (v == QLatin1String("NULL") || v == QLatin1String("None")) return QStringLiteral("NULL");
    switch (kind.unicode()) {
    case 'N': return decimalText(v);
    case 'F': {
        if (v.trimmed().isEmpty()) return QStringLiteral("NULL");
        return QString::number(v.trimmed().toDouble(), 'g', 15);
    }
    case 'D': {
        const QString t = v.trimmed();
        if (t.isEmpty()) return QStringLiteral("NULL");
        if (t.size() == 8 && !t.contains(QLatin1Char('-')))
            return t.left(4) + QLatin1Char('-') + t.mid(4, 2) + QLatin1Char('-') + t.mid(6, 2);
        return t.left(10);
    }
    default: {
        QString t = v;
        while (t.endsWith(QLatin1Char(' '))) t.chop(1);
        return t.isEmpty() ? QStringLiteral("NULL") : t;
    }
    }
}
std::string normRows(const QStringList& rows, const QString& kinds) {
    QStringList out;
    for (const QString& r : rows) {
        const QStringList cells = r.split(QLatin1Char('|'));
        QStringList n;
        for (int c = 0; c < cells.size() && c < kinds.size(); ++c) n << norm(kinds[c], cells[c]);
        out << n.join(QLatin1Char('|'));
    }
    std::sort(out.begin(), out.end());
    return out.join(QLatin1Char('\n')).toStdString();
}

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000)) return QStringLiteral("did not finish");
    return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
}

// A dBASE table written by Perl's XBase: fields "NAME:TYPE:LEN:DEC", rows of
// cells separated by "|" in code page 1252. XBase writes no language byte.
QString writeDbf(const QString& file, const QStringList& fields, const QList<QByteArray>& rows) {
    QByteArray data;
    for (const auto& r : rows) data += r + '\n';
    QFile in(file + QStringLiteral(".in"));
    if (!in.open(QIODevice::WriteOnly)) return QStringLiteral("cannot write rows");
    in.write(data);
    in.close();
    const QStringList args = QStringList{QStringLiteral("-MXBase"), QStringLiteral("-e"),
                QStringLiteral("my ($file, $rows, @f) = @ARGV; my (@n, @t, @l, @d);\n"
                               "for (@f) { my ($a, $b, $c, $e) = split /:/; push @n, $a; push @t, $b; push @l, $c; push @d, $e; }\n"
                               "unlink $file;\n"
                               "my $t = XBase->create(name => $file, field_names => \\@n, field_types => \\@t,\n"
                               "  field_lengths => \\@l, field_decimals => \\@d) or die XBase->errstr;\n"
                               "open my $in, '<:raw', $rows or die; my $i = 0;\n"
                               "while (my $line = <$in>) { chomp $line; my @v = split /\\|/, $line, -1;\n"
                               "  $t->set_record($i++, map { $_ eq '' ? undef : $_ } @v) or die $t->errstr; }\n"
                               "$t->close;\n"),
                                         file, in.fileName()} +
                             fields;
    return run(QStringLiteral("/usr/bin/perl"), args).trimmed();
}

// The records of a dBASE table as dbfread reads them: the bytes as stored,
// text in code page 1252, cells joined by "|".
QStringList dbfRows(const QString& file) {
    const QString out = run(QStringLiteral("/usr/bin/python3"),
                            {QStringLiteral("-c"),
                             QStringLiteral("import sys, dbfread\n"
                                            "t = dbfread.DBF(sys.argv[1], raw=True, encoding='cp1252')\n"
                                            "for r in t: print('|'.join(v.decode('cp1252').strip() for v in r.values()))\n"),
                             file});
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void quiet(pxdoc_t*, int, const char*, void*) {}

// Latin-1 and the euro sign, as code page 1252 holds them.
QByteArray cp1252(const QString& s) {
    QByteArray out;
    for (QChar c : s) out += c == QChar(0x20AC) ? '\x80' : static_cast<char>(c.unicode() < 256 ? c.unicode() : '?');
    return out;
}

// A Paradox table written by pxlib without an index.
struct PxField {
    const char* name;
    char type;
    int len;
};
void writePx(const QString& file, const std::vector<PxField>& fields, const std::vector<std::vector<QVariant>>& rows) {
    PX_boot();
    pxdoc_t* doc = PX_new2(quiet, nullptr, nullptr, nullptr);
    auto* f = static_cast<pxfield_t*>(std::calloc(fields.size(), sizeof(pxfield_t)));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        f[i].px_fname = strdup(fields[i].name);
        f[i].px_ftype = fields[i].type;
        // A BCD field takes 17 bytes; its length given is its decimals.
        f[i].px_flen = fields[i].type == pxfBCD ? 17 : fields[i].len;
        f[i].px_fdc = fields[i].type == pxfBCD ? fields[i].len : 0;
    }
    ASSERT_EQ(PX_create_file(doc, f, static_cast<int>(fields.size()), QFile::encodeName(file).constData(),
                             pxfFileTypNonIndexDB),
              0);
    PX_set_value(doc, "codepage", 1252);
    for (const auto& r : rows) {
        std::vector<pxval_t> vals(fields.size());
        std::vector<QByteArray> keep(fields.size());
        std::vector<pxval_t*> ptrs(fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i) {
            pxval_t& v = vals[i];
            ptrs[i] = &v;
            const QVariant& x = r[i];
            v.isnull = x.isNull() ? 1 : 0;
            if (x.isNull()) continue;
            switch (fields[i].type) {
            case pxfLong: v.value.lval = x.toLongLong(); break;
            case pxfCurrency:
            case pxfNumber: v.value.dval = x.toDouble(); break;
            default:
                keep[i] = cp1252(x.toString());
                v.value.str.val = keep[i].data();
                v.value.str.len = static_cast<int>(keep[i].size());
            }
        }
        ASSERT_GE(PX_insert_record(doc, ptrs.data()), 0);
    }
    PX_close(doc);
    PX_delete(doc);
}

// The records of a Paradox table as pxlib reads them, cells joined by "|".
QStringList pxRows(const QString& file) {
    PX_boot();
    pxdoc_t* doc = PX_new2(quiet, nullptr, nullptr, nullptr);
    if (PX_open_file(doc, QFile::encodeName(file).constData()) != 0) {
        PX_delete(doc);
        return {QStringLiteral("cannot open ") + file};
    }
    PX_set_targetencoding(doc, "UTF-8");
    QStringList out;
    pxfield_t* fields = PX_get_fields(doc);
    const int n = PX_get_num_fields(doc);
    std::vector<char> data(static_cast<std::size_t>(PX_get_recordsize(doc)));
    for (int r = 0; r < PX_get_num_records(doc); ++r) {
        if (!PX_get_record(doc, r, data.data())) continue;
        QStringList cells;
        int offset = 0;
        for (int i = 0; i < n; ++i) {
            char* p = data.data() + offset;
            const int len = fields[i].px_flen;
            QString cell = QStringLiteral("NULL");
            switch (fields[i].px_ftype) {
            case pxfAlpha: {
                char* s = nullptr;
                if (PX_get_data_alpha(doc, p, len, &s) > 0 && s) {
                    cell = QString::fromUtf8(s);
                    doc->free(doc, s);
                }
                break;
            }
            case pxfLong:
            case pxfAutoInc: {
                long v = 0;
                if (PX_get_data_long(doc, p, len, &v) > 0) cell = QString::number(v);
                break;
            }
            case pxfShort: {
                short v = 0;
                if (PX_get_data_short(doc, p, len, &v) > 0) cell = QString::number(v);
                break;
            }
            case pxfCurrency:
            case pxfNumber: {
                double v = 0;
                if (PX_get_data_double(doc, p, len, &v) > 0) cell = QString::number(v, 'g', QLocale::FloatingPointShortest);
                break;
            }
            case pxfBCD: {
                char* s = nullptr;
                if (PX_get_data_bcd(doc, reinterpret_cast<unsigned char*>(p), fields[i].px_fdc, &s) > 0 && s) {
                    cell = QString::fromLatin1(s);
                    doc->free(doc, s);
                }
                break;
            }
            case pxfDate: {
                long v = 0;
                // Day 0 is no date: pxlib's reading of an empty one.
                if (PX_get_data_long(doc, p, len, &v) > 0 && v > 0) {
                    int y = 0, m = 0, d = 0;
                    PX_SdnToGregorian(v + 1721425, &y, &m, &d);
                    cell = QString::asprintf("%04d-%02d-%02d", y, m, d);
                }
                break;
            }
            default: cell = QStringLiteral("?");
            }
            cells << cell;
            offset += len;
        }
        out << cells.join(QLatin1Char('|'));
    }
    PX_close(doc);
    PX_delete(doc);
    return out;
}

// What the sources hold: per table its file, the target name, and the
// kinds of its fields for the comparison.
struct Source {
    QString file;     // as listed on the table page
    QString target;   // the table's name on a target without a length limit
    QString kinds;
};

class Mixed : public Upsize {
protected:
    void SetUp() override {
        Upsize::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        // The dBASE tables name no code page: the driver's setting says 1252.
        engine::sessionConfig().setValue("\\DRIVERS\\DBASE\\INIT", "LANGDRIVER", "1252");
        ASSERT_NO_FATAL_FAILURE(makeSources());
    }

    void makeSources() {
        // Whole-number ids N(10,0), amounts N(15,2) at their limits, a rate
        // N(12,6), Western text, and a REF field indexed by a tag of that name.
        QList<QByteArray> ledger = {
            "1|999999999999.99|0.000001|S\xf8ren Kierkegaard|A1",
            "2|-99999999999.99|99999.999999|Stra\xdf" "e 12|A2",
            "3|0.01|-9999.999999|5 \x80 fee|B1",
            "9999999999|-0.01|0.5|plain|B2",
            "5||0|\xe6\xf8\xe5 \xc6\xd8\xc5|C1",
        };
        ASSERT_EQ(writeDbf(src_ + "/ledger.dbf",
                           {"ID:N:10:0", "AMOUNT:N:15:2", "RATE:N:12:6", "NOTE:C:30:0", "REF:C:4:0"}, ledger),
                  QString());
        QList<QByteArray> visits = {"1|20240229|A1", "2|19991231|A2", "3|20230228|B1", "4|20000101|B2", "5||C1",
                                    "6|18991230|A1", "7|99991231|A2"};
        ASSERT_EQ(writeDbf(src_ + "/visits.dbf", {"ID:N:6:0", "SEEN:D:8:0", "REF:C:4:0"}, visits), QString());
        // Both tables get an index tag REF.
        svc::DbHandle db = nullptr;
        ok(svc::api().openDatabase(src_.toStdString().c_str(), nullptr, &db));
        for (const char* t : {"ledger.dbf", "visits.dbf"}) {
            svc::IndexDesc ix;
            svc::copyText(ix.name, sizeof ix.name, "REF");
            svc::copyText(ix.tagName, sizeof ix.tagName, "REF");
            ix.keyFieldCount = 1;
            ix.keyFields[0] = std::string(t) == "ledger.dbf" ? 5 : 3;
            ok(svc::api().addIndex(db, nullptr, t, "DBASE", &ix, nullptr));
        }
        ok(svc::api().closeDatabase(&db));
        // Then the third record's date becomes one that cannot be: February
        // has no 30th (the bytes as another program may have left them).
        QFile f(src_ + "/visits.dbf");
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const QByteArray head = f.read(12);
        const int headerLen = static_cast<unsigned char>(head[8]) | static_cast<unsigned char>(head[9]) << 8;
        const int recordLen = static_cast<unsigned char>(head[10]) | static_cast<unsigned char>(head[11]) << 8;
        ASSERT_TRUE(f.seek(headerLen + 2 * recordLen + 1 + 6));
        f.write("20230230");
        f.close();
        ASSERT_EQ(dbfRows(src_ + "/visits.dbf").value(2), QStringLiteral("3|20230230|B1"));

        // Paradox: BCD with 2 and 4 decimals, Money, and the names ORDER,
        // select and Cust#.
        writePx(src_ + "/amounts.db",
                {{"ID", pxfLong, 4}, {"ORDER", pxfAlpha, 12}, {"select", pxfAlpha, 8}, {"Cust#", pxfLong, 4},
                 {"PRICE", pxfCurrency, 8}, {"RATIO", pxfNumber, 8}},
                {{1, "first", "yes", 17, 0.01, 0.1},
                 {2, QStringLiteral("Ærø"), "no", -2147483647, -99999999999.99, 1e-300},
                 {3, "third", QVariant(), 0, 1234567.89, -1.7976931348623157e308},
                 {4, QStringLiteral("€ cost"), "x", 5, 92233720368547.75, 3.141592653589793}});
        // Paradox BCD at 32 digits with 2 and with 4 after the point; pxlib
        // writes no BCD of that width, so the engine writes them and the
        // values compared are these texts.
        {
            using engine::FieldType;
            engine::FieldDef amt{"AMT", FieldType::BCD, 2};
            amt.precision = 32;
            engine::FieldDef fine{"FINE", FieldType::BCD, 4};
            fine.precision = 32;
            const std::string path = (src_ + "/bcd.db").toStdString();
            engine::createTable(path, engine::TableType::Paradox, {{"ID", FieldType::Long, 0}, amt, fine});
            auto w = engine::appendToTable(path, engine::TableType::Paradox);
            for (const auto& r : bcdRows()) {
                const QStringList c = r.split(QLatin1Char('|'));
                auto dec = [](const QString& t) -> engine::Value {
                    if (t == QLatin1String("NULL")) return {};
                    return *engine::Decimal::parse(t.toStdString());
                };
                w->append({std::int64_t(c[0].toLongLong()), dec(c[1]), dec(c[2])});
            }
            w->close();
        }
        writePx(src_ + "/" + kLong + ".db", {{"ID", pxfLong, 4}, {"WHAT", pxfAlpha, 10}},
                {{1, "one"}, {2, "two"}});
    }

    static QStringList bcdRows() {
        return {"1|0.01|0.0001", "2|-999999999999999999999999999999.99|-9999999999999999999999999999.9999",
                "3|999999999999999999999999999999.99|1234567890123456789012345678.5", "4|NULL|0",
                "5|123456789012345.67|-0.0001"};
    }
    const std::vector<Source>& sources() {
        static const std::vector<Source> s = {
            {QStringLiteral("amounts.db"), QStringLiteral("amounts"), QStringLiteral("NCCNFF")},
            {QStringLiteral("bcd.db"), QStringLiteral("bcd"), QStringLiteral("NNN")},
            {QStringLiteral("ledger.dbf"), QStringLiteral("ledger"), QStringLiteral("NNNCC")},
            {QStringLiteral("visits.dbf"), QStringLiteral("visits"), QStringLiteral("NDC")},
            {kLong + QStringLiteral(".db"), kLong, QStringLiteral("NC")},
        };
        return s;
    }
    // The rows of a source as its independent reader sees them.
    QStringList sourceRows(const Source& s) {
        const QString path = src_ + "/" + s.file;
        if (s.file == QLatin1String("bcd.db")) return bcdRows();
        return s.file.endsWith(QLatin1String(".dbf")) ? dbfRows(path) : pxRows(path);
    }
    QStringList tableFiles() {
        QStringList out;
        for (const auto& s : sources()) out << s.file;
        return out;
    }

    // Runs the wizard into `alias`; the report's rows.
    void upsize(const QString& alias) {
        toStatusPage(alias, tableFiles());
        // The names the analysis gave are accepted on the target as they are.
        for (int r = 1; r < form_->ModTablesGrid->rowCount(); ++r)
            EXPECT_EQ(form_->ModTablesGrid->item(r, 3)->text(), QStringLiteral("Verified OK"));
        click(form_->UpsizeBtn);
        ASSERT_EQ(form_->CurrentPage(), 7);
    }

    // Every row of every source arrives, value for value, except the one
    // with the impossible date, which is in visits' problems table.
    void checkTarget(const std::function<QStringList(const QString& table)>& read) {
        const QStringList rows = report();
        const QString all = rows.join(QLatin1Char('\n'));
        EXPECT_EQ(rowsOf("Table\\|Create Table\\|").size(), 5) << all.toStdString();
        EXPECT_EQ(rowsOf("Table\\|Create Table\\|.*\\|Success").size(), 5) << all.toStdString();
        EXPECT_EQ(rowsOf("Table\\|Move Data\\|.*\\|Success$").size(), 4) << all.toStdString();
        // The one refused row: named with its table, count and folder.
        const QStringList visits = rowsOf("Table\\|Move Data\\|visits");
        ASSERT_EQ(visits.size(), 1) << all.toStdString();
        EXPECT_TRUE(visits[0].contains("Not all data could be moved. 6 rows arrived; 1 rows set aside in "
                                       "visits_problems.db; the tables are in " +
                                       QDir::toNativeSeparators(RunFolder())))
            << visits[0].toStdString();
        // Both REF indexes are on the target, under names of their own.
        const QStringList indexes = rowsOf("Index\\|Create Index");
        EXPECT_EQ(indexes.size(), 2) << all.toStdString();
        QStringList names;
        for (const QString& r : indexes) {
            EXPECT_TRUE(r.endsWith(QLatin1String("|Success"))) << r.toStdString();
            names << r.section(QLatin1Char('|'), 4, 4).toLower();
        }
        EXPECT_EQ(names.size(), 2);
        if (names.size() == 2 && Db().TargetDriverCategory == 3) {
            EXPECT_NE(names[0], names[1]);
        }

        for (const auto& s : sources()) {
            SCOPED_TRACE(s.file.toStdString());
            QStringList expected = sourceRows(s);
            if (s.file == QLatin1String("visits.dbf")) expected = expected.filter(QRegularExpression("^(?!3\\|)"));
            const QStringList row = rowsOf("Table\\|Create Table\\|" + QRegularExpression::escape(s.file));
            ASSERT_EQ(row.size(), 1) << all.toStdString();
            const QString target = row[0].section(QLatin1Char('|'), 4, 4);
            EXPECT_EQ(normRows(read(target), s.kinds), normRows(expected, s.kinds));
        }

        // The refused row, where the user finds it: its values as text and
        // the reason.
        const QString problems = QDir(RunFolder()).filePath(QStringLiteral("visits_problems.db"));
        ASSERT_TRUE(QFileInfo::exists(problems)) << problems.toStdString();
        auto t = engine::streamTable(problems.toStdString());
        engine::Row r;
        std::vector<engine::Row> got;
        while (t->next(r)) got.push_back(r);
        ASSERT_EQ(got.size(), 1u);
        ASSERT_GE(got[0].size(), 4u);
        EXPECT_EQ(std::get<std::string>(got[0][0]), "3");
        EXPECT_EQ(std::get<std::string>(got[0][2]), "B1");
        EXPECT_FALSE(std::get<std::string>(got[0].back()).empty());
    }
};

TEST_F(Mixed, IntoSqliteEveryValueArrives) {
    ASSERT_NO_FATAL_FAILURE(upsize(QStringLiteral("LITE")));
    SCOPED_TRACE(sqlite(lite_, "SELECT sql FROM sqlite_master WHERE type='table'").join("\n").toStdString());
    checkTarget([&](const QString& table) {
        return sqlite(lite_, ("SELECT * FROM \"" + table + "\"").toUtf8().constData());
    });
}

TEST_F(Mixed, IntoParadoxFolderEveryValueArrives) {
    ASSERT_NO_FATAL_FAILURE(upsize(QStringLiteral("TGT")));
    checkTarget([&](const QString& table) { return pxRows(dst_ + "/" + table + ".db"); });
}

TEST_F(Mixed, IntoPostgresqlEveryValueArrivesUnderNamesItKeeps) {
    if (pg_.empty()) GTEST_SKIP() << "no test cluster: run through ctest (fixture pgcluster)";
    PGconn* conn = PQconnectdb(pgConnInfo(pg_).c_str());
    std::unique_ptr<PGconn, decltype(&PQfinish)> keep(conn, PQfinish);
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    auto query = [&](const QString& sql) { return pgRows(conn, sql); };
    query("SET client_min_messages=warning");
    query("DROP TABLE IF EXISTS amounts, bcd, ledger, visits, " + kLong.left(63) + " CASCADE");
    script_->expectLogin(QStringLiteral("any"));
    ASSERT_NO_FATAL_FAILURE(upsize(QStringLiteral("PG")));
    checkTarget([&](const QString& table) { return query("SELECT * FROM \"" + table + "\""); });

    // The long name is cut to the server's 63 bytes, and the row says so.
    const QStringList longRow = rowsOf("Table\\|Create Table\\|" + kLong);
    ASSERT_EQ(longRow.size(), 1);
    EXPECT_EQ(longRow[0].section(QLatin1Char('|'), 4, 4), kLong.left(63));
    EXPECT_TRUE(longRow[0].contains(QLatin1String("63 bytes"))) << longRow[0].toStdString();
    // The report names the columns as the server has them.
    const QStringList columns = query("SELECT attname FROM pg_attribute WHERE attrelid='amounts'::regclass AND attnum>0 "
                                      "ORDER BY attnum");
    EXPECT_EQ(columns, (QStringList{"id", "order", "select", "cust#", "price", "ratio"}));
    QStringList reported;
    for (const QString& r : rowsOf("Field\\|N/A\\|amounts.db:")) reported << r.section(QLatin1Char('|'), 4, 4);
    EXPECT_EQ(reported, columns);
}

}  // namespace
