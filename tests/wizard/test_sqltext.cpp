// CREATE TABLE and ALTER TABLE texts for every server dialect, checked as
// text, with a table of type descriptors standing in for the drivers.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sqlite3.h>

#include "wizard/databases.h"
#include "wizard/sqltext.h"

using namespace wizard;

namespace {

// Logical type codes that the test fields carry in FieldDesc::type; items() pairs each code with a
// type name, and the Types callback built in dialect() turns that name into a descriptor, so both
// lists must use the same six names.
enum Code : std::uint16_t { cChar = 1, cInt = 2, cDec = 3, cBool = 4, cBin = 5, cDate = 6 };

// Builds a type descriptor whose min/max units bound the first and second size of a field, e.g.
// DEC allows 1 to 32 digits and a scale of 0 to 31; the bounds are narrowed to int16, so values
// past 32767 do not fit.
svc::FieldTypeDesc desc(const char* name, std::uint16_t logical, const char* native, int min1, int max1, int min2 = 0,
                        int max2 = 0) {
    svc::FieldTypeDesc d;
    svc::copyText(d.name, sizeof d.name, name);
    svc::copyText(d.nativeSqlType, sizeof d.nativeSqlType, native);
    d.logical = logical;
    d.minUnits1 = static_cast<std::int16_t>(min1);
    d.maxUnits1 = static_cast<std::int16_t>(max1);
    d.minUnits2 = static_cast<std::int16_t>(min2);
    d.maxUnits2 = static_cast<std::int16_t>(max2);
    return d;
}

// The type-name list handed to BuildCreateTableSql in every test; each name here must also be a
// key of the map in dialect(), or the lookup answers false.
FieldTypeList items() {
    FieldTypeList l;
    l.add(QStringLiteral("CHAR"), cChar);
    l.add(QStringLiteral("INT"), cInt);
    l.add(QStringLiteral("DEC"), cDec);
    l.add(QStringLiteral("BOOL"), cBool);
    l.add(QStringLiteral("BIN"), cBin);
    l.add(QStringLiteral("DATE"), cDate);
    return l;
}

// Builds a dialect from a driver string alone; Quote set true makes every name quoted, as the
// quoted ORACLE case shows, and Types answers the descriptors the builder needs.
SqlDialect dialect(const QString& driver, bool quote = false) {
    SqlDialect d;
    d.DriverType = driver;
    d.Quote = quote;
    const bool db2 = driver == QLatin1String("DB2");
    // db2 is captured by value, so each dialect keeps its own answer for BIN while all of them
    // share the one static map below.
    d.Types = [db2](const QString& n, svc::FieldTypeDesc& out) {
        // Built once on the first lookup and shared by every dialect; its entries do not depend on
        // db2, which is why sharing it is fine.
        static const std::map<QString, svc::FieldTypeDesc> plain = {
            {QStringLiteral("CHAR"), desc("CHAR", svc::logical::String, "VARCHAR", 1, 255)},
            {QStringLiteral("INT"), desc("INT", svc::logical::Int32, "INTEGER", 0, 0)},
            {QStringLiteral("DEC"), desc("DEC", svc::logical::Bcd, "DECIMAL", 1, 32, 0, 31)},
            {QStringLiteral("BOOL"), desc("BOOL", svc::logical::Boolean, "BIT", 0, 0)},
            {QStringLiteral("BIN"), desc("BIN", svc::logical::Bytes, "VARBINARY", 1, 255)},
            {QStringLiteral("DATE"), desc("DATE", svc::logical::Date, "DATE", 0, 0)},
        };
        // DB2 alone gets a byte type whose native text holds an empty "()" for the length, with a
        // maximum of 254 instead of 255; the Db2 test shows a length of 16 turning into CHAR(16)
        // FOR BIT DATA.
        if (db2 && n == QLatin1String("BIN")) {
            out = desc("BIN", svc::logical::Bytes, "CHAR() FOR BIT DATA", 1, 254);
            return true;
        }
        auto it = plain.find(n);
        // An unknown name answers false and leaves out untouched.
        if (it == plain.end()) return false;
        out = it->second;
        return true;
    };
    return d;
}

// units1 is the length or precision and units2 the scale: field(3, "AMOUNT", cDec, 12, 2) comes
// out as DECIMAL(12,2), and a type with no sizes, such as INT, takes none.
svc::FieldDesc field(int num, const char* name, std::uint16_t type, int u1 = 0, int u2 = 0) {
    svc::FieldDesc f;
    f.fieldNum = static_cast<std::uint16_t>(num);
    svc::copyText(f.name, sizeof f.name, name);
    f.type = type;
    f.units1 = static_cast<std::int16_t>(u1);
    f.units2 = static_cast<std::int16_t>(u2);
    return f;
}

// The keys are field numbers of this table, appended in the order given with keyFieldCount
// counting them; name defaults to "L" because the tests do not look at link names.
svc::LinkDesc link(svc::LinkKind kind, const char* table, std::initializer_list<int> keys, const char* name = "L") {
    svc::LinkDesc l;
    l.kind = kind;
    svc::copyText(l.linkedTable, sizeof l.linkedTable, table);
    svc::copyText(l.name, sizeof l.name, name);
    for (int k : keys) l.thisKeys[l.keyFieldCount++] = static_cast<std::uint16_t>(k);
    return l;
}

// The same check goes into both the source and the target list so the two stay alike; a test that
// changes a check must change it in both, as the SQLite test does.
void addCheck(TableMapping& m, svc::ValCheckDesc c) {
    m.SourceChecks.push_back(c);
    m.TargetChecks.push_back(c);
}

// ORDERS: a key, a required text with bounds, an optional amount, a flag
// and a date; master of one link and dependent of CUSTOMER.
TableMapping orders() {
    TableMapping m;
    m.TargetName = QStringLiteral("ORDERS");
    // A PARADOX source takes its primary key from the first master link; the DBASE test shows the
    // other rule, where the first index gives the key.
    svc::copyText(m.SourceProps.tableType, sizeof m.SourceProps.tableType, "PARADOX");
    // Field numbers tie everything together: the check on 2 lands on NAME, the check on 3 on
    // AMOUNT, the master key {1} makes ID the primary key and the dependent key {5} makes CUST the
    // foreign key.
    m.TargetFields = {field(1, "ID", cInt), field(2, "NAME", cChar, 20), field(3, "AMOUNT", cDec, 12, 2),
                      field(4, "PAID", cBool), field(5, "CUST", cInt)};
    svc::ValCheckDesc name;
    name.fieldNum = 2;
    // Required plus a minimum gives NOT NULL CHECK(NAME>='A') in most dialects; the MSACCESS text
    // drops both.
    name.required = true;
    name.hasMinimum = true;
    name.minimum = std::string("A");
    addCheck(m, name);
    svc::ValCheckDesc amount;
    amount.fieldNum = 3;
    amount.hasMaximum = true;
    // A numeric bound is written bare, so this turns into CHECK(AMOUNT<=1000.5).
    amount.maximum = 1000.5;
    addCheck(m, amount);
    // The master link to LINES.DB only yields the primary key; the dependent link to CUSTOMER.DB
    // yields a foreign key to CUSTOMER, written without the file extension.
    m.Links = {link(svc::LinkKind::Master, "LINES.DB", {1}), link(svc::LinkKind::Dependent, "CUSTOMER.DB", {5})};
    return m;
}

// Expected texts for one dialect; an empty alter means BuildAddForeignKeySql is expected to return
// nothing, as for SQLITE, whose foreign key sits inside the CREATE TABLE text.
struct Case {
    const char* driver;
    bool quote;
    const char* create;
    const char* alter;  // "" for none
};

class SqlText : public ::testing::TestWithParam<Case> {};

// An absent ALTER result is turned into an empty string, so a case with no foreign-key text
// compares equal to its empty alter.
TEST_P(SqlText, CreateAndAlterTexts) {
    const Case& c = GetParam();
    const SqlDialect d = dialect(QString::fromLatin1(c.driver), c.quote);
    const TableMapping m = orders();
    EXPECT_EQ(BuildCreateTableSql(d, m, items()).toStdString(), c.create);
    const auto alter = BuildAddForeignKeySql(d, m);
    EXPECT_EQ(alter ? alter->toStdString() : std::string(), c.alter);
}

// The cases show the dialects' differences: MSSQL and SYBASE add NULL to nullable columns except
// the BIT one, SYBASE writes native types in lower case, MSACCESS names its constraints table name
// plus P0 or F0 and writes no checks, QUELMIRA ends its ALTER with a semicolon; the name generator
// appends _quoted so the two ORACLE cases get distinct names.
INSTANTIATE_TEST_SUITE_P(
    Dialects, SqlText,
    ::testing::Values(
        Case{"ORACLE", true,
             "CREATE TABLE \"ORDERS\" (\"ID\" INTEGER NOT NULL,\"NAME\" VARCHAR(20) NOT NULL CHECK(\"NAME\">='A'),"
             "\"AMOUNT\" DECIMAL(12,2) CHECK(\"AMOUNT\"<=1000.5),\"PAID\" BIT,\"CUST\" INTEGER,PRIMARY KEY(\"ID\"))",
             "ALTER TABLE \"ORDERS\" ADD FOREIGN KEY(\"CUST\") REFERENCES \"CUSTOMER\""},
        Case{"ORACLE", false,
             "CREATE TABLE ORDERS (ID INTEGER NOT NULL,NAME VARCHAR(20) NOT NULL CHECK(NAME>='A'),"
             "AMOUNT DECIMAL(12,2) CHECK(AMOUNT<=1000.5),PAID BIT,CUST INTEGER,PRIMARY KEY(ID))",
             "ALTER TABLE ORDERS ADD FOREIGN KEY(CUST) REFERENCES CUSTOMER"},
        Case{"MSSQL", false,
             "CREATE TABLE ORDERS (ID INTEGER NOT NULL,NAME VARCHAR(20) NOT NULL CHECK(NAME>='A'),"
             "AMOUNT DECIMAL(12,2) CHECK(AMOUNT<=1000.5) NULL,PAID BIT,CUST INTEGER NULL,PRIMARY KEY(ID))",
             "ALTER TABLE ORDERS ADD FOREIGN KEY(CUST) REFERENCES CUSTOMER"},
        Case{"SYBASE", false,
             "CREATE TABLE ORDERS (ID integer NOT NULL,NAME varchar(20) NOT NULL CHECK(NAME>='A'),"
             "AMOUNT decimal(12,2) CHECK(AMOUNT<=1000.5) NULL,PAID bit,CUST integer NULL,PRIMARY KEY(ID))",
             "ALTER TABLE ORDERS ADD FOREIGN KEY(CUST) REFERENCES CUSTOMER"},
        Case{"MSACCESS", false,
             "CREATE TABLE ORDERS (ID INTEGER NOT NULL,NAME VARCHAR(20),AMOUNT DECIMAL(12,2),PAID BIT,CUST INTEGER,"
             "CONSTRAINT ORDERSP0 PRIMARY KEY(ID))",
             "ALTER TABLE ORDERS ADD CONSTRAINT ORDERSF0 FOREIGN KEY(CUST) REFERENCES CUSTOMER"},
        Case{"QUELMIRA", false,
             "CREATE TABLE ORDERS (ID INTEGER NOT NULL,NAME VARCHAR(20) NOT NULL CHECK(NAME>='A'),"
             "AMOUNT DECIMAL(12,2) CHECK(AMOUNT<=1000.5),PAID BIT,CUST INTEGER,PRIMARY KEY(ID))",
             "ALTER TABLE ORDERS ADD FOREIGN KEY(CUST) REFERENCES CUSTOMER;"},
        // PostgreSQL keeps names in lower case: the text writes them so.
        Case{"PGSQL", false,
             "CREATE TABLE orders (id INTEGER NOT NULL,name VARCHAR(20) NOT NULL CHECK(name>='A'),"
             "amount DECIMAL(12,2) CHECK(amount<=1000.5),paid BIT,cust INTEGER,PRIMARY KEY(id))",
             "ALTER TABLE orders ADD FOREIGN KEY(cust) REFERENCES customer"},
        Case{"SQLITE", false,
             "CREATE TABLE ORDERS (ID INTEGER NOT NULL,NAME VARCHAR(20) NOT NULL CHECK(NAME>='A'),"
             "AMOUNT DECIMAL(12,2) CHECK(AMOUNT<=1000.5),PAID BIT,CUST INTEGER,PRIMARY KEY(ID),"
             "FOREIGN KEY(CUST) REFERENCES CUSTOMER)",
             ""}),
    [](const auto& p) { return std::string(p.param.driver) + (p.param.quote ? "_quoted" : ""); });

// The length goes inside the "()" of the DB2 native text rather than after it, while MSSQL appends
// it to VARBINARY and adds NULL, from the same two fields.
TEST(SqlTextRules, Db2PutsTheByteLengthInsideTheType) {
    TableMapping m;
    m.TargetName = QStringLiteral("T");
    m.TargetFields = {field(1, "RAW", cBin, 16), field(2, "V", cBin, 8)};
    EXPECT_EQ(BuildCreateTableSql(dialect(QStringLiteral("DB2")), m, items()).toStdString(),
              "CREATE TABLE T (RAW CHAR(16) FOR BIT DATA,V CHAR(8) FOR BIT DATA)");
    EXPECT_EQ(BuildCreateTableSql(dialect(QStringLiteral("MSSQL")), m, items()).toStdString(),
              "CREATE TABLE T (RAW VARBINARY(16) NULL,V VARBINARY(8) NULL)");
}

// A quote in a text bound can neither end the literal nor add SQL; dates
// are ISO literals; names that are no plain identifiers are quoted.
TEST(SqlTextRules, CheckValuesAreEscapedLiteralsAndOddNamesQuoted) {
    TableMapping m;
    m.TargetName = QStringLiteral("MY TABLE");
    // "MY TABLE" is quoted for its space, and the quote inside a"b is doubled within the quotes;
    // WHEN stays bare because this dialect has no Reserved callback.
    m.TargetFields = {field(1, "NAME", cChar, 30), field(2, "WHEN", cDate), field(3, "a\"b", cInt)};
    svc::ValCheckDesc c;
    c.fieldNum = 1;
    c.hasMinimum = true;
    // Only the single quote is doubled, so the whole bound stays one literal: 'O''Brien'') OR
    // (1=1'.
    c.minimum = std::string("O'Brien') OR (1=1");
    addCheck(m, c);
    svc::ValCheckDesc d;
    d.fieldNum = 2;
    d.hasMaximum = true;
    d.maximum = engine::Date{738886};  // 2024-01-01
    addCheck(m, d);
    EXPECT_EQ(BuildCreateTableSql(dialect(QStringLiteral("MSSQL")), m, items()).toStdString(),
              "CREATE TABLE \"MY TABLE\" (NAME VARCHAR(30) CHECK(NAME>='O''Brien'') OR (1=1') NULL,"
              "WHEN DATE CHECK(WHEN<='2024-01-01') NULL,\"a\"\"b\" INTEGER NULL)");
}

// Names a server reserves, or that hold characters of no plain identifier,
// are written in quotes, in the form the server keeps: the texts run on
// SQLite, and on PostgreSQL every name is its lower-case form.
TEST(SqlTextRules, ReservedWordsAndOddNamesAreQuoted) {
    TableMapping m;
    m.TargetName = QStringLiteral("Group");
    m.TargetFields = {field(1, "ORDER", cInt), field(2, "select", cChar, 5), field(3, "Cust#", cInt),
                      field(4, "USER", cInt), field(5, "DESC", cInt), field(6, "CLIENT_ID", cInt)};
    SqlDialect lite = dialect(QStringLiteral("SQLITE"));
    // SQLite's own keyword list decides, case-insensitively: Group, ORDER, select and DESC are
    // keywords and get quoted, USER is not and stays bare, while Cust# is quoted for its '#'.
    lite.Reserved = [](const QString& n) { return sqlite3_keyword_check(n.toUtf8().constData(), static_cast<int>(n.toUtf8().size())) != 0; };
    const QString text = BuildCreateTableSql(lite, m, items());
    EXPECT_EQ(text.toStdString(),
              "CREATE TABLE \"Group\" (\"ORDER\" INTEGER,\"select\" VARCHAR(5),\"Cust#\" INTEGER,USER INTEGER,"
              "\"DESC\" INTEGER,CLIENT_ID INTEGER)");
    // Running the text on an in-memory database shows SQLite's parser accepts every quoted name.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, text.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);

    SqlDialect pg = dialect(QStringLiteral("PGSQL"));
    // The list is in lower case, yet USER and DESC come out quoted, so the check sees each name in
    // its lower-case form.
    const QStringList reserved = {"order", "select", "group", "user", "desc", "where"};
    pg.Reserved = [reserved](const QString& n) { return reserved.contains(n); };
    EXPECT_EQ(BuildCreateTableSql(pg, m, items()).toStdString(),
              "CREATE TABLE \"group\" (\"order\" INTEGER,\"select\" VARCHAR(5),\"cust#\" INTEGER,\"user\" INTEGER,"
              "\"desc\" INTEGER,client_id INTEGER)");
    // ServerName gives a name as the server stores it: lowered for PGSQL, unchanged for SQLITE.
    EXPECT_EQ(ServerName(pg, QStringLiteral("CLIENT_ID")), QStringLiteral("client_id"));
    EXPECT_EQ(ServerName(lite, QStringLiteral("CLIENT_ID")), QStringLiteral("CLIENT_ID"));
}

TEST(SqlTextRules, KeysFromTheFirstMasterLinkOnlyAndNoneWithoutOne) {
    TableMapping m;
    m.TargetName = QStringLiteral("T");
    svc::copyText(m.SourceProps.tableType, sizeof m.SourceProps.tableType, "PARADOX");
    m.TargetFields = {field(1, "A", cInt), field(2, "B", cInt)};
    const SqlDialect pg = dialect(QStringLiteral("PGSQL"));
    // With no links the table has no primary key, no NOT NULL and no foreign-key text.
    EXPECT_EQ(BuildCreateTableSql(pg, m, items()).toStdString(), "CREATE TABLE t (a INTEGER,b INTEGER)");
    EXPECT_FALSE(BuildAddForeignKeySql(pg, m));
    // Only the first master link counts: its keys {1,2} become PRIMARY KEY(a,b) and both fields
    // gain NOT NULL, while the second link's {2} adds nothing.
    m.Links = {link(svc::LinkKind::Master, "X.DB", {1, 2}), link(svc::LinkKind::Master, "Y.DB", {2})};
    EXPECT_EQ(BuildCreateTableSql(pg, m, items()).toStdString(),
              "CREATE TABLE t (a INTEGER NOT NULL,b INTEGER NOT NULL,PRIMARY KEY(a,b))");
    EXPECT_FALSE(BuildAddForeignKeySql(pg, m)) << "a master of links only has no foreign key";
}

// Several foreign keys go into one ALTER, joined differently: MSSQL and SYBASE use commas with one
// ADD, ORACLE repeats ADD with no comma, PGSQL uses both, and MSACCESS numbers its constraints
// LF0, LF1.
TEST(SqlTextRules, SeveralForeignKeysPerDialect) {
    TableMapping m;
    m.TargetName = QStringLiteral("L");
    svc::copyText(m.SourceProps.tableType, sizeof m.SourceProps.tableType, "PARADOX");
    m.TargetFields = {field(1, "A", cInt), field(2, "B", cInt)};
    m.Links = {link(svc::LinkKind::Dependent, "X.DB", {1}), link(svc::LinkKind::Dependent, "Y.DB", {2})};
    const std::pair<const char*, const char*> cases[] = {
        {"MSSQL", "ALTER TABLE L ADD FOREIGN KEY(A) REFERENCES X, FOREIGN KEY(B) REFERENCES Y"},
        {"SYBASE", "ALTER TABLE L ADD FOREIGN KEY(A) REFERENCES X, FOREIGN KEY(B) REFERENCES Y"},
        {"ORACLE", "ALTER TABLE L ADD FOREIGN KEY(A) REFERENCES X ADD FOREIGN KEY(B) REFERENCES Y"},
        {"PGSQL", "ALTER TABLE l ADD FOREIGN KEY(a) REFERENCES x, ADD FOREIGN KEY(b) REFERENCES y"},
        {"MSACCESS",
         "ALTER TABLE L ADD CONSTRAINT LF0 FOREIGN KEY(A) REFERENCES X, ADD CONSTRAINT LF1 FOREIGN KEY(B) REFERENCES Y"},
    };
    for (const auto& [driver, text] : cases) {
        const auto sql = BuildAddForeignKeySql(dialect(QString::fromLatin1(driver)), m);
        // The driver is streamed into each message so a failure names its dialect; the ASSERT ends
        // the test at the first one with no text.
        ASSERT_TRUE(sql) << driver;
        EXPECT_EQ(sql->toStdString(), text) << driver;
    }
}

TEST(SqlTextRules, DbaseSourceKeysByItsFirstIndex) {
    TableMapping m;
    m.TargetName = QStringLiteral("T");
    svc::copyText(m.SourceProps.tableType, sizeof m.SourceProps.tableType, "DBASE");
    m.TargetFields = {field(1, "A", cInt), field(2, "B", cInt)};
    svc::IndexDesc ix;
    ix.keyFieldCount = 1;
    // The index's key is field 2, not the master link's field 1, so the key comes out as PRIMARY
    // KEY(b).
    ix.keyFields[0] = 2;
    m.SourceIndexes = {ix};
    m.Links = {link(svc::LinkKind::Master, "X.DBF", {1})};
    const SqlDialect pg = dialect(QStringLiteral("PGSQL"));
    EXPECT_EQ(BuildCreateTableSql(pg, m, items()).toStdString(),
              "CREATE TABLE t (a INTEGER,b INTEGER NOT NULL,PRIMARY KEY(b))");
    // An expression index gives no primary key, though b keeps its NOT NULL.
    m.SourceIndexes[0].expression = true;
    EXPECT_EQ(BuildCreateTableSql(pg, m, items()).toStdString(), "CREATE TABLE t (a INTEGER,b INTEGER NOT NULL)");
}

TEST(SqlTextRules, NoLengthLimit) {
    TableMapping m;
    m.TargetName = QStringLiteral("WIDE");
    // Each column is about 40 characters, name, type and comma together, so 1200 of them make
    // about 48000, well past 32768; the last column proves that nothing was cut.
    for (int i = 0; i < 1200; ++i) {
        const std::string n = "COLUMN_WITH_A_LONG_NAME_" + std::to_string(i);
        m.TargetFields.push_back(field(i + 1, n.c_str(), cChar, 40));
    }
    const QString sql = BuildCreateTableSql(dialect(QStringLiteral("SQLITE")), m, items());
    EXPECT_GT(sql.size(), 32768);
    EXPECT_TRUE(sql.endsWith(QLatin1String("COLUMN_WITH_A_LONG_NAME_1199 VARCHAR(40))")));
}

// The SQLite texts run on SQLite itself: the check refuses what it should,
// and the escaped quote is kept as a value.
TEST(SqlTextRules, SqliteTextsRunOnSqlite) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    auto exec = [&](const std::string& s) { return sqlite3_exec(db, s.c_str(), nullptr, nullptr, nullptr); };
    ASSERT_EQ(exec("PRAGMA foreign_keys=ON"), SQLITE_OK);
    TableMapping cust;
    cust.TargetName = QStringLiteral("CUSTOMER");
    svc::copyText(cust.SourceProps.tableType, sizeof cust.SourceProps.tableType, "PARADOX");
    cust.TargetFields = {field(1, "ID", cInt)};
    // The master link makes ID the primary key of CUSTOMER, which the ORDERS foreign key, having
    // no column list, refers to.
    cust.Links = {link(svc::LinkKind::Master, "ORDERS.DB", {1})};
    TableMapping ord = orders();
    // A bound holding a quote, changed in both lists; the insert of 'O''B' below then passes
    // because it equals the minimum.
    ord.SourceChecks[0].minimum = std::string("O'B");
    ord.TargetChecks[0].minimum = std::string("O'B");
    const SqlDialect d = dialect(QStringLiteral("SQLITE"));
    ASSERT_EQ(exec(BuildCreateTableSql(d, cust, items()).toStdString()), SQLITE_OK) << sqlite3_errmsg(db);
    ASSERT_EQ(exec(BuildCreateTableSql(d, ord, items()).toStdString()), SQLITE_OK) << sqlite3_errmsg(db);
    ASSERT_EQ(exec("CREATE TABLE LINES (X INTEGER)"), SQLITE_OK);
    EXPECT_EQ(exec("INSERT INTO CUSTOMER VALUES (7)"), SQLITE_OK);
    EXPECT_EQ(exec("INSERT INTO ORDERS VALUES (1,'O''B',10,1,7)"), SQLITE_OK) << sqlite3_errmsg(db);
    // 'N' sorts below 'O''B', so the check refuses it.
    EXPECT_NE(exec("INSERT INTO ORDERS VALUES (2,'N',10,1,7)"), SQLITE_OK) << "below the minimum";
    // 2000 is above the 1000.5 maximum.
    EXPECT_NE(exec("INSERT INTO ORDERS VALUES (3,'Z',2000,1,7)"), SQLITE_OK) << "above the maximum";
    // There is no customer 8, so the foreign key refuses the row.
    EXPECT_NE(exec("INSERT INTO ORDERS VALUES (4,'Z',1,1,8)"), SQLITE_OK) << "no such customer";
    // NAME is required, so the NOT NULL refuses a NULL.
    EXPECT_NE(exec("INSERT INTO ORDERS VALUES (5,NULL,1,1,7)"), SQLITE_OK) << "a required field is NOT NULL";
    sqlite3_close(db);
}

}  // namespace
