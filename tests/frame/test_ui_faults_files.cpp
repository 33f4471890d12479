// Diagram files through the real main window where they used to go wrong:
// files that cannot be read, tables of the same stem beside a diagram, names
// in other letter case, folders outside GBK, very long names, the folder the
// dialogs start in, the window a close question means, and the element menu
// of a view-only operator.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "classlib/data/ttable.h"
#include "diagram/document/tform2.h"
#include "diagram/records.h"
#include "engine/table.h"
#include "frame/docfiles.h"
#include "frame/form10.h"
#include "frame/mainwindow.h"
#include "frame/programfolder.h"
#include "frame/login.h"
#include "tests/frame/support_login.h"
#include "tests/frame/support_mainwindow.h"

using diagram::ElementRecord;

namespace {

// The whole close-question text. TheCloseQuestionShowsTheWindowItMeans uses it both as the
// expected text for each scripted answer and in an exact equality check over every message request
// the script received.
const QString kCloseQuestion = QStringLiteral("当前文本已经改变，是否保存此修改");

using mwtest::FileBytes;
using mwtest::FileElement;

// Truncate so a shorter payload fully replaces anything an earlier case left under the same name.
// If the open fails, ASSERT_TRUE returns from this helper only, and the calling test goes on.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Rows made here differ only by the first argument and the corners, because the kind is fixed to
// ekRectangle.
ElementRecord Rectangle(int dqh, int x1, int y1, int x2, int y2) {
    return mwtest::FileElement(dqh, diagram::ekRectangle, x1, y1, x2, y2);
}

// A fresh call gives the same three rows each time, so tests compare loaded or saved rows against
// it. For example, saved[2] must equal the third rectangle (10,100)-(60,140).
docfiles::ElementRows ThreeRectangles() {
    return {Rectangle(1, 10, 10, 60, 40), Rectangle(2, 100, 10, 160, 40), Rectangle(3, 10, 100, 60, 140)};
}

class FileFaults : public mwtest::MainWindowTest {
protected:
    // Looks up the open-documents row in form->Table4 by window caption. With no row it gives an
    // empty string, so a path comparison fails instead of dereferencing an empty optional.
    QString SavePath(const QString& caption) {
        auto row = docfiles::FindOpenDocument(form->Table4, caption);
        return row ? row->savelj : QString();
    }

    // Hidden files are listed too. After a refused open the tests expect an empty list, meaning no
    // working table was left behind in the program's temp folder.
    QStringList TempFiles() const {
        return QDir(env.programFolder() + QStringLiteral("temp")).entryList(QDir::Files | QDir::Hidden);
    }

    // Queues an OK answer for the exact "file does not exist" sentence naming the path. It must be
    // called before the action that raises the message.
    void ExpectMissing(const QString& file) {
        env.script().expectMessage(cl::IDOK, QStringLiteral("不能打开文件“%1”：文件不存在。").arg(file));
    }

    // Text of the most recent request the script received, of any kind. Empty when nothing was
    // asked.
    QString LastMessage() {
        const auto& asked = env.script().asked();
        return asked.empty() ? QString() : asked.back().text;
    }
};

// ---------------------------------------------------------------------------
// A file that cannot be read: a clear message naming it, no window, and
// nothing that could later write over it.

TEST_F(FileFaults, AFileThatCannotBeReadLeavesNoWindowAndIsNeverWritten) {
    const QString good = docs.filePath(QStringLiteral("good.pic"));
    docfiles::WriteDocumentFile(good, ThreeRectangles(), docfiles::FileOrder::FirstSave);
    const QByteArray valid = FileBytes(good);
    // Must be over 2048 bytes so that cutting 1024 bytes for truncated.pic still leaves a partial
    // table rather than an empty file.
    ASSERT_GT(valid.size(), 2048);

    QByteArray random(3000, '\0');
    // A fixed seed gives the same 3000 noise bytes on every run, so a failure on noise.pic can be
    // reproduced.
    QRandomGenerator generator(20);
    for (char& c : random) c = static_cast<char>(generator.bounded(256));

    struct BadFile {
        const char* name;
        // Each case has either raw bytes or lacksField; nofield.pic is the one case that uses both
        // an empty array and the flag.
        QByteArray bytes;   // empty with lacksField: a table written below
        bool lacksField = false;
    };
    const BadFile cases[] = {
        {"words.pic", QByteArray("这不是图形文件，只是几句话。\nplain words, not a table\n")},
        {"empty.pic", QByteArray()},
        {"truncated.pic", valid.left(valid.size() - 1024)},
        {"noise.pic", random},
        {"nofield.pic", QByteArray(), true},
    };
    // Each case writes its file, snapshots its bytes and the folder listing, opens it through
    // Ctrl+O with a scripted dialog answer, then checks that nothing was opened or written.
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = docs.filePath(QString::fromLatin1(c.name));
        // Builds a well-formed Paradox table from the document's first-save field order without
        // dqh. The file is a readable table that lacks one field, and the message must name that
        // field (checked below).
        if (c.lacksField) {
            // Every element field but `dqh`.
            std::vector<engine::FieldDef> fields;
            for (const diagram::FieldSpec& s : docfiles::DocumentFileOrder(docfiles::FileOrder::FirstSave)) {
                if (std::string_view(s.name) == "dqh") continue;
                engine::FieldDef d;
                d.name = s.name;
                // String fields become Alpha columns of their declared size; every other field
                // becomes Long, with size 0.
                d.type = s.type == cl::ftString ? engine::FieldType::Alpha : engine::FieldType::Long;
                d.size = s.type == cl::ftString ? s.size : 0;
                fields.push_back(d);
            }
            engine::createTable(QFile::encodeName(file).toStdString(), engine::TableType::Paradox, fields);
        } else {
            WriteBytes(file, c.bytes);
        }
        // Taken before the open so the later Ctrl+S can be shown to have changed neither this file
        // nor the set of files in the folder.
        const QByteArray before = FileBytes(file);
        const QStringList folderBefore = QDir(docs.path()).entryList(QDir::Files | QDir::Hidden);

        env.script().expectOpen(file);
        // Only the opening that names the file is given here; the rest of the text is checked
        // through LastMessage.
        env.script().expectMessage(cl::IDOK, QStringLiteral("不能打开文件“%1”：").arg(file));
        Ctrl(Qt::Key_O);
        // One sentence naming the file and what is wrong, the detail after it.
        const QString firstLine = LastMessage().section(QLatin1Char('\n'), 0, 0);
        // The first line must end in the Chinese full stop: one sentence naming the file and the
        // fault, with any detail on later lines.
        EXPECT_TRUE(firstLine.endsWith(QStringLiteral("。"))) << firstLine.toStdString();
        if (c.lacksField) {
            EXPECT_TRUE(firstLine.contains(QStringLiteral("dqh"))) << firstLine.toStdString();
        }

        // No MDI child, no open-documents row and no temp files: the refused open leaves no state
        // behind.
        EXPECT_EQ(form->MDIChildCount(), 0);
        EXPECT_EQ(form->Table4.RecordCount(), 0);
        EXPECT_EQ(TempFiles(), QStringList());
        // Save has no window to write from.
        Ctrl(Qt::Key_S);
        // Ctrl+S with no window must not have touched the file or added anything to the folder.
        EXPECT_EQ(FileBytes(file), before);
        EXPECT_EQ(QDir(docs.path()).entryList(QDir::Files | QDir::Hidden), folderBefore);
    }

    // The places are all free: the next document is "画面1".
    Ctrl(Qt::Key_N);
    ASSERT_NE(Active(), nullptr);
    // After five refused opens the first new window still gets the first caption, so no refused
    // open used up a caption number.
    EXPECT_EQ(Active()->Caption(), QStringLiteral("画面1"));
}

// A file that does not exist yet, chosen in the open dialog or named by a
// sub-diagram link, opens as an empty document with that path after a
// message; its first save creates the file without asking for a name.
TEST_F(FileFaults, AMissingChosenOrLinkedFileOpensAnEmptyDocumentThatASaveCreates) {
    const QString plan = docs.filePath(QStringLiteral("plan.pic"));
    ElementRecord linking = FileElement(1, 2, 60, 40, 120, 100);
    // Relative link name, resolved beside plan.pic; sub.pic itself is never written, so following
    // the link meets a missing file.
    linking.lj = QStringLiteral("sub.pic");   // beside the document holding the link
    docfiles::WriteDocumentFile(plan, {linking}, docfiles::FileOrder::FirstSave);
    struct Case {
        const char* name;
        QString file;
        std::function<void(const QString&)> open;
    };
    const Case cases[] = {
        {"chosen", docs.filePath(QStringLiteral("新图.pic")), [this](const QString& file) {
             env.script().expectOpen(file);
             ExpectMissing(file);
             Ctrl(Qt::Key_O);
         }},
        {"linked", docs.filePath(QStringLiteral("sub.pic")), [this, plan](const QString& file) {
             // The linked case first opens plan.pic and clicks (90,70), inside the element's box
             // (60,40)-(120,100), so the element is selected before N4 is chosen from its popup.
             TForm2* from = Open(plan);
             ASSERT_NE(from, nullptr);
             QTest::mouseClick(from->GMovPan1, Qt::LeftButton, {}, QPoint(90, 70));
             Settle();
             ExpectMissing(file);
             ASSERT_TRUE(Choose(from, from->N4, {90, 70}));
         }},
    };
    // For both routes the active window's row must record the missing path as its save path, bind
    // no elements, and leave the file still absent.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.open(c.file);
        Settle();
        EXPECT_TRUE(env.script().allAnswered());
        TForm2* doc = Active();
        ASSERT_NE(doc, nullptr);
        const auto row = docfiles::FindOpenDocument(form->Table4, doc->Caption());
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->savelj, c.file);
        EXPECT_TRUE(BoundRows().empty());
        EXPECT_FALSE(QFile::exists(c.file));

        DrawRectangle({40, 40}, {140, 100});
        // No save dialog is scripted, so the save must write straight to the recorded path. The
        // file then holds the one drawn element, whose right edge is 140.
        Ctrl(Qt::Key_S);   // no save dialog: the path is known
        EXPECT_TRUE(env.script().allAnswered());
        const auto saved = docfiles::ReadElementTable(c.file);
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].x2, 140);
        // Modified is cleared first so closing asks no question. Closing every window, plan.pic
        // included in the linked case, lets the next case start with none open.
        for (TForm2* w : docfiles::DocumentWindows(form->MdiClient)) {
            w->Modified = false;
            w->close();
        }
        Settle();
    }
}

// An unreadable colour text: refused like any unreadable file, and no hidden
// window keeps one of the ten places.
TEST_F(FileFaults, AnUnreadableColourLeavesNoHiddenWindow) {
    docfiles::ElementRows rows = ThreeRectangles();
    // The second row gets a colour name that cannot be read, so the expected message names element
    // 2 and that name.
    rows[1].hsys = QStringLiteral("clNotAColour");
    const QString file = docs.filePath(QStringLiteral("colours.pic"));
    docfiles::WriteDocumentFile(file, rows, docfiles::FileOrder::FirstSave);

    env.script().expectOpen(file);
    env.script().expectMessage(cl::IDOK, QStringLiteral("第 2 个元件的颜色“clNotAColour”无法识别"));
    Ctrl(Qt::Key_O);
    EXPECT_EQ(form->MDIChildCount(), 0);
    // The subwindow list is checked as well as the count, so a hidden window that the count might
    // leave out is also caught.
    EXPECT_TRUE(form->MdiClient->subWindowList().isEmpty());
    EXPECT_EQ(form->Table4.RecordCount(), 0);

    // Ten new windows still fit.
    for (int i = 1; i <= 10; ++i) Ctrl(Qt::Key_N);
    // Ten Ctrl+N presses must give ten windows, the last captioned 画面10, so the refused open kept
    // none of the places.
    EXPECT_EQ(form->MDIChildCount(), 10);
    EXPECT_NE(Window(QStringLiteral("画面10")), nullptr);
}

// ---------------------------------------------------------------------------
// A diagram is read on its own.

TEST_F(FileFaults, ATableOfTheSameStemBesideADiagramPlaysNoPart) {
    const QString pic = docs.filePath(QStringLiteral("plan.pic"));
    docfiles::WriteDocumentFile(pic, ThreeRectangles(), docfiles::FileOrder::FirstSave);
    // Another table "plan.db" with its validity file "plan.val".
    const QString db = docs.filePath(QStringLiteral("plan.db"));
    // plan.db shares the diagram's stem and holds one row. Creating and writing it also leaves
    // plan.val, as the assertion below requires.
    engine::createTable(QFile::encodeName(db).toStdString(), engine::TableType::Paradox,
                        {{"name", engine::FieldType::Alpha, 20, true}, {"count", engine::FieldType::Long, 0, true}});
    {
        auto t = engine::openTable(QFile::encodeName(db).toStdString(), engine::TableType::Paradox, {});
        t->append({std::string("pump"), std::int64_t{4}});
        t->flush();
        t->close();
    }
    ASSERT_TRUE(QFile::exists(docs.filePath(QStringLiteral("plan.val"))));
    const QByteArray dbBefore = FileBytes(db);
    const QByteArray valBefore = FileBytes(docs.filePath(QStringLiteral("plan.val")));

    env.script().expectOpen(pic);
    Ctrl(Qt::Key_O);
    ASSERT_EQ(form->MDIChildCount(), 1);
    // The bound rows equal exactly the three rectangles, so nothing from plan.db was read into the
    // diagram.
    EXPECT_EQ(BoundRows(), ThreeRectangles());

    DrawRectangle({300, 300}, {360, 340});
    Ctrl(Qt::Key_S);
    const docfiles::ElementRows saved = docfiles::ReadDocumentFile(pic);
    // Saving after one added element gives four rows with the third unchanged. The byte checks
    // that follow show the same-stem table and its validity file untouched.
    ASSERT_EQ(saved.size(), 4u);
    EXPECT_EQ(saved[2], ThreeRectangles()[2]);
    EXPECT_EQ(FileBytes(db), dbBefore);
    EXPECT_EQ(FileBytes(docs.filePath(QStringLiteral("plan.val"))), valBefore);
}

// ---------------------------------------------------------------------------
// Names and folders.

TEST_F(FileFaults, SavingOverANameInCapitalsKeepsThatFile) {
    const QString upper = docs.filePath(QStringLiteral("PLAN.PIC"));
    docfiles::WriteDocumentFile(upper, {Rectangle(1, 1, 1, 9, 9)}, docfiles::FileOrder::FirstSave);
    Ctrl(Qt::Key_N);
    DrawRectangle({40, 40}, {140, 100});
    DrawRectangle({200, 40}, {300, 100});
    env.script().expectSave(upper);
    Ctrl(Qt::Key_S);
    // The save dialog answered with the capitalised name must leave only PLAN.PIC, with no
    // lower-case twin. Two rows, not one plus two, show the old content was replaced.
    EXPECT_EQ(QDir(docs.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("PLAN.PIC")});
    EXPECT_EQ(docfiles::ReadDocumentFile(upper).size(), 2u);
    EXPECT_EQ(SavePath(QStringLiteral("画面1")), upper);
    // A later save writes the same file.
    DrawRectangle({40, 200}, {140, 260});
    // The second save asks nothing, because the recorded path is reused; the count goes from 2 to
    // 3 in the same file.
    Ctrl(Qt::Key_S);
    EXPECT_EQ(QDir(docs.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("PLAN.PIC")});
    EXPECT_EQ(docfiles::ReadDocumentFile(upper).size(), 3u);
}

TEST_F(FileFaults, FoldersWithCharactersOutsideGbkOpenAndSave) {
    // Each folder name holds characters outside GBK. Each pass opens an existing file (3 rows, 4
    // after one drawing) and then makes a first save into the same folder.
    for (const QString& folderName : {QStringLiteral("Straße"), QStringLiteral("café ø"), QStringLiteral("图纸 ✓")}) {
        SCOPED_TRACE(folderName.toStdString());
        const QString folder = docs.filePath(folderName);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/plan.pic");
        docfiles::WriteDocumentFile(file, ThreeRectangles(), docfiles::FileOrder::FirstSave);

        env.script().expectOpen(file);
        Ctrl(Qt::Key_O);
        TForm2* w = Active();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(SavePath(w->Caption()), file);
        EXPECT_EQ(BoundRows().size(), 3u);
        DrawRectangle({300, 300}, {360, 340});
        Ctrl(Qt::Key_S);
        EXPECT_EQ(docfiles::ReadDocumentFile(file).size(), 4u);

        // A first save into the folder too.
        Ctrl(Qt::Key_N);
        DrawRectangle({40, 40}, {140, 100});
        // The dialog is answered without an extension; the read below expects 新图.pic, so the save
        // adds ".pic".
        env.script().expectSave(folder + QStringLiteral("/新图"));
        Ctrl(Qt::Key_S);
        EXPECT_EQ(docfiles::ReadDocumentFile(folder + QStringLiteral("/新图.pic")).size(), 1u);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                  QStringList({QStringLiteral("plan.pic"), QStringLiteral("新图.pic")}));
    }
}

// A path that truly cannot be kept in the open-documents table: the message
// says why, and nothing is opened.
TEST_F(FileFaults, APathTheTableCannotHoldIsRefusedWithTheReason) {
    // The saved path is refused: the message must mention GBK, the number 255 and the path, and
    // neither a window nor a temp file may remain.
    const QString folder = docs.filePath(QString(110, QChar(0x00DF)));   // "ßßß…": 220 bytes, not in GBK
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/plan.pic");
    docfiles::WriteDocumentFile(file, ThreeRectangles(), docfiles::FileOrder::FirstSave);
    env.script().expectOpen(file);
    env.script().expectMessage(cl::IDOK, QStringLiteral("GBK"));
    Ctrl(Qt::Key_O);
    EXPECT_TRUE(LastMessage().contains(QStringLiteral("255"))) << LastMessage().toStdString();
    EXPECT_TRUE(LastMessage().contains(file)) << LastMessage().toStdString();
    EXPECT_EQ(form->MDIChildCount(), 0);
    EXPECT_EQ(TempFiles(), QStringList());
}

TEST_F(FileFaults, ANameOf82ChineseCharactersSaves) {
    const QString name = QString(82, QChar(0x7EBF)) + QStringLiteral(".pic");   // "线" x 82: 250 bytes
    // Each 线 is 3 bytes in UTF-8: 82 × 3 = 246, plus 4 for ".pic", gives 250.
    ASSERT_EQ(name.toUtf8().size(), 250);
    const QString file = docs.filePath(name);
    Ctrl(Qt::Key_N);
    DrawRectangle({40, 40}, {140, 100});
    env.script().expectSave(file);
    Ctrl(Qt::Key_S);
    EXPECT_EQ(docfiles::ReadDocumentFile(file).size(), 1u);
    // A successful first save clears Modified; the later save overwrites the same single file.
    EXPECT_FALSE(Active()->Modified);
    EXPECT_EQ(QDir(docs.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    // And again over the existing file.
    DrawRectangle({200, 40}, {300, 100});
    Ctrl(Qt::Key_S);
    EXPECT_EQ(docfiles::ReadDocumentFile(file).size(), 2u);
    EXPECT_EQ(QDir(docs.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
}

TEST_F(FileFaults, DialogsStartInTheFolderUsedLast) {
    const QString a = docs.filePath(QStringLiteral("a"));
    const QString b = docs.filePath(QStringLiteral("b"));
    ASSERT_TRUE(QDir().mkpath(a) && QDir().mkpath(b));
    docfiles::WriteDocumentFile(a + QStringLiteral("/one.pic"), ThreeRectangles(), docfiles::FileOrder::FirstSave);

    env.script().expectOpen(a + QStringLiteral("/one.pic"));
    Ctrl(Qt::Key_O);
    Ctrl(Qt::Key_N);
    DrawRectangle({40, 40}, {140, 100});
    env.script().expectSave(b + QStringLiteral("/two.pic"));
    Ctrl(Qt::Key_S);
    // An empty open answer cancels the third dialog, which is recorded only so its starting folder
    // can be checked.
    env.script().expectOpen({});   // cancelled
    Ctrl(Qt::Key_O);

    const auto& asked = env.script().asked();
    // Requests are open (from a), save, open. The save starts in a, the folder of the last open;
    // the next open starts in b, the folder of the last save.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[1].kind, cl::DialogKind::Save);
    EXPECT_EQ(asked[1].initialDir, a);
    EXPECT_EQ(asked[2].kind, cl::DialogKind::Open);
    EXPECT_EQ(asked[2].initialDir, b);
}

// ---------------------------------------------------------------------------
// The close question: the window it means is in front, active and not
// minimised when it is asked.

class RecordingPort : public cl::DialogPort {
public:
    // Wraps the port that was installed before, forwarding every request to it after taking notes.
    // In the test, the port is obtained by setDialogPort(nullptr), which hands back the current
    // one.
    RecordingPort(std::shared_ptr<cl::DialogPort> next, TForm1& form) : next_(std::move(next)), form_(form) {}
    struct Seen {
        QString active;
        // Both flags default to true, which also covers the case with no active subwindow, so a
        // missing or minimised window fails the EXPECT_FALSE checks.
        bool activeMinimised = true;
        bool mainMinimised = true;
    };
    std::vector<Seen> seen;
    cl::DialogAnswer ask(const cl::DialogRequest& r, QWidget* parent) override {
        // Only message requests are noted, so open or save dialogs do not shift the indexes the
        // test reads.
        if (r.kind == cl::DialogKind::Message) {
            QMdiSubWindow* w = form_.MdiClient->activeSubWindow();
            seen.push_back({w ? w->windowTitle() : QString(), w ? w->isMinimized() : true, form_.isMinimized()});
        }
        return next_->ask(r, parent);
    }

private:
    std::shared_ptr<cl::DialogPort> next_;
    TForm1& form_;
};

TEST_F(FileFaults, TheCloseQuestionShowsTheWindowItMeans) {
    Ctrl(Qt::Key_N);
    DrawRectangle({40, 40}, {140, 100});
    Ctrl(Qt::Key_N);
    DrawRectangle({40, 40}, {140, 100});
    // Two modified windows and one clean one. Minimising 画面1 and activating 画面3 checks that the
    // question brings its own window forward.
    Ctrl(Qt::Key_N);   // "画面3", unmodified: asks nothing
    TForm2* first = Window(QStringLiteral("画面1"));
    ASSERT_NE(first, nullptr);
    first->showMinimized();
    form->MdiClient->setActiveSubWindow(Window(QStringLiteral("画面3")));
    Settle();
    ASSERT_TRUE(first->isMinimized());

    auto recorder = std::make_shared<RecordingPort>(cl::setDialogPort(nullptr), *form);
    cl::setDialogPort(recorder);
    // 画面1 is answered No and 画面2 Cancel, which ends the exit. The unmodified 画面3 is never asked
    // about, so exactly two notes are taken.
    env.script().expectMessage(cl::IDNO, kCloseQuestion);
    env.script().expectMessage(cl::IDCANCEL, kCloseQuestion);
    form->N13->trigger();
    Settle();

    ASSERT_EQ(recorder->seen.size(), 2u);
    EXPECT_EQ(recorder->seen[0].active, QStringLiteral("画面1"));
    EXPECT_FALSE(recorder->seen[0].activeMinimised);
    EXPECT_EQ(recorder->seen[1].active, QStringLiteral("画面2"));
    EXPECT_FALSE(recorder->seen[1].mainMinimised);
    // The exit was cancelled: every window is still there.
    EXPECT_EQ(form->MDIChildCount(), 3);
    // The question texts are those of the document window.
    for (const cl::DialogRequest& r : env.script().asked())
        if (r.kind == cl::DialogKind::Message) {
            EXPECT_EQ(r.text, kCloseQuestion);
        }

    // Closing one minimised window from its own menu shows it too.
    form->showNormal();
    first->showMinimized();
    form->MdiClient->setActiveSubWindow(Window(QStringLiteral("画面3")));
    Settle();
    ASSERT_TRUE(first->isMinimized());
    recorder->seen.clear();
    env.script().expectMessage(cl::IDCANCEL, kCloseQuestion);
    first->close();
    Settle();
    ASSERT_EQ(recorder->seen.size(), 1u);
    EXPECT_EQ(recorder->seen[0].active, QStringLiteral("画面1"));
    EXPECT_FALSE(recorder->seen[0].activeMinimised);
    EXPECT_EQ(form->MDIChildCount(), 3);

    // The same on log-out, with the main window minimised. The windows
    // whose close is cancelled stay open under the next login; the
    // unmodified one closes.
    const QString operators = env.programFolder() + QStringLiteral("password.db");
    // A one-operator table lets the login that follows log-out succeed under the modal driver.
    CreateOperatorTable(operators);
    AppendOperator(operators, QStringLiteral("admin"), QStringLiteral("Admin-pw1"), 10);
    form->showMinimized();
    Settle();
    recorder->seen.clear();
    // The first note is the log-out question itself, so the close questions are at indexes 1 and
    // 2. Both are cancelled, which keeps 画面1 and 画面2, while the clean 画面3 closes.
    env.script().expectMessage(cl::IDYES, QStringLiteral("真的要注销"));
    env.script().expectMessage(cl::IDCANCEL, kCloseQuestion);
    env.script().expectMessage(cl::IDCANCEL, kCloseQuestion);
    logintest::ModalDriver driver;
    driver.then<TForm11>([](TForm11& d) { logintest::SubmitLogin(d, QStringLiteral("admin"), QStringLiteral("Admin-pw1")); });
    form->N11->trigger();
    Settle();
    EXPECT_TRUE(driver.done());
    ASSERT_EQ(recorder->seen.size(), 3u);
    EXPECT_EQ(recorder->seen[1].active, QStringLiteral("画面1"));
    EXPECT_FALSE(recorder->seen[1].activeMinimised);
    EXPECT_FALSE(recorder->seen[1].mainMinimised);
    EXPECT_EQ(recorder->seen[2].active, QStringLiteral("画面2"));
    EXPECT_EQ(form->MDIChildCount(), 2);
    EXPECT_NE(Window(QStringLiteral("画面1")), nullptr);
    EXPECT_NE(Window(QStringLiteral("画面2")), nullptr);
}

// ---------------------------------------------------------------------------
// Menus follow the operator's rights whatever the documents do.

TEST_F(FileFaults, ClosingADocumentKeepsTheElementMenuToTheRights) {
    const QString file = docs.filePath(QStringLiteral("view.pic"));
    docfiles::WriteDocumentFile(file, ThreeRectangles(), docfiles::FileOrder::FirstSave);
    // The library table exists so that the library command has something to open.
    CreatePictureLibraryTable(env.programFolder() + QStringLiteral("txgl.db"));   // what "图象管理" opens
    struct Case {
        int rights;
        bool elementMenu;
    };
    // Each case gives a rights value and whether the element menu should be enabled after the only
    // document closes.
    for (const Case c : {Case{20, false}, Case{11, true}}) {
        SCOPED_TRACE(c.rights);
        form->ApplyRights(QStringLiteral("李四"), c.rights);
        int libraryOpened = 0;
        // Counts triggers of N49. Ctrl+T should trigger it only when it is enabled; the connection
        // is removed at the end of each pass because it captures the local counter by reference.
        const auto connection = QObject::connect(form->N49, &QAction::triggered, [&] { ++libraryOpened; });

        env.script().expectOpen(file);
        Ctrl(Qt::Key_O);
        ASSERT_EQ(form->MDIChildCount(), 1);
        Active()->close();
        Settle();
        ASSERT_EQ(form->MDIChildCount(), 0);

        EXPECT_EQ(form->MenuEnabled(form->N25), c.elementMenu);
        EXPECT_EQ(form->N49->isEnabled(), c.elementMenu);
        Ctrl(Qt::Key_T);
        EXPECT_EQ(libraryOpened, c.elementMenu ? 1 : 0);
        QObject::disconnect(connection);
    }
}

}  // namespace

namespace {

// The supplied tables beside the program: named in the same one sentence.
TEST(SuppliedTableFaults, AMissingTableIsNamedInOneChineseSentence) {
    mwtest::Environment env;
    const QString zt = env.programFolder() + QStringLiteral("zt.db");
    // The clipboard table is removed before the main window is built. Its message is raised during
    // construction, so it is scripted first.
    QFile::remove(zt);
    env.script().expectMessage(cl::IDOK, QStringLiteral("不能打开文件“%1”：剪贴板表无法打开。").arg(zt));
    TForm1 form;
    // Only the clipboard table fails; the open-documents table still opens.
    EXPECT_FALSE(form.Table5.Active());
    EXPECT_TRUE(form.Table4.Active());
}

}  // namespace
