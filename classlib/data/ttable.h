#pragma once
// TTable: the navigational table dataset the programs work with. Rows live in
// the engine's in-memory table; with CachedUpdates on, changes stay in this
// dataset only and the file keeps its rows.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

namespace cl {

// The class library's engine error: one exception type at this boundary.
class EDBEngineError : public std::runtime_error {
public:
    EDBEngineError(int errorCode, const QString& message)
        : std::runtime_error(message.toStdString()), code_(errorCode), message_(message) {}
    int ErrorCode() const { return code_; }
    QString Message() const { return message_; }

private:
    int code_;
    QString message_;
};

// Misuse of a dataset (edit on a closed table, unknown field name, bad filter ...).
class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    QString Message() const { return message_; }

private:
    QString message_;
};

enum TTableType { ttDefault, ttParadox, ttDBase, ttASCII };

enum TFieldType {
    ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency,
    ftBCD, ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo,
    ftGraphic, ftFmtMemo, ftParadoxOle,
};

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

struct TFieldDef {
    QString Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;
    bool Required = false;
};

class TFieldDefs {
public:
    void Clear() { defs_.clear(); }
    void Add(const QString& name, TFieldType type, int size = 0, bool required = false) {
        defs_.push_back({name, type, size, required});
    }
    int Count() const { return static_cast<int>(defs_.size()); }
    const TFieldDef& operator[](int i) const { return defs_.at(static_cast<std::size_t>(i)); }
    const std::vector<TFieldDef>& Items() const { return defs_; }

private:
    std::vector<TFieldDef> defs_;
};

class TTable;

// A field of the current row, read and written by name. Reading an empty
// field (or any field of an empty table) gives 0 / "".
class TField {
public:
    QString FieldName() const;
    TFieldType DataType() const;
    int Size() const;
    bool IsNull() const;

    int AsInteger() const;
    void SetAsInteger(int v);
    QString AsString() const;
    void SetAsString(const QString& v);
    double AsFloat() const;
    void SetAsFloat(double v);
    bool AsBoolean() const;
    void SetAsBoolean(bool v);
    QVariant Value() const;
    void SetValue(const QVariant& v);
    void Clear();
    // Sets this field of the row being edited or inserted to what `source`
    // reads (a field of this table or another), as SetAsInteger(source.
    // AsInteger()) or SetAsString(source.AsString()) would for two integer or
    // two text fields of one type, but without converting the value; other
    // pairs go through Value and SetValue.
    void Assign(const TField& source);
    // Where the field stands among its table's fields.
    int Index() const { return index_; }

private:
    friend class TTable;
    TField(TTable* table, int index) : table_(table), index_(index) {}
    TTable* table_;
    int index_;
};

enum TLocateOption { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = int;

using TBookmark = std::shared_ptr<void>;  // opaque; survives deletes of other rows

class TTable {
public:
    TTable();
    ~TTable();
    TTable(const TTable&) = delete;
    TTable& operator=(const TTable&) = delete;

    // Where the table lives: the full path of its file (extension optional
    // for Paradox: ".db" is added when the name has none).
    QString TableName() const;
    void SetTableName(const QString& name);
    TTableType TableType() const;
    void SetTableType(TTableType t);

    TFieldDefs FieldDefs;
    // Create from FieldDefs; replaces an existing table of that name. The
    // dataset must be closed. Text tables are created in code page 936
    // unless SetCodePage says otherwise.
    void CreateTable();
    void SetCodePage(int codePage);
    void DeleteTable();
    bool Exists() const;
    void EmptyTable();

    // Text too long for its field: false (default) cuts it on a character
    // boundary; true makes Post refuse it with an engine error.
    void SetRefuseOverlongText(bool refuse);

    void Open();
    void Close();
    bool Active() const;
    void SetActive(bool active);
    TDataSetState State() const;

    void First();
    void Next();
    void Prior();
    void Last();
    bool Eof() const;   // EOF: past the last (visible) row, or no rows
    bool Bof() const;
    int RecordCount() const;   // rows visible under the current filter
    int RecNo() const;         // 1-based position among visible rows, 0 when none

    void Append();   // start a new row at the end (dsInsert); fields start empty
    // Starts a new row as Append does, with the given fields holding what
    // `source`'s current row reads, each set as TField::Assign would set it
    // (`source` may be this table: its current row is read before the new
    // row starts). A copy of many rows, such as a journal's before-images,
    // pays for the fields once per row, and the new row reuses the room
    // left by a deleted row's texts.
    struct TFieldCopy {
        int to;     // field index in this table
        int from;   // field index in `source`
    };
    void AppendCopy(const TTable& source, std::span<const TFieldCopy> fields);
    void Insert();   // same as Append for unkeyed tables
    void Edit();     // edit the current row (dsEdit)
    void Post();     // write the new/edited row; Required fields must be filled
    void Cancel();
    void Delete();   // delete the current row; the cursor stands on the next row

    int FieldCount() const;
    TField& Fields(int index);
    TField& FieldByName(const QString& name);    // EDatabaseError when unknown
    TField* FindField(const QString& name);      // nullptr when unknown

    // Filter text ("xz=1", "bing<>0", "key='ctrl'", "a=1 and b>2" ...),
    // parsed into predicates; setting Filtered (either value) on an open
    // table moves to the first row.
    QString Filter() const;
    void SetFilter(const QString& text);
    bool Filtered() const;
    void SetFiltered(bool on);
    // A filter on one field's value built in code, for values typed by the
    // user (they never become filter text): rows whose field equals value;
    // loCaseInsensitive / loPartialKey as for Locate. Replaces the filter;
    // Filter() then shows it as text. Filtered switches it like any filter.
    void SetFilterValue(const QString& fieldName, const QVariant& value, TLocateOptions options = 0);

    // Find the first visible row whose field equals value; moves there. An
    // exact search on an integer field goes through an index of that field,
    // built by the first such search and kept in step with every change.
    bool Locate(const QString& fieldName, const QVariant& value, TLocateOptions options = 0);

    TBookmark GetBookmark() const;
    void GotoBookmark(const TBookmark& bm);   // EDatabaseError when the row is gone
    bool BookmarkValid(const TBookmark& bm) const;
    void FreeBookmark(TBookmark& bm) { bm.reset(); }

    // With cached updates the changes are kept in memory and never written
    // to the file (ApplyUpdates is not offered).
    bool CachedUpdates() const;
    void SetCachedUpdates(bool on);

    // Held in memory (set while closed): Open reads every row, and the rows
    // go back to the file on FlushBuffers and Close, only when they changed,
    // and without forcing them to the disk, as befits a working file that a
    // crash loses anyway. Deletes at or near the last one and appends cost a
    // constant each however many rows the table holds.
    bool HeldInMemory() const;
    void SetHeldInMemory(bool on);
    // Rows changed since the table was opened or last written (held tables).
    bool Modified() const;
    // Close a held table without writing its changes back: its file is about
    // to be removed or replaced. Other tables close as Close does.
    void CloseDiscarding();

    // Exchanges everything with `other`: settings, open state, rows, cursor,
    // filter. Fields and bookmarks stay with their rows, now reached through
    // the other object.
    void Swap(TTable& other);

    // Write pending changes to the file now (Close does so too).
    void FlushBuffers();

    // Counts an integer field down past `oldest` on every row, the filter
    // aside: the rows holding `oldest` are deleted, those above it get one
    // less, those below it (and empty ones) stay. Rows, ids, change log and
    // cursor (at the end) come out as from a walk that deletes, edits and
    // posts row by row, in one pass. False when the field is unknown or not
    // an integer field, and nothing changes.
    bool CountDownInteger(const QString& fieldName, int oldest);

    // ---- What changed since a mark, for readers that keep a picture of the
    // rows (a document's drawing) and want to read only what changed.
    // Every row has an id for as long as it lives; ids only grow. The table
    // starts keeping its log of changes with the first mark taken.
    using TRowId = std::uint64_t;
    struct TChangeMark {
        std::uint64_t table = 0;    // which open of which table
        std::uint64_t serial = 0;   // how far its history had got
    };
    TChangeMark ChangeMark() const;
    // The ids of the rows posted or deleted since `mark`, each once, in
    // ascending order. False when the table cannot say: a mark of another
    // table or of an earlier open, the rows replaced as a whole (emptied,
    // reopened, a failed write), or more changes than the log keeps; the
    // reader then reads every row again.
    bool ChangedRowsSince(const TChangeMark& mark, std::vector<TRowId>& rows) const;
    // The current row's id; 0 when there is none.
    TRowId RowId() const;
    // Moves to the row with this id (unfiltered position); false when it is
    // gone, and the cursor stays where it was.
    bool GotoRowId(TRowId id);
    // True while the rows stand in ascending order of their ids (nothing was
    // put between rows by a key or an insert): a row's place among the
    // others then follows from the ids alone.
    bool RowsInIdOrder() const;

private:
    friend class TField;
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace cl
