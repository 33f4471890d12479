// libFuzzer target for the dBASE reader. The input is a .dbf file,
// optionally followed by "DBTDBT" and its memo file and by "MDXMDX" and its
// production index; reading the table whole, streaming it and walking every
// index tag must give rows or an EngineError, never crash or hang.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "engine/config.h"
#include "engine/dbase/mdx.h"
#include "engine/table.h"

namespace {

// Kept for the whole run (never destroyed), so the exit handler that
// removes the folder can still name it.
const std::string& workDir() {
    static const std::string* dir = [] {
        std::string tmpl = access("/dev/shm", W_OK) == 0 ? "/dev/shm/fuzz_dbase-XXXXXX" : "/tmp/fuzz_dbase-XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        auto* d = new std::string(tmpl);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(workDir(), ec);
        });
        // Files without a language byte are read as GBK.
        engine::sessionConfig().setValue("\\DRIVERS\\DBASE\\INIT", "LANGDRIVER", "936");
        return d;
    }();
    return *dir;
}

void writeFile(const std::string& path, std::string_view data) {
    unlink(path.c_str());
    if (data.empty()) return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string dbf = workDir() + "/t.dbf";
    const std::string dbt = workDir() + "/t.dbt";
    const std::string mdx = workDir() + "/t.mdx";
    std::string_view all(reinterpret_cast<const char*>(data), size);
    std::string_view index;
    if (auto cut = all.find("MDXMDX"); cut != std::string_view::npos) {
        index = all.substr(cut + 6);
        all = all.substr(0, cut);
    }
    std::string_view memo;
    if (auto cut = all.find("DBTDBT"); cut != std::string_view::npos) {
        memo = all.substr(cut + 6);
        all = all.substr(0, cut);
    }
    writeFile(dbf, all);
    writeFile(dbt, memo);
    writeFile(mdx, index);
    engine::OpenOptions opts;
    opts.readOnly = true;
    std::size_t sum = 0;
    try {
        auto t = engine::openTable(dbf, engine::TableType::DBase, opts);
        for (std::size_t i = 0; i < t->rowCount(); ++i)
            for (const auto& v : t->row(i)) sum += v.index();
        sum += t->indexes().size();
    } catch (const engine::EngineError&) {
    }
    try {
        auto s = engine::streamTable(dbf, engine::TableType::DBase, opts);
        engine::Row r;
        while (s->next(r)) sum += r.size();
    } catch (const engine::EngineError&) {
    }
    if (!index.empty()) {
        try {
            const std::vector<std::uint8_t> bytes(index.begin(), index.end());
            for (const auto& tag : engine::dbase::readMdxTags(bytes, mdx))
                sum += engine::dbase::readTagKeys(bytes, tag.name, mdx).size();
        } catch (const engine::EngineError&) {
        }
    }
    (void)sum;
    return 0;
}
