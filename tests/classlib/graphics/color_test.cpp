#include <gtest/gtest.h>

#include <QPalette>

#include "classlib/graphics/color.h"
#include "gfx_test_util.h"

using namespace cl;

namespace {

struct TextCase {
    TColor value;
    const char* text;
};

const TextCase kRoundTrips[] = {
    {clBlack, "clBlack"},
    {clRed, "clRed"},
    {clWhite, "clWhite"},
    {clSilver, "clSilver"},
    {0x00C08040, "$00c08040"},
    {0x00000001, "$00000001"},
    {clSystemBase + 5, "clWindow"},
    {clSystemBase + 15, "clBtnFace"},
    {clSystemBase + 24, "clInfoBk"},
    {clSystemBase + 25, "$80000019"},
    {clNone, "clNone"},
    {-1, "$ffffffff"},
};

TEST(ColorText, WritesNamesOrEightLowercaseHexDigitsAndReadsThemBack) {
    for (const auto& c : kRoundTrips) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ColorToString(c.value).toStdString(), c.text);
        EXPECT_EQ(StringToColor(QString::fromLatin1(c.text)), c.value);
    }
}

TEST(ColorText, ReadsNamesWithoutRegardToCaseHexAndDecimal) {
    const TextCase reads[] = {
        {clRed, "clred"},         {clRed, "CLRED"},         {0x00C08040, "$00C08040"}, {255, "$FF"},
        {255, "255"},             {-1, "-1"},               {2147483647, "2147483647"},
        {static_cast<TColor>(0x80000000u), "-2147483648"}, {clSystemBase + 8, "clWindowText"},
        {0x12, "+18"},            {0x12, "$0000000012"},
    };
    for (const auto& c : reads) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StringToColor(QString::fromLatin1(c.text)), c.value);
    }
}

TEST(ColorText, UnreadableTextRaisesConvertErrorNamingTheText) {
    const char* bad[] = {"", "red", "clRedd", " clRed", "clRed ", "$", "$xyz", "12a", "1.5", "--1",
                         "2147483648", "-2147483649", "$100000000", "0x10", "$-1"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        try {
            StringToColor(QString::fromLatin1(text));
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("'%1'").arg(QString::fromLatin1(text))))
                << e.Message().toStdString();
        }
    }
    TColor out = 0;
    EXPECT_FALSE(IdentToColor(QStringLiteral("red"), &out));
    EXPECT_TRUE(IdentToColor(QStringLiteral("clLime"), &out));
    EXPECT_EQ(out, clLime);
}

TEST(ColorText, SystemColoursResolveThroughTheDesktopPalette) {
    gfxtest::ensureGui();
    const QPalette pal = QGuiApplication::palette();
    EXPECT_EQ(ColorToRGB(clWindow), FromQColor(pal.color(QPalette::Base)));
    EXPECT_EQ(ColorToRGB(clWindowText), FromQColor(pal.color(QPalette::Text)));
    EXPECT_EQ(ColorToRGB(clHighlight), FromQColor(pal.color(QPalette::Highlight)));
    EXPECT_EQ(ColorToRGB(clBtnFace), FromQColor(pal.color(QPalette::Button)));
    EXPECT_EQ(ColorToRGB(0x00C08040), 0x00C08040);
}

TEST(ColorText, PixelsAndQColorsKeepTheChannelsApart) {
    EXPECT_EQ(ToPixel(clRed), 0xFFFF0000u);
    EXPECT_EQ(ToPixel(clBlue), 0xFF0000FFu);
    EXPECT_EQ(ToPixel(0x00C08040), 0xFF4080C0u);
    EXPECT_EQ(ToQColor(0x00C08040), QColor(0x40, 0x80, 0xC0));
    EXPECT_EQ(FromQColor(QColor(0x40, 0x80, 0xC0)), 0x00C08040);
}

}  // namespace
