#pragma once
// Help: our own HTML help files, opened with the desktop's viewer (no shell,
// no command line). Old help file names ("help.hlp") map to the HTML file of
// the same stem ("help.html"); a help context becomes the page's fragment
// ("TARVESK.html#1001").
#include <QString>
#include <QUrl>
#include <functional>

namespace cl {

// The application's help file setting (the old HelpFile property).
void SetHelpFile(const QString& path);
QString HelpFile();

// The HTML file that stands for `path`: ".hlp" becomes ".html"; a relative
// name is looked up in the current folder, then in the program's folder.
// Empty when no such file exists.
QString ResolveHelpFile(const QString& path);

// Open `path` (empty: the help file setting) at `topic` (empty: its start).
// A missing file, or a viewer that cannot be started, is reported with a
// plain message box and gives false.
bool OpenHelp(const QString& path = {}, const QString& topic = {});
// The help file setting at a numbered context.
bool HelpContext(int context);

// How the URL reaches the viewer; tests install one that records the URL.
// Returns the previous launcher; an empty one restores the desktop's viewer.
using HelpLauncher = std::function<bool(const QUrl&)>;
HelpLauncher SetHelpLauncher(HelpLauncher launcher);

}  // namespace cl
