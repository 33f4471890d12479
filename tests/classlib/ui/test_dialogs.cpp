// The dialog port without windows: the scripted answerer, the old shapes
// built on it, filter conversion and the handler guard.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <stdexcept>

#include "classlib/data/ttable.h"
#include "classlib/graphics/color.h"
#include "classlib/ui/dialogs.h"
#include "classlib/ui/printer.h"

// Readable failure output for texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using cl::DialogKind;

// Installs a scripted answerer whose surprises fail the test.
class Scripted : public ::testing::Test {
protected:
    void SetUp() override {
        script = std::make_shared<cl::ScriptedDialogs>();
        script->onUnexpected = [this](const QString& what) {
            surprises << what;
            ADD_FAILURE() << what.toStdString();
        };
        previous = cl::setDialogPort(script);
        cl::SetApplicationTitle(QStringLiteral("Ostrivel"));
    }
    void TearDown() override { cl::setDialogPort(previous); }

    std::shared_ptr<cl::ScriptedDialogs> script;
    std::shared_ptr<cl::DialogPort> previous;
    QStringList surprises;
};

TEST_F(Scripted, AnswersInOrderAndRecordsEveryRequest) {
    script->expectMessage(cl::IDYES, QStringLiteral("删除"));
    script->expectSave(QStringLiteral("/tmp/a"));
    script->expectMessage(cl::IDCANCEL);

    EXPECT_EQ(cl::MessageBox(nullptr, QStringLiteral("确实要删除吗?"), QStringLiteral("Kelvarin"),
                             cl::MB_YESNO | cl::MB_ICONQUESTION),
              cl::IDYES);
    cl::FileDialogOptions o;
    o.filter = QStringLiteral("图画库|*.pic");
    o.defaultExt = QStringLiteral("pic");
    EXPECT_EQ(cl::SaveFileDialog(nullptr, o), QStringLiteral("/tmp/a.pic"));
    EXPECT_EQ(cl::MessageBox(nullptr, QStringLiteral("保存吗?"), QStringLiteral("Pellacor"),
                             cl::MB_YESNOCANCEL),
              cl::IDCANCEL);

    EXPECT_TRUE(script->allAnswered());
    const auto& asked = script->asked();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].kind, DialogKind::Message);
    EXPECT_EQ(asked[0].caption, QStringLiteral("Kelvarin"));
    EXPECT_EQ(asked[0].flags, cl::MB_YESNO | cl::MB_ICONQUESTION);
    EXPECT_EQ(asked[1].kind, DialogKind::Save);
    EXPECT_EQ(asked[1].filter, QStringLiteral("图画库|*.pic"));
    EXPECT_EQ(asked[2].flags, unsigned(cl::MB_YESNOCANCEL));
}

TEST_F(Scripted, ShowMessageIsAPlainBoxCaptionedWithTheTitle) {
    script->expectMessage(cl::IDOK, QStringLiteral("没有"));
    cl::ShowMessage(QStringLiteral("没有打开的画面"));
    ASSERT_EQ(script->asked().size(), 1u);
    EXPECT_EQ(script->asked()[0].caption, QStringLiteral("Ostrivel"));
    EXPECT_EQ(script->asked()[0].flags, unsigned(cl::MB_OK));
}

TEST_F(Scripted, CancelledAndAcceptedValueDialogs) {
    script->expectOpen({});
    script->expectOpen(QStringLiteral("/d/x.pic"));
    script->expectColor(std::nullopt);
    script->expectColor(QColor(Qt::red));
    script->expectFont(QFont(QStringLiteral("宋体"), 12));
    script->expectPrint(false);
    script->expectPrinterSetup(true);

    EXPECT_FALSE(cl::OpenFileDialog(nullptr, {}).has_value());
    EXPECT_EQ(cl::OpenFileDialog(nullptr, {}), QStringLiteral("/d/x.pic"));
    EXPECT_FALSE(cl::ColorDialog(nullptr, Qt::black).has_value());
    EXPECT_EQ(cl::ColorDialog(nullptr, Qt::black), QColor(Qt::red));
    auto f = cl::FontDialog(nullptr, QFont());
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->pointSize(), 12);
    EXPECT_FALSE(cl::PrintDialog(nullptr));
    EXPECT_TRUE(cl::PrinterSetupDialog(nullptr));
    EXPECT_TRUE(script->allAnswered());
}

// Surprises go to the hook (never a hang) and get a refusal; the queued
// answer stays for the request it was meant for.
TEST(ScriptedDialogs, UnexpectedRequestsCallTheHookAndAreRefused) {
    cl::ScriptedDialogs s;
    QStringList seen;
    s.onUnexpected = [&](const QString& what) { seen << what; };
    cl::DialogRequest msg;
    msg.text = QStringLiteral("保存修改吗?");

    // Nothing queued.
    EXPECT_EQ(s.ask(msg, nullptr).button, cl::IDCANCEL);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen[0].contains(QStringLiteral("保存修改吗?"))) << seen[0].toStdString();

    // Another kind queued.
    s.expectOpen(QStringLiteral("/a.pic"));
    cl::DialogAnswer a = s.ask(msg, nullptr);
    EXPECT_EQ(a.button, cl::IDCANCEL);
    EXPECT_FALSE(a.accepted);
    EXPECT_EQ(seen.size(), 2);
    EXPECT_EQ(s.pending(), 1u);

    // Right kind, wrong text.
    cl::ScriptedDialogs t;
    t.onUnexpected = [&](const QString& what) { seen << what; };
    t.expectMessage(cl::IDYES, QStringLiteral("删除"));
    EXPECT_EQ(t.ask(msg, nullptr).button, cl::IDCANCEL);
    EXPECT_EQ(seen.size(), 3);
    EXPECT_FALSE(t.allAnswered());
    EXPECT_EQ(t.asked().size(), 1u);
}

TEST(ScriptedDialogsDeathTest, DefaultHookAbortsInsteadOfHanging) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            cl::ScriptedDialogs s;
            cl::setDialogPort(std::shared_ptr<cl::ScriptedDialogs>(&s, [](auto*) {}));
            cl::ShowMessage(QStringLiteral("无人回答"));
        },
        "无人回答");
}

TEST(RealDialogsDeathTest, RunWithoutDialogsEndsAtOnceNamingTheRequest) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            qputenv("CORVANE_NO_REAL_DIALOGS", "1");
            cl::setDialogPort(nullptr);
            cl::MessageBox(nullptr, QStringLiteral("是否连接结点"), QStringLiteral("Ostrivel"),
                           cl::MB_YESNO);
        },
        "是否连接结点");
}

TEST(RealDialogs, WithoutAnApplicationObjectAnswerSafelyInsteadOfCrashing) {
    qunsetenv("CORVANE_NO_REAL_DIALOGS");
    const auto previous = cl::setDialogPort(nullptr);
    EXPECT_EQ(cl::MessageBox(nullptr, QStringLiteral("磁盘已满"), QStringLiteral("Ostrivel"), cl::MB_OK),
              cl::IDOK);
    EXPECT_EQ(cl::MessageBox(nullptr, QStringLiteral("你确定吗?"), QStringLiteral("Kelvarin"),
                             cl::MB_YESNO | cl::MB_ICONQUESTION),
              cl::IDCANCEL);
    EXPECT_FALSE(cl::OpenFileDialog(nullptr, {}).has_value());
    cl::setDialogPort(previous);
}

TEST(Printer, WithoutAGuiApplicationIsAClearError) {
    EXPECT_THROW(cl::TPrinter(), cl::EPrinter);
}

TEST_F(Scripted, OpenAddsTheDefaultExtensionOnlyToAMissingName) {
    QTemporaryDir dir;
    const QString bare = dir.filePath(QStringLiteral("noext"));
    QFile f(bare);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    cl::FileDialogOptions o;
    o.defaultExt = QStringLiteral("pic");
    script->expectOpen(bare);
    script->expectOpen(dir.filePath(QStringLiteral("typed")));
    EXPECT_EQ(cl::OpenFileDialog(nullptr, o), bare);
    EXPECT_EQ(cl::OpenFileDialog(nullptr, o), dir.filePath(QStringLiteral("typed.pic")));
}

TEST(FileFilter, OldFormBecomesQtForm) {
    const struct {
        const char* old;
        const char* qt;
    } cases[] = {
        {"图画库|*.pic", "图画库 (*.pic)"},
        {"图画库|*.pic|所有文件|*.*", "图画库 (*.pic);;所有文件 (*)"},
        {"位图|*.bmp;*.dib", "位图 (*.bmp *.dib)"},
        {"Bitmaps (*.bmp)|*.bmp", "Bitmaps (*.bmp)"},
        {"文本| *.txt ; *.log ", "文本 (*.txt *.log)"},
        {"", ""},
        {"Paradox|*.db|", "Paradox (*.db)"},
        {"所有文件|*.*", "所有文件 (*)"},
        {"|*.pic", "(*.pic)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cl::QtFileFilter(QString::fromUtf8(c.old)), QString::fromUtf8(c.qt)) << c.old;
}

TEST(FileFilter, AnyCasePatternsMatchOldUpperCaseNames) {
    EXPECT_EQ(cl::QtFileFilter(QStringLiteral("图画库|*.pic|所有文件|*.*"), true),
              QStringLiteral("图画库 (*.[pP][iI][cC]);;所有文件 (*)"));
    EXPECT_EQ(cl::QtFileFilter(QStringLiteral("表|a1_?.db"), true),
              QStringLiteral("表 ([aA]1_?.[dD][bB])"));
}

TEST(FileFilter, DefaultExtensionOnlyWhenTheNameHasNone) {
    const struct {
        const char* name;
        const char* ext;
        const char* result;
    } cases[] = {
        {"/d/图1", "pic", "/d/图1.pic"},
        {"/d/图1", ".pic", "/d/图1.pic"},
        {"/d/图1.pic", "pic", "/d/图1.pic"},
        {"/d/图1.txt", "pic", "/d/图1.txt"},
        {"/d/图1.", "pic", "/d/图1.pic"},
        {"/d.x/图1", "pic", "/d.x/图1.pic"},
        {"/d/图1", "", "/d/图1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cl::AddDefaultExtension(QString::fromUtf8(c.name), QString::fromUtf8(c.ext)),
                  QString::fromUtf8(c.result))
            << c.name;
}

// Every exception family a handler may raise is shown with its message and
// the caller goes on.
TEST_F(Scripted, GuardShowsTheErrorAndReturns) {
    const std::function<void()> throwers[] = {
        [] { throw cl::EDBEngineError(0x2701, QStringLiteral("表\"mc.db\"已被锁定")); },
        [] { throw cl::EDatabaseError(QStringLiteral("字段 xz 不存在")); },
        [] { throw cl::EConvertError(QStringLiteral("'clPurplish' 不是有效的颜色")); },
        [] { throw std::runtime_error("磁盘已满"); },
        [] { throw 42; },
    };
    const char* texts[] = {"表\"mc.db\"已被锁定", "字段 xz 不存在", "'clPurplish' 不是有效的颜色",
                           "磁盘已满", ""};
    for (std::size_t i = 0; i < std::size(throwers); ++i)
        script->expectMessage(cl::IDOK, QString::fromUtf8(texts[i]));
    int after = 0;
    for (const auto& t : throwers) {
        cl::Guard(t);
        ++after;
    }
    EXPECT_EQ(after, 5);
    EXPECT_TRUE(script->allAnswered());
    for (const auto& r : script->asked()) {
        EXPECT_EQ(r.caption, QStringLiteral("Ostrivel"));
        EXPECT_EQ(r.flags, unsigned(cl::MB_OK));
        EXPECT_FALSE(r.text.isEmpty());
    }
}

TEST_F(Scripted, GuardIsSilentWhenNothingIsThrownOrOnAnAbort) {
    bool ran = false;
    cl::Guard([&] { ran = true; });
    EXPECT_TRUE(ran);
    bool after = false;
    cl::Guard([&] {
        cl::Abort();
        after = true;
    });
    EXPECT_FALSE(after);
    EXPECT_TRUE(script->asked().empty());
}

}  // namespace

namespace {

// A port whose message box raises the same error again while it is shown,
// as a failing paint handler does when the box uncovers the window.
class RepaintingPort : public cl::DialogPort {
public:
    cl::DialogAnswer ask(const cl::DialogRequest& r, QWidget*) override {
        texts << r.text;
        if (texts.size() < 10) {
            cl::Guard([] { throw std::runtime_error("绘图失败"); });
            cl::Guard([] { throw std::runtime_error("另一个错误"); });
        }
        return {};
    }
    QStringList texts;
};

TEST(Guard, SameErrorIsNotStackedWhileItsBoxIsUp) {
    auto port = std::make_shared<RepaintingPort>();
    cl::DialogPortScope scope(port);
    cl::Guard([] { throw std::runtime_error("绘图失败"); });
    // The first box; inside it, the repeat is dropped and the other error
    // gets its own box (inside which both repeat and are dropped).
    EXPECT_EQ(port->texts, (QStringList{QStringLiteral("绘图失败"), QStringLiteral("另一个错误")}));
    // Once closed, the same error is shown again.
    cl::Guard([] { throw std::runtime_error("绘图失败"); });
    EXPECT_EQ(port->texts.size(), 4);
}

}  // namespace
