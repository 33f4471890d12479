#include "classlib/ui/help.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

#include "classlib/ui/dialogs.h"

namespace cl {

namespace {

QString& helpFileSetting() {
    static QString s;
    return s;
}

HelpLauncher& launcher() {
    static HelpLauncher l;
    return l;
}

QString htmlName(const QString& path) {
    const QFileInfo fi(path);
    if (fi.suffix().compare(QLatin1String("hlp"), Qt::CaseInsensitive) == 0)
        return path.left(path.size() - fi.suffix().size()) + QStringLiteral("html");
    return path;
}

// Old help names are upper, lower or mixed case; the file on disk may not be.
QString findIgnoringCase(const QDir& dir, const QString& name) {
    if (dir.exists(name)) return dir.absoluteFilePath(name);
    const QFileInfo want(dir.absoluteFilePath(name));
    const QDir parent = want.absoluteDir();
    if (!parent.exists()) return {};
    const QStringList entries = parent.entryList(QDir::Files);
    for (const QString& e : entries)
        if (e.compare(want.fileName(), Qt::CaseInsensitive) == 0) return parent.absoluteFilePath(e);
    return {};
}

}  // namespace

void SetHelpFile(const QString& path) { helpFileSetting() = path; }
QString HelpFile() { return helpFileSetting(); }

QString ResolveHelpFile(const QString& path) {
    if (path.trimmed().isEmpty()) return {};
    const QString name = htmlName(path.trimmed());
    if (QFileInfo(name).isAbsolute()) {
        const QFileInfo fi(name);
        return findIgnoringCase(fi.absoluteDir(), fi.fileName());
    }
    QString found = findIgnoringCase(QDir::current(), name);
    if (found.isEmpty() && QCoreApplication::instance())
        found = findIgnoringCase(QDir(QCoreApplication::applicationDirPath()), name);
    return found;
}

bool OpenHelp(const QString& path, const QString& topic) {
    const QString wanted = path.isEmpty() ? HelpFile() : path;
    const QString file = ResolveHelpFile(wanted);
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        ShowMessage(QStringLiteral("找不到帮助文件 ") + htmlName(wanted));
        return false;
    }
    QUrl url = QUrl::fromLocalFile(file);
    if (!topic.isEmpty()) url.setFragment(topic);
    const bool ok = launcher() ? launcher()(url) : QDesktopServices::openUrl(url);
    if (!ok) ShowMessage(QStringLiteral("无法打开帮助文件 ") + file);
    return ok;
}

bool HelpContext(int context) {
    return OpenHelp(HelpFile(), context > 0 ? QString::number(context) : QString());
}

HelpLauncher SetHelpLauncher(HelpLauncher l) {
    HelpLauncher old = std::move(launcher());
    launcher() = std::move(l);
    return old;
}

}  // namespace cl
