#include "engine/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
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

// iconv descriptors carry state, so each thread keeps its own.
Pair* pairFor(int codePage) {
    thread_local std::map<int, std::unique_ptr<Pair>> cache;
    auto it = cache.find(codePage);
    if (it != cache.end()) return it->second.get();
    auto p = std::make_unique<Pair>();
    const std::string name = codePageName(codePage);
    p->decode.handle = iconv_open("UTF-8", name.c_str());
    p->encode.handle = iconv_open(name.c_str(), "UTF-8");
    Pair* raw = p.get();
    cache.emplace(codePage, std::move(p));
    return raw;
}

Pair& requirePair(int codePage) {
    Pair* p = pairFor(codePage);
    if (!p->decode.ok() || !p->encode.ok())
        fail(status::CodePage, {}, "code page " + std::to_string(codePage) + " is not supported");
    return *p;
}

bool isAscii(const std::uint8_t* d, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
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
    std::string out;
    out.resize(size * 4 + 8);
    char* in = const_cast<char*>(reinterpret_cast<const char*>(data));
    std::size_t inLeft = size;
    char* o = out.data();
    std::size_t oLeft = out.size();
    while (inLeft > 0) {
        std::size_t r = iconv(p.decode.handle, &in, &inLeft, &o, &oLeft);
        if (r != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            const std::size_t used = out.size() - oLeft;
            out.resize(out.size() * 2);
            o = out.data() + used;
            oLeft = out.size() - used;
            continue;
        }
        // Invalid or truncated sequence: one replacement character per bad byte.
        if (oLeft < 3) {
            const std::size_t used = out.size() - oLeft;
            out.resize(out.size() * 2 + 8);
            o = out.data() + used;
            oLeft = out.size() - used;
        }
        *o++ = static_cast<char>(0xEF);
        *o++ = static_cast<char>(0xBF);
        *o++ = static_cast<char>(0xBD);
        oLeft -= 3;
        ++in;
        --inLeft;
        iconv(p.decode.handle, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(out.size() - oLeft);
    return out;
}

std::string fromUtf8(int codePage, std::string_view utf8) {
    if (isAscii(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size())) return std::string(utf8);
    Pair& p = requirePair(codePage);
    iconv(p.encode.handle, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    out.resize(utf8.size() * 2 + 8);
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* o = out.data();
    std::size_t oLeft = out.size();
    while (inLeft > 0) {
        std::size_t r = iconv(p.encode.handle, &in, &inLeft, &o, &oLeft);
        if (r != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            const std::size_t used = out.size() - oLeft;
            out.resize(out.size() * 2);
            o = out.data() + used;
            oLeft = out.size() - used;
            continue;
        }
        const std::size_t at = utf8.size() - inLeft;
        const std::size_t len = std::min(utf8Len(static_cast<unsigned char>(utf8[at])), inLeft);
        fail(status::CodePage, {},
             "the text \"" + std::string(utf8) + "\" has a character (\"" + std::string(utf8.substr(at, len)) +
                 "\") that code page " + std::to_string(codePage) + " cannot hold");
    }
    // Flush any shift state (none for the code pages used here, but cheap).
    iconv(p.encode.handle, nullptr, nullptr, &o, &oLeft);
    out.resize(out.size() - oLeft);
    return out;
}

std::string fromUtf8Lossy(int codePage, std::string_view utf8) {
    try {
        return fromUtf8(codePage, utf8);
    } catch (const EngineError& e) {
        if (e.code() != status::CodePage || !codePageSupported(codePage)) throw;
    }
    std::string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::size_t len = std::min(utf8Len(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
        try {
            out += fromUtf8(codePage, utf8.substr(i, len));
        } catch (const EngineError&) {
            out.push_back('?');
        }
        i += len;
    }
    return out;
}

std::string fromUtf8Fit(int codePage, std::string_view utf8, std::size_t maxBytes, bool& cut) {
    std::string all = fromUtf8(codePage, utf8);
    cut = false;
    if (all.size() <= maxBytes) return all;
    cut = true;
    // Grow a prefix of whole UTF-8 characters; each is encoded alone, which is
    // exact for the stateless code pages tables use.
    std::string out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::size_t len = std::min(utf8Len(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
        std::string one = fromUtf8(codePage, utf8.substr(i, len));
        if (out.size() + one.size() > maxBytes) break;
        out += one;
        i += len;
    }
    return out;
}

}  // namespace engine
