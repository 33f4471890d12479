#include "diagram/records.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <tuple>
#include <utility>

namespace diagram {

bool KindDraws(ElementKind kind) { return kind >= 1 && kind <= ekMaxKind && kind != ekNoFigure; }

namespace {

constexpr const char* kBasic = "基本元件";
constexpr const char* kLines = "线路类";
constexpr const char* kDevices = "电路设备类";

constexpr BaseKindInfo kBaseKinds[] = {
    {3, kBasic, "直线", {0, 0, 0}},
    {2, kBasic, "矩形", {0, 0, 0}},
    {1, kBasic, "椭圆", {0, 0, 0}},
    {6, kBasic, "三角", {7, 32, 33}},
    {8, kBasic, "曲线", {9, 34, 35}},
    {30, kBasic, "菱形", {0, 0, 0}},
    {11, kBasic, "字体", {0, 0, 0}},
    {16, kLines, "电压", {17, 0, 0}},
    {4, kLines, "电容", {5, 0, 0}},
    {28, kLines, "地线", {29, 55, 56}},
    {47, kLines, "开关", {48, 49, 50}},
    {51, kLines, "电线架", {52, 53, 54}},
    {57, kLines, "前双折线路", {58, 0, 0}},
    {59, kLines, "后双折线路", {60, 0, 0}},
    {61, kLines, "拐角线路", {62, 63, 64}},
    {66, kLines, nullptr, {67, 68, 69}},
    {12, kDevices, "三极管", {13, 0, 0}},
    {14, kDevices, "电器仪表", {15, 36, 37}},
    {18, kDevices, "未定义", {19, 38, 39}},
    {20, kDevices, "电压表", {21, 0, 0}},
    {31, kDevices, "电熔线", {40, 41, 42}},
    {22, kDevices, "四目电阻", {23, 0, 0}},
    {24, kDevices, "保险盒", {25, 0, 0}},
    {26, kDevices, "三角叉架", {27, 0, 0}},
    {43, kDevices, nullptr, {44, 45, 46}},
};

// Code order of the stored styles: index = code - 1.
constexpr cl::TBrushStyle kBrushByCode[] = {cl::bsSolid, cl::bsCross, cl::bsClear, cl::bsDiagCross,
                                            cl::bsBDiagonal, cl::bsHorizontal, cl::bsFDiagonal, cl::bsVertical};
constexpr cl::TPenStyle kPenByCode[] = {cl::psSolid, cl::psDash, cl::psDot, cl::psDashDot, cl::psDashDotDot, cl::psClear};

constexpr const char* kBrushTexts[] = {"填充", "相交叉的水平线和垂直线", "不填充", "相交叉的双向对角线",
                                       "向后的对角线", "水平线", "向前的对角线", "竖直线"};
constexpr const char* kPenTexts[] = {"实线", "短划线", "点线", "包含短划和点的线", "包含一条短划和两点的线", "透明的线"};

using cl::ftInteger;
using cl::ftString;

constexpr FieldSpec kEquipment[] = {
    {"yjm", ftString, 30},     {"mpcs", ftString, 30},    {"xlmc", ftString, 30},
    {"gx", ftString, 30},      {"gh", ftString, 30},      {"kjdq", ftString, 30},
    {"byqjscs", ftString, 30}, {"pdbyqfh", ftString, 30}, {"pdbyqty", ftString, 30},
    {"jxjl", ftString, 30},
};

constexpr FieldSpec kElement[] = {
    {"lj", ftString, 30},   {"xz", ftInteger, 0},  {"x1", ftInteger, 0},   {"y1", ftInteger, 0},
    {"x2", ftInteger, 0},   {"y2", ftInteger, 0},  {"hslx", ftInteger, 0}, {"hsys", ftString, 20},
    {"hblx", ftInteger, 0}, {"cx", ftInteger, 0},  {"hbys", ftString, 20}, {"bing", ftInteger, 0},
    {"san", ftString, 30},  {"lian", ftInteger, 0}, {"lx", ftInteger, 0},  {"key", ftString, 20},
    {"dqh", ftInteger, 0},  {"sd", ftInteger, 0},
    {"yjm", ftString, 30},     {"mpcs", ftString, 30},    {"xlmc", ftString, 30},
    {"gx", ftString, 30},      {"gh", ftString, 30},      {"kjdq", ftString, 30},
    {"byqjscs", ftString, 30}, {"pdbyqfh", ftString, 30}, {"pdbyqty", ftString, 30},
    {"jxjl", ftString, 30},
};

constexpr FieldSpec kJournal[] = {
    {"xz", ftInteger, 0},   {"x1", ftInteger, 0},   {"y1", ftInteger, 0},  {"x2", ftInteger, 0},
    {"y2", ftInteger, 0},   {"hslx", ftInteger, 0}, {"hsys", ftString, 20}, {"hblx", ftInteger, 0},
    {"cx", ftInteger, 0},   {"hbys", ftString, 20}, {"bing", ftInteger, 0}, {"san", ftString, 30},
    {"lian", ftInteger, 0}, {"lx", ftInteger, 0},   {"key", ftString, 20},  {"ysts", ftInteger, 0},
    {"jl", ftInteger, 0},   {"sd", ftInteger, 0},   {"tiaoshu", ftInteger, 0}, {"lj", ftString, 30},
    {"yjm", ftString, 30},     {"mpcs", ftString, 30},    {"xlmc", ftString, 30},
    {"gx", ftString, 30},      {"gh", ftString, 30},      {"kjdq", ftString, 30},
    {"byqjscs", ftString, 30}, {"pdbyqfh", ftString, 30}, {"pdbyqty", ftString, 30},
    {"jxjl", ftString, 30},
};

static_assert(std::size(kElement) == 28);
static_assert(std::size(kJournal) == 30);

// The shared fields by kind, each with its member: the order of the
// SharedFieldRefs arrays.
constexpr std::pair<const char*, int ElementFieldsValue::*> kSharedInts[] = {
    {"xz", &ElementFieldsValue::xz},     {"x1", &ElementFieldsValue::x1},   {"y1", &ElementFieldsValue::y1},
    {"x2", &ElementFieldsValue::x2},     {"y2", &ElementFieldsValue::y2},   {"hslx", &ElementFieldsValue::hslx},
    {"hblx", &ElementFieldsValue::hblx}, {"cx", &ElementFieldsValue::cx},   {"bing", &ElementFieldsValue::bing},
    {"lian", &ElementFieldsValue::lian}, {"lx", &ElementFieldsValue::lx},   {"sd", &ElementFieldsValue::sd},
};
constexpr std::pair<const char*, QString ElementFieldsValue::*> kSharedTexts[] = {
    {"lj", &ElementFieldsValue::lj},     {"hsys", &ElementFieldsValue::hsys}, {"hbys", &ElementFieldsValue::hbys},
    {"san", &ElementFieldsValue::san},   {"key", &ElementFieldsValue::key},
};
// Members of EquipmentTexts in field order; they follow kSharedTexts.
constexpr QString EquipmentTexts::* kEquipmentMembers[] = {
    &EquipmentTexts::yjm,     &EquipmentTexts::mpcs,    &EquipmentTexts::xlmc,
    &EquipmentTexts::gx,      &EquipmentTexts::gh,      &EquipmentTexts::kjdq,
    &EquipmentTexts::byqjscs, &EquipmentTexts::pdbyqfh, &EquipmentTexts::pdbyqty,
    &EquipmentTexts::jxjl,
};
constexpr std::size_t kTextCount = std::size(kSharedTexts) + std::size(kEquipment);
static_assert(std::size(kSharedInts) == std::tuple_size_v<decltype(SharedFieldRefs::ints)>);
static_assert(kTextCount == std::tuple_size_v<decltype(SharedFieldRefs::texts)>);

QString& TextMember(ElementFieldsValue& r, std::size_t i) {
    return i < std::size(kSharedTexts) ? r.*kSharedTexts[i].second
                                       : r.equipment.*kEquipmentMembers[i - std::size(kSharedTexts)];
}
const QString& TextMember(const ElementFieldsValue& r, std::size_t i) {
    return TextMember(const_cast<ElementFieldsValue&>(r), i);
}
const char* TextName(std::size_t i) {
    return i < std::size(kSharedTexts) ? kSharedTexts[i].first : kEquipment[i - std::size(kSharedTexts)].name;
}

cl::TField* Find(cl::TTable& t, const char* name) { return &t.FieldByName(QString::fromLatin1(name)); }
static_assert(std::string_view(kSharedTexts[0].first) == "lj" && std::string_view(kSharedInts[0].first) == "xz" &&
              std::string_view(kSharedInts[10].first) == "lx");

void AssignShared(const SharedFieldRefs& to, const SharedFieldRefs& from, std::span<cl::TField* const> keep = {}) {
    auto put = [&](cl::TField* t, const cl::TField* f) {
        t->Assign(std::find(keep.begin(), keep.end(), t) == keep.end() ? *f : *t);
    };
    for (std::size_t i = 0; i < to.ints.size(); ++i) put(to.ints[i], from.ints[i]);
    for (std::size_t i = 0; i < to.texts.size(); ++i) put(to.texts[i], from.texts[i]);
}

// Appends to `to`'s table a row holding the shared fields of `from`'s
// current row and the further fields given as (from, to) pairs, in one call.
void AppendSharedCopy(const SharedFieldRefs& to, const SharedFieldRefs& from,
                      std::initializer_list<std::pair<const cl::TField*, const cl::TField*>> extra) {
    std::array<cl::TTable::TFieldCopy, std::tuple_size_v<decltype(to.ints)> + std::tuple_size_v<decltype(to.texts)> + 2>
        pairs{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < to.ints.size(); ++i) pairs[n++] = {to.ints[i]->Index(), from.ints[i]->Index()};
    for (std::size_t i = 0; i < to.texts.size(); ++i) pairs[n++] = {to.texts[i]->Index(), from.texts[i]->Index()};
    for (const auto& [f, t] : extra) pairs.at(n++) = {t->Index(), f->Index()};
    to.table->AppendCopy(*from.table, std::span(pairs.data(), n));
}

void ReadShared(const SharedFieldRefs& f, ElementFieldsValue& r) {
    for (std::size_t i = 0; i < std::size(kSharedInts); ++i) r.*kSharedInts[i].second = f.ints[i]->AsInteger();
    for (std::size_t i = 0; i < kTextCount; ++i) TextMember(r, i) = f.texts[i]->AsString();
}

void WriteShared(const SharedFieldRefs& f, const ElementFieldsValue& r) {
    for (std::size_t i = 0; i < std::size(kSharedInts); ++i) f.ints[i]->SetAsInteger(r.*kSharedInts[i].second);
    for (std::size_t i = 0; i < kTextCount; ++i) f.texts[i]->SetAsString(TextMember(r, i));
}

}  // namespace

std::span<const BaseKindInfo> BaseKinds() { return kBaseKinds; }

ElementKind BaseKindOf(ElementKind kind) {
    for (const BaseKindInfo& b : kBaseKinds) {
        if (b.kind == kind) return kind;
        for (ElementKind t : b.turned)
            if (t != 0 && t == kind) return b.kind;
    }
    return ekNone;
}

std::optional<cl::TBrushStyle> BrushStyleFromCode(int code) {
    if (code < 1 || code > static_cast<int>(std::size(kBrushByCode))) return std::nullopt;
    return kBrushByCode[code - 1];
}

std::optional<int> BrushStyleCode(cl::TBrushStyle style) {
    for (std::size_t i = 0; i < std::size(kBrushByCode); ++i)
        if (kBrushByCode[i] == style) return static_cast<int>(i) + 1;
    return std::nullopt;
}

std::optional<cl::TPenStyle> PenStyleFromCode(int code) {
    if (code < 1 || code > static_cast<int>(std::size(kPenByCode))) return std::nullopt;
    return kPenByCode[code - 1];
}

std::optional<int> PenStyleCode(cl::TPenStyle style) {
    for (std::size_t i = 0; i < std::size(kPenByCode); ++i)
        if (kPenByCode[i] == style) return static_cast<int>(i) + 1;
    return std::nullopt;
}

void ApplyBrushStyleCode(cl::TBrush& brush, int code) {
    if (auto s = BrushStyleFromCode(code)) brush.SetStyle(*s);
}

void ApplyPenStyleCode(cl::TPen& pen, int code) {
    if (auto s = PenStyleFromCode(code)) pen.SetStyle(*s);
}

QString BrushStyleText(int code) {
    if (code < 1 || code > static_cast<int>(std::size(kBrushTexts))) return {};
    return QString::fromUtf8(kBrushTexts[code - 1]);
}

QString PenStyleText(int code) {
    if (code < 1 || code > static_cast<int>(std::size(kPenTexts))) return {};
    return QString::fromUtf8(kPenTexts[code - 1]);
}

std::span<const FieldSpec> EquipmentFields() { return kEquipment; }
std::span<const FieldSpec> ElementFields() { return kElement; }
std::span<const FieldSpec> JournalFields() { return kJournal; }

cl::TFieldDefs MakeFieldDefs(std::span<const FieldSpec> fields) {
    cl::TFieldDefs defs;
    for (const FieldSpec& f : fields) defs.Add(QString::fromLatin1(f.name), f.type, f.size, true);
    return defs;
}

cl::TFieldDefs ElementFieldDefs() { return MakeFieldDefs(kElement); }
cl::TFieldDefs JournalFieldDefs() { return MakeFieldDefs(kJournal); }

SharedFieldRefs::SharedFieldRefs(cl::TTable& t) : table(&t) {
    for (std::size_t i = 0; i < ints.size(); ++i) ints[i] = Find(t, kSharedInts[i].first);
    for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = Find(t, TextName(i));
    lj = texts[0];
    xz = ints[0];
    lx = ints[10];
}

ElementFieldRefs::ElementFieldRefs(cl::TTable& t) : SharedFieldRefs(t), dqh(Find(t, "dqh")) {}

JournalFieldRefs::JournalFieldRefs(cl::TTable& t)
    : SharedFieldRefs(t), ysts(Find(t, "ysts")), jl(Find(t, "jl")), tiaoshu(Find(t, "tiaoshu")) {}

ElementRecord ReadElementRecord(const ElementFieldRefs& f) {
    ElementRecord r;
    ReadShared(f, r);
    r.dqh = f.dqh->AsInteger();
    return r;
}

void WriteElementRecord(const ElementFieldRefs& f, const ElementRecord& r) {
    WriteShared(f, r);
    f.dqh->SetAsInteger(r.dqh);
}

JournalRecord ReadJournalRecord(const JournalFieldRefs& f) {
    JournalRecord r;
    ReadShared(f, r);
    r.ysts = f.ysts->AsInteger();
    r.jl = f.jl->AsInteger();
    r.tiaoshu = f.tiaoshu->AsInteger();
    return r;
}

void WriteJournalRecord(const JournalFieldRefs& f, const JournalRecord& r) {
    WriteShared(f, r);
    f.ysts->SetAsInteger(r.ysts);
    f.jl->SetAsInteger(r.jl);
    f.tiaoshu->SetAsInteger(r.tiaoshu);
}

ElementRecord ReadElementRecord(cl::TTable& table) { return ReadElementRecord(ElementFieldRefs(table)); }
void WriteElementRecord(cl::TTable& table, const ElementRecord& r) { WriteElementRecord(ElementFieldRefs(table), r); }
JournalRecord ReadJournalRecord(cl::TTable& table) { return ReadJournalRecord(JournalFieldRefs(table)); }
void WriteJournalRecord(cl::TTable& table, const JournalRecord& r) { WriteJournalRecord(JournalFieldRefs(table), r); }

JournalRecord JournalFromElement(const ElementRecord& e, int jl, int tiaoshu) {
    JournalRecord j;
    static_cast<ElementFieldsValue&>(j) = static_cast<const ElementFieldsValue&>(e);
    j.ysts = e.dqh;
    j.jl = jl;
    j.tiaoshu = tiaoshu;
    return j;
}

void AppendElementToJournal(const JournalFieldRefs& to, const ElementFieldRefs& from, int jl, int tiaoshu) {
    AppendSharedCopy(to, from, {{from.dqh, to.ysts}});
    to.jl->SetAsInteger(jl);
    to.tiaoshu->SetAsInteger(tiaoshu);
}

void CopyJournalToElement(const ElementFieldRefs& to, const JournalFieldRefs& from, std::span<cl::TField* const> keep) {
    AssignShared(to, from, keep);
    to.dqh->Assign(std::find(keep.begin(), keep.end(), to.dqh) == keep.end() ? *from.ysts : *to.dqh);
}

void AppendJournalCopy(const JournalFieldRefs& to, const JournalFieldRefs& from, int tiaoshu) {
    AppendSharedCopy(to, from, {{from.ysts, to.ysts}, {from.jl, to.jl}});
    to.tiaoshu->SetAsInteger(tiaoshu);
}

}  // namespace diagram
