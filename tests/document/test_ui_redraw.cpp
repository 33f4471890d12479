// Commands redraw only what they changed, and the surface keeps only the
// tiles in use: after any sequence of commands the surface shows exactly
// what a full redraw of the same rows shows, with the selection's handles
// where the command leaves them, also after its tiles were dropped and
// drawn again.
#include <gtest/gtest.h>

#include <QTest>
#include <random>

#include "canvas_test_dialogs.h"
#include "canvas_test_host.h"
#include "diagram/document/selection.h"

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
QImage FullRedraw(const std::vector<ElementRecord>& rows, bool handles) {
    static CanvasHost* fresh = new CanvasHost;   // lives to the end of the run
    cl::TTable& t = fresh->elements;
    t.First();
    while (!t.Eof()) t.Delete();
    fresh->AddElements(rows);
    cl::TiledSurface& s = fresh->window->GMovPan1->Surface();
    s.invalidate({0, 0, s.width(), s.height()});
    if (handles) fresh->window->RefreshSelectionMarks();
    return fresh->Pixels(kWidth, kHeight);
}

bool HitsAny(const std::vector<ElementRecord>& rows, QPoint p) {
    for (const auto& r : rows)
        if (diagram::HitsElement(r.lx, r.x1, r.y1, r.x2, r.y2, p.x(), p.y())) return true;
    return false;
}

// Drops every tile that holds only the drawing: they come back when read.
void DropTiles(CanvasHost& host) { host.window->GMovPan1->Surface().trim({0, 0, 0, 0}, 0); }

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
