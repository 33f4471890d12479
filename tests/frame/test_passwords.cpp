// Password coding of the operator table: the old run-length form and the
// Argon2id hash that replaces it for every new or changed password.
#include <gtest/gtest.h>

#include "frame/passwords.h"

namespace {

struct Coded {
    const char* plain;
    const char* stored;
};

// The coding's own examples, plus runs across the nine-count limit.
const Coded kCases[] = {
    {"aaab", "a3b1"},
    {"abab", "a1b1a1b1"},
    {"xxxxxxxxxx", "x9x1"},
    {"zzzzzzzzzzzz", "z9z3"},
    {"77", "72"},
    {"a", "a1"},
    {"Aa", "A1a1"},
    {"112233", "122232"},
    {"口令口令令", "口1令1口1令2"},
    {"", ""},
};

TEST(PasswordCoding, EncodesAndDecodesTheExamples) {
    for (const Coded& c : kCases) {
        const QString plain = QString::fromUtf8(c.plain);
        const QString stored = QString::fromUtf8(c.stored);
        EXPECT_EQ(EncodePassword(plain), stored) << c.plain;
        EXPECT_EQ(DecodePassword(stored), plain) << c.stored;
    }
}

TEST(PasswordCoding, DecodeIgnoresALastCharacterWithoutCount) {
    EXPECT_EQ(DecodePassword(QStringLiteral("a3b")), QStringLiteral("aaa"));
    EXPECT_EQ(DecodePassword(QStringLiteral("x")), QString());
}

TEST(PasswordCoding, DecodeOfCountZeroAppendsNothing) {
    EXPECT_EQ(DecodePassword(QStringLiteral("a0b2")), QStringLiteral("bb"));
}

TEST(PasswordCoding, DecodeRefusesACountThatIsNoDigit) {
    EXPECT_THROW(DecodePassword(QStringLiteral("abcd")), EPasswordCoding);
    EXPECT_THROW(PasswordMatches(QStringLiteral("a1bx"), QStringLiteral("ab")), EPasswordCoding);
}

TEST(PasswordCoding, OldFormMatchesExactlyCaseIncluded) {
    EXPECT_TRUE(PasswordMatches(EncodePassword(QStringLiteral("Secret")), QStringLiteral("Secret")));
    EXPECT_FALSE(PasswordMatches(EncodePassword(QStringLiteral("Secret")), QStringLiteral("secret")));
    EXPECT_FALSE(PasswordMatches(EncodePassword(QStringLiteral("Secret")), QStringLiteral("Secret ")));
}

class PasswordHash : public ::testing::Test {
protected:
    void SetUp() override { SetPasswordHashCost(PasswordHashCost::Minimum); }
};

TEST_F(PasswordHash, IsSaltedArgon2idAndVerifies) {
    const QString a = HashPassword(QStringLiteral("Geheim口令"));
    const QString b = HashPassword(QStringLiteral("Geheim口令"));
    EXPECT_TRUE(a.startsWith(QStringLiteral("$argon2id$"))) << a.toStdString();
    EXPECT_TRUE(IsPasswordHash(a));
    EXPECT_NE(a, b);   // salted
    EXPECT_LE(a.size(), PasswordHashMaxLength());
    EXPECT_FALSE(a.contains(QStringLiteral("Geheim")));
    EXPECT_TRUE(PasswordMatches(a, QStringLiteral("Geheim口令")));
    EXPECT_FALSE(PasswordMatches(a, QStringLiteral("geheim口令")));
    EXPECT_FALSE(PasswordMatches(a, QString()));
}

TEST_F(PasswordHash, OldFormsAreNeverTakenForHashes) {
    // The second character of an old form is always a count digit.
    EXPECT_FALSE(IsPasswordHash(EncodePassword(QStringLiteral("$argon2id$v=19"))));
    EXPECT_TRUE(PasswordMatches(EncodePassword(QStringLiteral("$argon2id$v=19")),
                                QStringLiteral("$argon2id$v=19")));
}

TEST(PasswordHashCostSetting, InteractiveHashVerifies) {
    SetPasswordHashCost(PasswordHashCost::Interactive);
    const QString h = HashPassword(QStringLiteral("pw"));
    EXPECT_TRUE(h.contains(QStringLiteral("m=65536"))) << h.toStdString();
    EXPECT_TRUE(PasswordMatches(h, QStringLiteral("pw")));
    SetPasswordHashCost(PasswordHashCost::Minimum);
}

}  // namespace
