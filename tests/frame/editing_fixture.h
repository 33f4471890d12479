#pragma once
// A real main window with an operator who may edit, documents opened from
// files written by the test, and the mouse and key events a user gives:
// shared by the clipboard, alignment, zoom and resize tests. The fixture
// itself lives in support_mainwindow; these are its names here.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <set>
#include <vector>

#include "classlib/data/ttable.h"
#include "diagram/document/tform2.h"
#include "diagram/records.h"
#include "frame/docfiles.h"
#include "frame/form10.h"
#include "frame/mainwindow.h"
#include "tests/frame/support_mainwindow.h"

namespace edittest {

using diagram::ElementRecord;
using diagram::JournalRecord;
using Rows = std::vector<ElementRecord>;

using mwtest::FileBytes;

// An element as a diagram file holds it, not selected.
inline ElementRecord Element(int dqh, int lx, int x1, int y1, int x2, int y2, int bing = 0) {
    return mwtest::FileElement(dqh, lx, x1, y1, x2, y2, bing);
}

class EditingTest : public mwtest::MainWindowTest {
protected:
    static const ElementRecord* ByDqh(const Rows& rows, int dqh) {
        for (const ElementRecord& r : rows)
            if (r.dqh == dqh) return &r;
        return nullptr;
    }
};

}  // namespace edittest
