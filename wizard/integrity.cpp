/*
 * Checks and rewrites the link descriptors in each TableMapping's Links list. A linked table is
 * found among the mappings in TableMappings() by the bare file name of its path.
 * VerifyReferentialIntegrity requires every link to have a reverse link on the other table with
 * matching key fields, and it records the first problem as a message in ProblemText.
 * AdaptReferentialIntegrity drops links to tables that are not selected and points paths at the
 * target directory for STANDARD targets. Between dBASE and Paradox it rewrites keys from index
 * numbers to field numbers or the other way, appending single-field indexes where needed.
 * MastersMoved and CreateReferentialIntegrity let the run add links to target tables one at a
 * time.
 */
#include "wizard/integrity.h"

#include <QDir>
#include <QFileInfo>
#include <cstring>

#include "wizard/databases.h"
#include "wizard/strings.h"

namespace wizard {
namespace {

const svc::EntryPoints& E() { return svc::api(); }
QString q(const char* s) { return QString::fromUtf8(s); }
std::string s(const QString& t) { return t.toStdString(); }
bool same(const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

// Backslashes become slashes so QFileInfo finds the file name on any platform. The name is then
// cut at its first dot: "C:\DATA\ORDERS.DB" gives "ORDERS", and "A.B.DB" gives "A".
QString bareName(const QString& listed) {
    QString n = QFileInfo(QString(listed).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    const int dot = n.indexOf(QLatin1Char('.'));
    return dot >= 0 ? n.left(dot) : n;
}

QString sourceName(const TableMapping& m) { return bareName(q(m.SourceProps.tableName)); }

// Matches on the bare source table name, ignoring case; returns the first hit, or nullptr when no
// selected table has that name.
TableMapping* findSelected(const QString& name) {
    for (auto& m : TableMappings())
        if (sourceName(m).compare(name, Qt::CaseInsensitive) == 0) return &m;
    return nullptr;
}

// Every "%s" in string id's text is replaced with the table name.
QString problem(int id, const QString& table) { return Str(id).replace(QLatin1String("%s"), table); }

// An index of m's target with exactly one key field `field`; -1 when none.
int indexOnField(const TableMapping& m, std::uint16_t field, bool primary) {
    for (std::size_t i = 0; i < m.TargetIndexes.size(); ++i) {
        const auto& ix = m.TargetIndexes[i];
        if (ix.expression || ix.keyFieldCount != 1 || ix.keyFields[0] != field) continue;
        // When a primary index is asked for, the SourceIndexes entry at the same position must be
        // primary, which relies on both lists being parallel.
        if (primary && !m.SourceIndexes[i].primary) continue;
        return static_cast<int>(i);
    }
    return -1;
}

// Finds or appends a single-field index on `field`; its number, 1-based.
std::uint16_t indexFor(TableMapping& m, std::uint16_t field, bool primary) {
    int i = indexOnField(m, field, primary);
    if (i < 0) {
        svc::IndexDesc ix;
        // The new descriptor's indexId is the list size before the append; with three indexes it
        // gets indexId 3, while this function returns 4.
        ix.indexId = static_cast<std::uint16_t>(m.TargetIndexes.size());
        // The tag is named after the field only when the field number lies in range.
        if (field >= 1 && field <= m.TargetFields.size())
            svc::copyText(ix.tagName, sizeof ix.tagName, m.TargetFields[field - 1u].name);
        ix.primary = primary;
        ix.unique = true;
        ix.maintained = true;
        ix.keyFieldCount = 1;
        ix.keyFields[0] = field;
        // The descriptor is appended to both lists so they stay parallel, and indexCount follows
        // their size.
        m.SourceIndexes.push_back(ix);
        m.TargetIndexes.push_back(ix);
        m.SourceProps.indexCount = static_cast<std::uint16_t>(m.SourceIndexes.size());
        i = static_cast<int>(m.TargetIndexes.size()) - 1;
    }
    return static_cast<std::uint16_t>(i + 1);
}

}  // namespace

// When a mapping's target name matches the bare name (ignoring case), that mapping's spelling is
// returned; otherwise the bare name as cut.
QString ResolveLinkedTableName(const QString& linkedPath) {
    const QString cut = bareName(linkedPath);
    for (const auto& m : TableMappings())
        if (m.TargetName.compare(cut, Qt::CaseInsensitive) == 0) return m.TargetName;
    return cut;
}

// The search starts after position `after`, so -1 searches from the start, and passing the
// previous hit continues from it; -1 means no further link.
int FindLinkToTable(const TableMapping& m, const QString& name, int after) {
    for (int p = after + 1; p < static_cast<int>(m.Links.size()); ++p)
        if (ResolveLinkedTableName(q(m.Links[static_cast<std::size_t>(p)].linkedTable)).compare(name, Qt::CaseInsensitive) ==
            0)
            return p;
    return -1;
}

void DeleteRiDescriptor(TableMapping& m, int p) {
    m.Links.erase(m.Links.begin() + p);
    // linkCount is kept equal to the number of links left.
    m.SourceProps.linkCount = static_cast<std::uint16_t>(m.Links.size());
}

// The check stops at the first link that fails. A missing linked table gives message 5305 for
// dependent links and 5304 otherwise. No reverse link gives 5306, differing key counts give 5307
// and differing keys give 5308. A table without links keeps RiVerified as it stands.
void VerifyReferentialIntegrity(TableMapping& t) {
    const QString self = sourceName(t);
    for (const auto& l : t.Links) {
        const QString name = ResolveLinkedTableName(q(l.linkedTable));
        TableMapping* j = findSelected(name);
        if (!j) {
            t.RiVerified = false;
            t.ProblemText = problem(l.kind == svc::LinkKind::Dependent ? 5305 : 5304, name);
            return;
        }
        int p = FindLinkToTable(*j, self, -1);
        if (p < 0) {
            t.RiVerified = false;
            t.ProblemText = problem(5306, name);
            return;
        }
        // Every reverse link in the other table is tried until one matches. Each try resets the
        // flag and text first, so the outcome is that of the last link tried. This side's keys are
        // compared position by position with the other side's otherKeys.
        do {
            const auto& other = j->Links[static_cast<std::size_t>(p)];
            t.RiVerified = true;
            t.ProblemText.clear();
            if (l.keyFieldCount != other.keyFieldCount) {
                t.RiVerified = false;
                t.ProblemText = problem(5307, name);
            } else {
                for (int k = 0; k < l.keyFieldCount; ++k) {
                    if (l.thisKeys[k] != other.otherKeys[k]) {
                        t.RiVerified = false;
                        t.ProblemText = problem(5308, name);
                        break;
                    }
                }
            }
            p = FindLinkToTable(*j, self, p);
        } while (p >= 0 && !t.RiVerified);
        if (!t.RiVerified) return;
    }
}

void AdaptReferentialIntegrity(TableMapping& t) {
    DatabaseState& d = Db();
    const bool standard = same(d.TargetDriverType, "STANDARD");
    QString dir;
    if (standard) {
        char buf[svc::kTableNameSize] = {};
        std::size_t len = 0;
        // The directory is read only for STANDARD targets, and only a successful read fills dir.
        if (E().getProp(d.TargetDatabase, svc::prop::Directory, buf, sizeof buf, &len) == 0) dir = q(buf);
    }
    const QString srcType = q(t.SourceProps.tableType);
    std::size_t p = 0;
    // p advances only when a link is kept, because erasing moves the next link into position p.
    while (p < t.Links.size()) {
        svc::LinkDesc& l = t.Links[p];
        const QString name = ResolveLinkedTableName(q(l.linkedTable));
        // A link is kept when either its bare name or its resolved name is the source name of a
        // selected table.
        if (!findSelected(bareName(q(l.linkedTable))) && !findSelected(name)) {
            DeleteRiDescriptor(t, static_cast<int>(p));
            continue;
        }
        if (standard) {
            // Paradox targets get ".db" and others ".dbf"; with directory /data, table ORDERS and
            // a Paradox target, the path becomes /data/ORDERS.db.
            const QString ext = same(d.TargetTableType, "PARADOX") ? QStringLiteral(".db") : QStringLiteral(".dbf");
            svc::copyText(l.linkedTable, sizeof l.linkedTable, s(QDir(dir).filePath(name + ext)));
        }
        // A link that cannot be converted is dropped instead of kept with keys of the wrong kind.
        if (same(d.TargetTableType, "PARADOX") && same(srcType, "DBASE")) {
            if (!LinkIndexToField(t, static_cast<int>(p))) {
                DeleteRiDescriptor(t, static_cast<int>(p));
                continue;
            }
        } else if (same(d.TargetTableType, "DBASE") && same(srcType, "PARADOX")) {
            if (!LinkFieldToIndex(t, static_cast<int>(p))) {
                DeleteRiDescriptor(t, static_cast<int>(p));
                continue;
            }
        }
        ++p;
    }
}

// Only the first key is read as an index number. It becomes that index's first key field, and an
// index out of range or an expression index rejects the link.
bool LinkIndexToField(TableMapping& t, int p) {
    svc::LinkDesc& l = t.Links[static_cast<std::size_t>(p)];
    const int ix = l.thisKeys[0];
    if (ix < 1 || ix > static_cast<int>(t.SourceIndexes.size())) return false;
    const auto& src = t.SourceIndexes[static_cast<std::size_t>(ix - 1)];
    if (src.expression) return false;
    l.thisKeys[0] = src.keyFields[0];
    return true;
}

// Links over several fields are rejected. For a master link this side's index is primary and the
// other side's is not; a dependent link is the reverse. Only the first mapping with the linked
// target name is updated, and when none has that name, otherKeys stays unchanged.
bool LinkFieldToIndex(TableMapping& t, int p) {
    svc::LinkDesc& l = t.Links[static_cast<std::size_t>(p)];
    if (l.keyFieldCount > 1) return false;
    const bool master = l.kind == svc::LinkKind::Master;
    const std::uint16_t field = l.thisKeys[0];
    const std::uint16_t otherField = l.otherKeys[0];
    l.thisKeys[0] = indexFor(t, field, master);
    const QString name = ResolveLinkedTableName(q(l.linkedTable));
    for (auto& j : TableMappings()) {
        if (&j == &t || j.TargetName.compare(name, Qt::CaseInsensitive) != 0) continue;
        const std::uint16_t n = indexFor(j, otherField, !master);
        l.otherKeys[0] = n;
        break;
    }
    return true;
}

// Only dependent links count. A linked table missing from the list gives false, and so does one
// that was created but has not been Moved. Positions past the end of created count as not created.
bool MastersMoved(const TableMapping& t, const std::vector<bool>& created) {
    auto& maps = TableMappings();
    for (const auto& l : t.Links) {
        if (l.kind != svc::LinkKind::Dependent) continue;
        const QString name = ResolveLinkedTableName(q(l.linkedTable));
        int found = -1;
        for (std::size_t i = 0; i < maps.size(); ++i)
            if (sourceName(maps[i]).compare(name, Qt::CaseInsensitive) == 0 ||
                maps[i].TargetName.compare(name, Qt::CaseInsensitive) == 0) {
                found = static_cast<int>(i);
                break;
            }
        if (found < 0) return false;
        const auto fi = static_cast<std::size_t>(found);
        if (fi < created.size() && created[fi] && !maps[fi].Moved) return false;
    }
    return true;
}

// The restructure descriptor carries only link p with an Add operation, for the table named
// TargetName of the target table type; Check raises on failure.
void CreateReferentialIntegrity(TableMapping& t, int p) {
    DatabaseState& d = Db();
    svc::TableCreateDesc desc;
    svc::copyText(desc.tableName, sizeof desc.tableName, s(t.TargetName));
    svc::copyText(desc.tableType, sizeof desc.tableType, s(d.TargetTableType));
    desc.links.push_back(t.Links[static_cast<std::size_t>(p)]);
    desc.linkOps.push_back(svc::CreateOp::Add);
    Check(E().restructure(d.TargetDatabase, &desc));
}

}  // namespace wizard
