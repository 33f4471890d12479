// Undo and redo find each journalled element by its number through the
// element table's index. After every step of a table of command sequences
// (placing, moving every element, deleting some, pasting new ones, undoing and
// redoing them) the rows are what the steps mean, and a lookup of every
// number lands where a scan of the table lands.
#include <gtest/gtest.h>

#include <QAction>
#include <functional>
#include <optional>

#include "canvas_test_host.h"

using diagram::ElementRecord;

namespace {

constexpr int kCount = 300;

std::vector<ElementRecord> Grid() {
    std::vector<ElementRecord> rows;
    for (int i = 0; i < kCount; ++i)
        rows.push_back(TestElement(i + 1, diagram::ekRectangle, 10 + 30 * (i % 20), 10 + 30 * (i / 20),
                                   30 + 30 * (i % 20), 30 + 30 * (i / 20)));
    return rows;
}

// A journalled step as its writer makes it: `jl` 2 keeps each element's
// state and moves it, 5 keeps it and deletes it (every `every`-th one), 3
// appends new elements and journals them.
void WriteStep(CanvasHost& h, int jl, int every = 1) {
    cl::TTable& t = h.elements;
    h.window->OpenUndoStep(h.window);
    const int step = h.UndoStep();
    auto journal = [&](const ElementRecord& e) {
        h.undo.Append();
        diagram::WriteJournalRecord(h.undo, diagram::JournalFromElement(e, jl, step));
        h.undo.Post();
    };
    if (jl == diagram::jePasted) {
        for (int i = 0; i < 25; ++i) {
            ElementRecord e = TestElement(++h.window->LastDqh, diagram::ekEllipse, 700 + i, 20, 720 + i, 40);
            t.Append();
            diagram::WriteElementRecord(t, e);
            t.Post();
            journal(e);
        }
        return;
    }
    t.SetFiltered(false);
    int i = 0;
    for (t.First(); !t.Eof();) {
        ElementRecord e = diagram::ReadElementRecord(t);
        if (i++ % every != 0) {
            t.Next();
            continue;
        }
        journal(e);
        if (jl == diagram::jeDeleted) {
            t.Delete();
            continue;
        }
        t.Edit();
        t.FieldByName(QStringLiteral("x1")).SetAsInteger(e.x1 + 3);
        t.FieldByName(QStringLiteral("x2")).SetAsInteger(e.x2 + 3);
        t.Post();
        t.Next();
    }
}

void Place(CanvasHost& h) {
    h.Arm(diagram::ekEllipse);
    h.Drag({805, 405}, {845, 445});
}

struct Step {
    const char* name;
    std::function<void(CanvasHost&)> run;
};
const Step kPlace{"place", Place};
const Step kMoveAll{"move all", [](CanvasHost& h) { WriteStep(h, diagram::jeBeforeChange); }};
const Step kDeleteSome{"delete every third", [](CanvasHost& h) { WriteStep(h, diagram::jeDeleted, 3); }};
const Step kPaste{"paste", [](CanvasHost& h) { WriteStep(h, diagram::jePasted); }};
const Step kUndo{"undo", [](CanvasHost& h) { h.window->UndoLastStep(); }};
const Step kRedo{"redo", [](CanvasHost& h) { h.window->RedoNextStep(); }};

std::optional<int> Scanned(cl::TTable& t, int dqh) {
    for (t.First(); !t.Eof(); t.Next())
        if (t.FieldByName(QStringLiteral("dqh")).AsInteger() == dqh) return t.RecNo();
    return std::nullopt;
}

std::optional<int> Located(cl::TTable& t, int dqh) {
    if (!t.Locate(QStringLiteral("dqh"), dqh)) return std::nullopt;
    return t.RecNo();
}

class UndoLookup : public ::testing::TestWithParam<std::vector<Step>> {};

TEST_P(UndoLookup, RowsAndLookupsStayRight) {
    CanvasHost h;
    h.AddElements(Grid());
    const std::vector<ElementRecord> start = h.Elements();
    std::vector<std::vector<ElementRecord>> states{start};   // after each step still undoable
    for (const Step& s : GetParam()) {
        SCOPED_TRACE(s.name);
        s.run(h);
        const std::vector<ElementRecord> now = h.Elements();
        if (s.name == kUndo.name) {
            // Back to the rows before the step, as a set: re-created rows come last.
            states.pop_back();
            auto byNumber = [](std::vector<ElementRecord> v) {
                std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.dqh < b.dqh; });
                for (auto& e : v) e.xz = 0;
                return v;
            };
            EXPECT_EQ(byNumber(now), byNumber(states.back()));
        } else {
            states.push_back(now);
        }
        for (int dqh = 0; dqh <= h.window->LastDqh + 2; ++dqh) ASSERT_EQ(Located(h.elements, dqh), Scanned(h.elements, dqh)) << dqh;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, UndoLookup,
    ::testing::Values(std::vector<Step>{kMoveAll, kUndo, kRedo, kUndo},
                      std::vector<Step>{kDeleteSome, kUndo, kRedo, kUndo, kRedo},
                      std::vector<Step>{kPaste, kMoveAll, kUndo, kUndo, kRedo, kRedo},
                      std::vector<Step>{kPlace, kDeleteSome, kPaste, kUndo, kUndo, kUndo, kRedo},
                      std::vector<Step>{kMoveAll, kDeleteSome, kMoveAll, kUndo, kUndo, kRedo}));

}  // namespace
