#pragma once
// The program folder: where Corvane keeps "password.db", "mc.db", "zt.db",
// "txgl.db" and the folder "temp". It is the folder of the executable, or the
// folder named by CORVANE_HOME when that is set.
#include <QString>
#include <QStringList>
#include <memory>

// The folder with a trailing "/".
QString ProgramFolder();
// ProgramFolder() + name, e.g. ProgramFile("mc.db").
QString ProgramFile(const QString& name);
// ProgramFolder() + "temp/".
QString TempFolder();

// Field widths of the supplied tables (alpha fields, bytes in code page 936).
inline constexpr int kOperatorNameWidth = 30;
inline constexpr int kOperatorPasswordWidth = 128;   // holds an Argon2id string

// Create one supplied table at `path` (replacing a table of that name),
// empty, with the fields the program addresses by name.
void CreateOperatorTable(const QString& path);         // name, password, zhiquan
void CreateOpenDocumentsTable(const QString& path);    // mc.db
void CreateClipboardTable(const QString& path);        // zt.db
void CreatePictureLibraryTable(const QString& path);   // txgl.db

// Write one operator row into an open or closed operator table file; the
// password is stored as a hash.
void AppendOperator(const QString& tablePath, const QString& name, const QString& password,
                    int rights);

// What the first start found and did.
struct ProgramFolderCheck {
    bool ok = false;
    QStringList created;   // file names created in this call ("password.db", "temp" ...)
    QString message;       // when not ok: a clear text for the operator, in Chinese
};

// Make sure the program folder holds every supplied table and "temp":
// absent ones are created (the operator table only from CORVANE_ADMIN_NAME
// and CORVANE_ADMIN_PASSWORD; without them nothing at all is created), then
// every table is opened once to check it is readable and has its fields.
ProgramFolderCheck PrepareProgramFolder();

// Register the program's pictures (":/BACK", ":/MAIN", ":/ABOUT",
// ":/icons/<kind>.png"). Safe to call more than once; done automatically
// when this library's program-folder code is linked in.
void EnsureFrameResources();

// One running program per program folder: the working tables in "temp" and
// the open-documents rows belong to one run. The lock is a lock on the file
// ".corvane.lock" in the program folder, held through an open file, so the
// system lets go of it when the process ends in any way, a crash included:
// a lock left by a dead run never blocks the next start.
class ProgramFolderLock {
public:
    ~ProgramFolderLock();
    ProgramFolderLock(const ProgramFolderLock&) = delete;
    ProgramFolderLock& operator=(const ProgramFolderLock&) = delete;

    struct Result {
        std::unique_ptr<ProgramFolderLock> lock;   // null when not taken
        QString message;                           // then: why, for the operator
    };
    // Take the lock of `folder` (with its trailing "/"). Another running
    // program holding it gives no lock and a message naming the folder.
    static Result Acquire(const QString& folder);
    // True when a running process holds the lock of `folder` (this one too).
    static bool IsHeld(const QString& folder);

    const QString& Folder() const { return folder_; }

private:
    ProgramFolderLock(QString folder, int fd) : folder_(std::move(folder)), fd_(fd) {}
    QString folder_;
    int fd_ = -1;
};
