// libFuzzer target for the reader of Paradox .val files. The input is the
// .val of a table "orders" (id LONG key, cust A10, qty SHORT, price MONEY,
// region A2, note MEMO 10, change count 7) whose master "customer" (cust
// A10 key, name A20, change count 3) lies beside it; the reader must answer
// with checks and links or an EngineError, never crash or hang.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/table.h"

namespace {

void setChangeCount(const std::string& path, std::uint8_t n) {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(0x2D);
    f.put(static_cast<char>(n));
}

// The two tables, made once; kept for the whole run (never destroyed), so
// the exit handler that removes the folder can still name it.
const std::string& workDir() {
    static const std::string* dir = [] {
        std::string tmpl = access("/dev/shm", W_OK) == 0 ? "/dev/shm/fuzz_val-XXXXXX" : "/tmp/fuzz_val-XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        auto* d = new std::string(tmpl);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(workDir(), ec);
        });
        using engine::FieldType;
        engine::CreateOptions keyed;
        keyed.keyFieldCount = 1;
        engine::createTable(*d + "/customer.db", engine::TableType::Paradox,
                            {{"cust", FieldType::Alpha, 10, false}, {"name", FieldType::Alpha, 20, false}}, keyed);
        engine::createTable(*d + "/orders.db", engine::TableType::Paradox,
                            {{"id", FieldType::Long, 0, false},
                             {"cust", FieldType::Alpha, 10, false},
                             {"qty", FieldType::Short, 0, false},
                             {"price", FieldType::Money, 0, false},
                             {"region", FieldType::Alpha, 2, false},
                             {"note", FieldType::Memo, 10, false}},
                            keyed);
        setChangeCount(*d + "/orders.db", 7);
        setChangeCount(*d + "/customer.db", 3);
        return d;
    }();
    return *dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string val = workDir() + "/orders.val";
    unlink(val.c_str());
    {
        std::ofstream out(val, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        engine::OpenOptions opts;
        opts.readOnly = true;
        auto t = engine::openTable(workDir() + "/orders.db", engine::TableType::Paradox, opts);
        std::size_t sum = 0;
        for (const auto& c : t->valChecks()) sum += c.field.size() + c.picture.size() + c.minimum.index() + c.lookupTable.size();
        for (const auto& l : t->links()) sum += l.fields.size() + l.masterFields.size();
        (void)sum;
    } catch (const engine::EngineError&) {
    }
    return 0;
}
