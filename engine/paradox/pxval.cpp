// Value checks and referential-integrity links of a Paradox table, kept
// in its .val file.
//
// Layout written here: a mark, the field count, the count of checked
// fields and per checked field its number, flags and four length-prefixed
// byte strings: minimum, maximum and default in the field's record form,
// and the picture in the table's code page. Then, optionally, the links:
// a mark, their count and per link its name, master table, update rule,
// key size, own key field numbers and the master's key field names.
#include <algorithm>
#include <cstring>

#include "engine/codepage.h"
#include "engine/errors.h"
#include "engine/fileio.h"
#include "engine/paradox/pxinternal.h"
#include "engine/paradox/pxtable.h"

namespace engine::paradox {
namespace {

constexpr std::uint8_t kValMark[6] = {0x09, 0x02, 'V', 'A', 'L', 0x00};
constexpr std::uint8_t kLinkMark[4] = {'L', 'N', 'K', 0x00};
constexpr std::uint8_t kValRequired = 0x01;
constexpr std::size_t kMaxKeyFields = 16;

void putBytes(std::vector<std::uint8_t>& out, const std::string& bytes) {
    const std::size_t at = out.size();
    out.resize(at + 2 + bytes.size());
    put16(&out[at], static_cast<std::uint32_t>(bytes.size()));
    std::memcpy(out.data() + at + 2, bytes.data(), bytes.size());
}

bool checkable(std::uint8_t pxType) { return !isBlobType(pxType) && pxType != pxBytes; }

}  // namespace

bool ParadoxTable::isValFile(const std::vector<std::uint8_t>& v) {
    return v.size() >= sizeof kValMark && std::equal(std::begin(kValMark), std::end(kValMark), v.begin());
}

void ParadoxTable::readVal() {
    const std::string valPath = io::siblingPath(path_, ".val");
    if (!io::fileExists(valPath)) return;
    const std::vector<std::uint8_t> v = io::readFile(valPath);
    // Validity files of other origins are not read, and flush leaves them
    // as they are.
    if (!isValFile(v)) {
        foreignVal_ = true;
        return;
    }
    auto bad = [&](const std::string& what) { fail(status::Corrupt, valPath, "damaged validity file: " + what); };
    std::size_t pos = sizeof kValMark;
    auto bytes = [&]() {
        if (pos + 2 > v.size()) bad("truncated record");
        const std::size_t n = le16(&v[pos]);
        pos += 2;
        if (pos + n > v.size()) bad("truncated text");
        std::string out(reinterpret_cast<const char*>(v.data() + pos), n);
        pos += n;
        return out;
    };
    if (pos + 4 > v.size()) bad("truncated header");
    const std::size_t nFields = le16(&v[pos]);
    const std::size_t nChecks = le16(&v[pos + 2]);
    pos += 4;
    if (nFields != fields_.size()) bad("it describes " + std::to_string(nFields) + " fields, the table has " + std::to_string(fields_.size()));
    for (std::size_t i = 0; i < nChecks; ++i) {
        if (pos + 3 > v.size()) bad("truncated check record");
        const std::size_t field = le16(&v[pos]);
        const std::uint8_t flags = v[pos + 2];
        pos += 3;
        if (field < 1 || field > fields_.size()) bad("check for field " + std::to_string(field));
        const std::size_t f = field - 1;
        fields_[f].required = (flags & kValRequired) != 0;
        Value* values[3] = {&checks_[f].minimum, &checks_[f].maximum, &checks_[f].defaultValue};
        for (Value* target : values) {
            const std::string b = bytes();
            if (b.empty()) continue;
            if (!checkable(cols_[f].pxType) || b.size() > cols_[f].length) bad("a value of field " + std::to_string(field) + " does not fit it");
            std::vector<std::uint8_t> stored(cols_[f].length, 0);
            std::memcpy(stored.data(), b.data(), b.size());
            *target = decodeField(f, stored.data());
        }
        checks_[f].picture = toUtf8(codePage_, bytes());
    }
    if (pos == v.size()) return;
    if (pos + sizeof kLinkMark + 2 > v.size() || !std::equal(std::begin(kLinkMark), std::end(kLinkMark), v.begin() + static_cast<std::ptrdiff_t>(pos)))
        bad("unknown data after the checks");
    pos += sizeof kLinkMark;
    const std::size_t nLinks = le16(&v[pos]);
    pos += 2;
    for (std::size_t i = 0; i < nLinks; ++i) {
        RefLink l;
        l.name = toUtf8(codePage_, bytes());
        l.masterTable = toUtf8(codePage_, bytes());
        if (pos + 2 > v.size()) bad("truncated link");
        l.updateRule = v[pos] ? RefUpdateRule::Cascade : RefUpdateRule::Restrict;
        const std::size_t n = v[pos + 1];
        pos += 2;
        if (n == 0 || n > kMaxKeyFields) bad("a link of " + std::to_string(n) + " fields");
        for (std::size_t k = 0; k < n; ++k) {
            if (pos + 2 > v.size()) bad("truncated link");
            const std::size_t field = le16(&v[pos]);
            pos += 2;
            if (field < 1 || field > fields_.size()) bad("a link on field " + std::to_string(field));
            l.fields.push_back(fields_[field - 1].name);
        }
        for (std::size_t k = 0; k < n; ++k) l.masterFields.push_back(toUtf8(codePage_, bytes()));
        links_.push_back(std::move(l));
    }
    if (pos != v.size()) bad("unknown data after the links");
}

std::vector<std::uint8_t> ParadoxTable::buildVal() const {
    std::vector<std::uint8_t> out(std::begin(kValMark), std::end(kValMark));
    std::vector<std::size_t> checked;
    for (std::size_t f = 0; f < fields_.size(); ++f) {
        const Check& c = checks_[f];
        if (fields_[f].required || !isNull(c.minimum) || !isNull(c.maximum) || !isNull(c.defaultValue) || !c.picture.empty())
            checked.push_back(f);
    }
    out.resize(out.size() + 4);
    put16(&out[sizeof kValMark], static_cast<std::uint32_t>(fields_.size()));
    put16(&out[sizeof kValMark + 2], static_cast<std::uint32_t>(checked.size()));
    for (const std::size_t f : checked) {
        const std::size_t at = out.size();
        out.resize(at + 3);
        put16(&out[at], static_cast<std::uint32_t>(f + 1));
        out[at + 2] = fields_[f].required ? kValRequired : 0;
        const Check& c = checks_[f];
        for (const Value* v : {&c.minimum, &c.maximum, &c.defaultValue}) putBytes(out, recordBytes(f, *v));
        putBytes(out, headerName(codePage_, c.picture));
    }
    if (!links_.empty()) {
        out.insert(out.end(), std::begin(kLinkMark), std::end(kLinkMark));
        out.resize(out.size() + 2);
        put16(&out[out.size() - 2], static_cast<std::uint32_t>(links_.size()));
        for (const RefLink& l : links_) {
            putBytes(out, headerName(codePage_, l.name));
            putBytes(out, headerName(codePage_, l.masterTable));
            out.push_back(l.updateRule == RefUpdateRule::Cascade ? 1 : 0);
            out.push_back(static_cast<std::uint8_t>(l.fields.size()));
            for (const auto& name : l.fields) {
                out.resize(out.size() + 2);
                put16(&out[out.size() - 2], static_cast<std::uint32_t>(fieldIndex(name) + 1));
            }
            for (const auto& name : l.masterFields) putBytes(out, headerName(codePage_, name));
        }
    }
    return out;
}

bool ParadoxTable::needsVal() const {
    if (!links_.empty()) return true;
    for (std::size_t f = 0; f < fields_.size(); ++f) {
        const Check& c = checks_[f];
        if (fields_[f].required || !isNull(c.minimum) || !isNull(c.maximum) || !isNull(c.defaultValue) || !c.picture.empty())
            return true;
    }
    return false;
}

// The value as its field stores it in a record, without trailing zeros
// of an alpha field; "" for an empty value.
std::string ParadoxTable::recordBytes(std::size_t f, const Value& v) const {
    if (isNull(v)) return {};
    Entry e;
    e.rec.assign(recordSize_, 0);
    e.memos.resize(memoCount_);
    std::string encoded;
    Value n = const_cast<ParadoxTable*>(this)->normalizeValue(f, v, encoded);
    encodeField(f, n, encoded, e);
    std::string out(reinterpret_cast<const char*>(e.rec.data() + cols_[f].offset), cols_[f].length);
    if (cols_[f].pxType == pxAlpha) out.resize(strnlen(out.data(), out.size()));
    return out;
}

std::vector<ValCheck> ParadoxTable::valChecks() const {
    std::vector<ValCheck> out;
    for (std::size_t f = 0; f < fields_.size(); ++f) {
        const Check& c = checks_[f];
        if (!fields_[f].required && isNull(c.minimum) && isNull(c.maximum) && isNull(c.defaultValue) && c.picture.empty()) continue;
        out.push_back(ValCheck{fields_[f].name, fields_[f].required, c.minimum, c.maximum, c.defaultValue, c.picture});
    }
    return out;
}

void ParadoxTable::setValChecks(const std::vector<ValCheck>& checks) {
    checkWritable();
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
        const bool values = !isNull(vc.minimum) || !isNull(vc.maximum) || !isNull(vc.defaultValue) || !vc.picture.empty();
        if (values && !checkable(cols_[f].pxType))
            fail(status::InvalidArgument, path_, where + std::string(typeName(fields_[f].type)) + " fields take no minimum, maximum, default or picture");
        Check c;
        Value* targets[3] = {&c.minimum, &c.maximum, &c.defaultValue};
        const Value* given[3] = {&vc.minimum, &vc.maximum, &vc.defaultValue};
        for (int k = 0; k < 3; ++k) {
            std::string encoded;
            try {
                *targets[k] = normalizeValue(f, *given[k], encoded);
            } catch (const EngineError& e) {
                fail(status::InvalidArgument, path_, where + e.what());
            }
        }
        if (!isNull(c.minimum) && !isNull(c.maximum) && compareChecked(f, c.minimum, c.maximum) > 0)
            fail(status::InvalidArgument, path_, where + "the minimum is above the maximum");
        for (const Value* d : {&c.defaultValue}) {
            if (isNull(*d)) continue;
            if ((!isNull(c.minimum) && compareChecked(f, *d, c.minimum) < 0) || (!isNull(c.maximum) && compareChecked(f, *d, c.maximum) > 0))
                fail(status::InvalidArgument, path_, where + "the default lies outside the minimum and maximum");
        }
        try {
            (void)fromUtf8(codePage_, vc.picture);
        } catch (const EngineError& e) {
            fail(status::CodePage, path_, where + "picture: " + e.what());
        }
        c.picture = vc.picture;
        next[f] = std::move(c);
        required[f] = vc.required;
    }
    checks_ = std::move(next);
    for (std::size_t f = 0; f < fields_.size(); ++f) fields_[f].required = required[f];
    foreignVal_ = false;  // replaced by the checks given
    dirty_ = true;
}

// BCD values are texts: they compare by their stored bytes, which sort
// in numeric order.
int ParadoxTable::compareChecked(std::size_t f, const Value& a, const Value& b) const {
    if (cols_[f].pxType == pxBCD) return recordBytes(f, a).compare(recordBytes(f, b));
    return compareValue(a, b);
}

void ParadoxTable::checkValue(std::size_t f, const Value& v) const {
    if (isNull(v)) return;
    const Check& c = checks_[f];
    if (!isNull(c.minimum) && compareChecked(f, v, c.minimum) < 0)
        fail(status::InvalidArgument, path_, "field \"" + fields_[f].name + "\": the value is below the minimum");
    if (!isNull(c.maximum) && compareChecked(f, v, c.maximum) > 0)
        fail(status::InvalidArgument, path_, "field \"" + fields_[f].name + "\": the value is above the maximum");
}

void ParadoxTable::applyDefaults(Row& r) const {
    for (std::size_t f = 0; f < r.size() && f < checks_.size(); ++f)
        if (isNull(r[f]) && !isNull(checks_[f].defaultValue)) r[f] = checks_[f].defaultValue;
}

void ParadoxTable::addLink(const RefLink& link) {
    checkWritable();
    if (link.masterTable.empty()) fail(status::InvalidArgument, path_, "a link needs its master table");
    if (link.fields.empty() || link.fields.size() > kMaxKeyFields)
        fail(status::InvalidArgument, path_, "a link joins 1 to 16 fields");
    if (link.fields.size() != link.masterFields.size())
        fail(status::InvalidArgument, path_, "a link needs as many master fields as fields (" + std::to_string(link.fields.size()) +
                                                 " and " + std::to_string(link.masterFields.size()) + ")");
    RefLink l = link;
    for (auto& name : l.fields) {
        const int i = fieldIndex(name);
        if (i < 0) fail(status::InvalidArgument, path_, "a link on a field \"" + name + "\" the table does not have");
        if (isBlobType(cols_[static_cast<std::size_t>(i)].pxType))
            fail(status::InvalidArgument, path_, "a link cannot use the memo or blob field \"" + name + "\"");
        name = fields_[static_cast<std::size_t>(i)].name;
    }
    if (l.name.empty()) l.name = std::filesystem::path(l.masterTable).stem().string();
    for (const auto& other : links_)
        if (sameNoCase(other.name, l.name)) fail(status::InvalidArgument, path_, "a link named \"" + l.name + "\" exists already");
    for (const auto& text : {l.name, l.masterTable}) {
        try {
            (void)fromUtf8(codePage_, text);
        } catch (const EngineError& e) {
            fail(status::CodePage, path_, std::string("link: ") + e.what());
        }
    }
    links_.push_back(std::move(l));
    foreignVal_ = false;
    dirty_ = true;
}

}  // namespace engine::paradox
