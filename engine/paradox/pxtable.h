#pragma once
// The Paradox driver: a table is read whole into memory on open and written
// back whole (.db, .mb, .px, .val) on flush. Records nobody changed go back
// byte for byte as they were read, even where their texts hold bytes that
// are no characters of the table's code page.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/driver.h"
#include "engine/paradox/pxformat.h"
#include "engine/paradox/pxvalformat.h"
#include "engine/table.h"

namespace engine::paradox {

// Streaming read and append (see RowStream, RowWriter).
std::unique_ptr<RowStream> openStream(const std::string& path, const OpenOptions& opts);
std::unique_ptr<RowWriter> openAppender(const std::string& path, const OpenOptions& opts);

// Bytes of new rows (or index records) an append holds in memory before
// it writes them, sorted, to a scratch file; 0 brings back the default.
// Small values make tests spill at once.
inline constexpr std::size_t kDefaultAppendSortBudget = std::size_t{16} << 20;
void setAppendSortBudget(std::size_t bytes);
std::size_t appendSortBudget();

// Field types of Paradox tables, with the first table level of each.
const std::vector<FieldTypeInfo>& paradoxFieldTypes();

// The memo file being built on flush.
struct MbImage {
    std::vector<std::uint8_t> bytes;
    std::size_t shared = 0;  // offset in `bytes` of the shared block being filled; 0 none
    std::size_t base = 0;    // file offset of bytes[0]: appends after an existing file
};

// Key of a protected table for a password; 0 when the password checksum
// cannot be computed on this system.
std::uint32_t passwordKey(const std::string& password);
bool canReadProtected();
// Scrambles the data blocks of a table file (after its header) with a
// protected table's key; UnsupportedFormat when this system cannot.
void encryptDataBlocks(std::vector<std::uint8_t>& db, std::size_t headerSize, std::size_t blockSize, std::uint32_t key,
                       const std::string& path);

// A secondary index as kept in the .Xnn/.XGn file header.
struct SecondaryIndex {
    IndexDef def;
    std::vector<std::size_t> fields;  // field positions, key order
    std::string xPath, yPath;         // the files it lives in
};

class PxIndexBuilder;

class ParadoxTable final : public Table {
public:
    // Reads the table at path; see openTable.
    ParadoxTable(const std::string& path, const OpenOptions& opts);
    // Reads only the header (fields, key, checks, indexes): rows stay on
    // disk, for streaming reads and appends. `head`: the file's first bytes
    // (readHead) when the caller has read them already.
    struct HeaderOnly {
        const std::vector<std::uint8_t>* head = nullptr;
    };
    ParadoxTable(const std::string& path, const OpenOptions& opts, HeaderOnly);
    // A new empty table (not yet written).
    ParadoxTable(const std::string& path, const std::vector<FieldDef>& fields, const CreateOptions& opts);
    ~ParadoxTable() override;

    const std::vector<FieldDef>& fields() const override { return fields_; }
    std::size_t rowCount() const override { return entries_.size(); }
    const Row& row(std::size_t i) const override;

    std::size_t append(Row r) override;
    std::size_t update(std::size_t i, Row r) override;
    void remove(std::size_t i) override;
    void removeAll() override;

    void flush() override;
    void close() override;

    std::string path() const override { return path_; }
    TableType type() const override { return TableType::Paradox; }
    int codePage() const override { return codePage_; }
    int keyFieldCount() const override { return keyCount_; }

    std::vector<IndexDef> indexes() const override;
    void addIndex(const IndexDef& index) override;
    void dropIndex(const std::string& name) override;
    std::vector<ValCheck> valChecks() const override;
    void setValChecks(const std::vector<ValCheck>& checks) override;
    std::vector<RefLink> links() const override { return links_; }
    void addLink(const RefLink& link) override;

    int version() const { return versionOfId(versionId_); }
    int blockSizeKb() const { return blockKb_; }

    // Writes every file of the table, replacing what is there; stale family
    // files (.px of an unkeyed table, .mb without memo fields ...) go.
    void writeAll();

private:
    friend class PxStream;
    friend class PxAppender;
    friend class PxKeyedAppender;
    friend class PxIndexBuilder;
    friend std::unique_ptr<RowWriter> openAppender(const std::string& path, const OpenOptions& opts);

    struct Col {
        std::uint8_t pxType = 0;
        std::size_t offset = 0;
        std::size_t length = 0;
        std::string fileName;  // the field name as the file holds it (code page bytes)
    };

    // A row as held: its values and the bytes it goes back to the file
    // with. The bytes are the record as read, or as encoded when the row was
    // appended or updated (fields whose value an update left unchanged keep
    // theirs), so a flush converts no text and a row nobody changed is
    // written back exactly as it was read.
    struct Entry {
        Row row;
        std::vector<std::uint8_t> rec;   // recordSize_ bytes; blob pointers are set on flush
        std::vector<std::string> memos;  // per memo field (see memoSlot_): the text in the code page
    };

    void checkOpen() const;
    void checkWritable() const;
    void indexColumns();
    Entry prepare(Row r, const Entry* old);
    Value normalizeValue(std::size_t f, Value v, std::string& encoded);
    void encodeField(std::size_t f, const Value& v, const std::string& encoded, Entry& e) const;
    int compareKeys(const Entry& a, const Entry& b) const;
    std::size_t insertSorted(Entry e, std::size_t skip);

    // Per field: the value checks besides Required (kept in .val).
    struct Check {
        Value minimum, maximum, defaultValue;
        std::string picture;
        std::string lookupTable;
        std::uint8_t lookupFlags = 0;
        std::uint8_t lookupOrder = 0;  // kept as read
    };

    Header readHeader(const std::vector<std::uint8_t>& file);
    void load();
    void decodeRecord(const std::uint8_t* rec, Entry& out, const std::uint8_t* mb, std::size_t mbSize,
                      const std::string& mbPath, std::size_t recNo) const;
    // Values of a record into out (sized to the fields); memo texts in the
    // code page into memos when not null.
    void decodeValues(const std::uint8_t* rec, Row& out, std::vector<std::string>* memos, const std::uint8_t* mb,
                      std::size_t mbSize, const std::string& mbPath, std::size_t recNo) const;
    Value decodeField(std::size_t f, const std::uint8_t* p) const;
    // The key fields of e.rec into e.row (the rest left empty).
    void decodeKey(Entry& e) const;
    // Records in a data block; Corrupt when its count is impossible.
    std::size_t blockRecordCount(const std::uint8_t* b, std::size_t block, std::size_t perBlock) const;
    void readVal();
    bool needsVal() const;
    // What a flush does with the .val: the change count moves on when the
    // checks or links changed, and the .db and .val are written with it.
    enum class ValAction { Keep, Write, Remove };
    ValAction valForFlush(std::vector<std::uint8_t>& val);
    // After the files are in place: masters of links added learn of this
    // table as their dependent.
    void valCommitted();
    std::uint8_t changeCount() const { return changeCount_; }
    std::string findMaster(const std::string& stored) const;
    // Whether this table, as a master, lists the link `linkName` of `dependentFile`.
    bool listsDependent(const std::string& linkName, const std::string& dependentFile) const;
    void addDependent(const RefLink& link, const std::vector<std::uint16_t>& masterNumbers, const std::string& dependentFile,
                      const std::vector<std::uint16_t>& ownNumbers);
    void checkDependentKey(const std::vector<std::uint16_t>& masterNumbers, const std::string& linkName) const;
    void writeValOnly();
    std::string valBytesOf(std::size_t f, const Value& v) const;
    std::string recordBytes(std::size_t f, const Value& v) const;
    int compareChecked(std::size_t f, const Value& a, const Value& b) const;
    void checkValue(std::size_t f, const Value& v) const;
    void applyDefaults(Row& r) const;
    bool passwordMatches(std::uint32_t key) const;
    std::size_t chooseBlockSize(std::size_t rows);

    void readIndexes();
    int compareIndexed(const Entry& a, const Entry& b, const SecondaryIndex& ix) const;
    void checkUnique(const Entry& e, std::size_t self) const;
    std::string siblingWithExt(const std::string& ext) const;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> buildIndexFiles() const;
    // Header of a secondary index file of `records` records; the fields
    // its records hold (index fields, then the primary key), their length
    // and the records a block takes.
    Header secondaryHeader(const SecondaryIndex& ix, std::size_t records, std::vector<std::size_t>& cols,
                           std::size_t& keyLen, std::size_t& perBlock) const;
    std::vector<std::uint8_t> buildTree(std::uint8_t fileType, const std::vector<FieldInfo>& keyInfos,
                                        const std::vector<std::vector<std::uint8_t>>& firstKeys,
                                        const std::vector<std::uint16_t>& blockCounts, const std::string& name) const;

    std::vector<std::uint8_t> buildDb(MbImage& mb, bool& needMb,
                                      std::vector<std::vector<std::uint8_t>>& firstKeys,
                                      std::vector<std::uint16_t>& blockCounts) const;
    FieldInfo keyInfo(std::size_t f) const;
    std::vector<std::uint8_t> buildVal() const;
    void writeRecord(const Entry& e, std::uint8_t* rec, MbImage& mb, bool& needMb) const;
    // The bytes of value v of memo or blob field f: a memo's text in the
    // code page is the one kept in e.
    std::pair<const std::uint8_t*, std::size_t> blobBytes(const Entry& e, std::size_t f, const Value& v) const;

    std::string path_;
    OpenOptions opts_;
    std::vector<FieldDef> fields_;
    std::vector<Col> cols_;
    std::vector<Entry> entries_;
    std::vector<int> memoSlot_;  // per field: its index in Entry::memos, -1 for other fields
    std::size_t memoCount_ = 0;
    std::size_t recordSize_ = 0;
    int codePage_ = 0;
    int keyCount_ = 0;
    std::uint8_t versionId_ = 12;
    std::uint8_t blockKb_ = 4;
    std::uint8_t sortOrder_ = 0;
    std::uint32_t autoInc_ = 0;
    std::string tableName_;
    std::vector<std::uint8_t> headerFixed_;  // fixed header part of the file read; empty for a new table
    std::vector<Check> checks_;             // per field
    std::vector<RefLink> links_;
    std::vector<std::vector<std::uint16_t>> linkMasterNumbers_;  // per link: the master's key fields, 1-based
    std::optional<ValMaster> dependents_;   // the table as a master: who refers to it
    std::vector<std::size_t> pendingMasters_;  // links whose masters are still to be told
    std::uint8_t changeCount_ = 0;          // kept in the .db header and the .val
    bool valChanged_ = true;                // checks or links differ from the .val on disk
    std::vector<SecondaryIndex> secondary_;
    std::uint32_t cryptKey_ = 0;
    bool headerOnly_ = false;  // rows not read (streaming)
    bool open_ = true;
    bool dirty_ = false;
};

}  // namespace engine::paradox
