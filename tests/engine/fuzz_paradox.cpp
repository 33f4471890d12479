// libFuzzer target for the Paradox reader. The input is a table file,
// optionally followed by "MBMB" and the bytes of its memo file; the reader
// must answer with rows or an EngineError, never crash or hang.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "engine/table.h"

namespace {

// Kept for the whole run (never destroyed), so the exit handler that
// removes the folder can still name it.
const std::string& workDir() {
    static const std::string* dir = [] {
        // Memory-backed when possible: rewriting files on a journaling disk
        // costs milliseconds per run.
        std::string tmpl = access("/dev/shm", W_OK) == 0 ? "/dev/shm/fuzz_paradox-XXXXXX" : "/tmp/fuzz_paradox-XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        auto* d = new std::string(tmpl);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(workDir(), ec);
        });
        return d;
    }();
    return *dir;
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    unlink(path.c_str());  // a new file, not a truncated one
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string db = workDir() + "/t.db";
    const std::string mb = workDir() + "/t.mb";
    std::string_view all(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = all.find("MBMB");
    if (cut == std::string_view::npos) {
        writeFile(db, data, size);
        unlink(mb.c_str());
    } else {
        writeFile(db, data, cut);
        writeFile(mb, data + cut + 4, size - cut - 4);
    }
    try {
        engine::OpenOptions opts;
        opts.readOnly = true;
        auto t = engine::openTable(db, engine::TableType::Paradox, opts);
        std::size_t sum = 0;
        for (std::size_t i = 0; i < t->rowCount(); ++i)
            for (const auto& v : t->row(i)) sum += v.index();
        (void)sum;
    } catch (const engine::EngineError&) {
    }
    // The streaming reader walks the same blocks its own way.
    try {
        auto s = engine::streamTable(db, engine::TableType::Paradox);
        engine::Row r;
        std::size_t sum = 0;
        while (s->next(r))
            for (const auto& v : r) sum += v.index();
        (void)sum;
    } catch (const engine::EngineError&) {
    }
    return 0;
}
