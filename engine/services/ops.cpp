// Table operations across drivers: create from a description, delete,
// copy, add an index or a link, and the batch move that appends every row
// of one cursor to another, setting aside the rows the target refuses.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/codepage.h"
#include "engine/config.h"
#include "engine/paradox/pxtable.h"
#include "engine/services/objects.h"
#include "engine/session.h"

namespace engine::services {

using namespace detail;

namespace {

// Reads a fixed-size character field that may have no terminator: strnlen stops at the first NUL
// or at n, so a full array with no NUL yields all n characters and nothing past the array is read.
std::string textOf(const char* s, std::size_t n) { return std::string(s, strnlen(s, n)); }

// Turns 1-based field numbers into field names in key order. For fields A, B, C and keys {3, 1}
// the result is {"C", "A"}; a key of 0 or 4 fails with InvalidArgument naming the table and its
// field count. Repeated numbers are not rejected.
std::vector<std::string> keyNames(const std::vector<FieldDef>& fields, const std::uint16_t* keys, std::size_t count,
                                  const std::string& table) {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < count; ++k) {
        if (keys[k] < 1 || keys[k] > fields.size())
            fail(status::InvalidArgument, table,
                 "key field number " + std::to_string(keys[k]) + " is not a field of the table (" +
                     std::to_string(fields.size()) + " fields)");
        out.push_back(fields[keys[k] - 1].name);
    }
    return out;
}

// Builds an engine index from a caller's description. An expression index takes only its key
// expression and ignores the key field list; any other index needs a key field count from 1 to
// kMaxKeyFields, resolved to names through keyNames.
IndexDef indexFromDesc(const IndexDesc& d, const std::vector<FieldDef>& fields, const std::string& table,
                       const std::string& driver) {
    IndexDef ix;
    const std::string tag = textOf(d.tagName, sizeof d.tagName);
    const std::string name = textOf(d.name, sizeof d.name);
    // For dBASE a non-empty tag name wins over the name; for every other driver (compared
    // upper-cased) the name is used even when a tag is given.
    ix.name = upper(driver) == "DBASE" && !tag.empty() ? tag : name;
    ix.primary = d.primary;
    ix.unique = d.unique;
    ix.descending = d.descending;
    ix.maintained = d.maintained;
    ix.caseInsensitive = d.caseInsensitive;
    // The key condition becomes the filter for both expression and field indexes.
    ix.filter = textOf(d.keyCondition, sizeof d.keyCondition);
    if (d.expression) {
        ix.expression = textOf(d.keyExpression, sizeof d.keyExpression);
        if (ix.expression.empty()) fail(status::InvalidArgument, table, "an expression index needs its key expression");
    } else {
        if (d.keyFieldCount == 0 || d.keyFieldCount > kMaxKeyFields)
            fail(status::InvalidArgument, table, "an index needs 1 to 16 key fields");
        ix.fields = keyNames(fields, d.keyFields, d.keyFieldCount, table);
    }
    return ix;
}

// Only a link held by the dependent table is accepted. This table's key fields come from thisKeys
// and the master's from otherKeys, with one shared count, so both sides have the same number of
// fields.
RefLink linkFromDesc(const LinkDesc& l, const std::vector<FieldDef>& fields, const std::string& table, Database& db) {
    if (l.kind != LinkKind::Dependent)
        fail(status::InvalidArgument, table, "a link is added to its dependent table");
    if (l.keyFieldCount == 0 || l.keyFieldCount > kMaxKeyFields)
        fail(status::InvalidArgument, table, "a link needs 1 to 16 key fields");
    RefLink r;
    r.name = textOf(l.name, sizeof l.name);
    r.masterTable = textOf(l.linkedTable, sizeof l.linkedTable);
    // Any modify rule other than Cascade becomes Restrict.
    r.updateRule = l.modifyRule == LinkRule::Cascade ? RefUpdateRule::Cascade : RefUpdateRule::Restrict;
    r.fields = keyNames(fields, l.thisKeys, l.keyFieldCount, table);
    // The master is a table of the same database, named by its file or by a path into it.
    const std::vector<FieldDef> masterFields = db.tableFields(baseName(r.masterTable));
    r.masterFields = keyNames(masterFields, l.otherKeys, l.keyFieldCount, r.masterTable);
    return r;
}

// An empty op list counts as all additions; otherwise there must be exactly one op per item and
// each must be Add. Three fields with ops {Add, Add} fail on the count.
bool allAdds(const std::vector<CreateOp>& ops, std::size_t count) {
    if (ops.empty()) return true;
    if (ops.size() != count) return false;
    return std::all_of(ops.begin(), ops.end(), [](CreateOp o) { return o == CreateOp::Add; });
}

// The description's table type is used only when it names a file driver; otherwise the database's
// own driver name, upper-cased, decides.
std::string driverOfDesc(const DbObject& d, const TableCreateDesc& desc) {
    const std::string t = driverKey(textOf(desc.tableType, sizeof desc.tableType));
    if (!t.empty() && fileDriver(t)) return t;
    return upper(d.db->driverName());
}

// The code page of a new desktop table: the one the target's alias names,
// else the one the description asks for (a move's source), else 0 for the
// driver's.
int newTableCodePage(const DbObject& d, const TableCreateDesc& desc) {
    // Only desktop databases choose a code page here; others get 0.
    if (d.db->category() != DriverCategory::Desktop) return 0;
    if (d.alias) {
        // The session configuration is read under its mutex, which is released when this block
        // ends, including on the early return.
        std::lock_guard lock(sessionConfigMutex());
        if (auto params = aliasParams(sessionConfig(), d.name)) {
            auto it = params->find("LANGDRIVER");
            if (it != params->end() && !it->second.empty()) {
                const int cp = languageDriverCodePage(it->second);
                // An alias naming an unknown language driver fails; it does not fall back to the
                // description's language driver.
                if (!cp) fail(status::InvalidArgument, it->second, "the alias names a language driver this system does not know");
                return cp;
            }
        }
    }
    const std::string asked = textOf(desc.langDriver, sizeof desc.langDriver);
    if (asked.empty()) return 0;
    const int cp = languageDriverCodePage(asked);
    if (!cp) fail(status::InvalidArgument, asked, "no such language driver on this system");
    return cp;
}

// Validates the whole description before creating anything, then creates the bare table and adds
// indexes, value checks and links in that order. Any failure after the create drops the table
// again, so callers see either the complete table or none.
Status createTableImpl(DbHandle db, bool overwrite, const TableCreateDesc* desc) {
    return guarded([&] {
        DbObject& d = handles().get(handles().dbs, db, "database");
        if (!desc) fail(status::InvalidArgument, {}, "no table description");
        const std::string driver = driverOfDesc(d, *desc);
        const std::string name = tableNameFor(textOf(desc->tableName, sizeof desc->tableName), driver.c_str());
        if (name.empty()) fail(status::InvalidArgument, {}, "the new table has no name");
        if (desc->fields.empty()) fail(status::InvalidArgument, name, "a table needs at least one field");
        if (!allAdds(desc->fieldOps, desc->fields.size()) || !allAdds(desc->indexOps, desc->indexes.size()) ||
            !allAdds(desc->valCheckOps, desc->valChecks.size()) || !allAdds(desc->linkOps, desc->links.size()))
            fail(status::InvalidArgument, name, "a new table is described by additions only");
        // With overwrite, the existing table is dropped here, before the new one is created.
        if (d.db->tableExists(name)) {
            if (!overwrite) fail(svcstatus::AlreadyExists, name, "a table of this name already exists");
            d.db->dropTable(name);
        }
        std::vector<FieldDef> fields;
        for (const auto& f : desc->fields) fields.push_back(fieldFromDesc(f, driver));
        // Required is part of a field where the driver keeps no checks.
        for (const auto& c : desc->valChecks)
            if (c.required && c.fieldNum >= 1 && c.fieldNum <= fields.size()) fields[c.fieldNum - 1].required = true;
        CreateOptions opts;
        // A primary index over the leading fields is the table's key.
        const IndexDesc* primary = nullptr;
        // If several non-expression indexes are marked primary, the last one is taken.
        for (const auto& ix : desc->indexes)
            if (ix.primary && !ix.expression) primary = &ix;
        // Paradox keys the table on its leading fields. A primary over fields {1, 2} with count 2
        // sets keyFieldCount to 2 and is not added again as an index; {2, 1}, a count of 0 or any
        // other driver resets primary to null, so that index is added later like any other.
        if (primary) {
            bool leading = primary->keyFieldCount > 0;
            for (std::uint16_t k = 0; k < primary->keyFieldCount; ++k) leading = leading && primary->keyFields[k] == k + 1;
            if (leading && upper(driver) == "PARADOX") opts.keyFieldCount = primary->keyFieldCount;
            else primary = nullptr;
        }
        opts.codePage = newTableCodePage(d, *desc);
        opts.password = textOf(desc->password, sizeof desc->password);
        // The destructor zeroes and clears the password copy when the lambda leaves, whether it
        // returns or throws.
        struct Wipe {
            std::string& text;
            ~Wipe() {
                std::fill(text.begin(), text.end(), '\0');
                text.clear();
            }
        } wipe{opts.password};
        // Checked after the wiper is in place, so the password is wiped on this failure too.
        if (!opts.password.empty() && upper(driver) != "PARADOX")
            fail(status::UnsupportedFormat, name, "only Paradox tables are protected by a password");
        d.db->createTable(name, fields, opts);
        // The password is handed to engine::addPassword only after the table exists; a failed
        // create hands over none.
        if (!opts.password.empty()) engine::addPassword(opts.password);
        try {
            // The primary index that became the Paradox key is skipped; every other index,
            // including a primary with non-leading fields, goes through indexFromDesc.
            for (const auto& ix : desc->indexes)
                if (&ix != primary) d.db->addIndex(name, indexFromDesc(ix, fields, name, driver));
            std::vector<ValCheck> checks;
            for (const auto& c : desc->valChecks) {
                if (c.fieldNum < 1 || c.fieldNum > fields.size()) continue;  // record-level checks have no field here
                ValCheck v;
                v.field = fields[c.fieldNum - 1].name;
                v.required = c.required;
                if (c.hasMinimum) v.minimum = c.minimum;
                if (c.hasMaximum) v.maximum = c.maximum;
                if (c.hasDefault) v.defaultValue = c.defaultValue;
                v.picture = textOf(c.picture, sizeof c.picture);
                v.lookupTable = textOf(c.lookupTable, sizeof c.lookupTable);
                // lookupKind is shifted down by one into lookupFlags: a kind of 2 stores 1, and a
                // kind of 0 leaves the flags as default.
                if (!v.lookupTable.empty() && c.lookupKind >= 1) v.lookupFlags = static_cast<std::uint8_t>(c.lookupKind - 1);
                checks.push_back(std::move(v));
            }
            // The checks written replace the table's: a field made required
            // by its description keeps that beside the checks of others.
            if (!checks.empty())
                for (const auto& f : fields) {
                    if (!f.required) continue;
                    auto it = std::find_if(checks.begin(), checks.end(), [&](const ValCheck& v) { return sameNoCase(v.field, f.name); });
                    if (it != checks.end()) {
                        it->required = true;
                    } else {
                        ValCheck v;
                        v.field = f.name;
                        v.required = true;
                        checks.push_back(std::move(v));
                    }
                }
            if (!checks.empty()) {
                // An empty path means the database keeps no file for the table, so there is
                // nothing to write checks into.
                const std::string path = d.db->tablePath(name);
                if (path.empty()) fail(status::UnsupportedFormat, name, "this database keeps no value checks");
                auto t = openTable(path);
                try {
                    t->setValChecks(checks);
                } catch (const EngineError& e) {
                    // A table type without value checks (dBASE) keeps what
                    // its fields can: Required, set above.
                    if (e.code() != status::UnsupportedFormat) throw;
                }
                t->close();
            }
            // Links are added last because linkFromDesc reads the master's fields from the
            // database.
            for (const auto& l : desc->links) d.db->addLink(name, linkFromDesc(l, fields, name, *d.db));
        } catch (...) {
            // Half a table is no table: what was created goes again.
            try {
                // A failed drop is swallowed so that the original error is the one rethrown.
                d.db->dropTable(name);
            } catch (const EngineError&) {
            }
            throw;
        }
    });
}

// Drops the table after tableNameFor adds the driver's extension to a bare name.
Status deleteTableImpl(DbHandle db, const char* name, const char* driverType) {
    return guarded([&] {
        DbObject& d = handles().get(handles().dbs, db, "database");
        requireText(name, "the table name");
        d.db->dropTable(tableNameFor(name, driverType));
    });
}

Status addIndexImpl(DbHandle db, CursorHandle cur, const char* name, const char* driverType, const IndexDesc* index,
                    const char* keyViolTable) {
    (void)keyViolTable;
    return guarded([&] {
        if (!index) fail(status::InvalidArgument, {}, "no index description");
        DbObject* d = nullptr;
        std::string table;
        // With a cursor, its database and table name are used, and db, name and driverType are
        // ignored.
        if (cur) {
            CursorObject& c = handles().get(handles().cursors, cur, "cursor");
            d = c.db;
            table = c.name;
        } else {
            d = &handles().get(handles().dbs, db, "database");
            requireText(name, "the table name");
            table = tableNameFor(name, driverType);
        }
        const std::vector<FieldDef> fields = d->db->tableFields(table);
        // The index is built for the driver the table itself reports, not for driverType.
        d->db->addIndex(table, indexFromDesc(*index, fields, table, d->db->tableDriver(table)));
    });
}

// Accepts a change description that only adds links to an existing table; any field, index or
// value check, or a link op other than Add, fails with UnsupportedFormat.
Status restructureImpl(DbHandle db, const TableCreateDesc* changes) {
    return guarded([&] {
        DbObject& d = handles().get(handles().dbs, db, "database");
        if (!changes) fail(status::InvalidArgument, {}, "no description of the change");
        const std::string driver = driverOfDesc(d, *changes);
        const std::string name = tableNameFor(textOf(changes->tableName, sizeof changes->tableName), driver.c_str());
        if (!changes->fields.empty() || !changes->indexes.empty() || !changes->valChecks.empty())
            fail(status::UnsupportedFormat, name, "a restructure here adds links only");
        if (!allAdds(changes->linkOps, changes->links.size()))
            fail(status::UnsupportedFormat, name, "a restructure here adds links only");
        // An empty change is an error rather than a no-op.
        if (changes->links.empty()) fail(status::InvalidArgument, name, "no link to add");
        const std::vector<FieldDef> fields = d.db->tableFields(name);
        for (const auto& l : changes->links) d.db->addLink(name, linkFromDesc(l, fields, name, *d.db));
    });
}

// A table written as text: a header line of field names, then one line per
// row, values separated by tabs.
void writeText(Database& db, const std::string& table, const std::string& path) {
    // Rows are written to a ".tmp" file next to the destination and renamed at the end, so an
    // existing file at path is replaced only by a completely written copy.
    auto in = db.readTable(table);
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) fail(status::WriteFailed, path, "cannot be written");
        const auto& fields = in->fields();
        for (std::size_t i = 0; i < fields.size(); ++i) out << (i ? "\t" : "") << fields[i].name;
        out << "\n";
        Row r;
        while (in->next(r)) {
            for (std::size_t i = 0; i < r.size(); ++i) {
                std::string t = valueToText(r[i]);
                // Tabs and newlines inside values become spaces, keeping one row per line and one
                // value per column.
                std::replace(t.begin(), t.end(), '\t', ' ');
                std::replace(t.begin(), t.end(), '\n', ' ');
                out << (i ? "\t" : "") << t;
            }
            out << "\n";
        }
        out.flush();
        // The stream state is checked after the flush so a write that failed part-way removes the
        // temporary file instead of renaming it.
        if (!out) {
            std::error_code ec;
            std::filesystem::remove(tmp, ec);
            fail(status::WriteFailed, path, "could not be written completely (disk full?)");
        }
    }
    std::error_code ec;
    // The rename puts the finished file over the destination; its error is reported with the
    // system's message.
    std::filesystem::rename(tmp, path, ec);
    if (ec) fail(status::WriteFailed, path, "cannot be replaced: " + ec.message());
}

// Copies a file-backed table to a file. A destination with no extension takes the source's:
// copying a ".db" table to "backup" writes "backup.db". A ".txt", ".csv" or ".tab" destination
// gets the tab-separated text of writeText, the ".csv" form included; any other extension must
// match the source's, so ".dbf" from a ".db" table fails.
Status copyTableImpl(DbHandle db, bool overwrite, const char* src, const char* driverType, const char* dst) {
    return guarded([&] {
        DbObject& d = handles().get(handles().dbs, db, "database");
        requireText(src, "the source table");
        requireText(dst, "the destination");
        const std::string from = tableNameFor(src, driverType);
        const std::string fromPath = d.db->tablePath(from);
        if (fromPath.empty()) fail(status::UnsupportedFormat, from, "only desktop tables can be copied to a file");
        if (!d.db->tableExists(from)) fail(status::NotFound, fromPath, "table not found");
        std::string to = dst;
        const std::string fromExt = lower(std::filesystem::path(fromPath).extension().string());
        std::string toExt = lower(std::filesystem::path(to).extension().string());
        if (toExt.empty()) {
            to += std::filesystem::path(fromPath).extension().string();
            toExt = fromExt;
        }
        std::error_code ec;
        // If the existence check itself fails, the error code is set and the destination is
        // treated as absent.
        if (std::filesystem::exists(to, ec) && !overwrite) fail(svcstatus::AlreadyExists, to, "the file already exists");
        if (toExt == ".txt" || toExt == ".csv" || toExt == ".tab") {
            writeText(*d.db, from, to);
            return;
        }
        if (toExt != fromExt)
            fail(status::InvalidArgument, to, "a copy keeps the table's kind (" + fromExt + "); name it so, or as .txt for text");
        engine::copyTable(fromPath, to);
    });
}

// "problems" and "keyviol": tables holding the rows a move set aside,
// every value as text and the reason. They live in the folder the caller
// names (the session's private directory when none); there a table of the
// same name takes the new rows after its own, so no earlier rows are lost.
// Rows of a protected table go to a table protected by the same password.
class SideTable {
public:
    struct Where {
        std::string folder;     // "" : the private directory, where a table of the name is replaced
        std::string password;   // the source's; "" none
        int codePage = 0;       // the source's (a protected table keeps its values as short texts in it)
    };
    // Nothing is opened here: the file is created on the first add, so a move with no rows set
    // aside makes no side table.
    SideTable(std::string name, const std::vector<FieldDef>& srcFields, Where where)
        : name_(std::move(name)), src_(srcFields), where_(std::move(where)) {}
    // The password copy is wiped first, before close can throw.
    ~SideTable() {
        std::fill(where_.password.begin(), where_.password.end(), '\0');
        try {
            close();
        } catch (...) {
            // close() is called on the normal road, where failures are reported.
        }
    }

    // Null values stay null, and bytes are kept as bytes unless the table is protected; every
    // other value is stored as text. Values missing at the end of a short row count as null, and
    // the reason is added as the last column.
    void add(const Row& row, const std::string& reason) {
        if (!writer_) open();
        Row out;
        for (std::size_t i = 0; i < src_.size(); ++i) {
            const Value& v = i < row.size() ? row[i] : Value{};
            if (isNull(v)) out.emplace_back();
            else if (std::holds_alternative<Bytes>(v) && !protected_()) out.emplace_back(v);
            else out.emplace_back(valueToText(v));
        }
        out.emplace_back(reason);
        writer_->append(out);
        ++given_;
    }
    // Rows of this move the table holds once closed.
    std::uint32_t close() {
        if (writer_) {
            auto w = std::move(writer_);
            try {
                w->close();
            } catch (const TargetFailed& e) {
                given_ = static_cast<std::uint32_t>(e.stored());
                throw EngineError(e.code(), e.what());
            }
        }
        return given_;
    }
    std::string path() const { return path_; }

private:
    bool protected_() const { return !where_.password.empty(); }

    void open() {
        // An empty name becomes "problems"; makeValidName then shapes it into a Paradox table
        // name.
        const std::string file = makeValidName("PARADOX", name_.empty() ? "problems" : name_, NameKind::Table, 0);
        const std::string folder = where_.folder.empty() ? privateDirectory() : where_.folder;
        path_ = (std::filesystem::path(folder) / (file + ".db")).string();
        OpenOptions o;
        o.password = where_.password;
        // An existing table is appended to only in a folder the caller named; otherwise a new
        // table is created at path_.
        if (!where_.folder.empty() && tableExists(path_, TableType::Paradox)) {
            writer_ = appendToTable(path_, TableType::Paradox, o);
            return;
        }
        std::vector<FieldDef> fields;
        std::vector<std::string> names;
        for (const auto& f : src_) {
            FieldDef d;
            std::string n = f.name.empty() ? "FIELD" : f.name;
            std::string base = n;
            // Names clashing without regard to case get a numbered suffix: a second "NAME" becomes
            // "NAME_1", and a long name is cut to 20 characters before the suffix.
            for (int k = 1; std::any_of(names.begin(), names.end(), [&](const std::string& t) { return sameNoCase(t, n); }); ++k)
                n = base.substr(0, 20) + "_" + std::to_string(k);
            names.push_back(n);
            d.name = n;
            const bool binary = f.type == FieldType::Blob || f.type == FieldType::Bytes || f.type == FieldType::OLE ||
                                f.type == FieldType::Graphic;
            // A protected table is written here without memo fields: its
            // values are texts of up to 255 bytes in the source's code page.
            if (protected_()) d.type = FieldType::Alpha, d.size = 255;
            else d.type = binary ? FieldType::Blob : FieldType::Memo, d.size = 40;
            fields.push_back(d);
        }
        FieldDef reason;
        reason.name = "Problem";
        // The reason column is "Problem", renamed "Problem_1", "Problem_2" and so on while a
        // source field already has that name.
        for (int k = 1; std::any_of(names.begin(), names.end(), [&](const std::string& t) { return sameNoCase(t, reason.name); }); ++k)
            reason.name = "Problem_" + std::to_string(k);
        reason.type = protected_() ? FieldType::Alpha : FieldType::Memo;
        reason.size = protected_() ? 255 : 80;
        fields.push_back(reason);
        CreateOptions opts;
        // The source's code page is used only for a protected table whose source reported a
        // positive code page; otherwise the fixed code page is used.
        opts.codePage = protected_() && where_.codePage > 0 ? where_.codePage : 65001;
        opts.blockSizeKb = 32;  // room for the rows of a large table
        opts.password = where_.password;
        engine::createTable(path_, TableType::Paradox, fields, opts);
        // The writer is opened with the same password the table was created with.
        writer_ = appendToTable(path_, TableType::Paradox, o);
    }

    std::string name_;
    std::vector<FieldDef> src_;
    Where where_;
    std::string path_;
    std::unique_ptr<RowWriter> writer_;
    // Rows handed to the writer so far, or the stored count a failed close reported.
    std::uint32_t given_ = 0;
};

// A failure of this kind from a writer is the target's as a whole: no
// later row would fare better.
bool targetWide(Status code) {
    // Every other failure code is treated as belonging to the single row.
    return code == status::WriteFailed || code == status::OpenFailed || code == status::ReadOnly || code == status::NotOpen;
}

// The password a protected Paradox source was opened with ("" none).
std::string sourcePassword(CursorObject& src) {
    // Only a Paradox table with a file can be protected here; anything else has no password.
    if (upper(src.driver) != "PARADOX") return {};
    const std::string path = src.db->db->tablePath(src.name);
    if (path.empty()) return {};
    try {
        std::ifstream file(path, std::ios::binary);
        // At most 64 KiB of the file is read for the header; a shorter file is cut to the bytes
        // actually read.
        std::vector<std::uint8_t> head(0x10000);
        file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
        head.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
        const paradox::Header h = paradox::parseHeader(head, path);
        // Each known password is tried by comparing its derived key with the header's; no match,
        // no key, or any EngineError while reading yields "".
        if (!h.cryptKey || !paradox::canReadProtected()) return {};
        for (const auto& p : passwords())
            if (paradox::passwordKey(p) == h.cryptKey) return p;
    } catch (const EngineError&) {
    }
    return {};
}

// Reads every row of the source cursor, converts the first fields by position to the target's
// types and appends them. Rows the reader, converter or writer refuses go to the problems or
// keyviol side table. The result is published while the move runs and written once more after it,
// whether it succeeded or failed.
Status batchMoveImpl(CursorHandle srcH, CursorHandle dstH, const BatchMoveOptions* optsIn, BatchMoveResult* result) {
    BatchMoveResult res;
    const Status code = guarded([&] {
        CursorObject& src = handles().get(handles().cursors, srcH, "source cursor");
        CursorObject& dst = handles().get(handles().cursors, dstH, "target cursor");
        if (&src == &dst) fail(status::InvalidArgument, src.name, "a table cannot be moved into itself");
        if (dst.readOnly) fail(status::ReadOnly, dst.name, "the target table was opened read-only");
        // A null options pointer means the defaults.
        const BatchMoveOptions opts = optsIn ? *optsIn : BatchMoveOptions{};
        if (result) *result = res;
        if (!opts.sideDirectory.empty()) {
            std::error_code ec;
            if (!std::filesystem::is_directory(opts.sideDirectory, ec))
                fail(status::NotFound, opts.sideDirectory, "the folder for the rows set aside does not exist");
        }

        // A stream is read once; a second move from the cursor reads the table again.
        std::unique_ptr<RowStream> in = std::move(src.stream);
        // Taking the stream leaves the cursor without one, so a later move reads the table anew.
        if (!in) in = src.db->db->readTable(src.name);
        // The writer is kept on the target cursor until finishWriter or a target-wide failure
        // takes it.
        if (!dst.writer) dst.writer = dst.db->db->appendTo(dst.name);
        const std::vector<FieldDef> srcFields = in->fields();
        const std::vector<FieldDef> dstFields = dst.writer->fields();
        // Fields are matched by position: extra source fields are dropped and extra target fields
        // are written as null.
        const std::size_t common = std::min(srcFields.size(), dstFields.size());
        // A SqlServer target passes -1 as the code page to convertValue; any other target passes
        // its cursor's code page.
        const int cp = dst.db->db->category() == DriverCategory::SqlServer ? -1 : dst.codePage;

        SideTable::Where where{opts.sideDirectory, sourcePassword(src), in->codePage()};
        SideTable problems(opts.problemTable, srcFields, where);
        SideTable keyviol(opts.keyViolTable, srcFields, where);
        // Both side tables have their own copy of where by now, so this local copy of the password
        // is wiped.
        std::fill(where.password.begin(), where.password.end(), '\0');
        auto publish = [&] {
            if (result) *result = res;
        };
        // A writer's RowsRefused carries rows it had already counted as moved, so each one is
        // taken back from moved: 10 moved with 2 refused leaves 8.
        auto setAside = [&](const RowsRefused& e) {
            for (const auto& r : e.rows()) {
                --res.moved;
                if (r.code == status::KeyViolation) {
                    keyviol.add(r.row, r.message);
                    ++res.keyViolations;
                } else {
                    problems.add(r.row, r.message);
                    ++res.problems;
                }
            }
            publish();
        };
        // The side tables are closed on every road; their true counts are
        // what the result says.
        auto closeSides = [&] {
            // Both side tables are closed even if the first fails. Each count becomes what its
            // table holds, or 0 if it failed. The first failing code and all messages are reported
            // after the counts are published.
            std::string failed;
            Status first = 0;
            for (auto* side : {&problems, &keyviol}) {
                try {
                    const std::uint32_t held = side->close();
                    (side == &problems ? res.problems : res.keyViolations) = held;
                } catch (const EngineError& e) {
                    if (!first) first = e.code();
                    failed += (failed.empty() ? "" : "; ") + std::string(e.what());
                    (side == &problems ? res.problems : res.keyViolations) = 0;
                }
            }
            publish();
            if (first) fail(first, {}, "the rows set aside could not be kept: " + failed);
        };
        // On a road that already carries a failure, that failure is the one told.
        auto closeSidesQuietly = [&] {
            try {
                closeSides();
            } catch (...) {
            }
        };
        // The target failed as a whole: what it holds is counted, the rows
        // it refused before are set aside, and the move stops with the cause.
        auto targetFailed = [&](const TargetFailed& e) {
            // The writer leaves the cursor here so that later cleanup finds none to close.
            auto writer = std::move(dst.writer);
            try {
                setAside(e);
            } catch (...) {
            }
            // The target's own stored count replaces the running count.
            res.moved = static_cast<std::uint32_t>(e.stored());
            res.targetFailed = true;
            // A writer that kept the rows taken (a full table) writes them
            // now; one that took back what it wrote has nothing left to do.
            if (writer) {
                try {
                    writer->close();
                } catch (const TargetFailed& late) {
                    res.moved = static_cast<std::uint32_t>(late.stored());
                } catch (const RowsRefused& refused) {
                    try {
                        setAside(refused);
                    } catch (...) {
                    }
                } catch (...) {
                }
            }
            publish();
            closeSidesQuietly();
            throw EngineError(e.code(), e.what());
        };
        auto finishWriter = [&] {
            // Clearing the cursor's writer first makes a second call do nothing.
            auto writer = std::move(dst.writer);
            if (!writer) return;
            try {
                writer->close();
            } catch (const TargetFailed& e) {
                targetFailed(e);
            } catch (const RowsRefused& e) {
                setAside(e);
            } catch (const EngineError& e) {
                // Only a target-wide failure marks the result; any other error is rethrown
                // unmarked.
                if (!targetWide(e.code())) throw;
                res.targetFailed = true;
                publish();
                throw;
            }
        };
        // A move that stops early (a read error of the source, an abort on
        // a problem row) still writes the rows it gave and sets aside the
        // ones refused.
        auto stopEarly = [&] {
            // Must run inside a catch handler: the final throw rethrows the exception being
            // handled.
            try {
                finishWriter();
            } catch (...) {
            }
            closeSidesQuietly();
            throw;
        };

        Row row;
        // Sized once to the target and refilled for each row.
        Row converted(dstFields.size());
        std::string why;
        std::uint32_t read = 0;
        try {
            for (;;) {
                // A limit of 0 means no limit. Unreadable records count toward the limit as rows
                // read.
                if (opts.recordLimit != 0 && read >= opts.recordLimit) break;
                try {
                    if (!in->next(row)) break;
                } catch (const RowsRefused& e) {
                    // A record the source could not read costs that row only.
                    ++read;
                    for (const auto& r : e.rows()) {
                        problems.add(r.row, r.message);
                        ++res.problems;
                    }
                    publish();
                    if (opts.abortOnFirstProblem) fail(status::InvalidArgument, src.name, std::string("the move stopped at a problem row: ") + e.what());
                    continue;
                }
                ++read;
                bool ok = true;
                // Conversion stops at the first field that fails, and the reason is prefixed with
                // that target field's name.
                for (std::size_t i = 0; i < common && ok; ++i) {
                    const Value& v = i < row.size() ? row[i] : Value{};
                    if (!convertValue(v, dstFields[i], cp, converted[i], why)) {
                        why = dstFields[i].name + ": " + why;
                        ok = false;
                    }
                }
                for (std::size_t i = common; i < dstFields.size(); ++i) converted[i] = std::monostate{};
                if (ok) {
                    try {
                        dst.writer->append(converted);
                        ++res.moved;
                        continue;
                    } catch (const TargetFailed& e) {
                        targetFailed(e);
                    } catch (const RowsRefused& e) {
                        ++res.moved;  // this row went in; the refused ones came before it
                        setAside(e);
                        continue;
                    } catch (const EngineError& e) {
                        if (targetWide(e.code())) {
                            // A writer that cannot tell what it kept: what it
                            // was given is what it may hold.
                            res.targetFailed = true;
                            publish();
                            throw;
                        }
                        // A key violation of this row alone goes to keyviol; with
                        // abortOnKeyViolation the move then stops with that error.
                        if (e.code() == status::KeyViolation) {
                            keyviol.add(row, e.what());
                            ++res.keyViolations;
                            publish();
                            if (opts.abortOnKeyViolation) throw;
                            continue;
                        }
                        // Any other single-row error falls through to the problems table below.
                        why = e.what();
                    }
                }
                problems.add(row, why);
                ++res.problems;
                publish();
                if (opts.abortOnFirstProblem) fail(status::InvalidArgument, dst.name, "the move stopped at a problem row: " + why);
            }
        } catch (const EngineError&) {
            // Once the target has failed as a whole, its writer is discarded without closing,
            // since targetFailed already closed it or the writer reported a failure of the whole
            // target.
            if (res.targetFailed) {
                dst.writer.reset();
                closeSidesQuietly();
                throw;
            }
            // Otherwise the rows already given are written and the caught error is rethrown.
            stopEarly();
        }
        // The rows are in the table when the move returns.
        try {
            finishWriter();
        } catch (...) {
            closeSidesQuietly();
            throw;
        }
        // A side table that cannot be closed fails the move, even though the moved rows are
        // already in the target.
        closeSides();
    });
    // Written after guarded returns as well, so a failed move still reports its counts.
    if (result) *result = res;
    return code;
}
}  // namespace

// Each entry point forwards to its implementation in this file.
Status createTableEntry(DbHandle db, bool overwrite, const TableCreateDesc* desc) { return createTableImpl(db, overwrite, desc); }
Status deleteTableEntry(DbHandle db, const char* name, const char* driverType) { return deleteTableImpl(db, name, driverType); }
Status addIndexEntry(DbHandle db, CursorHandle cur, const char* name, const char* driverType, const IndexDesc* index,
                     const char* keyViolTable) {
    return addIndexImpl(db, cur, name, driverType, index, keyViolTable);
}
Status restructureEntry(DbHandle db, const TableCreateDesc* changes) { return restructureImpl(db, changes); }
Status copyTableEntry(DbHandle db, bool overwrite, const char* src, const char* driverType, const char* dst) {
    return copyTableImpl(db, overwrite, src, driverType, dst);
}
Status batchMoveEntry(CursorHandle src, CursorHandle dst, const BatchMoveOptions* opts, BatchMoveResult* result) {
    return batchMoveImpl(src, dst, opts, result);
}

}  // namespace engine::services
