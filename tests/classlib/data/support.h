#pragma once
// Shared fixture of the TTable tests: a backend (the in-memory fake engine,
// or real Paradox files in a temporary folder) and
// a small journal-like table every test fills to its needs.
#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "classlib/data/table_driver.h"
#include "classlib/data/ttable.h"
#include "tests/classlib/data/fake_engine.h"

namespace cltest {

// Routes TTable to a fake::Store.
class FakeDriver : public cl::TableDriver {
public:
    explicit FakeDriver(fake::Store& s) : store(s) {}
    std::unique_ptr<engine::Table> open(const std::string& path, engine::TableType, const engine::OpenOptions& o) override {
        return store.open(path, o);
    }
    void create(const std::string& path, engine::TableType, const std::vector<engine::FieldDef>& f,
                const engine::CreateOptions& o) override {
        store.create(path, f, o);
    }
    bool exists(const std::string& path, engine::TableType) override { return store.exists(path); }
    void remove(const std::string& path, engine::TableType) override { store.remove(path); }
    fake::Store& store;
};

enum class Backend { Fake, Paradox };

inline std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Fake ? "Fake" : "Paradox";
}

inline std::vector<Backend> backends() { return {Backend::Fake, Backend::Paradox}; }

// One row of the test table: dqh, xz, lx, bing, tiaoshu, key, san.
struct R {
    int dqh, xz, lx, bing, tiaoshu;
    const char* key;
    const char* san;
};

class TableFixture : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (GetParam() == Backend::Fake) {
            driver_ = std::make_unique<FakeDriver>(store_);
            cl::SetTableDriver(driver_.get());
            folder_ = QStringLiteral("/fake");
        } else {
            ASSERT_TRUE(dir_.isValid());
            folder_ = dir_.path();
        }
    }
    void TearDown() override { cl::SetTableDriver(nullptr); }

    QString path(const QString& name) const { return folder_ + QLatin1Char('/') + name; }

    // Creates the test table (all fields Required) and fills it.
    void makeTable(cl::TTable& t, const QString& name, const std::vector<R>& rows) {
        t.SetTableName(path(name));
        t.SetTableType(cl::ttParadox);
        t.FieldDefs.Clear();
        for (const char* f : {"dqh", "xz", "lx", "bing", "tiaoshu"}) t.FieldDefs.Add(f, cl::ftInteger, 0, true);
        t.FieldDefs.Add("key", cl::ftString, 20, true);
        t.FieldDefs.Add("san", cl::ftString, 30, true);
        t.CreateTable();
        t.Open();
        for (const R& r : rows) append(t, r);
    }

    static void append(cl::TTable& t, const R& r) {
        t.Append();
        t.FieldByName("dqh").SetAsInteger(r.dqh);
        t.FieldByName("xz").SetAsInteger(r.xz);
        t.FieldByName("lx").SetAsInteger(r.lx);
        t.FieldByName("bing").SetAsInteger(r.bing);
        t.FieldByName("tiaoshu").SetAsInteger(r.tiaoshu);
        t.FieldByName("key").SetAsString(QString::fromUtf8(r.key));
        t.FieldByName("san").SetAsString(QString::fromUtf8(r.san));
        t.Post();
    }

    // dqh of every visible row, walking from the first.
    static std::vector<int> walk(cl::TTable& t) {
        std::vector<int> seen;
        for (t.First(); !t.Eof(); t.Next()) seen.push_back(t.FieldByName("dqh").AsInteger());
        return seen;
    }

    fake::Store store_;
    std::unique_ptr<FakeDriver> driver_;
    QTemporaryDir dir_;
    QString folder_;
};

}  // namespace cltest
