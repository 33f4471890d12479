#pragma once
// A scratch world for the service tests: a configuration file of their own
// (CORVANE_ENGINE_CONFIG), a folder of tables with an alias DATA for it,
// and the engine's entry points.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/services/services.h"
#include "engine/table.h"
#include "tests/engine/testutil.h"

namespace servicestest {

class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Path of the configuration file and the tables folder.
    std::string configFile() const { return dir_.file("engine.cfg"); }
    std::string dataDir() const { return dir_.path() + "/data"; }
    std::string dataFile(const std::string& name) const { return dataDir() + "/" + name; }

    // Opens alias DATA; fails the test on an error.
    engine::services::DbHandle openData();
    static void expectOk(engine::Status s);
    // Every row of a table file, in file order.
    static std::vector<engine::Row> readAll(const std::string& path);

    const engine::services::EntryPoints& api() const { return engine::services::api(); }

    enginetest::TempDir dir_;
    std::vector<engine::services::DbHandle> open_;
};

}  // namespace servicestest
