/*
 * Chooses the driver for a table path and routes open, create, exists, delete, rename, copy,
 * stream and append calls to it. Drivers live in a process-wide list guarded by g_mutex, seeded on
 * first use with two built-in drivers and extended or replaced through registerDriver. A driver is
 * found by explicit table type, else by file extension, else by the first driver marked fallback.
 * File operations act on the driver's family of files for a table. Base Table methods and
 * whole-table adapters supply defaults for drivers that keep no indexes, checks or links, or that
 * cannot stream.
 */
#include "engine/table.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "engine/driver.h"
#include "engine/errors.h"
#include "engine/fileio.h"

namespace engine {
namespace {

// Guards registry(); every shown access to it, including the one-time seeding, runs under this
// lock.
std::mutex g_mutex;

std::vector<std::unique_ptr<Driver>>& registry() {
    static std::vector<std::unique_ptr<Driver>> list;
    // The built-ins go in first, so on an extension a later driver also lists, the built-in wins.
    // Drivers sit behind unique_ptr, so their addresses stay fixed as the vector grows.
    static bool builtins = false;
    if (!builtins) {
        builtins = true;
        list.push_back(std::make_unique<Driver>(paradoxDriver()));
        list.push_back(std::make_unique<Driver>(dbaseDriver()));
    }
    return list;
}

std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

// Only ASCII letters are folded; bytes above 0x7F must match exactly.
bool sameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Returns the first field whose name matches ignoring ASCII case, or -1 when none does.
int Table::fieldIndex(std::string_view name) const {
    const auto& f = fields();
    for (std::size_t i = 0; i < f.size(); ++i)
        if (sameNoCase(f[i].name, name)) return static_cast<int>(i);
    return -1;
}

void registerDriver(Driver d) {
    std::lock_guard lock(g_mutex);
    auto& list = registry();
    for (auto& existing : list) {
        // A driver of an already listed type is overwritten in place. Its position and address
        // stay the same, so pointers taken earlier from drivers() now see the new driver.
        if (existing->type == d.type) {
            *existing = std::move(d);
            return;
        }
    }
    list.push_back(std::make_unique<Driver>(std::move(d)));
}

std::vector<const Driver*> drivers() {
    std::lock_guard lock(g_mutex);
    std::vector<const Driver*> out;
    for (auto& d : registry()) out.push_back(d.get());
    return out;
}

const Driver& driverFor(const std::string& path, TableType type) {
    std::lock_guard lock(g_mutex);
    auto& list = registry();
    // An explicit type selects by type alone; the path's extension is not checked.
    if (type != TableType::Default) {
        for (auto& d : list)
            if (d->type == type) return *d;
        fail(status::InvalidArgument, path, "no driver for this table type is available");
    }
    // extension() keeps the dot, so a listed extension matches only when it is lower case with its
    // leading dot; "DATA.DBF" looks up ".dbf".
    const std::string ext = lower(std::filesystem::path(path).extension().string());
    for (auto& d : list)
        if (std::find(d->extensions.begin(), d->extensions.end(), ext) != d->extensions.end()) return *d;
    // When no extension matches, the first driver marked fallback takes the path.
    for (auto& d : list)
        if (d->fallback) return *d;
    fail(status::InvalidArgument, path, "no driver reads tables with this extension");
}

std::unique_ptr<Table> openTable(const std::string& path, TableType type, const OpenOptions& opts) {
    return driverFor(path, type).open(path, opts);
}

void createTable(const std::string& path, TableType type, const std::vector<FieldDef>& fields,
                 const CreateOptions& opts) {
    driverFor(path, type).create(path, fields, opts);
}

bool tableExists(const std::string& path, TableType type) {
    (void)driverFor(path, type);
    return io::fileExists(path);
}

void deleteTable(const std::string& path, TableType type) {
    const Driver& d = driverFor(path, type);
    auto files = d.family(path);
    // An empty family means the table does not exist.
    if (files.empty()) fail(status::NotFound, path, "table not found");
    for (const auto& f : files) io::removeFile(f);
}

void renameTable(const std::string& from, const std::string& to, TableType type) {
    const Driver& d = driverFor(from, type);
    auto files = d.family(from);
    if (files.empty()) fail(status::NotFound, from, "table not found");
    // The paths are compared as plain strings after the existence check, so a missing table still
    // fails, and paths differing only in case or spelling count as different.
    if (from == to) return;
    // Clear the target's family first so no stale index or memo file of an
    // older table of that name pairs up with the renamed one.
    for (const auto& f : d.family(to)) io::removeFile(f);
    for (const auto& f : files) io::renameFile(f, d.familyName(f, from, to));
}

void copyTable(const std::string& from, const std::string& to, TableType type) {
    const Driver& d = driverFor(from, type);
    auto files = d.family(from);
    if (files.empty()) fail(status::NotFound, from, "table not found");
    if (from == to) return;
    io::FileGroupWriter w;
    for (const auto& f : files) w.writeFile(d.familyName(f, from, to), io::readFile(f));
    auto newNames = std::vector<std::string>();
    for (const auto& f : files) newNames.push_back(d.familyName(f, from, to));
    // Removals go through the same writer w as the new files. Names the copy itself writes are
    // spared even when family(to) already lists them.
    for (const auto& old : d.family(to))
        if (std::find(newNames.begin(), newNames.end(), old) == newNames.end()) w.removeFile(old);
    w.commit();
}

}  // namespace engine

namespace engine {

// Base versions for tables that keep no indexes, value checks or links; each fails with
// UnsupportedFormat, and drivers that keep them override these.
void Table::addIndex(const IndexDef&) { fail(status::UnsupportedFormat, path(), "this table type keeps no indexes"); }
void Table::dropIndex(const std::string&) { fail(status::UnsupportedFormat, path(), "this table type keeps no indexes"); }
void Table::setValChecks(const std::vector<ValCheck>&) {
    fail(status::UnsupportedFormat, path(), "this table type keeps no value checks");
}
void Table::addLink(const RefLink&) { fail(status::UnsupportedFormat, path(), "this table type keeps no integrity links"); }

namespace {

// Fallbacks for drivers without streaming: the whole table in memory.
class WholeTableStream final : public RowStream {
public:
    explicit WholeTableStream(std::unique_ptr<Table> t) : t_(std::move(t)) {}
    const std::vector<FieldDef>& fields() const override { return t_->fields(); }
    std::size_t rowCountHint() const override { return t_->rowCount(); }
    // Walks rows 0..rowCount()-1 of the fully opened table by position, and returns false once
    // past the last row.
    bool next(Row& r) override {
        if (pos_ >= t_->rowCount()) return false;
        r = t_->row(pos_++);
        return true;
    }
    int codePage() const override { return t_->codePage(); }

private:
    std::unique_ptr<Table> t_;
    std::size_t pos_ = 0;
};

class WholeTableWriter final : public RowWriter {
public:
    explicit WholeTableWriter(std::unique_ptr<Table> t) : t_(std::move(t)) {}
    const std::vector<FieldDef>& fields() const override { return t_->fields(); }
    // Rows go to the owned table one at a time, and close() closes that table.
    void append(const Row& r) override { t_->append(r); }
    void close() override { t_->close(); }

private:
    std::unique_ptr<Table> t_;
};

}  // namespace

std::unique_ptr<RowStream> streamTable(const std::string& path, TableType type, const OpenOptions& opts) {
    const Driver& d = driverFor(path, type);
    if (d.stream) return d.stream(path, opts);
    // The fallback only reads, so the table is opened read-only whatever opts asked for.
    OpenOptions ro = opts;
    ro.readOnly = true;
    return std::make_unique<WholeTableStream>(d.open(path, ro));
}

std::unique_ptr<RowWriter> appendToTable(const std::string& path, TableType type, const OpenOptions& opts) {
    const Driver& d = driverFor(path, type);
    if (d.appender) return d.appender(path, opts);
    // Without an appender, the table is opened with the caller's options as given and appended to
    // row by row.
    return std::make_unique<WholeTableWriter>(d.open(path, opts));
}

}  // namespace engine
