#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>

#include "engine/codepage.h"
#include "engine/error.h"
#include "engine/session.h"

using namespace engine;

namespace {

struct Sample {
    int codePage;
    const char* utf8;
};

class CodePageRoundTrip : public ::testing::TestWithParam<Sample> {};

TEST_P(CodePageRoundTrip, EncodesAndDecodes) {
    const Sample s = GetParam();
    ASSERT_TRUE(codePageSupported(s.codePage));
    std::string bytes = fromUtf8(s.codePage, s.utf8);
    EXPECT_NE(bytes, s.utf8) << "non-ASCII text must change form";
    EXPECT_EQ(toUtf8(s.codePage, bytes), s.utf8);
}

INSTANTIATE_TEST_SUITE_P(Pages, CodePageRoundTrip,
                         ::testing::Values(Sample{437, "Grüße ½"}, Sample{850, "Ñandú Øre"}, Sample{852, "Łódź ščř"},
                                           Sample{866, "Привет"}, Sample{936, "未定义 画面1"}, Sample{1250, "Žluťoučký"},
                                           Sample{1251, "Ёлка"}, Sample{1252, "café €"}));

TEST(CodePage, GbkBytesAreTheKnownOnes) {
    EXPECT_EQ(fromUtf8(936, "未定义"), std::string("\xCE\xB4\xB6\xA8\xD2\xE5"));
}

TEST(CodePage, CutOnlyOnCharacterBoundary) {
    bool cut = false;
    // "画面1" is 2+2+1 bytes in GBK; 3 bytes hold only "画".
    std::string b = fromUtf8Fit(936, "画面1", 3, cut);
    EXPECT_TRUE(cut);
    EXPECT_EQ(toUtf8(936, b), "画");
    b = fromUtf8Fit(936, "画面1", 5, cut);
    EXPECT_FALSE(cut);
    EXPECT_EQ(toUtf8(936, b), "画面1");
    b = fromUtf8Fit(936, "a未定义", 4, cut);
    EXPECT_TRUE(cut);
    EXPECT_EQ(toUtf8(936, b), "a未");
}

TEST(CodePage, CharacterMissingFromCodePageIsRefused) {
    try {
        fromUtf8(1252, "未定义");
        FAIL() << "expected an error";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), status::CodePage);
        EXPECT_NE(std::string(e.what()).find("1252"), std::string::npos);
    }
}

TEST(CodePage, InvalidBytesDecodeToReplacementCharacter) {
    const std::uint8_t bad[] = {'a', 0xFF, 'b'};
    EXPECT_EQ(toUtf8(936, bad, 3), "a\xEF\xBF\xBD" "b");
}

TEST(CodePage, LossyEncodingReplacesOnlyMissingCharacters) {
    const struct {
        int codePage;
        const char* utf8;
        std::string bytes;
    } cases[] = {
        {1252, "plain", "plain"},
        {1252, "café 未定义 €", "caf\xE9 ??? \x80"},
        {936, "a\xEF\xBF\xBD" "b未", "a?b\xCE\xB4"},
        {936, "\xFFx", "?x"},  // not UTF-8 at all
    };
    for (const auto& c : cases) EXPECT_EQ(fromUtf8Lossy(c.codePage, c.utf8), c.bytes) << c.utf8;
}

TEST(CodePage, FitRefusesMissingCharactersAlsoBeyondTheCut) {
    bool cut = false;
    EXPECT_EQ(fromUtf8Fit(1252, "abcdef", 4, cut), "abcd");
    EXPECT_TRUE(cut);
    EXPECT_EQ(fromUtf8Fit(1252, "é", 0, cut), "");
    EXPECT_TRUE(cut);
    EXPECT_THROW(fromUtf8Fit(1252, "éé未", 1, cut), EngineError);
    EXPECT_THROW(fromUtf8Fit(1252, "未éé", 1, cut), EngineError);
}

TEST(CodePage, LongTextsAndAlternatingCodePages) {
    std::string utf8;
    for (int i = 0; i < 3000; ++i) utf8 += i % 3 ? "画" : "x";
    for (int round = 0; round < 3; ++round) {
        const std::string gbk = fromUtf8(936, utf8);
        EXPECT_EQ(gbk.size(), 5000u);
        EXPECT_EQ(toUtf8(936, gbk), utf8);
        EXPECT_EQ(fromUtf8(1251, "Ёлка"), "\xA8\xEB\xEA\xE0");
        bool cut = false;
        EXPECT_EQ(fromUtf8Fit(936, utf8, 4999, cut).size(), 4998u);
        EXPECT_TRUE(cut);
    }
}

// The oracle: glibc's iconv on the whole text, undecodable bytes one
// replacement character each.
std::string iconvDecode(const char* page, const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-8", page);
    std::string out;
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char buf[64];
        char* o = buf;
        std::size_t oLeft = sizeof buf;
        const std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, sizeof buf - oLeft);
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            out += "\xEF\xBF\xBD";
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

// "?" when the code page lacks the character.
std::string iconvEncode(const char* page, const std::string& utf8) {
    iconv_t cd = iconv_open(page, "UTF-8");
    char buf[16];
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* o = buf;
    std::size_t oLeft = sizeof buf;
    const bool ok = iconv(cd, &in, &inLeft, &o, &oLeft) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    return ok ? std::string(buf, sizeof buf - oLeft) : "?";
}

std::string utf8Of(std::uint32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return s;
}

// Every byte and byte pair, and every character of the basic plane, converts
// exactly as iconv converts it, the first time and once remembered.
TEST(CodePage, EveryCharacterConvertsAsIconvDoes) {
    const struct {
        int codePage;
        const char* name;
    } pages[] = {{936, "GBK"}, {950, "BIG5"}, {1252, "CP1252"}};
    for (const auto& pg : pages) {
        SCOPED_TRACE(pg.name);
        std::vector<std::string> inputs;
        for (int b = 0x80; b <= 0xFF; ++b) {
            inputs.push_back(std::string(1, static_cast<char>(b)) + "x");
            for (int t = 0; t <= 0xFF; t += pg.codePage == 1252 ? 0x11 : 1)
                inputs.push_back({static_cast<char>(b), static_cast<char>(t)});
        }
        for (int round = 0; round < 2; ++round)
            for (const auto& in : inputs) {
                const std::string want = iconvDecode(pg.name, in);
                if (toUtf8(pg.codePage, in) != want) {
                    ADD_FAILURE() << "decoding " << std::hex << (static_cast<unsigned>(in[0]) & 0xFF) << " "
                                  << (static_cast<unsigned>(in[1]) & 0xFF);
                    return;
                }
            }
        for (int round = 0; round < 2; ++round)
            for (std::uint32_t cp = 0x80; cp <= 0xFFFF; ++cp) {
                if (cp >= 0xD800 && cp <= 0xDFFF) continue;
                const std::string text = utf8Of(cp) + "a";
                const std::string want = iconvEncode(pg.name, text);
                if (fromUtf8Lossy(pg.codePage, text) != (want == "?" ? "?a" : want)) {
                    ADD_FAILURE() << "encoding U+" << std::hex << cp;
                    return;
                }
            }
    }
}

TEST(CodePage, UnknownCodePageIsNotSupported) {
    EXPECT_FALSE(codePageSupported(12345));
    EXPECT_THROW(fromUtf8(12345, "é"), EngineError);
}

TEST(Session, DefaultCodePageIs936AndSettable) {
    EXPECT_EQ(defaultCodePage(), 936);
    setDefaultCodePage(1251);
    EXPECT_EQ(defaultCodePage(), 1251);
    setDefaultCodePage(936);
    EXPECT_THROW(setDefaultCodePage(0), EngineError);
}

}  // namespace
