#include "engine/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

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

struct Pair {
    Converter decode;  // code page -> UTF-8
    Converter encode;  // UTF-8 -> code page
};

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

enum class Stop { Done, Full, Bad };

// Encodes utf8 with the code page's descriptor into out (from its start),
// at most `limit` bytes of whole characters. Stops at the end, when the
// next character does not fit (Full), or at a character the code page
// lacks or bad UTF-8 (Bad); `consumed` tells how far the input was read.
Stop encodeInto(iconv_t cd, std::string_view utf8, std::size_t limit, std::string& out, std::size_t& used,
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
    iconv(p.decode.handle, nullptr, nullptr, nullptr, nullptr);
    std::string& out = scratch();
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
    return std::string(out.data(), out.size() - oLeft);
}

std::string fromUtf8(int codePage, std::string_view utf8) {
    if (isAscii(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size())) return std::string(utf8);
    Pair& p = requirePair(codePage);
    std::string& out = scratch();
    std::size_t used = 0, consumed = 0;
    if (encodeInto(p.encode.handle, utf8, static_cast<std::size_t>(-1), out, used, consumed) == Stop::Bad)
        refuse(codePage, utf8, consumed);
    return std::string(out.data(), used);
}

std::string fromUtf8Lossy(int codePage, std::string_view utf8) {
    if (isAscii(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size())) return std::string(utf8);
    Pair& p = requirePair(codePage);
    std::string result;
    std::string& out = scratch();
    while (!utf8.empty()) {
        std::size_t used = 0, consumed = 0;
        const Stop stop = encodeInto(p.encode.handle, utf8, static_cast<std::size_t>(-1), out, used, consumed);
        result.append(out.data(), used);
        if (stop != Stop::Bad) break;
        result.push_back('?');
        const std::size_t len = std::min(utf8Len(static_cast<unsigned char>(utf8[consumed])), utf8.size() - consumed);
        utf8.remove_prefix(consumed + len);
    }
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
    Stop stop = encodeInto(p.encode.handle, utf8, maxBytes, out, used, consumed);
    if (stop == Stop::Bad) refuse(codePage, utf8, consumed);
    std::string result(out.data(), used);
    if (stop == Stop::Full) {
        cut = true;
        // What is cut off must still be text of the code page.
        const std::string_view rest = utf8.substr(consumed);
        std::size_t restUsed = 0, restConsumed = 0;
        if (encodeInto(p.encode.handle, rest, static_cast<std::size_t>(-1), out, restUsed, restConsumed) == Stop::Bad)
            refuse(codePage, utf8, consumed + restConsumed);
    }
    return result;
}

}  // namespace engine
