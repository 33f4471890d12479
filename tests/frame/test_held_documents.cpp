// Open documents keep their working tables in memory: switching between them
// and closing them reads no file, a document that stops being the active one
// is written back only when it changed, and its save still replaces the
// document file through a temporary name in one step.
#include <gtest/gtest.h>

#include <QFile>
#include <QMdiSubWindow>

#include "classlib/data/table_driver.h"
#include "classlib/ui/dialogs.h"
#include "diagram/records.h"
#include "documents_test_host.h"

using diagram::ElementRecord;

namespace {

// Counts what the tables ask of the files.
class CountingDriver : public cl::TableDriver {
public:
    std::unique_ptr<engine::Table> open(const std::string& path, engine::TableType type,
                                        const engine::OpenOptions& opts) override {
        opened.push_back(QString::fromStdString(path));
        return cl::TableDriver::open(path, type, opts);
    }
    void create(const std::string& path, engine::TableType type, const std::vector<engine::FieldDef>& fields,
                const engine::CreateOptions& opts) override {
        created.push_back(QString::fromStdString(path));
        cl::TableDriver::create(path, type, fields, opts);
    }
    QStringList opened, created;
};

ElementRecord Element(int dqh, int x) {
    ElementRecord r;
    r.dqh = dqh; r.lx = diagram::ekRectangle; r.x1 = x; r.y1 = 10; r.x2 = x + 20; r.y2 = 30;
    r.hslx = 3; r.hblx = 1; r.cx = 1;
    r.hsys = QStringLiteral("clWhite"); r.hbys = QStringLiteral("clBlack");
    return r;
}

void Add(cl::TTable& t, const ElementRecord& r) {
    t.Append();
    diagram::WriteElementRecord(t, r);
    t.Post();
}

std::vector<int> Numbers(cl::TTable& t) {
    std::vector<int> out;
    for (const ElementRecord& r : docfiles::ReadElementRows(t)) out.push_back(r.dqh);
    return out;
}

struct HeldDocuments : ::testing::Test {
    void SetUp() override {
        script->onUnexpected = [](const QString& what) { ADD_FAILURE() << "unexpected dialog: " << what.toStdString(); };
        cl::setDialogPort(script);
    }
    void TearDown() override {
        cl::SetTableDriver(nullptr);
        cl::setDialogPort(nullptr);
    }
    // A new document holding one element numbered `dqh`.
    TForm2* NewWith(int dqh) {
        TForm2* w = docfiles::NewDocument(host.env);
        Add(host.ElementTable(), Element(dqh, 10 * dqh));
        return w;
    }
    std::shared_ptr<cl::ScriptedDialogs> script = std::make_shared<cl::ScriptedDialogs>();
    TestDocumentHost host;
    CountingDriver files;
};

TEST_F(HeldDocuments, SwitchingReadsNoFileAndWritesBackOnlyWhatChanged) {
    TForm2* a = NewWith(1);
    TForm2* b = NewWith(2);
    host.area->setActiveSubWindow(a);   // a's new row is written back as b steps aside
    cl::SetTableDriver(&files);

    for (TForm2* w : {b, a, b, a}) {
        host.area->setActiveSubWindow(w);
        ASSERT_EQ(host.ActiveDocument(), w);
        EXPECT_EQ(Numbers(host.ElementTable()), std::vector<int>{w == a ? 1 : 2});
    }
    EXPECT_TRUE(files.opened.isEmpty()) << files.opened.join(u' ').toStdString();
    EXPECT_TRUE(files.created.isEmpty()) << files.created.join(u' ').toStdString();

    Add(host.ElementTable(), Element(3, 50));   // a changes, then steps aside
    host.area->setActiveSubWindow(b);
    const QString aElements = host.Temp(QStringLiteral("画面11.db"));
    EXPECT_EQ(files.created, QStringList{aElements});
    cl::SetTableDriver(nullptr);
    EXPECT_EQ(docfiles::ReadElementTable(aElements).size(), 2u);   // on disk as the active one left it
    cl::SetTableDriver(&files);
    files.opened.clear();
    host.area->setActiveSubWindow(a);
    EXPECT_TRUE(files.opened.isEmpty());
    EXPECT_EQ(Numbers(host.ElementTable()), (std::vector<int>{1, 3}));
}

TEST_F(HeldDocuments, ClosingTenDocumentsReadsNoFileAndBindsEachNextOne) {
    std::vector<TForm2*> open;
    for (int i = 1; i <= docfiles::kMaxDocuments; ++i) open.push_back(NewWith(i));
    host.area->setActiveSubWindow(open.front());
    cl::SetTableDriver(&files);
    files.created.clear();
    for (std::size_t i = 0; i < open.size(); ++i) {
        open[i]->close();
        delete open[i];
        if (i + 1 == open.size()) break;
        TForm2* now = host.ActiveDocument();
        ASSERT_TRUE(now);
        const int expected = static_cast<int>(std::find(open.begin(), open.end(), now) - open.begin()) + 1;
        EXPECT_EQ(Numbers(host.ElementTable()), std::vector<int>{expected});
    }
    EXPECT_TRUE(files.opened.isEmpty()) << files.opened.join(u' ').toStdString();
}

TEST_F(HeldDocuments, SavingADocumentKeptAsideWritesItsFileThroughATemporaryName) {
    TForm2* a = NewWith(1);
    Add(host.ElementTable(), Element(2, 40));
    const QString file = host.dir.filePath(QStringLiteral("plan.pic"));
    docfiles::WriteDocumentFile(file, {Element(9, 90)}, docfiles::FileOrder::FirstSave);
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    const QByteArray before = old.readAll();
    old.close();
    docfiles::SetSavePath(host.mc, a->Caption(), file);
    NewWith(5);   // a is kept aside

    std::vector<docfiles::SaveStage> stages;
    docfiles::SetSaveHook([&](docfiles::SaveStage s) {
        stages.push_back(s);
        if (s == docfiles::SaveStage::Renamed) return;
        QFile f(file);   // until the rename the old file stands as it was
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);
    });
    EXPECT_TRUE(docfiles::SaveDocument(host.env, a));
    docfiles::SetSaveHook({});
    EXPECT_EQ(stages, (std::vector<docfiles::SaveStage>{docfiles::SaveStage::TableCreated, docfiles::SaveStage::RowsWritten,
                                                       docfiles::SaveStage::Flushed, docfiles::SaveStage::Renamed}));
    std::vector<int> saved;
    for (const ElementRecord& r : docfiles::ReadElementTable(file)) saved.push_back(r.dqh);
    EXPECT_EQ(saved, (std::vector<int>{1, 2}));
}

}  // namespace
