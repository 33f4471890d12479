/*
 * Prepares the index descriptors of a TableMapping for the target. ReadIndexes reads each source
 * index twice from the engine. One copy stays as the source list. The other gets its names passed
 * through the target code page and the engine's name validation, and any expression key is turned
 * into a plain field list. Before creation, PrepareTargetIndex adjusts that descriptor to the
 * target driver's rules, and for a dBASE key over several fields it builds one key expression.
 * CreateTargetIndex then hands the descriptor to the engine's addIndex. IndexNamesUnchanged on the
 * mapping is cleared whenever a name or key list is rewritten.
 */
#include "wizard/indexes.h"

#include <cstring>

#include "wizard/databases.h"

namespace wizard {
namespace {

const svc::EntryPoints& E() { return svc::api(); }
QString q(const char* s) { return QString::fromUtf8(s); }
std::string s(const QString& t) { return t.toStdString(); }
bool same(const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

// The engine writes the index-name form of name into a zero-filled buffer of kTableNameSize bytes,
// so an empty answer gives an empty string; a failing status goes to Check.
QString validName(const QString& driver, const QString& name, const QString& lang) {
    char out[svc::kTableNameSize] = {};
    Check(E().validName(s(driver).c_str(), s(name).c_str(), svc::NameKind::Index, s(lang).c_str(), out, sizeof out));
    return q(out);
}

// Names keep the order of the field list, so position k of the source list and position k of the
// target list describe the same field.
QStringList fieldNames(const std::vector<svc::FieldDesc>& fields) {
    QStringList out;
    for (const auto& f : fields) out << q(f.name);
    return out;
}

}  // namespace

// Both index lists get exactly indexCount entries and stay parallel: entry i of each describes the
// same index.
void ReadIndexes(TableMapping& m, svc::CursorHandle cur) {
    DatabaseState& d = Db();
    const std::size_t n = m.SourceProps.indexCount;
    m.SourceIndexes.assign(n, svc::IndexDesc{});
    m.TargetIndexes.assign(n, svc::IndexDesc{});
    for (std::size_t i = 0; i < n; ++i) {
        // Engine index numbers are 1-based, so entry i is read as index i + 1.
        const auto id = static_cast<std::uint16_t>(i + 1);
        Check(E().getIndexDesc(cur, id, &m.SourceIndexes[i]));
        // The source copy keeps a key expression only when the index really is an expression
        // index.
        if (!m.SourceIndexes[i].expression) m.SourceIndexes[i].keyExpression[0] = '\0';
        svc::IndexDesc& t = m.TargetIndexes[i];
        // A second engine read gives the target entry its own descriptor, which the steps below
        // rewrite.
        Check(E().getIndexDesc(cur, id, &t));
        // The names as read are kept so the converted ones can be compared with them.
        const QString keptName = q(t.name), keptTag = q(t.tagName);
        QString name = ThroughCodePage(d.TargetLangDriver, keptName);
        QString tag = ThroughCodePage(d.TargetLangDriver, keptTag);
        // Category 1 validates against the table type. Other drivers validate against the driver
        // type and drop an owner prefix, so a validated "dbo.CUSTIDX" becomes "CUSTIDX".
        if (d.TargetDriverCategory == 1) {
            if (!name.isEmpty()) name = validName(d.TargetTableType, name, d.TargetLangDriverName);
            if (!tag.isEmpty()) tag = validName(d.TargetTableType, tag, d.TargetLangDriverName);
        } else {
            if (!name.isEmpty()) name = StripOwnerPrefix(validName(d.TargetDriverType, name, d.TargetLangDriverName));
            if (!tag.isEmpty()) tag = StripOwnerPrefix(validName(d.TargetDriverType, tag, d.TargetLangDriverName));
            // The comparison ignores case, so a name that only changed case leaves
            // IndexNamesUnchanged set; category 1 never clears it here.
            if (name.compare(keptName, Qt::CaseInsensitive) != 0 || tag.compare(keptTag, Qt::CaseInsensitive) != 0)
                m.IndexNamesUnchanged = false;
        }
        // The converted names go back into the descriptor's fixed-size buffers.
        svc::copyText(t.name, sizeof t.name, s(name));
        svc::copyText(t.tagName, sizeof t.tagName, s(tag));
        // ConvertExpressionIndex reads TargetIndexes[i].keyExpression, so it must run after that
        // entry has been filled; it turns the entry into a field-list index.
        if (t.expression)
            ConvertExpressionIndex(m, static_cast<int>(i));
        else
            t.keyExpression[0] = '\0';
    }
}

// A token is a run of ASCII letters, digits, underscores or non-ASCII characters. Every other
// character only separates tokens. Each token found in a (first match, case ignored) yields the
// entry of b at the same position. Tokens not in a are dropped, and so is a match whose position
// lies past the end of b. Duplicates are kept. Example: "UPPER(NAME)+CITY" with a = [NAME, CITY]
// and b = [Name, City] gives the tokens UPPER, NAME and CITY, and the result [Name, City].
QStringList ParseKeyExpression(const QString& expression, const QStringList& a, const QStringList& b) {
    QStringList out;
    auto isIdent = [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
               (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('_') || c.unicode() > 0x7F;
    };
    int i = 0;
    while (i < expression.size()) {
        if (!isIdent(expression[i])) {
            ++i;
            continue;
        }
        int j = i;
        while (j < expression.size() && isIdent(expression[j])) ++j;
        const QString token = expression.mid(i, j - i);
        for (int k = 0; k < a.size(); ++k) {
            if (a[k].compare(token, Qt::CaseInsensitive) == 0) {
                if (k < b.size()) out << b[k];
                break;
            }
        }
        i = j;
    }
    return out;
}

// Only the first kMaxKeyFields names are used. Each name must equal a target field name exactly
// (case counts), and the slot stores that field's 1-based position. A name with no matching field
// leaves its slot as it was.
void SetIndexKeyFields(TableMapping& m, int k, const QStringList& names) {
    svc::IndexDesc& ix = m.TargetIndexes[static_cast<std::size_t>(k)];
    ix.expression = false;
    const int count = std::min<int>(static_cast<int>(names.size()), static_cast<int>(svc::kMaxKeyFields));
    ix.keyFieldCount = static_cast<std::uint16_t>(count);
    for (int p = 0; p < count; ++p) {
        for (std::size_t f = 0; f < m.TargetFields.size(); ++f) {
            if (q(m.TargetFields[f].name) == names[p]) {
                ix.keyFields[p] = static_cast<std::uint16_t>(f + 1);
                break;
            }
        }
    }
    // This is set on every call, even if the resulting key list matches the old one.
    m.IndexNamesUnchanged = false;
}

// The expression is written in source field names. Mapping them by position to the target names
// lets SetIndexKeyFields find them in TargetFields.
void ConvertExpressionIndex(TableMapping& m, int k) {
    const QStringList keys = ParseKeyExpression(q(m.TargetIndexes[static_cast<std::size_t>(k)].keyExpression),
                                                fieldNames(m.SourceFields), fieldNames(m.TargetFields));
    SetIndexKeyFields(m, k, keys);
}

// Indexes with zero or one key field are left alone. Field numbers outside 1..TargetFields.size()
// are skipped. Types 514 and 518 become str(name,units1,units2), type 517 becomes dtos(name), and
// any other type becomes the bare name. The parts are joined with '+'. Example: AMOUNT of type 514
// with units 10 and 2, then CODE, gives "str(AMOUNT,10,2)+CODE".
void BuildDbaseKeyExpression(TableMapping& m, int k) {
    svc::IndexDesc& ix = m.TargetIndexes[static_cast<std::size_t>(k)];
    if (ix.keyFieldCount <= 1) return;
    QStringList parts;
    for (int p = 0; p < ix.keyFieldCount; ++p) {
        const int fn = ix.keyFields[p];
        if (fn < 1 || fn > static_cast<int>(m.TargetFields.size())) continue;
        const svc::FieldDesc& f = m.TargetFields[static_cast<std::size_t>(fn - 1)];
        if (f.type == 514 || f.type == 518)
            parts << QStringLiteral("str(%1,%2,%3)").arg(q(f.name)).arg(f.units1).arg(f.units2);
        else if (f.type == 517)
            parts << QStringLiteral("dtos(%1)").arg(q(f.name));
        else
            parts << q(f.name);
    }
    // The index now has one key, the expression, instead of its field list.
    ix.expression = true;
    ix.keyFieldCount = 1;
    svc::copyText(ix.keyExpression, sizeof ix.keyExpression, s(parts.join(QLatin1Char('+'))));
}

namespace {

// A server keeps index names unique per database (PostgreSQL shares them
// with its tables), while Paradox names a one-field index after its field:
// a name another selected table also uses gets this table's name before it.
QString uniqueOnServer(const TableMapping& m, const QString& name) {
    // A name counts as taken when, ignoring case, any other mapping uses it as its target table
    // name, an index name or a tag; m itself is skipped by address.
    auto taken = [&](const QString& n) {
        for (const auto& other : TableMappings()) {
            if (&other == &m) continue;
            if (other.TargetName.compare(n, Qt::CaseInsensitive) == 0) return true;
            for (const auto& ix : other.TargetIndexes)
                if (q(ix.name).compare(n, Qt::CaseInsensitive) == 0 || q(ix.tagName).compare(n, Qt::CaseInsensitive) == 0)
                    return true;
        }
        return false;
    };
    // Empty names and names nobody else uses come back unchanged.
    if (name.isEmpty() || !taken(name)) return name;
    const DatabaseState& d = Db();
    // The first candidate is the table name, '_' and the index name, for example ORDERS_CUSTNO,
    // passed through validName.
    const QString base = m.TargetName + QLatin1Char('_') + name;
    QString out = StripOwnerPrefix(validName(d.TargetDriverType, base, d.TargetLangDriverName));
    // Later candidates add _2, _3 and so on to the base cut to 58 characters, up to _999. If all
    // of them are taken, the last one is returned.
    for (int k = 2; taken(out) && k < 1000; ++k)
        out = StripOwnerPrefix(validName(d.TargetDriverType, base.left(58) + QStringLiteral("_%1").arg(k),
                                         d.TargetLangDriverName));
    return out;
}

}  // namespace

bool PrepareTargetIndex(TableMapping& m, int k, QString& table, QString& driver) {
    DatabaseState& d = Db();
    svc::IndexDesc& ix = m.TargetIndexes[static_cast<std::size_t>(k)];
    // An index without key fields is left untouched, and so are table and driver.
    if (ix.keyFieldCount == 0) return false;
    table = ThroughCodePage(d.TargetLangDriver, m.TargetName);
    // For STANDARD databases the table type (PARADOX, DBASE) acts as the driver name.
    const bool standard = same(d.TargetDriverType, "STANDARD");
    driver = standard ? d.TargetTableType : d.TargetDriverType;
    // For example, table ORDERS with indexId 3 gives "ORDERS3". This is used for an unnamed
    // primary index and as the last fallback name for Paradox.
    const QString numbered = table + QString::number(ix.indexId);
    if (ix.primary && !ix.name[0]) svc::copyText(ix.name, sizeof ix.name, s(numbered));
    // Other drivers name an index by its tag, where there is one. For category 3 the name is made
    // unique across the selected tables. The format, primary, subset and expression flags are
    // cleared and block and restructure numbers are zeroed.
    if (!standard) {
        if (ix.tagName[0]) {
            svc::copyText(ix.name, sizeof ix.name, ix.tagName);
            ix.tagName[0] = '\0';
        }
        if (d.TargetDriverCategory == 3) svc::copyText(ix.name, sizeof ix.name, s(uniqueOnServer(m, q(ix.name))));
        ix.format[0] = '\0';
        ix.primary = false;
        ix.maintained = true;
        ix.subset = false;
        ix.expression = false;
        ix.blockSize = 0;
        ix.restructureNum = 0;
    } else if (same(d.TargetTableType, "DBASE")) {
        // Tags hold at most 31 characters; longer ones are cut on a character.
        if (!ix.tagName[0] || q(ix.tagName).size() > 31)
            svc::copyText(ix.tagName, sizeof ix.tagName, s(q(ix.tagName[0] ? ix.tagName : ix.name).left(31)));
        // Without a tag, the index name, cut to 31 characters, serves as the tag.
        ix.maintained = true;
        ix.blockSize = 0;
        // BuildDbaseKeyExpression runs after the tag is set and turns several key fields into one
        // expression.
        if (ix.keyFieldCount > 1) BuildDbaseKeyExpression(m, k);
    } else if (same(d.TargetTableType, "PARADOX")) {
        // Paradox takes the tag when the name is empty, and the numbered name when both are empty.
        if (!ix.name[0]) svc::copyText(ix.name, sizeof ix.name, ix.tagName);
        if (!ix.name[0]) svc::copyText(ix.name, sizeof ix.name, s(numbered));
    }
    return true;
}

void CreateTargetIndex(TableMapping& m, int k) {
    svc::IndexDesc& ix = m.TargetIndexes[static_cast<std::size_t>(k)];
    // Saved before PrepareTargetIndex, which clears the primary flag for non-STANDARD drivers.
    const bool primary = ix.primary;
    QString table, driver;
    if (!PrepareTargetIndex(m, k, table, driver)) return;
    // The descriptor keeps its fix-ups (the report shows them), but stays
    // the primary index it was.
    const svc::Status st = E().addIndex(Db().TargetDatabase, nullptr, s(table).c_str(), s(driver).c_str(), &ix, nullptr);
    // Restored before Check, so the flag is back even when Check raises the engine error.
    ix.primary = primary;
    Check(st);
}

}  // namespace wizard
