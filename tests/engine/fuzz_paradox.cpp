// libFuzzer target for the Paradox reader. The input is a table file,
// optionally followed by files of its family, each introduced by "@@ext@@"
// (ext: mb, px, val, x02, y02, xg0, yg0 ... of up to three letters and
// digits); "MBMB" introduces the memo file too. The table is opened with
// the password "fuzz", so seeds protected by it reach the unscrambling.
// The reader must answer with rows or an EngineError, never crash or hang.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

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

// The next family marker at or after `from`: its position, length and the
// extension it names; npos when there is none.
struct Marker {
    std::size_t at = std::string_view::npos;
    std::size_t length = 0;
    std::string ext;
};

Marker nextMarker(std::string_view all, std::size_t from) {
    Marker m;
    const std::size_t legacy = all.find("MBMB", from);
    if (legacy != std::string_view::npos) m = {legacy, 4, "mb"};
    for (std::size_t at = all.find("@@", from); at != std::string_view::npos && at < m.at; at = all.find("@@", at + 1)) {
        std::size_t e = at + 2;
        while (e < all.size() && e - at - 2 < 3 && std::isalnum(static_cast<unsigned char>(all[e]))) ++e;
        if (e == at + 2 || all.substr(e, 2) != "@@") continue;
        std::string ext(all.substr(at + 2, e - at - 2));
        for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == "db") continue;  // the table itself comes first
        return {at, e + 2 - at, ext};
    }
    return m;
}

// Files written by the previous run, removed before the next.
std::vector<std::string>& written() {
    static auto* files = new std::vector<std::string>;
    return *files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const auto& f : written()) unlink(f.c_str());
    written().clear();
    const std::string db = workDir() + "/t.db";
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    Marker m = nextMarker(all, 0);
    writeFile(db, data, std::min(m.at, size));
    while (m.at != std::string_view::npos) {
        const std::size_t begin = m.at + m.length;
        const Marker next = nextMarker(all, begin);
        const std::string file = workDir() + "/t." + m.ext;
        writeFile(file, data + begin, std::min(next.at, size) - begin);
        written().push_back(file);
        m = next;
    }
    engine::OpenOptions opts;
    opts.readOnly = true;
    opts.password = "fuzz";
    try {
        auto t = engine::openTable(db, engine::TableType::Paradox, opts);
        std::size_t sum = 0;
        for (std::size_t i = 0; i < t->rowCount(); ++i)
            for (const auto& v : t->row(i)) sum += v.index();
        (void)sum;
    } catch (const engine::EngineError&) {
    }
    // The streaming reader walks the same blocks its own way.
    try {
        auto s = engine::streamTable(db, engine::TableType::Paradox, opts);
        engine::Row r;
        std::size_t sum = 0;
        while (s->next(r))
            for (const auto& v : r) sum += v.index();
        (void)sum;
    } catch (const engine::EngineError&) {
    }
    return 0;
}
