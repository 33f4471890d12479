/*
 * Keeps a Paradox table in memory as a list of entries, each holding the typed row values and the
 * fixed-width record bytes built from them, and writes the whole file family back when the table
 * is flushed. A new table's layout is validated and laid out by the creating constructor; append,
 * update and remove pass each value through normalizeValue, prepare and encodeField, keeping keyed
 * tables sorted by their leading key fields. flush, close and the destructor call writeAll, which
 * picks a block size, builds the .db image block by block, moves memo and blob data too long for
 * its record into a .mb image, and builds the .px tree from the first key of each data block.
 * writeAll then writes those files, the .val and the secondary indexes in one file group, and
 * removes family files it no longer keeps. The driver section publishes the field type table and
 * the open, create, describe and family callbacks.
 */
#include "engine/paradox/pxtable.h"
#include "engine/paradox/pxinternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <unordered_set>

#include "engine/codepage.h"
#include "engine/driver.h"
#include "engine/errors.h"
#include "engine/fileio.h"
#include "engine/session.h"

namespace engine::paradox {

// ---------------------------------------------------------------- lifetime

// Password-protected tables are refused with NeedPassword when their
// header is read; an unprotected table ignores a password.
ParadoxTable::ParadoxTable(const std::string& path, const OpenOptions& opts) : path_(path), opts_(opts) { load(); }

// Builds the layout of a new, empty table from field definitions; nothing reaches the disk until
// flush, which the driver's create callback calls right away.
ParadoxTable::ParadoxTable(const std::string& path, const std::vector<FieldDef>& fields, const CreateOptions& opts)
    : path_(path) {
    // Only durability is taken from the create options; the other open options keep their
    // defaults, and the password is added below when one is given.
    opts_.durable = opts.durable;
    if (fields.empty()) fail(status::InvalidArgument, path, "a table needs at least one field");
    if (fields.size() > 255) fail(status::InvalidArgument, path, "a Paradox table holds at most 255 fields");
    // A zero code page or level in the options means the default: the session's code page and
    // level 7.
    codePage_ = opts.codePage ? opts.codePage : defaultCodePage();
    if (!codePageSupported(codePage_))
        fail(status::CodePage, path, "code page " + std::to_string(codePage_) + " is not supported");
    const int version = opts.version ? opts.version : 7;
    if (version != 3 && version != 4 && version != 5 && version != 7)
        fail(status::InvalidArgument, path, "Paradox table level " + std::to_string(version) + " cannot be created (3, 4, 5 or 7)");
    // The stored id, not the level number, is what later checks compare against (checkWritable,
    // chooseBlockSize).
    versionId_ = idOfVersion(version);
    // The key is always the leading keyFieldCount fields, so the count must lie between 0 (no key,
    // no .px) and the number of fields.
    if (opts.keyFieldCount < 0 || static_cast<std::size_t>(opts.keyFieldCount) > fields.size())
        fail(status::InvalidArgument, path, "key field count " + std::to_string(opts.keyFieldCount) + " out of range");
    keyCount_ = opts.keyFieldCount;
    tableName_ = fileNameOf(path);
    if (!opts.password.empty()) {
        // The key lives in the header of level 4 and later.
        if (version < 4) fail(status::InvalidArgument, path, "a table protected by a password is created at level 4 or later");
        // Memo and blob values of a protected table would go to a .mb file that is not scrambled,
        // so such fields are refused at creation, as checkWritable refuses them later.
        for (const auto& f : fields)
            if (f.type == FieldType::Memo || f.type == FieldType::FmtMemo || f.type == FieldType::Blob || f.type == FieldType::OLE ||
                f.type == FieldType::Graphic)
                fail(status::UnsupportedFormat, path, "field \"" + f.name + "\": memo and blob fields of a protected table cannot be written here");
        // A zero key means passwords cannot be turned into a key on this system.
        cryptKey_ = passwordKey(opts.password);
        if (!cryptKey_) fail(status::UnsupportedFormat, path, "tables protected by a password cannot be made on this system (pxlib is missing)");
        opts_.password = opts.password;
    }

    // Each column starts where the previous one ends; for example an Alpha of 10 bytes at offset 0
    // puts the next field at offset 10.
    std::size_t offset = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // A copy, because sizes are adjusted below: a memo without a size gets 10 and fixed-width
        // types get 0.
        FieldDef f = fields[i];
        const std::string where = "field \"" + f.name + "\"";
        if (f.name.empty()) fail(status::InvalidArgument, path, "field " + std::to_string(i + 1) + " has no name");
        bool cut = false;
        // The name is measured in code-page bytes, not UTF-8 characters; a name that would be cut
        // is refused rather than shortened.
        std::string encoded = fromUtf8Fit(codePage_, f.name, 25, cut);
        if (cut) fail(status::InvalidArgument, path, where + ": a field name holds at most 25 bytes");
        // Duplicate names are found without regard to case, against every earlier field.
        for (std::size_t j = 0; j < i; ++j)
            if (sameNoCase(fields[j].name, f.name)) fail(status::InvalidArgument, path, where + " appears twice");
        Col c;
        c.pxType = pxTypeOf(f.type);
        c.fileName = encoded;
        int pxSize = 0;
        switch (f.type) {
        case FieldType::Alpha:
        case FieldType::Bytes:
            if (f.size < 1 || f.size > 255)
                fail(status::InvalidArgument, path, where + ": size " + std::to_string(f.size) + " (1 to 255 bytes)");
            pxSize = f.size;
            break;
        case FieldType::Memo:
        case FieldType::FmtMemo:
        case FieldType::Blob:
        case FieldType::OLE:
        case FieldType::Graphic:
            // For blob types the size is the leader kept inside the record; the column adds
            // kBlobTail bytes after it, where writeRecord and encodeField put the .mb offset, the
            // length and a modifier.
            if (f.size == 0 && (f.type == FieldType::Memo || f.type == FieldType::FmtMemo)) f.size = 10;
            if (f.size < 0 || f.size > 240)
                fail(status::InvalidArgument, path, where + ": size " + std::to_string(f.size) + " (0 to 240 bytes)");
            pxSize = f.size + static_cast<int>(kBlobTail);
            break;
        // For BCD the size is the number of decimals, not a byte count; the column length comes
        // from fieldLength like any fixed type.
        case FieldType::BCD:
            if (f.size < 0 || f.size > 32)
                fail(status::InvalidArgument, path, where + ": " + std::to_string(f.size) + " decimals (0 to 32)");
            pxSize = f.size;
            break;
        default:
            f.size = 0;
            pxSize = static_cast<int>(fieldLength(c.pxType, 0));
            break;
        }
        // The type table decides which types can be created and from which level; for example a
        // Long field asked for at level 4 is refused because its first level is 5.
        for (const auto& info : paradoxFieldTypes()) {
            if (info.type != f.type) continue;
            if (!info.creatable)
                fail(status::InvalidArgument, path, where + ": " + typeName(f.type) + " fields cannot be created here");
            if (version < info.minLevel)
                fail(status::InvalidArgument, path,
                     where + ": " + typeName(f.type) + " fields need table level " + std::to_string(info.minLevel) + " or later");
        }
        // Key fields are the first keyCount_ columns, so this checks whether field i lies in the
        // key.
        if (static_cast<int>(i) < keyCount_ && isBlobType(c.pxType))
            fail(status::InvalidArgument, path, where + ": memo and blob fields cannot be key fields");
        c.offset = offset;
        c.length = fieldLength(c.pxType, static_cast<std::uint8_t>(pxSize));
        offset += c.length;
        cols_.push_back(c);
        fields_.push_back(f);
    }
    recordSize_ = offset;
    // One default check per field, so checks_ lines up with fields_ by index.
    checks_.assign(fields_.size(), Check{});
    // Must follow the column loop: memo slots are numbered from cols_.
    indexColumns();
    // A record plus the block header must fit the largest block that 16-bit offsets can address.
    if (recordSize_ > 0xFFFF - kBlockHeader) fail(status::InvalidArgument, path, "records longer than 65529 bytes");
    if (opts.blockSizeKb) {
        const int b = opts.blockSizeKb;
        // Blocks of 1 to 4 KB are allowed at every level; 8, 16 and 32 KB only at level 7.
        const bool ok = (b >= 1 && b <= 4) || (version >= 7 && (b == 8 || b == 16 || b == 32));
        if (!ok) fail(status::InvalidArgument, path, "block size of " + std::to_string(b) + " KB is not possible at this level");
        blockKb_ = static_cast<std::uint8_t>(b);
    } else {
        blockKb_ = version >= 7 ? 4 : 2;
    }
    // Grows the block until one record fits, stepping 1, 2, 3, 4, then 8, 16, 32 KB; for example a
    // 2500-byte record at level 5 moves the default 2 KB block to 3 KB.
    while (recordSize_ + kBlockHeader > blockKb_ * 1024u) {
        // An explicit block size is never changed, and a level below 7 stops at 4 KB, so a record
        // still too long is an error.
        if (opts.blockSizeKb || blockKb_ >= (version >= 7 ? 32 : 4))
            fail(status::InvalidArgument, path,
                 "a record of " + std::to_string(recordSize_) + " bytes does not fit a block of " + std::to_string(blockKb_) + " KB");
        blockKb_ = static_cast<std::uint8_t>(blockKb_ < 4 ? blockKb_ + 1 : blockKb_ * 2);
    }
    // Marks the new table dirty so that the first flush writes it even with no rows.
    dirty_ = true;
}

// Pending changes are written if the table is still open, changed and writable; any failure here
// is swallowed.
ParadoxTable::~ParadoxTable() {
    if (open_ && dirty_ && !opts_.readOnly) {
        try {
            writeAll();
        } catch (...) {
            // A destructor cannot report; callers that care call close().
        }
    }
}

// Every reading and editing method starts here, so a closed table reports NotOpen instead of
// touching cleared entries.
void ParadoxTable::checkOpen() const {
    if (!open_) fail(status::NotOpen, path_, "the table is closed");
}

// The order of checks decides the error: a closed table reports NotOpen before any read-only
// reason.
void ParadoxTable::checkWritable() const {
    checkOpen();
    // Level 3 keeps the key where this driver does not write it, and memo
    // files of protected tables are not scrambled here: written, such a
    // table would lose its protection.
    if (cryptKey_) {
        // An id below 5 is a level 3 table, whose key this driver does not write back.
        if (versionId_ < 5) fail(status::ReadOnly, path_, "a protected table of level 3 is read-only here");
        for (const auto& c : cols_)
            if (isBlobType(c.pxType)) fail(status::ReadOnly, path_, "a protected table with memo or blob fields is read-only here");
    }
    if (opts_.readOnly) fail(status::ReadOnly, path_, "the table was opened read-only");
}

// Returns the row as normalized when it was stored, so it may differ from what was passed in (cut
// text, padded bytes, empty as null).
const Row& ParadoxTable::row(std::size_t i) const {
    checkOpen();
    if (i >= entries_.size())
        fail(status::InvalidArgument, path_, "row " + std::to_string(i) + " does not exist (" + std::to_string(entries_.size()) + " rows)");
    return entries_[i].row;
}

// memoSlot_ maps a field index to its place in Entry::memos, or -1; only plain memo columns get
// one. For fields Alpha, Memo, Blob, Memo the slots are -1, 0, -1, 1 and memoCount_ is 2.
void ParadoxTable::indexColumns() {
    memoSlot_.assign(cols_.size(), -1);
    memoCount_ = 0;
    for (std::size_t f = 0; f < cols_.size(); ++f)
        if (cols_[f].pxType == pxMemo) memoSlot_[f] = static_cast<int>(memoCount_++);
}

// ---------------------------------------------------------------- editing

// Checks and converts a value for field f; a text's bytes in the code page
// are left in `encoded` so that it is converted once.
Value ParadoxTable::normalizeValue(std::size_t f, Value v, std::string& encoded) {
    // def is the field being filled; its size is bytes for Alpha and Bytes and decimals for BCD.
    const FieldDef& def = fields_[f];
    // Only an error needs the field's name spelled out.
    auto where = [&] { return "field \"" + def.name + "\""; };
    // Every refusal goes through fail with the table path, the field name and its type, so the
    // error names both.
    auto bad = [&](const char* what) {
        fail(status::InvalidArgument, path_, where() + " (" + typeName(def.type) + "): " + what);
    };
    // Null passes for every type; whether the field may be empty is checked later in prepare.
    if (isNull(v)) return v;
    // Accepts integers, whole doubles, booleans as 0 or 1 and decimals with an integer value, then
    // checks the range; for example 3.0 gives 3, 3.5 is refused and true gives 1.
    auto asInt = [&](std::int64_t lo, std::int64_t hi) -> std::int64_t {
        std::int64_t n = 0;
        if (auto* i = std::get_if<std::int64_t>(&v)) {
            n = *i;
        } else if (auto* d = std::get_if<double>(&v)) {
            // The ±9.2e18 bounds keep the double-to-int64 cast inside the int64 range.
            if (!std::isfinite(*d) || *d != std::floor(*d) || *d < -9.2e18 || *d > 9.2e18) bad("not a whole number");
            n = static_cast<std::int64_t>(*d);
        } else if (auto* b = std::get_if<bool>(&v)) {
            n = *b ? 1 : 0;
        } else if (auto* dec = std::get_if<Decimal>(&v)) {
            const auto whole = dec->toInt64();
            if (!whole) bad("not a whole number");
            n = *whole;
        } else {
            bad("needs a number");
        }
        if (n < lo || n > hi) bad(("value " + std::to_string(n) + " out of range").c_str());
        return n;
    };
    switch (def.type) {
    // Takes a text, or an integer written out in decimal digits; any other kind is refused.
    case FieldType::Alpha: {
        std::string text;
        if (auto* s = std::get_if<std::string>(&v))
            text = std::move(*s);
        else if (auto* i = std::get_if<std::int64_t>(&v))
            text = std::to_string(*i);
        else
            bad("needs a text");
        // The field ends at the first zero byte, as readers see it.
        if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
        // An empty text is stored as null, so empty and missing read back the same.
        if (text.empty()) return std::monostate{};
        bool cut = false;
        // Converts to code-page bytes capped at the field size; on a cut the row keeps the
        // shortened text decoded back, so the row matches the stored bytes (size 3 turns "abcdef"
        // into "abc").
        std::string bytes = fromUtf8Fit(codePage_, text, static_cast<std::size_t>(def.size), cut);
        if (cut) {
            if (opts_.overlong == OverlongText::Refuse)
                fail(status::ValueTooLong, path_,
                     where() + ": the text \"" + text + "\" is longer than " + std::to_string(def.size) + " bytes");
            text = toUtf8(codePage_, bytes);
        }
        // Shortening can leave nothing, which is then stored as null as well.
        if (text.empty()) return std::monostate{};
        // encodeField copies these bytes into the record, so the text is not converted a second
        // time.
        encoded = std::move(bytes);
        return text;
    }
    // The row keeps the UTF-8 text while encoded holds its code-page bytes, which encodeField
    // places in the entry's memo slot.
    case FieldType::Memo: {
        auto* s = std::get_if<std::string>(&v);
        if (!s) bad("needs a text");
        if (s->empty()) return std::monostate{};
        encoded = fromUtf8(codePage_, *s);  // characters the code page lacks are refused now, not at flush
        return v;
    }
    // Both ranges leave out the lowest value of the type, so -32768 is refused for Short.
    case FieldType::Short: return asInt(-32767, 32767);
    case FieldType::Long:
    case FieldType::AutoInc: return asInt(-2147483647LL, 2147483647LL);
    case FieldType::Money:
    // Money and Number hold doubles: integers are converted, decimals only when exact, and only
    // NaN is refused afterwards.
    case FieldType::Number: {
        double d = 0;
        if (auto* x = std::get_if<double>(&v))
            d = *x;
        else if (auto* i = std::get_if<std::int64_t>(&v))
            d = static_cast<double>(*i);
        else if (auto* dec = std::get_if<Decimal>(&v)) {
            // A double field takes a decimal only when it gives it back exactly.
            const auto exact = dec->exactDouble();
            if (!exact) bad(("the number " + dec->text + " has more digits than the field keeps").c_str());
            d = *exact;
        } else
            bad("needs a number");
        if (std::isnan(d)) bad("not a number");
        return d;
    }
    // Integers count as logical values: any nonzero number is true.
    case FieldType::Logical: {
        if (auto* b = std::get_if<bool>(&v)) return *b;
        if (auto* i = std::get_if<std::int64_t>(&v)) return *i != 0;
        bad("needs true or false");
        return v;
    }
    case FieldType::Date: {
        if (auto* d = std::get_if<Date>(&v)) {
            // Day 1 is 0001-01-01, so zero and negative day counts are refused.
            if (d->days <= 0) bad("dates start at day 1 (0001-01-01)");
            return v;
        }
        bad("needs a date");
        return v;
    }
    case FieldType::Time: {
        if (auto* t = std::get_if<Time>(&v)) {
            // A time of day lies in [0, 86400000) milliseconds; 24:00:00 itself is refused.
            if (t->ms < 0 || t->ms >= 86400000) bad("time of day out of range");
            return v;
        }
        bad("needs a time");
        return v;
    }
    case FieldType::Timestamp: {
        if (auto* t = std::get_if<Timestamp>(&v)) {
            // A timestamp must be finite and not negative; there is no upper bound here.
            if (!std::isfinite(t->ms) || t->ms < 0) bad("timestamp out of range");
            return v;
        }
        bad("needs a timestamp");
        return v;
    }
    // Every accepted kind becomes text first; a double goes through std::to_string, which writes
    // six decimals (1.5 becomes "1.500000").
    case FieldType::BCD: {
        std::string text;
        if (auto* s = std::get_if<std::string>(&v))
            text = *s;
        else if (auto* i = std::get_if<std::int64_t>(&v))
            text = std::to_string(*i);
        else if (auto* d = std::get_if<double>(&v))
            text = std::to_string(*d);
        else if (auto* x = std::get_if<Decimal>(&v))
            text = x->text;
        else
            bad("needs a decimal number");
        // Digits after the point beyond the field's are refused, never cut.
        if (auto x = Decimal::parse(text); x && x->usedScale() > def.size)
            bad(("the number " + x->text + " has more digits after the point than the field keeps").c_str());
        // The value is encoded and decoded again, so the row holds the text form exactly as the
        // field stores it; encodeField encodes that text once more.
        std::uint8_t buf[kBcdBytes];
        if (!encodeBcd(buf, text, def.size)) bad(("\"" + text + "\" is not a decimal number that fits").c_str());
        return decodeBcd(buf, def.size);
    }
    // Longer data is refused or cut to the field size, depending on the overlong option.
    case FieldType::Bytes: {
        auto* b = std::get_if<Bytes>(&v);
        if (!b) bad("needs bytes");
        if (b->data.size() > static_cast<std::size_t>(def.size)) {
            if (opts_.overlong == OverlongText::Refuse)
                fail(status::ValueTooLong, path_, where() + ": " + std::to_string(b->data.size()) + " bytes do not fit " + std::to_string(def.size));
            b->data.resize(static_cast<std::size_t>(def.size));
        }
        // Fixed width: what is read back is the whole field, and all zero
        // bytes read as empty.
        b->data.resize(static_cast<std::size_t>(def.size), 0);
        if (std::all_of(b->data.begin(), b->data.end(), [](std::uint8_t x) { return x == 0; })) return std::monostate{};
        return v;
    }
    // Texts are taken as raw bytes here, with no code-page conversion; the length must fit the
    // 32-bit length in the record tail.
    case FieldType::Blob:
    case FieldType::FmtMemo:
    case FieldType::OLE:
    case FieldType::Graphic: {
        if (auto* s = std::get_if<std::string>(&v)) {
            Bytes b;
            b.data.assign(s->begin(), s->end());
            v = std::move(b);
        }
        auto* b = std::get_if<Bytes>(&v);
        if (!b) bad("needs bytes");
        if (b->data.empty()) return std::monostate{};
        if (b->data.size() > 0x7FFFFFFF) bad("too large");
        return v;
    }
    }
    // Types without a case of their own keep the value as it came.
    return v;
}

// Builds a complete entry: a zeroed record of recordSize_, one memo slot per memo field, and each
// value normalized, checked and encoded. old is the entry being replaced when called from update.
ParadoxTable::Entry ParadoxTable::prepare(Row r, const Entry* old) {
    if (r.size() != fields_.size())
        fail(status::InvalidArgument, path_,
             "a row of " + std::to_string(r.size()) + " values for " + std::to_string(fields_.size()) + " fields");
    Entry e;
    e.rec.assign(recordSize_, 0);
    e.memos.resize(memoCount_);
    std::string encoded;
    for (std::size_t f = 0; f < r.size(); ++f) {
        const Col& c = cols_[f];
        // Values are compared with ==, so a field left unchanged in an update copies its record
        // bytes and memo text as they are, and bytes read from a file survive even if they cannot
        // round-trip through UTF-8.
        if (old && r[f] == old->row[f]) {
            // Unchanged: the field keeps the bytes it had, even where they
            // are no text of the code page.
            std::memcpy(e.rec.data() + c.offset, old->rec.data() + c.offset, c.length);
            if (memoSlot_[f] >= 0) e.memos[static_cast<std::size_t>(memoSlot_[f])] = old->memos[static_cast<std::size_t>(memoSlot_[f])];
            continue;
        }
        // A null autoincrement gets the next number, but autoInc_ itself is not raised here;
        // append raises it only once the row is stored, so a refused row uses up no number.
        if (fields_[f].type == FieldType::AutoInc && isNull(r[f])) {
            if (autoInc_ >= 0x7FFFFFFF) fail(status::InvalidArgument, path_, "the autoincrement counter is exhausted");
            r[f] = static_cast<std::int64_t>(autoInc_ + 1);
        }
        // normalizeValue sets encoded only for Alpha and Memo, so it is cleared to keep one
        // field's bytes from reaching the next.
        encoded.clear();
        try {
            r[f] = normalizeValue(f, std::move(r[f]), encoded);
        } catch (const EngineError& err) {
            // Conversion errors come without the table; name it and the field.
            if (err.code() != status::CodePage) throw;
            fail(status::CodePage, path_, "field \"" + fields_[f].name + "\": " + err.what());
        }
        // The field's checks see the normalized value, before it is encoded into the record.
        checkValue(f, r[f]);
        encodeField(f, r[f], encoded, e);
    }
    // Runs on the normalized row, so an empty text or all-zero bytes count as missing;
    // autoincrement fields are exempt since they are numbered.
    for (std::size_t f = 0; f < r.size(); ++f)
        if (fields_[f].required && fields_[f].type != FieldType::AutoInc && isNull(r[f]))
            fail(status::RequiredMissing, path_, "field \"" + fields_[f].name + "\" is required and was left empty");
    // The entry keeps the normalized row, which later comparisons, updates and readers use.
    e.row = std::move(r);
    return e;
}


// Values of different kinds order by their alternative's position in Value; values of one kind
// compare by content, strings byte by byte in UTF-8 and decimals through compare.
int compareValue(const Value& a, const Value& b) {
    if (a.index() != b.index()) return a.index() < b.index() ? -1 : 1;
    return std::visit(
        [&](const auto& x) -> int {
            using T = std::decay_t<decltype(x)>;
            const T& y = std::get<T>(b);
            if constexpr (std::is_same_v<T, std::monostate>) {
                return 0;
            } else if constexpr (std::is_same_v<T, std::string>) {
                return x.compare(y);
            } else if constexpr (std::is_same_v<T, Bytes>) {
                return x.data < y.data ? -1 : (y.data < x.data ? 1 : 0);
            } else if constexpr (std::is_same_v<T, Date>) {
                return x.days < y.days ? -1 : (y.days < x.days ? 1 : 0);
            } else if constexpr (std::is_same_v<T, Time>) {
                return x.ms < y.ms ? -1 : (y.ms < x.ms ? 1 : 0);
            } else if constexpr (std::is_same_v<T, Timestamp>) {
                return x.ms < y.ms ? -1 : (y.ms < x.ms ? 1 : 0);
            } else if constexpr (std::is_same_v<T, Decimal>) {
                return compare(x, y);
            } else {
                return x < y ? -1 : (y < x ? 1 : 0);
            }
        },
        a);
}


// Compares only the leading keyCount_ fields and returns -1, 0 or 1; BCD and Alpha keys are
// compared on the record bytes, the other types on the row values.
int ParadoxTable::compareKeys(const Entry& a, const Entry& b) const {
    for (std::size_t k = 0; k < static_cast<std::size_t>(keyCount_); ++k) {
        const Col& col = cols_[k];
        int c = 0;
        if (col.pxType == pxBCD) {
            // Stored BCD bytes compare in numeric order.
            c = std::memcmp(a.rec.data() + col.offset, b.rec.data() + col.offset, col.length);
        } else if (col.pxType == pxAlpha) {
            // Key order is the byte order of the table's code page: compare
            // the bytes the records hold, up to the first zero.
            const auto* x = reinterpret_cast<const char*>(a.rec.data() + col.offset);
            const auto* y = reinterpret_cast<const char*>(b.rec.data() + col.offset);
            // strnlen stops at the field length, so a text that fills the whole field has no zero
            // byte yet is still read in full.
            c = std::string_view(x, strnlen(x, col.length)).compare(std::string_view(y, strnlen(y, col.length)));
        } else {
            c = compareValue(a.row[k], b.row[k]);
        }
        if (c) return c < 0 ? -1 : 1;
    }
    return 0;
}

// Places an entry by key and returns its index; skip is the index of the row being updated, or
// size_t(-1) for a new row. A probed row with the same key raises KeyViolation before anything
// moves.
std::size_t ParadoxTable::insertSorted(Entry r, std::size_t skip) {
    // Binary search on the rows without `skip` (the row being updated).
    std::size_t lo = 0, hi = entries_.size();
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        // The skipped row must not be compared, since the updated row may keep part of its key;
        // its right neighbour is probed instead, or the range simply ends at it.
        if (mid == skip) {
            // Step around the skipped row by probing its neighbour.
            if (mid + 1 < hi) {
                int c = compareKeys(entries_[mid + 1], r);
                // For example keys [10, 20, 30], skip 1 and new key 25: the probe of 30 gives hi
                // 1, then 10 gives lo 1, and the entry lands at index 1, giving [10, 25, 30].
                if (c < 0) lo = mid + 2;
                else hi = mid;
                if (c == 0) fail(status::KeyViolation, path_, "a row with this key already exists");
                continue;
            }
            hi = mid;
            continue;
        }
        int c = compareKeys(entries_[mid], r);
        if (c == 0) fail(status::KeyViolation, path_, "a row with this key already exists");
        if (c < 0) lo = mid + 1;
        else hi = mid;
    }
    // lo was found with the old row still present, so it moves down by one if it lies after the
    // erased row: with new key 35 in the example, lo 3 becomes 2.
    if (skip != static_cast<std::size_t>(-1)) {
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(skip));
        if (lo > skip) --lo;
    }
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(lo), std::move(r));
    return lo;
}

// Returns the index of the new row, which for a keyed table is its sorted position, not the end.
std::size_t ParadoxTable::append(Row r) {
    checkWritable();
    // Defaults fill the row before prepare, so they pass through the same conversion and checks as
    // given values.
    applyDefaults(r);
    Entry e = prepare(std::move(r), nullptr);
    // The counter is raised to the largest autoincrement value in the row; for example with
    // autoInc_ 7 a null gives 8, while an explicit 20 moves the counter to 20.
    std::uint32_t newAuto = autoInc_;
    for (std::size_t f = 0; f < e.row.size(); ++f)
        if (fields_[f].type == FieldType::AutoInc)
            if (auto* n = std::get_if<std::int64_t>(&e.row[f]); n && *n > 0)
                newAuto = std::max(newAuto, static_cast<std::uint32_t>(*n));
    // Secondary unique indexes are checked before the row is stored; size_t(-1) means no row is
    // being replaced.
    if (!secondary_.empty()) checkUnique(e, static_cast<std::size_t>(-1));
    std::size_t at;
    if (keyCount_ > 0) {
        at = insertSorted(std::move(e), static_cast<std::size_t>(-1));
    } else {
        entries_.push_back(std::move(e));
        at = entries_.size() - 1;
    }
    // The counter and dirty flag change only after the row is in place, so a key violation leaves
    // both as they were.
    autoInc_ = newAuto;
    dirty_ = true;
    return at;
}

// Returns the row's index afterwards, which moves when its key changes.
std::size_t ParadoxTable::update(std::size_t i, Row r) {
    checkWritable();
    if (i >= entries_.size()) fail(status::InvalidArgument, path_, "row " + std::to_string(i) + " does not exist");
    // An autoincrement value left empty keeps the row's number.
    for (std::size_t f = 0; f < r.size() && f < fields_.size(); ++f)
        if (fields_[f].type == FieldType::AutoInc && isNull(r[f])) r[f] = entries_[i].row[f];
    // Passing the old entry lets unchanged fields keep their stored bytes.
    Entry e = prepare(std::move(r), &entries_[i]);
    if (!secondary_.empty()) checkUnique(e, i);
    for (std::size_t f = 0; f < e.row.size(); ++f)
        if (fields_[f].type == FieldType::AutoInc)
            if (auto* n = std::get_if<std::int64_t>(&e.row[f]); n && *n > 0)
                autoInc_ = std::max(autoInc_, static_cast<std::uint32_t>(*n));
    dirty_ = true;
    // Only a changed key repositions the row; otherwise the entry is replaced where it stands.
    if (keyCount_ > 0 && compareKeys(entries_[i], e) != 0) return insertSorted(std::move(e), i);
    entries_[i] = std::move(e);
    return i;
}

void ParadoxTable::remove(std::size_t i) {
    checkWritable();
    if (i >= entries_.size()) fail(status::InvalidArgument, path_, "row " + std::to_string(i) + " does not exist");
    // Rows after i move down by one, so indexes held by callers shift.
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    dirty_ = true;
}

void ParadoxTable::removeAll() {
    checkWritable();
    entries_.clear();
    dirty_ = true;
}

// Read-only tables and clean tables write nothing; dirty_ is cleared only after writeAll returns,
// so a failed write leaves the changes pending.
void ParadoxTable::flush() {
    checkOpen();
    if (!dirty_ || opts_.readOnly) return;
    writeAll();
    dirty_ = false;
}

// If flush throws, the table stays open with its rows.
void ParadoxTable::close() {
    if (!open_) return;
    flush();
    open_ = false;
    entries_.clear();
    entries_.shrink_to_fit();
}

// ---------------------------------------------------------------- writing

namespace {

// Appends a blob to the memo file image and returns the value the record
// keeps for it: the block offset plus the slot (0xFF for a block of its own).
// Blobs up to kSharedMax bytes share 4 KB blocks of 64 slots with 16-byte
// granules; larger ones get whole chunks.
constexpr std::size_t kSharedMax = 2048;
// 0x150 is 21 granules of 16 bytes, the first granule a shared block gives to data.
constexpr std::size_t kSharedData = 0x150;  // after the header and the 64 slot entries

// Bytes used in a slot's last 16-byte granule: 1..16, so a full last
// granule reads 16 (other readers take 0 for an empty slot).
std::uint8_t lastGranuleBytes(std::size_t len) { return static_cast<std::uint8_t>(len % 16 ? len % 16 : 16); }

// image.base is where the image starts in the .mb file; returned values add it, so they are file
// offsets.
std::uint32_t storeBlob(MbImage& image, const std::uint8_t* data, std::size_t len, const std::string& path) {
    std::vector<std::uint8_t>& mb = image.bytes;
    // An empty image at base 0 starts with the header chunk: type 0 and a count of one chunk.
    if (mb.empty() && image.base == 0) {
        mb.assign(kMbChunk, 0);  // header block: type 0, one chunk
        put16(&mb[1], 1);
    }
    // Keeps every offset, including one more chunk, below 0xFFFFFF00.
    if (image.base + mb.size() + len + kMbChunk > 0xFFFFFF00u) fail(status::WriteFailed, path, "memo/blob data too large for the .mb file");
    if (len <= kSharedMax) {
        // The last block of the file is reused while it is a shared block
        // with a free slot and room for the data.
        const std::size_t granules = (len + 15) / 16;
        // image.shared keeps pointing at the most recent shared block, also after large blobs are
        // appended behind it.
        if (image.shared != 0) {
            const std::size_t at = image.shared;
            std::uint8_t* blk = &mb[at];
            if (blk[0] == 3) {
                // Each slot entry is 5 bytes from offset 12: first granule, granule count, a
                // 16-bit modifier and the bytes used in the last granule. A granule count of 0
                // marks a free slot; used is the end of the highest occupied granule.
                std::size_t used = kSharedData / 16;
                int freeSlot = -1;
                for (int i = 0; i < 64; ++i) {
                    const std::uint8_t* e = blk + 12 + i * 5;
                    if (e[1] == 0) {
                        if (freeSlot < 0) freeSlot = i;
                    } else {
                        used = std::max<std::size_t>(used, static_cast<std::size_t>(e[0]) + e[1]);
                    }
                }
                // For example a 40-byte value takes 3 granules with 8 bytes in the last, and goes
                // in only if a slot is free and the data still ends within the block.
                if (freeSlot >= 0 && (used + granules) * 16 <= kMbChunk) {
                    std::uint8_t* e = blk + 12 + freeSlot * 5;
                    e[0] = static_cast<std::uint8_t>(used);
                    e[1] = static_cast<std::uint8_t>(granules);
                    put16(e + 2, 1);
                    e[4] = lastGranuleBytes(len);
                    std::memcpy(blk + used * 16, data, len);
                    return static_cast<std::uint32_t>(image.base + at) | static_cast<std::uint32_t>(freeSlot);
                }
            }
        }
        // Otherwise a new shared block is appended, its first slot given the value at granule 21,
        // and it becomes the block later small values try first.
        const std::size_t at = mb.size();
        mb.resize(at + kMbChunk, 0);
        std::uint8_t* blk = &mb[at];
        blk[0] = 3;
        put16(blk + 1, 1);
        image.shared = at;
        std::uint8_t* e = blk + 12;
        e[0] = static_cast<std::uint8_t>(kSharedData / 16);
        e[1] = static_cast<std::uint8_t>(granules);
        put16(e + 2, 1);
        e[4] = lastGranuleBytes(len);
        std::memcpy(blk + kSharedData, data, len);
        return static_cast<std::uint32_t>(image.base + at);
    }
    const std::size_t at = mb.size();
    // A large value gets its own block of whole chunks, with a 9-byte header (type 2, chunk count,
    // length, modifier) before the data.
    const std::size_t chunks = (9 + len + kMbChunk - 1) / kMbChunk;
    if (chunks > 0xFFFF) fail(status::WriteFailed, path, "a memo/blob value is too large for the .mb file");
    mb.resize(at + chunks * kMbChunk, 0);
    std::uint8_t* blk = &mb[at];
    blk[0] = 2;
    put16(blk + 1, static_cast<std::uint32_t>(chunks));
    put32(blk + 3, static_cast<std::uint32_t>(len));
    put16(blk + 7, 1);
    std::memcpy(blk + 9, data, len);
    // Slot 0xFF marks a value in a block of its own; a shared value carries its slot number 0 to
    // 63 in the same place.
    return static_cast<std::uint32_t>(image.base + at) | 0xFFu;
}

}  // namespace

// Writes a normalized value into the entry's record (and memo text). Blob
// fields get their leader and length here; where the data lies in the .mb
// is settled on flush.
void ParadoxTable::encodeField(std::size_t f, const Value& v, const std::string& encoded, Entry& e) const {
    const Col& c = cols_[f];
    std::uint8_t* p = e.rec.data() + c.offset;
    std::memset(p, 0, c.length);
    if (isNull(v)) return;  // zero bytes
    switch (c.pxType) {
    case pxAlpha: std::memcpy(p, encoded.data(), std::min(encoded.size(), c.length)); break;
    case pxShort: putInt(p, 2, static_cast<std::int32_t>(std::get<std::int64_t>(v))); break;
    case pxLong:
    case pxAutoInc: putInt(p, 4, static_cast<std::int32_t>(std::get<std::int64_t>(v))); break;
    case pxDate: putInt(p, 4, std::get<Date>(v).days); break;
    case pxTime: putInt(p, 4, std::get<Time>(v).ms); break;
    case pxMoney:
    case pxNumber: putDouble(p, std::get<double>(v)); break;
    case pxTimestamp: putDouble(p, std::get<Timestamp>(v).ms); break;
    // Logical values are stored as 0x81 and 0x80, so a zero byte still means null.
    case pxLogical: p[0] = std::get<bool>(v) ? 0x81 : 0x80; break;
    case pxBCD: encodeBcd(p, std::get<std::string>(v), fields_[f].size); break;
    case pxBytes: {
        const auto& d = std::get<Bytes>(v).data;
        std::memcpy(p, d.data(), std::min(d.size(), c.length));
        break;
    }
    default: {
        // The memo slot gets the code-page text that blobBytes returns; other blob types read
        // their Bytes from the value.
        if (c.pxType == pxMemo) e.memos[static_cast<std::size_t>(memoSlot_[f])] = encoded;
        const auto [data, len] = blobBytes(e, f, v);
        // The leader holds the first bytes of the value; the offset at the start of the tail stays
        // zero until writeRecord places the data.
        const std::size_t leader = c.length - kBlobTail;
        std::memcpy(p, data, std::min(len, leader));
        put32(p + leader + 4, static_cast<std::uint32_t>(len));
        put16(p + leader + 8, 1);
        break;
    }
    }
}

// The returned pointer points into the entry's memo text or the value's bytes, so it is valid only
// while they are.
std::pair<const std::uint8_t*, std::size_t> ParadoxTable::blobBytes(const Entry& e, std::size_t f,
                                                                   const Value& v) const {
    if (cols_[f].pxType == pxMemo) {
        const std::string& m = e.memos[static_cast<std::size_t>(memoSlot_[f])];
        return {reinterpret_cast<const std::uint8_t*>(m.data()), m.size()};
    }
    const auto& d = std::get<Bytes>(v).data;
    return {d.data(), d.size()};
}

// Copies the prepared record and then fills in where each non-null blob lives: a value no longer
// than the leader stays in the record with offset 0; a longer one goes to the .mb image and needMb
// is set.
void ParadoxTable::writeRecord(const Entry& e, std::uint8_t* rec, MbImage& mb, bool& needMb) const {
    std::memcpy(rec, e.rec.data(), recordSize_);
    for (std::size_t f = 0; f < cols_.size(); ++f) {
        const Col& c = cols_[f];
        if (!isBlobType(c.pxType)) continue;
        const Value& v = e.row[f];
        if (isNull(v)) continue;
        const auto [data, len] = blobBytes(e, f, v);
        std::uint8_t* p = rec + c.offset;
        const std::size_t leader = c.length - kBlobTail;
        std::uint8_t* tail = p + leader;
        if (len <= leader) {
            std::memcpy(p, data, len);
            put32(tail, 0);
        } else {
            needMb = true;
            put32(tail, storeBlob(mb, data, len, path_));
        }
        put32(tail + 4, static_cast<std::uint32_t>(len));
    }
}

std::vector<std::uint8_t> ParadoxTable::buildDb(MbImage& mb, bool& needMb,
                                                std::vector<std::vector<std::uint8_t>>& firstKeys,
                                                std::vector<std::uint16_t>& blockCounts) const {
    const std::size_t blockSize = static_cast<std::size_t>(blockKb_) * 1024;
    // Records never span blocks, so a block holds (block size minus header) divided by the record
    // size, and the block count rounds up: 45 rows at 20 per block make 3 blocks, and an empty
    // table has none.
    const std::size_t perBlock = (blockSize - kBlockHeader) / recordSize_;
    const std::size_t nBlocks = (entries_.size() + perBlock - 1) / perBlock;

    Header h;
    h.recordSize = static_cast<std::uint16_t>(recordSize_);
    h.fileType = keyCount_ > 0 ? ftIndexedDb : ftNonIndexedDb;
    h.blockKb = blockKb_;
    h.numRecords = static_cast<std::uint32_t>(entries_.size());
    h.usedBlocks = static_cast<std::uint16_t>(nBlocks);
    h.fileBlocks = static_cast<std::uint16_t>(nBlocks);
    // With no rows the first block number is 0.
    h.firstBlock = nBlocks ? 1 : 0;
    h.lastBlock = static_cast<std::uint16_t>(nBlocks);
    h.keyFields = static_cast<std::uint16_t>(keyCount_);
    h.sortOrder = sortOrder_;
    h.versionId = versionId_;
    h.autoInc = autoInc_;
    h.codePage = static_cast<std::uint16_t>(codePage_);
    h.tableName = headerName(codePage_, tableName_);
    h.fixedPart = headerFixed_;
    h.cryptKey = cryptKey_;
    for (std::size_t f = 0; f < fields_.size(); ++f) {
        FieldInfo fi;
        fi.type = cols_[f].pxType;
        // The descriptor holds the length in the record, except BCD (decimals).
        fi.size = static_cast<std::uint8_t>(cols_[f].pxType == pxBCD ? fields_[f].size : static_cast<int>(cols_[f].length));
        // Names are written back as they were read, byte for byte.
        fi.name = cols_[f].fileName;
        h.fields.push_back(fi);
    }
    std::vector<std::uint8_t> out = buildHeader(h);
    const std::size_t headerSize = out.size();
    out.resize(headerSize + nBlocks * blockSize, 0);
    // Key fields lead the record, so a record's first keyLen bytes are its key.
    std::size_t keyLen = 0;
    for (int k = 0; k < keyCount_; ++k) keyLen += cols_[static_cast<std::size_t>(k)].length;
    for (std::size_t bi = 0; bi < nBlocks; ++bi) {
        std::uint8_t* b = out.data() + headerSize + bi * blockSize;
        const std::size_t first = bi * perBlock;
        const std::size_t count = std::min(perBlock, entries_.size() - first);
        // Each block starts with the number of the next block (1-based, 0 on the last), the index
        // of the previous (0 on the first) and the offset of its last record.
        put16(b, bi + 1 < nBlocks ? static_cast<std::uint32_t>(bi + 2) : 0);
        put16(b + 2, static_cast<std::uint32_t>(bi));
        put16(b + 4, static_cast<std::uint32_t>((count - 1) * recordSize_));
        for (std::size_t k = 0; k < count; ++k) writeRecord(entries_[first + k], b + kBlockHeader + k * recordSize_, mb, needMb);
        if (keyCount_ > 0) {
            // For keyed tables the first record's key and the record count of each block are kept
            // for buildTree; they are taken before the blocks are encrypted.
            firstKeys.emplace_back(b + kBlockHeader, b + kBlockHeader + keyLen);
            blockCounts.push_back(static_cast<std::uint16_t>(count));
        }
    }
    // Only the blocks after the header are encrypted, once all records are written.
    if (cryptKey_) encryptDataBlocks(out, headerSize, blockSize, cryptKey_, path_);
    return out;
}

// Builds a key field's descriptor for the index tree; unlike the .db descriptors it also carries
// the field's byte length, which buildTree adds up.
FieldInfo ParadoxTable::keyInfo(std::size_t f) const {
    FieldInfo fi;
    fi.type = cols_[f].pxType;
    // The descriptor holds the length in the record, except BCD (decimals).
    fi.size = static_cast<std::uint8_t>(fi.type == pxBCD ? fields_[f].size : static_cast<int>(cols_[f].length));
    fi.length = cols_[f].length;
    fi.name = cols_[f].fileName;
    return fi;
}

std::vector<std::uint8_t> ParadoxTable::buildTree(std::uint8_t fileType, const std::vector<FieldInfo>& keyInfos,
                                                  const std::vector<std::vector<std::uint8_t>>& firstKeys,
                                                  const std::vector<std::uint16_t>& blockCounts, const std::string& name) const {
    // An index tree (.px of the table, .Ynn of a secondary index): level 1
    // holds, per data block, the key of its first record, the block number
    // and its record count; further levels index the blocks of the level
    // below until one root block remains.
    std::size_t keyLen = 0;
    // Names are cleared from the copies so the tree header describes the key fields without their
    // names.
    Header h;
    for (const auto& fi : keyInfos) {
        keyLen += fi.length;
        FieldInfo d = fi;
        d.name.clear();
        h.fields.push_back(d);
    }
    // Each index record is the key followed by three 16-bit numbers (block,
    // record count, reserved); only the key fields are described.
    const std::size_t recSize = keyLen + 6;
    const std::size_t blockSize = static_cast<std::size_t>(blockKb_) * 1024;
    const std::size_t perBlock = (blockSize - kBlockHeader) / recSize;
    // At least two entries per block are needed so that each level is smaller than the one below
    // and the loop ends.
    if (perBlock < 2) fail(status::InvalidArgument, path_, "the key is too long for an index block");

    struct Entry {
        const std::vector<std::uint8_t>* key;
        std::size_t child;    // data block number (level 1) or block index in the level below
        std::uint32_t count;  // records covered
    };
    using Block = std::vector<Entry>;
    // levels[0] is level 1; each level is split into blocks until a level
    // fits one block, the root.
    std::vector<std::vector<Block>> levels;
    {
        std::vector<Entry> entries;
        for (std::size_t i = 0; i < firstKeys.size(); ++i) entries.push_back({&firstKeys[i], i + 1, blockCounts[i]});
        // For example 50 data blocks at 20 entries per block give a first level of 3 blocks (20,
        // 20, 10) and a second level of 1 block holding 3 entries, the root; with no data blocks
        // there are no levels at all.
        while (!entries.empty()) {
            std::vector<Block> lvl;
            std::vector<Entry> upper;
            for (std::size_t i = 0; i < entries.size(); i += perBlock) {
                const std::size_t n = std::min(perBlock, entries.size() - i);
                Block blk(entries.begin() + static_cast<std::ptrdiff_t>(i), entries.begin() + static_cast<std::ptrdiff_t>(i + n));
                std::uint32_t sum = 0;
                for (const auto& e : blk) sum += e.count;
                // An upper entry takes the first key of its block and the sum of the counts under
                // it.
                upper.push_back({blk.front().key, lvl.size(), sum});
                lvl.push_back(std::move(blk));
            }
            levels.push_back(std::move(lvl));
            if (levels.back().size() == 1) break;
            entries = std::move(upper);
        }
    }
    // Blocks are numbered from the root down: the root is block 1, then the
    // blocks of each lower level; all of them form one chain in that order.
    std::vector<std::size_t> base(levels.size() + 1, 1);
    {
        std::size_t next = 1;
        // In the example the root gets block 1 and the first level blocks 2 to 4, so base[1] is 1
        // and base[0] is 2.
        for (std::size_t l = levels.size(); l-- > 0;) {
            base[l] = next;
            next += levels[l].size();
        }
    }
    std::vector<std::vector<std::uint8_t>> blocks;
    std::size_t totalEntries = 0;
    for (std::size_t l = levels.size(); l-- > 0;) {
        for (const Block& blk : levels[l]) {
            std::vector<std::uint8_t> b(blockSize, 0);
            put16(&b[4], static_cast<std::uint32_t>((blk.size() - 1) * recSize));
            for (std::size_t k = 0; k < blk.size(); ++k) {
                std::uint8_t* e = &b[kBlockHeader + k * recSize];
                std::memcpy(e, blk[k].key->data(), keyLen);
                // First-level entries point at data block numbers; higher entries point at blocks
                // in the level below, shifted by that level's base, so the root's entries point at
                // 2, 3 and 4.
                const std::size_t target = l == 0 ? blk[k].child : base[l - 1] + blk[k].child;
                putInt(e + keyLen, 2, static_cast<std::int32_t>(target));
                // The count is capped at 32767 to fit a 16-bit field.
                putInt(e + keyLen + 2, 2, static_cast<std::int32_t>(std::min<std::uint32_t>(blk[k].count, 32767)));
                putInt(e + keyLen + 4, 2, 0);
            }
            totalEntries += blk.size();
            blocks.push_back(std::move(b));
        }
    }
    // With no blocks the tree has no root (0) and no levels.
    const std::size_t levelCount = levels.size();
    for (std::size_t bi = 0; bi < blocks.size(); ++bi) {
        put16(&blocks[bi][0], bi + 1 < blocks.size() ? static_cast<std::uint32_t>(bi + 2) : 0);
        put16(&blocks[bi][2], static_cast<std::uint32_t>(bi));
    }
    if (blocks.size() > 0xFFFF) fail(status::WriteFailed, path_, "primary index too large");
    h.recordSize = static_cast<std::uint16_t>(recSize);
    h.fileType = fileType;
    h.blockKb = blockKb_;
    h.numRecords = static_cast<std::uint32_t>(totalEntries);
    h.usedBlocks = static_cast<std::uint16_t>(blocks.size());
    h.fileBlocks = static_cast<std::uint16_t>(blocks.size());
    h.firstBlock = blocks.empty() ? 0 : 1;
    h.lastBlock = static_cast<std::uint16_t>(blocks.size());
    h.indexRoot = blocks.empty() ? 0 : 1;
    h.indexLevels = static_cast<std::uint8_t>(levelCount);
    // Only the primary index names its key fields in the header; a secondary index writes 0.
    h.keyFields = fileType == ftPrimaryIndex ? static_cast<std::uint16_t>(keyInfos.size()) : 0;
    h.sortOrder = sortOrder_;
    h.versionId = versionId_;
    h.tableName = headerName(codePage_, name);
    std::vector<std::uint8_t> out = buildHeader(h);
    for (const auto& b : blocks) out.insert(out.end(), b.begin(), b.end());
    return out;
}

// A table has at most 65535 blocks: a table that outgrows its blocks gets
// larger ones, as far as its level allows.
std::size_t ParadoxTable::chooseBlockSize(std::size_t rows) {
    // An id of 12 or more is level 7, which allows blocks up to 32 KB; lower levels stop at 4 KB.
    const int maxKb = versionId_ >= 12 ? 32 : 4;
    // For example 1000-byte records in 4 KB blocks fit 4 per block (4090 / 1000), so the table
    // holds 4 × 65535 = 262140 rows.
    auto capacity = [&](int kb) { return 0xFFFFu * ((static_cast<std::size_t>(kb) * 1024 - kBlockHeader) / recordSize_); };
    int kb = blockKb_;
    while (rows > capacity(kb) && kb < maxKb) kb = kb < 4 ? kb + 1 : kb * 2;
    if (rows > capacity(kb))
        fail(status::InvalidArgument, path_,
             "the table is full: a level " + std::to_string(version()) + " table with records of " + std::to_string(recordSize_) +
                 " bytes holds at most " + std::to_string(capacity(kb)) + " rows (" + std::to_string(kb) + " KB blocks)" +
                 (versionId_ >= 12 ? "" : "; a level 7 table holds more"));
    // The block size only ever grows here; buildDb, writeRecord and buildTree all use the new
    // size.
    blockKb_ = static_cast<std::uint8_t>(kb);
    return capacity(kb);
}

// Rewrites every file of the table from memory; the order matters: the block size first, then the
// .db image, which also fills the .mb image and the first keys the .px needs.
void ParadoxTable::writeAll() {
    // A table opened for streaming has not read its rows, so writing it would lose them.
    if (headerOnly_) fail(status::InvalidArgument, path_, "the table was opened for streaming; open it whole to change it");
    chooseBlockSize(entries_.size());
    MbImage mb;
    bool needMb = false;
    std::vector<std::vector<std::uint8_t>> firstKeys;
    std::vector<std::uint16_t> blockCounts;
    std::vector<std::uint8_t> db = buildDb(mb, needMb, firstKeys, blockCounts);
    std::vector<std::uint8_t> val;
    const ValAction valAction = valForFlush(val);
    // The change count byte is set after encryption in the .db image, matching the count in the
    // .val.
    db[kDbChangeCountAt] = changeCount();  // the .val carries the same count

    bool hasBlobFields = false;
    for (std::size_t f = 0; f < fields_.size(); ++f) {
        hasBlobFields = hasBlobFields || isBlobType(cols_[f].pxType);
    }
    io::FileGroupWriter w;
    w.setDurable(opts_.durable);
    w.writeFile(path_, std::move(db));
    std::filesystem::path base(path_);
    auto sibling = [&](const char* ext) {
        std::filesystem::path p = base;
        p.replace_extension(ext);
        return p.string();
    };
    // Compared by file name: the folder listing spells the folder its own
    // way ("./t.mb" for a table opened as "t.db").
    std::vector<std::string> keep{fileNameOf(path_)};
    if (hasBlobFields) {
        // A table with blob fields always gets a .mb, at least its header chunk, even when every
        // value fits its record.
        if (mb.bytes.empty()) {
            mb.bytes.assign(kMbChunk, 0);
            put16(&mb.bytes[1], 1);
        }
        keep.push_back(fileNameOf(sibling(".mb")));
        w.writeFile(sibling(".mb"), std::move(mb.bytes));
    }
    if (keyCount_ > 0) {
        keep.push_back(fileNameOf(sibling(".px")));
        std::vector<FieldInfo> keyInfos;
        for (int k = 0; k < keyCount_; ++k) keyInfos.push_back(keyInfo(static_cast<std::size_t>(k)));
        w.writeFile(sibling(".px"), buildTree(ftPrimaryIndex, keyInfos, firstKeys, blockCounts, fileNameOf(io::siblingPath(path_, ".px"))));
    }
    if (valAction == ValAction::Write) {
        keep.push_back(fileNameOf(sibling(".val")));
        w.writeFile(sibling(".val"), std::move(val));
    } else if (valAction == ValAction::Keep && io::fileExists(io::siblingPath(path_, ".val"))) {
        // A .val left unchanged is only kept, not rewritten, so the removal pass below does not
        // delete it.
        keep.push_back(fileNameOf(io::siblingPath(path_, ".val")));  // unchanged: left as it is
    }
    for (auto& [file, data] : buildIndexFiles()) {
        keep.push_back(fileNameOf(file));
        w.writeFile(file, std::move(data));
    }
    // Family files that no longer belong: old .px of a table that lost its
    // key, dropped indexes, other-case twins.
    for (const auto& f : io::familyFiles(path_, kRewrittenExts))
        if (std::find(keep.begin(), keep.end(), fileNameOf(f)) == keep.end()) w.removeFile(f);
    // All writes and removals are handed to the group writer and happen at commit; the .val is
    // marked committed only afterwards.
    w.commit();
    valCommitted();
}

// ---------------------------------------------------------------- driver

const std::vector<FieldTypeInfo>& paradoxFieldTypes() {
    // Gives each type its name, code, generic type, size range, first level and whether it can be
    // created; the creating constructor checks the level and creatable flag. FMTMEMO, OLE and
    // GRAPHIC can only be read and edited.
    static const std::vector<FieldTypeInfo> types = {
        // name, type, code in the file, generic type, sizes, first level, creatable
        {"ALPHA", FieldType::Alpha, pxAlpha, 1, 1, 255, 3, true},
        {"NUMBER", FieldType::Number, pxNumber, 7, 0, 0, 3, true},
        {"MONEY", FieldType::Money, pxMoney, 7, 0, 0, 3, true},
        {"DATE", FieldType::Date, pxDate, 2, 0, 0, 3, true},
        {"SHORT", FieldType::Short, pxShort, 5, 0, 0, 3, true},
        {"MEMO", FieldType::Memo, pxMemo, 3, 1, 240, 4, true},
        {"BINARY", FieldType::Blob, pxBlob, 3, 0, 240, 4, true},
        {"FMTMEMO", FieldType::FmtMemo, pxFmtMemo, 3, 0, 240, 4, false},
        {"OLE", FieldType::OLE, pxOLE, 3, 0, 240, 4, false},
        {"GRAPHIC", FieldType::Graphic, pxGraphic, 3, 0, 240, 4, false},
        {"LONG", FieldType::Long, pxLong, 6, 0, 0, 5, true},
        {"TIME", FieldType::Time, pxTime, 10, 0, 0, 5, true},
        {"TIMESTAMP", FieldType::Timestamp, pxTimestamp, 11, 0, 0, 5, true},
        {"LOGICAL", FieldType::Logical, pxLogical, 4, 0, 0, 5, true},
        {"AUTOINC", FieldType::AutoInc, pxAutoInc, 6, 0, 0, 5, true},
        {"BCD", FieldType::BCD, pxBCD, 8, 0, 32, 5, true},
        {"BYTES", FieldType::Bytes, pxBytes, 9, 1, 255, 5, true},
    };
    return types;
}

Driver makeDriver() {
    Driver d;
    d.name = "PARADOX";
    d.type = TableType::Paradox;
    d.extensions = {".db"};
    d.fallback = true;
    d.open = [](const std::string& path, const OpenOptions& opts) -> std::unique_ptr<Table> {
        return std::make_unique<ParadoxTable>(path, opts);
    };
    // Creating builds the empty table, writes its files and closes it; errors in the layout are
    // raised before anything is written.
    d.create = [](const std::string& path, const std::vector<FieldDef>& fields, const CreateOptions& opts) {
        ParadoxTable t(path, fields, opts);
        t.flush();
        t.close();
    };
    // Lists the .db first and then its family files, or nothing when the .db does not exist.
    d.family = [](const std::string& path) {
        std::vector<std::string> out;
        if (!io::fileExists(path)) return out;
        out.push_back(path);
        for (auto& f : io::familyFiles(path, kFamilyExts))
            if (f != path) out.push_back(f);
        return out;
    };
    // Describe opens only the header and always read-only, so a described table can never be
    // written back.
    d.describe = [](const std::string& path, const OpenOptions& opts) -> std::unique_ptr<Table> {
        OpenOptions ro = opts;
        ro.readOnly = true;
        return std::make_unique<ParadoxTable>(path, ro, ParadoxTable::HeaderOnly{});
    };
    d.stream = openStream;
    d.appender = openAppender;
    d.levels = {3, 4, 5, 7};
    d.fieldTypes = paradoxFieldTypes();
    // Maps a family file to its new name by keeping its extension: renaming a.db to b.db maps a.px
    // to b.px, and the .db itself maps to the target as given.
    d.familyName = [](const std::string& file, const std::string& from, const std::string& to) {
        if (file == from) return to;
        std::filesystem::path t(to);
        t.replace_extension(std::filesystem::path(file).extension());
        return t.string();
    };
    return d;
}

}  // namespace engine::paradox

namespace engine {
// The engine reaches the Paradox driver only through this function; each call builds a new Driver
// value.
Driver paradoxDriver() { return paradox::makeDriver(); }
}  // namespace engine
