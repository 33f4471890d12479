// Compatibility with an independent reader and writer of Paradox files
// (Debian's pxlib). pxlib's limits here: its memo/blob file reader aborts
// (stack check) in this build, so memo and blob values are compared through
// pxlib only when they fit in the record; formatted memo, OLE and graphic
// fields are not written by either side.
#include <gtest/gtest.h>
extern "C" {
#include <paradox.h>
}

#include <cmath>
#include <cstring>
#include <filesystem>

#include "engine/codepage.h"
#include "engine/paradox/pxtable.h"
#include "engine/table.h"
#include "tests/engine/testutil.h"

using namespace engine;
using enginetest::TempDir;

namespace {

std::vector<std::string> g_pxErrors;

void onPxError(pxdoc_t*, int type, const char* msg, void*) {
    g_pxErrors.push_back(std::to_string(type) + ": " + msg);
}

struct PxDoc {
    pxdoc_t* doc = nullptr;
    bool keep = false;
    PxDoc() {
        PX_boot();
        doc = PX_new2(onPxError, nullptr, nullptr, nullptr);
    }
    ~PxDoc() {
        if (doc && !keep) {
            PX_close(doc);
            PX_delete(doc);
        }
    }
};

Bytes bytesOf(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.data.push_back(static_cast<std::uint8_t>(x));
    return b;
}

// Compares one value read by pxlib (target encoding UTF-8) with ours.
void expectSame(const pxfield_t& f, const pxval_t* pv, const Value& ours, int codePage, const std::string& where) {
    if (pv->isnull) {
        EXPECT_TRUE(isNull(ours)) << where << ": pxlib reads null";
        return;
    }
    if (isNull(ours)) {
        // pxlib reports some empty fields as a zero value instead of null.
        switch (f.px_ftype) {
        case pxfShort:
            EXPECT_TRUE(pv->value.lval == 0 || pv->value.lval == -32768) << where << ": " << pv->value.lval;
            return;
        case pxfLong:
        case pxfAutoInc:
        case pxfDate:
        case pxfTime:
        case pxfLogical:
            EXPECT_TRUE(pv->value.lval == 0 || pv->value.lval == INT32_MIN) << where << ": " << pv->value.lval;
            return;
        case pxfNumber:
        case pxfCurrency:
        case pxfTimestamp:
            EXPECT_EQ(pv->value.dval, 0.0) << where;
            return;
        default:
            break;
        }
    }
    ASSERT_FALSE(isNull(ours)) << where << ": pxlib reads a value";
    switch (f.px_ftype) {
    case pxfAlpha:
        EXPECT_EQ(std::string(pv->value.str.val, static_cast<std::size_t>(pv->value.str.len)), std::get<std::string>(ours)) << where;
        break;
    case pxfMemoBLOb:
        // pxlib hands memo text over in the table's code page, unconverted.
        EXPECT_EQ(toUtf8(codePage, std::string_view(pv->value.str.val, static_cast<std::size_t>(pv->value.str.len))),
                  std::get<std::string>(ours))
            << where;
        break;
    case pxfBytes: {
        std::vector<std::uint8_t> px(pv->value.str.val, pv->value.str.val + pv->value.str.len);
        auto mine = std::get<Bytes>(ours).data;
        mine.resize(px.size(), 0);
        EXPECT_EQ(px, mine) << where;
        break;
    }
    case pxfBLOb: {
        std::vector<std::uint8_t> px(pv->value.str.val, pv->value.str.val + pv->value.str.len);
        EXPECT_EQ(px, std::get<Bytes>(ours).data) << where;
        break;
    }
    case pxfShort:
    case pxfLong:
    case pxfAutoInc:
        EXPECT_EQ(pv->value.lval, std::get<std::int64_t>(ours)) << where;
        break;
    case pxfDate:
        EXPECT_EQ(pv->value.lval, std::get<Date>(ours).days) << where;
        break;
    case pxfTime:
        EXPECT_EQ(pv->value.lval, std::get<Time>(ours).ms) << where;
        break;
    case pxfNumber:
    case pxfCurrency:
        EXPECT_EQ(pv->value.dval, std::get<double>(ours)) << where;
        break;
    case pxfTimestamp:
        EXPECT_EQ(pv->value.dval, std::get<Timestamp>(ours).ms) << where;
        break;
    case pxfLogical:
        EXPECT_EQ(pv->value.lval != 0, std::get<bool>(ours)) << where;
        break;
    case pxfBCD:
        EXPECT_DOUBLE_EQ(std::atof(pv->value.str.val), std::atof(std::get<std::string>(ours).c_str())) << where;
        break;
    default:
        ADD_FAILURE() << where << ": unexpected type " << int(f.px_ftype);
    }
}

// Reads every record with pxlib and compares with our table at the same path.
// Level 3 tables carry no code page, so pxlib cannot convert their texts;
// they are compared as they are (ASCII).
// Rows before firstRow are left out (pxlib cannot read every value of
// records it wrote itself).
void expectPxlibReadsSame(const std::string& path, bool convert = true, std::size_t firstRow = 0) {
    auto ours = openTable(path);
    PxDoc px;
    g_pxErrors.clear();
    ASSERT_EQ(PX_open_file(px.doc, path.c_str()), 0);
    if (convert) PX_set_targetencoding(px.doc, "UTF-8");
    ASSERT_EQ(PX_get_num_records(px.doc), static_cast<int>(ours->rowCount()));
    ASSERT_EQ(PX_get_num_fields(px.doc), static_cast<int>(ours->fields().size()));
    pxfield_t* fields = PX_get_fields(px.doc);
    for (std::size_t f = 0; f < ours->fields().size(); ++f) EXPECT_EQ(fields[f].px_fname, ours->fields()[f].name);
    for (std::size_t i = firstRow; i < ours->rowCount(); ++i) {
        pxval_t** rec = PX_retrieve_record(px.doc, static_cast<int>(i));
        ASSERT_NE(rec, nullptr) << "record " << i;
        for (std::size_t f = 0; f < ours->fields().size(); ++f) {
            expectSame(fields[f], rec[f], ours->row(i)[f], ours->codePage(), "record " + std::to_string(i) + " field " + fields[f].px_fname);
        // pxlib's record values are left to it (freeing them by hand has
        // proved fragile); the test process is short-lived.
        }
    }
    EXPECT_TRUE(g_pxErrors.empty()) << g_pxErrors.front();
}

// Every record of a table as pxlib hands it out, raw.
std::vector<std::vector<char>> rawRecords(const std::string& path) {
    PxDoc px;
    std::vector<std::vector<char>> out;
    if (PX_open_file(px.doc, path.c_str()) != 0) return out;
    const int n = PX_get_num_records(px.doc);
    for (int r = 0; r < n; ++r) {
        std::vector<char> rec(static_cast<std::size_t>(PX_get_recordsize(px.doc)));
        if (!PX_get_record(px.doc, r, rec.data())) break;
        out.push_back(std::move(rec));
    }
    return out;
}

TEST(Pxlib, ReadsWhatWeWriteWithEveryWritableType) {
    TempDir dir;
    const std::string path = dir.file("ours.db");
    createTable(path, TableType::Paradox,
                {{"name", FieldType::Alpha, 20, true},
                 {"s", FieldType::Short, 0, false},
                 {"l", FieldType::Long, 0, false},
                 {"num", FieldType::Number, 0, false},
                 {"cash", FieldType::Money, 0, false},
                 {"day", FieldType::Date, 0, false},
                 {"at", FieldType::Time, 0, false},
                 {"stamp", FieldType::Timestamp, 0, false},
                 {"ok", FieldType::Logical, 0, false},
                 {"id", FieldType::AutoInc, 0, false},
                 {"raw", FieldType::Bytes, 4, false},
                 {"note", FieldType::Memo, 12, false},
                 {"pic", FieldType::Blob, 8, false},
                 {"dec", FieldType::BCD, 2, false}},
                {});
    {
        auto t = openTable(path);
        t->append({std::string("未定义"), std::int64_t(-5), std::int64_t(123456789), 3.25, -0.5, Date{737000}, Time{3600000},
                   Timestamp{63700000000000.0}, true, std::monostate{}, bytesOf({1, 2, 3, 4}), std::string("画面1"),
                   bytesOf({7, 7, 7}), std::string("-12.34")});
        t->append({std::string("画面1"), std::int64_t(32767), std::int64_t(-2147483647), -1e10, 0.0, Date{1}, Time{0},
                   Timestamp{86400000.0}, false, std::monostate{}, std::monostate{}, std::string("short text"), std::monostate{},
                   std::string("0.5")});
        t->append({std::string("plain"), std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{},
                   std::monostate{}, std::monostate{}, std::monostate{}, std::int64_t(99), std::monostate{}, std::monostate{},
                   std::monostate{}, std::monostate{}});
    }
    expectPxlibReadsSame(path);
}

TEST(Pxlib, ReadsOurElementLikeTableInGbk) {
    TempDir dir;
    const std::string path = dir.file("画面11.db");
    std::vector<FieldDef> f = {{"lj", FieldType::Alpha, 30, true}, {"xz", FieldType::Long, 0, true}, {"hsys", FieldType::Alpha, 20, true},
                               {"san", FieldType::Alpha, 30, true}, {"yjm", FieldType::Alpha, 30, true}};
    createTable(path, TableType::Paradox, f, {});
    {
        auto t = openTable(path);
        for (int i = 0; i < 700; ++i)
            t->append({std::string("yww"), std::int64_t(i), std::string("clRed"), std::string("画面") + std::to_string(i),
                       std::string("未定义")});
    }
    expectPxlibReadsSame(path);
}

TEST(Pxlib, OpensThePrimaryIndexOfOurKeyedTable) {
    // 5 rows: a one-block index; 5000 rows in 1 KB blocks: 173 data blocks,
    // an index of two levels.
    for (int rows : {0, 5, 5000}) {
        TempDir dir;
        const std::string path = dir.file("keyed.db");
        CreateOptions co;
        co.keyFieldCount = 1;
        co.blockSizeKb = 1;
        createTable(path, TableType::Paradox, {{"k", FieldType::Long, 0, true}, {"t", FieldType::Alpha, 30, false}}, co);
        {
            auto t = openTable(path);
            for (int i = rows; i > 0; --i) t->append({std::int64_t(i * 3), std::string("未定义")});
        }
        expectPxlibReadsSame(path);
        if (rows == 0) continue;
        PxDoc db;
        // The index document is handed to the table document, which frees
        // parts of it; it is left alone afterwards.
        PX_boot();
        PxDoc index;
        g_pxErrors.clear();
        ASSERT_EQ(PX_open_file(db.doc, path.c_str()), 0);
        ASSERT_EQ(PX_open_file(index.doc, dir.file("keyed.px").c_str()), 0) << (g_pxErrors.empty() ? "" : g_pxErrors[0]);
        EXPECT_EQ(PX_read_primary_index(index.doc), 0) << (g_pxErrors.empty() ? "" : g_pxErrors[0]);
        index.keep = true;
        EXPECT_EQ(PX_add_primary_index(db.doc, index.doc), 0) << (g_pxErrors.empty() ? "" : g_pxErrors[0]);
        EXPECT_TRUE(g_pxErrors.empty()) << rows << " rows: " << g_pxErrors.front();
        // Reading through the index gives the rows in key order.
        pxval_t** rec = PX_retrieve_record(db.doc, rows - 1);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec[0]->value.lval, rows * 3);
    }
}

TEST(Pxlib, WeReadWhatPxlibWrites) {
    TempDir dir;
    const std::string path = dir.file("theirs.db");
    PxDoc px;
    // pxlib takes the field array over and frees it.
    auto* f = static_cast<pxfield_t*>(px.doc->malloc(px.doc, 11 * sizeof(pxfield_t), "fields"));
    const struct {
        const char* name;
        char type;
        int len;
    } defs[] = {{"name", pxfAlpha, 12}, {"s", pxfShort, 2},      {"l", pxfLong, 4},       {"num", pxfNumber, 8},
                {"cash", pxfCurrency, 8}, {"day", pxfDate, 4},   {"ok", pxfLogical, 1},   {"at", pxfTime, 4},
                {"stamp", pxfTimestamp, 8}, {"raw", pxfBytes, 3}, {"dec", pxfBCD, 17}};
    for (int i = 0; i < 11; ++i) {
        f[i].px_fname = strdup(defs[i].name);
        f[i].px_ftype = defs[i].type;
        f[i].px_flen = defs[i].len;
        f[i].px_fdc = defs[i].type == pxfBCD ? 2 : 0;
    }
    ASSERT_EQ(PX_create_file(px.doc, f, 11, path.c_str(), pxfFileTypNonIndexDB), 0);
    PX_set_targetencoding(px.doc, "CP936");
    PX_set_inputencoding(px.doc, "UTF-8");
    const char* texts[] = {"未定义", "画面1", "abc"};
    for (int r = 0; r < 3; ++r) {
        pxval_t* vals[11];
        for (auto& v : vals) {
            v = static_cast<pxval_t*>(px.doc->malloc(px.doc, sizeof(pxval_t), "test"));
            std::memset(v, 0, sizeof(pxval_t));
        }
        vals[0]->value.str.val = strdup(texts[r]);
        vals[0]->value.str.len = static_cast<int>(std::strlen(texts[r]));
        vals[1]->value.lval = -100 + r;
        vals[2]->value.lval = 100000 * (r - 1);
        vals[3]->value.dval = 1.25 * (r - 1);
        vals[4]->value.dval = 99.5;
        vals[5]->value.lval = 730000 + r;
        vals[6]->value.lval = r % 2;
        vals[7]->value.lval = 1000 * r;
        vals[8]->value.dval = 63000000000000.0 + r;
        vals[9]->value.str.val = strdup("xyz");
        vals[9]->value.str.len = 3;
        vals[10]->value.str.val = strdup(r == 1 ? "-7.25" : "12.50");
        vals[10]->value.str.len = static_cast<int>(std::strlen(vals[10]->value.str.val));
        if (r == 2) vals[3]->isnull = 1;
        ASSERT_GE(PX_insert_record(px.doc, vals), 0);
    }
    PX_close(px.doc);
    PX_delete(px.doc);
    px.doc = nullptr;
    const auto theirRecords = rawRecords(path);

    auto t = openTable(path);
    EXPECT_EQ(t->codePage(), 936);
    ASSERT_EQ(t->rowCount(), 3u);
    EXPECT_EQ(t->fields()[10].type, FieldType::BCD);
    EXPECT_EQ(t->row(0)[0], Value(std::string("未定义")));
    EXPECT_EQ(t->row(1)[0], Value(std::string("画面1")));
    EXPECT_EQ(t->row(0)[1], Value(std::int64_t(-100)));
    EXPECT_EQ(t->row(0)[2], Value(std::int64_t(-100000)));
    EXPECT_EQ(t->row(2)[2], Value(std::int64_t(100000)));
    EXPECT_EQ(t->row(0)[3], Value(-1.25));
    EXPECT_TRUE(isNull(t->row(2)[3]));
    EXPECT_EQ(t->row(0)[4], Value(99.5));
    EXPECT_EQ(t->row(1)[5], Value(Date{730001}));
    EXPECT_EQ(t->row(1)[6], Value(true));
    EXPECT_EQ(t->row(2)[6], Value(false));
    EXPECT_EQ(t->row(2)[7], Value(Time{2000}));
    EXPECT_EQ(t->row(1)[8], Value(Timestamp{63000000000001.0}));
    EXPECT_EQ(t->row(0)[9], Value(Bytes{{'x', 'y', 'z'}}));
    EXPECT_EQ(t->row(1)[10], Value(std::string("-7.25")));
    EXPECT_EQ(t->row(0)[10], Value(std::string("12.50")));
    // And what we write back from it, pxlib reads again.
    t->append({std::string("再"), std::int64_t(1), std::int64_t(2), 3.0, 4.0, Date{5}, true, Time{6}, Timestamp{7.0},
               Bytes{{1, 2, 3}}, std::string("8.75")});
    t->close();
    // pxlib's records go back as it wrote them (it reads its own BCD values
    // as empty, so they are compared as bytes); ours it reads as we do.
    const auto after = rawRecords(path);
    ASSERT_EQ(after.size(), 4u);
    for (std::size_t r = 0; r < theirRecords.size(); ++r) EXPECT_EQ(after[r], theirRecords[r]) << "record " << r;
    expectPxlibReadsSame(path, true, theirRecords.size());
}

TEST(Pxlib, ReadsEveryTableLevelAndBlockSizeWeWrite) {
    const struct {
        int version, kb;
    } cases[] = {{3, 1}, {3, 4}, {4, 2}, {5, 3}, {7, 8}, {7, 32}};
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.file("lvl.db");
        CreateOptions co;
        co.version = c.version;
        co.blockSizeKb = c.kb;
        createTable(path, TableType::Paradox,
                    {{"t", FieldType::Alpha, 30, false}, {"n", FieldType::Money, 0, false}, {"d", FieldType::Number, 0, false},
                     {"day", FieldType::Date, 0, false}, {"s", FieldType::Short, 0, false}},
                    co);
        {
            auto t = openTable(path);
            for (int i = 0; i < 900; ++i)
                t->append({std::string(c.version == 3 ? "plain" : "未定义"), i * 1000.25, i * 0.5, Date{700000 + i},
                           std::int64_t(i % 300)});
        }
        auto t = openTable(path);
        auto* px = dynamic_cast<paradox::ParadoxTable*>(t.get());
        ASSERT_NE(px, nullptr);
        EXPECT_EQ(px->version(), c.version);
        EXPECT_EQ(px->blockSizeKb(), c.kb);
        t.reset();
        SCOPED_TRACE("level " + std::to_string(c.version) + ", " + std::to_string(c.kb) + " KB");
        expectPxlibReadsSame(path, c.version > 3);
    }
}

TEST(Pxlib, WeReadMemosPxlibWritesIntoItsMemoFile) {
    TempDir dir;
    const std::string path = dir.file("memo.db");
    PxDoc px;
    auto* f = static_cast<pxfield_t*>(px.doc->malloc(px.doc, 2 * sizeof(pxfield_t), "fields"));
    f[0].px_fname = strdup("n");
    f[0].px_ftype = pxfLong;
    f[0].px_flen = 4;
    f[0].px_fdc = 0;
    f[1].px_fname = strdup("m");
    f[1].px_ftype = pxfMemoBLOb;
    f[1].px_flen = 15;
    f[1].px_fdc = 0;
    ASSERT_EQ(PX_create_file(px.doc, f, 2, path.c_str(), pxfFileTypNonIndexDB), 0);
    ASSERT_EQ(PX_set_blob_file(px.doc, dir.file("memo.mb").c_str()), 0);
    PX_set_targetencoding(px.doc, "CP936");
    PX_set_inputencoding(px.doc, "UTF-8");
    // pxlib keeps short memos in shared blocks of its memo file and stores
    // them as they are, in the table's code page.
    std::vector<std::string> memos = {"tiny", std::string(200, 'x'), std::string(1000, 'y'), "\xCE\xB4\xB6\xA8\xD2\xE5 long enough memo text", std::string(6000, 'z')};
    for (std::size_t r = 0; r < memos.size(); ++r) {
        pxval_t* vals[2];
        for (auto& v : vals) {
            v = static_cast<pxval_t*>(px.doc->malloc(px.doc, sizeof(pxval_t), "test"));
            std::memset(v, 0, sizeof(pxval_t));
        }
        vals[0]->value.lval = static_cast<long>(r);
        vals[1]->value.str.val = strdup(memos[r].c_str());
        vals[1]->value.str.len = static_cast<int>(memos[r].size());
        ASSERT_GE(PX_insert_record(px.doc, vals), 0);
    }
    PX_close(px.doc);
    PX_delete(px.doc);
    px.doc = nullptr;
    auto t = openTable(path);
    ASSERT_EQ(t->rowCount(), memos.size());
    for (std::size_t r = 0; r < memos.size(); ++r)
        EXPECT_EQ(t->row(r)[1], Value(toUtf8(936, memos[r]))) << "memo " << r;
    EXPECT_EQ(std::get<std::string>(t->row(3)[1]).substr(0, 9), "未定义");
}

}  // namespace
