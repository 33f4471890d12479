#include "classlib/ui/dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <cstdio>
#include <cstdlib>

#include "classlib/ui/printer.h"

namespace cl {

// ---------------------------------------------------------------- helpers

namespace {

QString anyCasePattern(const QString& pattern) {
    QString out;
    bool inClass = false;
    for (const QChar c : pattern) {
        if (c == QLatin1Char('[')) inClass = true;
        if (c == QLatin1Char(']')) inClass = false;
        const QChar lower = c.toLower(), upper = c.toUpper();
        if (!inClass && c.isLetter() && lower != upper)
            out += QLatin1Char('[') + lower + upper + QLatin1Char(']');
        else
            out += c;
    }
    return out;
}

}  // namespace

QString QtFileFilter(const QString& oldFilter, bool anyCase) {
    // Old form: "description|patterns|description|patterns", patterns joined
    // by ';'. Qt form: "description (patterns);;..." with patterns joined by
    // spaces. A trailing description without patterns is kept as is.
    const QStringList parts = oldFilter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        const QString desc = parts[i].trimmed();
        if (i + 1 >= parts.size()) {
            if (!desc.isEmpty()) out << desc;
            break;
        }
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            QString t = p.trimmed();
            if (t == QLatin1String("*.*")) t = QStringLiteral("*");   // also names without a dot
            if (!t.isEmpty() && !patterns.contains(t)) patterns << t;
        }
        if (patterns.isEmpty()) patterns << QStringLiteral("*");
        const QString joined = patterns.join(QLatin1Char(' '));
        const QString suffix = QStringLiteral("(") + joined + QStringLiteral(")");
        // "Bitmaps (*.bmp)|*.bmp" already names its patterns.
        QString shown = desc;
        if (desc.endsWith(suffix)) shown.chop(suffix.size());
        shown = shown.trimmed();
        QStringList used = patterns;
        if (anyCase)
            for (QString& p : used) p = anyCasePattern(p);
        const QString patternPart = QStringLiteral("(") + used.join(QLatin1Char(' ')) + QStringLiteral(")");
        out << (shown.isEmpty() ? patternPart : shown + QLatin1Char(' ') + patternPart);
    }
    return out.join(QStringLiteral(";;"));
}

QString AddDefaultExtension(const QString& fileName, const QString& defaultExt) {
    QString ext = defaultExt.trimmed();
    while (ext.startsWith(QLatin1Char('.'))) ext.remove(0, 1);
    if (fileName.isEmpty() || ext.isEmpty()) return fileName;
    if (!QFileInfo(fileName).suffix().isEmpty()) return fileName;
    QString name = fileName;
    if (name.endsWith(QLatin1Char('.'))) name.chop(1);   // "a." means "a" with no extension
    return name + QLatin1Char('.') + ext;
}

QString DescribeRequest(const DialogRequest& r) {
    static const char* const kinds[] = {"message box", "open dialog", "save dialog", "colour dialog",
                                        "font dialog", "print dialog", "printer setup dialog",
                                        "database login dialog"};
    QString s = QString::fromLatin1(kinds[static_cast<int>(r.kind)]);
    if (!r.caption.isEmpty()) s += QStringLiteral(" [") + r.caption + QLatin1Char(']');
    if (!r.text.isEmpty()) s += QStringLiteral(" \"") + r.text + QLatin1Char('"');
    if (!r.filter.isEmpty()) s += QStringLiteral(" filter \"") + r.filter + QLatin1Char('"');
    return s;
}

// ---------------------------------------------------------------- real dialogs

namespace {

QMessageBox::Icon iconFor(unsigned flags) {
    switch (flags & 0xF0u) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

int showMessageBox(const DialogRequest& r, QWidget* parent) {
    QMessageBox box(iconFor(r.flags), r.caption, r.text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);   // texts like "bing<>0" are not markup
    // Over a window that stays on top the box must stay on top too.
    if (parent && parent->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    QMessageBox::StandardButton first = QMessageBox::Ok;
    switch (r.flags & 0x0Fu) {
    case MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    case MB_YESNOCANCEL:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        first = QMessageBox::Yes;
        break;
    case MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        first = QMessageBox::Yes;
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        break;
    }
    box.setDefaultButton(first);   // the first button is the default, as before
    switch (box.exec()) {
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Ok: return IDOK;
    default: return (r.flags & 0x0Fu) == MB_OK ? IDOK : IDCANCEL;
    }
}

DialogAnswer showFileDialog(const DialogRequest& r, QWidget* parent) {
    DialogAnswer a;
    const bool save = r.kind == DialogKind::Save;
    QFileDialog dlg(parent, r.text, r.initialDir, QtFileFilter(r.filter, true));
    // Show "图画库", not the letter-case classes behind it.
    dlg.setOption(QFileDialog::HideNameFilterDetails, true);
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The old save dialogs replace an existing file without asking.
    if (save) dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    QString ext = r.defaultExt;
    while (ext.startsWith(QLatin1Char('.'))) ext.remove(0, 1);
    if (!ext.isEmpty()) dlg.setDefaultSuffix(ext);
    if (!r.fileName.isEmpty()) dlg.selectFile(r.fileName);
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) {
        a.accepted = true;
        a.button = IDOK;
        a.fileName = dlg.selectedFiles().constFirst();
    } else {
        a.button = IDCANCEL;
    }
    return a;
}

DialogAnswer showLoginDialog(const DialogRequest& r, QWidget* parent) {
    DialogAnswer a;
    a.button = IDCANCEL;
    QDialog dlg(parent);
    dlg.setWindowTitle(QStringLiteral("Database Login"));
    auto* form = new QFormLayout;
    auto* db = new QLabel(r.text, &dlg);
    auto* user = new QLineEdit(r.userName, &dlg);
    auto* password = new QLineEdit(&dlg);
    password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Database:"), db);
    form->addRow(QStringLiteral("&User Name:"), user);
    form->addRow(QStringLiteral("&Password:"), password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dlg);
    layout->addLayout(form);
    layout->addWidget(buttons);
    (r.userName.isEmpty() ? user : password)->setFocus();
    if (dlg.exec() == QDialog::Accepted) {
        a.accepted = true;
        a.button = IDOK;
        a.userName = user->text();
        a.password = password->text();
    }
    password->clear();
    return a;
}

class QtDialogs : public DialogPort {
public:
    DialogAnswer ask(const DialogRequest& r, QWidget* parent) override {
        // Test runs set this so that a dialog nobody scripted ends the run
        // at once instead of waiting for a click that never comes.
        if (qEnvironmentVariableIsSet("CORVANE_NO_REAL_DIALOGS")) {
            std::fprintf(stderr, "real dialog requested in a run without dialogs: %s\n",
                         DescribeRequest(r).toLocal8Bit().constData());
            std::fflush(stderr);
            std::abort();
        }
        // No widgets without an application object (a command-line tool):
        // the text goes to stderr and the answer is the safe one.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
            std::fprintf(stderr, "%s\n", DescribeRequest(r).toLocal8Bit().constData());
            DialogAnswer none;
            none.button = r.kind == DialogKind::Message && (r.flags & 0x0Fu) == MB_OK ? IDOK : IDCANCEL;
            return none;
        }
        DialogAnswer a;
        a.button = IDCANCEL;
        switch (r.kind) {
        case DialogKind::Message:
            a.button = showMessageBox(r, parent);
            a.accepted = a.button == IDOK || a.button == IDYES;
            return a;
        case DialogKind::Open:
        case DialogKind::Save:
            return showFileDialog(r, parent);
        case DialogKind::Color: {
            QColorDialog dlg(r.color.isValid() ? r.color : QColor(Qt::black), parent);
            if (!r.text.isEmpty()) dlg.setWindowTitle(r.text);
            if (dlg.exec() == QDialog::Accepted) {
                a.accepted = true;
                a.button = IDOK;
                a.color = dlg.selectedColor();
            }
            return a;
        }
        case DialogKind::Font: {
            QFontDialog dlg(r.font, parent);
            if (!r.text.isEmpty()) dlg.setWindowTitle(r.text);
            if (dlg.exec() == QDialog::Accepted) {
                a.accepted = true;
                a.button = IDOK;
                a.font = dlg.selectedFont();
            }
            return a;
        }
        case DialogKind::Print: {
            QPrintDialog dlg(&Printer().qprinter(), parent);
            if (!r.text.isEmpty()) dlg.setWindowTitle(r.text);
            if (dlg.exec() == QDialog::Accepted) {
                a.accepted = true;
                a.button = IDOK;
                a.copies = Printer().qprinter().copyCount();
            }
            return a;
        }
        case DialogKind::Login:
            return showLoginDialog(r, parent);
        case DialogKind::PrinterSetup: {
            QPageSetupDialog dlg(&Printer().qprinter(), parent);
            if (!r.text.isEmpty()) dlg.setWindowTitle(r.text);
            if (dlg.exec() == QDialog::Accepted) {
                a.accepted = true;
                a.button = IDOK;
            }
            return a;
        }
        }
        return a;
    }
};

QtDialogs& qtDialogs() {
    static QtDialogs d;
    return d;
}

std::shared_ptr<DialogPort>& installed() {
    static std::shared_ptr<DialogPort> p;
    return p;
}

QString& appTitle() {
    static QString t;
    return t;
}

}  // namespace

DialogPort& dialogs() {
    if (auto& p = installed()) return *p;
    return qtDialogs();
}

std::shared_ptr<DialogPort> setDialogPort(std::shared_ptr<DialogPort> port) {
    std::shared_ptr<DialogPort> old = std::move(installed());
    installed() = std::move(port);
    return old;
}

DialogPortScope::DialogPortScope(std::shared_ptr<DialogPort> port)
    : previous_(setDialogPort(std::move(port))) {}

DialogPortScope::~DialogPortScope() { setDialogPort(std::move(previous_)); }

void SetApplicationTitle(const QString& title) { appTitle() = title; }

QString ApplicationTitle() {
    if (!appTitle().isEmpty()) return appTitle();
    // Like the old application object: untitled means the program's own name.
    if (QCoreApplication::instance()) return QCoreApplication::applicationName();
    return {};
}

// ---------------------------------------------------------------- old shapes

int MessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned flags) {
    DialogRequest r;
    r.kind = DialogKind::Message;
    r.text = text;
    r.caption = caption;
    r.flags = flags;
    return dialogs().ask(r, parent).button;
}

void ShowMessage(const QString& text) {
    // A box of no window opens behind a window that stays on top: it
    // belongs to the window in use, the one it is about.
    QWidget* owner = nullptr;
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        owner = QApplication::activeModalWidget();
        if (!owner) owner = QApplication::activeWindow();
    }
    MessageBox(owner, text, ApplicationTitle(), MB_OK);
}

namespace {

DialogRequest fileRequest(DialogKind kind, const FileDialogOptions& o) {
    DialogRequest r;
    r.kind = kind;
    r.text = o.title;
    r.filter = o.filter;
    r.fileName = o.fileName;
    r.initialDir = o.initialDir;
    r.defaultExt = o.defaultExt;
    return r;
}

}  // namespace

std::optional<QString> OpenFileDialog(QWidget* parent, const FileDialogOptions& opts) {
    const DialogAnswer a = dialogs().ask(fileRequest(DialogKind::Open, opts), parent);
    if (!a.accepted || a.fileName.isEmpty()) return std::nullopt;
    // An existing file is taken as named, even without an extension.
    if (QFileInfo::exists(a.fileName)) return a.fileName;
    return AddDefaultExtension(a.fileName, opts.defaultExt);
}

std::optional<QString> SaveFileDialog(QWidget* parent, const FileDialogOptions& opts) {
    const DialogAnswer a = dialogs().ask(fileRequest(DialogKind::Save, opts), parent);
    if (!a.accepted || a.fileName.isEmpty()) return std::nullopt;
    return AddDefaultExtension(a.fileName, opts.defaultExt);
}

std::optional<QColor> ColorDialog(QWidget* parent, const QColor& initial) {
    DialogRequest r;
    r.kind = DialogKind::Color;
    r.color = initial;
    const DialogAnswer a = dialogs().ask(r, parent);
    if (!a.accepted) return std::nullopt;
    return a.color;
}

std::optional<QFont> FontDialog(QWidget* parent, const QFont& initial) {
    DialogRequest r;
    r.kind = DialogKind::Font;
    r.font = initial;
    const DialogAnswer a = dialogs().ask(r, parent);
    if (!a.accepted) return std::nullopt;
    return a.font;
}

bool PrintDialog(QWidget* parent) {
    DialogRequest r;
    r.kind = DialogKind::Print;
    // The real dialog sets up the program's printer itself.
    return dialogs().ask(r, parent).accepted;
}

bool PrinterSetupDialog(QWidget* parent) {
    DialogRequest r;
    r.kind = DialogKind::PrinterSetup;
    return dialogs().ask(r, parent).accepted;
}

std::optional<std::string> DatabaseLogin(const QString& alias, const QString& userName, QWidget* parent) {
    DialogRequest r;
    r.kind = DialogKind::Login;
    r.text = alias;
    r.userName = userName;
    DialogAnswer a = dialogs().ask(r, parent);
    if (!a.accepted) return std::nullopt;
    std::string password = a.password.toStdString();
    a.password.clear();
    return password;
}

// ---------------------------------------------------------------- scripted answers

namespace {

DialogAnswer refusal() {
    DialogAnswer a;
    a.button = IDCANCEL;
    a.accepted = false;
    return a;
}

}  // namespace

void ScriptedDialogs::expectMessage(int button, const QString& textContains) {
    DialogAnswer a;
    a.button = button;
    a.accepted = button == IDOK || button == IDYES;
    steps_.push_back({DialogKind::Message, a, textContains});
}

void ScriptedDialogs::expectOpen(const QString& fileName) {
    DialogAnswer a;
    a.accepted = !fileName.isEmpty();
    a.button = a.accepted ? IDOK : IDCANCEL;
    a.fileName = fileName;
    steps_.push_back({DialogKind::Open, a, {}});
}

void ScriptedDialogs::expectSave(const QString& fileName) {
    DialogAnswer a;
    a.accepted = !fileName.isEmpty();
    a.button = a.accepted ? IDOK : IDCANCEL;
    a.fileName = fileName;
    steps_.push_back({DialogKind::Save, a, {}});
}

void ScriptedDialogs::expectColor(const std::optional<QColor>& c) {
    DialogAnswer a;
    a.accepted = c.has_value();
    a.button = a.accepted ? IDOK : IDCANCEL;
    if (c) a.color = *c;
    steps_.push_back({DialogKind::Color, a, {}});
}

void ScriptedDialogs::expectFont(const std::optional<QFont>& f) {
    DialogAnswer a;
    a.accepted = f.has_value();
    a.button = a.accepted ? IDOK : IDCANCEL;
    if (f) a.font = *f;
    steps_.push_back({DialogKind::Font, a, {}});
}

void ScriptedDialogs::expectPrint(bool accepted) {
    DialogAnswer a;
    a.accepted = accepted;
    a.button = accepted ? IDOK : IDCANCEL;
    steps_.push_back({DialogKind::Print, a, {}});
}

void ScriptedDialogs::expectPrinterSetup(bool accepted) {
    DialogAnswer a;
    a.accepted = accepted;
    a.button = accepted ? IDOK : IDCANCEL;
    steps_.push_back({DialogKind::PrinterSetup, a, {}});
}

void ScriptedDialogs::expectLogin(const std::optional<QString>& password) {
    DialogAnswer a;
    a.accepted = password.has_value();
    a.button = a.accepted ? IDOK : IDCANCEL;
    if (password) a.password = *password;
    steps_.push_back({DialogKind::Login, a, {}});
}

DialogAnswer ScriptedDialogs::ask(const DialogRequest& request, QWidget*) {
    asked_.push_back(request);
    QString problem;
    if (steps_.empty()) {
        problem = QStringLiteral("unexpected ") + DescribeRequest(request) +
                  QStringLiteral(": no answer queued");
    } else {
        const Step& next = steps_.front();
        if (next.kind != request.kind) {
            DialogRequest wanted;
            wanted.kind = next.kind;
            problem = QStringLiteral("unexpected ") + DescribeRequest(request) +
                      QStringLiteral(": expected a ") + DescribeRequest(wanted);
        } else if (!next.expectText.isEmpty() && !request.text.contains(next.expectText)) {
            problem = QStringLiteral("unexpected ") + DescribeRequest(request) +
                      QStringLiteral(": expected text containing \"") + next.expectText +
                      QLatin1Char('"');
        }
    }
    if (!problem.isEmpty()) {
        // The queued step stays: the request it was meant for has not come.
        if (onUnexpected) {
            onUnexpected(problem);
        } else {
            std::fprintf(stderr, "ScriptedDialogs: %s\n", problem.toLocal8Bit().constData());
            std::fflush(stderr);
            std::abort();
        }
        return refusal();
    }
    DialogAnswer a = steps_.front().answer;
    steps_.erase(steps_.begin());
    return a;
}

}  // namespace cl
