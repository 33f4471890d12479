// Value checks and referential-integrity links of a Paradox table, kept in
// its .val file (the bytes: pxvalformat.cpp).
//
// The .val is in step with its table: its change count is the table's
// (byte 0x2D of the .db header) and its footer describes the table's
// fields. A .val that is not, or that cannot be read, keeps the table from
// opening with a message that says why; nothing is rewritten then. A .val
// whose checks and links did not change is left as it is on a flush, byte
// for byte; when they change, the table's change count moves on and the
// .db and .val are written together with the new count.
//
// A link lives in its dependent's .val; the master's .val lists its
// dependents. Adding a link finds the master in the dependent's folder and,
// once the dependent is written, adds the dependent to the master's list.
// The master's records and fields do not change, so neither does its
// change count: only its .val is written again.
#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/codepage.h"
#include "engine/errors.h"
#include "engine/fileio.h"
#include "engine/paradox/pxinternal.h"
#include "engine/paradox/pxtable.h"
#include "engine/session.h"

namespace engine::paradox {
namespace {

constexpr std::size_t kChangeCountAt = kDbChangeCountAt;
constexpr std::size_t kMaxKeyFields = kValMaxKeyFields;
constexpr std::size_t kMaxPicture = 175;

// Memo, blob and bytes fields can carry only Required. For them readVal reports a damaged .val,
// and setValChecks refuses a minimum, maximum, default, picture or lookup.
bool checkable(std::uint8_t pxType) { return !isBlobType(pxType) && pxType != pxBytes; }

// The layout read and written here is that of versions 9 to 11; a level 7
// table gets the newest of them, older levels the oldest.
std::uint8_t valVersionFor(std::uint8_t tableVersionId) {
    // A table version id inside [kValFirstVersion, kValLastVersion] passes unchanged. One below or
    // above is raised or lowered to the nearer end.
    return static_cast<std::uint8_t>(std::clamp<int>(tableVersionId, kValFirstVersion, kValLastVersion));
}

std::string baseNameOf(const std::string& s) {
    // Both '/' and '\\' count as separators, so "D:\DATA\CUST.DB" gives "CUST.DB" on any system. A
    // string ending in a separator gives "", which findMaster takes as no master.
    const auto slash = s.find_last_of("/\\");
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

std::string folderOfPath(const std::string& path) {
    const std::string f = std::filesystem::path(path).parent_path().string();
    // A bare file name has an empty parent. It maps to "." so directory_iterator and sameFile work
    // on the current folder.
    return f.empty() ? "." : f;
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    // The error_code overload returns false instead of throwing when a path is missing or cannot
    // be checked.
    return std::filesystem::equivalent(a, b, ec);
}

struct MasterHeader {
    std::vector<std::string> fields;  // UTF-8
};

MasterHeader readMasterHeader(const std::string& path) {
    // Only the master's head is read. Names are converted from the master's own code page, or the
    // default one when its header holds 0. They stay in header order, so a 1-based master field
    // number n names masterFields[n - 1].
    const Header h = parseHeader(readHead(path), path);
    const int cp = h.codePage ? h.codePage : defaultCodePage();
    MasterHeader m;
    for (const auto& f : h.fields) m.fields.push_back(toUtf8(cp, f.name));
    return m;
}

}  // namespace

// Where a link's master lies: the stored name may be a path of another
// system ("D:\DATA\CUST.DB"), a file name or a table name; the master is
// looked for in this table's folder, by its file name in any case.
std::string ParadoxTable::findMaster(const std::string& stored) const {
    // Only a stored name holding '/' is tried as it stands. A backslash path falls through to the
    // folder search by its base name.
    if (stored.find('/') != std::string::npos && io::fileExists(stored)) return stored;
    std::string name = baseNameOf(stored);
    if (name.empty()) return {};
    // A name without extension gets ".db", so a stored "CUST" matches "cust.DB" through the
    // case-insensitive compare below.
    if (name.find('.') == std::string::npos) name += ".db";
    const std::filesystem::path folder = folderOfPath(path_);
    std::error_code ec;
    // The first case-insensitive match in directory order wins. An error while listing ends the
    // search, so the result is "" (not found).
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (sameNoCase(it->path().filename().string(), name)) return it->path().string();
    return {};
}

void ParadoxTable::readVal() {
    // A fixed header too short to hold the byte gives a change count of 0.
    changeCount_ = headerFixed_.size() > kChangeCountAt ? headerFixed_[kChangeCountAt] : 0;
    // The checks and links read below are what is on disk, so nothing has changed yet. Without a
    // .val the table simply has no checks or links.
    valChanged_ = false;
    const std::string valPath = io::siblingPath(path_, ".val");
    if (!io::fileExists(valPath)) return;
    const ValFile v = parseValFile(io::readFile(valPath), valPath);
    auto outOfStep = [&](const std::string& what) {
        fail(status::Corrupt, valPath, "the validity file does not belong to this state of its table: " + what);
    };
    if (v.changeCount != changeCount_)
        outOfStep("its change count is " + std::to_string(v.changeCount) + ", the table's " + std::to_string(changeCount_));
    // The count is compared before the loop so that v.fields[i] below stays in range.
    if (v.fields.size() != fields_.size())
        outOfStep("it describes " + std::to_string(v.fields.size()) + " fields, the table has " + std::to_string(fields_.size()));
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const ValField& vf = v.fields[i];
        // Type, length and name (case-insensitively) must match the column at the same position.
        // That is also the position the footer's field number maps to below.
        if (vf.type != cols_[i].pxType || vf.size != cols_[i].length || !sameNoCase(vf.name, cols_[i].fileName))
            outOfStep("field " + std::to_string(i + 1) + " is \"" + toUtf8(codePage_, vf.name) + "\" of type " + std::to_string(vf.type) +
                      " and " + std::to_string(vf.size) + " bytes there, \"" + fields_[i].name + "\" of type " +
                      std::to_string(cols_[i].pxType) + " and " + std::to_string(cols_[i].length) + " bytes in the table");
    }
    auto bad = [&](const std::string& what) { fail(status::Corrupt, valPath, "damaged validity file: " + what); };
    for (const ValFieldCheck& c : v.checks) {
        std::size_t f = 0;
        while (v.fields[f].number != c.field) ++f;  // the reader made sure it is listed
        Check& k = checks_[f];
        // Required is taken from the .val's check record, not from the .db.
        fields_[f].required = c.required;
        const bool values = c.minimum || c.maximum || c.defaultValue || c.picture;
        if (values && !checkable(cols_[f].pxType))
            bad("field \"" + fields_[f].name + "\" is " + typeName(fields_[f].type) + " and takes no minimum, maximum, default or picture");
        Value* targets[3] = {&k.minimum, &k.maximum, &k.defaultValue};
        const std::optional<std::vector<std::uint8_t>>* given[3] = {&c.minimum, &c.maximum, &c.defaultValue};
        // Each stored minimum, maximum or default is decoded with the field's record layout.
        // buildVal writes them the same way, as whole-length record bytes (valBytesOf).
        for (int i = 0; i < 3; ++i)
            if (*given[i]) *targets[i] = decodeField(f, (*given[i])->data());
        if (c.picture) k.picture = toUtf8(codePage_, *c.picture);
        if (c.lookupTable) {
            k.lookupTable = toUtf8(codePage_, *c.lookupTable);
            k.lookupFlags = c.lookupFlags;
        }
        // The lookup order byte is kept even without a lookup table, so buildVal writes it back as
        // read.
        k.lookupOrder = c.lookupOrder;
    }
    for (const ValLink& l : v.links) {
        RefLink r;
        r.name = toUtf8(codePage_, l.name);
        r.masterTable = toUtf8(codePage_, l.masterTable);
        r.updateRule = l.cascade ? RefUpdateRule::Cascade : RefUpdateRule::Restrict;
        // A link's own fields are stored as 1-based field numbers of this table.
        for (auto n : l.fields) r.fields.push_back(fields_[n - 1].name);
        // Fields of the master are kept by position: its header names them.
        const std::string master = findMaster(r.masterTable);
        if (master.empty())
            fail(status::NotFound, path_, "link \"" + r.name + "\": its master table \"" + r.masterTable + "\" is missing");
        // A link whose master is this table itself takes the master names from fields_ instead of
        // reading its own header again.
        const std::vector<std::string> masterFields = sameFile(master, path_) ? [&] {
            std::vector<std::string> own;
            for (const auto& fd : fields_) own.push_back(fd.name);
            return own;
        }()
                                                                            : readMasterHeader(master).fields;
        for (auto n : l.masterFields) {
            // A master field number past the master's field count is a damaged .val.
            if (n > masterFields.size())
                fail(status::Corrupt, valPath,
                     "link \"" + r.name + "\" refers to field " + std::to_string(n) + " of its master table, which has " +
                         std::to_string(masterFields.size()));
            r.masterFields.push_back(masterFields[n - 1]);
        }
        links_.push_back(std::move(r));
        // linkMasterNumbers_ runs parallel to links_, so link i's numbers are
        // linkMasterNumbers_[i]. buildVal writes these numbers back, not the names.
        linkMasterNumbers_.push_back(l.masterFields);
    }
    // The master section lists the tables that refer to this one; it is empty when no table does.
    dependents_ = v.master;
}

bool ParadoxTable::needsVal() const {
    // Any link, or any list of dependents, needs a .val whatever the field checks are.
    if (!links_.empty() || dependents_) return true;
    for (std::size_t f = 0; f < fields_.size(); ++f) {
        const Check& c = checks_[f];
        // This is the same "has a check" test as in buildVal and valChecks. The three must stay
        // alike, or a .val could be dropped while it still holds checks, or written with none.
        if (fields_[f].required || !isNull(c.minimum) || !isNull(c.maximum) || !isNull(c.defaultValue) || !c.picture.empty() ||
            !c.lookupTable.empty())
            return true;
    }
    return false;
}

// The value as its field holds it in a record, the field's whole length.
std::string ParadoxTable::valBytesOf(std::size_t f, const Value& v) const {
    std::string b = recordBytes(f, v);
    // recordBytes drops an alpha field's trailing zeros; this pads them back. An alpha field of
    // length 10 holding "AB" gives "AB" plus 8 zero bytes.
    b.resize(cols_[f].length, '\0');
    return b;
}

std::vector<std::uint8_t> ParadoxTable::buildVal() const {
    ValFile v;
    // On a flush valForFlush has already moved the count on, so the .val carries the same count as
    // the .db written with it.
    v.changeCount = changeCount_;
    v.version = valVersionFor(versionId_);
    // The footer describes every field, 1-based number, type, length and file name. These are
    // exactly what readVal checks on the next open.
    for (std::size_t f = 0; f < fields_.size(); ++f)
        v.fields.push_back(ValField{static_cast<std::uint16_t>(f + 1), cols_[f].pxType, static_cast<std::uint8_t>(cols_[f].length),
                                    cols_[f].fileName});
    // The footer's table name is informative: cut to its slot, on a character.
    try {
        bool cut = false;
        // fromUtf8Fit cuts to kValTableName - 1 bytes without splitting a character. If the name
        // does not convert, the header form is cut at a byte instead.
        v.tableName = fromUtf8Fit(codePage_, tableName_, kValTableName - 1, cut);
    } catch (const EngineError&) {
        v.tableName = headerName(codePage_, tableName_).substr(0, kValTableName - 1);
    }
    auto bytes = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    for (std::size_t f = 0; f < fields_.size(); ++f) {
        const Check& c = checks_[f];
        if (!fields_[f].required && isNull(c.minimum) && isNull(c.maximum) && isNull(c.defaultValue) && c.picture.empty() &&
            c.lookupTable.empty())
            continue;
        ValFieldCheck e;
        // A field's check record is addressed by its 1-based field number, stored in one byte.
        e.field = static_cast<std::uint8_t>(f + 1);
        e.required = fields_[f].required;
        e.lookupOrder = c.lookupOrder;
        if (!c.lookupTable.empty()) {
            e.lookupTable = fromUtf8(codePage_, c.lookupTable);
            e.lookupFlags = c.lookupFlags;
        }
        if (!isNull(c.minimum)) e.minimum = bytes(valBytesOf(f, c.minimum));
        if (!isNull(c.maximum)) e.maximum = bytes(valBytesOf(f, c.maximum));
        if (!isNull(c.defaultValue)) e.defaultValue = bytes(valBytesOf(f, c.defaultValue));
        if (!c.picture.empty()) e.picture = fromUtf8(codePage_, c.picture);
        v.checks.push_back(std::move(e));
    }
    for (std::size_t i = 0; i < links_.size(); ++i) {
        const RefLink& l = links_[i];
        ValLink e;
        e.name = fromUtf8(codePage_, l.name);
        e.masterTable = fromUtf8(codePage_, l.masterTable);
        e.cascade = l.updateRule == RefUpdateRule::Cascade;
        // Link field names were made into the table's own spelling by addLink or readVal, so
        // fieldIndex finds them.
        for (const auto& name : l.fields) e.fields.push_back(static_cast<std::uint16_t>(fieldIndex(name) + 1));
        // A one-field link stores that field's file name in this slot; a link over several fields
        // stores its link name. addDependent fills the master side the same way.
        e.fieldName = e.fields.size() == 1 ? cols_[e.fields[0] - 1].fileName : e.name;
        e.masterFields = linkMasterNumbers_[i];
        v.links.push_back(std::move(e));
    }
    v.master = dependents_;
    return buildValFile(v, io::siblingPath(path_, ".val"));
}

ParadoxTable::ValAction ParadoxTable::valForFlush(std::vector<std::uint8_t>& val) {
    // When nothing changed, the .val stays byte for byte and the change count does not move.
    if (!valChanged_) return ValAction::Keep;
    // The count is one byte: 255 goes to 0.
    changeCount_ = static_cast<std::uint8_t>(changeCount_ + 1);
    // The count moves on even when the .val is removed, so the .db written with this flush differs
    // from any .val left over.
    if (!needsVal()) return ValAction::Remove;
    val = buildVal();
    return ValAction::Write;
}

void ParadoxTable::valCommitted() {
    valChanged_ = false;
    std::vector<std::size_t> pending;
    // pendingMasters_ is emptied before any master is written, so the entries taken here are
    // handled by this call only.
    pending.swap(pendingMasters_);
    for (const std::size_t i : pending) {
        const RefLink& l = links_[i];
        const std::string master = findMaster(l.masterTable);
        if (master.empty())
            fail(status::NotFound, path_, "link \"" + l.name + "\": its master table \"" + l.masterTable + "\" is missing");
        std::vector<std::uint16_t> own;
        for (const auto& name : l.fields) own.push_back(static_cast<std::uint16_t>(fieldIndex(name) + 1));
        OpenOptions o = opts_;
        // The master's .val is rewritten, so it is opened writable, header only, whatever this
        // table was opened with.
        o.readOnly = false;
        ParadoxTable m(master, o, HeaderOnly{});
        // The master records this table by its file name, with this table's own 1-based field
        // numbers.
        m.addDependent(l, linkMasterNumbers_[i], fileNameOf(path_), own);
        m.writeValOnly();
    }
}

void ParadoxTable::checkDependentKey(const std::vector<std::uint16_t>& masterNumbers, const std::string& linkName) const {
    // A master keeps one set of key field numbers for all its dependents. A new link must name the
    // same master fields in the same order, because the vectors are compared element by element.
    if (dependents_ && dependents_->keyFields != masterNumbers)
        fail(status::InvalidArgument, path_,
             "link \"" + linkName + "\": the dependents of this table refer to other fields of it than this link does");
}

bool ParadoxTable::listsDependent(const std::string& linkName, const std::string& dependentFile) const {
    if (!dependents_) return false;
    std::string name, table;
    // A link name or file name that does not convert to the code page cannot be in the list, so
    // the answer is false rather than an error.
    try {
        name = fromUtf8(codePage_, linkName);
        table = headerName(codePage_, dependentFile);
    } catch (const EngineError&) {
        return false;
    }
    return std::any_of(dependents_->dependents.begin(), dependents_->dependents.end(),
                       [&](const ValDependent& d) { return sameNoCase(d.name, name) && sameNoCase(d.table, table); });
}

void ParadoxTable::addDependent(const RefLink& link, const std::vector<std::uint16_t>& masterNumbers, const std::string& dependentFile,
                                const std::vector<std::uint16_t>& ownNumbers) {
    checkDependentKey(masterNumbers, link.name);
    // The first dependent fixes the master's key fields; checkDependentKey holds later ones to
    // them.
    if (!dependents_) dependents_ = ValMaster{masterNumbers, {}};
    ValDependent d;
    d.name = fromUtf8(codePage_, link.name);
    d.table = headerName(codePage_, dependentFile);
    d.fieldName = masterNumbers.size() == 1 ? cols_[masterNumbers[0] - 1].fileName : d.name;
    d.fields = ownNumbers;
    auto& deps = dependents_->dependents;
    // A dependent made again (a table replaced) takes its old place.
    auto it = std::find_if(deps.begin(), deps.end(), [&](const ValDependent& x) { return sameNoCase(x.name, d.name) && sameNoCase(x.table, d.table); });
    if (it != deps.end())
        *it = d;
    else
        deps.push_back(d);
    // Order numbers are renumbered 1..n after each change, so a replaced dependent keeps its
    // position and number.
    for (std::size_t i = 0; i < deps.size(); ++i) deps[i].order = static_cast<std::uint8_t>(i + 1);
    valChanged_ = true;
}

// The master's .val alone: its .db keeps its records and change count.
void ParadoxTable::writeValOnly() {
    io::FileGroupWriter w;
    w.setDurable(opts_.durable);
    std::filesystem::path p(path_);
    p.replace_extension(".val");
    const std::string existing = io::siblingPath(path_, ".val");
    // A .val that siblingPath finds is rewritten under its own name. Otherwise a new file is named
    // by replacing this table's extension.
    const std::string target = io::fileExists(existing) ? existing : p.string();
    w.writeFile(target, buildVal());
    w.commit();
    // The change is on disk now, so a later flush of this table object has nothing to write for
    // it.
    valChanged_ = false;
}

// The value as its field stores it in a record, without trailing zeros
// of an alpha field; "" for an empty value.
std::string ParadoxTable::recordBytes(std::size_t f, const Value& v) const {
    // A null value has no bytes. buildVal never asks for these, since it skips null values.
    if (isNull(v)) return {};
    // The single field is encoded into a scratch record the size of a whole record, using the same
    // normalizing and encoding as appended rows, and then cut out at its offset.
    Entry e;
    e.rec.assign(recordSize_, 0);
    e.memos.resize(memoCount_);
    std::string encoded;
    Value n = const_cast<ParadoxTable*>(this)->normalizeValue(f, v, encoded);
    encodeField(f, n, encoded, e);
    std::string out(reinterpret_cast<const char*>(e.rec.data() + cols_[f].offset), cols_[f].length);
    // An alpha field is cut at its first zero byte: "AB" in a 10-byte field gives "AB".
    if (cols_[f].pxType == pxAlpha) out.resize(strnlen(out.data(), out.size()));
    return out;
}

std::vector<ValCheck> ParadoxTable::valChecks() const {
    // Only fields with some check are listed, in field order, with values in the table's form.
    std::vector<ValCheck> out;
    for (std::size_t f = 0; f < fields_.size(); ++f) {
        const Check& c = checks_[f];
        if (!fields_[f].required && isNull(c.minimum) && isNull(c.maximum) && isNull(c.defaultValue) && c.picture.empty() &&
            c.lookupTable.empty())
            continue;
        out.push_back(ValCheck{fields_[f].name, fields_[f].required, c.minimum, c.maximum, c.defaultValue, c.picture, c.lookupTable,
                               c.lookupFlags});
    }
    return out;
}

void ParadoxTable::setValChecks(const std::vector<ValCheck>& checks) {
    checkWritable();
    // Each call replaces the whole set: a field not listed loses its Required flag and every other
    // check.
    std::vector<Check> next(fields_.size());
    std::vector<bool> required(fields_.size(), false);
    std::vector<bool> seen(fields_.size(), false);
    for (const ValCheck& vc : checks) {
        const int i = fieldIndex(vc.field);
        if (i < 0) fail(status::InvalidArgument, path_, "value check for a field \"" + vc.field + "\" the table does not have");
        const auto f = static_cast<std::size_t>(i);
        const std::string where = "value check of field \"" + fields_[f].name + "\": ";
        if (seen[f]) fail(status::InvalidArgument, path_, where + "given twice");
        seen[f] = true;
        // A lookup counts here as a value check, so bytes fields may not take one either.
        const bool values = !isNull(vc.minimum) || !isNull(vc.maximum) || !isNull(vc.defaultValue) || !vc.picture.empty() ||
                            !vc.lookupTable.empty();
        if (values && !checkable(cols_[f].pxType))
            fail(status::InvalidArgument, path_,
                 where + std::string(typeName(fields_[f].type)) + " fields take no minimum, maximum, default, picture or lookup");
        Check c;
        Value* targets[3] = {&c.minimum, &c.maximum, &c.defaultValue};
        const Value* given[3] = {&vc.minimum, &vc.maximum, &vc.defaultValue};
        // Minimum, maximum and default are normalized as a record value would be. A conversion
        // error comes back as InvalidArgument, prefixed with the field.
        for (int k = 0; k < 3; ++k) {
            std::string encoded;
            try {
                *targets[k] = normalizeValue(f, *given[k], encoded);
            } catch (const EngineError& e) {
                fail(status::InvalidArgument, path_, where + e.what());
            }
        }
        // A minimum equal to the maximum is allowed; only one above it is refused.
        if (!isNull(c.minimum) && !isNull(c.maximum) && compareChecked(f, c.minimum, c.maximum) > 0)
            fail(status::InvalidArgument, path_, where + "the minimum is above the maximum");
        for (const Value* d : {&c.defaultValue}) {
            if (isNull(*d)) continue;
            if ((!isNull(c.minimum) && compareChecked(f, *d, c.minimum) < 0) || (!isNull(c.maximum) && compareChecked(f, *d, c.maximum) > 0))
                fail(status::InvalidArgument, path_, where + "the default lies outside the minimum and maximum");
        }
        try {
            // Lengths are counted in code-page bytes. A picture may fill kMaxPicture bytes, while
            // a lookup name must leave one byte of its slot free. A text that does not convert is
            // reported as CodePage with the field named; other errors pass through.
            if (fromUtf8(codePage_, vc.picture).size() > kMaxPicture)
                fail(status::InvalidArgument, path_, where + "a picture holds at most " + std::to_string(kMaxPicture) + " bytes");
            if (fromUtf8(codePage_, vc.lookupTable).size() >= kValLookupName)
                fail(status::InvalidArgument, path_,
                     where + "a lookup table's name holds at most " + std::to_string(kValLookupName - 1) + " bytes");
        } catch (const EngineError& e) {
            if (e.code() != status::CodePage) throw;
            fail(status::CodePage, path_, where + e.what());
        }
        if (vc.lookupFlags > 3) fail(status::InvalidArgument, path_, where + "unknown lookup flags " + std::to_string(vc.lookupFlags));
        c.picture = vc.picture;
        c.lookupTable = vc.lookupTable;
        // Lookup flags are dropped when no lookup table is given.
        c.lookupFlags = vc.lookupTable.empty() ? 0 : vc.lookupFlags;
        // A lookup kept as it was read keeps its order byte.
        if (!vc.lookupTable.empty() && sameNoCase(vc.lookupTable, checks_[f].lookupTable)) c.lookupOrder = checks_[f].lookupOrder;
        next[f] = std::move(c);
        required[f] = vc.required;
    }
    // Nothing is stored until every check has passed, so a failing call leaves checks_ and the
    // Required flags as they were.
    checks_ = std::move(next);
    for (std::size_t f = 0; f < fields_.size(); ++f) fields_[f].required = required[f];
    // Both flags are set, so the next flush moves the change count on and writes the .db and .val
    // together.
    valChanged_ = true;
    dirty_ = true;
}

// BCD values are texts: they compare by their stored bytes, which sort
// in numeric order.
int ParadoxTable::compareChecked(std::size_t f, const Value& a, const Value& b) const {
    // BCD values compare through their record bytes rather than compareValue.
    if (cols_[f].pxType == pxBCD) return recordBytes(f, a).compare(recordBytes(f, b));
    return compareValue(a, b);
}

void ParadoxTable::checkValue(std::size_t f, const Value& v) const {
    // A null value meets every bound; only the minimum and maximum are checked here.
    if (isNull(v)) return;
    const Check& c = checks_[f];
    if (!isNull(c.minimum) && compareChecked(f, v, c.minimum) < 0)
        fail(status::InvalidArgument, path_, "field \"" + fields_[f].name + "\": the value is below the minimum");
    if (!isNull(c.maximum) && compareChecked(f, v, c.maximum) > 0)
        fail(status::InvalidArgument, path_, "field \"" + fields_[f].name + "\": the value is above the maximum");
}

void ParadoxTable::applyDefaults(Row& r) const {
    // Only null values are filled, and only as far as both the row and checks_ reach.
    for (std::size_t f = 0; f < r.size() && f < checks_.size(); ++f)
        if (isNull(r[f]) && !isNull(checks_[f].defaultValue)) r[f] = checks_[f].defaultValue;
}

void ParadoxTable::addLink(const RefLink& link) {
    checkWritable();
    if (link.masterTable.empty()) fail(status::InvalidArgument, path_, "a link needs its master table");
    // A link joins at least one field and at most kMaxKeyFields.
    if (link.fields.empty() || link.fields.size() > kMaxKeyFields)
        fail(status::InvalidArgument, path_, "a link joins 1 to 16 fields");
    if (link.fields.size() != link.masterFields.size())
        fail(status::InvalidArgument, path_, "a link needs as many master fields as fields (" + std::to_string(link.fields.size()) +
                                                 " and " + std::to_string(link.masterFields.size()) + ")");
    RefLink l = link;
    // Each own field must exist and may not be memo or blob. Its name is replaced by the table's
    // spelling, so later compares and fieldIndex lookups match.
    for (auto& name : l.fields) {
        const int i = fieldIndex(name);
        if (i < 0) fail(status::InvalidArgument, path_, "a link on a field \"" + name + "\" the table does not have");
        if (isBlobType(cols_[static_cast<std::size_t>(i)].pxType))
            fail(status::InvalidArgument, path_, "a link cannot use the memo or blob field \"" + name + "\"");
        name = fields_[static_cast<std::size_t>(i)].name;
    }
    // An unnamed link takes the master's file stem: "D:\DATA\CUST.DB" gives "CUST".
    if (l.name.empty()) l.name = std::filesystem::path(baseNameOf(l.masterTable)).stem().string();
    // A master in this table's folder is named by its file when the path
    // given is longer than the file keeps.
    {
        const std::string found = findMaster(l.masterTable);
        std::string encoded;
        try {
            encoded = fromUtf8(codePage_, l.masterTable);
        } catch (const EngineError&) {
        }
        // Only a master found in this table's own folder is shortened to its file name. A name
        // that does not convert leaves encoded empty and stays, and the slot check below reports
        // the error.
        if (!found.empty() && encoded.size() >= kValLinkTable &&
            sameFile(folderOfPath(found), folderOfPath(path_)))
            l.masterTable = fileNameOf(found);
    }
    // A link of this name may be asked for again: refused, unless it is the
    // same link and its master, made again since, no longer lists it.
    const auto existsAlready = [&] { fail(status::InvalidArgument, path_, "a link named \"" + l.name + "\" exists already"); };
    // again holds the index of an existing link with this name that joins the same fields to the
    // same fields of the same master file.
    std::optional<std::size_t> again;
    for (std::size_t i = 0; i < links_.size(); ++i) {
        const RefLink& other = links_[i];
        if (!sameNoCase(other.name, l.name)) continue;
        const auto sameNames = [](const std::vector<std::string>& a, const std::vector<std::string>& b) {
            return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const std::string& x, const std::string& y) { return sameNoCase(x, y); });
        };
        const std::string otherMaster = findMaster(other.masterTable);
        // The same name with other fields, other master fields, another master file, or a master
        // no longer found is refused.
        if (otherMaster.empty() || !sameNames(other.fields, l.fields) || !sameNames(other.masterFields, l.masterFields) ||
            !sameFile(otherMaster, findMaster(l.masterTable)))
            existsAlready();
        again = i;
    }
    // The link name and master name must each fit their .val slot and leave one byte free.
    const std::pair<const std::string*, std::size_t> texts[] = {{&l.name, kValLinkName}, {&l.masterTable, kValLinkTable}};
    for (const auto& [text, slot] : texts) {
        std::string encoded;
        try {
            encoded = fromUtf8(codePage_, *text);
        } catch (const EngineError& e) {
            fail(status::CodePage, path_, std::string("link: ") + e.what());
        }
        if (encoded.size() >= slot)
            fail(status::InvalidArgument, path_, "link: \"" + *text + "\" is longer than the " + std::to_string(slot - 1) + " bytes it may hold");
    }
    // The master lists this table by its file name.
    if (headerName(codePage_, fileNameOf(path_)).size() >= kValDepTable)
        fail(status::InvalidArgument, path_,
             "a table named by more than " + std::to_string(kValDepTable - 1) + " bytes cannot be the dependent of a link");
    // The master: in this table's folder, with the fields named.
    const std::string master = findMaster(l.masterTable);
    if (master.empty())
        fail(status::NotFound, path_, "link \"" + l.name + "\": the master table \"" + l.masterTable + "\" is not in the folder of this table");
    const bool self = sameFile(master, path_);
    std::vector<std::string> masterFields;
    if (self)
        for (const auto& fd : fields_) masterFields.push_back(fd.name);
    else
        masterFields = readMasterHeader(master).fields;
    std::vector<std::uint16_t> numbers;
    // Master fields are matched case-insensitively and take the master's spelling. Their 1-based
    // positions are the numbers stored for the link.
    for (auto& name : l.masterFields) {
        auto it = std::find_if(masterFields.begin(), masterFields.end(), [&](const std::string& m) { return sameNoCase(m, name); });
        if (it == masterFields.end())
            fail(status::InvalidArgument, path_, "link \"" + l.name + "\": the master table has no field \"" + name + "\"");
        name = *it;
        numbers.push_back(static_cast<std::uint16_t>(it - masterFields.begin() + 1));
    }
    std::vector<std::uint16_t> own;
    for (const auto& name : l.fields) own.push_back(static_cast<std::uint16_t>(fieldIndex(name) + 1));
    if (self) {
        // A link to this table itself goes straight into its own dependents list, so it is never
        // pending. Asking for it again is always refused.
        if (again) existsAlready();
        checkDependentKey(numbers, l.name);
        addDependent(l, numbers, fileNameOf(path_), own);
    } else {
        OpenOptions o = opts_;
        o.readOnly = true;
        // The master is read header only and read-only, just to check that its dependents use the
        // same key fields.
        const ParadoxTable m(master, o, HeaderOnly{});
        m.checkDependentKey(numbers, l.name);
        if (again) {
            // The same link again: only a master that forgot it is told once more.
            if (m.listsDependent(l.name, fileNameOf(path_)) ||
                std::find(pendingMasters_.begin(), pendingMasters_.end(), *again) != pendingMasters_.end())
                existsAlready();
            // The existing link is queued again and nothing is appended, so valCommitted tells the
            // master once more on the next flush.
            pendingMasters_.push_back(*again);
            valChanged_ = true;
            dirty_ = true;
            return;
        }
        // This is the index the new link takes when it is pushed below; valCommitted uses it to
        // tell its master after the files are written.
        pendingMasters_.push_back(links_.size());
    }
    links_.push_back(std::move(l));
    linkMasterNumbers_.push_back(std::move(numbers));
    valChanged_ = true;
    // Both flags are set, so the next flush writes the .val with a new change count and then tells
    // the queued masters.
    dirty_ = true;
}

}  // namespace engine::paradox
