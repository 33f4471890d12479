// The program's own help page. When no page lies in the current folder or
// beside the program, the help command writes one beside the program, built
// from the menus themselves so that it always lists the real commands.
#include <QFile>
#include <QMenuBar>
#include <QSaveFile>

#include "classlib/ui/help.h"
#include "frame/mainwindow.h"
#include "frame/programfolder.h"

namespace {

QString escaped(const QString& text) {
    QString plain = text;
    plain.remove(QLatin1Char('&'));
    return plain.toHtmlEscaped();
}

void listMenu(const QMenu* menu, QString& html) {
    html += QStringLiteral("<ul>\n");
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        html += QStringLiteral("<li>") + escaped(a->text()).trimmed();
        if (!a->shortcut().isEmpty())
            html += QStringLiteral(" <kbd>") + a->shortcut().toString(QKeySequence::NativeText).toHtmlEscaped() +
                    QStringLiteral("</kbd>");
        if (a->menu()) listMenu(a->menu(), html);
        html += QStringLiteral("</li>\n");
    }
    html += QStringLiteral("</ul>\n");
}

}  // namespace

QString TForm1::HelpPage() const {
    QString html = QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>帮助</title></head>\n"
        "<body>\n<h1>Kelvarin 帮助</h1>\n"
        "<p>登录后按操作员的权限工作：查看权限只能打开、浏览、缩放和打印画面；编辑权限还可以新建、保存和修改画面；"
        "管理权限另可添加和删除用户。</p>\n"
        "<p>从图形栏或“元件”菜单选一种元件，然后在画面上按下、拖动、松开鼠标即可画出。"
        "单击、Ctrl+单击或拖出矩形可选择元件，拖动或用方向键移动它们。</p>\n"
        "<h2>菜单</h2>\n");
    for (const QAction* top : menuBar()->actions()) {
        if (!top->menu()) continue;
        html += QStringLiteral("<h3>") + escaped(top->text()) + QStringLiteral("</h3>\n");
        listMenu(top->menu(), html);
    }
    html += QStringLiteral("</body></html>\n");
    return html;
}

QString TForm1::HelpFile() const {
    // The help page of the current folder wins, as the old viewer looked
    // there first; otherwise the one beside the program.
    const QString name = QStringLiteral("help.hlp");
    if (!cl::ResolveHelpFile(name).isEmpty()) return name;
    return ProgramFile(name);
}

void TForm1::N68Click() {
    const QString file = HelpFile();
    if (cl::ResolveHelpFile(file).isEmpty()) {
        // Best effort: a folder we cannot write to leaves the page missing,
        // which OpenHelp then reports.
        QSaveFile page(ProgramFile(QStringLiteral("help.html")));
        if (page.open(QIODevice::WriteOnly)) {
            page.write(HelpPage().toUtf8());
            page.commit();
        }
    }
    cl::OpenHelp(file);
}
