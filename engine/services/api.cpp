// The entry points: handles, databases, cursors and their descriptions,
// lists, drivers, properties and language drivers.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <variant>

#include "engine/codepage.h"
#include "engine/config.h"
#include "engine/services/objects.h"
#include "engine/session.h"

namespace engine::services {

using namespace detail;

// Copies src into a fixed buffer of size bytes, cutting it to at most size - 1 bytes and filling
// every byte after the text with zeros, so the result is always terminated. A null dst or a size
// of 0 writes nothing. When the text is cut, the cut moves back to the start of a UTF-8 character.
// For example, "abcé" (é is the two bytes C3 A9) into 5 bytes: n starts at 4, src[4] is A9, a
// continuation byte, so n becomes 3; C3 is a lead byte, so "abc" is copied and 2 zero bytes
// follow.
void copyText(char* dst, std::size_t size, std::string_view src) {
    if (!dst || size == 0) return;
    std::size_t n = std::min(src.size(), size - 1);
    if (n < src.size())
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
    std::memcpy(dst, src.data(), n);
    std::memset(dst + n, 0, size - n);
}

namespace detail {
namespace {
// The last error is kept per thread, so callers on different threads each read their own status
// and message.
thread_local std::string t_lastError;
thread_local Status t_lastStatus = 0;
}  // namespace

// Records the status and message that lastErrorMessage and check read back on this thread.
void setLastError(Status code, std::string message) {
    t_lastStatus = code;
    t_lastError = std::move(message);
}
// Status 0 means no error, which makes lastErrorMessage return an empty string.
void clearLastError() {
    t_lastStatus = 0;
    t_lastError.clear();
}

// A single registry of open handles for the whole process, built on first use; the function-local
// static is initialised once even when threads race to reach it.
Handles& handles() {
    static Handles h;
    return h;
}

// Adds the driver's first extension to a bare table name. A null or empty driver type, an unknown
// driver, or a name whose lower-cased extension is listed by any driver leaves the name as it is.
// For example, "cust" with a driver whose first extension is ".db" becomes "cust.db", while
// "cust.db" is returned unchanged. The driver needs at least one extension, because front() is
// read.
std::string tableNameFor(const std::string& name, const char* driverType) {
    if (!driverType || !*driverType) return name;
    const Driver* d = fileDriver(driverType);
    if (!d) return name;
    const std::string ext = lower(std::filesystem::path(name).extension().string());
    for (const Driver* any : drivers())
        if (std::find(any->extensions.begin(), any->extensions.end(), ext) != any->extensions.end()) return name;
    return name + d->extensions.front();
}

// Drops everything up to the last slash or backslash, so both separators work: "D:\\DATA\\CUST.DB"
// becomes "CUST.DB". A name without a separator is returned whole.
std::string baseName(std::string s) {
    const auto slash = s.find_last_of("/\\");
    if (slash != std::string::npos) s.erase(0, slash + 1);
    return s;
}

// Only a null pointer is refused; an empty string passes this check.
void requireText(const char* s, const char* what) {
    if (!s) fail(status::InvalidArgument, {}, std::string(what) + " is missing");
}

}  // namespace detail

// The table is described once per cursor and the result is cached in description_. Later calls
// reuse it even if the table changes while the cursor is open. indexes() and valChecks() read from
// the same cache.
const Database::TableDescription& CursorObject::description() {
    if (!description_) description_ = db->db->describeTable(name);
    return *description_;
}
const std::vector<IndexDef>& CursorObject::indexes() { return description().indexes; }
const std::vector<ValCheck>& CursorObject::valChecks() { return description().valChecks; }
namespace {
// Declared here because links() uses it before its definition further down.
std::vector<LinkDesc> collectLinks(CursorObject& c, const std::vector<RefLink>& own);
}
// Built once, on first call: the cursor's own links plus the links that other tables in the
// database hold towards it. The scan over all tables therefore costs only on the first call.
const std::vector<LinkDesc>& CursorObject::links() {
    if (!links_) links_ = collectLinks(*this, description().links);
    return *links_;
}

namespace {


// ---- Session and databases ------------------------------------------------

// Writes what a read-write cursor still holds. Rows a server refuses only
// now (a batching writer learns of them late) are not in the table: the
// error says how many and why, so none is lost without a word.
void closeWriter(CursorObject& cur) {
    // A cursor without a writer (read-only, or already flushed) has nothing left to write.
    if (!cur.writer) return;
    // The writer is moved out before close(), so the cursor no longer holds it even when close
    // throws, and a second call returns at once.
    auto writer = std::move(cur.writer);
    try {
        writer->close();
    } catch (const RowsRefused& e) {
        // Exceptions other than RowsRefused pass through unchanged. For 3 refused rows on table
        // "orders" the message reads "orders: 3 rows were refused by the server and not stored
        // (...)", where the text in brackets is the first row's message.
        const auto& rows = e.rows();
        std::string m = cur.name + ": " + std::to_string(rows.size()) + (rows.size() == 1 ? " row was" : " rows were") +
                        " refused by the server and not stored";
        if (!rows.empty()) m += " (" + rows.front().message + ")";
        throw EngineError(e.code(), m);
    }
}

// Opens an alias by name or, when no alias of that name exists, a folder of desktop tables. An
// alias wins over a folder of the same name. An alias without TYPE, or with an empty one, opens as
// STANDARD. A folder is passed to the driver as PATH.
Status openDatabaseImpl(const char* aliasOrFolder, const PasswordPrompt* prompt, DbHandle* out) {
    return guarded([&] {
        requireText(aliasOrFolder, "the alias or folder name");
        // *out is nulled before any work, so a failed open leaves the caller with a null handle.
        if (!out) fail(status::InvalidArgument, {}, "no place for the database handle");
        *out = nullptr;
        const std::string name = aliasOrFolder;
        std::optional<std::map<std::string, std::string>> params;
        {
            // The lock covers only the read of the session configuration; the parameters are
            // copied out so the lock is not held while the database opens and perhaps asks for a
            // password.
            std::lock_guard lock(sessionConfigMutex());
            params = aliasParams(sessionConfig(), name);
        }
        auto obj = std::make_unique<DbObject>();
        obj->name = name;
        DatabaseParams p;
        if (params) {
            p = *params;
            // count() is checked before p["TYPE"] because operator[] would insert an empty TYPE
            // into the map.
            obj->dbType = upper(p.count("TYPE") ? p["TYPE"] : "STANDARD");
            if (obj->dbType.empty()) obj->dbType = "STANDARD";
            obj->alias = true;
        } else {
            std::error_code ec;
            // The error_code overload reports a path that cannot be inspected as not being a
            // directory, rather than throwing.
            if (!std::filesystem::is_directory(name, ec)) fail(status::NotFound, name, "no alias and no folder of this name");
            obj->dbType = "STANDARD";
            p["PATH"] = name;
        }
        // A null prompt becomes a default-constructed PasswordPrompt.
        obj->db = engine::openDatabase(obj->dbType, p, prompt ? *prompt : PasswordPrompt{});
        *out = handles().add(handles().dbs, std::move(obj));
    });
}

// The handle leaves the registry and is nulled before any cursor is flushed, so it is gone even
// when flushing fails.
Status closeDatabaseImpl(DbHandle* db) {
    return guarded([&] {
        if (!db) fail(status::InvalidArgument, {}, "no database handle");
        auto obj = handles().take(handles().dbs, *db, "database");
        *db = nullptr;
        // Its cursors close with it; what they still had to write is written,
        // and rows a server refused then are named, never dropped unsaid.
        std::string errors;
        // Every cursor is closed even after one fails. The first failure's status is kept, and all
        // messages are joined with "; ", giving one error for the whole close.
        Status firstCode = 0;
        for (auto& cur : handles().takeCursorsOf(obj.get())) {
            try {
                closeWriter(*cur);
            } catch (const EngineError& e) {
                if (!firstCode) firstCode = e.code();
                errors += (errors.empty() ? "" : "; ") + std::string(e.what());
            }
        }
        // Thrown only after every cursor has been handled.
        if (firstCode) throw EngineError(firstCode, errors);
    });
}

// The password must be present; an empty string passes through to engine::addPassword.
Status addPasswordImpl(const char* password) {
    return guarded([&] {
        requireText(password, "the password");
        engine::addPassword(password);
    });
}

// Lists each alias name with its type, upper-cased, with STANDARD for a missing or empty TYPE.
// Names and types longer than the record fields are cut by copyText.
Status openAliasListImpl(ListHandle* out) {
    return guarded([&] {
        auto list = std::make_unique<ListObject>();
        std::vector<NameRecord> recs;
        // The lock is held for the whole loop, because aliasNames and aliasParams both read the
        // shared configuration.
        std::lock_guard lock(sessionConfigMutex());
        for (const auto& a : aliasNames(sessionConfig())) {
            NameRecord r;
            copyText(r.name, sizeof r.name, a);
            auto p = aliasParams(sessionConfig(), a);
            std::string type = p && p->count("TYPE") ? upper((*p)["TYPE"]) : "STANDARD";
            copyText(r.type, sizeof r.type, type.empty() ? "STANDARD" : type);
            recs.push_back(r);
        }
        list->records = std::move(recs);
        *out = handles().add(handles().lists, std::move(list));
    });
}

// One record per table the database names, each carrying the driver name that tableDriver reports
// for it.
Status openTableListImpl(DbHandle db, ListHandle* out) {
    return guarded([&] {
        DbObject& d = handles().get(handles().dbs, db, "database");
        auto list = std::make_unique<ListObject>();
        std::vector<NameRecord> recs;
        for (const auto& n : d.db->tableNames()) {
            NameRecord r;
            copyText(r.name, sizeof r.name, n);
            copyText(r.type, sizeof r.type, d.db->tableDriver(n));
            recs.push_back(r);
        }
        list->records = std::move(recs);
        *out = handles().add(handles().lists, std::move(list));
    });
}

// ---- Cursors ----------------------------------------------------------------

Status openTableImpl(DbHandle db, const char* name, const char* driverType, const char* indexName, std::uint16_t indexId,
                     OpenMode mode, ShareMode share, bool translate, bool unidirectional, CursorHandle* out) {
    (void)indexName, (void)indexId, (void)share, (void)translate;
    // indexName, indexId, share and translate are taken but not used. Only OpenMode::ReadOnly
    // gives a reading stream. Every other mode opens a writer that appends, and such a cursor
    // leaves rowCount as it was built.
    return guarded([&] {
        if (!out) fail(status::InvalidArgument, {}, "no place for the cursor handle");
        *out = nullptr;
        DbObject& d = handles().get(handles().dbs, db, "database");
        requireText(name, "the table name");
        auto cur = std::make_unique<CursorObject>();
        cur->db = &d;
        // The name first gains the driver's extension if it lacks one. Then, when the database
        // maps it to a file, the name becomes that file's base name, which properties, links and
        // errors use from here on.
        cur->name = tableNameFor(name, driverType);
        // A desktop table is known by its file's own name from here on.
        if (const std::string path = d.db->tablePath(cur->name); !path.empty()) cur->name = baseName(path);
        cur->readOnly = mode == OpenMode::ReadOnly;
        cur->unidirectional = unidirectional;
        // Existence is checked before a stream or writer is made, so a missing table is reported
        // as NotFound with its resolved name.
        if (!d.db->tableExists(cur->name)) fail(status::NotFound, cur->name, "table not found");
        if (cur->readOnly) {
            cur->stream = d.db->readTable(cur->name);
            cur->fields = cur->stream->fields();
            // The count is the stream's hint, and it is what getCursorProps reports as the record
            // count.
            cur->rowCount = cur->stream->rowCountHint();
            cur->codePage = cur->stream->codePage();
        } else {
            cur->writer = d.db->appendTo(cur->name);
            cur->fields = cur->writer->fields();
            cur->codePage = languageDriverCodePage(d.db->languageDriver());
            // A desktop table keeps its text in its own code page, whatever the folder's.
            if (const std::string path = d.db->tablePath(cur->name); !path.empty()) {
                try {
                    // The table file is opened a second time only to read its code page. If that
                    // fails, the code page of the database's language driver stays.
                    cur->codePage = streamTable(path)->codePage();
                } catch (const EngineError&) {
                    // The folder's code page stands.
                }
            }
        }
        // The driver name is used by the properties, the field descriptions and the dBASE tag
        // names.
        cur->driver = d.db->tableDriver(cur->name);
        *out = handles().add(handles().cursors, std::move(cur));
    });
}

// The first call reads the table's description and scans every table for links (through indexes(),
// valChecks() and links()), so it can cost more than later calls.
Status getCursorPropsImpl(CursorHandle cur, CursorProps* out) {
    return guarded([&] {
        CursorObject& c = handles().get(handles().cursors, cur, "cursor");
        if (!out) fail(status::InvalidArgument, {}, "no place for the cursor properties");
        CursorProps p;
        copyText(p.tableName, sizeof p.tableName, baseName(c.name));
        copyText(p.tableType, sizeof p.tableType, c.driver);
        p.fieldCount = static_cast<std::uint16_t>(c.fields.size());
        p.indexCount = static_cast<std::uint16_t>(c.indexes().size());
        p.valCheckCount = static_cast<std::uint16_t>(c.valChecks().size());
        p.linkCount = static_cast<std::uint16_t>(c.links().size());
        copyText(p.langDriver, sizeof p.langDriver,
                 c.codePage > 0 ? languageDriverName(c.codePage) : c.db->db->languageDriver());
        // Counts above 32 bits are clamped: 5,000,000,000 rows are reported as 4294967295.
        p.recordCount = static_cast<std::uint32_t>(std::min<std::size_t>(c.rowCount, 0xFFFFFFFFu));
        p.unidirectional = c.unidirectional;
        p.readOnly = c.readOnly;
        *out = p;
    });
}

// out must have room for one FieldDesc per field, the count that getCursorProps gives, because
// std::copy writes them all. Field numbers start at 1.
Status getFieldDescsImpl(CursorHandle cur, FieldDesc* out) {
    return guarded([&] {
        CursorObject& c = handles().get(handles().cursors, cur, "cursor");
        if (!out) fail(status::InvalidArgument, {}, "no place for the field descriptions");
        std::vector<FieldDesc> descs;
        for (std::size_t i = 0; i < c.fields.size(); ++i)
            descs.push_back(describeField(c.fields[i], c.driver, static_cast<std::uint16_t>(i + 1)));
        layOut(descs.data(), descs.size());
        std::copy(descs.begin(), descs.end(), out);
    });
}

// The field's number counting from 1, matched without regard to case; with duplicate names the
// first one wins. 0 means no field of that name.
std::uint16_t fieldNumber(const std::vector<FieldDef>& fields, const std::string& name) {
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (sameNoCase(fields[i].name, name)) return static_cast<std::uint16_t>(i + 1);
    return 0;
}

template <class T>
const T& nth(const std::vector<T>& v, std::uint16_t n, const std::string& table, const char* what) {
    if (n < 1 || n > v.size())
        fail(status::InvalidArgument, table,
             std::string("there is no ") + what + " number " + std::to_string(n) + " (" + std::to_string(v.size()) + ")");
    return v[n - 1];
}

// Describes index n, counting from 1, while indexId is counted from 0 (n - 1). Key field names
// that do not match a field give key number 0.
Status getIndexDescImpl(CursorHandle cur, std::uint16_t n, IndexDesc* out) {
    return guarded([&] {
        CursorObject& c = handles().get(handles().cursors, cur, "cursor");
        if (!out) fail(status::InvalidArgument, {}, "no place for the index description");
        const IndexDef& ix = nth(c.indexes(), n, c.name, "index");
        IndexDesc d;
        d.indexId = static_cast<std::uint16_t>(n - 1);
        // Only tables of the dBASE driver, compared in upper case, also get the index name as the
        // tag name.
        const bool tags = upper(c.driver) == "DBASE";
        copyText(d.name, sizeof d.name, ix.name);
        if (tags) copyText(d.tagName, sizeof d.tagName, ix.name);
        d.primary = ix.primary;
        d.unique = ix.unique;
        d.descending = ix.descending;
        d.maintained = ix.maintained;
        d.caseInsensitive = ix.caseInsensitive;
        d.expression = !ix.expression.empty();
        d.subset = !ix.filter.empty();
        copyText(d.keyExpression, sizeof d.keyExpression, ix.expression);
        copyText(d.keyCondition, sizeof d.keyCondition, ix.filter);
        // The count is checked before keyFields is written, so the loop below cannot run past
        // kMaxKeyFields entries.
        if (ix.fields.size() > kMaxKeyFields)
            fail(status::Corrupt, c.name, "index \"" + ix.name + "\" has more than 16 key fields");
        // An expression index reports one key field and leaves keyFields as IndexDesc was built;
        // its key is the text in keyExpression.
        if (d.expression) {
            d.keyFieldCount = 1;
        } else {
            d.keyFieldCount = static_cast<std::uint16_t>(ix.fields.size());
            for (std::size_t k = 0; k < ix.fields.size(); ++k) d.keyFields[k] = fieldNumber(c.fields, ix.fields[k]);
        }
        *out = d;
    });
}

Status getValCheckDescImpl(CursorHandle cur, std::uint16_t n, ValCheckDesc* out) {
    return guarded([&] {
        CursorObject& c = handles().get(handles().cursors, cur, "cursor");
        if (!out) fail(status::InvalidArgument, {}, "no place for the value check");
        const ValCheck& v = nth(c.valChecks(), n, c.name, "value check");
        ValCheckDesc d;
        // A check without a field, or whose field name matches none, gets field number 0.
        d.fieldNum = v.field.empty() ? 0 : fieldNumber(c.fields, v.field);
        d.required = v.required;
        // The has-flags come from the null-ness of each value, while the values are copied
        // whatever they hold.
        d.hasMinimum = !isNull(v.minimum);
        d.hasMaximum = !isNull(v.maximum);
        d.hasDefault = !isNull(v.defaultValue);
        d.minimum = v.minimum;
        d.maximum = v.maximum;
        d.defaultValue = v.defaultValue;
        copyText(d.picture, sizeof d.picture, v.picture);
        // Lookup kind: 0 none, else 1 + the lookup's flags.
        d.lookupKind = v.lookupTable.empty() ? 0 : static_cast<std::uint16_t>(1 + v.lookupFlags);
        copyText(d.lookupTable, sizeof d.lookupTable, v.lookupTable);
        *out = d;
    });
}

// Whether a link's stored master name ("D:\\DATA\\CUST.DB", "cust.db",
// "cust") names the table file `file`: by the file name, or by the name
// without extension when either lacks one.
bool namesTable(const std::string& stored, const std::string& file) {
    // Names are compared in lower case after dropping any folder. When both have a dot the whole
    // names must match; otherwise each is cut at its first dot, where substr(0, npos) keeps a name
    // without a dot whole. So "D:\\DATA\\CUST.DB" names "cust.db", and "cust" names "cust.db".
    const std::string a = lower(baseName(stored)), b = lower(baseName(file));
    const auto da = a.find('.'), db = b.find('.');
    if (da != std::string::npos && db != std::string::npos) return a == b;
    return a.substr(0, da) == b.substr(0, db);
}

// Builds the link as seen from its dependent table. Own key names are resolved against own, master
// key names against master; an empty master list gives 0 for each of them.
LinkDesc dependentLink(const RefLink& l, std::uint16_t n, const std::vector<FieldDef>& own,
                       const std::vector<FieldDef>& master, const std::string& table) {
    // Both key lists are checked before the fixed key arrays are written.
    if (l.fields.size() > kMaxKeyFields || l.masterFields.size() > kMaxKeyFields)
        fail(status::Corrupt, table, "link \"" + l.name + "\" has more than 16 key fields");
    LinkDesc d;
    d.linkNum = n;
    copyText(d.name, sizeof d.name, l.name);
    d.kind = LinkKind::Dependent;
    copyText(d.linkedTable, sizeof d.linkedTable, l.masterTable);
    // Only Cascade is kept; every other update rule is reported as Restrict.
    d.modifyRule = l.updateRule == RefUpdateRule::Cascade ? LinkRule::Cascade : LinkRule::Restrict;
    d.keyFieldCount = static_cast<std::uint16_t>(l.fields.size());
    for (std::size_t k = 0; k < l.fields.size(); ++k) d.thisKeys[k] = fieldNumber(own, l.fields[k]);
    for (std::size_t k = 0; k < l.masterFields.size(); ++k) d.otherKeys[k] = fieldNumber(master, l.masterFields[k]);
    return d;
}

// A link stored in the dependent table is reported on both of its tables:
// on the dependent as its own, on the master (found among the tables of the
// same database, named as the engine names a link's master: by its file)
// as a master link whose keys are turned round.
std::vector<LinkDesc> collectLinks(CursorObject& c, const std::vector<RefLink>& own) {
    // The table's own links come first, numbered from 1; the master links found in other tables
    // follow, with numbers going on from there.
    Database& db = *c.db->db;
    std::vector<LinkDesc> out;
    for (const RefLink& l : own) {
        std::vector<FieldDef> masterFields;
        try {
            // The master is looked up by the stored name without its folder. If it cannot be read,
            // masterFields stays empty and every master key number is 0.
            masterFields = db.tableFields(baseName(l.masterTable));
        } catch (const EngineError&) {
            // A master elsewhere: its numbers stay 0; the wizard checks links by name.
        }
        out.push_back(dependentLink(l, static_cast<std::uint16_t>(out.size() + 1), c.fields, masterFields, c.name));
    }
    const std::string ownPath = db.tablePath(c.name);
    // Other tables' stored master names are matched against this table's file path when it has
    // one, otherwise against its name.
    const std::string self = ownPath.empty() ? c.name : ownPath;
    for (const std::string& other : db.tableNames()) {
        std::vector<RefLink> theirs;
        std::vector<FieldDef> theirFields;
        try {
            theirs = db.tableLinks(other);
            // Tables with no links are skipped before their fields are read.
            if (theirs.empty()) continue;
            theirFields = db.tableFields(other);
        } catch (const EngineError&) {
            continue;  // a neighbour that cannot be read holds no link this table can see
        }
        for (const RefLink& l : theirs) {
            if (!namesTable(l.masterTable, self)) continue;
            // The neighbour's link is first built as it sees it, with the neighbour as dependent
            // and this table as master. Its keys are then swapped so thisKeys refer to this
            // table's fields. keyFieldCount stays the dependent's count.
            LinkDesc d = dependentLink(l, 0, theirFields, c.fields, other);
            LinkDesc m = d;
            m.linkNum = static_cast<std::uint16_t>(out.size() + 1);
            m.kind = LinkKind::Master;
            const std::string path = db.tablePath(other);
            // The dependent is named by its file path when it has one, so the caller can open it.
            copyText(m.linkedTable, sizeof m.linkedTable, path.empty() ? other : path);
            std::copy(std::begin(d.otherKeys), std::end(d.otherKeys), std::begin(m.thisKeys));
            std::copy(std::begin(d.thisKeys), std::end(d.thisKeys), std::begin(m.otherKeys));
            out.push_back(m);
        }
    }
    return out;
}

// The first call on a cursor runs the full link scan through links().
Status getLinkDescImpl(CursorHandle cur, std::uint16_t n, LinkDesc* out) {
    return guarded([&] {
        CursorObject& c = handles().get(handles().cursors, cur, "cursor");
        if (!out) fail(status::InvalidArgument, {}, "no place for the link description");
        *out = nth(c.links(), n, c.name, "link");
    });
}

// The handle leaves the registry and is nulled before the flush, so a cursor whose pending rows
// are refused is still closed, and the refusal comes back as its error.
Status closeCursorImpl(CursorHandle* cur) {
    return guarded([&] {
        if (!cur) fail(status::InvalidArgument, {}, "no cursor handle");
        std::unique_ptr<CursorObject> obj = handles().take(handles().cursors, *cur, "cursor");
        *cur = nullptr;
        closeWriter(*obj);
    });
}

// ---- Lists ------------------------------------------------------------------

template <class R>
bool copyNext(ListObject& l, void* record, std::size_t size) {
    // The records are a variant over several record types. get_if gives null when the list holds
    // another type, and the false result lets getNextRecord try the next type.
    auto* v = std::get_if<std::vector<R>>(&l.records);
    if (!v) return false;
    // size must be exactly sizeof(R), so the caller's buffer is the record type the list holds.
    if (size != sizeof(R)) fail(status::InvalidArgument, {}, "the record given does not match the list's records");
    if (l.pos >= v->size()) fail(svcstatus::EndOfList, l.node, "no further record in the list");
    *static_cast<R*>(record) = (*v)[l.pos++];
    return true;
}

// Tries each record type in turn; the one the list holds copies the next record or reports
// EndOfList.
Status getNextRecordImpl(ListHandle list, void* record, std::size_t size) {
    return guarded([&] {
        ListObject& l = handles().get(handles().lists, list, "list");
        if (!record) fail(status::InvalidArgument, {}, "no place for the record");
        if (copyNext<ConfigRecord>(l, record, size) || copyNext<NameRecord>(l, record, size) ||
            copyNext<TableTypeDesc>(l, record, size) || copyNext<FieldTypeDesc>(l, record, size))
            return;
        fail(status::InvalidArgument, {}, "the list holds no records");
    });
}

// Changes the value of the record last fetched, at pos - 1, and writes it to the session
// configuration file. The name comes from the list's current record; only the value is taken from
// the record given.
Status modifyRecordImpl(ListHandle list, const void* record, std::size_t size) {
    return guarded([&] {
        ListObject& l = handles().get(handles().lists, list, "list");
        auto* v = std::get_if<std::vector<ConfigRecord>>(&l.records);
        if (!v) fail(status::ReadOnly, {}, "only configuration lists can be changed");
        if (!record || size != sizeof(ConfigRecord))
            fail(status::InvalidArgument, {}, "the record given does not match the list's records");
        if (l.pos == 0) fail(status::InvalidArgument, l.node, "no current record: fetch one first");
        ConfigRecord& current = (*v)[l.pos - 1];
        const auto& rec = *static_cast<const ConfigRecord*>(record);
        // strnlen bounds the read, so a value that fills its field without a terminator is still
        // read safely.
        const std::string value(rec.value, strnlen(rec.value, sizeof rec.value));
        std::lock_guard lock(sessionConfigMutex());
        ConfigTree& tree = sessionConfig();
        const auto old = tree.value(l.node, current.name);
        tree.setValue(l.node, current.name, value);
        try {
            // If saving fails, the tree gets its old value back before the error goes on. A value
            // that did not exist before comes back as an empty string.
            saveSessionConfig();
        } catch (...) {
            // Not kept in the file: not kept at all.
            tree.setValue(l.node, current.name, old.value_or(""));
            throw;
        }
        // The list's own copy changes only once the save has succeeded.
        copyText(current.value, sizeof current.value, value);
    });
}

Status closeListImpl(ListHandle* list) {
    return guarded([&] {
        if (!list) fail(status::InvalidArgument, {}, "no list handle");
        // The handle is removed from the registry and then nulled for the caller.
        handles().remove(handles().lists, *list, "list");
        *list = nullptr;
    });
}

// The node path is made canonical, then the values under it are copied while the lock is held.
// Later changes to the configuration do not reach this list, except those made through
// modifyRecord on it.
Status openConfigListImpl(const char* nodePath, ListHandle* out) {
    return guarded([&] {
        requireText(nodePath, "the node path");
        if (!out) fail(status::InvalidArgument, {}, "no place for the list handle");
        auto list = std::make_unique<ListObject>();
        list->node = canonicalNode(nodePath);
        std::vector<ConfigRecord> recs;
        {
            std::lock_guard lock(sessionConfigMutex());
            const ConfigTree& tree = sessionConfig();
            if (!tree.hasNode(list->node)) fail(status::NotFound, list->node, "no such configuration node");
            for (const auto& [k, v] : tree.values(list->node)) {
                ConfigRecord r;
                copyText(r.name, sizeof r.name, k);
                copyText(r.value, sizeof r.value, v);
                recs.push_back(r);
            }
        }
        list->records = std::move(recs);
        *out = handles().add(handles().lists, std::move(list));
    });
}

// ---- Drivers, aliases and types ---------------------------------------------

Status getDriverDescImpl(const char* driver, DriverDesc* out) {
    // The driver is looked up in order: a file driver gives a Desktop category; a database type
    // with type info, other than STANDARD, gives its description and category; any other known
    // driver, except STANDARD, is reported as a SqlServer with an empty description. Anything else
    // is NotFound.
    return guarded([&] {
        requireText(driver, "the driver name");
        if (!out) fail(status::InvalidArgument, {}, "no place for the driver description");
        const std::string key = driverKey(driver);
        DriverDesc d;
        if (const Driver* f = fileDriver(key)) {
            copyText(d.name, sizeof d.name, f->name);
            copyText(d.description, sizeof d.description, f->name + " tables");
            d.category = DriverCategoryCode::Desktop;
        } else if (auto info = databaseTypeInfo(key); info && key != "STANDARD") {
            copyText(d.name, sizeof d.name, key);
            copyText(d.description, sizeof d.description, info->description);
            d.category = static_cast<DriverCategoryCode>(info->category);
        } else if (driverKnown(key) && key != "STANDARD") {
            copyText(d.name, sizeof d.name, key);
            d.category = DriverCategoryCode::SqlServer;
        } else {
            fail(status::NotFound, key, "no such driver on this system");
        }
        *out = d;
    });
}

// The alias name is reported in upper case. A missing or empty TYPE is STANDARD, and a missing
// PATH is an empty path.
Status getDatabaseDescImpl(const char* alias, DatabaseDesc* out) {
    return guarded([&] {
        requireText(alias, "the alias name");
        if (!out) fail(status::InvalidArgument, {}, "no place for the alias description");
        std::optional<std::map<std::string, std::string>> p;
        {
            std::lock_guard lock(sessionConfigMutex());
            p = aliasParams(sessionConfig(), alias);
        }
        if (!p) fail(status::NotFound, alias, "no such alias");
        DatabaseDesc d;
        copyText(d.name, sizeof d.name, upper(alias));
        std::string type = p->count("TYPE") ? upper((*p)["TYPE"]) : "";
        if (type.empty()) type = "STANDARD";
        copyText(d.dbType, sizeof d.dbType, type);
        copyText(d.path, sizeof d.path, p->count("PATH") ? (*p)["PATH"] : "");
        copyText(d.description, sizeof d.description, type == "STANDARD" ? "Folder of desktop tables" : type + " database");
        *out = d;
    });
}

// Table levels of a file driver, the default one last.
struct LevelChoice {
    // Null when the driver is not a file driver; level is then 0.
    const Driver* driver = nullptr;
    int level = 0;
};

// The default level is the last in the driver's levels. A table type ending in a space and a
// number picks that level: "X 3" gives 3, and "X" keeps the default. Text after the last space
// that does not start with a number is refused. stoi reads leading digits, so "X 4a" gives 4.
LevelChoice levelOf(const std::string& driver, const char* tableType) {
    LevelChoice c;
    c.driver = fileDriver(driver);
    if (!c.driver) return c;
    c.level = c.driver->levels.empty() ? 0 : c.driver->levels.back();
    if (tableType && *tableType) {
        const std::string t = upper(tableType);
        const auto sp = t.rfind(' ');
        if (sp != std::string::npos) {
            try {
                c.level = std::stoi(t.substr(sp + 1));
            } catch (...) {
                fail(status::InvalidArgument, tableType, "not a table type of the " + c.driver->name + " driver");
            }
        }
    }
    return c;
}

// A file driver gives one record per level, with ids from 1. Each is named "<driver> <level>"
// except the last, the default level, which carries only the driver's name; levelOf reads these
// names back. A database type gives a single record, named by its table type or, when that is
// empty, by the driver key.
Status openTableTypeListImpl(const char* driver, ListHandle* out) {
    return guarded([&] {
        requireText(driver, "the driver name");
        if (!out) fail(status::InvalidArgument, {}, "no place for the list handle");
        const std::string key = driverKey(driver);
        std::vector<TableTypeDesc> recs;
        if (const Driver* d = fileDriver(key)) {
            for (std::size_t i = 0; i < d->levels.size(); ++i) {
                TableTypeDesc t;
                t.id = static_cast<std::uint16_t>(i + 1);
                const bool last = i + 1 == d->levels.size();
                copyText(t.name, sizeof t.name, last ? d->name : d->name + " " + std::to_string(d->levels[i]));
                copyText(t.description, sizeof t.description, d->name + " level " + std::to_string(d->levels[i]));
                t.creatable = true;
                t.level = static_cast<std::int16_t>(d->levels[i]);
                // File tables report 255 fields at most, while the database types below report
                // 1024.
                t.maxFields = 255;
                recs.push_back(t);
            }
        } else if (auto info = databaseTypeInfo(key); info && key != "STANDARD") {
            TableTypeDesc t;
            t.id = 1;
            copyText(t.name, sizeof t.name, info->tableType.empty() ? key : info->tableType);
            copyText(t.description, sizeof t.description, info->description);
            t.creatable = true;
            t.level = 1;
            t.maxFields = 1024;
            recs.push_back(t);
        } else {
            fail(status::NotFound, key, "no such driver on this system");
        }
        auto list = std::make_unique<ListObject>();
        list->node = key;
        list->records = std::move(recs);
        *out = handles().add(handles().lists, std::move(list));
    });
}

// BCD types keep the size range in units2, with units1 fixed at 32; other types keep it in units1.
// Blob, Bytes and VarBytes take no default, minimum or maximum. Name, description and native SQL
// type all start as the type's name.
FieldTypeDesc typeDesc(const FieldTypeInfo& i, std::size_t id, bool creatable) {
    FieldTypeDesc d;
    d.id = static_cast<std::uint16_t>(id);
    copyText(d.name, sizeof d.name, i.name);
    copyText(d.description, sizeof d.description, i.name);
    d.physical = static_cast<std::uint16_t>(i.physical);
    d.logical = static_cast<std::uint16_t>(i.logical);
    if (i.type == FieldType::BCD) {
        d.maxUnits1 = 32;
        d.maxUnits2 = static_cast<std::int16_t>(i.maxSize);
        d.minUnits1 = 32;
        d.minUnits2 = static_cast<std::int16_t>(i.minSize);
    } else {
        d.maxUnits1 = static_cast<std::int16_t>(i.maxSize);
        d.minUnits1 = static_cast<std::int16_t>(i.minSize);
    }
    const bool values = d.logical != logical::Blob && d.logical != logical::Bytes && d.logical != logical::VarBytes;
    d.takesRequired = true;
    d.takesDefault = d.takesMinimum = d.takesMaximum = values;
    d.creatable = creatable;
    copyText(d.nativeSqlType, sizeof d.nativeSqlType, i.name);
    return d;
}

// Type ids follow the order of fieldTypesOf, starting at 1. For a file driver, a type is creatable
// only from its minimum level up: at level 4 a type with minLevel 5 is listed but not creatable.
std::vector<FieldTypeDesc> fieldTypeDescs(const std::string& driver, const char* tableType) {
    const std::string key = driverKey(driver);
    if (!driverKnown(key) || key == "STANDARD") fail(status::NotFound, key, "no such driver on this system");
    const LevelChoice lc = levelOf(key, tableType);
    const auto types = fieldTypesOf(key);
    std::vector<FieldTypeDesc> out;
    // A server's types carry their SQL names, size ranges and what checks they take.
    const auto server = serverDriverInfo(key);
    for (std::size_t i = 0; i < types.size(); ++i) {
        const bool creatable = types[i].creatable && (!lc.driver || types[i].minLevel <= lc.level);
        out.push_back(typeDesc(types[i], i + 1, creatable));
        // For a server driver, each entry whose name matches the type overwrites the SQL name, the
        // size ranges and the checks it takes; if several match, the last one wins.
        if (!server) continue;
        for (const auto& t : server->fieldTypes) {
            if (t.info.name != types[i].name) continue;
            // Values above the 16-bit range are clamped: 65535 becomes 32767. Values below it pass
            // unchanged.
            auto units = [](int v) { return static_cast<std::int16_t>(std::min(v, 32767)); };
            FieldTypeDesc& d = out.back();
            copyText(d.nativeSqlType, sizeof d.nativeSqlType, t.nativeName);
            d.minUnits1 = units(t.info.minSize);
            d.maxUnits1 = units(t.info.maxSize);
            d.minUnits2 = units(t.minUnits2);
            d.maxUnits2 = units(t.maxUnits2);
            d.takesRequired = t.canRequire;
            d.takesDefault = t.canDefault;
            d.takesMinimum = t.canMinimum;
            d.takesMaximum = t.canMaximum;
        }
    }
    return out;
}

// The list's node is the driver key, and its records are the same descriptions that
// getFieldTypeDesc searches.
Status openFieldTypeListImpl(const char* driver, const char* tableType, ListHandle* out) {
    return guarded([&] {
        requireText(driver, "the driver name");
        if (!out) fail(status::InvalidArgument, {}, "no place for the list handle");
        auto list = std::make_unique<ListObject>();
        list->node = driverKey(driver);
        list->records = fieldTypeDescs(driver, tableType);
        *out = handles().add(handles().lists, std::move(list));
    });
}

// Builds the driver's whole type list on each call and returns the first type whose name matches
// without regard to case.
Status getFieldTypeDescImpl(const char* driver, const char* tableType, const char* typeName, FieldTypeDesc* out) {
    return guarded([&] {
        requireText(driver, "the driver name");
        requireText(typeName, "the type name");
        if (!out) fail(status::InvalidArgument, {}, "no place for the field type");
        for (const auto& d : fieldTypeDescs(driver, tableType)) {
            if (upper(d.name) == upper(typeName)) {
                *out = d;
                return;
            }
        }
        fail(status::NotFound, typeName, "not a field type of the " + driverKey(driver) + " driver");
    });
}

// Text properties are copied with copyText. *length is the text's size capped at size - 1: a
// 10-byte text into 8 bytes reports 7.
Status getPropImpl(DbHandle db, std::uint32_t code, void* out, std::size_t size, std::size_t* length) {
    return guarded([&] {
        DbObject& d = handles().get(handles().dbs, db, "database");
        if (!out) fail(status::InvalidArgument, {}, "no place for the property");
        auto text = [&](const std::string& s) {
            if (size == 0) fail(status::InvalidArgument, {}, "no room for the property");
            copyText(static_cast<char*>(out), size, s);
            if (length) *length = std::min(s.size(), size - 1);
        };
        switch (code) {
        // Only desktop databases report a default driver; the others report an empty string.
        case prop::DefaultDriver: text(d.db->category() == DriverCategory::Desktop ? d.db->driverName() : ""); break;
        case prop::DatabaseType: text(d.dbType); break;
        case prop::Directory: text(d.db->directory()); break;
        case prop::BcdFields: {
            if (size < 4) fail(status::InvalidArgument, {}, "the BCD property needs 4 bytes");
            const std::uint32_t on = 1;  // BCD fields are read and written as BCD
            // The 4-byte value 1 is written in the machine's own byte order.
            std::memcpy(out, &on, 4);
            if (length) *length = 4;
            break;
        }
        default: fail(status::InvalidArgument, d.name, "unknown database property " + std::to_string(code));
        }
    });
}

// Every property except 0x4ffff is refused as ReadOnly.
Status setPropImpl(DbHandle db, std::uint32_t code, const void* value, std::size_t size) {
    return guarded([&] {
        DbObject& d = handles().get(handles().dbs, db, "database");
        // 0x4ffff is set while a CREATE TABLE text is built and cleared after;
        // the databases here need nothing of it, so it is taken and not kept.
        if (code == 0x4ffff) {
            // The value must be 2 or 4 bytes; its contents are not read.
            if (!value || (size != 2 && size != 4))
                fail(status::InvalidArgument, d.name, "the property takes a 2- or 4-byte value");
            return;
        }
        fail(status::ReadOnly, d.name, "database property " + std::to_string(code) + " cannot be changed");
    });
}

// ---- Language drivers ---------------------------------------------------------

Status getLangDriverNameImpl(DbHandle db, char* out, std::size_t size) {
    // The database's language driver name is cut to fit out, and a size of 0 writes nothing.
    return guarded([&] {
        DbObject& d = handles().get(handles().dbs, db, "database");
        if (!out) fail(status::InvalidArgument, {}, "no place for the name");
        copyText(out, size, d.db->languageDriver());
    });
}

// It does not go through guarded and does not check out itself, so it is called from inside
// guarded calls that have already checked out; its result is not read.
Status openLangByCodePage(int cp, LangHandle* out) {
    auto l = std::make_unique<LangObject>();
    l->codePage = cp;
    l->name = languageDriverName(cp);
    *out = handles().add(handles().langs, std::move(l));
    return 0;
}

// The LANGDRIVER value under \SYSTEM\INIT is used when it names a known code page. A missing or
// unknown value, giving code page 0, falls back to defaultCodePage().
Status getDefaultLangDriverImpl(LangHandle* out) {
    return guarded([&] {
        if (!out) fail(status::InvalidArgument, {}, "no place for the handle");
        std::string name;
        {
            std::lock_guard lock(sessionConfigMutex());
            name = sessionConfig().value("\\SYSTEM\\INIT", "LANGDRIVER").value_or("");
        }
        const int cp = languageDriverCodePage(name);
        openLangByCodePage(cp ? cp : defaultCodePage(), out);
    });
}

// A name with no code page is reported as NotFound instead of falling back to the default.
Status openLangDriverImpl(const char* name, LangHandle* out) {
    return guarded([&] {
        requireText(name, "the language driver name");
        if (!out) fail(status::InvalidArgument, {}, "no place for the handle");
        const int cp = languageDriverCodePage(name);
        if (!cp) fail(status::NotFound, name, "no such language driver on this system");
        openLangByCodePage(cp, out);
    });
}

Status langDriverNameImpl(LangHandle lang, char* out, std::size_t size) {
    return guarded([&] {
        LangObject& l = handles().get(handles().langs, lang, "language driver");
        if (!out) fail(status::InvalidArgument, {}, "no place for the name");
        copyText(out, size, l.name);
    });
}

Status closeLangDriverImpl(LangHandle* lang) {
    return guarded([&] {
        if (!lang) fail(status::InvalidArgument, {}, "no language driver handle");
        handles().remove(handles().langs, *lang, "language driver");
        *lang = nullptr;
    });
}

// Converts UTF-8 text into the driver's code page. A null language handle passes the text through
// unchanged, with no loss. If the strict conversion throws, the lossy one is used and dataLoss is
// set.
Status ansiToNativeImpl(LangHandle lang, const std::string& text, std::string* out, bool* dataLoss) {
    return guarded([&] {
        if (!out) fail(status::InvalidArgument, {}, "no place for the text");
        if (dataLoss) *dataLoss = false;
        if (!lang) {
            *out = text;
            return;
        }
        const int cp = handles().get(handles().langs, lang, "language driver").codePage;
        try {
            *out = fromUtf8(cp, text);
        } catch (const EngineError&) {
            *out = fromUtf8Lossy(cp, text);
            if (dataLoss) *dataLoss = true;
        }
    });
}

// Converts code-page bytes to UTF-8. Loss is read from the result: it is flagged whenever the
// output holds the bytes EF BF BD, the UTF-8 form of the replacement character U+FFFD.
Status nativeToAnsiImpl(LangHandle lang, const std::string& bytes, std::string* out, bool* dataLoss) {
    return guarded([&] {
        if (!out) fail(status::InvalidArgument, {}, "no place for the text");
        if (dataLoss) *dataLoss = false;
        if (!lang) {
            *out = bytes;
            return;
        }
        const int cp = handles().get(handles().langs, lang, "language driver").codePage;
        *out = toUtf8(cp, bytes);
        if (dataLoss) *dataLoss = out->find("\xEF\xBF\xBD") != std::string::npos;
    });
}

// ---- Names, structures and values -------------------------------------------

Status validNameImpl(const char* driver, const char* name, NameKind kind, const char* langDriver, char* out,
                     std::size_t size) {
    // The driver must be known. The code page is 0 when no language driver is named, and otherwise
    // is whatever languageDriverCodePage gives for it.
    return guarded([&] {
        requireText(driver, "the driver name");
        requireText(name, "the name");
        if (!out || size == 0) fail(status::InvalidArgument, {}, "no place for the name");
        if (!driverKnown(driver)) fail(status::NotFound, driver, "no such driver on this system");
        const int cp = langDriver && *langDriver ? languageDriverCodePage(langDriver) : 0;
        copyText(out, size, makeValidName(driver, name, kind, cp));
    });
}

// With a count of 0, null arrays are allowed. An empty or null driver name skips the check and is
// passed on as an empty string.
Status translateRecordStructureImpl(const char* srcDriver, std::uint16_t count, const FieldDesc* in, const char* dstDriver,
                                    const char* langDriver, FieldDesc* out, bool creatableOnly) {
    (void)langDriver;
    return guarded([&] {
        if (count && (!in || !out)) fail(status::InvalidArgument, {}, "no field descriptions given");
        const std::string src = srcDriver ? srcDriver : "";
        const std::string dst = dstDriver ? dstDriver : "";
        if (!src.empty() && !driverKnown(src)) fail(status::NotFound, src, "no such driver on this system");
        if (!dst.empty() && !driverKnown(dst)) fail(status::NotFound, dst, "no such driver on this system");
        translateStructure(src, count, in, dst, out, creatableOnly);
    });
}

// Loss is only estimated from the two descriptions: the types differ, or the source is larger.
// Alpha 40 into Alpha 20 is flagged.
Status openFieldXltImpl(const FieldDesc* src, const FieldDesc* dst, XltHandle* out, bool* dataLoss) {
    return guarded([&] {
        if (!src || !dst || !out) fail(status::InvalidArgument, {}, "a field translation needs both descriptions");
        auto x = std::make_unique<XltObject>();
        x->src = fieldFromDesc(*src, "");
        x->dst = fieldFromDesc(*dst, "");
        if (dataLoss) *dataLoss = x->src.type != x->dst.type || x->src.size > x->dst.size;
        *out = handles().add(handles().xlts, std::move(x));
    });
}

// Takes one of three paths. A non-text value going into Alpha is first made text, and a failed fit
// is reported as ValueTooLong; binary data is refused. Text going into a field that is not Alpha,
// Memo or FmtMemo is parsed into the field's type first. Anything else is converted directly. *out
// is written only on success.
Status translateFieldImpl(XltHandle xlt, const Value* in, Value* out) {
    return guarded([&] {
        XltObject& x = handles().get(handles().xlts, xlt, "field translation");
        if (!in || !out) fail(status::InvalidArgument, {}, "no value given");
        Value result;
        std::string why;
        if (x.dst.type == FieldType::Alpha && !std::holds_alternative<std::string>(*in)) {
            if (std::holds_alternative<Bytes>(*in)) fail(status::InvalidArgument, x.dst.name, "binary data is not text");
            const Value text = valueToText(*in);
            if (!convertValue(text, x.dst, 0, result, why)) fail(status::ValueTooLong, x.dst.name, why);
        } else if (std::holds_alternative<std::string>(*in) && x.dst.type != FieldType::Alpha && x.dst.type != FieldType::Memo &&
                   x.dst.type != FieldType::FmtMemo) {
            Value parsed;
            if (!textToValue(std::get<std::string>(*in), x.dst.type, parsed))
                fail(status::InvalidArgument, x.dst.name, "\"" + std::get<std::string>(*in) + "\" cannot be read as a value of this field");
            if (!convertValue(parsed, x.dst, 0, result, why)) fail(status::InvalidArgument, x.dst.name, why);
        } else if (!convertValue(*in, x.dst, 0, result, why)) {
            fail(status::InvalidArgument, x.dst.name, why);
        }
        *out = std::move(result);
    });
}

Status closeFieldXltImpl(XltHandle* xlt) {
    return guarded([&] {
        if (!xlt) fail(status::InvalidArgument, {}, "no field translation handle");
        // The handle is removed from the registry and then nulled for the caller.
        handles().remove(handles().xlts, *xlt, "field translation");
        *xlt = nullptr;
    });
}

Status getDateFormatImpl(DateFormat* out) {
    return guarded([&] {
        // The current date format is copied into the caller's structure.
        if (!out) fail(status::InvalidArgument, {}, "no place for the date format");
        *out = currentDateFormat();
    });
}

Status getTimeFormatImpl(TimeFormat* out) {
    return guarded([&] {
        // The current time format is copied into the caller's structure.
        if (!out) fail(status::InvalidArgument, {}, "no place for the time format");
        *out = currentTimeFormat();
    });
}

Status execSqlImpl(DbHandle db, const char* sql) {
    return guarded([&] {
        // The handle is checked before the SQL text, so a bad handle is reported first.
        DbObject& d = handles().get(handles().dbs, db, "database");
        requireText(sql, "the SQL text");
        d.db->execute(sql);
    });
}

Status beginTransactionImpl(DbHandle db, Isolation level) {
    // The isolation level is passed straight to the database.
    return guarded([&] { handles().get(handles().dbs, db, "database").db->begin(level); });
}

Status endTransactionImpl(DbHandle db, bool commit) {
    return guarded([&] {
        DbObject& d = handles().get(handles().dbs, db, "database");
        // true commits; false rolls back.
        if (commit)
            d.db->commit();
        else
            d.db->rollback();
    });
}

// Initialised by position, so the order of these entries must match the order of the members in
// EntryPoints.
const EntryPoints kEngine = {
    openDatabaseImpl,
    closeDatabaseImpl,
    addPasswordImpl,
    openAliasListImpl,
    openTableListImpl,
    openTableImpl,
    getCursorPropsImpl,
    getFieldDescsImpl,
    getIndexDescImpl,
    getValCheckDescImpl,
    getLinkDescImpl,
    closeCursorImpl,
    getNextRecordImpl,
    modifyRecordImpl,
    closeListImpl,
    openConfigListImpl,
    getDriverDescImpl,
    getDatabaseDescImpl,
    openTableTypeListImpl,
    openFieldTypeListImpl,
    getFieldTypeDescImpl,
    getPropImpl,
    setPropImpl,
    getLangDriverNameImpl,
    getDefaultLangDriverImpl,
    openLangDriverImpl,
    langDriverNameImpl,
    closeLangDriverImpl,
    ansiToNativeImpl,
    nativeToAnsiImpl,
    validNameImpl,
    translateRecordStructureImpl,
    openFieldXltImpl,
    translateFieldImpl,
    closeFieldXltImpl,
    getDateFormatImpl,
    getTimeFormatImpl,
    createTableEntry,
    deleteTableEntry,
    addIndexEntry,
    restructureEntry,
    copyTableEntry,
    batchMoveEntry,
    execSqlImpl,
    beginTransactionImpl,
    endTransactionImpl,
};

// Stays null until the first api() call or a setEntryPoints call.
std::atomic<const EntryPoints*> g_table{nullptr};

}  // namespace

// Always the built-in table, even when setEntryPoints has installed another one.
const EntryPoints& engineEntryPoints() { return kEngine; }

// The first call writes a default configuration file, ignoring failure, and then installs the
// built-in table only if none is set yet. A table stored by setEntryPoints in the meantime stays,
// because compare_exchange fails and the reload returns it. Several threads can reach the file
// write on first use. A table set before the first call skips the write altogether.
const EntryPoints& api() {
    const EntryPoints* t = g_table.load(std::memory_order_acquire);
    if (!t) {
        // First use: the engine's table, and a configuration file for a
        // fresh installation to start from.
        try {
            writeDefaultConfigFile(configPath());
        } catch (const EngineError&) {
            // No writable configuration folder: the built-in defaults serve.
        }
        const EntryPoints* expected = nullptr;
        g_table.compare_exchange_strong(expected, &kEngine);
        t = g_table.load(std::memory_order_acquire);
    }
    return *t;
}

// A null table puts the built-in one back.
void setEntryPoints(const EntryPoints* table) { g_table.store(table ? table : &kEngine, std::memory_order_release); }

const char* statusMessage(Status code) {
    // Codes not listed here fall to the generic message.
    switch (code) {
    case status::Ok: return "success";
    case status::NotFound: return "the table or file does not exist";
    case status::OpenFailed: return "the file cannot be opened";
    case status::ReadFailed: return "the file could not be read";
    case status::WriteFailed: return "the file could not be written (disk full or no right to write)";
    case status::Corrupt: return "the file is damaged";
    case status::UnsupportedFormat: return "this version, type or operation is not supported";
    case status::RequiredMissing: return "a required field has no value";
    case status::ValueTooLong: return "a value does not fit its field";
    case status::KeyViolation: return "the key is already in the table";
    case status::InvalidArgument: return "an argument is not valid";
    case status::CodePage: return "a text cannot be converted to the table's character set";
    case status::NotOpen: return "the table is not open";
    case status::ReadOnly: return "the table or item was opened read-only";
    case status::NeedPassword: return "the table needs a password";
    case status::ServerError: return "the database server reported an error";
    case svcstatus::EndOfList: return "there is no further record";
    case svcstatus::OutOfMemory: return "the engine ran out of memory";
    case svcstatus::BadHandle: return "the handle is closed or was never opened";
    case svcstatus::AlreadyExists: return "a table of this name already exists";
    default: return "the engine reported an unknown error";
    }
}

// Empty when this thread holds no error; otherwise its own message, or the status's standard text
// when none was given.
std::string lastErrorMessage() {
    if (t_lastStatus == 0) return {};
    return t_lastError.empty() ? statusMessage(t_lastStatus) : t_lastError;
}

// This thread's message is attached only when the recorded status equals code. Otherwise the
// standard text is used, so a message left by another failure is never paired with a different
// code.
void check(Status code) {
    if (code == 0) return;
    throw EngineError(code, t_lastStatus == code && !t_lastError.empty() ? t_lastError : statusMessage(code));
}

}  // namespace engine::services
