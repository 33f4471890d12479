// Tables protected by a password. The header keeps a checksum of the
// password, which is also the key the data blocks are scrambled with.
// Both are computed by pxlib (Debian's Paradox library), which unscrambles
// the blocks of a protected table read here and scrambles those written;
// without it such tables are refused with a clear message.
#include <cstring>

#include "engine/errors.h"
#include "engine/paradox/pxinternal.h"
#include "engine/paradox/pxtable.h"
#include "engine/session.h"

#ifdef CORVANE_HAVE_PXLIB
extern "C" {
// Exported by pxlib: the checksum of a password as a protected table keeps
// it; the scrambling of a data block (blocks counted from 1) and of pieces
// of a memo file (a multiple of 256 bytes), each with its inverse. The
// table itself is read here, not by pxlib: a damaged block chain then
// fails with the checks every table gets, where pxlib's reader may never
// return, and nothing of pxlib's writes to the terminal.
long px_passwd_checksum(const char* password);
void px_encrypt_db_block(unsigned char* src, unsigned char* dst, long encryption, long size, long blockno);
void px_decrypt_db_block(unsigned char* src, unsigned char* dst, long encryption, long size, long blockno);
void px_decrypt_mb_block(unsigned char* src, unsigned char* dst, long encryption, long size);
}
#endif

namespace engine::paradox {

#ifdef CORVANE_HAVE_PXLIB

bool canReadProtected() { return true; }

std::uint32_t passwordKey(const std::string& password) {
    if (password.empty()) return 0;
    return static_cast<std::uint32_t>(px_passwd_checksum(password.c_str()));
}

void encryptDataBlocks(std::vector<std::uint8_t>& db, std::size_t headerSize, std::size_t blockSize, std::uint32_t key,
                       const std::string&) {
    std::vector<std::uint8_t> out(blockSize);
    for (std::size_t at = headerSize, n = 1; at + blockSize <= db.size(); at += blockSize, ++n) {
        px_encrypt_db_block(db.data() + at, out.data(), static_cast<long>(key), static_cast<long>(blockSize), static_cast<long>(n));
        std::memcpy(db.data() + at, out.data(), blockSize);
    }
}

void decryptDataBlocks(std::vector<std::uint8_t>& db, std::size_t headerSize, std::size_t blockSize, std::uint32_t key,
                       const std::string&) {
    for (std::size_t at = headerSize, n = 1; at + blockSize <= db.size(); at += blockSize, ++n)
        px_decrypt_db_block(db.data() + at, db.data() + at, static_cast<long>(key), static_cast<long>(blockSize), static_cast<long>(n));
}

void decryptMemoFile(std::vector<std::uint8_t>& mb, std::uint32_t key, const std::string&) {
    // The scrambling of a memo file does not depend on where a piece lies,
    // so the whole file is unscrambled in its 256-byte pieces. A cut piece
    // at the end cannot be: it is left out, and a blob reaching into it
    // fails as one running past the end of the file.
    constexpr std::size_t piece = 256;
    const std::size_t whole = mb.size() / piece * piece;
    mb.resize(whole);
    if (whole) px_decrypt_mb_block(mb.data(), mb.data(), static_cast<long>(key), static_cast<long>(whole));
}

#else

bool canReadProtected() { return false; }
std::uint32_t passwordKey(const std::string&) { return 0; }
void encryptDataBlocks(std::vector<std::uint8_t>&, std::size_t, std::size_t, std::uint32_t, const std::string& path) {
    fail(status::UnsupportedFormat, path, "tables protected by a password cannot be written on this system (pxlib is missing)");
}

void decryptDataBlocks(std::vector<std::uint8_t>&, std::size_t, std::size_t, std::uint32_t, const std::string& path) {
    fail(status::UnsupportedFormat, path, "tables protected by a password cannot be read on this system (pxlib is missing)");
}
void decryptMemoFile(std::vector<std::uint8_t>&, std::uint32_t, const std::string& path) {
    fail(status::UnsupportedFormat, path, "tables protected by a password cannot be read on this system (pxlib is missing)");
}

#endif

bool ParadoxTable::passwordMatches(std::uint32_t key) const {
    if (!canReadProtected()) return false;
    if (!opts_.password.empty() && passwordKey(opts_.password) == key) return true;
    for (const auto& p : passwords())
        if (passwordKey(p) == key) return true;
    return false;
}

}  // namespace engine::paradox
