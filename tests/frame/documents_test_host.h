#pragma once
// A stand-in for the main window in document tests: the editing state, an
// MDI area, the open-documents table and the table holder, wired together
// the way the main window wires them.
#include <QApplication>
#include <QDir>
#include <QMdiArea>
#include <QTemporaryDir>
#include <memory>

#include "classlib/data/ttable.h"
#include "diagram/document/document_host.h"
#include "diagram/document/tform2.h"
#include "frame/docfiles.h"
#include "frame/form10.h"
#include "tests/support/document_test_host.h"

inline QApplication& TestApplication() { return SharedTestApplication("documents_test"); }

// The supplied open-documents table, created the way the program folder's is.
inline void CreateOpenDocumentsFile(const QString& path, const QStringList& storedCaptions = {}) {
    cl::TTable t;
    t.SetTableName(path);
    t.SetTableType(cl::ttParadox);
    t.FieldDefs.Clear();
    t.FieldDefs.Add(QStringLiteral("filename"), cl::ftString, 20);
    t.FieldDefs.Add(QStringLiteral("savelj"), cl::ftString, 255);
    t.FieldDefs.Add(QStringLiteral("ls"), cl::ftInteger);
    t.FieldDefs.Add(QStringLiteral("top"), cl::ftInteger);
    t.FieldDefs.Add(QStringLiteral("left"), cl::ftInteger);
    t.CreateTable();
    t.Open();
    for (const QString& c : storedCaptions) {
        t.Append();
        t.FieldByName(QStringLiteral("filename")).SetAsString(c);
        t.FieldByName(QStringLiteral("savelj")).SetAsString(QStringLiteral("未命名"));
        t.FieldByName(QStringLiteral("ls")).SetAsInteger(1);
        t.FieldByName(QStringLiteral("top")).SetAsInteger(0);
        t.FieldByName(QStringLiteral("left")).SetAsInteger(0);
        t.Post();
    }
    t.Close();
}

class TestDocumentHost : public EditingStateHost {
public:
    explicit TestDocumentHost(const QStringList& storedCaptions = {}) {
        TestApplication();
        QDir(dir.path()).mkpath(QStringLiteral("temp"));
        CreateOpenDocumentsFile(dir.filePath(QStringLiteral("mc.db")), storedCaptions);
        mc.SetTableName(dir.filePath(QStringLiteral("mc.db")));
        mc.SetTableType(cl::ttParadox);
        mc.SetCachedUpdates(true);
        mc.Open();
        area = std::make_unique<QMdiArea>();
        area->resize(1000, 800);
        area->show();
        env.programDir = dir.path();
        env.mdiArea = area.get();
        env.openDocuments = &mc;
        env.holder = &holder;
        env.host = this;
        env.dialogParent = area.get();
        QObject::connect(area.get(), &QMdiArea::subWindowActivated, [this](QMdiSubWindow* w) {
            if (auto* f = qobject_cast<TForm2*>(w)) holder.ActivateDocument(env, f);
        });
    }
    ~TestDocumentHost() override {
        area.reset();
        holder.CloseTables();
        mc.Close();
    }

    cl::TTable& ElementTable() override { return holder.Table1; }
    cl::TTable& UndoTable() override { return holder.Table2; }
    cl::TTable& RedoTable() override { return holder.Table3; }
    TForm2* ActiveDocument() override { return holder.BoundWindow; }
    bool SaveDocument(TForm2* w) override { return docfiles::SaveDocument(env, w); }
    void SetPaletteEnabled(bool e) override { paletteEnabled = e; }
    void SetBindingTimerEnabled(bool e) override { timerSwitches.push_back(e); }
    std::optional<QString> FindOpenDocument(const QString& caption) override {
        if (auto r = docfiles::FindOpenDocument(mc, caption)) return r->filename;
        return std::nullopt;
    }
    void DeleteOpenDocument(const QString& caption) override { docfiles::DeleteOpenDocument(mc, caption); }
    QString ProgramDir() const override { return dir.path(); }

    QString Temp(const QString& name) const { return dir.filePath(QStringLiteral("temp/") + name); }

    QTemporaryDir dir;
    cl::TTable mc;
    TForm10 holder;
    std::unique_ptr<QMdiArea> area;
    docfiles::DocumentEnvironment env;
    bool paletteEnabled = false;
    std::vector<bool> timerSwitches;
};
