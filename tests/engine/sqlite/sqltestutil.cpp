#include "tests/engine/sqlite/sqltestutil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>

using namespace engine;

namespace sqltest {
namespace {

Bytes bytesOf(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.data.push_back(static_cast<std::uint8_t>(x));
    return b;
}

}  // namespace

std::vector<FieldDef> everyType() {
    return {
        {"name", FieldType::Alpha, 40, false},  {"s", FieldType::Short, 0, false},
        {"l", FieldType::Long, 0, false},       {"num", FieldType::Number, 0, false},
        {"cash", FieldType::Money, 0, false},   {"day", FieldType::Date, 0, false},
        {"at", FieldType::Time, 0, false},      {"stamp", FieldType::Timestamp, 0, false},
        {"ok", FieldType::Logical, 0, false},   {"id", FieldType::AutoInc, 0, false},
        {"raw", FieldType::Bytes, 6, false},    {"note", FieldType::Memo, 8, false},
        {"pic", FieldType::Blob, 4, false},     {"dec", FieldType::BCD, 2, false},
    };
}

std::vector<Row> extremeRows() {
    std::vector<Row> rows;
    rows.push_back({std::string("未定义 线路\t\"引号\" \\ 反斜杠"), std::int64_t(-32767), std::int64_t(-2147483647),
                    std::numeric_limits<double>::max(), 12345678.91, Date{1}, Time{0}, Timestamp{86400000.0}, false,
                    std::monostate{}, bytesOf({1, 0, 2, 92, 9, 10}), std::string("多行\n备注\r\n\\N 不是空"),
                    bytesOf({0, 255, 92, 10}), std::string("-99999999999999999999999999999.99")});
    rows.push_back({std::string("画面1"), std::int64_t(32767), std::int64_t(2147483647), -4.9406564584124654e-324,
                    -0.01, Date{3652059}, Time{86399999}, Timestamp{315537983999999.0}, true, std::monostate{},
                    bytesOf({255, 255, 255, 255, 255, 255}), std::string(5000, 'm') + "未定义",
                    Bytes{std::vector<std::uint8_t>(70000, 0xAB)}, std::string("0.01")});
    rows.push_back({std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{},
                    std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{},
                    std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}});
    rows.push_back({std::string("x"), std::int64_t(0), std::int64_t(0), 0.1, 0.0, Date{738000}, Time{45296789},
                    Timestamp{63839865600123.0}, true, std::monostate{}, bytesOf({7}), std::string("短"),
                    bytesOf({9}), std::string("12345678901234567890.12")});
    return rows;
}

void makeParadoxSource(const std::string& path) {
    CreateOptions co;
    co.codePage = 936;
    createTable(path, TableType::Paradox, everyType(), co);
    auto t = openTable(path);
    for (auto& r : extremeRows()) t->append(r);
    t->close();
}

void makeDbaseSource(const std::string& path) {
    CreateOptions co;
    co.codePage = 936;
    std::vector<FieldDef> fields = {
        {"name", FieldType::Alpha, 30, false, 0, 0},   {"amount", FieldType::Number, 14, false, 2, 0},
        {"count", FieldType::Number, 10, false, 0, 0}, {"ratio", FieldType::Number, 20, false, 10, 518},
        {"day", FieldType::Date, 0, false, 0, 0},      {"ok", FieldType::Logical, 0, false, 0, 0},
        {"note", FieldType::Memo, 0, false, 0, 0},
    };
    createTable(path, TableType::DBase, fields, co);
    auto t = openTable(path);
    t->append({std::string("线路甲"), -9999999999.99, std::int64_t(-999999999), 0.0000000001, Date{1}, true,
               std::string("备注\n\t多行\n第二行")});
    t->append({std::string("B"), 0.01, std::int64_t(9999999999), -12345.6789, Date{3652059}, false, std::string(3000, 'x')});
    t->append({std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{},
               std::monostate{}});
    t->close();
}

std::vector<Row> readAll(Database& db, const std::string& table) {
    auto s = db.readTable(table);
    std::vector<Row> out;
    Row r;
    while (s->next(r)) out.push_back(r);
    return out;
}

void expectRoundTrip(Database& db, const std::string& pxPath, const std::string& table, std::size_t rows) {
    auto src = streamTable(pxPath);
    std::vector<Row> expected;
    db.createTable(table, src->fields());
    {
        auto w = db.appendTo(table);
        Row r;
        while (src->next(r)) {
            expected.push_back(r);
            w->append(r);
        }
        w->close();
    }
    ASSERT_EQ(expected.size(), rows);
    auto got = readAll(db, table);
    ASSERT_EQ(got.size(), expected.size());
    const auto fields = db.tableFields(table);
    ASSERT_EQ(fields.size(), expected.front().size());
    for (std::size_t i = 0; i < got.size(); ++i)
        for (std::size_t f = 0; f < fields.size(); ++f) {
            // A whole number the source gave as an integer reads back from a
            // floating-point column as the same number.
            if (auto* n = std::get_if<std::int64_t>(&expected[i][f]); n && std::holds_alternative<double>(got[i][f]))
                EXPECT_EQ(std::get<double>(got[i][f]), static_cast<double>(*n)) << "row " << i << " field " << fields[f].name;
            // A whole number too wide for an integer column reads back from
            // its exact column as the server's decimal text.
            else if (n && std::holds_alternative<std::string>(got[i][f]))
                EXPECT_EQ(std::get<std::string>(got[i][f]), std::to_string(*n)) << "row " << i << " field " << fields[f].name;
            // An exact decimal reads back from its exact column as the
            // server's decimal text, with the field's decimals.
            else if (auto* x = std::get_if<Decimal>(&expected[i][f]); x && std::holds_alternative<std::string>(got[i][f]))
                EXPECT_EQ(std::get<std::string>(got[i][f]), x->withScale(fields[f].size).text)
                    << "row " << i << " field " << fields[f].name;
            else
                EXPECT_EQ(got[i][f], expected[i][f]) << "row " << i << " field " << fields[f].name;
        }
}

std::map<std::string, std::string> pgCluster() {
    std::map<std::string, std::string> env;
    const char* path = std::getenv("CORVANE_PG_STATE");
    if (!path) return env;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (auto eq = line.find('='); eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
    return env;
}

}  // namespace sqltest
