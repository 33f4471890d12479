#pragma once
// One port for every message box and common dialog. The program shows real
// Qt dialogs; tests install a scripted answerer that records each request and
// fails at once when asked something it was not told.
#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <functional>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace cl {

// Win32-style message box flags (buttons | icon), as stored in old code.
enum : unsigned {
    MB_OK = 0x00, MB_OKCANCEL = 0x01, MB_YESNOCANCEL = 0x03, MB_YESNO = 0x04,
    MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40,
};
// Answers.
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

enum class DialogKind { Message, Open, Save, Color, Font, Print, PrinterSetup, Login };

// What was asked, for the answerer and for tests to inspect.
struct DialogRequest {
    DialogKind kind = DialogKind::Message;
    QString text;      // message text, or the dialog title
    QString caption;   // message box caption
    unsigned flags = 0;
    QString filter;    // file dialogs: "图画库|*.pic"
    QString fileName;  // file dialogs: preset name
    QString initialDir;
    QString defaultExt;
    QColor color;      // colour dialog: initial colour
    QFont font;        // font dialog: initial font
    QString userName;  // database login: the alias's user name
};

// What the user answered. For message boxes `button`; for the others
// `accepted` plus the chosen value.
struct DialogAnswer {
    int button = IDOK;
    bool accepted = false;
    QString fileName;
    QColor color;
    QFont font;
    int copies = 1;
    QString userName;  // database login
    QString password;  // database login: handed to the engine only, never shown or kept
};

class DialogPort {
public:
    virtual ~DialogPort() = default;
    virtual DialogAnswer ask(const DialogRequest& request, QWidget* parent) = 0;
};

// The port in use (the real Qt dialogs unless a test installed another).
DialogPort& dialogs();
// Install a port; returns the previous one. nullptr restores the real dialogs.
std::shared_ptr<DialogPort> setDialogPort(std::shared_ptr<DialogPort> port);

// Installs a port for the lifetime of a scope and puts the previous one back.
class DialogPortScope {
public:
    explicit DialogPortScope(std::shared_ptr<DialogPort> port);
    ~DialogPortScope();
    DialogPortScope(const DialogPortScope&) = delete;
    DialogPortScope& operator=(const DialogPortScope&) = delete;

private:
    std::shared_ptr<DialogPort> previous_;
};

// The application title used as caption of plain boxes ("Ostrivel" in Corvane).
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

// Convenience calls in the old library's shapes.
int MessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned flags);
void ShowMessage(const QString& text);   // plain box captioned with the application title

struct FileDialogOptions {
    QString filter;       // "图画库|*.pic" (old style: description|pattern pairs)
    QString fileName;
    QString initialDir;
    QString defaultExt;
    QString title;
};
// Return the chosen file name, or nothing when cancelled.
std::optional<QString> OpenFileDialog(QWidget* parent, const FileDialogOptions& opts);
std::optional<QString> SaveFileDialog(QWidget* parent, const FileDialogOptions& opts);
std::optional<QColor> ColorDialog(QWidget* parent, const QColor& initial);
std::optional<QFont> FontDialog(QWidget* parent, const QFont& initial);
bool PrintDialog(QWidget* parent);
bool PrinterSetupDialog(QWidget* parent);
// The database login dialog for a server alias: the user name (preset from
// the alias) and a password; nothing when cancelled.
std::optional<std::string> DatabaseLogin(const QString& alias, const QString& userName,
                                         QWidget* parent = nullptr);

// Old filter text ("图画库|*.pic|位图|*.bmp;*.dib") in Qt's form
// ("图画库 (*.pic);;位图 (*.bmp *.dib)"); "*.*" means every file ("*").
// With anyCase the patterns also match names in other letter case
// ("*.[pP][iI][cC]"), as the old file system did.
QString QtFileFilter(const QString& oldFilter, bool anyCase = false);
// The file name with ".ext" added when it has no extension of its own.
QString AddDefaultExtension(const QString& fileName, const QString& defaultExt);
// One line naming a request, for failure messages.
QString DescribeRequest(const DialogRequest& request);

// Run an event handler under the guard: an exception is shown as a plain
// message box with its message, and the program goes on. EAbort passes
// silently.
void Guard(const std::function<void()>& handler);

// The silent exception: ends a handler (a cancelled prompt deep inside an
// operation) without any message.
class EAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};
[[noreturn]] void Abort();

// Scripted answerer for tests: answers queued in order; a request with no
// queued answer (or of another kind than expected) fails the test at once
// through the failure hook, and answers IDCANCEL/not accepted.
class ScriptedDialogs : public DialogPort {
public:
    struct Step {
        DialogKind kind;
        DialogAnswer answer;
        QString expectText;   // empty: any
    };
    void expectMessage(int button, const QString& textContains = {});
    void expectOpen(const QString& fileName);   // empty: cancelled
    void expectSave(const QString& fileName);   // empty: cancelled
    void expectColor(const std::optional<QColor>& c);
    void expectFont(const std::optional<QFont>& f);
    void expectPrint(bool accepted);
    void expectPrinterSetup(bool accepted);
    void expectLogin(const std::optional<QString>& password);   // nothing: cancelled

    DialogAnswer ask(const DialogRequest& request, QWidget* parent) override;

    const std::vector<DialogRequest>& asked() const { return asked_; }
    bool allAnswered() const { return steps_.empty(); }
    std::size_t pending() const { return steps_.size(); }

    // Called with a description when something unexpected is asked; tests
    // set it to ADD_FAILURE. Default: abort the process.
    std::function<void(const QString&)> onUnexpected;

private:
    std::vector<Step> steps_;
    std::vector<DialogRequest> asked_;
};

}  // namespace cl
