#include "engine/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/errors.h"

namespace engine {
namespace {

struct Converter {
    iconv_t handle = reinterpret_cast<iconv_t>(-1);
    Converter() = default;
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ~Converter() {
        if (ok()) iconv_close(handle);
    }
    bool ok() const { return handle != reinterpret_cast<iconv_t>(-1); }
};

// Characters already converted once, so that iconv runs once per distinct
// character and not once per text. Only for code pages that map each byte
// or byte pair to one character without state; each entry is 0 (not yet
// asked), kMissing, or the bytes (up to three, low byte first) with their
// count in the top byte.
struct Memo {
    static constexpr std::uint32_t kMissing = 0xFFFFFFFFu;
    std::uint32_t single[128] = {};        // bytes 0x80..0xFF: UTF-8 of the character, or kLead / kMissing
    std::vector<std::uint32_t> pairs;      // (lead - 0x80) * 256 + trail: UTF-8 of the character
    std::vector<std::uint32_t> encoded;    // BMP code point: the bytes in the code page
};
constexpr std::uint32_t kLead = 0xFFFFFFFEu;

struct Pair {
    Converter decode;  // code page -> UTF-8
    Converter encode;  // UTF-8 -> code page
    std::unique_ptr<Memo> memo;  // null for code pages converted by iconv alone
};

// Code pages known to be stateless with characters of one or two bytes.
bool memoizable(int codePage) {
    switch (codePage) {
    case 936: case 950: case 437: case 850: case 852: case 866:
    case 1250: case 1251: case 1252: case 1253: case 1254: case 1257:
        return true;
    default:
        return false;
    }
}

// iconv descriptors carry state, so each thread keeps its own; they are
// opened once per code page and thread, and the last one used is found
// without a lookup.
Pair* pairFor(int codePage) {
    thread_local std::map<int, std::unique_ptr<Pair>> cache;
    thread_local int lastPage = 0;
    thread_local Pair* last = nullptr;
    if (last && lastPage == codePage) return last;
    auto it = cache.find(codePage);
    if (it == cache.end()) {
        auto p = std::make_unique<Pair>();
        const std::string name = codePageName(codePage);
        p->decode.handle = iconv_open("UTF-8", name.c_str());
        p->encode.handle = iconv_open(name.c_str(), "UTF-8");
        if (memoizable(codePage)) p->memo = std::make_unique<Memo>();
        it = cache.emplace(codePage, std::move(p)).first;
    }
    lastPage = codePage;
    last = it->second.get();
    return last;
}

Pair& requirePair(int codePage) {
    Pair* p = pairFor(codePage);
    if (!p->decode.ok() || !p->encode.ok())
        fail(status::CodePage, {}, "code page " + std::to_string(codePage) + " is not supported");
    return *p;
}

bool isAscii(const std::uint8_t* d, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, d + i, 8);
        if (w & 0x8080808080808080ull) return false;
    }
    for (; i < n; ++i)
        if (d[i] & 0x80) return false;
    return true;
}

// Length of the UTF-8 sequence starting with byte c (1 for a stray byte).
std::size_t utf8Len(unsigned char c) {
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    if ((c & 0xF8) == 0xF0) return 4;
    return 1;
}

// Converted bytes are built in a buffer kept per thread and copied out at
// their exact size, so a short text costs one small allocation (or none).
std::string& scratch() {
    thread_local std::string buf;
    return buf;
}

// The result, copied out of the scratch buffer; a buffer grown by a very
// long text is given back rather than kept for the thread's lifetime.
void trimScratch(std::string& buf) {
    if (buf.size() > (std::size_t{1} << 16)) std::string().swap(buf);
}

std::string takeScratch(std::string& buf, std::size_t n) {
    std::string result(buf.data(), n);
    trimScratch(buf);
    return result;
}

enum class Stop { Done, Full, Bad };

// Encodes utf8 with the code page's descriptor into out (from its start),
// at most `limit` bytes of whole characters. Stops at the end, when the
// next character does not fit (Full), or at a character the code page
// lacks or bad UTF-8 (Bad); `consumed` tells how far the input was read.
Stop encodeIconv(iconv_t cd, std::string_view utf8, std::size_t limit, std::string& out, std::size_t& used,
                 std::size_t& consumed) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const std::size_t room = std::min(limit, utf8.size() * 2 + 8);
    if (out.size() < room) out.resize(room);
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* o = out.data();
    std::size_t oLeft = room;
    Stop stop = Stop::Done;
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &o, &oLeft) != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            const std::size_t have = static_cast<std::size_t>(o - out.data());
            if (out.size() >= limit || have + oLeft >= limit) {
                stop = Stop::Full;
                break;
            }
            const std::size_t grown = std::min(limit, out.size() * 2);
            out.resize(grown);
            o = out.data() + have;
            oLeft = grown - have;
            continue;
        }
        stop = Stop::Bad;
        break;
    }
    used = static_cast<std::size_t>(o - out.data());
    consumed = utf8.size() - inLeft;
    return stop;
}

std::uint32_t packBytes(const char* b, std::size_t n) {
    std::uint32_t v = static_cast<std::uint32_t>(n) << 24;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[i])) << (8 * i);
    return v;
}

std::size_t unpackBytes(std::uint32_t v, char* out) {
    const std::size_t n = v >> 24;
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(v >> (8 * i));
    return n;
}

// Runs iconv on one short sequence; packs the result when it consumed all of
// it and gave 1..3 bytes. Otherwise returns 0 with errno's reason in err.
std::uint32_t convertOne(iconv_t cd, const char* seq, std::size_t n, int& err) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char buf[8];
    char* in = const_cast<char*>(seq);
    std::size_t inLeft = n;
    char* o = buf;
    std::size_t oLeft = sizeof buf;
    err = 0;
    if (iconv(cd, &in, &inLeft, &o, &oLeft) == static_cast<std::size_t>(-1)) {
        err = errno;
        return 0;
    }
    const std::size_t used = sizeof buf - oLeft;
    if (inLeft != 0 || used == 0 || used > 3) {
        err = E2BIG;  // not a one-to-one character: not memoized
        return 0;
    }
    return packBytes(buf, used);
}

enum class Fast { Done, Full, NotHere };

// Decodes with the memo; NotHere sends the whole text to iconv.
Fast decodeMemo(Pair& p, const std::uint8_t* d, std::size_t n, std::string& out, std::size_t& used) {
    Memo& m = *p.memo;
    if (out.size() < n * 3 + 8) out.resize(n * 3 + 8);
    char* o = out.data();
    static constexpr char kReplacement[3] = {static_cast<char>(0xEF), static_cast<char>(0xBF), static_cast<char>(0xBD)};
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = d[i];
        if (b < 0x80) {
            *o++ = static_cast<char>(b);
            ++i;
            continue;
        }
        std::uint32_t& kind = m.single[b - 0x80];
        if (kind == 0) {
            int err = 0;
            const char one = static_cast<char>(b);
            kind = convertOne(p.decode.handle, &one, 1, err);
            if (kind == 0) {
                if (err == EINVAL) kind = kLead;
                else if (err == EILSEQ) kind = Memo::kMissing;
                else return Fast::NotHere;
            }
        }
        if (kind == Memo::kMissing || (kind == kLead && i + 1 == n)) {
            o = std::copy(kReplacement, kReplacement + 3, o);
            ++i;
            continue;
        }
        if (kind != kLead) {
            o += unpackBytes(kind, o);
            ++i;
            continue;
        }
        if (m.pairs.empty()) m.pairs.assign(128 * 256, 0);
        std::uint32_t& ch = m.pairs[static_cast<std::size_t>(b - 0x80) * 256 + d[i + 1]];
        if (ch == 0) {
            int err = 0;
            const char two[2] = {static_cast<char>(b), static_cast<char>(d[i + 1])};
            ch = convertOne(p.decode.handle, two, 2, err);
            if (ch == 0) {
                if (err != EILSEQ) return Fast::NotHere;
                ch = Memo::kMissing;
            }
        }
        if (ch == Memo::kMissing) {
            // As iconv does: the lead byte is bad, the next one is read anew.
            o = std::copy(kReplacement, kReplacement + 3, o);
            ++i;
            continue;
        }
        o += unpackBytes(ch, o);
        i += 2;
    }
    used = static_cast<std::size_t>(o - out.data());
    return Fast::Done;
}

// Encodes with the memo into out, at most `limit` bytes of whole
// characters. NotHere (a character outside the BMP, bad UTF-8, a character
// the code page lacks) sends the whole text to iconv, which also words the
// error.
Fast encodeMemo(Pair& p, std::string_view utf8, std::size_t limit, std::string& out, std::size_t& used,
                std::size_t& consumed) {
    Memo& m = *p.memo;
    const std::size_t room = std::min(limit, utf8.size() * 3 + 8);
    if (out.size() < room) out.resize(room);
    const auto* d = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t i = 0, w = 0;
    while (i < n) {
        const std::uint8_t b = d[i];
        std::size_t len = 1;
        std::uint32_t cp = b;
        if (b >= 0x80) {
            // Only well-formed two- and three-byte sequences (no surrogates).
            if (b >= 0xC2 && b <= 0xDF && i + 1 < n && (d[i + 1] & 0xC0) == 0x80) {
                len = 2;
                cp = ((b & 0x1Fu) << 6) | (d[i + 1] & 0x3Fu);
            } else if (b >= 0xE0 && b <= 0xEF && i + 2 < n && (d[i + 1] & 0xC0) == 0x80 && (d[i + 2] & 0xC0) == 0x80) {
                len = 3;
                cp = ((b & 0x0Fu) << 12) | ((d[i + 1] & 0x3Fu) << 6) | (d[i + 2] & 0x3Fu);
                if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return Fast::NotHere;
            } else {
                return Fast::NotHere;
            }
        }
        if (cp < 0x80) {
            if (w + 1 > limit) {
                used = w;
                consumed = i;
                return Fast::Full;
            }
            out[w++] = static_cast<char>(cp);
            ++i;
            continue;
        }
        if (m.encoded.empty()) m.encoded.assign(0x10000, 0);
        std::uint32_t& e = m.encoded[cp];
        if (e == 0) {
            int err = 0;
            e = convertOne(p.encode.handle, utf8.data() + i, len, err);
            if (e == 0) {
                if (err != EILSEQ) return Fast::NotHere;
                e = Memo::kMissing;
            }
        }
        if (e == Memo::kMissing) return Fast::NotHere;
        const std::size_t bytes = e >> 24;
        if (w + bytes > limit) {
            used = w;
            consumed = i;
            return Fast::Full;
        }
        w += unpackBytes(e, out.data() + w);
        i += len;
    }
    used = w;
    consumed = n;
    return Fast::Done;
}

Stop encodeInto(Pair& p, std::string_view utf8, std::size_t limit, std::string& out, std::size_t& used,
                std::size_t& consumed) {
    if (p.memo) {
        const Fast f = encodeMemo(p, utf8, limit, out, used, consumed);
        if (f == Fast::Done) return Stop::Done;
        if (f == Fast::Full) return Stop::Full;
    }
    return encodeIconv(p.encode.handle, utf8, limit, out, used, consumed);
}

[[noreturn]] void refuse(int codePage, std::string_view utf8, std::size_t at) {
    const std::size_t len = std::min(utf8Len(static_cast<unsigned char>(utf8[at])), utf8.size() - at);
    fail(status::CodePage, {},
         "the text \"" + std::string(utf8) + "\" has a character (\"" + std::string(utf8.substr(at, len)) +
             "\") that code page " + std::to_string(codePage) + " cannot hold");
}

}  // namespace

std::string codePageName(int codePage) {
    switch (codePage) {
    case 936: return "GBK";
    case 950: return "BIG5";
    case 65001: return "UTF-8";
    case 28591: return "ISO-8859-1";
    case 20127: return "ASCII";
    default: return "CP" + std::to_string(codePage);
    }
}

bool codePageSupported(int codePage) {
    if (codePage <= 0) return false;
    Pair* p = pairFor(codePage);
    return p->decode.ok() && p->encode.ok();
}

std::string toUtf8(int codePage, const std::uint8_t* data, std::size_t size) {
    if (isAscii(data, size)) return std::string(reinterpret_cast<const char*>(data), size);
    Pair& p = requirePair(codePage);
    std::string& out = scratch();
    if (p.memo) {
        std::size_t used = 0;
        if (decodeMemo(p, data, size, out, used) == Fast::Done) return takeScratch(out, used);
    }
    iconv(p.decode.handle, nullptr, nullptr, nullptr, nullptr);
    if (out.size() < size * 4 + 8) out.resize(size * 4 + 8);
    char* in = const_cast<char*>(reinterpret_cast<const char*>(data));
    std::size_t inLeft = size;
    char* o = out.data();
    std::size_t oLeft = out.size();
    while (inLeft > 0) {
        std::size_t r = iconv(p.decode.handle, &in, &inLeft, &o, &oLeft);
        if (r != static_cast<std::size_t>(-1)) break;
        const bool full = errno == E2BIG;
        if (full || oLeft < 3) {
            const std::size_t used = out.size() - oLeft;
            out.resize(out.size() * 2 + 8);
            o = out.data() + used;
            oLeft = out.size() - used;
            if (full) continue;
        }
        // Invalid or truncated sequence: one replacement character per bad byte.
        *o++ = static_cast<char>(0xEF);
        *o++ = static_cast<char>(0xBF);
        *o++ = static_cast<char>(0xBD);
        oLeft -= 3;
        ++in;
        --inLeft;
        iconv(p.decode.handle, nullptr, nullptr, nullptr, nullptr);
    }
    return takeScratch(out, out.size() - oLeft);
}

std::string fromUtf8(int codePage, std::string_view utf8) {
    if (isAscii(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size())) return std::string(utf8);
    Pair& p = requirePair(codePage);
    std::string& out = scratch();
    std::size_t used = 0, consumed = 0;
    if (encodeInto(p, utf8, static_cast<std::size_t>(-1), out, used, consumed) == Stop::Bad)
        refuse(codePage, utf8, consumed);
    return takeScratch(out, used);
}

std::string fromUtf8Lossy(int codePage, std::string_view utf8) {
    if (isAscii(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size())) return std::string(utf8);
    Pair& p = requirePair(codePage);
    std::string result;
    std::string& out = scratch();
    while (!utf8.empty()) {
        std::size_t used = 0, consumed = 0;
        const Stop stop = encodeInto(p, utf8, static_cast<std::size_t>(-1), out, used, consumed);
        result.append(out.data(), used);
        if (stop != Stop::Bad) break;
        result.push_back('?');
        const std::size_t len = std::min(utf8Len(static_cast<unsigned char>(utf8[consumed])), utf8.size() - consumed);
        utf8.remove_prefix(consumed + len);
    }
    trimScratch(out);
    return result;
}

std::string fromUtf8Fit(int codePage, std::string_view utf8, std::size_t maxBytes, bool& cut) {
    cut = false;
    if (isAscii(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size())) {
        cut = utf8.size() > maxBytes;
        return std::string(utf8.substr(0, maxBytes));
    }
    Pair& p = requirePair(codePage);
    std::string& out = scratch();
    std::size_t used = 0, consumed = 0;
    // iconv writes whole characters only, so an output limited to maxBytes
    // ends on a character boundary.
    Stop stop = encodeInto(p, utf8, maxBytes, out, used, consumed);
    if (stop == Stop::Bad) refuse(codePage, utf8, consumed);
    std::string result = takeScratch(out, used);
    if (stop == Stop::Full) {
        cut = true;
        // What is cut off must still be text of the code page.
        const std::string_view rest = utf8.substr(consumed);
        std::size_t restUsed = 0, restConsumed = 0;
        if (encodeInto(p, rest, static_cast<std::size_t>(-1), out, restUsed, restConsumed) == Stop::Bad)
            refuse(codePage, utf8, consumed + restConsumed);
        trimScratch(out);
    }
    return result;
}

int languageDriverCodePage(std::string_view name) {
    std::string n;
    for (char c : name) {
        if (c == ' ' || c == '\t') continue;
        n.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    static const std::pair<const char*, int> known[] = {
        {"GBK", 936}, {"GB2312", 936}, {"CP936", 936}, {"BIG5", 950}, {"UTF-8", 65001}, {"UTF8", 65001},
        {"LATIN1", 28591}, {"ISO-8859-1", 28591}, {"ASCII", 20127}, {"US-ASCII", 20127},
    };
    int cp = 0;
    for (const auto& [k, v] : known)
        if (n == k) cp = v;
    if (!cp) {
        std::string_view digits(n);
        if (digits.size() > 2 && digits.substr(0, 2) == "CP") digits.remove_prefix(2);
        if (digits.empty() || digits.size() > 5) return 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return 0;
            cp = cp * 10 + (c - '0');
        }
    }
    return codePageSupported(cp) ? cp : 0;
}

std::string languageDriverName(int codePage) {
    switch (codePage) {
    case 28591: return "LATIN1";
    case 20127: return "ASCII";
    default: return codePageName(codePage);
    }
}

}  // namespace engine
