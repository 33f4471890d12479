#pragma once
// The production index (.mdx) of a dBASE table: key expressions, key bytes
// and the B-trees of its tags. The file is written whole from the keys of
// every record (on flush), so it never drifts from the table.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dbase/dbfformat.h"

namespace engine::dbase {

inline constexpr std::size_t kMaxTags = 47;
inline constexpr std::size_t kMaxCharKey = 100;

// A key expression compiled against a table's columns: field names, string
// and number literals, + and -, and UPPER, LOWER, TRIM, RTRIM, LTRIM,
// ALLTRIM, STR, DTOS, LEFT, RIGHT, SUBSTR.
class KeyExpr {
public:
    struct Node;
    // InvalidArgument (naming the text) when it cannot be compiled.
    static std::shared_ptr<const KeyExpr> compile(const std::string& text, const std::vector<Column>& cols, int codePage);
    ~KeyExpr();

    char type() const { return type_; }              // 'C', 'N' or 'D'
    std::size_t keyLength() const { return keyLen_; }  // C: bytes; N: 12; D: 8
    int field() const { return field_; }              // the column of a single-field key, else -1
    // The key of a record (rec: the bytes after the deletion flag).
    std::string key(const std::uint8_t* rec) const;
    // The number a key of type N or D sorts by.
    static double keyNumber(char type, const std::uint8_t* key);

private:
    KeyExpr() = default;
    std::unique_ptr<Node> root_;
    const std::vector<Column>* cols_ = nullptr;
    std::vector<Column> ownCols_;
    int codePage_ = 0;
    char type_ = 'C';
    std::size_t keyLen_ = 0;
    int field_ = -1;
};

// 12-byte key of a number as the index keeps it.
void numericKey(double x, std::uint8_t out[12]);

struct Tag {
    std::string name;        // as in the file (ASCII, at most 10)
    std::string expression;  // key expression text
    std::string filter;      // FOR condition ("" none)
    bool unique = false;
    bool descending = false;
    char keyType = 'C';
    std::size_t keyLength = 0;
    std::shared_ptr<const KeyExpr> expr;  // null when it cannot be evaluated here
};

struct KeyEntry {
    std::string key;
    double number = 0;       // for N and D keys
    std::uint32_t recno = 0; // 1-based
};

// Tags of an .mdx file (Corrupt / UnsupportedFormat on damage).
std::vector<Tag> readMdxTags(const std::vector<std::uint8_t>& file, const std::string& path);
// Keys of one tag in index order, walked through its B-tree.
std::vector<KeyEntry> readTagKeys(const std::vector<std::uint8_t>& file, const std::string& tag, const std::string& path);

// Sorts entries into index order (keys, then record numbers).
void sortKeys(const Tag& tag, std::vector<KeyEntry>& keys);
// Writes an .mdx through `sink` (offset, bytes) block by block: the tags
// one after another, each given its keys in index order, so only the
// last leaf and one entry per leaf are held, whatever the key count.
class MdxWriter {
public:
    using Sink = std::function<void(std::uint64_t offset, const std::uint8_t* data, std::size_t size)>;
    MdxWriter(const std::string& dbfStem, const std::vector<Tag>& tags, Sink sink);
    ~MdxWriter();
    void beginTag(std::size_t tag);
    void add(std::string_view key, std::uint32_t recno);
    void endTag();
    // The header pages, written last.
    void finish();

private:
    struct NodeRef {
        std::uint32_t page;
        std::string maxKey;
    };
    std::uint32_t newBlock();
    void writeBlock(std::uint32_t page, const std::vector<std::uint8_t>& block);
    void flushLeaf();

    const std::vector<Tag>& tags_;
    Sink sink_;
    std::vector<std::uint8_t> head_;
    std::uint32_t pages_;
    std::size_t tag_ = 0, itemLen_ = 0, maxKeys_ = 0;
    std::uint32_t headerPage_ = 0, leafPage_ = 0;
    std::vector<std::uint8_t> leaf_;
    std::size_t leafCount_ = 0;
    std::string lastKey_;
    std::vector<NodeRef> level_;
};

// A whole .mdx for the tags, with keys per tag already sorted.
std::vector<std::uint8_t> buildMdx(const std::string& dbfStem, const std::vector<Tag>& tags,
                                   const std::vector<std::vector<KeyEntry>>& keys);

}  // namespace engine::dbase
