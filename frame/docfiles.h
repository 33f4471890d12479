#pragma once
// Diagram files and the working tables of open documents: naming, creating,
// reading and writing them, and the open-documents rows ("mc.db").
//
// A document file ("*.pic") is a Paradox table of element rows. It is read
// under a private name, so that no file beside it is ever taken for part of
// it, and written as a new table beside it under a short temporary name that
// is renamed over the old file in one step, so a failure or a crash at any
// moment leaves the old or the new diagram whole, never neither.
#include <QString>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "diagram/records.h"

class QMdiArea;
class QWidget;
class TForm2;
class TForm10;
namespace cl {
class TTable;
}
namespace diagram {
class DocumentHost;
}

namespace docfiles {

// ---- Names ---------------------------------------------------------------
// The name up to and including the dot that begins the extension of its last
// component (after the last "\", ":" or "/"); with no extension, name + ".".
QString FileNameStem(const QString& name);

inline constexpr int kMaxDocuments = 10;
inline const QString kUntitled = QStringLiteral("未命名");
inline const QString kTooManyWindows = QStringLiteral("你的窗口打开得太多,请关闭一些窗口");
inline const QString kDocumentFilter = QStringLiteral("图画库|*.pic");

// "画面1" .. "画面10".
QString WindowCaption(int n);
// The first caption "画面1".."画面9" that `taken` does not report, else "画面10".
QString ChooseCaption(const std::function<bool(const QString&)>& taken);
QString ChooseCaption(cl::TTable& openDocuments);

// programDir + "temp/" + caption + "1.db" (elements), "2.db", "3.db" (journals).
struct WorkingTablePaths {
    QString elements, undo, redo;
};
QString TempFolder(const QString& programDir);
WorkingTablePaths WorkingTables(const QString& programDir, const QString& caption);

// ---- Column orders -----------------------------------------------------------
// Who creates a document's working tables; each makes the same fields with
// `lj` in another place.
enum class Creator { NewDocument, OpenDocument, OpenSubDiagram };
std::vector<diagram::FieldSpec> ElementTableOrder(Creator c);
std::vector<diagram::FieldSpec> UndoJournalOrder(Creator c);
std::vector<diagram::FieldSpec> RedoJournalOrder(Creator c);

// The two column orders of a document file.
enum class FileOrder { FirstSave, ExistingFile };
std::vector<diagram::FieldSpec> DocumentFileOrder(FileOrder o);

// ---- Rows --------------------------------------------------------------------
using ElementRows = std::vector<diagram::ElementRecord>;

// Read every row of an element table, by field name, in table order. The
// file is opened read-only and left exactly as it was. A file that is not a
// table, or lacks a field, raises cl::EDBEngineError with a clear text.
ElementRows ReadElementTable(const QString& path);

// Read a document file as an open does: on its own (a table of the same stem
// beside it, with its own validity or index files, plays no part), and only
// when every colour of its elements can be read. Raises cl::EDBEngineError
// with a text naming the file and what is wrong with it.
ElementRows ReadDocumentFile(const QString& path);

// What the operator is shown when a file cannot be used: one sentence naming
// the file and what went wrong ("不能打开文件“…”：文件不存在。"), then the
// engine's own detail, if any, on its own.
QString FileErrorText(const QString& action, const QString& path, const QString& problem,
                      const QString& detail = {});

// What the operator is shown when the working tables of a document fail:
// the document's own file (before its first save, its window) and what went
// wrong, then the engine's detail without the paths of the working files in
// the program's temp folder, which the operator never chose.
QString DocumentErrorText(const QString& programDir, const QString& action, const QString& savelj,
                          const QString& caption, const QString& problem, const QString& detail);

// Every row of an open element table, from the first (a filter is switched
// off first); the table is left after its last row.
ElementRows ReadElementRows(cl::TTable& table);
// Append `rows` to an open element table, each field by name, in order.
void AppendElementRows(cl::TTable& table, const ElementRows& rows);

// Stages of a save, for tests that make a save fail or die at a given point.
enum class SaveStage { TableCreated, RowsWritten, Flushed, Renamed };
using SaveHook = std::function<void(SaveStage)>;
void SetSaveHook(SaveHook hook);   // empty: none

// Write `rows` as the document file `path` (replacing it in one step). Raises
// cl::EDBEngineError on failure; the old file is then untouched.
void WriteDocumentFile(const QString& path, const ElementRows& rows, FileOrder order);

// Create the three working tables of `caption` (replacing stale ones), with
// the element table holding `rows`. Working files are temporary: a crash
// loses them anyway, so they are not forced to the disk. Raises
// cl::EDBEngineError with the engine's detail; the caller names the document.
void CreateWorkingTables(const QString& programDir, const QString& caption, Creator creator,
                         const ElementRows& rows = {});
// Delete the working tables' .db files of `caption` where they exist.
void DeleteWorkingTables(const QString& programDir, const QString& caption);

// ---- Counters ------------------------------------------------------------------
struct Counters {
    int lastDqh = 0;
    int lastGroup = 0;
};
// As an open derives them: the largest dqh and bing (0 and 0 when empty).
Counters CountersAfterOpen(const ElementRows& rows);

// ---- Open-documents rows (mc.db) -------------------------------------------------
struct OpenDocumentRecord {
    QString filename;      // window caption
    QString savelj;        // document path or "未命名"
    int ls = 1;            // zoom level
    std::optional<int> top, left;
};
// Locate the row of `caption` (without regard to case); the table stands on it.
bool LocateOpenDocument(cl::TTable& mc, const QString& caption);
std::optional<OpenDocumentRecord> FindOpenDocument(cl::TTable& mc, const QString& caption);
// Append and post a row. Raises cl::EDBEngineError when the path does not fit
// the table's savelj field (a cut path would save somewhere else).
void AppendOpenDocument(cl::TTable& mc, const OpenDocumentRecord& r);
void SetSavePath(cl::TTable& mc, const QString& caption, const QString& path);
bool DeleteOpenDocument(cl::TTable& mc, const QString& caption);
void DeleteAllOpenDocuments(cl::TTable& mc);
// True when `text` fits the field (bytes in the table's code page).
bool FitsField(cl::TTable& table, const QString& field, const QString& text);

// ---- The routines of the main window ---------------------------------------------
// What the main window hands to the document routines.
struct DocumentEnvironment {
    QString programDir;
    QMdiArea* mdiArea = nullptr;
    cl::TTable* openDocuments = nullptr;   // mc.db (cached updates)
    TForm10* holder = nullptr;             // the active document's tables
    diagram::DocumentHost* host = nullptr;
    QWidget* dialogParent = nullptr;
};

// Document windows in the area.
std::vector<TForm2*> DocumentWindows(QMdiArea* area);

// The new, open and open-linked commands. Each returns the new window, or
// nullptr when nothing was created (limit reached, dialog cancelled). A file
// that cannot be read, or a window that cannot be set up, raises the error
// and leaves no window, row or working table behind. The open and save
// dialogs start in the folder chosen in either of them last.
TForm2* NewDocument(DocumentEnvironment& env);
TForm2* OpenDocument(DocumentEnvironment& env);
TForm2* OpenSubDiagram(DocumentEnvironment& env);
// The elements of `window`: from the bound tables when it is the bound
// window, from the table kept aside for it when it is held (each left on its
// first row), else from its working table on disk. A working table that
// cannot be read raises the error by the document's own file `savelj` (its
// window before a first save), never by the working file, for `action`.
ElementRows WindowElementRows(DocumentEnvironment& env, TForm2* window, const QString& action, const QString& savelj);
// Save `window`'s elements to its file, asking for a name while untitled.
// False when nothing was saved (dialog cancelled); errors raise.
bool SaveDocument(DocumentEnvironment& env, TForm2* window);

inline const QString kSaveOnlyAtNormalSize = QStringLiteral("对不起，请在正常模式下保存");
// The save command ("保存", Ctrl+S, its tool button): with a document open and
// the edit right, saves the active document at zoom level 1 and otherwise
// says it cannot. Nothing happens without a document or the edit right.
void SaveCommand(DocumentEnvironment& env);

}  // namespace docfiles
