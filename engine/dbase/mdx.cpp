/*
 * Reads and writes dBASE production index (.mdx) files and evaluates their key expressions.
 * KeyExpr::compile parses a key expression with a small recursive-descent Parser into a typed Node
 * tree, checking types and the key width before any record is read. key() then evaluates that tree
 * against a raw record and turns the result into the fixed-width bytes a tag stores: padded text,
 * a 12-byte packed decimal from numericKey, or an 8-byte double. readMdxTags validates the header
 * and tag table, and readTagKeys walks one tag's B-tree to list its keys. MdxWriter builds a file
 * bottom-up: beginTag, add for each key in the tag's order, endTag for each tag, and finish last;
 * buildMdx drives it into a byte vector.
 */
#include "engine/dbase/mdx.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>

#include "engine/codepage.h"
#include "engine/errors.h"

namespace engine::dbase {

namespace {

// File offsets are counted in 512-byte pages; the first kHeaderPages pages hold the file header
// and the tag table, which starts at byte kTagTable with one kTagEntry-byte entry per tag.
constexpr std::size_t kPage = 512;
constexpr std::size_t kBlock = 1024;           // two pages per block
constexpr std::size_t kHeaderPages = 4;
constexpr std::size_t kTagTable = 544;
constexpr std::size_t kTagEntry = 32;
// A tag's header page keeps its key expression from byte kExprOffset, at most kExprMax bytes,
// ended by a zero byte.
constexpr std::size_t kExprOffset = 24;
constexpr std::size_t kExprMax = 220;

// ASCII-only upper-casing, used for function names, the file stem and the ordering of tag names;
// bytes outside a–z pass through unchanged.
std::string upper(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Code pages where a byte from 0x81 up starts a two-byte character, so case changes must skip the
// byte that follows it.
bool doubleByte(int cp) { return cp == 932 || cp == 936 || cp == 949 || cp == 950; }

// A value during evaluation: t is the type the parser gave the node, s holds text and logical
// values ('T' or 'F'), and n holds numbers and dates.
struct Val {
    char t = 'C';  // C, N, D, L
    std::string s;
    double n = 0;   // N: the number; D: Date::days (0 empty)
};

}  // namespace

// One parsed node: a field reference, a text or number literal, a function call with args, or a
// two-argument Add/Sub. type and len are fixed at parse time, so the key width is known before any
// record is read.
struct KeyExpr::Node {
    enum Kind { Field, Str, Num, Call, Add, Sub } kind = Str;
    int field = -1;
    std::string text;   // literal or function name
    double num = 0;
    std::vector<Node> args;
    char type = 'C';
    std::size_t len = 0;  // C: the longest result
};

namespace {

// Recursive-descent parser for sum := primary { (+|-) primary }, where primary is a parenthesised
// sum, a quoted literal, a number, a function call or a field name. It keeps references to the
// text and the columns, so both must outlive it; every error throws InvalidArgument quoting the
// whole expression.
class Parser {
public:
    Parser(const std::string& text, const std::vector<Column>& cols) : s_(text), cols_(cols) {}

    // The whole text must be consumed; leftover input, such as a second operand with no operator,
    // is an error quoting the next ten characters.
    KeyExpr::Node parse() {
        KeyExpr::Node n = sum();
        skip();
        if (pos_ != s_.size()) error("unexpected \"" + s_.substr(pos_, 10) + "\"");
        return n;
    }

    [[noreturn]] void error(const std::string& what) {
        throw EngineError(status::InvalidArgument, "key expression \"" + s_ + "\": " + what);
    }

private:
    void skip() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
    }
    static bool identChar(char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
               static_cast<unsigned char>(c) >= 0x80;
    }

    // A left-associative chain of + and -, typed step by step: text with text gives text as long
    // as both together, number with number a number, date plus or minus a number a date, and date
    // minus date a number. Anything else, including number + date, is refused. E.g. a 10-byte
    // field + "X" is typed C with len 11.
    KeyExpr::Node sum() {
        KeyExpr::Node left = primary();
        for (;;) {
            skip();
            if (pos_ >= s_.size() || (s_[pos_] != '+' && s_[pos_] != '-')) return left;
            const bool add = s_[pos_++] == '+';
            KeyExpr::Node right = primary();
            KeyExpr::Node n;
            n.kind = add ? KeyExpr::Node::Add : KeyExpr::Node::Sub;
            if (left.type == 'C' && right.type == 'C') {
                n.type = 'C';
                n.len = left.len + right.len;
            } else if (left.type == 'N' && right.type == 'N') {
                n.type = 'N';
            } else if (left.type == 'D' && right.type == 'N') {
                n.type = 'D';
            } else if (!add && left.type == 'D' && right.type == 'D') {
                n.type = 'N';
            } else {
                error("cannot combine these values with " + std::string(add ? "+" : "-"));
            }
            n.args.push_back(std::move(left));
            n.args.push_back(std::move(right));
            left = std::move(n);
        }
    }

    // Widths and positions must be literal numbers so the result length can be fixed while
    // parsing; an expression in that place is refused even if it would be constant.
    double literalNumber(const KeyExpr::Node& n) {
        if (n.kind != KeyExpr::Node::Num) error("a width or position must be a number");
        if (!(n.num >= 0 && n.num <= 1000)) error("a width or position must be 0 to 1000");
        return n.num;
    }

    KeyExpr::Node primary() {
        skip();
        if (pos_ >= s_.size()) error("ends too early");
        const char c = s_[pos_];
        KeyExpr::Node n;
        // Parentheses only group; the inner sum's type and length carry through unchanged.
        if (c == '(') {
            ++pos_;
            n = sum();
            skip();
            if (pos_ >= s_.size() || s_[pos_] != ')') error("a \")\" is missing");
            ++pos_;
            return n;
        }
        // Either quote opens a literal, which ends at the next matching quote; there is no escape,
        // so a literal cannot contain its own quote character.
        if (c == '"' || c == '\'') {
            const std::size_t end = s_.find(c, pos_ + 1);
            if (end == std::string::npos) error("a text literal is not closed");
            n.kind = KeyExpr::Node::Str;
            n.text = s_.substr(pos_ + 1, end - pos_ - 1);
            n.type = 'C';
            n.len = n.text.size();
            pos_ = end + 1;
            return n;
        }
        // strtod reads as much of a number as it can, and pos_ advances by exactly what it
        // consumed.
        if ((c >= '0' && c <= '9') || c == '.') {
            const char* b = s_.data() + pos_;
            char* e = nullptr;
            n.num = std::strtod(b, &e);
            pos_ += static_cast<std::size_t>(e - b);
            n.kind = KeyExpr::Node::Num;
            n.type = 'N';
            return n;
        }
        if (!identChar(c)) error("unexpected \"" + std::string(1, c) + "\"");
        const std::size_t start = pos_;
        while (pos_ < s_.size() && identChar(s_[pos_])) ++pos_;
        std::string name = s_.substr(start, pos_ - start);
        skip();
        // A name followed by '(', even after blanks, is a function call, upper-cased so calls
        // match without case. An empty argument list parses here and is refused by typeCall's
        // count check.
        if (pos_ < s_.size() && s_[pos_] == '(') {
            ++pos_;
            n.kind = KeyExpr::Node::Call;
            n.text = upper(name);
            skip();
            if (pos_ < s_.size() && s_[pos_] == ')') {
                ++pos_;
            } else {
                for (;;) {
                    n.args.push_back(sum());
                    skip();
                    if (pos_ < s_.size() && s_[pos_] == ',') {
                        ++pos_;
                        continue;
                    }
                    if (pos_ < s_.size() && s_[pos_] == ')') {
                        ++pos_;
                        break;
                    }
                    error("a \")\" is missing");
                }
            }
            typeCall(n);
            return n;
        }
        // Otherwise the name must match a column's file name or display name, ignoring case, and
        // the first match wins. Column codes N and F become numbers; any code not listed, such as
        // a memo, is refused.
        for (std::size_t i = 0; i < cols_.size(); ++i) {
            if (sameNoCase(cols_[i].fileName, name) || sameNoCase(cols_[i].name, name)) {
                n.kind = KeyExpr::Node::Field;
                n.field = static_cast<int>(i);
                switch (cols_[i].code) {
                case 'C': n.type = 'C'; n.len = cols_[i].length; break;
                case 'N':
                case 'F': n.type = 'N'; break;
                case 'D': n.type = 'D'; break;
                case 'L': n.type = 'L'; break;
                default: error("memo field \"" + name + "\" cannot be part of a key");
                }
                return n;
            }
        }
        error("no field \"" + name + "\"");
    }

    // Checks argument count and types for each supported function and sets the result's type and
    // longest length. E.g. SUBSTR(NAME, 4, 5) on a 10-byte field: from is 3, 7 bytes remain, and
    // min(7, 5) gives len 5; STR(AMOUNT, 8, 2) gives len 8.
    void typeCall(KeyExpr::Node& n) {
        const std::string& f = n.text;
        auto want = [&](std::size_t lo, std::size_t hi) {
            if (n.args.size() < lo || n.args.size() > hi) error(f + "() takes " + std::to_string(lo) + (lo == hi ? "" : " to " + std::to_string(hi)) + " arguments");
        };
        auto argType = [&](std::size_t i, char t) {
            if (n.args[i].type != t) error(f + "(): argument " + std::to_string(i + 1) + " has the wrong type");
        };
        if (f == "UPPER" || f == "LOWER" || f == "TRIM" || f == "RTRIM" || f == "LTRIM" || f == "ALLTRIM") {
            want(1, 1);
            argType(0, 'C');
            n.type = 'C';
            n.len = n.args[0].len;
        } else if (f == "STR") {
            want(1, 3);
            argType(0, 'N');
            const double w = n.args.size() > 1 ? literalNumber(n.args[1]) : 10;
            const double d = n.args.size() > 2 ? literalNumber(n.args[2]) : 0;
            if (w < 1 || w > 20 || d < 0 || d > 18) error("STR() width or decimals out of range");
            n.type = 'C';
            n.len = static_cast<std::size_t>(w);
        } else if (f == "DTOS") {
            want(1, 1);
            argType(0, 'D');
            n.type = 'C';
            n.len = 8;
        } else if (f == "LEFT" || f == "RIGHT") {
            want(2, 2);
            argType(0, 'C');
            const double k = literalNumber(n.args[1]);
            if (k < 0) error(f + "() length is negative");
            n.type = 'C';
            n.len = std::min(n.args[0].len, static_cast<std::size_t>(k));
        } else if (f == "SUBSTR") {
            want(2, 3);
            argType(0, 'C');
            const double start = literalNumber(n.args[1]);
            if (start < 1) error("SUBSTR() starts at 1 or later");
            const std::size_t from = static_cast<std::size_t>(start) - 1;
            std::size_t len = from < n.args[0].len ? n.args[0].len - from : 0;
            if (n.args.size() > 2) {
                const double k = literalNumber(n.args[2]);
                if (k < 0) error("SUBSTR() length is negative");
                len = std::min(len, static_cast<std::size_t>(k));
            }
            n.type = 'C';
            n.len = len;
        } else {
            error("function " + f + "() is not supported in keys");
        }
    }

    const std::string& s_;
    const std::vector<Column>& cols_;
    std::size_t pos_ = 0;
};

// Only the space character is trimmed; tabs stay.
std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string ltrim(const std::string& s) {
    std::size_t b = 0;
    while (b < s.size() && s[b] == ' ') ++b;
    return s.substr(b);
}

// Changes the case of ASCII letters only. In a double-byte code page a byte from 0x81 up is taken
// as a lead byte and the next byte is skipped, so a trail byte with a letter's code is left alone.
std::string changeCase(std::string s, bool toUpper, int cp) {
    const bool dbcs = doubleByte(cp);
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (dbcs && c >= 0x81) {
            ++i;  // trail byte of a double-byte character
            continue;
        }
        if (toUpper && c >= 'a' && c <= 'z') s[i] = static_cast<char>(c - 'a' + 'A');
        if (!toUpper && c >= 'A' && c <= 'Z') s[i] = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// Evaluates a node against the raw record bytes rec, using column offsets from cols. Text fields
// keep their stored padding, logical fields become 'T' for T, t, Y or y and 'F' otherwise, and
// other fields go through decodeField to a number or day count.
Val eval(const KeyExpr::Node& n, const std::vector<Column>& cols, const std::uint8_t* rec, int cp) {
    Val v;
    v.t = n.type;
    switch (n.kind) {
    case KeyExpr::Node::Str: v.s = n.text; return v;
    case KeyExpr::Node::Num: v.n = n.num; return v;
    case KeyExpr::Node::Field: {
        const Column& c = cols[static_cast<std::size_t>(n.field)];
        const std::uint8_t* p = rec + c.offset;
        if (c.code == 'C') {
            v.s.assign(reinterpret_cast<const char*>(p), c.length);
            return v;
        }
        if (c.code == 'L') {
            v.s.assign(1, (*p == 'T' || *p == 't' || *p == 'Y' || *p == 'y') ? 'T' : 'F');
            return v;
        }
        // A numeric or date field that fails to decode keys as 0, which for a date means empty, so
        // one bad value does not fail the whole key.
        try {
            Value x = decodeField(c, rec, cp);
            if (auto* i = std::get_if<std::int64_t>(&x)) v.n = static_cast<double>(*i);
            else if (auto* d = std::get_if<double>(&x)) v.n = *d;
            else if (auto* dec = std::get_if<Decimal>(&x)) v.n = dec->toDouble();
            else if (auto* dt = std::get_if<Date>(&x)) v.n = dt->days;
        } catch (const EngineError&) {
            v.n = 0;  // an unreadable value keys as empty
        }
        return v;
    }
    case KeyExpr::Node::Add:
    case KeyExpr::Node::Sub: {
        Val a = eval(n.args[0], cols, rec, cp);
        Val b = eval(n.args[1], cols, rec, cp);
        if (n.type == 'C') {
            if (n.kind == KeyExpr::Node::Add) {
                v.s = a.s + b.s;
            } else {
                // dBASE's "-" moves the first text's trailing blanks to the end.
                std::string t = rtrim(a.s);
                // E.g. a = "AB  " and b = "CD": t is "AB" and the result "ABCD  ", still as long
                // as a + b.
                v.s = t + b.s + std::string(a.s.size() - t.size(), ' ');
            }
        } else if (n.kind == KeyExpr::Node::Add) {
            // An empty date stays empty when a number is added or subtracted, instead of turning
            // into a small day count.
            v.n = (a.t == 'D' && a.n == 0) ? 0 : a.n + b.n;
        } else {
            v.n = (a.t == 'D' && b.t == 'N' && a.n == 0) ? 0 : a.n - b.n;
        }
        // A date pushed out of the calendar keys as an empty date.
        if (v.t == 'D' && !(v.n >= 1 && v.n <= 3652059)) v.n = 0;
        return v;
    }
    // Calls fall through to the code below; every accepted Call node has at least one argument,
    // because typeCall required it.
    case KeyExpr::Node::Call: break;
    }
    const std::string& f = n.text;
    Val a = eval(n.args[0], cols, rec, cp);
    if (f == "UPPER" || f == "LOWER") v.s = changeCase(a.s, f == "UPPER", cp);
    else if (f == "TRIM" || f == "RTRIM") v.s = rtrim(a.s);
    else if (f == "LTRIM") v.s = ltrim(a.s);
    else if (f == "ALLTRIM") v.s = ltrim(rtrim(a.s));
    else if (f == "STR") {
        // Width and decimals were checked at parse time (width 1 to 20, decimals 0 to 18) and
        // default to 10 and 0.
        const int w = n.args.size() > 1 ? static_cast<int>(n.args[1].num) : 10;
        const int d = n.args.size() > 2 ? static_cast<int>(n.args[2].num) : 0;
        // Halves round away from zero, as dBASE's STR does (printf rounds to even).
        const double scale = std::pow(10.0, d);
        // E.g. STR(2.5) with scale 1 rounds to 3.0 and prints as nine blanks then "3". If scaling
        // gives a non-finite value, the unrounded number is printed instead.
        double x = std::round(a.n * scale) / scale;
        if (!std::isfinite(x)) x = a.n;
        char buf[400];
        std::snprintf(buf, sizeof buf, "%*.*f", w, d, x);
        v.s = buf;
        // A number too wide for the width shows as w asterisks, so STR(123456, 3) keys as "***".
        if (v.s.size() > static_cast<std::size_t>(w)) v.s.assign(static_cast<std::size_t>(w), '*');
    } else if (f == "DTOS") {
        // An empty date gives eight blanks; otherwise YYYYMMDD, which sorts as text in date order.
        if (a.n == 0) {
            v.s.assign(8, ' ');
        } else {
            int y = 0, m = 0, d = 0;
            ymdFromDate(Date{static_cast<std::int32_t>(a.n)}, y, m, d);
            char buf[16];
            std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
            v.s = buf;
        }
    } else if (f == "LEFT") {
        v.s = a.s.substr(0, n.len);
    } else if (f == "RIGHT") {
        // RIGHT takes the last k bytes of the value as evaluated, including any trailing blanks of
        // a padded field.
        const std::size_t k = std::min(a.s.size(), static_cast<std::size_t>(n.args[1].num));
        v.s = a.s.substr(a.s.size() - k);
    } else if (f == "SUBSTR") {
        // SUBSTR's start is 1-based; a start past the end of the value gives empty text, which
        // key() later pads.
        const std::size_t from = static_cast<std::size_t>(n.args[1].num) - 1;
        v.s = from < a.s.size() ? a.s.substr(from, n.len) : std::string();
    }
    return v;
}

}  // namespace

KeyExpr::~KeyExpr() = default;

// The columns are copied into the expression first, so the parser and every later evaluation use
// the owned copy, and e is held by the shared_ptr before parsing so a parse error frees it. A text
// key's width is the longest possible result and must be 1 to kMaxCharKey; numeric keys are 12
// bytes and date keys 8. field_ is set only when the whole key is a single field.
std::shared_ptr<const KeyExpr> KeyExpr::compile(const std::string& text, const std::vector<Column>& cols, int codePage) {
    auto* e = new KeyExpr();
    std::shared_ptr<const KeyExpr> out(e);
    e->ownCols_ = cols;
    e->codePage_ = codePage;
    Parser p(text, e->ownCols_);
    e->root_ = std::make_unique<Node>(p.parse());
    e->type_ = e->root_->type;
    if (e->type_ == 'L') p.error("a logical value cannot be a key");
    if (e->type_ == 'C') {
        e->keyLen_ = e->root_->len;
        if (e->keyLen_ == 0) p.error("the key is always empty");
        if (e->keyLen_ > kMaxCharKey) p.error("a text key holds at most 100 bytes, this one " + std::to_string(e->keyLen_));
    } else {
        e->keyLen_ = e->type_ == 'N' ? 12 : 8;
    }
    if (e->root_->kind == Node::Field) e->field_ = e->root_->field;
    return out;
}

// Turns one record into the stored key bytes: text is padded with blanks or cut to keyLen_, so a
// shortened LTRIM result compares as if padded; numbers go through numericKey; dates are stored as
// a Julian day in a double, 0.0 for an empty date.
std::string KeyExpr::key(const std::uint8_t* rec) const {
    Val v = eval(*root_, ownCols_, rec, codePage_);
    std::string out;
    if (type_ == 'C') {
        out = std::move(v.s);
        out.resize(keyLen_, ' ');
    } else if (type_ == 'N') {
        out.resize(12);
        numericKey(v.n, reinterpret_cast<std::uint8_t*>(out.data()));
    } else {
        const double j = v.n == 0 ? 0.0 : julianDay(Date{static_cast<std::int32_t>(v.n)});
        out.resize(8);
        std::memcpy(out.data(), &j, 8);  // little-endian IEEE double
    }
    return out;
}

// Packs a number into 12 bytes: byte 0 is the decimal exponent plus 0x34, byte 1 holds the digit
// count shifted left by two with the sign in bit 7, and the digits follow two per byte, high
// nibble first. E.g. 123.5 prints as 1.23500000000000e+02, its digits trim to 1235 and its
// exponent is 2 + 1 = 3, giving bytes 0x37, 0x10, 0x12, 0x35. Zero and non-finite values share one
// encoding with a single zero digit.
void numericKey(double x, std::uint8_t out[12]) {
    std::memset(out, 0, 12);
    if (x == 0 || !std::isfinite(x)) {
        out[0] = 0x34;
        out[1] = 0x04;
        return;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(x));
    std::string digits;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits.push_back(*p);
    const int exp10 = std::atoi(p + 1);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // The exponent is clamped so that byte 0 stays within 0 to 255.
    const int e = std::clamp(exp10 + 1, -0x34, 0xFF - 0x34);
    out[0] = static_cast<std::uint8_t>(0x34 + e);
    out[1] = static_cast<std::uint8_t>((digits.size() << 2) | (x < 0 ? 0x80 : 0));
    for (std::size_t i = 0; i < digits.size() && i < 20; ++i) {
        const int d = digits[i] - '0';
        out[2 + i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? d << 4 : d);
    }
}

// Reverses key(): a date key's double is returned as it is (0 if not finite), and a numeric key is
// rebuilt from its digits. For 0x37, 0x10, 0x12, 0x35: e = 3, n = 4, the digits give 1235, and
// 1235 × 10^(3−4) = 123.5.
double KeyExpr::keyNumber(char type, const std::uint8_t* key) {
    if (type == 'D') {
        double j = 0;
        std::memcpy(&j, key, 8);
        return std::isfinite(j) ? j : 0;
    }
    const int e = static_cast<int>(key[0]) - 0x34;
    const int n = std::min((key[1] >> 2) & 0x1F, 20);
    double v = 0;
    for (int i = 0; i < n; ++i) {
        const int d = (i % 2 == 0) ? key[2 + i / 2] >> 4 : key[2 + i / 2] & 0x0F;
        v = v * 10 + d;
    }
    v *= std::pow(10.0, e - n);
    return (key[1] & 0x80) ? -v : v;
}

namespace {

std::string tagDisplay(const std::string& n) { return "tag \"" + n + "\""; }

}  // namespace

// Reads and checks the file header and every tag's header page without reading any keys. A key
// length must equal what its type implies (its own length for C, 12 for N, 8 for D), and items
// must fit in a block. A name is read up to 11 bytes or the first zero byte, then trailing blanks
// are dropped. Inconsistencies throw Corrupt; a first byte other than 2 throws UnsupportedFormat.
std::vector<Tag> readMdxTags(const std::vector<std::uint8_t>& f, const std::string& path) {
    if (f.size() < kHeaderPages * kPage) fail(status::Corrupt, path, "index file is too short for its header");
    if (f[0] != 2) fail(status::UnsupportedFormat, path, "index file version " + std::to_string(f[0]) + " is not a dBASE production index");
    const std::size_t blockSize = get16(f.data() + 22);
    if (blockSize < kPage || blockSize > 32768 || blockSize % kPage != 0)
        fail(status::Corrupt, path, "index block size " + std::to_string(blockSize) + " is invalid");
    const std::size_t entryLen = f[26];
    const std::size_t count = get16(f.data() + 28);
    if (entryLen != kTagEntry) fail(status::Corrupt, path, "index tag entries of " + std::to_string(entryLen) + " bytes");
    if (count > kMaxTags) fail(status::Corrupt, path, "index claims " + std::to_string(count) + " tags");
    std::vector<Tag> tags;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = f.data() + kTagTable + i * kTagEntry;
        Tag t;
        std::size_t nl = 0;
        while (nl < 11 && e[4 + nl] != 0) ++nl;
        t.name.assign(reinterpret_cast<const char*>(e + 4), nl);
        while (!t.name.empty() && t.name.back() == ' ') t.name.pop_back();
        // A tag's header page must lie after the file header and be a whole page inside the file.
        const std::uint64_t at = static_cast<std::uint64_t>(get32(e)) * kPage;
        if (at < kHeaderPages * kPage || at + kPage > f.size())
            fail(status::Corrupt, path, tagDisplay(t.name) + ": header page lies outside the index file");
        const std::uint8_t* h = f.data() + at;
        t.keyType = static_cast<char>(h[9]);
        t.keyLength = get16(h + 12);
        const std::size_t itemLen = get16(h + 18);
        t.descending = (h[8] & 0x08) != 0;
        // A tag counts as unique if its format byte has 0x40 set or byte 23 is non-zero; endTag
        // writes both.
        t.unique = (h[8] & 0x40) != 0 || h[23] != 0;
        if (t.keyType != 'C' && t.keyType != 'N' && t.keyType != 'D')
            fail(status::Corrupt, path, tagDisplay(t.name) + ": unknown key type");
        const std::size_t want = t.keyType == 'C' ? t.keyLength : t.keyType == 'N' ? 12 : 8;
        if (t.keyLength == 0 || t.keyLength != want || t.keyLength > kMaxCharKey || itemLen < t.keyLength + 4 || itemLen > blockSize - 12)
            fail(status::Corrupt, path, tagDisplay(t.name) + ": key length " + std::to_string(t.keyLength) + " does not fit its type");
        std::size_t el = 0;
        while (el < kExprMax && kExprOffset + el < kPage && h[kExprOffset + el] != 0) ++el;
        t.expression.assign(reinterpret_cast<const char*>(h + kExprOffset), el);
        while (!t.expression.empty() && t.expression.back() == ' ') t.expression.pop_back();
        if (t.expression.empty()) fail(status::Corrupt, path, tagDisplay(t.name) + " has no key expression");
        tags.push_back(std::move(t));
    }
    return tags;
}

// Lists one tag's keys in tree order, finding the tag by name without case; if names repeat, the
// last match is used. Interior nodes are told from leaves by the child pointer after their last
// key, which is non-zero only in interior nodes.
std::vector<KeyEntry> readTagKeys(const std::vector<std::uint8_t>& f, const std::string& tag, const std::string& path) {
    const auto tags = readMdxTags(f, path);
    const std::size_t blockSize = get16(f.data() + 22);
    std::size_t which = tags.size();
    for (std::size_t i = 0; i < tags.size(); ++i)
        if (sameNoCase(tags[i].name, tag)) which = i;
    if (which == tags.size()) fail(status::NotFound, path, "index has no " + tagDisplay(tag));
    const Tag& t = tags[which];
    const std::uint8_t* h = f.data() + static_cast<std::size_t>(get32(f.data() + kTagTable + which * kTagEntry)) * kPage;
    const std::size_t itemLen = get16(h + 18);
    const std::size_t maxKeys = (blockSize - 12) / itemLen;
    std::vector<KeyEntry> out;
    std::set<std::uint32_t> seen;
    auto walk = [&](auto&& self, std::uint32_t page, int depth) -> void {
        const std::uint64_t at = static_cast<std::uint64_t>(page) * kPage;
        // Each page may be visited once and no deeper than 32 levels, so a looping or malformed
        // tree throws Corrupt instead of recursing forever; a node must also be a whole block
        // inside the file.
        if (depth > 32 || at < kHeaderPages * kPage || at + blockSize > f.size() || !seen.insert(page).second)
            fail(status::Corrupt, path, tagDisplay(t.name) + ": node page " + std::to_string(page) + " is invalid");
        const std::uint8_t* node = f.data() + at;
        const std::uint32_t n = get32(node);
        if (n > maxKeys) fail(status::Corrupt, path, tagDisplay(t.name) + ": node holds too many keys");
        // A node with n keys has n + 1 child pointers, the last one in the item slot after the
        // final key; the maxKeys limit keeps that slot inside the block.
        const std::uint32_t last = get32(node + 8 + n * itemLen);
        if (last != 0) {
            for (std::uint32_t i = 0; i <= n; ++i) self(self, get32(node + 8 + i * itemLen), depth + 1);
            return;
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint8_t* item = node + 8 + i * itemLen;
            KeyEntry k;
            k.recno = get32(item);
            k.key.assign(reinterpret_cast<const char*>(item + 4), t.keyLength);
            // Non-text keys also get their numeric value, so sortKeys can compare them as numbers.
            if (t.keyType != 'C') k.number = KeyExpr::keyNumber(t.keyType, item + 4);
            out.push_back(std::move(k));
        }
    };
    walk(walk, get32(h), 0);
    return out;
}

// Orders keys as the tag reads them: numbers and dates by value, text byte by byte, both reversed
// for a descending tag. Equal keys still order by ascending record number in a descending tag, and
// stable_sort keeps full duplicates in their input order.
void sortKeys(const Tag& tag, std::vector<KeyEntry>& keys) {
    const bool num = tag.keyType != 'C';
    const bool desc = tag.descending;
    std::stable_sort(keys.begin(), keys.end(), [&](const KeyEntry& a, const KeyEntry& b) {
        int c = 0;
        if (num)
            c = a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
        else
            c = a.key.compare(b.key) < 0 ? -1 : a.key == b.key ? 0 : 1;
        if (desc) c = -c;
        if (c != 0) return c < 0;
        return a.recno < b.recno;
    });
}

// Fills the four header pages in memory; finish writes them once the page count is known. Blocks
// are handed out from page kHeaderPages on, two pages each. The date goes into bytes 1–3 and again
// 44–46 as year since 1900 modulo 256, month and day, in UTC.
MdxWriter::MdxWriter(const std::string& dbfStem, const std::vector<Tag>& tags, Sink sink)
    : tags_(tags), sink_(std::move(sink)), head_(kHeaderPages * kPage, 0), pages_(static_cast<std::uint32_t>(kHeaderPages)) {
    std::uint8_t* f = head_.data();
    std::time_t now = std::time(nullptr);
    std::tm tmv{};
    gmtime_r(&now, &tmv);
    f[0] = 2;
    f[1] = f[44] = static_cast<std::uint8_t>(tmv.tm_year % 256);
    f[2] = f[45] = static_cast<std::uint8_t>(tmv.tm_mon + 1);
    f[3] = f[46] = static_cast<std::uint8_t>(tmv.tm_mday);
    // The table's stem is stored upper-cased and cut to 16 bytes.
    const std::string stem = upper(dbfStem).substr(0, 16);
    std::memcpy(f + 4, stem.data(), stem.size());
    put16(f + 20, static_cast<std::uint16_t>(kBlock / kPage));
    put16(f + 22, static_cast<std::uint16_t>(kBlock));
    f[24] = 1;
    f[25] = 0x30;
    f[26] = kTagEntry;
    put16(f + 28, static_cast<std::uint16_t>(tags_.size()));

    // The tag table doubles as a binary tree by name.
    std::vector<int> left(tags_.size(), -1), right(tags_.size(), -1), parent(tags_.size(), -1);
    // Tags are inserted in their given order into a binary search tree by upper-cased name, rooted
    // at tag 0. Entries store left, right and parent as 1-based tag numbers, with 0 for none: tags
    // B, A, C give B left 2 and right 3, and give A and C parent 1.
    for (std::size_t i = 1; i < tags_.size(); ++i) {
        int at = 0;
        for (;;) {
            const bool less = upper(tags_[i].name) < upper(tags_[static_cast<std::size_t>(at)].name);
            int& next = less ? left[static_cast<std::size_t>(at)] : right[static_cast<std::size_t>(at)];
            if (next < 0) {
                next = static_cast<int>(i);
                parent[i] = at;
                break;
            }
            at = next;
        }
    }
    for (std::size_t ti = 0; ti < tags_.size(); ++ti) {
        std::uint8_t* e = f + kTagTable + ti * kTagEntry;
        e[16] = static_cast<std::uint8_t>(left[ti] + 1);
        e[17] = static_cast<std::uint8_t>(right[ti] + 1);
        e[18] = static_cast<std::uint8_t>(parent[ti] + 1);
    }
}

MdxWriter::~MdxWriter() = default;

// Page numbers grow in steps of two because each block spans two pages; nothing is written until
// writeBlock.
std::uint32_t MdxWriter::newBlock() {
    const std::uint32_t page = pages_;
    pages_ += static_cast<std::uint32_t>(kBlock / kPage);
    return page;
}

// The sink receives a byte offset, so blocks can be written in any order; the header pages come
// last, through finish.
void MdxWriter::writeBlock(std::uint32_t page, const std::vector<std::uint8_t>& block) {
    sink_(static_cast<std::uint64_t>(page) * kPage, block.data(), block.size());
}

// Must be called before add, once for each tag in turn. An item is a 4-byte record number plus the
// key, rounded up to a multiple of 4: a 10-byte key gives 16-byte items and (1024 − 12) / 16 = 63
// keys per block, and a date key gives 12-byte items and 84. The header block is taken first, so
// it precedes the tag's nodes.
void MdxWriter::beginTag(std::size_t ti) {
    tag_ = ti;
    const Tag& t = tags_[ti];
    itemLen_ = (t.keyLength + 4 + 3) / 4 * 4;
    maxKeys_ = (kBlock - 12) / itemLen_;
    headerPage_ = newBlock();
    level_.clear();
    leaf_.assign(kBlock, 0);
    leafCount_ = 0;
    leafPage_ = 0;
    lastKey_.assign(t.keyLength, '\0');
}

// Writes the leaf with its key count, remembers its page and last key for the level above, and
// clears the buffer for the next leaf.
void MdxWriter::flushLeaf() {
    put32(leaf_.data(), static_cast<std::uint32_t>(leafCount_));
    writeBlock(leafPage_, leaf_);
    level_.push_back({leafPage_, lastKey_});
    std::fill(leaf_.begin(), leaf_.end(), 0);
    leafCount_ = 0;
    leafPage_ = 0;
}

// Keys must arrive in the tag's order, because each leaf's last key becomes the separator in the
// levels above. The leaf page is taken only when its first key arrives. Longer keys are cut to the
// tag's length; shorter ones leave zero bytes. A full leaf is written at once.
void MdxWriter::add(std::string_view key, std::uint32_t recno) {
    const Tag& t = tags_[tag_];
    if (leafCount_ == 0) leafPage_ = newBlock();
    std::uint8_t* item = leaf_.data() + 8 + leafCount_ * itemLen_;
    put32(item, recno);
    std::memcpy(item + 4, key.data(), std::min(key.size(), t.keyLength));
    lastKey_.assign(key.substr(0, std::min(key.size(), t.keyLength)));
    lastKey_.resize(t.keyLength, '\0');
    if (++leafCount_ == maxKeys_) flushLeaf();
}

// Finishes the tree bottom-up, then writes the tag's header page and fills its tag table entry.
void MdxWriter::endTag() {
    const Tag& t = tags_[tag_];
    // Leaves, then each level above, until one node remains; an empty tag has one empty leaf.
    if (leafCount_ > 0 || level_.empty()) {
        if (leafCount_ == 0) {
            leafPage_ = newBlock();
            lastKey_.assign(t.keyLength, '\0');
        }
        flushLeaf();
    }
    std::vector<std::uint8_t> node(kBlock);
    // Each pass groups the current level into nodes of at most maxKeys_ + 1 children, spread
    // evenly: 130 leaves at 63 keys per node make 3 groups of 43, 43 and 44. A node with take
    // children stores take − 1 as its count and separators for all but the last child, so the last
    // pointer sits where a reader checks for interior nodes.
    while (level_.size() > 1) {
        const std::size_t per = maxKeys_ + 1;
        const std::size_t groups = (level_.size() + per - 1) / per;
        std::vector<NodeRef> up;
        std::size_t at = 0;
        for (std::size_t g = 0; g < groups; ++g) {
            const std::size_t take = (level_.size() - at) / (groups - g);
            const std::uint32_t page = newBlock();
            std::fill(node.begin(), node.end(), 0);
            put32(node.data(), static_cast<std::uint32_t>(take - 1));
            for (std::size_t k = 0; k < take; ++k) {
                std::uint8_t* item = node.data() + 8 + k * itemLen_;
                put32(item, level_[at + k].page);
                if (k + 1 < take) std::memcpy(item + 4, level_[at + k].maxKey.data(), t.keyLength);
            }
            writeBlock(page, node);
            up.push_back({page, level_[at + take - 1].maxKey});
            at += take;
        }
        level_ = std::move(up);
    }
    // tagPages counts every page this tag used, its header page included.
    const std::uint32_t tagPages = pages_ - headerPage_;
    std::uint8_t format = 0;
    // 0x10 marks a key that is a single field, 0x08 descending, and 0x40 unique; the same byte
    // goes into the header page and the tag entry.
    if (t.expr && t.expr->field() >= 0) format |= 0x10;
    if (t.descending) format |= 0x08;
    if (t.unique) format |= 0x40;

    std::fill(node.begin(), node.end(), 0);
    std::uint8_t* h = node.data();
    put32(h, level_[0].page);
    put32(h + 4, tagPages);
    h[8] = format;
    h[9] = static_cast<std::uint8_t>(t.keyType);
    put16(h + 12, static_cast<std::uint16_t>(t.keyLength));
    put16(h + 14, static_cast<std::uint16_t>(maxKeys_));
    put16(h + 16, 0);
    put16(h + 18, static_cast<std::uint16_t>(itemLen_));
    h[23] = t.unique ? 0x40 : 0;
    // The expression is cut to kExprMax − 1 bytes, so the zero-filled page still ends it with the
    // zero byte readMdxTags looks for.
    std::memcpy(h + kExprOffset, t.expression.data(), std::min(t.expression.size(), kExprMax - 1));
    writeBlock(headerPage_, node);

    std::uint8_t* e = head_.data() + kTagTable + tag_ * kTagEntry;
    put32(e, headerPage_);
    // A tag name is stored as at most 10 bytes; readMdxTags stops at the first zero byte.
    std::memcpy(e + 4, t.name.data(), std::min<std::size_t>(t.name.size(), 10));
    e[15] = format;
    e[19] = 0x02;
    e[20] = static_cast<std::uint8_t>(t.keyType);
    level_.clear();
}

// Must come after the last endTag: it records the total page count and writes the header pages at
// offset 0.
void MdxWriter::finish() {
    put32(head_.data() + 32, pages_);
    sink_(0, head_.data(), head_.size());
}

// Builds a whole index in memory. keys[ti] holds tag ti's keys, already in the tag's order, and
// the sink grows the vector with zero bytes to cover each write.
std::vector<std::uint8_t> buildMdx(const std::string& dbfStem, const std::vector<Tag>& tags,
                                   const std::vector<std::vector<KeyEntry>>& keys) {
    std::vector<std::uint8_t> f;
    MdxWriter w(dbfStem, tags, [&f](std::uint64_t off, const std::uint8_t* data, std::size_t n) {
        if (f.size() < off + n) f.resize(static_cast<std::size_t>(off + n), 0);
        std::memcpy(f.data() + off, data, n);
    });
    for (std::size_t ti = 0; ti < tags.size(); ++ti) {
        w.beginTag(ti);
        for (const auto& k : keys[ti]) w.add(k.key, k.recno);
        w.endTag();
    }
    w.finish();
    return f;
}

}  // namespace engine::dbase
