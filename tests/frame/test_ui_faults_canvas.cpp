// Faults of the drawing surface found by trying the program as a user would,
// each driven through the real main window with mouse and key events: undo
// and redo leave the document modified; an armed kind survives whatever
// repaints or binds before the release; a command in the middle of a drag
// leaves no feedback pixels behind; a second button during a rubber band
// does not wedge the window; values at the ends of their range are handled
// without overflow.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <climits>
#include <functional>
#include <cmath>
#include <limits>
#include <set>

#include "classlib/data/ttable.h"
#include "diagram/document/tform2.h"
#include "diagram/records.h"
#include "frame/docfiles.h"
#include "frame/form10.h"
#include "frame/form5.h"
#include "frame/mainwindow.h"
#include "frame/piclib.h"
#include "frame/programfolder.h"
#include "tests/frame/support_mainwindow.h"

using diagram::ElementRecord;

namespace {

const QString kCloseQuestion = QStringLiteral("当前文本已经改变，是否保存此修改");

using mwtest::FileBytes;
using mwtest::FileElement;

class CanvasFaults : public mwtest::MainWindowTest {};

// ---------------------------------------------------------------------------
// Undo and redo change the document: closing asks, and Yes keeps the change.

TEST_F(CanvasFaults, UndoAndRedoAfterASaveLeaveTheDocumentModified) {
    struct Case {
        const char* name;
        Qt::Key beforeSave;   // 0: none
        Qt::Key afterSave;
        std::size_t savedRows, finalRows;
    };
    const Case cases[] = {
        {"undo", Qt::Key(0), Qt::Key_Z, 2, 1},
        {"redo", Qt::Key_Z, Qt::Key_R, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TForm2* w = NewDocument();
        ASSERT_NE(w, nullptr);
        DrawRectangle({40, 40}, {140, 100});
        DrawRectangle({200, 40}, {300, 100});
        if (c.beforeSave) Ctrl(c.beforeSave);
        const QString file = docs.filePath(QString::fromLatin1(c.name) + QStringLiteral(".pic"));
        env.script().expectSave(file);
        Ctrl(Qt::Key_S);
        ASSERT_EQ(docfiles::ReadElementTable(file).size(), c.savedRows);
        ASSERT_FALSE(w->Modified);

        Ctrl(c.afterSave);
        EXPECT_EQ(BoundRows().size(), c.finalRows);
        EXPECT_TRUE(w->Modified);
        // Closing asks; Yes writes the change into the file.
        env.script().expectMessage(cl::IDYES, kCloseQuestion);
        w->close();
        Settle();
        EXPECT_EQ(form->MDIChildCount(), 0);
        EXPECT_EQ(docfiles::ReadElementTable(file).size(), c.finalRows);
    }
}

// ---------------------------------------------------------------------------
// The armed kind is what gets placed, whatever happens between arming and
// the release.

TEST_F(CanvasFaults, TheArmedKindIsPlacedWhateverRepaintsBeforeTheRelease) {
    struct Case {
        const char* name;
        bool secondSelected;   // the second window keeps a selection of its own
        // Done after arming the ellipse on the first window; gives the window to drag in.
        std::function<TForm2*(TForm2* first, TForm2* second)> between;
    };
    auto other = [](TForm2*, TForm2* second) { return second; };
    const Case cases[] = {
        {"drag in another window, the press activates it", false, other},
        {"drag in another window that has a selection", true, other},
        {"refresh", false, [this](TForm2* first, TForm2*) {
             form->Button(QStringLiteral("ToolButton23"))->click();
             return first;
         }},
        {"undo", false, [this](TForm2* first, TForm2*) {
             Ctrl(Qt::Key_Z);
             return first;
         }},
        {"redo", false, [this](TForm2* first, TForm2*) {
             Ctrl(Qt::Key_Z);
             Ctrl(Qt::Key_R);
             return first;
         }},
    };
    auto run = [this](const Case& c) {
        TForm2* second = NewDocument();
        ASSERT_NE(second, nullptr);
        DrawRectangle({300, 200}, {400, 260});
        if (!c.secondSelected) QTest::mouseClick(second->GMovPan1, Qt::LeftButton, {}, QPoint(600, 400));
        TForm2* first = NewDocument();
        ASSERT_NE(first, nullptr);
        ASSERT_NE(first, second);
        DrawRectangle({40, 40}, {140, 100});
        DrawRectangle({40, 300}, {140, 360});
        ASSERT_EQ(Active(), first);

        Arm("SpeedButton3");   // ellipse
        TForm2* target = c.between(first, second);
        // The second window holds its one rectangle.
        const std::size_t before = target == first ? BoundRows().size() : 1u;
        Press(target, {200, 120});
        EXPECT_EQ(Active(), target);
        Move(target, {250, 160});
        Move(target, {300, 190});
        Release(target, {300, 190});
        Settle();

        ASSERT_EQ(Active(), target);
        const std::vector<ElementRecord> after = BoundRows();
        for (const ElementRecord& r : after) EXPECT_NE(r.lx, diagram::ekNone) << "an element of no kind, dqh " << r.dqh;
        ASSERT_EQ(after.size(), before + 1);
        const ElementRecord& added = after.back();
        EXPECT_EQ(added.lx, diagram::ekEllipse);
        EXPECT_EQ(added.x1, 200);
        EXPECT_EQ(added.y1, 120);
        EXPECT_EQ(added.x2, 300);
        EXPECT_EQ(added.y2, 190);
        EXPECT_EQ(added.xz, diagram::ssSelected);
        EXPECT_FALSE(form->Placing);
        // Drawn where it lies, with its handles: as a fresh redraw shows it.
        const QImage shown = Pixels(target);
        EXPECT_NE(shown.pixel(200, 155) & 0xFFFFFF, 0xFFFFFFu) << "left edge of the ellipse drawn";
        EXPECT_TRUE(shown == FreshPixels(target));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(c);
        form->Placing = false;
        for (TForm2* w : docfiles::DocumentWindows(form->MdiClient)) {
            w->Modified = false;
            w->close();
        }
        Settle();
    }
}

// ---------------------------------------------------------------------------
// A command in the middle of a drag leaves no ghost or band pixels.

TEST_F(CanvasFaults, UndoOrRefreshDuringADragLeavesNoFeedbackPixels) {
    struct Case {
        const char* name;
        bool placing;   // a placement drag, else a rubber band
        bool undo;      // undo, else refresh
    };
    const Case cases[] = {
        {"undo during a placement", true, true},
        {"refresh during a placement", true, false},
        {"undo during a rubber band", false, true},
        {"refresh during a rubber band", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TForm2* w = NewDocument();
        ASSERT_NE(w, nullptr);
        DrawRectangle({40, 40}, {140, 100});
        DrawRectangle({40, 300}, {140, 360});
        if (c.placing) Arm("SpeedButton3");

        Press(w, {300, 100});
        Move(w, {380, 160});
        Move(w, {420, 200});   // the ghost or band is on the surface now
        if (c.undo)
            QTest::keyClick(form.get(), Qt::Key_Z, Qt::ControlModifier);
        else
            form->Button(QStringLiteral("ToolButton23"))->click();
        Move(w, {450, 230});
        Release(w, {450, 230});
        Settle();

        const std::size_t rows = (c.undo ? 1 : 2) + (c.placing ? 1 : 0);
        EXPECT_EQ(BoundRows().size(), rows);
        const QImage shown = Pixels(w);
        EXPECT_TRUE(shown == FreshPixels(w)) << "traces of the drag are left";

        w->Modified = false;
        w->close();
        Settle();
    }
}

// ---------------------------------------------------------------------------
// A second button during a rubber band: the window goes on working.

TEST_F(CanvasFaults, ASecondButtonDuringARubberBandLeavesTheWindowWorking) {
    for (Qt::MouseButton second : {Qt::MiddleButton, Qt::RightButton}) {
        SCOPED_TRACE(second == Qt::RightButton ? "right button" : "middle button");
        TForm2* w = NewDocument();
        ASSERT_NE(w, nullptr);
        DrawRectangle({40, 40}, {140, 100});

        Press(w, {300, 300});
        Move(w, {360, 340});
        Move(w, {400, 380});
        Press(w, {400, 380}, second);
        w->oxPopupMenu1->close();   // the right button's menu, left unused
        Release(w, {400, 380}, second);
        Move(w, {420, 390});
        Release(w, {420, 390});
        Settle();
        EXPECT_TRUE(Pixels(w) == FreshPixels(w)) << "band pixels left";

        // A placement places ...
        Arm("SpeedButton3");
        Drag(w, {300, 300}, {400, 380});
        std::vector<ElementRecord> rows = BoundRows();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1].lx, diagram::ekEllipse);
        EXPECT_FALSE(form->Placing);
        EXPECT_TRUE(Pixels(w) == FreshPixels(w));

        // ... a click selects ...
        QTest::mouseClick(w->GMovPan1, Qt::LeftButton, {}, QPoint(40, 70));
        rows = BoundRows();
        EXPECT_EQ(rows[0].xz, diagram::ssSelected);
        EXPECT_EQ(rows[1].xz, diagram::ssNotSelected);

        // ... and so does a rubber band.
        Press(w, {250, 250});
        Move(w, {350, 350});
        Move(w, {450, 450});
        Release(w, {450, 450});
        rows = BoundRows();
        EXPECT_EQ(rows[0].xz, diagram::ssNotSelected);
        EXPECT_EQ(rows[1].xz, diagram::ssSelected);
        EXPECT_EQ(rows[1].key, diagram::kKeyCtrl);

        w->Modified = false;
        w->close();
        Settle();
    }
}

// ---------------------------------------------------------------------------
// Values at the ends of their range, read from a diagram file.

TEST_F(CanvasFaults, TheLargestElementNumberLeavesPlacementsWorking) {
    const QString file = docs.filePath(QStringLiteral("numbers.pic"));
    docfiles::WriteDocumentFile(file, {FileElement(INT_MAX, 2, 500, 300, 560, 360), FileElement(1, 2, 500, 50, 560, 90)},
                                docfiles::FileOrder::FirstSave);
    TForm2* w = Open(file);
    ASSERT_NE(w, nullptr);
    DrawRectangle({40, 40}, {140, 100});
    DrawRectangle({200, 40}, {300, 100});
    DrawRectangle({40, 200}, {140, 260});
    const std::vector<ElementRecord> rows = BoundRows();
    ASSERT_EQ(rows.size(), 5u);
    std::set<int> numbers;
    for (const ElementRecord& r : rows) {
        EXPECT_GT(r.dqh, 0);
        numbers.insert(r.dqh);
    }
    EXPECT_EQ(numbers.size(), rows.size()) << "element numbers are unique";

    // Each step undoes and redoes its own element.
    Ctrl(Qt::Key_Z);
    Ctrl(Qt::Key_Z);
    EXPECT_EQ(BoundRows().size(), 3u);
    Ctrl(Qt::Key_R);
    Ctrl(Qt::Key_R);
    std::set<int> redone;
    for (const ElementRecord& r : BoundRows()) redone.insert(r.dqh);
    EXPECT_EQ(redone, numbers);
}

// A picture inserted from the library into a document whose group and
// element numbers are at the top of the range: a new group of its own.
TEST_F(CanvasFaults, TheLargestGroupNumberLeavesLibraryInsertsWorking) {
    const QString library = env.programFolder() + QStringLiteral("txgl.db");
    CreatePictureLibraryTable(library);
    const QString file = docs.filePath(QStringLiteral("groups.pic"));
    docfiles::WriteDocumentFile(file,
                                {FileElement(INT_MAX, 2, 500, 300, 560, 360, INT_MAX),
                                 FileElement(1, 1, 600, 300, 660, 360, INT_MAX)},
                                docfiles::FileOrder::FirstSave);
    TForm2* w = Open(file);
    ASSERT_NE(w, nullptr);
    // The group, clicked and stored as a picture.
    QTest::mouseClick(w->GMovPan1, Qt::LeftButton, {}, QPoint(520, 320));
    ASSERT_EQ(piclib::StorePicture(form->TableHolder().Table1, *piclib::OpenPictureTable(library),
                                   QStringLiteral("p"), 0),
              2);

    // "图象管理", a double click on the picture, a click on the canvas.
    Ctrl(Qt::Key_T);
    ASSERT_TRUE(Form5);
    const auto found = Form5->ListBox1->findItems(QStringLiteral("p"), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    const QPoint at = Form5->ListBox1->visualItemRect(found[0]).center();
    QTest::mouseClick(Form5->ListBox1->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(Form5->ListBox1->viewport(), Qt::LeftButton, {}, at);
    Settle();
    ASSERT_TRUE(form->LibraryInsert);
    QTest::mouseClick(w->GMovPan1, Qt::LeftButton, {}, QPoint(100, 100));
    Settle();

    const std::vector<ElementRecord> rows = BoundRows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2].bing, rows[3].bing);
    EXPECT_GT(rows[2].bing, 0);
    EXPECT_NE(rows[2].bing, INT_MAX);
    std::set<int> numbers;
    for (const ElementRecord& r : rows) {
        EXPECT_GT(r.dqh, 0);
        numbers.insert(r.dqh);
    }
    EXPECT_EQ(numbers.size(), rows.size()) << "element numbers are unique";
    EXPECT_EQ(rows[2].x1, 100);
    EXPECT_EQ(rows[2].xz, diagram::ssSelected);
    EXPECT_EQ(rows[0].xz, diagram::ssNotSelected);
    if (Form5) Form5->close();
}

struct ExtremeCase {
    const char* name;
    ElementRecord element;
    QPoint click;       // a click here ...
    bool selects;       // ... selects the element
};

TEST_F(CanvasFaults, ElementsAtTheEndsOfTheRangeAreDrawnSelectedAndSnappedTo) {
    // The smallest value a file's integer field holds (the one below it
    // marks an empty field).
    constexpr int kMin = -INT_MAX;
    const ExtremeCase cases[] = {
        {"rectangle over the whole range", FileElement(1, 2, kMin, kMin, INT_MAX, INT_MAX), {200, 200}, true},
        {"horizontal line from end to end", FileElement(1, 3, kMin, 50, INT_MAX, 50), {200, 51}, true},
        {"horizontal line at the left end", FileElement(1, 3, kMin, 50, kMin + 10, 50), {200, 51}, false},
        {"vertical line from end to end", FileElement(1, 3, 50, kMin, 50, INT_MAX), {51, 200}, true},
        {"vertical line at the top end", FileElement(1, 3, 50, kMin, 50, kMin + 10), {51, 200}, false},
        {"diagonal from corner to corner", FileElement(1, 3, kMin, kMin, INT_MAX, INT_MAX), {200, 200}, true},
        {"diagonal the other way", FileElement(1, 3, kMin, INT_MAX, INT_MAX, kMin), {200, 200}, false},
        {"line ending far out", FileElement(1, 3, kMin, kMin, 600, 450), {650, 480}, false},
        {"ellipse at the far corner", FileElement(1, 1, INT_MAX - 100, INT_MAX - 100, INT_MAX, INT_MAX), {200, 200},
         false},
    };
    for (const ExtremeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = docs.filePath(QStringLiteral("extreme.pic"));
        docfiles::WriteDocumentFile(file, {c.element}, docfiles::FileOrder::FirstSave);
        TForm2* w = Open(file);
        ASSERT_NE(w, nullptr);

        QTest::mouseClick(w->GMovPan1, Qt::LeftButton, {}, c.click);
        EXPECT_EQ(BoundRows()[0].xz, c.selects ? diagram::ssSelected : diagram::ssNotSelected);
        EXPECT_TRUE(Pixels(w) == FreshPixels(w));

        // A line placed nearby: the search for a line end to join measures
        // the distance to the far ends without overflow, and finds none.
        Arm("SpeedButton1");
        Drag(w, {300, 400}, {380, 460});
        const std::vector<ElementRecord> rows = BoundRows();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].x1, c.element.x1);
        EXPECT_EQ(rows[0].y2, c.element.y2);
        EXPECT_EQ(rows[1].lx, diagram::ekLine);
        EXPECT_EQ(rows[1].x1, 300);
        EXPECT_EQ(rows[1].y1, 400);
        EXPECT_EQ(rows[1].x2, 380);
        EXPECT_EQ(rows[1].y2, 460);

        w->Modified = false;
        w->close();
        Settle();
    }
}

// A coordinate stored as a floating-point Number field that no integer can
// hold: the open refuses the file with a message and leaves it as it was.
TEST_F(CanvasFaults, ANumberFieldBeyondTheIntegerRangeIsRefused) {
    const double values[] = {1e300, -1e300, std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), 3e9};
    int n = 0;
    for (double value : values) {
        SCOPED_TRACE(value);
        // The element fields, with x1 a Number field.
        const QString stem = docs.filePath(QStringLiteral("number%1.").arg(++n));
        {
            cl::TTable t;
            t.SetTableType(cl::ttParadox);
            t.SetTableName(stem + QStringLiteral("db"));
            for (const diagram::FieldSpec& f : diagram::ElementFields())
                t.FieldDefs.Add(QString::fromLatin1(f.name),
                                QLatin1String(f.name) == QLatin1String("x1") ? cl::ftFloat : f.type, f.size, true);
            t.CreateTable();
            t.Open();
            t.Append();
            diagram::WriteElementRecord(t, FileElement(1, 2, 0, 10, 100, 60));
            t.FieldByName(QStringLiteral("x1")).SetAsFloat(value);
            t.Post();
            t.Close();
        }
        const QString file = stem + QStringLiteral("pic");
        ASSERT_TRUE(QFile::rename(stem + QStringLiteral("db"), file));
        const QByteArray bytes = FileBytes(file);

        const std::size_t asked = env.script().asked().size();
        env.script().expectOpen(file);
        env.script().expectMessage(cl::IDOK);
        Ctrl(Qt::Key_O);
        EXPECT_EQ(env.script().asked().size(), asked + 2) << "the file is refused with a message";
        EXPECT_EQ(FileBytes(file), bytes);
        // Whatever window the failed open left goes without saving.
        for (TForm2* w : docfiles::DocumentWindows(form->MdiClient)) {
            w->Modified = false;
            w->close();
        }
        Settle();
    }
}

}  // namespace
