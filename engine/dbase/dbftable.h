#pragma once
// The dBASE driver: .dbf tables (levels III, IV and 5) with .dbt memos and a
// production index (.mdx). A table opened with openTable is held in memory
// and written back whole on flush; streamTable reads it block by block and
// appendToTable adds records at its end without reading it.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/dbase/dbfformat.h"
#include "engine/dbase/mdx.h"
#include "engine/driver.h"
#include "engine/table.h"

namespace engine::dbase {

const std::vector<FieldTypeInfo>& dbaseFieldTypes();

// What an appender holds of index keys before it sorts them out to a
// temporary file, and how many keys of unique tags it holds to refuse a
// repeat at once (beyond that, repeats are refused on close).
struct AppendLimits {
    std::size_t keyBytes = std::size_t{12} << 20;
    std::size_t uniqueKeys = 100000;
};
AppendLimits& appendLimits();

class DbaseTable final : public Table {
public:
    DbaseTable(const std::string& path, const OpenOptions& opts);
    // Fields and index tags only, rows left on disk (a table described for
    // the wizard's analysis): read-only, it holds no rows.
    struct HeaderOnly {};
    DbaseTable(const std::string& path, const OpenOptions& opts, HeaderOnly);
    DbaseTable(const std::string& path, const std::vector<FieldDef>& fields, const CreateOptions& opts);
    ~DbaseTable() override;

    const std::vector<FieldDef>& fields() const override { return fields_; }
    std::size_t rowCount() const override { return live_.size(); }
    const Row& row(std::size_t i) const override;

    std::size_t append(Row r) override;
    std::size_t update(std::size_t i, Row r) override;
    void remove(std::size_t i) override;
    void removeAll() override;

    void flush() override;
    void close() override;

    std::string path() const override { return path_; }
    TableType type() const override { return TableType::DBase; }
    int codePage() const override { return codePage_; }

    std::vector<IndexDef> indexes() const override;
    void addIndex(const IndexDef& index) override;
    void dropIndex(const std::string& name) override;

    // Records in the file, deleted ones included.
    std::size_t recordCount() const { return entries_.size(); }
    std::uint8_t versionByte() const { return header_.version; }

private:
    struct Entry {
        Row row;
        std::vector<std::uint8_t> rec;   // the record, deletion flag first
        std::vector<std::string> memos;  // per memo field: its text in the code page
        bool deleted = false;
    };

    void checkOpen() const;
    void checkWritable() const;
    Entry prepare(Row r, const Entry* old) const;
    void buildUnique();
    void checkUnique(const Entry& e, const Entry* old) const;
    void countKeys(const Entry& e, int delta);
    void load(bool rows = true);

    std::string path_;
    OpenOptions opts_;
    Header header_;
    std::vector<FieldDef> fields_;
    std::vector<int> memoSlot_;
    std::size_t memoCount_ = 0;
    std::vector<Entry> entries_;
    std::vector<std::size_t> live_;
    std::vector<Tag> tags_;
    std::string cannotMaintain_;  // why writes are refused ("" none)
    std::vector<std::unordered_map<std::string, std::size_t>> uniqueKeys_;  // per tag; built on demand
    bool uniqueBuilt_ = false;
    int codePage_ = 0;
    bool open_ = true;
    bool dirty_ = false;
};

}  // namespace engine::dbase
