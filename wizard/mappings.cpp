/*
 * Builds and holds the per-table mappings the wizard works on: one TableMapping per selected
 * source table in a function-static list, plus the field type lists used to show type codes by
 * name. AnalyzeSelectedTables drives the analysis. It clears the old state, builds the type lists
 * and fills each mapping with LoadTableMapping, which opens the table, reads its properties, makes
 * target names, translates fields and reads indexes, value checks and links. It then verifies and
 * adapts the links across all mappings, and any exception clears everything again. The remaining
 * functions convert between field values and text through the engine's field translation, and work
 * out text widths and target types for single fields.
 */
#include "wizard/mappings.h"

#include <QApplication>
#include <QCursor>
#include <algorithm>
#include <cstring>

#include "classlib/ui/dialogs.h"
#include "wizard/databases.h"
#include "wizard/indexes.h"
#include "wizard/integrity.h"
#include "wizard/smalldialogs.h"

namespace wizard {
namespace {

const svc::EntryPoints& E() { return svc::api(); }
QString q(const char* s) { return QString::fromUtf8(s); }
std::string s(const QString& t) { return t.toStdString(); }

bool isStandard(const QString& t) { return t.compare(QLatin1String("STANDARD"), Qt::CaseInsensitive) == 0; }

// Closes a cursor whatever happens to the steps that use it.
struct CursorGuard {
    // The handle is closed only when non-null, so an exception thrown before or after opening
    // still leaves no open cursor.
    svc::CursorHandle cur = nullptr;
    ~CursorGuard() {
        if (cur) E().closeCursor(&cur);
    }
};

// The creatable field types of a driver for its table type.
void addCreatableTypes(FieldTypeList& list, const QString& driver, const QString& tableType) {
    svc::ListHandle h = nullptr;
    Check(E().openFieldTypeList(s(driver).c_str(), nullptr, &h));
    std::vector<svc::FieldTypeDesc> recs;
    svc::FieldTypeDesc rec;
    while (E().getNextRecord(h, &rec, sizeof rec) == 0) recs.push_back(rec);
    E().closeList(&h);
    for (const auto& r : recs) {
        svc::FieldTypeDesc d;
        Check(E().getFieldTypeDesc(s(driver).c_str(), s(tableType).c_str(), r.name, &d));
        if (d.creatable) list.add(q(d.name), d.physical);
    }
}

// Every type is added, creatable or not, and the list is marked present.
void addAllTypes(FieldTypeList& list, const char* driver) {
    svc::ListHandle h = nullptr;
    Check(E().openFieldTypeList(driver, nullptr, &h));
    svc::FieldTypeDesc rec;
    while (E().getNextRecord(h, &rec, sizeof rec) == 0) list.add(q(rec.name), rec.physical);
    E().closeList(&h);
    list.present = true;
}

std::vector<svc::TableTypeDesc> tableTypes(const QString& driver) {
    svc::ListHandle h = nullptr;
    Check(E().openTableTypeList(s(driver).c_str(), &h));
    std::vector<svc::TableTypeDesc> out;
    svc::TableTypeDesc rec;
    while (E().getNextRecord(h, &rec, sizeof rec) == 0) out.push_back(rec);
    E().closeList(&h);
    return out;
}

// A field's descriptor in logical types, from the driver of its table.
svc::FieldDesc logicalOf(const svc::FieldDesc& f, const QString& driver) {
    svc::FieldDesc out;
    Check(E().translateRecordStructure(s(driver).c_str(), 1, &f, nullptr, nullptr, &out, false));
    return out;
}

// A STANDARD source has no single driver, so the table's own type names the driver.
QString sourceLogicalDriver(const TableMapping& m) {
    return isStandard(Db().SourceDbType) ? q(m.SourceProps.tableType) : Db().SourceDbType;
}

// Hands a typed password to the engine and wipes every copy of it.
void handOverPassword(std::optional<std::string>& pw) {
    const svc::Status st = E().addPassword(pw->c_str());
    std::fill(pw->begin(), pw->end(), '\0');
    pw.reset();
    Check(st);
}

}  // namespace

// The mappings are compared by address elsewhere, which holds only while the vector is not resized
// between those uses.
std::vector<TableMapping>& TableMappings() {
    static std::vector<TableMapping> list;
    return list;
}

TypeLists& FieldTypeLists() {
    static TypeLists lists;
    return lists;
}

// codes and names are parallel; the first matching code wins, and an unknown code gives an empty
// string.
QString FieldTypeList::nameOf(std::uint16_t code) const {
    for (std::size_t i = 0; i < codes.size(); ++i)
        if (codes[i] == code) return names[static_cast<int>(i)];
    return {};
}

void FreeTableMappings() {
    TableMappings().clear();
    FieldTypeLists() = TypeLists{};
    Db().TargetTableNames.clear();
}

// Each handle is set to null after closing, so a second call closes nothing. This must run before
// FreeTableMappings, which would drop the handles without closing them.
void ReleaseTableLangDrivers() {
    for (auto& m : TableMappings())
        if (m.SourceLangDriver) E().closeLangDriver(&m.SourceLangDriver), m.SourceLangDriver = nullptr;
}

void BuildFieldTypeLists() {
    DatabaseState& d = Db();
    TypeLists& t = FieldTypeLists();
    t = TypeLists{};
    // For a non-STANDARD source, the table type with the highest level decides which types are
    // creatable.
    if (!isStandard(d.SourceDbType)) {
        t.Source.present = true;
        svc::TableTypeDesc chosen;
        for (const auto& r : tableTypes(d.SourceDbType))
            if (r.level > chosen.level) chosen = r;
        addCreatableTypes(t.Source, d.SourceDbType, q(chosen.name));
    }
    if (!isStandard(d.TargetDriverType)) {
        t.Target.present = true;
        // TargetTableType ends up as the last creatable table type in the engine's list.
        for (const auto& r : tableTypes(d.TargetDriverType))
            if (r.creatable) d.TargetTableType = q(r.name);
        addCreatableTypes(t.Target, d.TargetDriverType, d.TargetTableType);
    }
    // The full Paradox and dBASE lists are needed whenever one side is STANDARD, since its tables
    // name types through those drivers.
    if (!t.Source.present || !t.Target.present) {
        addAllTypes(t.Paradox, "PARADOX");
        addAllTypes(t.Dbase, "DBASE");
    }
}

QString SourceTypeName(const TableMapping& m, std::uint16_t code) {
    const TypeLists& t = FieldTypeLists();
    if (t.Source.present) return t.Source.nameOf(code);
    // Any table type other than PARADOX falls to the dBASE list.
    return (q(m.SourceProps.tableType).compare(QLatin1String("PARADOX"), Qt::CaseInsensitive) == 0 ? t.Paradox : t.Dbase)
        .nameOf(code);
}

QString TargetTypeName(std::uint16_t code) {
    const TypeLists& t = FieldTypeLists();
    if (t.Target.present) return t.Target.nameOf(code);
    return (Db().TargetTableType.compare(QLatin1String("PARADOX"), Qt::CaseInsensitive) == 0 ? t.Paradox : t.Dbase)
        .nameOf(code);
}

// The cut falls after the last backslash, else the last slash, else the last colon, and the name
// is then cut at its last dot: "C:\DATA\ORDERS.DB" gives "ORDERS".
QString StripPathAndExtension(const QString& text) {
    QString t = text;
    int cut = t.lastIndexOf(QLatin1Char('\\'));
    if (cut < 0) cut = t.lastIndexOf(QLatin1Char('/'));
    if (cut < 0) cut = t.lastIndexOf(QLatin1Char(':'));
    if (cut >= 0) t = t.mid(cut + 1);
    const int dot = t.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) t.truncate(dot);
    return t;
}

// Everything up to the first dot goes: "dbo.ORDERS" gives "ORDERS", and "a.b.c" gives "b.c".
QString StripOwnerPrefix(const QString& text) {
    const int dot = text.indexOf(QLatin1Char('.'));
    return dot >= 0 ? text.mid(dot + 1) : text;
}

QString SourceDriverText(const TableMapping& m) { return q(m.SourceProps.tableType); }

void LoadTableMapping(QWidget* parent, const QStringList& names, int i) {
    DatabaseState& d = Db();
    TableMapping& m = TableMappings()[static_cast<std::size_t>(i)];
    // Names are cut to 255 characters before use.
    const QString name = names[i].left(255);
    m.SourceName = name;
    char lang[svc::kNameSize] = {};
    // Non-category-1 sources use the database's language driver, or the engine default when it has
    // none or it fails to open.
    if (d.SourceDriverCategory != 1) {
        Check(E().getLangDriverName(d.SourceDatabase, lang, sizeof lang));
        if (!lang[0] || E().openLangDriver(lang, &m.SourceLangDriver) != 0) {
            m.SourceLangDriver = nullptr;
            Check(E().getDefaultLangDriver(&m.SourceLangDriver));
        }
    }
    CursorGuard cur;
    const std::string nm = s(name);
    auto open = [&] {
        return E().openTable(d.SourceDatabase, nm.c_str(), nullptr, nullptr, 0, svc::OpenMode::ReadOnly,
                             svc::ShareMode::Exclusive, false, false, &cur.cur);
    };
    // The first open tells whether a password is needed; if the table opened, it is closed so the
    // open below happens in one place for both cases. Cancelling the password prompt throws
    // AnalysisCancelled, and any other failure is raised by the second open's Check.
    svc::Status st = open();
    if (st == engine::status::NeedPassword) {
        auto pw = AskTablePassword(name, parent);
        if (!pw) throw AnalysisCancelled();
        handOverPassword(pw);
    } else if (cur.cur) {
        E().closeCursor(&cur.cur);
    }
    Check(open());

    // 4. Properties and the table's own language driver.
    Check(E().getCursorProps(cur.cur, &m.SourceProps));
    // The table's own language driver replaces the one above only when it opens.
    if (m.SourceProps.langDriver[0]) {
        svc::LangHandle own = nullptr;
        if (E().openLangDriver(m.SourceProps.langDriver, &own) == 0) {
            if (m.SourceLangDriver) E().closeLangDriver(&m.SourceLangDriver);
            m.SourceLangDriver = own;
        }
    }
    // 5. Target names.
    QString base = d.SourceDriverCategory == 1 ? StripPathAndExtension(name) : StripOwnerPrefix(name);
    base = ThroughCodePage(d.TargetLangDriver, base);
    char valid[svc::kTableNameSize] = {};
    if (d.TargetDriverCategory == 1) {
        Check(E().validName(s(d.TargetTableType).c_str(), s(base).c_str(), svc::NameKind::Table, nullptr, valid,
                            sizeof valid));
        m.TargetName = StripPathAndExtension(q(valid));
    } else {
        Check(E().validName(s(d.TargetDriverType).c_str(), s(base).c_str(), svc::NameKind::Table,
                            s(d.TargetLangDriverName).c_str(), valid, sizeof valid));
        m.TargetName = StripOwnerPrefix(q(valid));
    }
    m.TargetNameNative = s(m.TargetName);
    m.TargetTableType = d.TargetTableType;
    // These flags start set, and later steps clear them when something changes.
    m.FieldsUnchanged = m.IndexNamesUnchanged = m.RiVerified = true;

    // 9. Fields, the target's in the target's character set.
    m.SourceFields.assign(m.SourceProps.fieldCount, svc::FieldDesc{});
    if (!m.SourceFields.empty()) Check(E().getFieldDescs(cur.cur, m.SourceFields.data()));
    m.TargetFields = m.SourceFields;
    for (auto& f : m.TargetFields)
        svc::copyText(f.name, sizeof f.name, s(ThroughCodePage(d.TargetLangDriver, q(f.name))));

    // 10, 11. Target types and sizes.
    auto bcd = [](svc::DbHandle db) {
        std::uint32_t v = 0;
        std::size_t len = 0;
        if (E().getProp(db, svc::prop::BcdFields, &v, sizeof v, &len) != 0) return false;
        return v != 0;
    };
    // Drivers are prefixed "BCD:" when their database reports BCD fields, for example
    // "BCD:PARADOX".
    const QString srcDrv = (bcd(d.SourceDatabase) ? QStringLiteral("BCD:") : QString()) + q(m.SourceProps.tableType);
    const QString dstDrv = (bcd(d.TargetDatabase) ? QStringLiteral("BCD:") : QString()) +
                           (d.TargetDriverCategory == 1 ? d.TargetTableType : d.TargetDriverType);
    if (!m.TargetFields.empty()) {
        std::vector<svc::FieldDesc> out(m.TargetFields.size());
        Check(E().translateRecordStructure(s(srcDrv).c_str(), static_cast<std::uint16_t>(m.TargetFields.size()),
                                           m.TargetFields.data(), s(dstDrv).c_str(),
                                           s(d.TargetLangDriverName).c_str(), out.data(), true));
        m.TargetFields = std::move(out);
    }

    // 12. Indexes.
    ReadIndexes(m, cur.cur);

    // 13. Value checks; a check of the whole record goes only to dBASE, and
    // is dropped from both lists so that a field's checks stay at one place.
    const bool dbase = d.TargetTableType.compare(QLatin1String("DBASE"), Qt::CaseInsensitive) == 0;
    for (std::uint16_t j = 1; j <= m.SourceProps.valCheckCount; ++j) {
        svc::ValCheckDesc c;
        Check(E().getValCheckDesc(cur.cur, j, &c));
        if (c.fieldNum == 0 && !dbase) continue;
        m.SourceChecks.push_back(c);
        m.TargetChecks.push_back(c);
    }
    // The count is reset so that it matches the checks actually kept.
    m.SourceProps.valCheckCount = static_cast<std::uint16_t>(m.SourceChecks.size());

    // 14. Links.
    for (std::uint16_t j = 1; j <= m.SourceProps.linkCount; ++j) {
        svc::LinkDesc l;
        Check(E().getLinkDesc(cur.cur, j, &l));
        m.Links.push_back(l);
    }
}

bool AnalyzeSelectedTables(QWidget* parent, const QStringList& tables, QStringList& typeItems) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Language drivers are released before the mappings are freed, or their handles would be lost
    // unclosed.
    ReleaseTableLangDrivers();
    FreeTableMappings();
    DatabaseState& d = Db();
    try {
        if (!d.SourceDatabase || !d.TargetDatabase) throw std::runtime_error("no source or target database is open");
        // The list is sized first because LoadTableMapping addresses each mapping by its position.
        TableMappings().resize(static_cast<std::size_t>(tables.size()));
        LoadTargetTableList();
        BuildFieldTypeLists();
        const TypeLists& t = FieldTypeLists();
        typeItems = t.Target.present ? t.Target.names
                    : d.TargetTableType.compare(QLatin1String("PARADOX"), Qt::CaseInsensitive) == 0 ? t.Paradox.names
                                                                                                     : t.Dbase.names;
        for (int i = 0; i < tables.size(); ++i) LoadTableMapping(parent, tables, i);
        // Verification needs every mapping loaded, and adaptation runs after it because it drops
        // and rewrites the links being verified.
        for (auto& m : TableMappings()) VerifyReferentialIntegrity(m);
        for (auto& m : TableMappings()) AdaptReferentialIntegrity(m);
    } catch (const AnalysisCancelled&) {
        ReleaseTableLangDrivers();
        FreeTableMappings();
        QApplication::restoreOverrideCursor();
        return false;
    } catch (const std::exception& e) {
        ReleaseTableLangDrivers();
        FreeTableMappings();
        QApplication::restoreOverrideCursor();
        cl::MessageBox(parent, QString::fromUtf8(e.what()), cl::ApplicationTitle(), cl::MB_OK | cl::MB_ICONWARNING);
        return false;
    }
    QApplication::restoreOverrideCursor();
    return true;
}

// A different field count or any byte difference in a name counts as changed.
bool FieldNamesChanged(const TableMapping& m) {
    if (m.SourceFields.size() != m.TargetFields.size()) return true;
    for (std::size_t i = 0; i < m.SourceFields.size(); ++i)
        if (std::strcmp(m.SourceFields[i].name, m.TargetFields[i].name) != 0) return true;
    return false;
}

// Field number 0 finds a check of the whole record.
int FindValidityCheck(const TableMapping& m, int fieldNum) {
    for (std::size_t i = 0; i < m.SourceChecks.size(); ++i)
        if (m.SourceChecks[i].fieldNum == fieldNum) return static_cast<int>(i);
    return -1;
}

// Out-of-range fields, and fields of the listed logical types, take no value checks.
bool FieldTakesValueChecks(const TableMapping& m, int fieldNum) {
    if (fieldNum < 1 || fieldNum > static_cast<int>(m.SourceFields.size())) return false;
    const auto l = logicalOf(m.SourceFields[static_cast<std::size_t>(fieldNum - 1)], sourceLogicalDriver(m)).type;
    using namespace svc::logical;
    return !(l == Unknown || l == Blob || l == Bytes || l == VarBytes || l == LockInfo);
}

namespace {
svc::FieldDesc textDesc(int width) {
    svc::FieldDesc t;
    t.type = svc::logical::String;
    t.units1 = static_cast<std::int16_t>(width);
    t.length = static_cast<std::uint16_t>(width);
    t.nullOffset = 255;
    return t;
}
// A translator is opened and closed for each call; false when opening or translating fails.
bool translate(const svc::FieldDesc& from, const svc::FieldDesc& to, const engine::Value& in, engine::Value& out) {
    svc::XltHandle x = nullptr;
    if (E().openFieldXlt(&from, &to, &x, nullptr) != 0) return false;
    const svc::Status st = E().translateField(x, &in, &out);
    E().closeFieldXlt(&x);
    return st == 0;
}
}  // namespace

// A null value gives empty text. Otherwise the field's logical form is translated to a string 255
// units wide, and only a string result counts as success.
bool ValueToText(const TableMapping& m, int fieldNum, const engine::Value& value, QString& text) {
    if (fieldNum < 1 || fieldNum > static_cast<int>(m.SourceFields.size())) return false;
    if (engine::isNull(value)) {
        text.clear();
        return true;
    }
    const auto f = logicalOf(m.SourceFields[static_cast<std::size_t>(fieldNum - 1)], sourceLogicalDriver(m));
    engine::Value out;
    if (!translate(f, textDesc(255), value, out) || !std::holds_alternative<std::string>(out)) return false;
    text = QString::fromStdString(std::get<std::string>(out));
    return true;
}

// Blank or whitespace-only text gives a null value.
bool TextToValue(const TableMapping& m, int fieldNum, engine::Value& value, const QString& text) {
    if (fieldNum < 1 || fieldNum > static_cast<int>(m.SourceFields.size())) return false;
    if (text.trimmed().isEmpty()) {
        value = engine::Value{};
        return true;
    }
    // Only what the table's code page can hold is a value of its field.
    if (m.SourceLangDriver && ThroughCodePage(m.SourceLangDriver, text) != text) return false;
    auto f = logicalOf(m.SourceFields[static_cast<std::size_t>(fieldNum - 1)], sourceLogicalDriver(m));
    f.nullOffset = 255;
    const std::string bytes = text.toStdString();
    engine::Value out;
    // The text width is the UTF-8 byte count plus one, so "12.5" gives a width of 5.
    if (!translate(textDesc(static_cast<int>(bytes.size()) + 1), f, engine::Value{bytes}, out)) return false;
    value = std::move(out);
    return true;
}

int DateTextWidth() {
    svc::DateFormat f;
    Check(E().getDateFormat(&f));
    // Date text is 10 wide with four-digit years and 8 wide otherwise.
    return f.fourDigitYear ? 10 : 8;
}

int TimeTextWidth() {
    svc::TimeFormat f;
    Check(E().getTimeFormat(&f));
    int w = 8;
    // With a twelve-hour clock, a space and the longer of the two markers are added; "AM"/"PM"
    // plus milliseconds gives 8 + 3 + 4 = 15.
    if (f.twelveHour) w += 1 + static_cast<int>(std::max(std::strlen(f.am), std::strlen(f.pm)));
    if (f.milliseconds) w += 4;
    return w;
}

// Integer and float types use a fixed width when units1 is 1, and units1 otherwise. Bcd adds one
// place for a sign and one for the point when there are decimals, so units 10 and 2 give 12, and
// units 10 and 0 give 11.
int StringWidthFor(std::uint16_t t, int units1, int units2, int dateWidth, int timeWidth) {
    using namespace svc::logical;
    switch (t) {
    case Date: return dateWidth;
    case Time: return timeWidth;
    case Timestamp: return 30;
    case Boolean: return 1;
    case Int16:
    case UInt16: return units1 == 1 ? 6 : units1;
    case Int32:
    case UInt32: return units1 == 1 ? 10 : units1;
    case Float:
    case Float80: return units1 == 1 ? 23 : units1;
    case Bcd: return units1 + 1 + (units2 >= 1 ? 1 : 0);
    default: return units1;
    }
}

void ApplyTargetType(TableMapping& m, int f, std::uint16_t code) {
    DatabaseState& d = Db();
    const auto& src = m.SourceFields[static_cast<std::size_t>(f)];
    auto& dst = m.TargetFields[static_cast<std::size_t>(f)];
    svc::FieldDesc probe = src;
    probe.type = code;
    const QString tgtDriver = d.TargetDriverCategory == 1 ? d.TargetTableType : d.TargetDriverType;
    // Sizes change only when the new code is a string type for the target driver. The width is
    // then the text width of the source's logical type, and the length adds one; a Date with
    // four-digit years becomes units1 10 and length 11.
    if (logicalOf(probe, tgtDriver).type == svc::logical::String) {
        const auto t = logicalOf(src, q(m.SourceProps.tableType)).type;
        dst.units1 = static_cast<std::int16_t>(StringWidthFor(t, src.units1, src.units2, DateTextWidth(), TimeTextWidth()));
        dst.length = static_cast<std::uint16_t>(dst.units1 + 1);
    }
    dst.type = code;
}

}  // namespace wizard
