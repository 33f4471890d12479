/*
 * Gives each service test its own configuration file, which names alias DATA for a scratch data
 * folder, points CORVANE_ENGINE_CONFIG at it and reloads the session. Databases opened through
 * openData are kept in open_ so TearDown closes them. The entry points are reset in both SetUp and
 * TearDown.
 */
#include "tests/engine/services/fixture.h"

#include <cstdlib>
#include <filesystem>

#include "engine/config.h"
#include "engine/table.h"

namespace servicestest {

using namespace engine::services;

std::vector<engine::Row> ServicesTest::readAll(const std::string& path) {
    auto s = engine::streamTable(path);
    std::vector<engine::Row> rows;
    engine::Row r;
    while (s->next(r)) rows.push_back(r);
    return rows;
}

void ServicesTest::SetUp() {
    std::filesystem::create_directories(dataDir());
    const std::string text = "[\\SYSTEM\\INIT]\nDEFAULT DRIVER=PARADOX\nLANGDRIVER=936\n"
                             "[\\DATABASES\\DATA\\DB INFO]\nTYPE=STANDARD\nPATH=" +
                             dataDir() + "\n";
    enginetest::writeBytes(configFile(), std::vector<std::uint8_t>(text.begin(), text.end()));
    // The variable must be set before reloadSessionConfig so the session reads this file.
    setenv("CORVANE_ENGINE_CONFIG", configFile().c_str(), 1);
    engine::reloadSessionConfig();
    setEntryPoints(nullptr);
}

void ServicesTest::TearDown() {
    // Only handles that are still non-null are closed.
    for (auto& db : open_)
        if (db) api().closeDatabase(&db);
    setEntryPoints(nullptr);
}

DbHandle ServicesTest::openData() {
    DbHandle db = nullptr;
    expectOk(api().openDatabase("DATA", nullptr, &db));
    open_.push_back(db);
    return db;
}

void ServicesTest::expectOk(engine::Status s) {
    EXPECT_EQ(s, 0) << std::hex << s << ": " << lastErrorMessage();
}

}  // namespace servicestest
