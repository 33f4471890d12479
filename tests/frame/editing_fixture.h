#pragma once
// A real main window with an operator who may edit, documents opened from
// files written by the test, and the mouse and key events a user gives:
// shared by the clipboard, alignment and zoom tests.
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

inline QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An element as a diagram file holds it, not selected.
inline ElementRecord Element(int dqh, int lx, int x1, int y1, int x2, int y2, int bing = 0) {
    ElementRecord r;
    r.dqh = dqh, r.lx = lx, r.x1 = x1, r.y1 = y1, r.x2 = x2, r.y2 = y2, r.bing = bing;
    r.xz = diagram::ssNotSelected;
    r.hslx = 3, r.hblx = 1, r.cx = lx == 11 ? 10 : 1;
    r.hsys = QStringLiteral("clWhite"), r.hbys = QStringLiteral("clBlack");
    r.san = QStringLiteral("0"), r.key = QStringLiteral("mc"), r.lj = QStringLiteral("yww");
    return r;
}

class EditingTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<TForm1>();
        mwtest::ShowActive(*form);
        form->ApplyRights(QStringLiteral("张三"), 10);
    }

    void TearDown() override {
        for (TForm2* w : docfiles::DocumentWindows(form->MdiClient)) w->Modified = false;
        form.reset();
        Settle();
        if (Form10) {
            Form10->CloseTables();
            Form10->ActiveCaption.clear();
        }
    }

    static void Settle() {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void Ctrl(Qt::Key key) {
        QTest::keyClick(form.get(), key, Qt::ControlModifier);
        Settle();
    }

    void Click(const char* toolButton) {
        QToolButton* b = form->Button(QString::fromLatin1(toolButton));
        ASSERT_NE(b, nullptr) << toolButton;
        QTest::mouseClick(b, Qt::LeftButton);
        Settle();
    }

    TForm2* Active() const { return qobject_cast<TForm2*>(form->ActiveMDIChild()); }

    // Writes `rows` as a document file and opens it.
    TForm2* OpenRows(const Rows& rows, const QString& name = QStringLiteral("doc.pic")) {
        const QString file = docs.filePath(name);
        docfiles::WriteDocumentFile(file, rows, docfiles::FileOrder::FirstSave);
        env.script().expectOpen(file);
        Ctrl(Qt::Key_O);
        return Active();
    }

    // A rubber band from `from` to `to`: selects what lies strictly inside.
    static void Band(TForm2* w, QPoint from, QPoint to) {
        QTest::mousePress(w->GMovPan1, Qt::LeftButton, {}, from);
        QTest::mouseEvent(QTest::MouseMove, w->GMovPan1, Qt::NoButton, {}, from + (to - from) / 2);
        QTest::mouseEvent(QTest::MouseMove, w->GMovPan1, Qt::NoButton, {}, to);
        QTest::mouseRelease(w->GMovPan1, Qt::LeftButton, {}, to);
        Settle();
    }

    Rows BoundRows() { return docfiles::ReadElementRows(form->TableHolder().Table1); }

    std::vector<JournalRecord> Journal(cl::TTable& t) {
        std::vector<JournalRecord> out;
        t.SetFiltered(false);
        for (t.First(); !t.Eof(); t.Next()) out.push_back(diagram::ReadJournalRecord(t));
        return out;
    }
    std::vector<JournalRecord> UndoRows() { return Journal(form->TableHolder().Table2); }
    std::vector<JournalRecord> RedoRows() { return Journal(form->TableHolder().Table3); }

    static const ElementRecord* ByDqh(const Rows& rows, int dqh) {
        for (const ElementRecord& r : rows)
            if (r.dqh == dqh) return &r;
        return nullptr;
    }

    mwtest::Environment env;
    QTemporaryDir docs;
    std::unique_ptr<TForm1> form;
};

}  // namespace edittest
