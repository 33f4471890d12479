#include "frame/docfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "classlib/data/ttable.h"
#include "classlib/graphics/color.h"
#include "classlib/ui/dialogs.h"
#include "diagram/document/document_host.h"
#include "diagram/document/links.h"
#include "diagram/document/tform2.h"
#include "engine/error.h"
#include "engine/table.h"
#include "frame/form10.h"

namespace docfiles {

namespace {

using diagram::ElementRecord;
using diagram::FieldSpec;

// Each element field by name: where it lives in an ElementRecord.
struct FieldAccess {
    const char* name;
    int* (*integer)(ElementRecord&);
    QString* (*text)(ElementRecord&);
    const char* fallback;   // what an empty text of a foreign file becomes
};

#define INT_FIELD(f) {#f, [](ElementRecord& r) { return &r.f; }, nullptr, nullptr}
#define TEXT_FIELD(f, member, dflt) {#f, nullptr, [](ElementRecord& r) { return &r.member; }, dflt}

const FieldAccess kAccess[] = {
    TEXT_FIELD(lj, lj, "yww"),
    INT_FIELD(xz), INT_FIELD(x1), INT_FIELD(y1), INT_FIELD(x2), INT_FIELD(y2), INT_FIELD(hslx),
    TEXT_FIELD(hsys, hsys, "clWhite"),
    INT_FIELD(hblx), INT_FIELD(cx),
    TEXT_FIELD(hbys, hbys, "clBlack"),
    INT_FIELD(bing),
    TEXT_FIELD(san, san, "0"),
    INT_FIELD(lian), INT_FIELD(lx),
    TEXT_FIELD(key, key, "mc"),
    INT_FIELD(dqh), INT_FIELD(sd),
    TEXT_FIELD(yjm, equipment.yjm, "未定义"),
    TEXT_FIELD(mpcs, equipment.mpcs, "未定义"),
    TEXT_FIELD(xlmc, equipment.xlmc, "未定义"),
    TEXT_FIELD(gx, equipment.gx, "未定义"),
    TEXT_FIELD(gh, equipment.gh, "未定义"),
    TEXT_FIELD(kjdq, equipment.kjdq, "未定义"),
    TEXT_FIELD(byqjscs, equipment.byqjscs, "未定义"),
    TEXT_FIELD(pdbyqfh, equipment.pdbyqfh, "未定义"),
    TEXT_FIELD(pdbyqty, equipment.pdbyqty, "未定义"),
    TEXT_FIELD(jxjl, equipment.jxjl, "未定义"),
};
#undef INT_FIELD
#undef TEXT_FIELD

const FieldAccess* AccessFor(std::string_view name) {
    for (const FieldAccess& a : kAccess)
        if (name == a.name) return &a;
    return nullptr;
}

FieldSpec SpecOf(std::string_view name) {
    for (const FieldSpec& s : diagram::JournalFields())
        if (name == s.name) return s;
    for (const FieldSpec& s : diagram::ElementFields())
        if (name == s.name) return s;
    throw std::logic_error("unknown field");
}

// `base` with `lj` taken out and put back before `before` (nullptr: at the end).
std::vector<FieldSpec> MoveLj(std::span<const FieldSpec> base, const char* before) {
    std::vector<FieldSpec> out;
    for (const FieldSpec& s : base)
        if (std::string_view(s.name) != "lj") out.push_back(s);
    const FieldSpec lj = SpecOf("lj");
    auto at = out.end();
    if (before) at = std::find_if(out.begin(), out.end(), [&](const FieldSpec& s) { return std::string_view(s.name) == before; });
    out.insert(at, lj);
    return out;
}

std::vector<FieldSpec> ByNames(std::initializer_list<const char*> names) {
    std::vector<FieldSpec> out;
    for (const char* n : names) out.push_back(SpecOf(n));
    for (const FieldSpec& s : diagram::EquipmentFields()) out.push_back(s);
    return out;
}

std::vector<engine::FieldDef> EngineFields(const std::vector<FieldSpec>& specs) {
    std::vector<engine::FieldDef> out;
    for (const FieldSpec& s : specs) {
        engine::FieldDef d;
        d.name = s.name;
        d.type = s.type == cl::ftString ? engine::FieldType::Alpha : engine::FieldType::Long;
        d.size = s.type == cl::ftString ? s.size : 0;
        d.required = true;
        out.push_back(std::move(d));
    }
    return out;
}

[[noreturn]] void Raise(const engine::EngineError& e) {
    throw cl::EDBEngineError(e.code(), QString::fromStdString(e.what()));
}

std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Rows in the column order of `fields`: integers as integers, texts as texts.
std::vector<const FieldAccess*> AccessList(const std::vector<FieldSpec>& fields) {
    std::vector<const FieldAccess*> out;
    for (const FieldSpec& s : fields) out.push_back(AccessFor(s.name));
    return out;
}

engine::Row ToRow(const ElementRecord& rec, const std::vector<const FieldAccess*>& access) {
    auto& r = const_cast<ElementRecord&>(rec);
    engine::Row row;
    row.reserve(access.size());
    for (const FieldAccess* a : access) {
        if (a->integer) row.emplace_back(static_cast<std::int64_t>(*a->integer(r)));
        else row.emplace_back(a->text(r)->toStdString());
    }
    return row;
}

// Working files are not forced to the disk (durable false); document files are.
void WriteRows(const QString& path, const std::vector<FieldSpec>& fields, const ElementRows& rows,
               bool hooks, bool durable = true);

SaveHook& Hook() {
    static SaveHook hook;
    return hook;
}

void RunHook(SaveStage stage) {
    if (Hook()) Hook()(stage);
}

void SyncFolder(const QString& path) {
    const int fd = ::open(Native(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The family files a Paradox table may have beside its main file.
void RemoveFamily(const QString& stemWithDot, bool includeDb) {
    for (const char* ext : {"db", "val", "px", "mb"}) {
        if (!includeDb && std::strcmp(ext, "db") == 0) continue;
        const QString f = stemWithDot + QLatin1String(ext);
        if (QFile::exists(f)) QFile::remove(f);
    }
}

void WriteRows(const QString& path, const std::vector<FieldSpec>& fields, const ElementRows& rows, bool hooks,
               bool durable) {
    try {
        engine::CreateOptions create;
        create.codePage = 936;
        create.durable = durable;
        engine::createTable(Native(path), engine::TableType::Paradox, EngineFields(fields), create);
        if (hooks) RunHook(SaveStage::TableCreated);
        engine::OpenOptions open;
        open.durable = durable;
        auto t = engine::openTable(Native(path), engine::TableType::Paradox, open);
        const auto access = AccessList(fields);
        for (const ElementRecord& rec : rows) t->append(ToRow(rec, access));
        if (hooks) RunHook(SaveStage::RowsWritten);
        t->flush();
        t->close();
        if (hooks) RunHook(SaveStage::Flushed);
    } catch (const engine::EngineError& e) {
        Raise(e);
    }
}

}  // namespace

// ---- Names ------------------------------------------------------------------

QString FileNameStem(const QString& name) {
    int last = -1;
    for (QChar sep : {QLatin1Char('\\'), QLatin1Char(':'), QLatin1Char('/')}) last = std::max(last, static_cast<int>(name.lastIndexOf(sep)));
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > last) return name.left(dot + 1);
    return name + QLatin1Char('.');
}

QString WindowCaption(int n) { return QStringLiteral("画面") + QString::number(n); }

QString ChooseCaption(const std::function<bool(const QString&)>& taken) {
    for (int n = 1; n <= 9; ++n)
        if (!taken(WindowCaption(n))) return WindowCaption(n);
    return WindowCaption(10);
}

QString ChooseCaption(cl::TTable& mc) {
    return ChooseCaption([&](const QString& c) { return LocateOpenDocument(mc, c); });
}

QString TempFolder(const QString& programDir) { return QDir(programDir).filePath(QStringLiteral("temp")) + QLatin1Char('/'); }

WorkingTablePaths WorkingTables(const QString& programDir, const QString& caption) {
    const QString base = TempFolder(programDir) + caption;
    return {base + QStringLiteral("1.db"), base + QStringLiteral("2.db"), base + QStringLiteral("3.db")};
}

// ---- Column orders ------------------------------------------------------------

std::vector<FieldSpec> ElementTableOrder(Creator c) {
    switch (c) {
    case Creator::NewDocument: return {diagram::ElementFields().begin(), diagram::ElementFields().end()};
    case Creator::OpenDocument: return MoveLj(diagram::ElementFields(), "key");
    case Creator::OpenSubDiagram: return MoveLj(diagram::ElementFields(), "yjm");
    }
    return {};
}

std::vector<FieldSpec> UndoJournalOrder(Creator c) {
    switch (c) {
    case Creator::NewDocument: return {diagram::JournalFields().begin(), diagram::JournalFields().end()};
    case Creator::OpenDocument: return MoveLj(diagram::JournalFields(), "ysts");
    case Creator::OpenSubDiagram: return MoveLj(diagram::JournalFields(), "lx");
    }
    return {};
}

std::vector<FieldSpec> RedoJournalOrder(Creator c) {
    switch (c) {
    case Creator::NewDocument: return {diagram::JournalFields().begin(), diagram::JournalFields().end()};
    case Creator::OpenDocument: return MoveLj(diagram::JournalFields(), "y2");
    case Creator::OpenSubDiagram: {
        // lj and then tiaoshu right after sd.
        std::vector<FieldSpec> out;
        for (const FieldSpec& s : diagram::JournalFields()) {
            const std::string_view n = s.name;
            if (n == "lj" || n == "tiaoshu") continue;
            out.push_back(s);
            if (n == "sd") {
                out.push_back(SpecOf("lj"));
                out.push_back(SpecOf("tiaoshu"));
            }
        }
        return out;
    }
    }
    return {};
}

std::vector<FieldSpec> DocumentFileOrder(FileOrder o) {
    if (o == FileOrder::FirstSave)
        return ByNames({"xz", "x1", "y1", "x2", "y2", "hslx", "hsys", "hblx", "cx", "hbys", "bing", "san", "lian",
                        "lj", "lx", "key", "dqh", "sd"});
    return ByNames({"xz", "x1", "y1", "x2", "y2", "hslx", "hsys", "hblx", "hbys", "bing", "san", "lian", "cx", "lx",
                    "key", "dqh", "sd", "lj"});
}

// ---- Rows -----------------------------------------------------------------------

namespace {

// Makes the pages of freshly reserved storage at once, in large pages where
// the system has them, instead of one page fault each as the rows are first
// written: on a large diagram those faults cost more than the reading
// itself. Only hints; nothing changes when the system cannot follow them.
void PrefaultStorage(void* data, std::size_t bytes) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
    if (end <= begin) return;
    void* const at = reinterpret_cast<void*>(begin);
    // Large enough to hold a whole large page wherever it starts.
    if (end - begin >= (std::uintptr_t{4} << 20)) ::madvise(at, end - begin, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    ::madvise(at, end - begin, MADV_POPULATE_WRITE);
#endif
}

// Rows of the table at `path`; messages name `shown`, the file the operator
// chose, whatever name the table is read under. The rows are streamed: each
// is decoded into one reused row and made a record at once, so the table is
// never held whole beside the records. A file that fails in several ways
// reports what a whole read would have found first: the table's own damage
// (found by reading to its end) before a missing field or a value that no
// element can take.
ElementRows ReadRows(const QString& path, const QString& shown) {
    try {
        engine::OpenOptions opts;
        opts.readOnly = true;
        auto t = engine::streamTable(Native(path), engine::TableType::Paradox, opts);
        struct Column {
            const FieldAccess* access;
            std::size_t index;
            // The text read last: most columns repeat a few values, and
            // equal texts then share one string instead of one each.
            std::string lastRaw;
            QString lastText;
            QString fallback;
        };
        std::optional<cl::EDBEngineError> refused;   // thrown once the table has been read to its end
        std::vector<Column> columns;
        const std::vector<engine::FieldDef>& fields = t->fields();
        for (const FieldAccess& a : kAccess) {
            const auto found = std::find_if(fields.begin(), fields.end(),
                                            [&](const engine::FieldDef& f) { return engine::sameNoCase(f.name, a.name); });
            if (found == fields.end()) {
                refused.emplace(engine::status::InvalidArgument,
                                FileErrorText(QStringLiteral("打开"), shown,
                                              QStringLiteral("文件中没有字段 %1，它不是图形文件").arg(QLatin1String(a.name))));
                break;
            }
            columns.push_back({&a, static_cast<std::size_t>(found - fields.begin()), {}, {}, QString::fromUtf8(a.fallback)});
        }
        ElementRows rows;
        if (!refused) {
            rows.reserve(t->rowCountHint());
            PrefaultStorage(rows.data(), rows.capacity() * sizeof(ElementRecord));
        }
        engine::Row row;
        for (std::size_t r = 0; t->next(row); ++r) {
            if (refused) continue;
            // Made where it stays: every field is set below.
            ElementRecord& rec = rows.emplace_back();
            for (Column& c : columns) {
                const engine::Value& v = row.at(c.index);
                if (c.access->integer) {
                    // A number no integer can hold (a Number field of a file
                    // written elsewhere) refuses the file: cut, it would put
                    // the element somewhere else.
                    auto outOfRange = [&](const QString& shownValue) {
                        refused.emplace(engine::status::InvalidArgument,
                                        FileErrorText(QStringLiteral("打开"), shown,
                                                      QStringLiteral("第 %1 个元件的字段 %2 的值 %3 超出整数范围")
                                                          .arg(r + 1)
                                                          .arg(QLatin1String(c.access->name), shownValue)));
                    };
                    int value = 0;
                    if (auto* i = std::get_if<std::int64_t>(&v)) {
                        if (*i < std::numeric_limits<int>::min() || *i > std::numeric_limits<int>::max()) {
                            outOfRange(QString::number(*i));
                            break;
                        }
                        value = static_cast<int>(*i);
                    } else if (auto* d = std::get_if<double>(&v)) {
                        const double whole = std::trunc(*d);
                        if (!(whole >= std::numeric_limits<int>::min() && whole <= std::numeric_limits<int>::max())) {
                            outOfRange(QString::number(*d, 'g', 17));
                            break;
                        }
                        value = static_cast<int>(whole);
                    } else if (auto* x = std::get_if<engine::Decimal>(&v)) {
                        const auto whole = x->withScale(0).toInt64();
                        if (!whole || *whole < std::numeric_limits<int>::min() || *whole > std::numeric_limits<int>::max()) {
                            outOfRange(QString::fromStdString(x->text));
                            break;
                        }
                        value = static_cast<int>(*whole);
                    }
                    else if (auto* b = std::get_if<bool>(&v)) value = *b ? 1 : 0;
                    else if (auto* s = std::get_if<std::string>(&v)) value = QString::fromStdString(*s).trimmed().toInt();
                    *c.access->integer(rec) = value;
                } else {
                    QString& value = *c.access->text(rec);
                    if (auto* s = std::get_if<std::string>(&v)) {
                        if (*s != c.lastRaw) {
                            c.lastRaw = *s;
                            c.lastText = QString::fromStdString(*s);
                        }
                        value = c.lastText;
                    } else if (auto* i = std::get_if<std::int64_t>(&v)) {
                        value = QString::number(*i);
                    } else {
                        value.clear();
                    }
                    // Every field of a working table is required: an empty
                    // text of a file written elsewhere takes the value a new
                    // element would have.
                    if (value.isEmpty()) value = c.fallback;
                }
            }
        }
        if (refused) throw *refused;
        return rows;
    } catch (const engine::EngineError& e) {
        throw cl::EDBEngineError(e.code(), FileErrorText(QStringLiteral("打开"), shown,
                                                          QStringLiteral("它不是图形文件，或者已经损坏"),
                                                          QString::fromStdString(e.what())));
    }
}

// Every colour an element is drawn with must be readable: a diagram that
// could not be drawn is not opened at all.
void CheckColours(const ElementRows& rows, const QString& shown) {
    std::vector<QString> readable;   // the few colours a diagram uses, each read once
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ElementRecord& r = rows[i];
        const QString* colours[] = {&r.hbys, r.lx != diagram::ekText ? &r.hsys : nullptr};
        for (const QString* c : colours) {
            if (!c || std::find(readable.begin(), readable.end(), *c) != readable.end()) continue;
            try {
                cl::StringToColor(*c);
                if (readable.size() < 16) readable.push_back(*c);
            } catch (const cl::EConvertError& e) {
                throw cl::EDBEngineError(engine::status::Corrupt,
                                         FileErrorText(QStringLiteral("打开"), shown,
                                                       QStringLiteral("第 %1 个元件的颜色“%2”无法识别")
                                                           .arg(i + 1)
                                                           .arg(*c),
                                                       e.Message()));
            }
        }
    }
}

}  // namespace

QString FileErrorText(const QString& action, const QString& path, const QString& problem, const QString& detail) {
    QString text = QStringLiteral("不能%1文件“%2”：%3。").arg(action, QDir::toNativeSeparators(path), problem);
    if (!detail.isEmpty()) text += QStringLiteral("\n\n") + detail;
    return text;
}

QString DocumentErrorText(const QString& programDir, const QString& action, const QString& savelj,
                          const QString& caption, const QString& problem, const QString& detail) {
    // Working-table names hold no blanks and no colons: each one goes with
    // the ": " the engine puts after it.
    QString shownDetail = detail;
    for (const QString& folder : {TempFolder(programDir), QDir::toNativeSeparators(TempFolder(programDir))}) {
        const QRegularExpression working(QRegularExpression::escape(folder) + QStringLiteral("[^\\s:]*:?\\s*"));
        shownDetail.remove(working);
    }
    shownDetail = shownDetail.trimmed();
    if (savelj.isEmpty() || savelj == kUntitled) {
        QString text = QStringLiteral("不能%1文档“%2”：%3。").arg(action, caption, problem);
        if (!shownDetail.isEmpty()) text += QStringLiteral("\n\n") + shownDetail;
        return text;
    }
    return FileErrorText(action, savelj, problem, shownDetail);
}

ElementRows ReadElementTable(const QString& path) { return ReadRows(path, path); }

ElementRows ReadDocumentFile(const QString& path) {
    const QString open = QStringLiteral("打开");
    const QFileInfo info(path);
    if (!info.exists()) throw cl::EDBEngineError(engine::status::NotFound, FileErrorText(open, path, QStringLiteral("文件不存在")));
    if (!info.isFile()) throw cl::EDBEngineError(engine::status::OpenFailed, FileErrorText(open, path, QStringLiteral("它不是一个文件")));
    // Read under a plain table name in a folder of its own: files beside the
    // document that share its stem ("plan.db", "plan.val" of another table)
    // must never be taken for its own. A link serves as well as a copy (the
    // reader takes the header and the rows through one open file), so the
    // file is copied only where no link can be made.
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        throw cl::EDBEngineError(engine::status::OpenFailed,
                                 FileErrorText(open, path, QStringLiteral("无法建立临时文件夹"), scratch.errorString()));
    }
    const QString copy = scratch.filePath(QStringLiteral("document.db"));
    QFile source(path);
    bool linked = false;
    if (source.open(QIODevice::ReadOnly)) {   // one that cannot be read fails below as before
        source.close();
        linked = QFile::link(info.absoluteFilePath(), copy);
    }
    if (!linked && !source.copy(copy)) {
        throw cl::EDBEngineError(engine::status::ReadFailed,
                                 FileErrorText(open, path, QStringLiteral("文件无法读取"), source.errorString()));
    }
    ElementRows rows = ReadRows(copy, path);
    CheckColours(rows, path);
    return rows;
}

ElementRows ReadElementRows(cl::TTable& t) {
    // Every element is saved, whatever filter a command left on.
    if (t.Filtered()) t.SetFiltered(false);
    struct Column {
        const FieldAccess* access;
        cl::TField* field;
    };
    std::vector<Column> columns;
    for (const FieldAccess& a : kAccess) columns.push_back({&a, &t.FieldByName(QLatin1String(a.name))});
    ElementRows rows;
    rows.reserve(static_cast<std::size_t>(std::max(t.RecordCount(), 0)));
    for (t.First(); !t.Eof(); t.Next()) {
        ElementRecord rec;
        for (const Column& c : columns) {
            if (c.access->integer) *c.access->integer(rec) = c.field->AsInteger();
            else *c.access->text(rec) = c.field->AsString();
        }
        rows.push_back(std::move(rec));
    }
    return rows;
}

void AppendElementRows(cl::TTable& t, const ElementRows& rows) {
    if (rows.empty()) return;
    if (t.Filtered()) t.SetFiltered(false);
    struct Column {
        const FieldAccess* access;
        cl::TField* field;
    };
    std::vector<Column> columns;
    for (const FieldAccess& a : kAccess) columns.push_back({&a, &t.FieldByName(QLatin1String(a.name))});
    for (const ElementRecord& rec : rows) {
        auto& r = const_cast<ElementRecord&>(rec);
        t.Append();
        for (const Column& c : columns) {
            if (c.access->integer) c.field->SetAsInteger(*c.access->integer(r));
            else c.field->SetAsString(*c.access->text(r));
        }
        t.Post();
    }
}

namespace {
// A save's temporary table: short, whatever the length of the document's
// name, so that a name the system allows can always be saved; one per
// process, since saves run one at a time.
const QString kTempPrefix = QStringLiteral(".~cv");

// Temporaries of saves whose process is gone (killed or crashed between
// writing and renaming) are removed; a running save's are kept.
void RemoveStaleTemporaries(const QDir& folder) {
    for (const QString& name : folder.entryList({kTempPrefix + QStringLiteral("*")}, QDir::Files | QDir::Hidden)) {
        bool ok = false;
        const QString rest = name.mid(kTempPrefix.size());
        const qint64 pid = rest.left(rest.indexOf(QLatin1Char('.'))).toLongLong(&ok);
        if (!ok || pid <= 0 || pid == ::getpid()) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        QFile::remove(folder.filePath(name));
    }
}
}  // namespace

void SetSaveHook(SaveHook hook) { Hook() = std::move(hook); }

void WriteDocumentFile(const QString& path, const ElementRows& rows, FileOrder order) {
    const QFileInfo target(path);
    const QDir folder(target.absolutePath());
    // A temporary table beside the target: same folder, so the rename below
    // replaces the old file in one step.
    const QString tempStem = folder.filePath(kTempPrefix + QString::number(::getpid()) + QLatin1Char('.'));
    const QString tempDb = tempStem + QStringLiteral("db");
    RemoveStaleTemporaries(folder);
    RemoveFamily(tempStem, true);   // left by an earlier save of this process that failed
    try {
        // The engine's flush leaves the table synced on disk.
        try {
            WriteRows(tempDb, DocumentFileOrder(order), rows, true);
        } catch (const cl::EDBEngineError& e) {
            throw cl::EDBEngineError(e.ErrorCode(), FileErrorText(QStringLiteral("保存"), path,
                                                                   QStringLiteral("写入失败，原来的文件没有改变"),
                                                                   e.Message()));
        }
        if (std::rename(Native(tempDb).c_str(), Native(target.absoluteFilePath()).c_str()) != 0) {
            const int err = errno;
            throw cl::EDBEngineError(engine::status::WriteFailed,
                                     FileErrorText(QStringLiteral("保存"), path,
                                                   QStringLiteral("无法用新内容替换它，原来的文件没有改变"),
                                                   QString::fromLocal8Bit(std::strerror(err))));
        }
        SyncFolder(target.absolutePath());   // the rename itself survives a crash
        RunHook(SaveStage::Renamed);
    } catch (...) {
        RemoveFamily(tempStem, true);
        throw;
    }
    // The document file stands alone: its validity file goes.
    RemoveFamily(tempStem, false);
}

void DeleteWorkingTables(const QString& programDir, const QString& caption) {
    const WorkingTablePaths p = WorkingTables(programDir, caption);
    for (const QString& f : {p.elements, p.undo, p.redo})
        if (QFile::exists(f)) QFile::remove(f);
}

void CreateWorkingTables(const QString& programDir, const QString& caption, Creator creator, const ElementRows& rows) {
    const WorkingTablePaths p = WorkingTables(programDir, caption);
    try {
        engine::CreateOptions working;
        working.codePage = 936;
        working.durable = false;
        if (rows.empty())
            engine::createTable(Native(p.elements), engine::TableType::Paradox, EngineFields(ElementTableOrder(creator)), working);
        else
            WriteRows(p.elements, ElementTableOrder(creator), rows, false, false);
        engine::createTable(Native(p.undo), engine::TableType::Paradox, EngineFields(UndoJournalOrder(creator)), working);
        engine::createTable(Native(p.redo), engine::TableType::Paradox, EngineFields(RedoJournalOrder(creator)), working);
    } catch (const engine::EngineError& e) {
        Raise(e);
    }
}

Counters CountersAfterOpen(const ElementRows& rows) {
    Counters c;
    if (rows.empty()) return c;
    c.lastDqh = rows.front().dqh;
    c.lastGroup = rows.front().bing;
    for (const ElementRecord& r : rows) {
        c.lastDqh = std::max(c.lastDqh, r.dqh);
        c.lastGroup = std::max(c.lastGroup, r.bing);
    }
    return c;
}

// ---- Open-documents rows ------------------------------------------------------------

bool LocateOpenDocument(cl::TTable& mc, const QString& caption) {
    if (mc.RecordCount() == 0) return false;
    return mc.Locate(QStringLiteral("filename"), caption, cl::loCaseInsensitive);
}

std::optional<OpenDocumentRecord> FindOpenDocument(cl::TTable& mc, const QString& caption) {
    if (!LocateOpenDocument(mc, caption)) return std::nullopt;
    OpenDocumentRecord r;
    r.filename = mc.FieldByName(QStringLiteral("filename")).AsString();
    r.savelj = mc.FieldByName(QStringLiteral("savelj")).AsString();
    r.ls = mc.FieldByName(QStringLiteral("ls")).AsInteger();
    r.top = mc.FieldByName(QStringLiteral("top")).AsInteger();
    r.left = mc.FieldByName(QStringLiteral("left")).AsInteger();
    return r;
}

namespace {
// Bytes `text` takes in `field` while the table is open: the table holds its
// texts as they are until they are written, and converts them to its code
// page only then. The open-documents table is never written (its changes
// stay cached), so a path with characters the code page lacks is kept whole
// as long as it fits as it is; -1: the text cannot be held at all.
int HeldBytes(const QString& text, int size) {
    const int utf8 = static_cast<int>(text.toUtf8().size());
    if (size <= 0 || utf8 <= size) return utf8;
    return diagram::StoredTextBytes(text);
}
}  // namespace

bool FitsField(cl::TTable& table, const QString& field, const QString& text) {
    const int size = table.FieldByName(field).Size();
    const int bytes = HeldBytes(text, size);
    return bytes >= 0 && (size <= 0 || bytes <= size);
}

namespace {
void RequireFits(cl::TTable& mc, const QString& path) {
    if (FitsField(mc, QStringLiteral("savelj"), path)) return;
    const int size = mc.FieldByName(QStringLiteral("savelj")).Size();
    const QString why =
        diagram::StoredTextBytes(path) < 0
            ? QStringLiteral("路径中有中文编码（GBK）不能表示的字符，而且路径长于打开文档表 mc.db 能记录的 %1 字节").arg(size)
            : QStringLiteral("路径有 %1 字节，长于打开文档表 mc.db 能记录的 %2 字节；请把文件放到路径短一些的文件夹里")
                  .arg(diagram::StoredTextBytes(path))
                  .arg(size);
    throw cl::EDBEngineError(engine::status::ValueTooLong, FileErrorText(QStringLiteral("使用"), path, why));
}
}  // namespace

void AppendOpenDocument(cl::TTable& mc, const OpenDocumentRecord& r) {
    RequireFits(mc, r.savelj);
    mc.Append();
    mc.FieldByName(QStringLiteral("filename")).SetAsString(r.filename);
    mc.FieldByName(QStringLiteral("savelj")).SetAsString(r.savelj);
    mc.FieldByName(QStringLiteral("ls")).SetAsInteger(r.ls);
    if (r.top) mc.FieldByName(QStringLiteral("top")).SetAsInteger(*r.top);
    if (r.left) mc.FieldByName(QStringLiteral("left")).SetAsInteger(*r.left);
    mc.Post();
}

void SetSavePath(cl::TTable& mc, const QString& caption, const QString& path) {
    RequireFits(mc, path);
    if (!LocateOpenDocument(mc, caption)) return;
    mc.Edit();
    mc.FieldByName(QStringLiteral("savelj")).SetAsString(path);
    mc.Post();
    LocateOpenDocument(mc, caption);
}

bool DeleteOpenDocument(cl::TTable& mc, const QString& caption) {
    if (!LocateOpenDocument(mc, caption)) return false;
    mc.Delete();
    return true;
}

void DeleteAllOpenDocuments(cl::TTable& mc) {
    mc.First();
    while (mc.RecordCount() > 0) {
        mc.First();
        mc.Delete();
    }
}

// ---- The routines of the main window -------------------------------------------------

std::vector<TForm2*> DocumentWindows(QMdiArea* area) {
    std::vector<TForm2*> out;
    if (!area) return out;
    for (QMdiSubWindow* w : area->subWindowList(QMdiArea::CreationOrder))
        if (auto* f = qobject_cast<TForm2*>(w)) out.push_back(f);
    return out;
}

namespace {

bool LimitReached(DocumentEnvironment& env) {
    if (DocumentWindows(env.mdiArea).size() < static_cast<std::size_t>(kMaxDocuments)) return false;
    cl::ShowMessage(kTooManyWindows);
    return true;
}

// Create the window, give it a caption and a row, and create its (empty)
// working tables. Steps that can fail run before the window is added.
TForm2* SetUpWindow(DocumentEnvironment& env, const QString& savelj, Creator creator, bool withPosition) {
    RequireFits(*env.openDocuments, savelj);   // before anything is made
    const QString caption = ChooseCaption(*env.openDocuments);
    // Tables kept aside for a closed window of this caption go before its files.
    env.holder->ForgetClosedDocuments(*env.openDocuments);
    // Tables of a closed window of this caption may still be open in the
    // holder: closing them later would write stale rows over the new tables.
    // They are not written: their files are deleted right below.
    if (env.holder->Table1.TableName() == WorkingTables(env.programDir, caption).elements) {
        env.holder->DiscardTables();
        env.holder->ActiveCaption.clear();
    }
    DeleteWorkingTables(env.programDir, caption);
    try {
        CreateWorkingTables(env.programDir, caption, creator);
    } catch (const cl::EDBEngineError& e) {
        throw cl::EDBEngineError(e.ErrorCode(),
                                 DocumentErrorText(env.programDir,
                                                   creator == Creator::NewDocument ? QStringLiteral("建立")
                                                                                   : QStringLiteral("打开"),
                                                   savelj, caption, QStringLiteral("它的工作表无法建立"), e.Message()));
    }

    auto* w = new TForm2(env.host);
    w->SetCaption(caption);
    env.mdiArea->addSubWindow(w);
    OpenDocumentRecord row;
    row.filename = caption;
    row.savelj = savelj;
    row.ls = 1;
    if (withPosition) {
        row.top = w->y();
        row.left = w->x();
    }
    try {
        AppendOpenDocument(*env.openDocuments, row);
    } catch (...) {
        delete w;
        throw;
    }
    return w;
}

// Takes a window that could not be set up away again, with its row, its
// tables and its working files: no half-made document stays behind.
void Discard(DocumentEnvironment& env, TForm2* w) {
    const QString caption = w->Caption();
    if (env.holder->BoundWindow == w || env.holder->ActiveCaption == caption) {
        env.holder->DiscardTables();   // its files go below
        env.holder->ActiveCaption.clear();
        env.holder->BoundWindow = nullptr;
    }
    if (env.openDocuments && env.openDocuments->Active()) DeleteOpenDocument(*env.openDocuments, caption);
    env.mdiArea->removeSubWindow(w);
    delete w;
    DeleteWorkingTables(env.programDir, caption);
    const QString temp = TempFolder(env.programDir) + caption;
    for (const char* suffix : {"1.val", "2.val", "3.val"})
        if (QFile::exists(temp + QLatin1String(suffix))) QFile::remove(temp + QLatin1String(suffix));
}

// Binds the new window; a document read from its file has its rows copied
// into its element table there, held in memory like every working table.
void Finish(DocumentEnvironment& env, TForm2* w, const Counters& c, const ElementRows* rows = nullptr) {
    try {
        w->LastDqh = c.lastDqh;
        w->LastGroup = c.lastGroup;
        env.holder->ActiveCaption.clear();
        env.holder->BindDocument(env, w, rows);
        w->show();
        env.mdiArea->setActiveSubWindow(w);
        LocateOpenDocument(*env.openDocuments, w->Caption());
    } catch (...) {
        Discard(env, w);
        throw;
    }
}

// The folder the open and save dialogs start in: the one used last.
QString& LastFolder() {
    static QString folder;
    return folder;
}

void RememberFolder(const QString& file) { LastFolder() = QFileInfo(file).absolutePath(); }

cl::FileDialogOptions DocumentDialog() {
    cl::FileDialogOptions opts;
    opts.filter = kDocumentFilter;
    opts.initialDir = LastFolder();
    return opts;
}

// A file that cannot be read is reported and leaves no window: nothing could
// later be saved over it by mistake. A file that does not exist yet opens as
// an empty document that its first save creates.
TForm2* OpenFile(DocumentEnvironment& env, const QString& file, const QString& savelj, Creator creator) {
    if (!QFileInfo(file).exists() && !QFileInfo(file).isSymLink()) {
        TForm2* w = SetUpWindow(env, savelj, creator, creator == Creator::OpenDocument);
        Finish(env, w, {});
        cl::ShowMessage(FileErrorText(QStringLiteral("打开"), file, QStringLiteral("文件不存在"),
                                      QStringLiteral("窗口中是一个空文档，保存时建立这个文件。")));
        return w;
    }
    const ElementRows rows = ReadDocumentFile(file);
    TForm2* w = SetUpWindow(env, savelj, creator, creator == Creator::OpenDocument);
    Finish(env, w, CountersAfterOpen(rows), &rows);
    return w;
}

}  // namespace

TForm2* NewDocument(DocumentEnvironment& env) {
    if (LimitReached(env)) return nullptr;
    TForm2* w = SetUpWindow(env, kUntitled, Creator::NewDocument, true);
    Finish(env, w, {});
    return w;
}

TForm2* OpenDocument(DocumentEnvironment& env) {
    const auto chosen = cl::OpenFileDialog(env.dialogParent, DocumentDialog());
    if (!chosen) return nullptr;
    RememberFolder(*chosen);
    if (LimitReached(env)) return nullptr;
    return OpenFile(env, *chosen, *chosen, Creator::OpenDocument);
}

TForm2* OpenSubDiagram(DocumentEnvironment& env) {
    if (LimitReached(env)) return nullptr;
    cl::TTable& elements = env.host->ElementTable();
    const QString stored = elements.FieldByName(QStringLiteral("lj")).AsString();
    QString linking;
    if (TForm2* from = env.host->ActiveDocument()) {
        if (auto row = FindOpenDocument(*env.openDocuments, from->Caption())) linking = row->savelj;
    }
    // A link may be stored relative to the folder of the document holding it.
    const QString file = FileNameStem(diagram::ResolveStoredLink(linking, stored)) + QStringLiteral("pic");
    return OpenFile(env, file, diagram::ResolveStoredLink(linking, stored), Creator::OpenSubDiagram);
}

ElementRows WindowElementRows(DocumentEnvironment& env, TForm2* w, const QString& action, const QString& savelj) {
    const auto readFrom = [](cl::TTable& t) {
        ElementRows rows = ReadElementRows(t);
        if (t.RecordCount() > 0) t.First();
        return rows;
    };
    if (env.holder && env.holder->BoundWindow == w && env.holder->Table1.Active()) return readFrom(env.holder->Table1);
    if (cl::TTable* held = env.holder ? env.holder->HeldElementTable(w) : nullptr) return readFrom(*held);
    const QString caption = w->Caption();
    try {
        return ReadElementTable(WorkingTables(env.programDir, caption).elements);
    } catch (const cl::EDBEngineError& e) {
        throw cl::EDBEngineError(e.ErrorCode(),
                                 DocumentErrorText(env.programDir, action, savelj, caption, QStringLiteral("它的工作表无法读取"),
                                                   e.Message().section(QStringLiteral("\n\n"), 1)));
    }
}

bool SaveDocument(DocumentEnvironment& env, TForm2* w) {
    if (!w || DocumentWindows(env.mdiArea).empty()) return false;
    const QString caption = w->Caption();
    const auto row = FindOpenDocument(*env.openDocuments, caption);
    if (!row) {
        throw cl::EDBEngineError(engine::status::NotFound,
                                 QStringLiteral("找不到窗口 %1 的文档记录").arg(caption));
    }
    const ElementRows rows = WindowElementRows(env, w, QStringLiteral("保存"), row->savelj);

    if (row->savelj == kUntitled) {
        const auto chosen = cl::SaveFileDialog(env.dialogParent, DocumentDialog());
        if (!chosen) return false;
        RememberFolder(*chosen);
        // A name chosen with its extension in any letter case is the file
        // meant ("PLAN.PIC" is not written beside as "PLAN.pic").
        const QString path = QFileInfo(*chosen).suffix().compare(QLatin1String("pic"), Qt::CaseInsensitive) == 0
                                 ? *chosen
                                 : FileNameStem(*chosen) + QStringLiteral("pic");
        RequireFits(*env.openDocuments, path);
        WriteDocumentFile(path, rows, FileOrder::FirstSave);
        SetSavePath(*env.openDocuments, caption, path);
    } else {
        WriteDocumentFile(row->savelj, rows, FileOrder::ExistingFile);
    }
    w->Modified = false;
    return true;
}

void SaveCommand(DocumentEnvironment& env) {
    if (DocumentWindows(env.mdiArea).empty() || !env.host->CanEdit()) return;
    if (env.host->ZoomLevel() != 1) {
        cl::ShowMessage(kSaveOnlyAtNormalSize);
        return;
    }
    SaveDocument(env, env.host->ActiveDocument());
}

}  // namespace docfiles
