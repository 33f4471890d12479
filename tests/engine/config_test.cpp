/*
 * Checks the configuration tree: backslash node paths that are upper-cased and trimmed, lookups
 * that ignore case, a text file of [section] headers and NAME=value lines that saves and loads
 * back, and the alias helpers over the children of \DATABASES. Malformed, binary, overlong and
 * UTF-16 files are reported as status::Corrupt with a message that starts with the file's path,
 * and a folder in place of the file as status::OpenFailed. Each test starts from
 * ConfigTree::defaults() or from bytes written into its own TempDir, so no test depends on
 * another's state.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/config.h"
#include "engine/error.h"
#include "tests/engine/testutil.h"

using namespace engine;

namespace {

// Forward slashes become backslashes, letters are upper-cased, a trailing separator is dropped,
// and the empty path names the root "\".
TEST(Config, NodePathsAreCanonical) {
    EXPECT_EQ(canonicalNode("/drivers/paradox/init"), "\\DRIVERS\\PARADOX\\INIT");
    EXPECT_EQ(canonicalNode("\\SYSTEM\\INIT\\"), "\\SYSTEM\\INIT");
    EXPECT_EQ(canonicalNode(""), "\\");
}

// Both the node path and the value name match whatever their case, and a missing name gives an
// empty optional rather than an error. Children come back in the order the defaults hold them, not
// sorted: SYSTEM before DRIVERS.
TEST(Config, DefaultsAndLookupWithoutRegardToCase) {
    ConfigTree t = ConfigTree::defaults();
    EXPECT_EQ(t.value("/system/init", "default driver"), "PARADOX");
    EXPECT_FALSE(t.value("\\SYSTEM\\INIT", "NOTHING").has_value());
    EXPECT_EQ(t.children(""), (std::vector<std::string>{"SYSTEM", "DRIVERS"}));
    EXPECT_EQ(t.children("\\DRIVERS\\PARADOX"), (std::vector<std::string>{"INIT", "TABLE CREATE"}));
}

// The value holding non-ASCII text must come back byte for byte, and values() is compared as a
// whole list, so names, values and their order must all survive the round trip.
TEST(Config, SaveAndLoadRoundTrip) {
    enginetest::TempDir dir;
    ConfigTree t = ConfigTree::defaults();
    t.setValue("\\DATABASES\\WORK\\DB INFO", "PATH", "/srv/数据");
    t.setValue("\\SYSTEM\\INIT", "DEFAULT DRIVER", "DBASE");
    t.save(dir.file("engine.cfg"));
    ConfigTree u = ConfigTree::load(dir.file("engine.cfg"));
    EXPECT_EQ(u.value("\\DATABASES\\WORK\\DB INFO", "PATH"), "/srv/数据");
    EXPECT_EQ(u.value("\\SYSTEM\\INIT", "DEFAULT DRIVER"), "DBASE");
    EXPECT_EQ(u.values("\\SYSTEM\\INIT"), t.values("\\SYSTEM\\INIT"));
    // An absent file gives the defaults.
    EXPECT_EQ(ConfigTree::load(dir.file("absent.cfg")).value("\\SYSTEM\\INIT", "DEFAULT DRIVER"), "PARADOX");
}

// Each case is written as raw bytes, so NULs and control bytes reach the parser unchanged. A case
// that loads without an error is reported through ADD_FAILURE with its expected fragment.
TEST(Config, BadLinesNameTheFileAndLine) {
    enginetest::TempDir dir;
    const std::string path = dir.file("bad.cfg");
    struct Case {
        std::string text;
        std::string shown;  // what the message shows after the file's name
    };
    // Long lines are shown as at most 60 bytes and then "...", cut only at a character boundary.
    // In the 59-x case the next character, 工, takes three UTF-8 bytes and would end at byte 62, so
    // only the 59 x are shown. In the binary case each byte appears in \x form inside the message.
    const Case cases[] = {
        {"NAME=value\n", "line 1: expected NAME=value inside a [section], found \"NAME=value\""},
        {"[\\SYSTEM\\INIT]\nno equals sign\n", "line 2: expected NAME=value inside a [section], found \"no equals sign\""},
        {"[unclosed\n", "line 1: a section needs the form [\\NODE\\PATH]"},
        // A binary file named in its place: its bytes are shown, not sent to the terminal.
        {std::string("\x03\x00\x01\x1B[2J\x7F\n", 8), "line 1: expected NAME=value inside a [section], found \"\\x03\\x00\\x01\\x1B[2J\\x7F\""},
        {std::string(70, 'x') + "\n", "found \"" + std::string(60, 'x') + "...\""},
        {std::string(59, 'x') + "工作\n", "found \"" + std::string(59, 'x') + "...\""},
        // Saved as "Unicode" by an editor of another system.
        {std::string("\xFF\xFE[\0\\\0", 6), "the file is written in UTF-16; save it as UTF-8 text"},
        {std::string("\xFE\xFF\0[\0\\", 6), "the file is written in UTF-16; save it as UTF-8 text"},
    };
    for (const auto& c : cases) {
        enginetest::writeBytes(path, std::vector<std::uint8_t>(c.text.begin(), c.text.end()));
        try {
            ConfigTree::load(path);
            ADD_FAILURE() << c.shown;
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), status::Corrupt);
            const std::string what = e.what();
            // rfind with a start position of 0 tests for a prefix, so the path followed by ": "
            // must open the message.
            EXPECT_EQ(what.rfind(path + ": ", 0), 0u) << what;
            EXPECT_NE(what.find(c.shown), std::string::npos) << what;
        }
    }
}

TEST(Config, AByteOrderMarkIsSkipped) {
    enginetest::TempDir dir;
    const std::string path = dir.file("bom.cfg");
    // The UTF-8 mark is followed by CRLF line endings and a node name in Chinese, and the name
    // must be found and listed as an alias exactly as written.
    const std::string text = "\xEF\xBB\xBF[\\DATABASES\\工作\\DB INFO]\r\nPATH=/srv/工作\r\n";
    enginetest::writeBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    const ConfigTree t = ConfigTree::load(path);
    EXPECT_EQ(t.value("\\DATABASES\\工作\\DB INFO", "PATH"), "/srv/工作");
    EXPECT_EQ(aliasNames(t), std::vector<std::string>{"工作"});
    // Only at the start: elsewhere the mark is part of the line.
    const std::string later = "[\\SYSTEM\\INIT]\n\xEF\xBB\xBF" "DEFAULT DRIVER=DBASE\n";
    enginetest::writeBytes(path, std::vector<std::uint8_t>(later.begin(), later.end()));
    // After the first line the mark stays in the line, so the name read is not DEFAULT DRIVER and
    // the lookup does not give DBASE.
    EXPECT_FALSE(ConfigTree::load(path).value("\\SYSTEM\\INIT", "DEFAULT DRIVER") == "DBASE");
}

TEST(Config, AFolderInPlaceOfTheFileIsAnError) {
    enginetest::TempDir dir;
    const std::string path = dir.file("engine.cfg");
    std::filesystem::create_directory(path);
    try {
        ConfigTree::load(path);
        ADD_FAILURE() << "a folder read as a configuration";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), status::OpenFailed);
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("folder"), std::string::npos) << e.what();
    }
}

TEST(Config, ManyAliasesLoadAndSaveInTheirOrder) {
    // Sections repeated later add to the node they name; a name set twice
    // keeps its first place and its last value.
    enginetest::TempDir dir;
    const std::string path = dir.file("many.cfg");
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "[\\DATABASES\\A" + std::to_string(i) + "\\DB INFO]\nTYPE=STANDARD\nPATH=/srv/" + std::to_string(i) + "\n";
    // The repeated section is in lower case but merges into A7's node. It sets path before TYPE,
    // yet A7 still lists TYPE then PATH.
    text += "[\\databases\\a7\\db info]\n# moved\npath=/elsewhere\nTYPE=PARADOX\n";
    enginetest::writeBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    const ConfigTree t = ConfigTree::load(path);
    const auto names = aliasNames(t);
    ASSERT_EQ(names.size(), 3000u);
    EXPECT_EQ(names.front(), "A0");
    EXPECT_EQ(names.back(), "A2999");
    EXPECT_EQ(t.values("\\DATABASES\\A7\\DB INFO"),
              (std::vector<std::pair<std::string, std::string>>{{"TYPE", "PARADOX"}, {"PATH", "/elsewhere"}}));
    EXPECT_EQ(t.value("\\DATABASES\\A2999\\DB INFO", "PATH"), "/srv/2999");
    t.save(path);
    const auto saved = enginetest::readBytes(path);
    const std::string again(saved.begin(), saved.end());
    // The saved text keeps the comment line directly before the PATH line it preceded, with the
    // name written upper-cased.
    EXPECT_NE(again.find("# moved\nPATH=/elsewhere\n"), std::string::npos);
    ConfigTree u = ConfigTree::load(path);
    EXPECT_EQ(aliasNames(u), names);
    // Removing A5 takes its whole subtree. The 2999 aliases left, and A6's new PATH, show that
    // other nodes are untouched.
    u.removeNode("\\DATABASES\\A5");
    u.setValue("\\DATABASES\\A6\\DB INFO", "PATH", "/new");
    EXPECT_EQ(u.value("\\DATABASES\\A6\\DB INFO", "PATH"), "/new");
    EXPECT_EQ(u.value("\\DATABASES\\A2999\\DB INFO", "PATH"), "/srv/2999");
    EXPECT_EQ(aliasNames(u).size(), 2999u);
}

TEST(Config, AliasesAreTheChildrenOfDatabases) {
    ConfigTree t = ConfigTree::defaults();
    t.setValue("\\DATABASES\\WORK\\DB INFO", "TYPE", "STANDARD");
    t.setValue("\\DATABASES\\WORK\\DB INFO", "PATH", "/srv/work");
    t.setValue("\\DATABASES\\WORK\\DB OPEN", "USER NAME", "clerk");
    t.setValue("\\DATABASES\\WORK\\DB OPEN", "PATH", "/elsewhere");
    t.setValue("\\DATABASES\\SHOP\\DB INFO", "TYPE", "SQLITE");
    EXPECT_EQ(aliasNames(t), (std::vector<std::string>{"WORK", "SHOP"}));
    // The alias name is matched without regard to case. DB INFO and DB OPEN are merged into one
    // map in which DB INFO's PATH wins. A name holding a backslash finds nothing, so it cannot
    // reach a deeper node.
    const auto p = aliasParams(t, "work");
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->at("PATH"), "/srv/work") << "DB INFO wins over DB OPEN";
    EXPECT_EQ(p->at("USER NAME"), "clerk");
    EXPECT_FALSE(aliasParams(t, "nosuch").has_value());
    EXPECT_FALSE(aliasParams(t, "WORK\\DB INFO").has_value()) << "an alias name is one node";
    t.removeNode("\\DATABASES\\WORK");
    EXPECT_EQ(aliasNames(t), std::vector<std::string>{"SHOP"});
    EXPECT_FALSE(t.hasNode("\\DATABASES\\WORK\\DB OPEN"));
    EXPECT_TRUE(t.hasNode("\\DATABASES\\SHOP\\DB INFO"));
}

}  // namespace
