// The class library's component model read from Qt objects: who owns
// what, a control's children and text, and the checks every member call
// makes of its arguments.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>

#include "wizard/automation_internal.h"

namespace wizard::automation {

QWidget* widgetOf(QObject* o) { return qobject_cast<QWidget*>(o); }

// A form is a window widget. Menus are excluded even though they are windows.
bool isForm(const QObject* o) {
    auto* w = qobject_cast<const QWidget*>(o);
    return w && w->isWindow() && !qobject_cast<const QMenu*>(o);
}

// The application owns the top-level forms, skipping names that begin with qt_. A form owns every
// named descendant at any depth, so a control inside a group box belongs directly to the form. Any
// other object owns nothing.
QList<QObject*> ownedComponents(QObject* o) {
    QList<QObject*> out;
    if (o == qApp) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (isForm(w) && !w->objectName().startsWith(QLatin1String("qt_"))) out << w;
        return out;
    }
    if (!isForm(o)) return out;
    for (QObject* c : o->findChildren<QObject*>()) {
        const QString n = c->objectName();
        if (!n.isEmpty() && !n.startsWith(QLatin1String("qt_"))) out << c;
    }
    return out;
}

// Mirrors ownedComponents. Forms belong to the application, other objects to their nearest form
// ancestor, and the application to nothing. An object with no form ancestor gets null.
QObject* ownerOf(QObject* o) {
    if (o == qApp) return nullptr;
    if (isForm(o)) return qApp;
    for (QObject* p = o->parent(); p; p = p->parent())
        if (isForm(p)) return p;
    return nullptr;
}

// Only direct widget children count, unlike ownedComponents. Windows and qt_ names are skipped,
// but unnamed widgets are kept.
QList<QWidget*> childControls(QObject* o) {
    QList<QWidget*> out;
    auto* w = widgetOf(o);
    if (!w) return out;
    for (QObject* c : w->children())
        if (auto* cw = qobject_cast<QWidget*>(c); cw && !cw->isWindow() && !cw->objectName().startsWith(QLatin1String("qt_")))
            out << cw;
    return out;
}

QString textOf(QObject* o) {
    // The first matching cast wins, so order matters. For example, a window that is a QLabel gives
    // its label text, not its window title.
    if (auto* l = qobject_cast<QLabel*>(o)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(o)) return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(o)) return e->text();
    if (auto* c = qobject_cast<QComboBox*>(o)) return c->currentText();
    if (auto* m = qobject_cast<QPlainTextEdit*>(o)) return m->toPlainText();
    if (auto* t = qobject_cast<QTextEdit*>(o)) return t->toPlainText();
    if (auto* g = qobject_cast<QGroupBox*>(o)) return g->title();
    if (auto* a = qobject_cast<QAction*>(o)) return a->text();
    if (auto* w = widgetOf(o); w && w->isWindow()) return w->windowTitle();
    return {};
}

// A visible header counts as one fixed row; a hidden one counts as none. fixedCols does the same
// with the vertical header.
int fixedRows(QTableView* g) { return g->horizontalHeader()->isVisible() ? 1 : 0; }
int fixedCols(QTableView* g) { return g->verticalHeader()->isVisible() ? 1 : 0; }

bool isMenu(const QObject* o) { return qobject_cast<const QMenuBar*>(o) || qobject_cast<const QMenu*>(o); }

// Returns one string per entry for list, combo and tab widgets, and one per line for text editors.
QStringList widgetItems(QObject* o) {
    QStringList out;
    if (auto* l = qobject_cast<QListWidget*>(o))
        for (int i = 0; i < l->count(); ++i) out << l->item(i)->text();
    else if (auto* c = qobject_cast<QComboBox*>(o))
        for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
    else if (auto* t = qobject_cast<QTabBar*>(o))
        for (int i = 0; i < t->count(); ++i) out << t->tabText(i);
    else if (auto* tw = qobject_cast<QTabWidget*>(o))
        for (int i = 0; i < tw->count(); ++i) out << tw->tabText(i);
    else if (auto* m = qobject_cast<QPlainTextEdit*>(o))
        out = m->toPlainText().split(QLatin1Char('\n'));
    else if (auto* te = qobject_cast<QTextEdit*>(o))
        out = te->toPlainText().split(QLatin1Char('\n'));
    // Splitting an empty editor yields one empty string, which is cleared here so the editor has
    // no lines. Text "a\n" still gives two entries, "a" and "".
    if ((qobject_cast<QPlainTextEdit*>(o) || qobject_cast<QTextEdit*>(o)) && out == QStringList{QString()}) out.clear();
    return out;
}

QString rectText(const QRect& r) {
    // QRect's right() and bottom() are inclusive, hence the +1. A 10x20 rect at the origin gives
    // "0,0,10,20".
    return QStringLiteral("%1,%2,%3,%4").arg(r.left()).arg(r.top()).arg(r.right() + 1).arg(r.bottom() + 1);
}

QString alignmentName(Qt::Alignment a) {
    // The right bit is tested first. Anything with neither the right nor the horizontal-centre bit
    // reads as left-justified.
    if (a & Qt::AlignRight) return QStringLiteral("taRightJustify");
    if (a & Qt::AlignHCenter) return QStringLiteral("taCenter");
    return QStringLiteral("taLeftJustify");
}

DispFailure gone() { return DispFailure(DispError::Exception, QStringLiteral("The object no longer exists")); }

int MemberCall::intArg(int i) const {
    // A missing argument is BadParamCount. A non-numeric one is TypeMismatch, reported 1-based: i
    // = 0 is named "Argument 1".
    if (i >= args.size()) throw DispFailure(DispError::BadParamCount, QStringLiteral("Missing argument"));
    bool ok = false;
    const int n = args[i].toInt(&ok);
    if (!ok) throw DispFailure(DispError::TypeMismatch, QStringLiteral("Argument %1 must be a number").arg(i + 1));
    return n;
}

QString MemberCall::textArg(int i) const {
    // No type check is made; whatever the argument holds is converted with toString().
    if (i >= args.size()) throw DispFailure(DispError::BadParamCount, QStringLiteral("Missing argument"));
    return args[i].toString();
}

}  // namespace wizard::automation
