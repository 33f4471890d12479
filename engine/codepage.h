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

}  // namespace engine
