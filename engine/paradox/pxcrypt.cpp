// Tables protected by a password. The header keeps a checksum of the
// password, which is also the key the data blocks are scrambled with.
// Both are computed by pxlib (Debian's Paradox library), which reads the
// records of a protected table here and scrambles the blocks written;
// without it such tables are refused with a clear message.
#include <cstring>

#include "engine/errors.h"
#include "engine/fileio.h"
#include "engine/paradox/pxinternal.h"
#include "engine/paradox/pxtable.h"
#include "engine/session.h"

#ifdef CORVANE_HAVE_PXLIB
extern "C" {
#include <paradox.h>
// Exported by pxlib: the checksum of a password as a protected table keeps
// it, and the scrambling of a data block (blocks counted from 1).
long px_passwd_checksum(const char* password);
void px_encrypt_db_block(unsigned char* src, unsigned char* dst, long encryption, long size, long blockno);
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

namespace {

struct PxErrors {
    std::string last;
};

void onPxError(pxdoc_t*, int, const char* msg, void* data) {
    if (data && msg) static_cast<PxErrors*>(data)->last = msg;
}

}  // namespace

void ParadoxTable::loadProtected(const Header& h) {
    PX_boot();
    PxErrors errors;
    pxdoc_t* doc = PX_new3(onPxError, nullptr, nullptr, nullptr, &errors);
    if (!doc) fail(status::OpenFailed, path_, "cannot start the reader of protected tables");
    struct Closer {
        pxdoc_t* d;
        bool opened = false;
        ~Closer() {
            if (opened) PX_close(d);
            PX_delete(d);
        }
    } closer{doc};
    if (PX_open_file(doc, path_.c_str()) < 0)
        fail(status::OpenFailed, path_, "cannot read the protected table" + (errors.last.empty() ? std::string() : ": " + errors.last));
    closer.opened = true;
    const int n = PX_get_num_records(doc);
    if (n < 0 || static_cast<std::uint32_t>(n) != h.numRecords)
        fail(status::Corrupt, path_, "damaged Paradox table: the protected table's record count cannot be read");
    const int size = PX_get_recordsize(doc);
    if (size < 0 || static_cast<std::size_t>(size) != recordSize_)
        fail(status::Corrupt, path_, "damaged Paradox table: the protected table's record size does not match its header");
    std::vector<char> buf(recordSize_);
    std::vector<std::uint8_t> mb;
    std::string mbPath = io::siblingPath(path_, ".mb");
    bool mbLoaded = false;
    for (const auto& c : cols_)
        if (isBlobType(c.pxType) && !mbLoaded && io::fileExists(mbPath)) {
            mb = io::readFile(mbPath);
            mbLoaded = true;
        }
    entries_.reserve(h.numRecords);
    for (int i = 0; i < n; ++i) {
        if (!PX_get_record(doc, i, buf.data()))
            fail(status::Corrupt, path_, "damaged Paradox table: record " + std::to_string(i + 1) + " of the protected table cannot be read");
        entries_.emplace_back();
        decodeRecord(reinterpret_cast<const std::uint8_t*>(buf.data()), entries_.back(), mbLoaded ? mb.data() : nullptr, mb.size(), mbPath,
                     entries_.size());
    }
}

#else

bool canReadProtected() { return false; }
std::uint32_t passwordKey(const std::string&) { return 0; }
void encryptDataBlocks(std::vector<std::uint8_t>&, std::size_t, std::size_t, std::uint32_t, const std::string& path) {
    fail(status::UnsupportedFormat, path, "tables protected by a password cannot be written on this system (pxlib is missing)");
}

void ParadoxTable::loadProtected(const Header&) {
    fail(status::UnsupportedFormat, path_, "tables protected by a password cannot be read on this system (pxlib is missing)");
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
