/*
 * Finds the program folder, creates and checks its four supplied Paradox tables and its temp
 * folder, and locks the folder so that only one run uses it at a time. PrepareProgramFolder
 * creates nothing when the operator table is missing and no admin name and password are set.
 * Otherwise it makes temp and creates each absent table from its field list, seeding the operator
 * table with one row of rights 10. It then opens every table to check its fields.
 * ProgramFolderLock::Acquire takes a write lock on .corvane.lock and writes the process id into
 * it, which IsHeld and a refused second start can read. The frame's Qt resources are registered
 * once, at static initialisation or on the first EnsureFrameResources call.
 */
#include "frame/programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>
#include <utility>

#include "classlib/data/ttable.h"
#include "frame/passwords.h"

// CORVANE_HOME wins over the executable's folder. Before a QCoreApplication exists, the current
// directory is used instead.
QString ProgramFolder() {
    QString dir = qEnvironmentVariable("CORVANE_HOME");
    if (dir.isEmpty()) {
        dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                           : QDir::currentPath();
    }
    // cleanPath strips a trailing slash (except on the root "/"), and the next line puts exactly
    // one back. For example, "/opt/app/../corvane/" becomes "/opt/corvane/", so callers can append
    // file names directly.
    dir = QDir::cleanPath(QDir(dir).absolutePath());
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    return dir;
}

// ProgramFolder is called on each use and reads the environment each time, so later paths follow
// any change to CORVANE_HOME.
QString ProgramFile(const QString& name) { return ProgramFolder() + name; }

QString TempFolder() { return ProgramFolder() + QStringLiteral("temp/"); }

namespace {

// When width is above 0, the field is a string field of that many bytes.
struct FieldSpec {
    const char* name;
    int width;   // 0: integer
};

// Element fields the clipboard and the picture library share with a
// document's element table, at the widths of the element table.
const std::initializer_list<FieldSpec> kClipboardFields = {
    {"xz", 0},    {"x1", 0},     {"y1", 0},     {"x2", 0},      {"y2", 0},
    {"hslx", 0},  {"hsys", 20},  {"hblx", 0},   {"hbys", 20},   {"bing", 0},
    {"san", 30},  {"lian", 0},   {"cx", 0},     {"lx", 0},      {"tiaoshu", 0},
    {"sd", 0},    {"ysts", 0},   {"lj", 30},    {"key", 20},    {"yjm", 30},
    {"mpcs", 30}, {"xlmc", 30},  {"gx", 30},    {"gh", 30},     {"kjdq", 30},
    {"byqjscs", 30}, {"pdbyqfh", 30}, {"pdbyqty", 30}, {"jxjl", 30},
};

// Field list of the picture library table, txgl.db.
const std::initializer_list<FieldSpec> kPictureFields = {
    {"lxname", 30}, {"lx", 0},    {"x1", 0},   {"y1", 0},   {"x2", 0},
    {"y2", 0},      {"hslx", 0},  {"hsys", 20}, {"hblx", 0}, {"hbys", 20},
    {"bing", 0},    {"san", 30},  {"lian", 0}, {"cx", 0},   {"lx1", 0},
};

// Field list of the open-documents table, mc.db.
const std::initializer_list<FieldSpec> kOpenDocumentFields = {
    {"filename", 20}, {"savelj", 255}, {"ls", 0}, {"top", 0}, {"left", 0},
};

// Field list of the operator table, with its string widths taken from the header constants.
const std::initializer_list<FieldSpec> kOperatorFields = {
    {"name", kOperatorNameWidth}, {"password", kOperatorPasswordWidth}, {"zhiquan", 0},
};

// Builds a Paradox table with exactly the listed fields, in list order, none of them required. A
// width above 0 gives a string field and 0 gives an integer. PrepareProgramFolder calls this only
// when the file is absent.
void createTable(const QString& path, std::initializer_list<FieldSpec> fields) {
    cl::TTable t;
    t.SetTableName(path);
    t.SetTableType(cl::ttParadox);
    // Any existing definitions are cleared first, so only the listed fields are added.
    t.FieldDefs.Clear();
    // Not required: the program's writers fill different subsets (a linked
    // sub-diagram's row has no position, for one).
    for (const FieldSpec& f : fields) {
        if (f.width > 0)
            t.FieldDefs.Add(QString::fromLatin1(f.name), cl::ftString, f.width, false);
        else
            t.FieldDefs.Add(QString::fromLatin1(f.name), cl::ftInteger, 0, false);
    }
    t.CreateTable();
}

// Open the table once and check that every field the program names is there.
void checkTable(const QString& path, std::initializer_list<FieldSpec> fields) {
    cl::TTable t;
    t.SetTableName(path);
    t.SetTableType(cl::ttParadox);
    t.Open();
    // Every absent name is collected before failing, so one error lists them all, joined by ", ".
    // The table is closed before the throw, and fields not in the list are ignored.
    QStringList missing;
    for (const FieldSpec& f : fields)
        if (!t.FindField(QString::fromLatin1(f.name))) missing << QString::fromLatin1(f.name);
    t.Close();
    if (!missing.isEmpty())
        throw cl::EDatabaseError(QStringLiteral("缺少字段 %1").arg(missing.join(QStringLiteral(", "))));
}

// Uses the library's Message() for engine errors (checked first) and dataset errors, and falls
// back to what() read as UTF-8 for any other std::exception.
QString errorText(const std::exception& e) {
    if (auto* db = dynamic_cast<const cl::EDBEngineError*>(&e)) return db->Message();
    if (auto* ds = dynamic_cast<const cl::EDatabaseError*>(&e)) return ds->Message();
    return QString::fromUtf8(e.what());
}

}  // namespace

// One wrapper per supplied table, each using the same field list that PrepareProgramFolder creates
// and checks.
void CreateOperatorTable(const QString& path) { createTable(path, kOperatorFields); }
void CreateOpenDocumentsTable(const QString& path) { createTable(path, kOpenDocumentFields); }
void CreateClipboardTable(const QString& path) { createTable(path, kClipboardFields); }
void CreatePictureLibraryTable(const QString& path) { createTable(path, kPictureFields); }

// Opens the table, appends one row, posts it and closes, so the file is left closed afterwards.
// Only HashPassword's result is written, never the password text. Overlong-text refusal is
// switched on before Open.
void AppendOperator(const QString& tablePath, const QString& name, const QString& password,
                    int rights) {
    cl::TTable t;
    t.SetTableName(tablePath);
    t.SetTableType(cl::ttParadox);
    t.SetRefuseOverlongText(true);
    t.Open();
    t.Append();
    t.FieldByName(QStringLiteral("name")).SetAsString(name);
    t.FieldByName(QStringLiteral("password")).SetAsString(HashPassword(password));
    t.FieldByName(QStringLiteral("zhiquan")).SetAsInteger(rights);
    t.Post();
    t.Close();
}

// Returns at the first problem with ok false and a message. In that case, created lists only what
// this call had made up to that point.
ProgramFolderCheck PrepareProgramFolder() {
    ProgramFolderCheck r;
    const QString folder = ProgramFolder();
    const QString passwordPath = folder + QStringLiteral("password.db");

    // This test runs before anything is created. With a missing operator table and an empty admin
    // name (after trimming) or an empty password, the folder is left untouched, even temp.
    const bool needOperators = !QFileInfo::exists(passwordPath);
    const QString adminName = qEnvironmentVariable("CORVANE_ADMIN_NAME").trimmed();
    const QString adminPassword = qEnvironmentVariable("CORVANE_ADMIN_PASSWORD");
    if (needOperators && (adminName.isEmpty() || adminPassword.isEmpty())) {
        r.message = QStringLiteral(
                        "程序文件夹 %1 中没有操作员表 password.db。\n\n"
                        "第一次启动前，请设置环境变量 CORVANE_ADMIN_NAME（第一个管理员的姓名）"
                        "和 CORVANE_ADMIN_PASSWORD（他的密码），程序将用它们建立操作员表。")
                        .arg(QDir::toNativeSeparators(folder));
        return r;
    }

    // needTemp is read before mkpath, so temp is reported as created only when this call made it.
    // mkpath also succeeds when the folder already exists.
    const bool needTemp = !QFileInfo(folder + QStringLiteral("temp")).isDir();
    if (!QDir().mkpath(folder + QStringLiteral("temp"))) {
        r.message = QStringLiteral("无法建立文件夹 %1temp").arg(QDir::toNativeSeparators(folder));
        return r;
    }
    if (needTemp) r.created << QStringLiteral("temp");

    struct Supplied {
        QString file;
        std::initializer_list<FieldSpec> fields;
    };
    // password.db comes first, so a failure to create it or to write its admin row stops the loop
    // before the other tables are made.
    const Supplied tables[] = {
        {QStringLiteral("password.db"), kOperatorFields},
        {QStringLiteral("mc.db"), kOpenDocumentFields},
        {QStringLiteral("zt.db"), kClipboardFields},
        {QStringLiteral("txgl.db"), kPictureFields},
    };

    for (const Supplied& s : tables) {
        const QString path = folder + s.file;
        // An existing file is never recreated, even a damaged one; the check pass below reports it
        // instead.
        if (QFileInfo::exists(path)) continue;
        try {
            createTable(path, s.fields);
            if (s.file == QLatin1String("password.db")) {
                try {
                    // The first operator gets rights 10, with the name and password taken from the
                    // environment.
                    AppendOperator(path, adminName, adminPassword, 10);
                } catch (...) {
                    // An operator table without its manager could never be
                    // logged into: take it away again.
                    cl::TTable t;
                    // The fresh table is removed through the library, ignoring any failure there,
                    // and then its file is deleted. This leaves password.db absent, so the next
                    // start tries again. The original error is rethrown to the handler below.
                    t.SetTableName(path);
                    t.SetTableType(cl::ttParadox);
                    try { t.DeleteTable(); } catch (...) {}
                    QFile::remove(path);
                    throw;
                }
            }
            r.created << s.file;
        } catch (const std::exception& e) {
            // Only std::exception types are caught here. The message names the table file and
            // gives the error text.
            r.message = QStringLiteral("无法建立表 %1：%2").arg(s.file, errorText(e));
            return r;
        }
    }

    // Every table is checked, including those just created, each opened and closed once. The first
    // failure stops the loop.
    for (const Supplied& s : tables) {
        try {
            checkTable(folder + s.file, s.fields);
        } catch (const std::exception& e) {
            r.message = QStringLiteral("表 %1 已损坏或无法打开：%2\n\n请把损坏的表移走，程序下次启动时会重新建立它。")
                            .arg(QDir::toNativeSeparators(folder + s.file), errorText(e));
            return r;
        }
    }
    r.ok = true;
    return r;
}

// ---- The program folder's lock -------------------------------------------------

namespace {

// The lock file sits directly in the folder, which must already end with "/".
QString LockPath(const QString& folder) { return folder + QStringLiteral(".corvane.lock"); }

// An open-file-description lock: it belongs to the open file, not to the
// process, so it is released by closing that file or by the process's end,
// and it can be asked about without taking it.
struct flock WholeFile(short type) {
    // A start of 0 from SEEK_SET with a length of 0 covers the whole file, however far it grows.
    struct flock l{};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = 0;
    l.l_len = 0;
    return l;
}

}  // namespace

// Closing the descriptor releases the lock. fd_ is -1 when no descriptor is held.
ProgramFolderLock::~ProgramFolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

ProgramFolderLock::Result ProgramFolderLock::Acquire(const QString& folder) {
    Result r;
    // The result of mkpath is ignored; if the folder cannot be made, the open below fails and
    // reports it.
    QDir().mkpath(folder);
    const QByteArray path = QFile::encodeName(LockPath(folder));
    // O_CLOEXEC keeps started child processes from inheriting the descriptor, and with it the
    // lock, past this process's end.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int err = errno;
        r.message = QStringLiteral("不能使用程序文件夹 %1：无法建立锁文件 .corvane.lock。\n\n%2")
                        .arg(QDir::toNativeSeparators(folder), QString::fromLocal8Bit(std::strerror(err)));
        return r;
    }
    struct flock l = WholeFile(F_WRLCK);
    // F_OFD_SETLK does not wait. A lock held through another open file fails at once with EAGAIN
    // or EACCES, which are told apart below from other errors.
    if (::fcntl(fd, F_OFD_SETLK, &l) != 0) {
        const int err = errno;
        QString holder;
        char buf[32] = {};
        // Reads at most 31 bytes of the holder's pid text, so the buffer always ends in a zero. An
        // empty or unreadable file leaves the holder out of the message.
        if (::pread(fd, buf, sizeof buf - 1, 0) > 0) holder = QString::fromLatin1(buf).trimmed();
        ::close(fd);
        if (err == EAGAIN || err == EACCES) {
            r.message = QStringLiteral("程序文件夹 %1 正由另一个运行中的本程序使用%2；同一个程序文件夹同时只能运行一个本程序，"
                                       "否则两者会毁坏彼此的工作表。请先退出另一个，再启动。")
                            .arg(QDir::toNativeSeparators(folder),
                                 holder.isEmpty() ? QString() : QStringLiteral("（进程 %1）").arg(holder));
        } else {
            r.message = QStringLiteral("不能使用程序文件夹 %1：无法锁定 .corvane.lock。\n\n%2")
                            .arg(QDir::toNativeSeparators(folder), QString::fromLocal8Bit(std::strerror(err)));
        }
        return r;
    }
    // Who holds it, for the message of a second start.
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    // The file is truncated before writing so that a shorter pid leaves no digits of a longer one;
    // for example, "12345\n" becomes "987\n", not "987\n5\n". Failures are ignored, because the
    // lock is already held.
    if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.constData(), static_cast<size_t>(pid.size()), 0);
    r.lock.reset(new ProgramFolderLock(folder, fd));
    return r;
}

// A missing lock file counts as not held. F_OFD_GETLK reports any conflicting lock, and OFD locks
// on separate open files conflict even within one process, so this process's own lock counts as
// held. A failed fcntl gives false.
bool ProgramFolderLock::IsHeld(const QString& folder) {
    const QByteArray path = QFile::encodeName(LockPath(folder));
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock l = WholeFile(F_RDLCK);
    const bool held = ::fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

// The pictures live in a static library, whose resource initialiser the
// linker would drop unless something refers to it.
static void initFrameResources() { Q_INIT_RESOURCE(corvane); }

// The function-local static runs the registration only once, even with concurrent callers.
void EnsureFrameResources() {
    static const bool done = (initFrameResources(), true);
    (void)done;
}

namespace {
// Calling EnsureFrameResources during static initialisation registers the resources whenever this
// file is linked in.
[[maybe_unused]] const bool g_resourcesRegistered = (EnsureFrameResources(), true);
}  // namespace
