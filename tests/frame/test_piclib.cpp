// The picture library's and the print bitmap's rules, without windows:
// listing, preview mapping, storing, refusing, deleting by value, the print
// bitmap's scaling and the printed page's rectangle.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "classlib/data/ttable.h"
#include "classlib/graphics/color.h"
#include "diagram/records.h"
#include "frame/piclib.h"
#include "frame/printing.h"
#include "frame/programfolder.h"
#include "tests/frame/support_mainwindow.h"

using piclib::PictureRow;

namespace {

PictureRow Row(const QString& name, int lx, int x1, int y1, int x2, int y2) {
    PictureRow r;
    r.lxname = name;
    r.lx = lx;
    r.x1 = x1, r.y1 = y1, r.x2 = x2, r.y2 = y2;
    r.hsys = QStringLiteral("clWhite");
    r.hbys = QStringLiteral("clBlack");
    r.hslx = 3;
    r.hblx = 1;
    r.cx = 1;
    r.san = QStringLiteral("0");
    return r;
}

class PictureTable : public ::testing::Test {
protected:
    void SetUp() override {
        mwtest::EnsureApplication();
        ASSERT_TRUE(dir.isValid());
        CreatePictureLibraryTable(dir.filePath(QStringLiteral("txgl.db")));
        pictures.SetTableName(dir.filePath(QStringLiteral("txgl.db")));
        pictures.SetTableType(cl::ttParadox);
        pictures.Open();
        elements.SetTableName(dir.filePath(QStringLiteral("e1.db")));
        elements.SetTableType(cl::ttParadox);
        elements.FieldDefs = diagram::ElementFieldDefs();
        elements.CreateTable();
        elements.Open();
    }

    void AddPictureRows(std::initializer_list<std::pair<const char*, int>> runs) {
        for (auto [name, n] : runs)
            for (int i = 0; i < n; ++i) {
                pictures.Append();
                pictures.FieldByName(QStringLiteral("lxname")).SetAsString(QString::fromUtf8(name));
                pictures.FieldByName(QStringLiteral("lx")).SetAsInteger(2);
                pictures.Post();
            }
    }

    void AddElement(int xz, int x1, int y1, int x2, int y2, int lx = 2, int dqh = 0) {
        diagram::ElementRecord e;
        e.xz = xz;
        e.x1 = x1, e.y1 = y1, e.x2 = x2, e.y2 = y2;
        e.lx = lx;
        e.hsys = QStringLiteral("clRed");
        e.hbys = QStringLiteral("$00102030");
        e.hslx = 1;
        e.hblx = 2;
        e.cx = 3;
        e.bing = 4;
        e.lian = 1;
        e.san = QStringLiteral("变压器");
        e.dqh = dqh;
        elements.Append();
        diagram::WriteElementRecord(elements, e);
        elements.Post();
    }

    QTemporaryDir dir;
    cl::TTable pictures;
    cl::TTable elements;
};

}  // namespace

// ---------------------------------------------------------------------------
// Preview mapping

TEST(PreviewMapping, FitsAndCentresOrScales) {
    struct Case {
        int w, h;            // picture extent from (0, 0)
        bool fits;
        int dx, dy;
        double sx, sy;
    };
    const Case cases[] = {
        {209, 100, true, 0, 34, 1, 1},             // exactly as wide as the preview
        {100, 169, true, 54, 0, 1, 1},
        {0, 0, true, 104, 84, 1, 1},               // a single point
        {210, 100, false, 0, 0, 194.0 / 210, 154.0 / 100},
        {100, 300, false, 0, 0, 194.0 / 100, 154.0 / 300},
        {300, 0, false, 0, 84, 194.0 / 300, 1},    // a flat line: no division by zero
        {0, 500, false, 104, 0, 1, 154.0 / 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        const auto m = piclib::MapPreview({Row(QStringLiteral("p"), 3, 0, 0, c.w, c.h)});
        EXPECT_EQ(m.fits, c.fits);
        EXPECT_EQ(m.dx, c.dx);
        EXPECT_EQ(m.dy, c.dy);
        EXPECT_DOUBLE_EQ(m.sx, c.sx);
        EXPECT_DOUBLE_EQ(m.sy, c.sy);
    }
}

TEST(PreviewMapping, ScaledCornersRoundHalfToEven) {
    // 388 wide: scale 194/388 = 0.5, so 5 -> 2.5 -> 2 and 7 -> 3.5 -> 4.
    const auto m = piclib::MapPreview({Row(QStringLiteral("p"), 2, 0, 0, 388, 10)});
    ASSERT_FALSE(m.fits);
    EXPECT_EQ(m.MapX(5), 2);
    EXPECT_EQ(m.MapX(7), 4);
    EXPECT_EQ(m.MapX(388), 194);
}

TEST(PreviewDrawing, ShapesLieOverTextsAndNoneIsWhite) {
    mwtest::EnsureApplication();
    cl::TBitmap bmp(piclib::kPreviewWidth, piclib::kPreviewHeight);
    PictureRow text = Row(QStringLiteral("p"), diagram::ekText, 0, 0, 100, 40);
    text.san = QStringLiteral("变电站");
    text.cx = 12;
    PictureRow box = Row(QStringLiteral("p"), diagram::ekRectangle, 0, 0, 60, 40);
    box.hslx = 1;   // solid
    box.hsys = QStringLiteral("clBlue");
    // The text comes after the box in the table but is drawn first.
    piclib::DrawPreview(*bmp.Canvas(), {box, text});
    const auto m = piclib::MapPreview({box, text});
    EXPECT_EQ(bmp.Canvas()->Pixel(m.MapX(30), m.MapY(20)), cl::clBlue);
    EXPECT_EQ(bmp.Canvas()->Pixel(0, 0), cl::clWhite);

    piclib::DrawPreview(*bmp.Canvas(), {});
    for (auto [x, y] : {std::pair{m.MapX(30), m.MapY(20)}, std::pair{104, 84}})
        EXPECT_EQ(bmp.Canvas()->Pixel(x, y), cl::clWhite);
}

// ---------------------------------------------------------------------------
// The table

TEST_F(PictureTable, ListShowsOneEntryPerRunOfRows) {
    AddPictureRows({{"甲", 2}, {"乙", 1}, {"甲", 3}});
    EXPECT_EQ(piclib::ListEntries(pictures),
              (QStringList{QStringLiteral("none"), QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("甲")}));
}

TEST_F(PictureTable, StoresTheSelectionRelativeToItsSmallestCorner) {
    AddElement(1, 130, 90, 200, 150, 2, 1);
    AddElement(0, 0, 0, 10, 10, 2, 2);          // not selected
    AddElement(1, 300, 80, 120, 400, 3, 3);     // a line drawn right to left
    const int stored = piclib::StorePicture(elements, pictures, QStringLiteral("配电箱"), 6);
    EXPECT_EQ(stored, 2);
    EXPECT_FALSE(elements.Filtered());
    const auto rows = piclib::PictureRows(pictures, QStringLiteral("配电箱"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ((std::array{rows[0].x1, rows[0].y1, rows[0].x2, rows[0].y2}), (std::array{10, 10, 80, 70}));
    EXPECT_EQ((std::array{rows[1].x1, rows[1].y1, rows[1].x2, rows[1].y2}), (std::array{180, 0, 0, 320}));
    EXPECT_EQ(rows[0].hsys, QStringLiteral("clRed"));
    EXPECT_EQ(rows[0].hbys, QStringLiteral("$00102030"));
    EXPECT_EQ((std::array{rows[0].hslx, rows[0].hblx, rows[0].cx, rows[0].bing, rows[0].lian, rows[0].lx1}),
              (std::array{1, 2, 3, 4, 1, 6}));
    EXPECT_EQ(rows[1].lx, 3);
    EXPECT_EQ(rows[0].san, QStringLiteral("变压器"));

    // Written through to the file: a fresh table sees the rows.
    cl::TTable again;
    again.SetTableName(pictures.TableName());
    again.SetTableType(cl::ttParadox);
    again.Open();
    EXPECT_EQ(again.RecordCount(), 2);
}

TEST_F(PictureTable, NothingSelectedStoresNothing) {
    AddElement(0, 1, 1, 5, 5);
    EXPECT_EQ(piclib::StorePicture(elements, pictures, QStringLiteral("空"), 0), 0);
    EXPECT_EQ(pictures.RecordCount(), 0);
}

TEST_F(PictureTable, RefusesEmptyTakenAndOverlongNames) {
    AddPictureRows({{"It's \"A\"", 1}, {"变压器", 1}});
    struct Case {
        QString name;
        std::optional<QString> refusal;
    };
    const Case cases[] = {
        {QString(), piclib::kEmptyName},
        {QStringLiteral("   "), piclib::kEmptyName},
        {QStringLiteral("It's \"A\""), piclib::NameTakenMessage(QStringLiteral("It's \"A\""))},
        {QStringLiteral("变压器"), piclib::NameTakenMessage(QStringLiteral("变压器"))},
        {QStringLiteral("none"), piclib::NameTakenMessage(QStringLiteral("none"))},
        {QStringLiteral("It's"), std::nullopt},      // a prefix of a taken name is free
        {QStringLiteral("变压"), std::nullopt},
        {QStringLiteral("' or ''='"), std::nullopt},
        {QString(16, QChar(0x7535)), piclib::kNameTooLong},   // 32 bytes in GBK, the field holds 30
        {QString(15, QChar(0x7535)), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(piclib::StoreRefusal(pictures, c.name), c.refusal);
    }
}

TEST_F(PictureTable, DeleteRemovesEveryRowOfExactlyThatName) {
    AddPictureRows({{"a'b", 2}, {"A'B", 1}, {"a'b", 1}, {"a", 1}, {"*", 1}});
    EXPECT_EQ(piclib::DeletePicture(pictures, QStringLiteral("a'b")), 3);
    EXPECT_EQ(piclib::ListEntries(pictures),
              (QStringList{QStringLiteral("none"), QStringLiteral("A'B"), QStringLiteral("a"), QStringLiteral("*")}));
    EXPECT_EQ(piclib::DeletePicture(pictures, QStringLiteral("*")), 1);
    EXPECT_EQ(piclib::DeletePicture(pictures, QStringLiteral("zzz")), 0);
    EXPECT_EQ(pictures.RecordCount(), 2);
}

TEST_F(PictureTable, SharedTableIsOnePerFile) {
    pictures.Close();
    auto a = piclib::OpenPictureTable(dir.filePath(QStringLiteral("txgl.db")));
    auto b = piclib::OpenPictureTable(dir.filePath(QStringLiteral("./txgl.db")));
    EXPECT_EQ(a.get(), b.get());
    EXPECT_TRUE(a->Active());
}

// ---------------------------------------------------------------------------
// Print bitmap and page

TEST(PrintBitmap, ScalesToTheFixedBitmapAndKeepsPenWidth) {
    mwtest::EnsureApplication();
    const auto s = printing::PreviewScales(3000, 3000);
    EXPECT_DOUBLE_EQ(s.x, 773.0 / 3000);
    EXPECT_DOUBLE_EQ(s.y, 518.0 / 3000);
    EXPECT_DOUBLE_EQ(printing::PreviewScales(0, 0).x, 773.0 / 3000);

    diagram::ElementRecord whole;
    whole.lx = diagram::ekRectangle;
    whole.x1 = 0, whole.y1 = 0, whole.x2 = 3000, whole.y2 = 3000;
    whole.hslx = 1;
    whole.hsys = QStringLiteral("clBlack");
    whole.hbys = QStringLiteral("clBlack");
    whole.xz = 0;
    cl::TBitmap bmp;
    printing::RenderPrintBitmap(bmp, {whole}, true, s);
    EXPECT_EQ(bmp.Width(), 773);
    EXPECT_EQ(bmp.Height(), 518);
    EXPECT_EQ(bmp.Canvas()->Pixel(0, 0), cl::clBlack);
    EXPECT_EQ(bmp.Canvas()->Pixel(772, 517), cl::clBlack);

    // Only the selection: an unselected element leaves the bitmap white.
    printing::RenderPrintBitmap(bmp, {whole}, false, s);
    EXPECT_EQ(bmp.Canvas()->Pixel(400, 300), cl::clWhite);

    // A 5-pixel line stays 5 pixels wide.
    diagram::ElementRecord line;
    line.lx = diagram::ekLine;
    line.x1 = 0, line.y1 = 1500, line.x2 = 3000, line.y2 = 1500;
    line.cx = 5;
    line.hblx = 1;
    line.hsys = QStringLiteral("clWhite");
    line.hbys = QStringLiteral("clBlack");
    printing::RenderPrintBitmap(bmp, {line}, true, s);
    int dark = 0;
    for (int y = 240; y < 280; ++y) dark += bmp.Canvas()->Pixel(300, y) == cl::clBlack;
    EXPECT_EQ(dark, 5);
}

TEST(PrintBitmap, BadColourStopsWithAConversionError) {
    mwtest::EnsureApplication();
    diagram::ElementRecord e;
    e.lx = diagram::ekRectangle;
    e.x2 = e.y2 = 100;
    e.hsys = QStringLiteral("not a colour");
    e.hbys = QStringLiteral("clBlack");
    cl::TBitmap bmp;
    EXPECT_THROW(printing::RenderPrintBitmap(bmp, {e}, true, printing::PreviewScales(3000, 3000)), cl::EConvertError);
}

TEST(PrintPage, PictureGoesIntoTheMarginedRectangle) {
    EXPECT_EQ(printing::PrintTarget(4800, 6600), QRect(QPoint(200, 200), QPoint(4499, 6299)));
    EXPECT_EQ(printing::PrintTarget(4800, 6600).width(), 4300);
}
