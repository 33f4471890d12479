#pragma once
// The Paradox driver: a table is read whole into memory on open and written
// back whole (.db, .mb, .px, .val) on flush. Records nobody changed go back
// byte for byte as they were read, even where their texts hold bytes that
// are no characters of the table's code page.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/driver.h"
#include "engine/paradox/pxformat.h"
#include "engine/table.h"

namespace engine::paradox {

// Field types of Paradox tables, with the first table level of each.
const std::vector<FieldTypeInfo>& paradoxFieldTypes();

// The memo file being built on flush.
struct MbImage {
    std::vector<std::uint8_t> bytes;
    std::size_t shared = 0;  // offset of the shared block being filled; 0 none
};

class ParadoxTable final : public Table {
public:
    // Reads the table at path; see openTable.
    ParadoxTable(const std::string& path, const OpenOptions& opts);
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

    int version() const { return versionOfId(versionId_); }
    int blockSizeKb() const { return blockKb_; }

    // Writes every file of the table, replacing what is there; stale family
    // files (.px of an unkeyed table, .mb without memo fields ...) go.
    void writeAll();

private:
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

    void load();
    void decodeRecord(const std::uint8_t* rec, Entry& out, const std::vector<std::uint8_t>* mb,
                      const std::string& mbPath, std::size_t recNo) const;
    void readVal();

    std::vector<std::uint8_t> buildDb(MbImage& mb, bool& needMb,
                                      std::vector<std::vector<std::uint8_t>>& firstKeys,
                                      std::vector<std::uint16_t>& blockCounts) const;
    std::vector<std::uint8_t> buildPx(const std::vector<std::vector<std::uint8_t>>& firstKeys,
                                      const std::vector<std::uint16_t>& blockCounts) const;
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
    bool foreignVal_ = false;  // a validity file not written here: kept as it is
    bool open_ = true;
    bool dirty_ = false;
};

}  // namespace engine::paradox
