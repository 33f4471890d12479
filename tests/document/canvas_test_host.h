#pragma once
// A stand-in for the main window in canvas tests: the editing state, the
// three tables of one document (in memory), a picture-library table and one
// document window in an MDI area, large enough that every point the tests
// use lies on the visible drawing surface.
#include <QApplication>
#include <QMdiArea>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <memory>
#include <vector>

#include "classlib/data/ttable.h"
#include "classlib/ui/dialogs.h"
#include "diagram/document/document_host.h"
#include "diagram/document/tform2.h"
#include "diagram/records.h"
#include "tests/support/document_test_host.h"

inline QApplication& CanvasTestApplication() { return SharedTestApplication("canvas_test"); }

inline void OpenNewTable(cl::TTable& t, const QString& path, const cl::TFieldDefs& defs) {
    t.SetTableName(path);
    t.SetTableType(cl::ttParadox);
    t.FieldDefs = defs;
    t.CreateTable();
    t.SetCachedUpdates(true);
    t.Open();
}

inline cl::TFieldDefs PictureFieldDefs() {
    cl::TFieldDefs d;
    d.Add(QStringLiteral("lxname"), cl::ftString, 30, true);
    for (const char* f : {"lx", "x1", "y1", "x2", "y2", "hslx"}) d.Add(QLatin1String(f), cl::ftInteger, 0, true);
    d.Add(QStringLiteral("hsys"), cl::ftString, 20, true);
    d.Add(QStringLiteral("hblx"), cl::ftInteger, 0, true);
    d.Add(QStringLiteral("hbys"), cl::ftString, 20, true);
    d.Add(QStringLiteral("bing"), cl::ftInteger, 0, true);
    d.Add(QStringLiteral("san"), cl::ftString, 30, true);
    for (const char* f : {"lian", "cx", "lx1"}) d.Add(QLatin1String(f), cl::ftInteger, 0, true);
    return d;
}

class CanvasHost : public EditingStateHost {
public:
    CanvasHost() {
        CanvasTestApplication();
        OpenNewTable(elements, dir.filePath(QStringLiteral("doc1.db")), diagram::ElementFieldDefs());
        OpenNewTable(undo, dir.filePath(QStringLiteral("doc2.db")), diagram::JournalFieldDefs());
        OpenNewTable(redo, dir.filePath(QStringLiteral("doc3.db")), diagram::JournalFieldDefs());
        OpenNewTable(pictures, dir.filePath(QStringLiteral("txgl.db")), PictureFieldDefs());
        area = std::make_unique<QMdiArea>();
        area->resize(1000, 760);
        window = new TForm2(this);
        area->addSubWindow(window);
        window->setGeometry(0, 0, 990, 750);
        area->show();
        window->show();
        active = window;
        QApplication::processEvents();
    }
    ~CanvasHost() override { area.reset(); }

    cl::TTable& ElementTable() override { return elements; }
    cl::TTable& UndoTable() override { return undo; }
    cl::TTable& RedoTable() override { return redo; }
    TForm2* ActiveDocument() override { return active; }
    bool SaveDocument(TForm2*) override { return false; }
    void SetPaletteEnabled(bool) override {}
    void SetBindingTimerEnabled(bool) override {}
    std::optional<QString> FindOpenDocument(const QString&) override { return std::nullopt; }
    void DeleteOpenDocument(const QString&) override {}
    QString ProgramDir() const override { return dir.path(); }
    bool Placing() const override { return placing; }
    void SetPlacing(bool p) override { placing = p; }
    bool LibraryInsert() const override { return libraryInsert; }
    void SetStatusPanelText(int panel, const QString& text) override { status[panel] = text; }
    cl::TTable* PictureTable() override { return &pictures; }
    QString PictureName() const override { return pictureName; }
    void SetPictureName(const QString& n) override { pictureName = n; }
    void SetSaveButtonEnabled(bool e) override { saveEnabled = e; }

    // What a palette button does: deselect, arm the kind.
    void Arm(int kind) {
        window->HasSelection = false;
        currentKind = kind;
        placing = true;
        libraryInsert = false;
    }
    void ArmPicture(const QString& name) {
        window->HasSelection = false;
        pictureName = name;
        placing = true;
        libraryInsert = true;
    }

    QWidget* Surface() const { return window->GMovPan1; }
    void Press(QPoint p, Qt::KeyboardModifiers m = {}, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mousePress(Surface(), b, m, p);
    }
    void Move(QPoint p, Qt::KeyboardModifiers m = {}) { QTest::mouseEvent(QTest::MouseMove, Surface(), Qt::NoButton, m, p); }
    void Release(QPoint p, Qt::KeyboardModifiers m = {}, Qt::MouseButton b = Qt::LeftButton) {
        QTest::mouseRelease(Surface(), b, m, p);
    }
    void Click(QPoint p, Qt::KeyboardModifiers m = {}) {
        Press(p, m);
        Release(p, m);
    }
    // Press, a few moves on the way, release at the end point.
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers m = {}) {
        Press(from, m);
        Move(from + (to - from) / 3, m);
        Move(from + (to - from) * 2 / 3, m);
        Move(to, m);
        Release(to, m);
    }

    void AddElements(const std::vector<diagram::ElementRecord>& rows) {
        for (const auto& r : rows) {
            elements.Append();
            diagram::WriteElementRecord(elements, r);
            elements.Post();
            window->LastDqh = std::max(window->LastDqh, r.dqh);
        }
        window->RepaintDocument();
    }
    std::vector<diagram::ElementRecord> Elements() {
        std::vector<diagram::ElementRecord> out;
        elements.SetFiltered(false);
        for (elements.First(); !elements.Eof(); elements.Next()) out.push_back(diagram::ReadElementRecord(elements));
        return out;
    }
    std::vector<diagram::JournalRecord> Journal(cl::TTable& t) {
        std::vector<diagram::JournalRecord> out;
        t.SetFiltered(false);
        for (t.First(); !t.Eof(); t.Next()) out.push_back(diagram::ReadJournalRecord(t));
        return out;
    }
    QImage Pixels(int w = 800, int h = 600) { return window->GMovPan1->Surface().copy(0, 0, w, h); }

    QTemporaryDir dir;
    cl::TTable elements, undo, redo, pictures;
    std::unique_ptr<QMdiArea> area;
    TForm2* window = nullptr;
    TForm2* active = nullptr;
    bool placing = false, libraryInsert = false, saveEnabled = false;
    QString pictureName;
    std::map<int, QString> status;
};

// An element as a test writes it straight into the table.
inline diagram::ElementRecord TestElement(int dqh, int lx, int x1, int y1, int x2, int y2, int bing = 0) {
    diagram::ElementRecord r;
    r.dqh = dqh, r.lx = lx, r.x1 = x1, r.y1 = y1, r.x2 = x2, r.y2 = y2, r.bing = bing;
    r.xz = diagram::ssNotSelected;
    r.hslx = 3, r.hblx = 1, r.cx = 1;
    r.hsys = QStringLiteral("clWhite");
    r.hbys = QStringLiteral("clBlack");
    return r;
}

