#pragma once
// Language drivers: conversion between UTF-8 (the API) and a table's code
// page (the bytes in the file), through glibc's iconv.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// True when iconv can convert to and from this code page.
bool codePageSupported(int codePage);

// iconv name for a code page number (936 -> "GBK", 1252 -> "CP1252").
std::string codePageName(int codePage);

// Decode bytes of codePage to UTF-8. Bytes that are not valid in the code
// page become U+FFFD, so reading never fails on odd data.
std::string toUtf8(int codePage, const std::uint8_t* data, std::size_t size);
inline std::string toUtf8(int codePage, std::string_view bytes) {
    return toUtf8(codePage, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Encode UTF-8 text to codePage. Raises EngineError(CodePage) when the text
// is not valid UTF-8 or holds a character the code page lacks.
std::string fromUtf8(int codePage, std::string_view utf8);

// Encode; a character the code page lacks (or bad UTF-8) becomes '?', for
// output that must not fail. (Tables do not need it for text they read:
// they keep the bytes they read and write those back.)
std::string fromUtf8Lossy(int codePage, std::string_view utf8);

// Encode, then fit into maxBytes: the longest prefix made of whole
// characters. `cut` tells whether anything was dropped.
std::string fromUtf8Fit(int codePage, std::string_view utf8, std::size_t maxBytes, bool& cut);

// Language drivers: a code page known by name. A name is the code page's
// number ("936"), "CP" and the number ("CP1252"), or one of the names iconv
// and the configuration use for the common ones ("GBK", "GB2312", "BIG5",
// "UTF-8", "LATIN1"); case does not matter. 0 when the name is unknown or
// iconv cannot convert that code page.
int languageDriverCodePage(std::string_view name);
// The name a language driver of this code page is shown under ("GBK",
// "CP1252", "UTF-8").
std::string languageDriverName(int codePage);

}  // namespace engine
