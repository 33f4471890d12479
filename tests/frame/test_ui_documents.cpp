// Document windows driven through the document routines: captions and
// working tables, the close question, binding on activation, exit, and the
// redraw and selection marks on the drawing surface.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QFile>
#include <QMdiSubWindow>
#include <QTest>

#include "classlib/ui/dialogs.h"
#include "diagram/document/links.h"
#include "diagram/records.h"
#include "documents_test_host.h"

using diagram::ElementRecord;

namespace {

struct ScriptedFixture : ::testing::Test {
    void SetUp() override {
        script = std::make_shared<cl::ScriptedDialogs>();
        script->onUnexpected = [](const QString& what) { ADD_FAILURE() << "unexpected dialog: " << what.toStdString(); };
        cl::setDialogPort(script);
    }
    void TearDown() override {
        EXPECT_TRUE(script->allAnswered()) << script->pending() << " dialog answers left";
        cl::setDialogPort(nullptr);
    }
    std::shared_ptr<cl::ScriptedDialogs> script;
};

ElementRecord Element(int dqh, int lx, int x1, int y1, int x2, int y2, int xz = 0, int bing = 0) {
    ElementRecord r;
    r.dqh = dqh; r.lx = lx; r.x1 = x1; r.y1 = y1; r.x2 = x2; r.y2 = y2; r.xz = xz; r.bing = bing;
    r.hslx = 3; r.hblx = 1; r.cx = 1;
    r.hsys = QStringLiteral("clWhite"); r.hbys = QStringLiteral("clBlack");
    if (lx == diagram::ekText) { r.san = QStringLiteral("文字"); r.cx = 10; r.hbys = QStringLiteral("clRed"); }
    return r;
}

void AddElements(cl::TTable& t, std::initializer_list<ElementRecord> rows) {
    for (const ElementRecord& r : rows) {
        t.Append();
        diagram::WriteElementRecord(t, r);
        t.Post();
    }
}

void AddJournal(cl::TTable& t, int tiaoshu, int jl = diagram::jeAdded) {
    t.Append();
    diagram::WriteJournalRecord(t, diagram::JournalFromElement(Element(1, 2, 0, 0, 5, 5), jl, tiaoshu));
    t.Post();
}

std::vector<std::vector<int>> CallsOf(const std::vector<cl::CanvasCall>& calls, const char* op) {
    std::vector<std::vector<int>> out;
    for (const auto& c : calls)
        if (c.op == op) out.push_back(c.args);
    return out;
}

using Documents = ScriptedFixture;

}  // namespace

TEST_F(Documents, CaptionsAreReusedWithFreshWorkingTables) {
    TestDocumentHost host;
    TForm2* w1 = docfiles::NewDocument(host.env);
    TForm2* w2 = docfiles::NewDocument(host.env);
    TForm2* w3 = docfiles::NewDocument(host.env);
    ASSERT_TRUE(w1 && w2 && w3);
    EXPECT_EQ(w1->Caption(), QStringLiteral("画面1"));
    EXPECT_EQ(w2->Caption(), QStringLiteral("画面2"));
    EXPECT_EQ(w3->Caption(), QStringLiteral("画面3"));
    EXPECT_EQ(host.ActiveDocument(), w3);
    EXPECT_TRUE(QFile::exists(host.Temp(QStringLiteral("画面31.db"))));

    host.area->setActiveSubWindow(w2);
    ASSERT_EQ(host.ActiveDocument(), w2);
    AddElements(host.ElementTable(), {Element(1, 2, 10, 10, 50, 50)});
    host.holder.Table1.FlushBuffers();

    ASSERT_TRUE(w2->close());
    QApplication::processEvents();
    EXPECT_FALSE(docfiles::LocateOpenDocument(host.mc, QStringLiteral("画面2")));
    EXPECT_EQ(host.timerSwitches, (std::vector<bool>{false, true}));
    EXPECT_TRUE(host.paletteEnabled);

    TForm2* again = docfiles::NewDocument(host.env);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Caption(), QStringLiteral("画面2"));
    EXPECT_EQ(host.ActiveDocument(), again);
    EXPECT_EQ(host.ElementTable().RecordCount(), 0);
    EXPECT_EQ(docfiles::ReadElementTable(host.Temp(QStringLiteral("画面21.db"))).size(), 0u);
}

TEST_F(Documents, AStoredRowTakesItsCaption) {
    TestDocumentHost host({QStringLiteral("画面1")});
    TForm2* w = docfiles::NewDocument(host.env);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Caption(), QStringLiteral("画面2"));
}

TEST_F(Documents, TenWindowsAtMost) {
    TestDocumentHost host;
    TForm2* last = nullptr;
    for (int i = 0; i < 10; ++i) last = docfiles::NewDocument(host.env);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->Caption(), QStringLiteral("画面10"));
    EXPECT_TRUE(QFile::exists(host.Temp(QStringLiteral("画面101.db"))));

    script->expectMessage(cl::IDOK, docfiles::kTooManyWindows);
    EXPECT_EQ(docfiles::NewDocument(host.env), nullptr);

    // An open refused by the limit leaves the chosen file as it was.
    const QString file = host.dir.filePath(QStringLiteral("plan.pic"));
    docfiles::WriteDocumentFile(file, {Element(4, 2, 1, 1, 9, 9)}, docfiles::FileOrder::FirstSave);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    script->expectOpen(file);
    script->expectMessage(cl::IDOK, docfiles::kTooManyWindows);
    EXPECT_EQ(docfiles::OpenDocument(host.env), nullptr);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_EQ(docfiles::DocumentWindows(host.area.get()).size(), 10u);
}

TEST_F(Documents, OpenReadsTheFileInPlaceAndSaveWritesItBack) {
    TestDocumentHost host;
    const QString file = host.dir.filePath(QStringLiteral("work.old/plan.pic"));
    QDir().mkpath(QFileInfo(file).absolutePath());
    const docfiles::ElementRows rows = {Element(5, 2, 1, 1, 9, 9, 1), Element(9, 11, 20, 20, 60, 40, 0, 2),
                                        Element(7, 3, 90, 10, 30, 10)};
    docfiles::WriteDocumentFile(file, rows, docfiles::FileOrder::FirstSave);

    script->expectOpen(file);
    TForm2* w = docfiles::OpenDocument(host.env);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->LastDqh, 9);
    EXPECT_EQ(w->LastGroup, 2);
    EXPECT_EQ(docfiles::FindOpenDocument(host.mc, w->Caption())->savelj, file);
    EXPECT_EQ(docfiles::ReadElementRows(host.ElementTable()), rows);   // its working table, held in memory
    EXPECT_EQ(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files), QStringList{QStringLiteral("plan.pic")});

    // An element selected when saved is selected again; the save asks nothing.
    host.ElementTable().Last();
    host.ElementTable().Edit();
    host.ElementTable().FieldByName(QStringLiteral("x1")).SetAsInteger(95);
    host.ElementTable().Post();
    w->Modified = true;
    ASSERT_TRUE(host.SaveDocument(w));
    EXPECT_FALSE(w->Modified);
    const docfiles::ElementRows saved = docfiles::ReadElementTable(file);
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[0].xz, 1);
    EXPECT_EQ(saved[2].x1, 95);
    EXPECT_EQ(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files), QStringList{QStringLiteral("plan.pic")});
}

TEST_F(Documents, FirstSaveAddsTheExtensionAndRecordsThePath) {
    TestDocumentHost host;
    TForm2* w = docfiles::NewDocument(host.env);
    ASSERT_TRUE(w);
    AddElements(host.ElementTable(), {Element(1, 2, 10, 10, 50, 50)});
    script->expectSave(host.dir.filePath(QStringLiteral("b")));
    ASSERT_TRUE(host.SaveDocument(w));
    const QString expected = host.dir.filePath(QStringLiteral("b.pic"));
    EXPECT_EQ(docfiles::FindOpenDocument(host.mc, w->Caption())->savelj, expected);
    EXPECT_EQ(docfiles::ReadElementTable(expected).size(), 1u);
}

TEST_F(Documents, SaveCommandOnlyAtNormalSizeAndWithTheEditRight) {
    TestDocumentHost host;
    docfiles::SaveCommand(host.env);   // no document: nothing
    TForm2* w = docfiles::NewDocument(host.env);
    ASSERT_TRUE(w);
    w->Modified = true;
    host.zoomLevel = 2;
    script->expectMessage(cl::IDOK, docfiles::kSaveOnlyAtNormalSize);
    docfiles::SaveCommand(host.env);
    EXPECT_TRUE(w->Modified);
    host.zoomLevel = 1;
    host.canEdit = false;
    docfiles::SaveCommand(host.env);
    EXPECT_TRUE(w->Modified);
    host.canEdit = true;
    script->expectSave(host.dir.filePath(QStringLiteral("saved.pic")));
    docfiles::SaveCommand(host.env);
    EXPECT_FALSE(w->Modified);
    EXPECT_TRUE(QFile::exists(host.dir.filePath(QStringLiteral("saved.pic"))));
}

// The close question of a modified window, with every answer.
TEST_F(Documents, CloseQuestionAnswers) {
    struct Case {
        const char* name;
        int answer;
        bool saveDialog;     // the untitled document asks for a name
        bool chooseName;     // ... and gets one
        bool closes;
        bool written;
    } cases[] = {
        {"yes", cl::IDYES, true, true, true, true},
        {"no", cl::IDNO, false, false, true, false},
        {"cancel", cl::IDCANCEL, false, false, false, false},
        {"yes, save dialog cancelled", cl::IDYES, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDocumentHost host;
        TForm2* w = docfiles::NewDocument(host.env);
        ASSERT_TRUE(w);
        AddElements(host.ElementTable(), {Element(1, 2, 10, 10, 50, 50)});
        w->Modified = true;
        const QString file = host.dir.filePath(QStringLiteral("closing.pic"));
        script->expectMessage(c.answer, QStringLiteral("当前文本已经改变，是否保存此修改"));
        if (c.saveDialog) script->expectSave(c.chooseName ? file : QString());
        QPointer<TForm2> guard(w);
        const bool closed = w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(closed, c.closes);
        EXPECT_EQ(guard.isNull(), c.closes);
        EXPECT_EQ(QFile::exists(file), c.written);
        if (!c.closes) {
            EXPECT_TRUE(w->Modified);
            EXPECT_TRUE(docfiles::LocateOpenDocument(host.mc, QStringLiteral("画面1")));
        }
        ASSERT_TRUE(script->allAnswered());
        const auto& asked = script->asked();
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.front().caption, QStringLiteral("提示信息"));
        EXPECT_EQ(asked.front().flags, unsigned(cl::MB_YESNOCANCEL | cl::MB_ICONQUESTION));
        if (!c.closes) {
            // Let the host go without asking again.
            w->Modified = false;
        }
        script = std::make_shared<cl::ScriptedDialogs>();
        script->onUnexpected = [](const QString& what) { ADD_FAILURE() << "unexpected dialog: " << what.toStdString(); };
        cl::setDialogPort(script);
    }
}

TEST_F(Documents, ActivationBindsAtOnceAndRestoresCounters) {
    TestDocumentHost host;
    TForm2* a = docfiles::NewDocument(host.env);
    AddElements(host.ElementTable(), {Element(3, 2, 0, 0, 5, 5), Element(8, 2, 0, 0, 5, 5), Element(5, 2, 0, 0, 5, 5)});
    for (int s = 1; s <= 4; ++s) AddJournal(host.UndoTable(), s);
    AddJournal(host.RedoTable(), 1);
    AddJournal(host.RedoTable(), 2);
    TForm2* b = docfiles::NewDocument(host.env);
    ASSERT_TRUE(a && b);
    // The zoom level of "画面1" as the zoom commands would have stored it.
    ASSERT_TRUE(docfiles::LocateOpenDocument(host.mc, QStringLiteral("画面1")));
    host.mc.Edit();
    host.mc.FieldByName(QStringLiteral("ls")).SetAsInteger(3);
    host.mc.Post();
    EXPECT_EQ(host.undoStep, 0);
    EXPECT_FALSE(b->retu->isEnabled());

    host.area->setActiveSubWindow(a);   // no timer tick needed
    EXPECT_EQ(host.ActiveDocument(), a);
    EXPECT_EQ(host.holder.ActiveCaption, QStringLiteral("画面1"));
    EXPECT_EQ(host.holder.Table1.TableName(), host.Temp(QStringLiteral("画面11.db")));
    EXPECT_EQ(host.holder.Table3.TableName(), host.Temp(QStringLiteral("画面13.db")));
    EXPECT_EQ(a->LastDqh, 8);
    EXPECT_EQ(a->LastGroup, 1);
    EXPECT_EQ(host.undoStep, 4);
    EXPECT_EQ(a->RedoStep, 2);
    EXPECT_TRUE(a->retu->isEnabled());
    EXPECT_TRUE(a->N1->isEnabled());
    EXPECT_EQ(host.zoomLevel, 3);

    host.area->setActiveSubWindow(b);
    EXPECT_EQ(host.undoStep, 0);
    EXPECT_EQ(b->RedoStep, 0);
    EXPECT_FALSE(b->retu->isEnabled());
    EXPECT_FALSE(b->N1->isEnabled());
    EXPECT_EQ(host.zoomLevel, 1);

    // The bound window again, by activation or by the timer: no walk, no repaint.
    std::vector<cl::CanvasCall> calls;
    b->GMovPan1->Canvas()->SetRecorder(&calls);
    host.undoStep = 9;
    EXPECT_TRUE(host.holder.ActivateDocument(host.env, b));
    host.holder.TimerTick(host.env);
    b->GMovPan1->Canvas()->SetRecorder(nullptr);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(host.undoStep, 9);
}

TEST_F(Documents, ExitAsksEveryWindowThenClearsTemp) {
    TestDocumentHost host({QStringLiteral("画面9")});
    TForm2* a = docfiles::NewDocument(host.env);
    TForm2* b = docfiles::NewDocument(host.env);
    ASSERT_TRUE(a && b);
    b->Modified = true;
    // A stale working file of another caption goes as well.
    QFile stale(host.Temp(QStringLiteral("画面72.db")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();

    script->expectMessage(cl::IDCANCEL);
    EXPECT_FALSE(QueryCloseDocuments(host.env));
    EXPECT_TRUE(QFile::exists(host.Temp(QStringLiteral("画面11.db"))));
    EXPECT_EQ(host.mc.RecordCount(), 3);

    script->expectMessage(cl::IDNO);
    ASSERT_TRUE(QueryCloseDocuments(host.env));
    ExitCleanup(host.env);
    EXPECT_EQ(QDir(host.Temp(QString())).entryList(QDir::Files), QStringList());
    EXPECT_EQ(host.mc.RecordCount(), 0);
    // The file on disk keeps its rows: the changes were cached only.
    cl::TTable disk;
    disk.SetTableName(host.dir.filePath(QStringLiteral("mc.db")));
    disk.Open();
    EXPECT_EQ(disk.RecordCount(), 1);
    disk.Close();
}

// At exit the windows asked are not activated: each Yes saves that window's
// own elements, not those of the active one.
TEST_F(Documents, ExitSavesEachWindowsOwnElements) {
    TestDocumentHost host;
    TForm2* a = docfiles::NewDocument(host.env);
    AddElements(host.ElementTable(), {Element(1, 2, 10, 10, 50, 50), Element(2, 1, 60, 60, 90, 90)});
    TForm2* b = docfiles::NewDocument(host.env);
    AddElements(host.ElementTable(), {Element(7, 3, 5, 5, 300, 5)});
    ASSERT_TRUE(a && b);
    host.area->setActiveSubWindow(a);
    ASSERT_EQ(host.ActiveDocument(), a);
    a->Modified = b->Modified = true;
    const QString fileA = host.dir.filePath(QStringLiteral("a.pic")), fileB = host.dir.filePath(QStringLiteral("b.pic"));
    script->expectMessage(cl::IDYES);
    script->expectSave(fileA);
    script->expectMessage(cl::IDYES);
    script->expectSave(fileB);
    ASSERT_TRUE(QueryCloseDocuments(host.env));
    const auto rowsA = docfiles::ReadElementTable(fileA), rowsB = docfiles::ReadElementTable(fileB);
    ASSERT_EQ(rowsA.size(), 2u);
    ASSERT_EQ(rowsB.size(), 1u);
    EXPECT_EQ(rowsB[0].dqh, 7);
    EXPECT_EQ(docfiles::FindOpenDocument(host.mc, QStringLiteral("画面2"))->savelj, fileB);
}

// A link stored relative to the linking document's folder opens the file
// beside it, and the new window saves back to that file.
TEST_F(Documents, SubDiagramFollowsARelativeLink) {
    TestDocumentHost host;
    const QString folder = host.dir.filePath(QStringLiteral("线路图纸/第七号线路"));
    QDir().mkpath(folder + QStringLiteral("/子图"));
    const QString sub = folder + QStringLiteral("/子图/变电站.pic");
    docfiles::WriteDocumentFile(sub, {Element(3, 2, 5, 5, 25, 25)}, docfiles::FileOrder::FirstSave);
    QString error;
    const auto stored = diagram::MakeStoredLink(folder + QStringLiteral("/main.pic"), sub, &error);
    ASSERT_TRUE(stored) << error.toStdString();
    EXPECT_TRUE(diagram::IsAbsoluteLink(sub));
    EXPECT_FALSE(diagram::IsAbsoluteLink(*stored));

    ElementRecord linking = Element(1, 2, 10, 10, 50, 50, 1);
    linking.lj = *stored;
    docfiles::WriteDocumentFile(folder + QStringLiteral("/main.pic"), {linking}, docfiles::FileOrder::FirstSave);
    script->expectOpen(folder + QStringLiteral("/main.pic"));
    TForm2* main = docfiles::OpenDocument(host.env);
    ASSERT_TRUE(main);
    host.ElementTable().First();
    TForm2* w = docfiles::OpenSubDiagram(host.env);
    ASSERT_TRUE(w);
    EXPECT_EQ(host.ActiveDocument(), w);
    EXPECT_EQ(docfiles::FindOpenDocument(host.mc, w->Caption())->savelj, sub);
    EXPECT_EQ(host.ElementTable().RecordCount(), 1);
    EXPECT_EQ(w->LastDqh, 3);
    ASSERT_TRUE(host.SaveDocument(w));
    EXPECT_EQ(docfiles::ReadElementTable(sub).size(), 1u);
}

TEST_F(Documents, SelectionMarksFollowTheTabledGeometry) {
    TestDocumentHost host;
    TForm2* w = docfiles::NewDocument(host.env);
    ASSERT_TRUE(w);
    AddElements(host.ElementTable(), {
        Element(1, 2, 10, 10, 30, 20, 1),            // rectangle
        Element(2, 3, 100, 50, 200, 50, 1),          // horizontal line
        Element(3, 3, 300, 300, 250, 350, 1),        // line drawn right to left, downwards
        Element(4, 2, 400, 400, 420, 410, 1, 7),     // group of two
        Element(5, 1, 430, 390, 450, 405, 1, 7),
    });
    std::vector<cl::CanvasCall> calls;
    w->GMovPan1->Canvas()->SetRecorder(&calls);
    host.currentKind = 3;
    w->RefreshSelectionMarks();
    w->GMovPan1->Canvas()->SetRecorder(nullptr);

    // Handles are the rectangles drawn with the inverting pen.
    std::vector<std::vector<int>> handles;
    for (const auto& c : calls)
        if (c.op == "Rectangle" && c.penMode == cl::pmNot) handles.push_back(c.args);
    ASSERT_EQ(handles.size(), 8u + 2u + 2u + 8u);
    EXPECT_EQ(handles[0], (std::vector<int>{5, 5, 11, 11}));      // top left
    EXPECT_EQ(handles[4], (std::vector<int>{17, 4, 23, 10}));     // top middle
    EXPECT_EQ(handles[7], (std::vector<int>{30, 12, 36, 18}));    // right middle
    EXPECT_EQ(handles[8], (std::vector<int>{95, 50, 100, 55}));
    EXPECT_EQ(handles[9], (std::vector<int>{200, 45, 205, 50}));
    EXPECT_EQ(handles[10], (std::vector<int>{245, 350, 250, 355}));
    EXPECT_EQ(handles[11], (std::vector<int>{300, 295, 305, 300}));
    // One set of eight around the union of the group: (400,390)-(450,410).
    EXPECT_EQ(handles[12], (std::vector<int>{395, 385, 401, 391}));
    EXPECT_EQ(handles[19], (std::vector<int>{450, 397, 456, 403}));
    EXPECT_EQ(w->SelMinX, 400);
    EXPECT_EQ(w->SelMaxY, 410);
    EXPECT_EQ(host.currentKind, 3);
    EXPECT_FALSE(host.ElementTable().Filtered());
    EXPECT_EQ(w->GMovPan1->Canvas()->Pen()->Mode(), cl::pmCopy);

    // Deselecting the rectangle and the group: the next refresh erases their
    // handles with the tabled areas, stores 0 and "mc", and draws the rest.
    cl::TTable& t = host.ElementTable();
    for (t.First(); !t.Eof(); t.Next()) {
        if (t.FieldByName(QStringLiteral("lx")).AsInteger() == 3) continue;
        t.Edit();
        t.FieldByName(QStringLiteral("xz")).SetAsInteger(2);
        t.FieldByName(QStringLiteral("key")).SetAsString(QStringLiteral("ctrl"));
        t.Post();
    }
    calls.clear();
    w->GMovPan1->Canvas()->SetRecorder(&calls);
    w->RefreshSelectionMarks();
    w->GMovPan1->Canvas()->SetRecorder(nullptr);
    const auto fills = CallsOf(calls, "FillRect");
    ASSERT_EQ(fills.size(), 16u);
    const std::vector<std::vector<int>> single = {{5, 5, 15, 15}, {5, 15, 15, 25}, {25, 5, 35, 15}, {25, 15, 35, 25},
                                                  {17, 4, 23, 10}, {17, 20, 23, 26}, {4, 12, 10, 18}, {30, 12, 36, 18}};
    const std::vector<std::vector<int>> group = {{395, 385, 405, 395}, {420, 384, 430, 390}, {445, 385, 455, 395},
                                                 {420, 410, 430, 416}, {395, 405, 405, 415}, {394, 395, 400, 405},
                                                 {450, 395, 456, 405}, {445, 405, 455, 415}};
    EXPECT_EQ(std::vector(fills.begin(), fills.begin() + 8), single);
    EXPECT_EQ(std::vector(fills.begin() + 8, fills.end()), group);
    EXPECT_EQ(w->InvalidRect, (cl::TRect{445, 405, 455, 415}));
    int unselected = 0;
    for (t.First(); !t.Eof(); t.Next()) {
        if (t.FieldByName(QStringLiteral("xz")).AsInteger() == 0) {
            ++unselected;
            EXPECT_EQ(t.FieldByName(QStringLiteral("key")).AsString(), QStringLiteral("mc"));
        }
    }
    EXPECT_EQ(unselected, 3);
}

// Handles are inverted pixels: a second refresh without a full repaint takes
// them off again.
TEST_F(Documents, HandlesInvertAndASecondRefreshRemovesThem) {
    TestDocumentHost host;
    TForm2* w = docfiles::NewDocument(host.env);
    ASSERT_TRUE(w);
    AddElements(host.ElementTable(), {Element(1, 2, 10, 10, 30, 20, 1)});
    w->RepaintDocument();
    cl::TCanvas& c = *w->GMovPan1->Canvas();
    ASSERT_EQ(c.Pixel(7, 7), cl::clWhite);
    w->RefreshSelectionMarks();
    EXPECT_EQ(c.Pixel(7, 7), cl::clBlack);     // inside the top-left handle
    EXPECT_EQ(c.Pixel(20, 7), cl::clBlack);    // inside the top-middle handle
    EXPECT_EQ(c.Pixel(40, 40), cl::clWhite);   // away from every handle
    w->RefreshSelectionMarks();
    EXPECT_EQ(c.Pixel(7, 7), cl::clWhite);
    EXPECT_EQ(c.Pixel(20, 7), cl::clWhite);
}

TEST_F(Documents, ClosingAWindowBehindRemovesOnlyItsOwnFiles) {
    TestDocumentHost host;
    TForm2* a = docfiles::NewDocument(host.env);
    TForm2* b = docfiles::NewDocument(host.env);
    ASSERT_TRUE(a && b);
    // Validity files as an engine may keep them beside the working tables.
    for (const char* name : {"画面11.val", "画面12.val", "画面13.val", "画面21.val"}) {
        QFile f(host.Temp(QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(host.ActiveDocument(), b);
    ASSERT_TRUE(a->close());
    for (const char* name : {"画面11.val", "画面12.val", "画面13.val"})
        EXPECT_FALSE(QFile::exists(host.Temp(QString::fromUtf8(name)))) << name;
    EXPECT_TRUE(QFile::exists(host.Temp(QStringLiteral("画面21.val"))));
    EXPECT_TRUE(QFile::exists(host.Temp(QStringLiteral("画面11.db"))));   // stays until reused or exit
    EXPECT_FALSE(docfiles::LocateOpenDocument(host.mc, QStringLiteral("画面1")));
    EXPECT_TRUE(docfiles::LocateOpenDocument(host.mc, QStringLiteral("画面2")));
    EXPECT_EQ(host.ActiveDocument(), b);
}

TEST_F(Documents, RedrawDrawsTextsFirst) {
    TestDocumentHost host;
    TForm2* w = docfiles::NewDocument(host.env);
    ASSERT_TRUE(w);
    ElementRecord filled = Element(1, 2, 0, 0, 200, 100);
    filled.hslx = 1;
    filled.hsys = QStringLiteral("clBlue");
    AddElements(host.ElementTable(), {filled, Element(2, 11, 20, 20, 120, 60)});
    std::vector<cl::CanvasCall> calls;
    w->GMovPan1->Canvas()->SetRecorder(&calls);
    w->RepaintDocument();
    // Tiles are drawn when they are read: reading the pixel under the text draws its tile.
    const cl::TColor under = w->GMovPan1->Canvas()->Pixel(60, 40);
    w->GMovPan1->Canvas()->SetRecorder(nullptr);

    auto rectangle = std::find_if(calls.begin(), calls.end(), [](const cl::CanvasCall& c) {
        return c.op == "Rectangle" && c.args == std::vector<int>{0, 0, 200, 100};
    });
    auto text = std::find_if(calls.begin(), calls.end(), [](const cl::CanvasCall& c) {
        return c.op == "Draw" || c.op == "TextOut" || c.op == "CopyRect";
    });
    ASSERT_NE(rectangle, calls.end());
    ASSERT_NE(text, calls.end());
    EXPECT_LT(text - calls.begin(), rectangle - calls.begin());
    EXPECT_EQ(host.currentKind, 0);
    EXPECT_EQ(w->GMovPan1->Canvas()->Brush()->Style(), cl::bsClear);
    EXPECT_EQ(w->GMovPan1->Canvas()->Pen()->Width(), 1);
    // The blue rectangle lies over the text: its interior pixels are blue.
    EXPECT_EQ(under, cl::clBlue);
}
