// Element and journal rows: field lists, style codes, kinds, fixed values.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <set>

#include "diagram/records.h"
#include "diagram/renderer.h"

using namespace diagram;

namespace {

std::string Names(std::span<const FieldSpec> fields) {
    std::string s;
    for (const FieldSpec& f : fields) {
        if (!s.empty()) s += ' ';
        s += f.name;
        if (f.type == cl::ftString) s += ":" + std::to_string(f.size);
    }
    return s;
}

}  // namespace

TEST(Records, ElementFieldsInCreationOrder) {
    EXPECT_EQ(Names(ElementFields()),
              "lj:30 xz x1 y1 x2 y2 hslx hsys:20 hblx cx hbys:20 bing san:30 lian lx key:20 dqh sd "
              "yjm:30 mpcs:30 xlmc:30 gx:30 gh:30 kjdq:30 byqjscs:30 pdbyqfh:30 pdbyqty:30 jxjl:30");
}

TEST(Records, JournalFieldsInCreationOrder) {
    EXPECT_EQ(Names(JournalFields()),
              "xz x1 y1 x2 y2 hslx hsys:20 hblx cx hbys:20 bing san:30 lian lx key:20 ysts jl sd tiaoshu lj:30 "
              "yjm:30 mpcs:30 xlmc:30 gx:30 gh:30 kjdq:30 byqjscs:30 pdbyqfh:30 pdbyqty:30 jxjl:30");
}

TEST(Records, FieldDefsAreRequiredIntegersAndTexts) {
    for (const cl::TFieldDefs& defs : {ElementFieldDefs(), JournalFieldDefs()}) {
        for (const cl::TFieldDef& d : defs.Items()) {
            EXPECT_TRUE(d.Required) << d.Name.toStdString();
            EXPECT_TRUE(d.DataType == cl::ftInteger || d.DataType == cl::ftString);
            EXPECT_EQ(d.Size == 0, d.DataType == cl::ftInteger);
        }
    }
    EXPECT_EQ(ElementFieldDefs().Count(), 28);
    EXPECT_EQ(JournalFieldDefs().Count(), 30);
    // The journal holds every element field but dqh, with the same type.
    std::set<std::string> journal;
    for (const FieldSpec& f : JournalFields()) journal.insert(std::string(f.name) + std::to_string(f.type) + "/" + std::to_string(f.size));
    for (const FieldSpec& f : ElementFields()) {
        const bool inJournal = journal.count(std::string(f.name) + std::to_string(f.type) + "/" + std::to_string(f.size)) > 0;
        EXPECT_EQ(inJournal, std::string(f.name) != "dqh") << f.name;
    }
}

TEST(Records, BrushStyleCodes) {
    const cl::TBrushStyle byCode[] = {cl::bsSolid, cl::bsCross, cl::bsClear, cl::bsDiagCross,
                                      cl::bsBDiagonal, cl::bsHorizontal, cl::bsFDiagonal, cl::bsVertical};
    for (int code = 1; code <= 8; ++code) {
        EXPECT_EQ(BrushStyleFromCode(code), byCode[code - 1]);
        EXPECT_EQ(BrushStyleCode(byCode[code - 1]), code);
        EXPECT_FALSE(BrushStyleText(code).isEmpty());
    }
    EXPECT_EQ(BrushStyleText(1), QStringLiteral("填充"));
    EXPECT_EQ(BrushStyleText(8), QStringLiteral("竖直线"));
    for (int code : {0, 9, -1, 100}) {
        cl::TBrush brush;
        brush.SetStyle(cl::bsFDiagonal);
        ApplyBrushStyleCode(brush, code);
        EXPECT_EQ(brush.Style(), cl::bsFDiagonal) << code;
        EXPECT_TRUE(BrushStyleText(code).isEmpty());
    }
    cl::TBrush brush;
    ApplyBrushStyleCode(brush, 6);
    EXPECT_EQ(brush.Style(), cl::bsHorizontal);
}

TEST(Records, PenStyleCodes) {
    const cl::TPenStyle byCode[] = {cl::psSolid, cl::psDash, cl::psDot, cl::psDashDot, cl::psDashDotDot, cl::psClear};
    for (int code = 1; code <= 6; ++code) {
        EXPECT_EQ(PenStyleFromCode(code), byCode[code - 1]);
        EXPECT_EQ(PenStyleCode(byCode[code - 1]), code);
    }
    EXPECT_FALSE(PenStyleCode(cl::psInsideFrame).has_value());
    EXPECT_EQ(PenStyleText(6), QStringLiteral("透明的线"));
    for (int code : {0, 7, -3}) {
        cl::TPen pen;
        pen.SetStyle(cl::psDot);
        ApplyPenStyleCode(pen, code);
        EXPECT_EQ(pen.Style(), cl::psDot) << code;
    }
}

TEST(Records, KindsAndTheirTurnedForms) {
    EXPECT_EQ(BaseKinds().size(), 25u);
    std::set<int> seen;
    for (const BaseKindInfo& b : BaseKinds()) {
        EXPECT_TRUE(seen.insert(b.kind).second);
        for (int t : b.turned)
            if (t) {
                EXPECT_TRUE(seen.insert(t).second) << t;
            }
    }
    // Every drawing kind but the connection node is a palette kind or one of its turned forms.
    for (int k = 1; k <= 69; ++k) EXPECT_EQ(seen.count(k) == 1, k != 10 && k != 65) << k;
    EXPECT_EQ(BaseKindOf(34), 8);
    EXPECT_EQ(BaseKindOf(8), 8);
    EXPECT_EQ(BaseKindOf(69), 66);
    EXPECT_EQ(BaseKindOf(10), 0);
    EXPECT_EQ(BaseKindOf(65), 0);
    for (int k : {0, 65, 70, -1}) EXPECT_FALSE(KindDraws(k)) << k;
    EXPECT_TRUE(KindDraws(10));
    EXPECT_TRUE(KindDraws(69));
}

TEST(Records, NewRowsCarryTheFixedValues) {
    ElementRecord e;
    EXPECT_EQ(e.lj, QStringLiteral("yww"));
    EXPECT_EQ(e.key, QStringLiteral("mc"));
    EXPECT_EQ(e.equipment.jxjl, QStringLiteral("未定义"));
    EXPECT_EQ(e.xz, ssSelected);
    e.dqh = 17;
    e.x1 = 5;
    const JournalRecord j = JournalFromElement(e, jeAdded, 3);
    EXPECT_EQ(j.ysts, 17);
    EXPECT_EQ(j.jl, 6);
    EXPECT_EQ(j.tiaoshu, 3);
    EXPECT_EQ(j.x1, 5);
}

TEST(Records, RowsRoundTripThroughATableCreatedFromTheFieldLists) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ElementRecord e;
    e.lj = QStringLiteral("/data/线路/支线.pic");
    e.xz = ssDeselected;
    e.x1 = -5; e.y1 = 7; e.x2 = 300; e.y2 = 2;
    e.hslx = 4; e.hsys = QStringLiteral("$00C08040");
    e.hblx = 2; e.cx = 12; e.hbys = QStringLiteral("clRed");
    e.bing = 3; e.san = QStringLiteral("10kV 东线"); e.lian = 1; e.lx = ekText;
    e.key = kKeyCtrl; e.dqh = 41; e.sd = 1;
    e.equipment.gh = QStringLiteral("N12");
    e.equipment.jxjl = QStringLiteral("2026年检修");

    cl::TTable elements;
    elements.SetTableName(dir.filePath(QStringLiteral("elements.db")));
    elements.SetTableType(cl::ttParadox);
    elements.FieldDefs = ElementFieldDefs();
    elements.CreateTable();
    elements.Open();
    ASSERT_EQ(elements.FieldCount(), 28);
    for (int i = 0; i < 28; ++i)
        EXPECT_EQ(elements.Fields(i).FieldName(), QString::fromLatin1(ElementFields()[static_cast<std::size_t>(i)].name));
    elements.Append();
    WriteElementRecord(elements, e);
    elements.Post();
    elements.First();
    EXPECT_EQ(ReadElementRecord(elements), e);
    const TextElementData text = ReadTextElementData(elements);
    EXPECT_EQ(text.hbys, QStringLiteral("clRed"));
    EXPECT_EQ(text.cx, 12);
    EXPECT_EQ(text.san, QStringLiteral("10kV 东线"));

    cl::TTable journal;
    journal.SetTableName(dir.filePath(QStringLiteral("undo.db")));
    journal.SetTableType(cl::ttParadox);
    journal.FieldDefs = JournalFieldDefs();
    journal.CreateTable();
    journal.Open();
    const JournalRecord j = JournalFromElement(e, jeBeforeChange, 9);
    journal.Append();
    WriteJournalRecord(journal, j);
    journal.Post();
    journal.First();
    EXPECT_EQ(ReadJournalRecord(journal), j);
    EXPECT_EQ(journal.FindField(QStringLiteral("dqh")), nullptr);
}

// Undo and redo copy rows field by field between the element table and the
// journals; each copy must leave what reading a record and writing it would.
TEST(Records, RowToRowCopiesGiveWhatTheRecordsGive) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto open = [&](cl::TTable& t, const char* file, const cl::TFieldDefs& defs) {
        t.SetTableName(dir.filePath(QString::fromLatin1(file)));
        t.SetTableType(cl::ttParadox);
        t.FieldDefs = defs;
        t.CreateTable();
        t.Open();
    };
    cl::TTable elements, undo, redo;
    open(elements, "elements.db", ElementFieldDefs());
    open(undo, "undo.db", JournalFieldDefs());
    open(redo, "redo.db", JournalFieldDefs());
    const ElementFieldRefs e(elements);
    const JournalFieldRefs u(undo), r(redo);

    ElementRecord a;   // long texts, and the same text in several fields
    a.lj = QStringLiteral("/data/线路/支线.pic");
    a.x1 = -5; a.y2 = 300; a.hslx = 4; a.hsys = QStringLiteral("clWhite"); a.hbys = QStringLiteral("clRed");
    a.san = QStringLiteral("十里铺变电站"); a.lx = ekText; a.dqh = 41;
    ElementRecord b;
    b.lj = QStringLiteral("b.pic"); b.xz = ssNotSelected; b.x1 = 100; b.hsys = QStringLiteral("clBlack");
    b.hbys = b.hsys; b.lx = ekLine; b.dqh = 7;
    for (const ElementRecord& x : {a, b}) {
        elements.Append();
        WriteElementRecord(e, x);
        elements.Post();
    }

    elements.First();
    AppendElementToJournal(u, e, jeBeforeChange, 4);
    undo.Post();
    EXPECT_EQ(ReadJournalRecord(u), JournalFromElement(a, jeBeforeChange, 4));

    AppendJournalCopy(r, u, 9);
    redo.Post();
    EXPECT_EQ(ReadJournalRecord(r), JournalFromElement(a, jeBeforeChange, 9));

    elements.Last();
    elements.Edit();
    cl::TField* const keep[] = {e.dqh, e.lx, e.lj};
    CopyJournalToElement(e, u, keep);
    elements.Post();
    ElementRecord restored = a;
    restored.dqh = b.dqh;
    restored.lx = b.lx;
    restored.lj = b.lj;
    EXPECT_EQ(ReadElementRecord(e), restored);

    elements.Append();
    CopyJournalToElement(e, r);
    elements.Post();
    EXPECT_EQ(ReadElementRecord(e), a);
    EXPECT_EQ(elements.RecordCount(), 3);
}
