// Document files and working tables: names, column orders, reading and the
// one-step replace of a saved diagram.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "classlib/data/ttable.h"
#include "diagram/document/links.h"
#include "engine/table.h"
#include "frame/docfiles.h"

using diagram::ElementRecord;
using diagram::MakeStoredLink;
using diagram::ResolveStoredLink;
using namespace docfiles;

namespace {

ElementRows SampleRows() {
    ElementRows rows;
    for (int i = 0; i < 5; ++i) {
        ElementRecord r;
        r.lj = i == 2 ? QStringLiteral("/plans/子图.pic") : QStringLiteral("yww");
        r.xz = i % 3;   // selection state is kept in the file
        r.x1 = 10 * i; r.y1 = 20 * i; r.x2 = 10 * i + 40 - 80 * (i == 4); r.y2 = 20 * i + 7;
        r.hslx = 3; r.hsys = QStringLiteral("$00C08040"); r.hblx = 1 + i; r.cx = 1 + i;
        r.hbys = QStringLiteral("clRed"); r.bing = i >= 3 ? 2 : 0;
        r.san = i == 1 ? QStringLiteral("变压器一号") : QStringLiteral("0");
        r.lian = i == 0; r.lx = i == 1 ? 11 : 2 + i;
        r.key = i == 0 ? QStringLiteral("ctrl") : QStringLiteral("mc");
        r.dqh = 100 - i; r.sd = i == 3;
        r.equipment.xlmc = QStringLiteral("十里铺线");
        r.equipment.jxjl = QStringLiteral("2003年检修");
        rows.push_back(r);
    }
    return rows;
}

QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::vector<std::string> Columns(const QString& path) {
    engine::OpenOptions o;
    o.readOnly = true;
    auto t = engine::openTable(QFile::encodeName(path).toStdString(), engine::TableType::Paradox, o);
    std::vector<std::string> names;
    for (const auto& f : t->fields()) names.push_back(f.name);
    return names;
}

std::vector<std::string> Names(const std::vector<diagram::FieldSpec>& specs) {
    std::vector<std::string> out;
    for (const auto& s : specs) out.push_back(s.name);
    return out;
}

// Files in a folder other than the ones named.
QStringList Others(const QString& dir, const QStringList& expected) {
    QStringList out;
    for (const QString& f : QDir(dir).entryList(QDir::Files | QDir::Hidden))
        if (!expected.contains(f)) out << f;
    return out;
}

class DocFiles : public ::testing::Test {
protected:
    void TearDown() override { SetSaveHook({}); }
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }
};

}  // namespace

TEST(FileNameStem, CutsAtTheExtensionOfTheLastComponent) {
    const struct { const char* in; const char* out; } cases[] = {
        {"D:\\plans\\a.pic", "D:\\plans\\a."},
        {"D:\\work.old\\plan.pic", "D:\\work.old\\plan."},
        {"D:\\plans\\plan.old.pic", "D:\\plans\\plan.old."},
        {"D:\\plans\\b", "D:\\plans\\b."},
        {"/home/op/work.old/plan", "/home/op/work.old/plan."},
        {"/home/op/图纸/线路.pic", "/home/op/图纸/线路."},
        {"C:a.b", "C:a."},
    };
    for (const auto& c : cases) EXPECT_EQ(FileNameStem(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(ChooseCaption, FirstFreeOfNineThenTen) {
    auto taken = [](std::initializer_list<int> ns) {
        return [ns](const QString& c) {
            for (int n : ns)
                if (c == WindowCaption(n)) return true;
            return false;
        };
    };
    EXPECT_EQ(ChooseCaption(taken({})), QStringLiteral("画面1"));
    EXPECT_EQ(ChooseCaption(taken({1, 3})), QStringLiteral("画面2"));
    EXPECT_EQ(ChooseCaption(taken({1, 2, 3, 4, 5, 6, 7, 8, 9})), QStringLiteral("画面10"));
    EXPECT_EQ(ChooseCaption(taken({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})), QStringLiteral("画面10"));
}

TEST(ColumnOrders, LjStandsWhereEachCreatorPutsIt) {
    auto neighbours = [](const std::vector<diagram::FieldSpec>& specs, const char* field) {
        const auto n = Names(specs);
        const auto at = std::find(n.begin(), n.end(), field) - n.begin();
        const std::string before = at > 0 ? n[static_cast<std::size_t>(at - 1)] : "";
        const std::string after = at + 1 < static_cast<long>(n.size()) ? n[static_cast<std::size_t>(at + 1)] : "";
        return std::pair(before, after);
    };
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(neighbours(ElementTableOrder(Creator::NewDocument), "lj"), P("", "xz"));
    EXPECT_EQ(neighbours(ElementTableOrder(Creator::OpenDocument), "lj"), P("lx", "key"));
    EXPECT_EQ(neighbours(UndoJournalOrder(Creator::OpenDocument), "lj"), P("key", "ysts"));
    EXPECT_EQ(neighbours(RedoJournalOrder(Creator::OpenDocument), "lj"), P("x2", "y2"));
    EXPECT_EQ(neighbours(ElementTableOrder(Creator::OpenSubDiagram), "lj"), P("sd", "yjm"));
    EXPECT_EQ(neighbours(UndoJournalOrder(Creator::OpenSubDiagram), "lj"), P("lian", "lx"));
    EXPECT_EQ(neighbours(RedoJournalOrder(Creator::OpenSubDiagram), "lj"), P("sd", "tiaoshu"));
    for (Creator c : {Creator::NewDocument, Creator::OpenDocument, Creator::OpenSubDiagram}) {
        EXPECT_EQ(ElementTableOrder(c).size(), 28u);
        EXPECT_EQ(UndoJournalOrder(c).size(), 30u);
        EXPECT_EQ(RedoJournalOrder(c).size(), 30u);
    }
    const std::vector<std::string> first = {"xz", "x1", "y1", "x2", "y2", "hslx", "hsys", "hblx", "cx", "hbys", "bing",
                                            "san", "lian", "lj", "lx", "key", "dqh", "sd", "yjm", "mpcs", "xlmc", "gx",
                                            "gh", "kjdq", "byqjscs", "pdbyqfh", "pdbyqty", "jxjl"};
    const std::vector<std::string> existing = {"xz", "x1", "y1", "x2", "y2", "hslx", "hsys", "hblx", "hbys", "bing",
                                               "san", "lian", "cx", "lx", "key", "dqh", "sd", "lj", "yjm", "mpcs",
                                               "xlmc", "gx", "gh", "kjdq", "byqjscs", "pdbyqfh", "pdbyqty", "jxjl"};
    EXPECT_EQ(Names(DocumentFileOrder(FileOrder::FirstSave)), first);
    EXPECT_EQ(Names(DocumentFileOrder(FileOrder::ExistingFile)), existing);
}

TEST_F(DocFiles, RoundTripKeepsRowsAndOrderInEitherColumnOrder) {
    const ElementRows rows = SampleRows();
    for (FileOrder order : {FileOrder::FirstSave, FileOrder::ExistingFile}) {
        const QString path = Path(order == FileOrder::FirstSave ? "first.pic" : "again.pic");
        WriteDocumentFile(path, rows, order);
        EXPECT_EQ(Columns(path), Names(DocumentFileOrder(order)));
        EXPECT_EQ(ReadElementTable(path), rows);
    }
    // The file stands alone: no table, validity file or temporary beside it.
    EXPECT_EQ(Others(dir.path(), {"first.pic", "again.pic"}), QStringList());
}

TEST_F(DocFiles, SaveReplacesAnExistingFile) {
    const QString path = Path("plan.pic");
    ElementRows rows = SampleRows();
    WriteDocumentFile(path, rows, FileOrder::FirstSave);
    rows.pop_back();
    rows[0].x1 = 777;
    WriteDocumentFile(path, rows, FileOrder::ExistingFile);
    EXPECT_EQ(ReadElementTable(path), rows);
    EXPECT_EQ(Others(dir.path(), {"plan.pic"}), QStringList());
}

TEST_F(DocFiles, ReadingLeavesTheFileAndItsFolderAlone) {
    const QString path = Path("plan.pic");
    WriteDocumentFile(path, SampleRows(), FileOrder::FirstSave);
    const QByteArray before = Bytes(path);
    const QDateTime mtime = QFileInfo(path).lastModified();
    ASSERT_EQ(ReadElementTable(path).size(), 5u);
    ASSERT_EQ(ReadDocumentFile(path), SampleRows());   // read under a private name, then let go
    EXPECT_EQ(Bytes(path), before);
    EXPECT_EQ(QFileInfo(path).lastModified(), mtime);
    EXPECT_EQ(Others(dir.path(), {"plan.pic"}), QStringList());
}

TEST_F(DocFiles, UnreadableFilesGiveAClearError) {
    const QString notTable = Path("notes.pic");
    {
        QFile f(notTable);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is not a table at all, just some words");
    }
    EXPECT_THROW(ReadElementTable(notTable), cl::EDBEngineError);
    EXPECT_THROW(ReadElementTable(Path("missing.pic")), cl::EDBEngineError);

    // A table without the element fields.
    const QString other = Path("other.pic");
    engine::createTable(QFile::encodeName(other).toStdString(), engine::TableType::Paradox,
                        {{"name", engine::FieldType::Alpha, 20, false}});
    try {
        ReadElementTable(other);
        ADD_FAILURE() << "read a table without element fields";
    } catch (const cl::EDBEngineError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("lj"))) << e.Message().toStdString();
    }
    EXPECT_EQ(Bytes(notTable), QByteArray("this is not a table at all, just some words"));
}

// A file wrong in several ways names the damage to the table first, however
// late its rows show it: a missing field or a value no element can take is
// named only for a table that reads whole.
TEST_F(DocFiles, ADamagedTableIsReportedBeforeWhatItsRowsHold) {
    struct Case {
        const char* name;
        const char* skipped;   // a field the file lacks
        const char* number;    // a field written as a Number beyond the integer range
        QString named;         // what the message names while the table is whole
    };
    const Case cases[] = {
        {"nofield.pic", "dqh", nullptr, QStringLiteral("文件中没有字段 dqh")},
        {"number.pic", nullptr, "x1", QStringLiteral("第 1 个元件的字段 x1 的值")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path(QString::fromLatin1(c.name));
        const std::string native = QFile::encodeName(path).toStdString();
        std::vector<engine::FieldDef> fields;
        for (const diagram::FieldSpec& f : DocumentFileOrder(FileOrder::FirstSave)) {
            if (c.skipped && std::string_view(f.name) == c.skipped) continue;
            engine::FieldDef d;
            d.name = f.name;
            d.type = f.type == cl::ftString                                 ? engine::FieldType::Alpha
                     : c.number && std::string_view(f.name) == c.number ? engine::FieldType::Number
                                                                           : engine::FieldType::Long;
            d.size = f.type == cl::ftString ? f.size : 0;
            fields.push_back(d);
        }
        engine::createTable(native, engine::TableType::Paradox, fields);
        {
            auto t = engine::openTable(native, engine::TableType::Paradox);
            for (int i = 0; i < 200; ++i) {
                engine::Row row(fields.size());
                for (std::size_t k = 0; k < fields.size(); ++k) {
                    if (fields[k].type == engine::FieldType::Alpha) row[k] = std::string("十里铺");
                    else if (fields[k].type == engine::FieldType::Number) row[k] = i == 0 ? 1e300 : 5.0;
                    else row[k] = std::int64_t{i + 1};
                }
                t->append(row);
            }
        }
        auto message = [&] {
            try {
                ReadDocumentFile(path);
            } catch (const cl::EDBEngineError& e) {
                return e.Message();
            }
            return QString();
        };
        EXPECT_TRUE(message().contains(c.named)) << message().toStdString();

        // The last block of the chain claims more rows than a block holds.
        QByteArray bytes = Bytes(path);
        const int header = static_cast<std::uint8_t>(bytes[2]) | static_cast<std::uint8_t>(bytes[3]) << 8;
        const int block = static_cast<std::uint8_t>(bytes[5]) * 1024;
        const int blocks = (static_cast<int>(bytes.size()) - header) / block;
        ASSERT_GT(blocks, 2);
        bytes[header + (blocks - 1) * block + 4] = '\xF0';
        bytes[header + (blocks - 1) * block + 5] = '\x7F';
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        }
        const QString damaged = message();
        EXPECT_TRUE(damaged.startsWith(QStringLiteral("不能打开文件“%1”：它不是图形文件，或者已经损坏。")
                                           .arg(QDir::toNativeSeparators(path))))
            << damaged.toStdString();
        EXPECT_TRUE(damaged.contains(QStringLiteral("claims"))) << damaged.toStdString();
        EXPECT_FALSE(damaged.contains(c.named)) << damaged.toStdString();
    }
}

// A save that fails at any stage before the rename leaves the old file as it was.
TEST_F(DocFiles, FailedSaveLeavesTheOldFileByteIdentical) {
    const QString path = Path("plan.pic");
    WriteDocumentFile(path, SampleRows(), FileOrder::FirstSave);
    const QByteArray before = Bytes(path);
    ElementRows changed = SampleRows();
    changed.resize(2);
    for (SaveStage stage : {SaveStage::TableCreated, SaveStage::RowsWritten, SaveStage::Flushed}) {
        SetSaveHook([stage](SaveStage s) {
            if (s == stage) throw cl::EDBEngineError(0x2104, QStringLiteral("disk full"));
        });
        EXPECT_THROW(WriteDocumentFile(path, changed, FileOrder::ExistingFile), cl::EDBEngineError);
        EXPECT_EQ(Bytes(path), before) << static_cast<int>(stage);
        EXPECT_EQ(Others(dir.path(), {"plan.pic"}), QStringList()) << static_cast<int>(stage);
    }
    SetSaveHook({});
    WriteDocumentFile(path, changed, FileOrder::ExistingFile);
    EXPECT_EQ(ReadElementTable(path), changed);
}

// A save killed between writing and renaming: the previous diagram is whole.
TEST_F(DocFiles, KilledSaveLeavesThePreviousFileWhole) {
    const QString path = Path("plan.pic");
    const ElementRows old = SampleRows();
    WriteDocumentFile(path, old, FileOrder::FirstSave);
    const QByteArray before = Bytes(path);
    ElementRows changed = old;
    changed.resize(1);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SetSaveHook([](SaveStage s) {
            if (s == SaveStage::Flushed) ::kill(::getpid(), SIGKILL);
        });
        WriteDocumentFile(path, changed, FileOrder::ExistingFile);
        ::_exit(3);   // not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_EQ(Bytes(path), before);
    EXPECT_EQ(ReadElementTable(path), old);

    // The next save works, and takes away what the killed one left.
    EXPECT_NE(Others(dir.path(), {"plan.pic"}), QStringList());
    WriteDocumentFile(path, changed, FileOrder::ExistingFile);
    EXPECT_EQ(ReadElementTable(path), changed);
    EXPECT_EQ(Others(dir.path(), {"plan.pic"}), QStringList());
}

// A folder the operator may not write to: the save fails with the engine's
// error and the old file is untouched. As root, the save runs as "nobody".
TEST_F(DocFiles, SaveIntoReadOnlyFolderFailsWithoutHarm) {
    const QString folder = Path("ro");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/plan.pic");
    WriteDocumentFile(path, SampleRows(), FileOrder::FirstSave);
    const QByteArray before = Bytes(path);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    ::chmod(QFile::encodeName(folder).constData(), 0555);
    ::chmod(QFile::encodeName(path).constData(), 0644);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::getuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(4);
        }
        try {
            ElementRows one = SampleRows();
            one.resize(1);
            WriteDocumentFile(path, one, FileOrder::ExistingFile);
        } catch (const cl::EDBEngineError&) {
            ::_exit(0);   // refused, as it must be
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 4) GTEST_SKIP() << "no unprivileged user to run the save as";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Bytes(path), before);
    EXPECT_EQ(Others(folder, {"plan.pic"}), QStringList());
}

// A path that does not fit the open-documents table is refused, not cut: a cut
// path would make the next save write somewhere else.
TEST_F(DocFiles, APathTooLongForTheOpenDocumentsTableIsRefused) {
    cl::TTable mc;
    mc.SetTableName(Path("mc.db"));
    mc.SetTableType(cl::ttParadox);
    mc.FieldDefs.Add(QStringLiteral("filename"), cl::ftString, 20);
    mc.FieldDefs.Add(QStringLiteral("savelj"), cl::ftString, 30);
    mc.FieldDefs.Add(QStringLiteral("ls"), cl::ftInteger);
    mc.FieldDefs.Add(QStringLiteral("top"), cl::ftInteger);
    mc.FieldDefs.Add(QStringLiteral("left"), cl::ftInteger);
    mc.CreateTable();
    mc.SetCachedUpdates(true);
    mc.Open();
    OpenDocumentRecord row{QStringLiteral("画面1"), QStringLiteral("/home/operator/图纸/第七号线路.pic"), 1, 0, 0};
    EXPECT_THROW(AppendOpenDocument(mc, row), cl::EDBEngineError);
    EXPECT_EQ(mc.RecordCount(), 0);
    row.savelj = QStringLiteral("/图纸/第七号线路.pic");
    AppendOpenDocument(mc, row);
    EXPECT_THROW(SetSavePath(mc, QStringLiteral("画面1"), QStringLiteral("/home/operator/图纸/第八号线路.pic")),
                 cl::EDBEngineError);
    EXPECT_EQ(FindOpenDocument(mc, QStringLiteral("画面1"))->savelj, row.savelj);
    mc.Close();
}

TEST(Counters, LargestNumbersOfAnOpenedDocument) {
    ElementRows rows(3);
    rows[0].dqh = 5; rows[1].dqh = 9; rows[2].dqh = 7;
    rows[0].bing = 0; rows[1].bing = 2; rows[2].bing = 0;
    const Counters c = CountersAfterOpen(rows);
    EXPECT_EQ(c.lastDqh, 9);
    EXPECT_EQ(c.lastGroup, 2);
    EXPECT_EQ(CountersAfterOpen({}).lastDqh, 0);
    EXPECT_EQ(CountersAfterOpen({}).lastGroup, 0);
}

TEST(Links, APathThatDoesNotFitIsRefusedNeverCut) {
    QString error;
    // Fits as it is.
    EXPECT_EQ(MakeStoredLink(QStringLiteral("/a/doc.pic"), QStringLiteral("/a/b/sub.pic"), &error),
              std::optional<QString>(QStringLiteral("/a/b/sub.pic")));
    // Too long in full, fits relative to the linking document's folder.
    const QString folder = QStringLiteral("/home/operator/diagrams/line7");
    EXPECT_EQ(MakeStoredLink(folder + "/main.pic", folder + "/sub/变电站.pic", &error),
              std::optional<QString>(QStringLiteral("sub/变电站.pic")));
    EXPECT_EQ(ResolveStoredLink(folder + "/main.pic", QStringLiteral("sub/变电站.pic")), folder + "/sub/变电站.pic");
    // Too long either way, or untitled: refused with a message.
    error.clear();
    EXPECT_FALSE(MakeStoredLink(folder + "/main.pic", folder + "/一个很长很长很长很长的子图名字.pic", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("太长")));
    EXPECT_FALSE(MakeStoredLink(QStringLiteral("未命名"), folder + "/sub/x.pic", &error));
    // 30 bytes exactly fit: GBK counts two bytes per Chinese character.
    EXPECT_EQ(diagram::StoredTextBytes(QStringLiteral("/d/变电站一号线路图纸.pic")), 3 + 9 * 2 + 4);
    // Old drive-letter links stay as they are.
    EXPECT_EQ(ResolveStoredLink(QStringLiteral("/a/doc.pic"), QStringLiteral("D:\\plans\\a.pic")), QStringLiteral("D:\\plans\\a.pic"));
}
