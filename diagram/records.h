#pragma once
// The element and journal rows of a diagram document, the codes stored in
// them and the fixed values other code compares against. Rows are always
// reached by field name; the field lists below give the creation order of
// each table.
#include <QString>
#include <array>
#include <optional>
#include <span>

#include "classlib/data/ttable.h"
#include "classlib/graphics/canvas.h"

namespace diagram {

// ---- Element kinds (field lx) -------------------------------------------
// An integer 0..69; 0 is "none" (also the idle armed kind); 65 and anything
// outside 0..69 draw nothing.
using ElementKind = int;

inline constexpr ElementKind ekNone = 0;
inline constexpr ElementKind ekEllipse = 1;
inline constexpr ElementKind ekRectangle = 2;
inline constexpr ElementKind ekLine = 3;
inline constexpr ElementKind ekCapacitor = 4;      // turned: 5
inline constexpr ElementKind ekTriangle = 6;       // turned: 7, 32, 33
inline constexpr ElementKind ekCurve = 8;          // turned: 9, 34, 35
inline constexpr ElementKind ekNode = 10;          // connection node, drawn like 1
inline constexpr ElementKind ekText = 11;
inline constexpr ElementKind ekTransistor = 12;    // turned: 13
inline constexpr ElementKind ekMeter = 14;         // turned: 15, 36, 37
inline constexpr ElementKind ekWave = 16;          // turned: 17
inline constexpr ElementKind ekTrapezoid = 18;     // turned: 19, 38, 39
inline constexpr ElementKind ekVoltmeter = 20;     // turned: 21
inline constexpr ElementKind ekResistor = 22;      // turned: 23
inline constexpr ElementKind ekFuse = 24;          // turned: 25
inline constexpr ElementKind ekFork = 26;          // turned: 27
inline constexpr ElementKind ekEarth = 28;         // turned: 29, 55, 56
inline constexpr ElementKind ekDiamond = 30;
inline constexpr ElementKind ekCoil = 31;          // turned: 40, 41, 42
inline constexpr ElementKind ekBarTriangle = 43;   // turned: 44, 45, 46
inline constexpr ElementKind ekSwitch = 47;        // turned: 48, 49, 50
inline constexpr ElementKind ekWireRack = 51;      // turned: 52, 53, 54
inline constexpr ElementKind ekDoubleBend = 57;    // turned: 58
inline constexpr ElementKind ekDoubleBendBack = 59;  // turned: 60
inline constexpr ElementKind ekCorner = 61;        // turned: 62, 63, 64
inline constexpr ElementKind ekNoFigure = 65;
inline constexpr ElementKind ekJunction = 66;      // turned: 67, 68, 69
inline constexpr ElementKind ekMaxKind = 69;

// True for the kinds that have a figure (1..69 without 65).
bool KindDraws(ElementKind kind);

// A base kind as the palette and the element menu arm it.
struct BaseKindInfo {
    ElementKind kind;
    const char* page;      // palette tab (UTF-8)
    const char* caption;   // element-menu caption, nullptr: palette only
    std::array<ElementKind, 3> turned;   // turned variants, 0 where none
};
// The 25 base kinds in palette order.
std::span<const BaseKindInfo> BaseKinds();
// The base kind a kind belongs to (itself for a base kind); 0 for kinds
// no palette button or rotation produces (0, 10, 65, out of range).
ElementKind BaseKindOf(ElementKind kind);

// ---- Style codes (hslx, hblx) ---------------------------------------------
// BrushStyleCode 1..8, PenStyleCode 1..6; other codes leave a style unchanged.
std::optional<cl::TBrushStyle> BrushStyleFromCode(int code);
std::optional<int> BrushStyleCode(cl::TBrushStyle style);
std::optional<cl::TPenStyle> PenStyleFromCode(int code);
std::optional<int> PenStyleCode(cl::TPenStyle style);   // none for psInsideFrame
// Set the style from a code; a code outside the table changes nothing.
void ApplyBrushStyleCode(cl::TBrush& brush, int code);
void ApplyPenStyleCode(cl::TPen& pen, int code);
// The style dialog's text for a code; empty for a code outside the table.
QString BrushStyleText(int code);
QString PenStyleText(int code);

// ---- Selection state (xz) and journal entry kind (jl) -----------------------
enum SelectionState : int {
    ssNotSelected = 0,
    ssSelected = 1,
    ssDeselected = 2,   // handles still on screen; the next refresh erases them
};

enum JournalEntryKind : int {
    jeBeforeChange = 2,   // geometry before a move, nudge or align
    jePasted = 3,
    jeCut = 4,
    jeDeleted = 5,
    jeAdded = 6,          // drawn or inserted from the picture library
};

// ---- Fixed values -----------------------------------------------------------
inline const QString kNoLink = QStringLiteral("yww");          // lj without a linked diagram
inline const QString kUndefined = QStringLiteral("未定义");     // equipment text never entered
inline const QString kKeyCtrl = QStringLiteral("ctrl");        // multi-selection member
inline const QString kKeyMc = QStringLiteral("mc");            // every other element
inline const QString kNewTextColor = QStringLiteral("clRed");  // hsys of a new text element
inline const QString kNewText = QStringLiteral("0");           // san of a new element
inline constexpr int kNewTextSize = 10;                        // cx of a new text element

// ---- Field lists ------------------------------------------------------------
struct FieldSpec {
    const char* name;
    cl::TFieldType type;   // ftInteger or ftString
    int size;              // text width, 0 for integers
};

// The ten equipment texts, in their order.
std::span<const FieldSpec> EquipmentFields();
// The 28 element fields in the creation order of a new document's table.
std::span<const FieldSpec> ElementFields();
// The 30 journal fields in the journal tables' creation order.
std::span<const FieldSpec> JournalFields();
// Field definitions (every field Required) for CreateTable.
cl::TFieldDefs ElementFieldDefs();
cl::TFieldDefs JournalFieldDefs();
cl::TFieldDefs MakeFieldDefs(std::span<const FieldSpec> fields);

// ---- Rows ---------------------------------------------------------------------
struct EquipmentTexts {
    QString yjm = kUndefined, mpcs = kUndefined, xlmc = kUndefined, gx = kUndefined,
            gh = kUndefined, kjdq = kUndefined, byqjscs = kUndefined, pdbyqfh = kUndefined,
            pdbyqty = kUndefined, jxjl = kUndefined;
    bool operator==(const EquipmentTexts&) const = default;
};

// The element fields shared by element rows and journal rows (all but dqh).
struct ElementFieldsValue {
    QString lj = kNoLink;
    int xz = ssSelected;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int hslx = 0;
    QString hsys;
    int hblx = 0;
    int cx = 1;
    QString hbys;
    int bing = 0;
    QString san = kNewText;
    int lian = 0;
    int lx = ekNone;
    QString key = kKeyMc;
    int sd = 0;
    EquipmentTexts equipment;
    bool operator==(const ElementFieldsValue&) const = default;
};

struct ElementRecord : ElementFieldsValue {
    int dqh = 0;
    bool operator==(const ElementRecord&) const = default;
};

struct JournalRecord : ElementFieldsValue {
    int ysts = 0;      // dqh of the element the row is about
    int jl = 0;        // JournalEntryKind
    int tiaoshu = 0;   // step number
    bool operator==(const JournalRecord&) const = default;
};

// Read the current row / set every field of the row being edited or appended
// (the caller does Edit or Append and Post).
ElementRecord ReadElementRecord(cl::TTable& table);
void WriteElementRecord(cl::TTable& table, const ElementRecord& r);
JournalRecord ReadJournalRecord(cl::TTable& table);
void WriteJournalRecord(cl::TTable& table, const JournalRecord& r);

// The fields of an open element or journal table, found by name once: code
// that reads or writes many rows pays no lookup per row. Valid while the
// table stays open; a missing field fails here, with the table's message.
struct SharedFieldRefs {
    explicit SharedFieldRefs(cl::TTable& table);
    cl::TTable* table;
    std::array<cl::TField*, 12> ints;    // integer fields shared by both layouts
    std::array<cl::TField*, 15> texts;   // text fields shared by both layouts
    cl::TField* lj;                      // the ones code names, also in the arrays
    cl::TField* xz;
    cl::TField* lx;
};

struct ElementFieldRefs : SharedFieldRefs {
    explicit ElementFieldRefs(cl::TTable& table);
    cl::TField* dqh;
};

struct JournalFieldRefs : SharedFieldRefs {
    explicit JournalFieldRefs(cl::TTable& table);
    cl::TField* ysts;
    cl::TField* jl;
    cl::TField* tiaoshu;
};

ElementRecord ReadElementRecord(const ElementFieldRefs& f);
void WriteElementRecord(const ElementFieldRefs& f, const ElementRecord& r);
JournalRecord ReadJournalRecord(const JournalFieldRefs& f);
void WriteJournalRecord(const JournalFieldRefs& f, const JournalRecord& r);

// A journal row about an element (every field but dqh copied, ysts = dqh).
JournalRecord JournalFromElement(const ElementRecord& e, int jl, int tiaoshu);

// Row to row without records in between, as reading a record from one table
// and writing it to the other would (the same values, an empty text left
// empty, an empty number 0), from `from`'s current row.
// A new journal row about an element, as JournalFromElement, appended to
// `to`'s table; the caller Posts it.
void AppendElementToJournal(const JournalFieldRefs& to, const ElementFieldRefs& from, int jl, int tiaoshu);
// The element row being edited or appended in `to` takes the element as a
// journal row holds it (dqh = ysts); the fields in `keep` (fields of `to`)
// keep the values the row has. The caller does Edit or Append and Post.
void CopyJournalToElement(const ElementFieldRefs& to, const JournalFieldRefs& from,
                          std::span<cl::TField* const> keep = {});
// A new journal row as another one holds it, in step `tiaoshu`, appended to
// `to`'s table; the caller Posts it.
void AppendJournalCopy(const JournalFieldRefs& to, const JournalFieldRefs& from, int tiaoshu);

}  // namespace diagram
