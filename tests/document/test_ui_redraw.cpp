// Commands redraw only what they changed, and the surface keeps only the
// tiles in use: after any sequence of commands the surface shows exactly
// what a full redraw of the same rows shows, with the selection's handles
// where the command leaves them, also after its tiles were dropped and
// drawn again.
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>

#include "canvas_test_dialogs.h"
#include "canvas_test_host.h"
#include "diagram/document/element_rows.h"
#include "diagram/document/selection.h"
#include "diagram/renderer.h"

namespace {

using diagram::ElementRecord;

constexpr int kWidth = 800, kHeight = 600;

std::vector<ElementRecord> StartingRows(std::mt19937& rng) {
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int kinds[] = {diagram::ekRectangle, diagram::ekEllipse, diagram::ekLine, 6, 14, 20, 40, 47};
    const char* colours[] = {"clRed", "clBlack", "clBlue", "$00C08040", "clGreen"};
    std::vector<ElementRecord> rows;
    for (int i = 0; i < 30; ++i) {
        const int kind = kinds[in(0, 7)];
        const int x = in(40, 700), y = in(40, 500), w = in(10, 90), h = kind == diagram::ekLine ? 0 : in(10, 70);
        ElementRecord r = TestElement(i + 1, kind, x, y, x + w, y + h, i >= 10 && i < 13 ? 4 : 0);
        r.hbys = QString::fromLatin1(colours[in(0, 4)]);
        r.hsys = QString::fromLatin1(colours[in(0, 4)]);
        r.hslx = in(0, 3) == 0 ? 1 + in(0, 7) : 3;
        r.hblx = in(0, 4) == 0 ? 3 : 1;
        r.cx = in(1, 2);
        rows.push_back(r);
    }
    // Texts lie under everything else.
    ElementRecord text = TestElement(31, diagram::ekText, 300, 250, 420, 280);
    text.san = QStringLiteral("10kV 线路");
    text.hbys = QStringLiteral("clBlue");
    text.cx = 10;
    rows.push_back(text);
    return rows;
}

// What the same rows look like drawn afresh in another window, every tile
// from nothing, with the handles of the selection when the last command
// drew them.
QImage FullRedraw(const std::vector<ElementRecord>& rows, bool handles, int width = kWidth, int height = kHeight) {
    static CanvasHost* fresh = new CanvasHost;   // lives to the end of the run
    cl::TTable& t = fresh->elements;
    // Closed and opened again (its cached rows dropped), the table starts a
    // new history: the window reads every row, as a redraw from nothing does.
    t.Close();
    t.Open();
    fresh->AddElements(rows);
    cl::TiledSurface& s = fresh->window->GMovPan1->Surface();
    s.invalidate({0, 0, s.width(), s.height()});
    if (handles) fresh->window->RefreshSelectionMarks();
    return fresh->Pixels(width, height);
}

bool HitsAny(const std::vector<ElementRecord>& rows, QPoint p) {
    for (const auto& r : rows)
        if (diagram::HitsElement(r.lx, r.x1, r.y1, r.x2, r.y2, p.x(), p.y())) return true;
    return false;
}

// Drops every tile that holds only the drawing: they come back when read.
// (A trim leaves the tiles written since the one before to the next one.)
void DropTiles(CanvasHost& host) {
    host.window->GMovPan1->Surface().trim({0, 0, 0, 0}, 0);
    host.window->GMovPan1->Surface().trim({0, 0, 0, 0}, 0);
}

TEST(ChangedOnlyRedraw, RandomCommandsGiveTheFullRedrawsPixels) {
    ScriptedDialogsScope dialogs;
    std::mt19937 rng(20261215);
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    CanvasHost host;
    host.AddElements(StartingRows(rng));
    bool handles = false;
    const char* names[] = {"place", "click", "ctrl-click", "band", "move", "nudge", "undo", "redo"};
    for (int step = 0; step < 150; ++step) {
        const int command = in(0, 7);
        const auto rows = host.Elements();
        switch (command) {
        case 0: {   // place an element (not a line: its end would ask to join)
            const int kinds[] = {diagram::ekRectangle, diagram::ekEllipse, 6, 20, 47};
            host.Arm(kinds[in(0, 4)]);
            const QPoint from(in(30, 700), in(30, 500));
            host.Drag(from, from + QPoint(in(8, 80), in(8, 70)));
            handles = true;
            break;
        }
        case 1:
        case 2: {
            const ElementRecord& r = rows[static_cast<std::size_t>(in(0, static_cast<int>(rows.size()) - 1))];
            const QPoint p = in(0, 3) == 0 ? QPoint(in(5, 790), in(5, 590))
                                           : QPoint((r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2);
            host.Click(p, command == 2 ? Qt::ControlModifier : Qt::NoModifier);
            handles = true;
            break;
        }
        case 3: {   // a band from empty space
            QPoint from;
            do from = QPoint(in(5, 600), in(5, 450));
            while (HitsAny(rows, from));
            host.Drag(from, from + QPoint(in(30, 190), in(30, 140)));
            handles = true;
            break;
        }
        case 4: {   // drag an element away
            const ElementRecord& r = rows[static_cast<std::size_t>(in(0, static_cast<int>(rows.size()) - 1))];
            if (r.lx == diagram::ekLine) continue;
            const QPoint p((r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2);
            host.Drag(p, p + QPoint(in(-30, 30), in(5, 30)));
            handles = !host.window->Moved;
            host.window->Moved = false;
            break;
        }
        case 5: {
            bool any = false;
            for (const auto& r : rows) any = any || r.xz == diagram::ssSelected;
            if (!any) continue;
            QTest::keyClick(host.window, in(0, 1) ? Qt::Key_Right : Qt::Key_Down);
            handles = true;
            break;
        }
        case 6:
            if (host.UndoStep() <= 0) continue;
            host.window->UndoLastStep();
            handles = false;
            break;
        case 7:
            if (host.window->RedoStep <= 0) continue;
            host.window->RedoNextStep();
            handles = false;
            break;
        }
        QApplication::processEvents();
        const auto now = host.Elements();
        ASSERT_TRUE(host.Pixels(kWidth, kHeight) == FullRedraw(now, handles)) << "step " << step << " " << names[command];
        if (step % 3 == 0) {
            DropTiles(host);
            ASSERT_TRUE(host.Pixels(kWidth, kHeight) == FullRedraw(now, handles))
                << "step " << step << " after the tiles were dropped";
        }
    }
}

// A tile that carries inverted marks is kept until they are gone; then it
// may go, and drawn again it holds what it held before the marks.
TEST(ChangedOnlyRedraw, TilesWithMarksStayUntilTheMarksAreGone) {
    ScriptedDialogsScope dialogs;
    CanvasHost host;
    host.AddElements({TestElement(1, diagram::ekRectangle, 100, 100, 300, 250),
                      TestElement(2, diagram::ekEllipse, 500, 300, 700, 500)});
    const QImage before = host.Pixels();
    cl::TiledSurface& surface = host.window->GMovPan1->Surface();
    cl::TCanvas& c = *host.window->GMovPan1->Canvas();
    c.Brush()->SetStyle(cl::bsClear);
    c.Pen()->SetMode(cl::pmNotXor);
    c.Pen()->SetStyle(cl::psDot);
    DropTiles(host);
    ASSERT_EQ(surface.storedTiles(), 0u);
    c.Rectangle(150, 120, 650, 420);   // drawn on tiles that had to be drawn first
    const QImage marked = host.Pixels();
    EXPECT_FALSE(marked == before);
    DropTiles(host);
    EXPECT_GT(surface.storedTiles(), 0u);
    EXPECT_TRUE(host.Pixels() == marked);
    c.Rectangle(150, 120, 650, 420);   // inverted twice: as before
    c.Pen()->SetMode(cl::pmCopy);
    c.Pen()->SetStyle(cl::psSolid);
    EXPECT_TRUE(host.Pixels() == before);
    DropTiles(host);
    EXPECT_EQ(surface.storedTiles(), 0u);
    EXPECT_TRUE(host.Pixels() == before);
}

// A redraw of one area gives the full redraw's pixels there and leaves the
// rest, marks included, as it was.
TEST(ChangedOnlyRedraw, RedrawAreaClearsMarksInsideOnly) {
    ScriptedDialogsScope dialogs;
    CanvasHost host;
    host.AddElements({TestElement(1, diagram::ekRectangle, 100, 100, 300, 250),
                      TestElement(2, diagram::ekLine, 50, 400, 700, 400)});
    const QImage clean = host.Pixels();
    host.Click({200, 100});   // handles around the rectangle
    const QImage marked = host.Pixels();
    ASSERT_FALSE(marked == clean);
    // Move the line in the table and redraw the band it spans, before and after.
    host.elements.Last();
    host.elements.Edit();
    host.elements.FieldByName(QStringLiteral("y1")).SetAsInteger(420);
    host.elements.FieldByName(QStringLiteral("y2")).SetAsInteger(420);
    host.elements.Post();
    host.window->RedrawArea({40, 390, 710, 430});
    const QImage after = host.Pixels();
    const QImage expected = FullRedraw(host.Elements(), false);
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            const bool inside = x >= 40 && x < 710 && y >= 390 && y < 430;
            ASSERT_EQ(after.pixel(x, y), inside ? expected.pixel(x, y) : marked.pixel(x, y)) << x << "," << y;
        }
}

}  // namespace

namespace {

// A repaint that changes nothing draws nothing again: the tiles drawn stay.
TEST(ChangedOnlyRedraw, ARepaintOfAnUnchangedDocumentKeepsItsTiles) {
    ScriptedDialogsScope dialogs;
    CanvasHost host;
    host.AddElements({TestElement(1, diagram::ekRectangle, 100, 100, 300, 250),
                      TestElement(2, diagram::ekEllipse, 500, 300, 700, 500)});
    const QImage before = host.Pixels();
    const std::size_t stored = host.window->GMovPan1->Surface().storedTiles();
    ASSERT_GT(stored, 0u);
    host.window->RepaintDocument();
    EXPECT_EQ(host.window->GMovPan1->Surface().storedTiles(), stored);
    EXPECT_TRUE(host.Pixels() == before);
}

}  // namespace

namespace {

// Rows changed straight in the table, behind the window's back: the drawing
// reads only those (and the elements after them whose pen and brush carry
// over from them: style codes outside the table keep the style before), and
// the surface shows what a full redraw shows. The list of rows that clicks
// test follows the same changes.
TEST(ChangedOnlyRedraw, RowsChangedBehindTheDrawingsBackAreReadAlone) {
    ScriptedDialogsScope dialogs;
    std::mt19937 rng(7);
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int brushCodes[] = {-1, 0, 1, 2, 3, 5, 8, 99};
    const int penCodes[] = {0, 1, 2, 3, 5, 42};
    const char* colours[] = {"clRed", "clBlack", "clBlue", "$00C08040", "clGreen"};
    CanvasHost host;
    std::vector<ElementRecord> start = StartingRows(rng);
    // The first element sets both styles, so what the canvas held before a
    // redraw shows nowhere; after it codes outside the table carry styles on.
    for (std::size_t i = 1; i < start.size(); ++i) {
        if (in(0, 2) == 0) start[i].hslx = brushCodes[in(0, 7)];
        if (in(0, 2) == 0) start[i].hblx = penCodes[in(0, 5)];
    }
    host.AddElements(start);
    cl::TTable& t = host.elements;
    diagram::ElementRows kept;
    kept.Update(t);
    int readAlone = 0;
    int nextDqh = 100;
    for (int step = 0; step < 120; ++step) {
        const int op = in(0, 7);
        const int edits = op == 7 ? 3 : 1;
        for (int e = 0; e < edits; ++e) {
            t.SetFiltered(false);
            const int n = t.RecordCount();
            if (op == 6) {   // a new element at the end
                const int x = in(40, 700), y = in(40, 500);
                ElementRecord r = TestElement(nextDqh++, in(0, 1) ? diagram::ekRectangle : diagram::ekEllipse, x, y,
                                              x + in(10, 90), y + in(10, 70));
                r.hslx = brushCodes[in(0, 7)];
                r.hblx = penCodes[in(0, 5)];
                t.Append();
                diagram::WriteElementRecord(t, r);
                t.Post();
                continue;
            }
            if (n < 2) continue;
            t.First();
            for (int k = in(1, n - 1); k > 0; --k) t.Next();   // never the first row
            if (op == 5) {
                t.Delete();
                continue;
            }
            t.Edit();
            switch (op == 7 ? in(0, 4) : op) {
            case 0: t.FieldByName(QStringLiteral("hslx")).SetAsInteger(brushCodes[in(0, 7)]); break;
            case 1: t.FieldByName(QStringLiteral("hblx")).SetAsInteger(penCodes[in(0, 5)]); break;
            case 2:
                t.FieldByName(in(0, 1) ? QStringLiteral("hsys") : QStringLiteral("hbys"))
                    .SetAsString(QString::fromLatin1(colours[in(0, 4)]));
                break;
            case 3:
                t.FieldByName(QStringLiteral("x1")).SetAsInteger(in(40, 700));
                t.FieldByName(QStringLiteral("xz")).SetAsInteger(in(0, 2));
                break;
            default: {   // an element turns into a text, or a text into a rectangle
                cl::TField& lx = t.FieldByName(QStringLiteral("lx"));
                lx.SetAsInteger(lx.AsInteger() == diagram::ekText ? diagram::ekRectangle : diagram::ekText);
                t.FieldByName(QStringLiteral("san")).SetAsString(QStringLiteral("QF12"));
                t.FieldByName(QStringLiteral("cx")).SetAsInteger(9);
                break;
            }
            }
            t.Post();
        }
        host.window->RepaintDocument();
        if (!host.window->Drawing().LastLoadWasFull()) ++readAlone;
        const auto now = host.Elements();
        diagram::DocumentDrawing full;
        full.Load(t, cl::bsSolid, cl::psSolid);
        // The same elements, pens and brushes as a drawing that read every row.
        EXPECT_TRUE(host.window->Drawing().Items() == full.Items()) << "step " << step << " op " << op;
        ASSERT_TRUE(host.Pixels(kWidth, kHeight) == FullRedraw(now, false)) << "step " << step << " op " << op;
        diagram::ElementRows fresh;
        ASSERT_TRUE(kept.Update(t) == fresh.Update(t)) << "step " << step;
        if (step % 10 == 0) {   // filtered, the list holds the visible rows, as a walk sees them
            t.SetFilter(QStringLiteral("xz=1"));
            t.SetFiltered(true);
            const auto visible = kept.Update(t);
            EXPECT_EQ(static_cast<int>(visible.size()), t.RecordCount());
            for (const auto& r : visible) EXPECT_EQ(r.xz, diagram::ssSelected);
            t.SetFiltered(false);
        }
    }
    EXPECT_GT(readAlone, 100);
}

}  // namespace

namespace {

// Commands on a selection that covers the whole surface: handles land on
// tiles far out of sight, which the surface keeps with the tile until it is
// drawn. Every pixel of the surface is what a full redraw gives, before and
// after the tiles are dropped and drawn again.
TEST(ChangedOnlyRedraw, CommandsOnTheWholeSelectionGiveTheFullRedrawsPixels) {
    ScriptedDialogsScope dialogs;
    std::mt19937 rng(28);
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    CanvasHost host;
    const int side = host.window->GMovPan1->Width();
    ASSERT_GE(side, 3000);
    // Elements over the whole surface, 60 pixels clear of its edges, with a
    // group and texts among them.
    std::vector<ElementRecord> rows;
    const int kinds[] = {diagram::ekRectangle, diagram::ekEllipse, diagram::ekLine, 6, 14, 20, 40, 47};
    for (int i = 0; i < 300; ++i) {
        const int kind = i % 25 == 0 ? diagram::ekText : kinds[in(0, 7)];
        const int x = in(60, side - 160), y = in(60, side - 160);
        const int w = in(10, 90), h = kind == diagram::ekLine ? 0 : in(10, 70);
        ElementRecord r = TestElement(i + 1, kind, x, y, x + w, y + h, i >= 40 && i < 44 ? 7 : 0);
        r.san = QStringLiteral("35kV II段母线");
        r.cx = kind == diagram::ekText ? 9 : in(1, 2);
        rows.push_back(r);
    }
    host.AddElements(rows);
    QPoint grab;
    for (const auto& r : rows)
        if (r.lx == diagram::ekRectangle && r.bing == 0) {
            grab = QPoint((r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2);
            break;
        }
    ASSERT_FALSE(grab.isNull());
    const QPoint empty(10, 10), far(side - 10, side - 10);
    auto check = [&](const char* what, bool handles) {
        QApplication::processEvents();
        const auto now = host.Elements();
        const QImage expected = FullRedraw(now, handles, side, side);
        ASSERT_TRUE(host.Pixels(side, side) == expected) << what;
        DropTiles(host);
        ASSERT_TRUE(host.Pixels(side, side) == expected) << what << ", after the tiles were dropped";
    };
    auto allSelected = [&] {
        for (const auto& r : host.Elements())
            if (r.xz != diagram::ssSelected) return false;
        return true;
    };
    // The band is dragged with nothing in view drawn yet but its start.
    host.window->GMovPan1->Surface().invalidate({0, 0, side, side});
    host.Drag(empty, far);
    ASSERT_TRUE(allSelected());
    check("band over everything", true);
    QTest::keyClick(host.window, Qt::Key_Right);
    check("nudge", true);
    QTest::keyClick(host.window, Qt::Key_Down);
    ASSERT_TRUE(allSelected());
    check("second nudge", true);
    host.Drag(grab, grab + QPoint(7, 5));
    ASSERT_TRUE(host.window->Moved);
    host.window->Moved = false;
    check("drag of everything", false);
    host.Click(empty);
    for (const auto& r : host.Elements()) ASSERT_EQ(r.xz, diagram::ssNotSelected);
    check("click that deselects all", true);
    // Selected again, the tiles dropped with their handles on them, then
    // deselected: the handles go with the rest.
    host.Drag(empty, far);
    DropTiles(host);
    host.Click(empty);
    check("deselect after the tiles were dropped", true);
}

}  // namespace

namespace {

// The surface as it stands during a drag of the selection: `base` with the
// outline of every selected row inverted where the drag started and where
// it is now (nothing where the two are the same place).
QImage WithGhosts(const QImage& base, const std::vector<ElementRecord>& rows, QPoint at, int penWidth) {
    cl::TBitmap b;
    b.Assign(base);
    cl::TCanvas& c = *b.Canvas();
    c.Brush()->SetStyle(cl::bsClear);
    c.Pen()->SetMode(cl::pmNot);
    c.Pen()->SetStyle(cl::psSolid);
    c.Pen()->SetWidth(penWidth);
    for (const auto& r : rows) {
        if (r.xz != diagram::ssSelected) continue;
        for (const QPoint d : {QPoint(0, 0), at})
            diagram::DrawElementOutline(c, r.lx, {r.x1 + d.x(), r.y1 + d.y(), r.x2 + d.x(), r.y2 + d.y()});
    }
    return b.Image();
}

// A drag of a selection that covers the whole surface: each step inverts
// every outline away and at its new place, and the tiles out of view keep
// those inversions until they are shown or read. In view, out of view,
// after the view scrolls in the middle of the drag and after the tiles are
// dropped, the surface holds the full redraw with the ghosts; the figures
// kept do not pile up over the steps; the release after many steps gives
// the full redraw of the moved rows.
TEST(ChangedOnlyRedraw, DragStepsOfTheWholeSelectionKeepTheGhostsInViewAndOutOfIt) {
    ScriptedDialogsScope dialogs;
    std::mt19937 rng(41);
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    CanvasHost host;
    TForm2* w = host.window;
    cl::TiledSurface& surface = w->GMovPan1->Surface();
    const int side = w->GMovPan1->Width();
    ASSERT_GE(side, 3000);
    std::vector<ElementRecord> rows;
    const int kinds[] = {diagram::ekRectangle, diagram::ekEllipse, diagram::ekLine, 6, 9, 14, 20, 30, 40, 47};
    for (int i = 0; i < 400; ++i) {
        const int kind = i % 40 == 0 ? diagram::ekText : kinds[in(0, 9)];
        const int x = in(80, side - 180), y = in(80, side - 180);
        const int wd = in(10, 90), h = kind == diagram::ekLine ? 0 : in(10, 70);
        ElementRecord r = TestElement(i + 1, kind, x, y, x + wd, y + h);
        r.san = QStringLiteral("220kV 甲线");
        r.cx = kind == diagram::ekText ? 9 : in(1, 2);
        rows.push_back(r);
    }
    // An element longer than a screenful, across many tiles.
    rows.push_back(TestElement(401, diagram::ekLine, 100, 120, side - 100, side - 150));
    host.AddElements(rows);
    const auto held =
        std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.lx == diagram::ekRectangle; });
    ASSERT_NE(held, rows.end());
    const QPoint grab((held->x1 + held->x2) / 2, (held->y1 + held->y2) / 2);
    host.Drag({10, 10}, {side - 10, side - 10});
    QApplication::processEvents();
    const auto selected = host.Elements();
    for (const auto& r : selected) ASSERT_EQ(r.xz, diagram::ssSelected);
    const QImage base = FullRedraw(selected, true, side, side);
    ASSERT_TRUE(host.Pixels(side, side) == base);
    DropTiles(host);

    auto view = [&] {
        const QScrollArea* box = w->ScrollBox;
        return QRect(box->horizontalScrollBar()->value(), box->verticalScrollBar()->value(),
                     box->viewport()->width(), box->viewport()->height());
    };
    auto same = [&](const QImage& expected, const QRect& r) {
        return surface.copy(r.x(), r.y(), r.width(), r.height()) == expected.copy(r);
    };
    // What the window shows after a step: the paint of what changed.
    auto show = [&] {
        QApplication::processEvents();
        w->GMovPan1->repaint();
    };
    host.Press(grab);
    const int penWidth = w->GMovPan1->Canvas()->Pen()->Width();
    QPoint at(0, 0);
    std::size_t mostKept = 0;
    for (int step = 1; step <= 60; ++step) {
        at = step == 30 ? QPoint(0, 0) : at + QPoint(in(-6, 6), in(-6, 6));
        at = QPoint(std::clamp(at.x(), -40, 40), std::clamp(at.y(), -40, 40));
        host.Move(grab + at);
        // Both sets of ghosts are kept after the first step, until painted;
        // once painted, no more after any later one.
        if (step == 1) {
            mostKept = surface.keptInversions();
            ASSERT_GT(mostKept, rows.size());
        }
        show();
        ASSERT_LE(surface.keptInversions(), mostKept) << "step " << step;
        if (step % 6 != 0) continue;
        const QImage expected = WithGhosts(base, selected, at, penWidth);
        ASSERT_TRUE(same(expected, view())) << "in view, step " << step;
        if (step == 24) {   // the view moves to the far side in the middle of the drag
            w->ScrollBox->horizontalScrollBar()->setValue(side / 2);
            w->ScrollBox->verticalScrollBar()->setValue(side);
            show();
            ASSERT_GT(view().x(), 1000);
            ASSERT_TRUE(same(expected, view())) << "in view after scrolling, step " << step;
        }
        if (step == 36) DropTiles(host);
        if (step % 18 == 12) {
            ASSERT_TRUE(same(expected, {0, 0, side, side})) << "whole surface, step " << step;
        }
    }
    host.Release(grab + at);
    QApplication::processEvents();
    ASSERT_TRUE(w->Moved);
    EXPECT_EQ(surface.keptInversions(), 0u);
    const auto moved = host.Elements();
    EXPECT_EQ(moved[0].x1, selected[0].x1 + at.x());
    const QImage after = FullRedraw(moved, false, side, side);
    ASSERT_TRUE(same(after, view()));
    ASSERT_TRUE(same(after, {0, 0, side, side}));
}

}  // namespace

namespace {

// Selecting writes only the selection state of rows, and a move or a nudge
// only their corners: the window's drawing takes such writes on without
// reading the rows again, and holds what a drawing that reads every row
// holds; the surface shows what a full redraw shows.
TEST(ChangedOnlyRedraw, SelectingAndMovingKeepTheDrawingAsAFullReadHoldsIt) {
    ScriptedDialogsScope dialogs;
    std::mt19937 rng(11);
    CanvasHost host;
    const std::vector<ElementRecord> start = StartingRows(rng);
    host.AddElements(start);
    cl::TTable& t = host.elements;
    auto check = [&](const char* what, bool handles) {
        diagram::DocumentDrawing full;
        full.Load(t, cl::bsSolid, cl::psSolid);
        EXPECT_TRUE(host.window->Drawing().Items() == full.Items()) << what;
        EXPECT_FALSE(host.window->Drawing().LastLoadWasFull()) << what;
        ASSERT_TRUE(host.Pixels(kWidth, kHeight) == FullRedraw(host.Elements(), handles)) << what;
    };
    host.Drag({5, 5}, {795, 595});   // a band over everything
    QApplication::processEvents();
    check("band", true);
    QTest::keyClick(host.window, Qt::Key_Right);
    QApplication::processEvents();
    check("nudge", true);
    QTest::keyClick(host.window, Qt::Key_Up);
    QApplication::processEvents();
    check("second nudge", true);
    // A drag of the whole selection by an element that is not a line.
    const auto now = host.Elements();
    const auto grab = std::find_if(now.begin(), now.end(), [](const ElementRecord& r) {
        return r.lx != diagram::ekLine && r.lx != diagram::ekText && r.bing == 0;
    });
    ASSERT_NE(grab, now.end());
    const QPoint p((grab->x1 + grab->x2) / 2, (grab->y1 + grab->y2) / 2);
    host.Drag(p, p + QPoint(-9, 13));
    QApplication::processEvents();
    ASSERT_TRUE(host.window->Moved);
    check("drag", false);
    host.Click({5, 5});   // nothing there: everything deselected
    QApplication::processEvents();
    check("click", true);
    host.window->UndoLastStep();   // the drag, undone through the journal
    QApplication::processEvents();
    EXPECT_EQ(host.Elements().size(), start.size());
    diagram::DocumentDrawing full;
    full.Load(t, cl::bsSolid, cl::psSolid);
    EXPECT_TRUE(host.window->Drawing().Items() == full.Items());
}

// Corners moved between two marks and noted: the list of element rows and
// the drawing move their copies (held at the ends of the integer range) and
// come out as a fresh read; the drawing reports where the moved elements
// were and are. A mark that is not theirs leaves them to read the rows.
TEST(ChangedOnlyRedraw, AShiftNotedBetweenMarksMatchesAFreshRead) {
    ScriptedDialogsScope dialogs;
    CanvasHost host;
    ElementRecord text = TestElement(4, diagram::ekText, 300, 250, 420, 280);
    text.san = QStringLiteral("出线 105");
    host.AddElements({TestElement(1, diagram::ekRectangle, 100, 100, 300, 250),
                      TestElement(2, diagram::ekLine, 50, 400, 700, 400),
                      TestElement(3, diagram::ekEllipse, INT_MAX - 40, 10, INT_MAX - 1, 60), text,
                      TestElement(5, diagram::ekRectangle, 500, 300, 600, 380)});
    cl::TTable& t = host.elements;
    diagram::ElementRows rows;
    rows.Update(t);
    diagram::DocumentDrawing drawing;
    drawing.Load(t, cl::bsSolid, cl::psSolid);
    const std::vector<diagram::DocumentDrawing::Item> before = drawing.Items();

    auto shift = [&](int dx, int dy) {
        std::vector<cl::TTable::TRowId> ids;
        for (t.First(); !t.Eof(); t.Next()) {
            const int dqh = t.FieldByName(QStringLiteral("dqh")).AsInteger();
            if (dqh == 2 || dqh == 5) continue;
            ids.push_back(t.RowId());
            t.Edit();
            for (const char* name : {"x1", "x2"}) {
                cl::TField& f = t.FieldByName(QString::fromLatin1(name));
                f.SetAsInteger(static_cast<int>(std::min<std::int64_t>(std::int64_t{f.AsInteger()} + dx, INT_MAX)));
            }
            for (const char* name : {"y1", "y2"}) {
                cl::TField& f = t.FieldByName(QString::fromLatin1(name));
                f.SetAsInteger(f.AsInteger() + dy);
            }
            t.Post();
        }
        return ids;
    };
    const cl::TTable::TChangeMark from = t.ChangeMark();
    const auto ids = shift(3, -2);
    const cl::TTable::TChangeMark to = t.ChangeMark();
    rows.NoteShift(from, to, ids, 3, -2);
    drawing.NoteShift(from, to, ids, 3, -2);

    diagram::ElementRows fresh;
    EXPECT_TRUE(rows.Rows() == fresh.Update(t));
    const diagram::DocumentDrawing::Changes changes = drawing.Load(t, cl::bsSolid, cl::psSolid);
    EXPECT_FALSE(drawing.LastLoadWasFull());
    diagram::DocumentDrawing full;
    full.Load(t, cl::bsSolid, cl::psSolid);
    EXPECT_TRUE(drawing.Items() == full.Items());
    auto covers = [&](const cl::TRect& r) {
        return std::any_of(changes.areas.begin(), changes.areas.end(), [&](const cl::TRect& a) {
            return a.Left <= r.Left && a.Top <= r.Top && r.Right <= a.Right && r.Bottom <= a.Bottom;
        });
    };
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] == drawing.Items()[i]) continue;
        EXPECT_TRUE(covers(before[i].bounds)) << i;
        EXPECT_TRUE(covers(drawing.Items()[i].bounds)) << i;
    }

    // A change the two have not read comes before the next shift: they stand
    // at another mark than the shift's start, so they read the rows.
    t.First();
    t.Edit();
    t.FieldByName(QStringLiteral("hbys")).SetAsString(QStringLiteral("clRed"));
    t.FieldByName(QStringLiteral("x2")).SetAsInteger(333);
    t.Post();
    const cl::TTable::TChangeMark from2 = t.ChangeMark();
    const auto ids2 = shift(-5, 4);
    rows.NoteShift(from2, t.ChangeMark(), ids2, -5, 4);
    drawing.NoteShift(from2, t.ChangeMark(), ids2, -5, 4);
    EXPECT_TRUE(rows.Update(t) == fresh.Update(t));
    drawing.Load(t, cl::bsSolid, cl::psSolid);
    full.Load(t, cl::bsSolid, cl::psSolid);
    EXPECT_TRUE(drawing.Items() == full.Items());
}

}  // namespace
