// Diagram files exchanged with an independent Paradox implementation: a file
// written by pxlib opens with every element, and a file we save reads back
// in pxlib with the same values.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
extern "C" {
#include <paradox.h>
}

#include "engine/codepage.h"
#include "frame/docfiles.h"

using diagram::ElementRecord;
using ElementRows = docfiles::ElementRows;

namespace {

struct Column {
    std::string name;
    bool text;
    int size;
};

// The first-save order of a document file, as another program might write it.
std::vector<Column> FileColumns() {
    std::vector<Column> out;
    for (const auto& s : docfiles::DocumentFileOrder(docfiles::FileOrder::FirstSave))
        out.push_back({s.name, s.type == cl::ftString, s.type == cl::ftString ? s.size : 4});
    return out;
}

QString TextOf(const ElementRecord& r, const std::string& n) {
    const auto& e = r.equipment;
    if (n == "lj") return r.lj;
    if (n == "hsys") return r.hsys;
    if (n == "hbys") return r.hbys;
    if (n == "san") return r.san;
    if (n == "key") return r.key;
    if (n == "yjm") return e.yjm;
    if (n == "mpcs") return e.mpcs;
    if (n == "xlmc") return e.xlmc;
    if (n == "gx") return e.gx;
    if (n == "gh") return e.gh;
    if (n == "kjdq") return e.kjdq;
    if (n == "byqjscs") return e.byqjscs;
    if (n == "pdbyqfh") return e.pdbyqfh;
    if (n == "pdbyqty") return e.pdbyqty;
    return e.jxjl;
}

int IntOf(const ElementRecord& r, const std::string& n) {
    const std::pair<const char*, int> v[] = {{"xz", r.xz}, {"x1", r.x1}, {"y1", r.y1}, {"x2", r.x2}, {"y2", r.y2},
                                             {"hslx", r.hslx}, {"hblx", r.hblx}, {"cx", r.cx}, {"bing", r.bing},
                                             {"lian", r.lian}, {"lx", r.lx}, {"dqh", r.dqh}, {"sd", r.sd}};
    for (const auto& [name, value] : v)
        if (n == name) return value;
    ADD_FAILURE() << "no integer field " << n;
    return 0;
}

ElementRows Sample() {
    docfiles::ElementRows rows;
    for (int i = 0; i < 4; ++i) {
        ElementRecord r;
        r.xz = i % 2; r.x1 = -5 + i; r.y1 = 2 * i; r.x2 = 300 + i; r.y2 = 2000000 + i;
        r.hslx = 1 + i; r.hsys = QStringLiteral("$00C08040"); r.hblx = 2; r.cx = 3;
        r.hbys = QStringLiteral("clNavy"); r.bing = i / 2; r.san = QStringLiteral("配电变压器%1号").arg(i);
        r.lian = 0; r.lx = 11 + i; r.key = i ? QStringLiteral("mc") : QStringLiteral("ctrl");
        r.dqh = 40 + i; r.sd = i == 3;
        r.lj = i == 1 ? QStringLiteral("D:\\图纸\\变电站.pic") : QStringLiteral("yww");
        r.equipment.xlmc = QStringLiteral("城南十号线");
        r.equipment.gh = QStringLiteral("第%1基").arg(i);
        rows.push_back(r);
    }
    return rows;
}
std::string Gbk(const QString& s) { return engine::fromUtf8(936, s.toStdString()); }

void WriteWithPxlib(const QString& path, const ElementRows& rows) {
    const auto cols = FileColumns();
    pxdoc_t* doc = PX_new();
    ASSERT_NE(doc, nullptr);
    auto* fields = static_cast<pxfield_t*>(std::malloc(sizeof(pxfield_t) * cols.size()));
    for (std::size_t i = 0; i < cols.size(); ++i) {
        fields[i].px_fname = strdup(cols[i].name.c_str());
        fields[i].px_ftype = cols[i].text ? pxfAlpha : pxfLong;
        fields[i].px_flen = cols[i].size;
        fields[i].px_fdc = 0;
    }
    ASSERT_EQ(PX_create_file(doc, fields, static_cast<int>(cols.size()), QFile::encodeName(path).constData(),
                             pxfFileTypNonIndexDB), 0);
    PX_set_value(doc, "codepage", 936);
    int recordSize = 0;
    for (const Column& c : cols) recordSize += c.size;
    std::vector<char> data(static_cast<std::size_t>(recordSize));
    for (const ElementRecord& r : rows) {
        std::fill(data.begin(), data.end(), 0);
        int offset = 0;
        for (const Column& c : cols) {
            if (c.text) {
                std::string bytes = Gbk(TextOf(r, c.name));
                PX_put_data_alpha(doc, data.data() + offset, c.size, bytes.data());
            } else {
                PX_put_data_long(doc, data.data() + offset, 4, IntOf(r, c.name));
            }
            offset += c.size;
        }
        ASSERT_GE(PX_put_record(doc, data.data()), 0);
    }
    PX_close(doc);
    PX_delete(doc);
}

// Every row as pxlib reads it, compared with the expected rows by field name.
void ExpectPxlibReads(const QString& path, const ElementRows& rows) {
    pxdoc_t* doc = PX_new();
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(PX_open_file(doc, QFile::encodeName(path).constData()), 0);
    const int n = PX_get_num_fields(doc);
    ASSERT_EQ(n, 28);
    ASSERT_EQ(PX_get_num_records(doc), static_cast<int>(rows.size()));
    pxfield_t* fields = PX_get_fields(doc);
    int recordSize = 0;
    for (int i = 0; i < n; ++i) recordSize += fields[i].px_flen;
    std::vector<char> data(static_cast<std::size_t>(recordSize));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        ASSERT_NE(PX_get_record(doc, static_cast<int>(r), data.data()), nullptr);
        int offset = 0;
        for (int i = 0; i < n; ++i) {
            const std::string name = fields[i].px_fname;
            if (fields[i].px_ftype == pxfAlpha) {
                char* value = nullptr;
                std::string got;
                if (PX_get_data_alpha(doc, data.data() + offset, fields[i].px_flen, &value) > 0 && value) {
                    got = value;
                    doc->free(doc, value);
                }
                EXPECT_EQ(got, Gbk(TextOf(rows[r], name))) << "row " << r << " field " << name;
            } else {
                EXPECT_EQ(fields[i].px_ftype, pxfLong) << name;
                long value = 0;
                ASSERT_GT(PX_get_data_long(doc, data.data() + offset, fields[i].px_flen, &value), 0) << name;
                EXPECT_EQ(value, IntOf(rows[r], name)) << "row " << r << " field " << name;
            }
            offset += fields[i].px_flen;
        }
    }
    PX_close(doc);
    PX_delete(doc);
}

}  // namespace

TEST(PxlibDocument, AFileWrittenElsewhereOpensWithEveryElement) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("外来.pic"));
    const ElementRows rows = Sample();
    WriteWithPxlib(path, rows);
    EXPECT_EQ(docfiles::ReadElementTable(path), rows);
}

TEST(PxlibDocument, AFileWeSaveReadsBackInPxlib) {
    QTemporaryDir dir;
    const ElementRows rows = Sample();
    for (auto order : {docfiles::FileOrder::FirstSave, docfiles::FileOrder::ExistingFile}) {
        const QString path = dir.filePath(order == docfiles::FileOrder::FirstSave ? "a.pic" : "b.pic");
        docfiles::WriteDocumentFile(path, rows, order);
        ExpectPxlibReads(path, rows);
    }
}
