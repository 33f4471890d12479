// Stand-ins for what the class library kept as objects of their own (a
// font, a list of texts, the rows of a list view, header sections and status
// panels, a picture, a field, a menu's root item, tree nodes): each reads
// its owner when asked, so it never outlives what it reads.
#pragma once

#include <QAbstractButton>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPointer>
#include <QStatusBar>
#include <QStringList>
#include <QTreeWidget>
#include <QWidget>
#include <algorithm>
#include <functional>

#include "classlib/data/ttable.h"
#include "wizard/automation.h"

namespace wizard::automation {

class FontObject : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ name WRITE setName)
    Q_PROPERTY(int Size READ size WRITE setSize)
    Q_PROPERTY(bool Bold READ bold)
    Q_PROPERTY(bool Italic READ italic)
public:
    explicit FontObject(QWidget* w) : w_(w) { setProperty("automationClass", QStringLiteral("TFont")); }
    QString name() const { return w_ ? w_->font().family() : QString(); }
    void setName(const QString& n) {
        if (!w_) return;
        QFont f = w_->font();
        f.setFamily(n);
        w_->setFont(f);
    }
    int size() const { return w_ ? w_->font().pointSize() : 0; }
    void setSize(int s) {
        if (!w_ || s <= 0) return;
        QFont f = w_->font();
        f.setPointSize(s);
        w_->setFont(f);
    }
    bool bold() const { return w_ && w_->font().bold(); }
    bool italic() const { return w_ && w_->font().italic(); }

private:
    QPointer<QWidget> w_;
};

// A list of texts read through its owner when asked (the items of a list
// or combo box, the tabs of a tab bar, a memo's lines, a list item's
// columns), so it never outlives what it reads.
class StringsObject : public QObject {
    Q_OBJECT
public:
    StringsObject(QObject* source, std::function<QStringList(QObject*)> read)
        : source_(source), read_(std::move(read)) {
        setProperty("automationClass", QStringLiteral("TStrings"));
    }
    QStringList items() const { return source_ ? read_(source_.data()) : QStringList{}; }
    int count() const { return static_cast<int>(items().size()); }
    QString at(int i) const {
        const QStringList l = items();
        return i >= 0 && i < l.size() ? l[i] : QString();
    }

private:
    QPointer<QObject> source_;
    std::function<QStringList(QObject*)> read_;
};

// The rows of a list view (TListItems, index empty) or one of them
// (TListItem), held by model index so a removed row reads as gone.
class ListItemObject : public QObject {
    Q_OBJECT
public:
    ListItemObject(QListView* v, const QModelIndex& i, bool all) : v_(v), i_(i), all_(all) {
        setProperty("automationClass", all ? QStringLiteral("TListItems") : QStringLiteral("TListItem"));
    }
    QListView* view() const { return v_; }
    QModelIndex index() const { return v_ && i_.isValid() ? QModelIndex(i_) : QModelIndex(); }
    int count() const { return v_ && v_->model() ? v_->model()->rowCount(v_->rootIndex()) : 0; }

private:
    QPointer<QListView> v_;
    QPersistentModelIndex i_;
    bool all_;
};

// A collection (TCollection) of header sections or status panels, and one
// item of it (THeaderSection, TStatusPanel) by position.
class CollectionObject : public QObject {
    Q_OBJECT
public:
    CollectionObject(QWidget* owner, int item) : owner_(owner), item_(item) {
        const bool header = qobject_cast<QHeaderView*>(owner) != nullptr;
        setProperty("automationClass", item < 0 ? (header ? QStringLiteral("THeaderSections") : QStringLiteral("TStatusPanels"))
                                                : (header ? QStringLiteral("THeaderSection") : QStringLiteral("TStatusPanel")));
    }
    QWidget* owner() const { return owner_; }
    int item() const { return item_; }
    // Status panels: the bar's own widgets, or its message as one panel.
    static QList<QWidget*> panels(QStatusBar* bar) {
        QList<QWidget*> out;
        for (QObject* c : bar->children())
            if (auto* w = qobject_cast<QWidget*>(c);
                w && !w->isWindow() && !w->inherits("QSizeGrip") && !w->objectName().startsWith(QLatin1String("qt_")))
                out << w;
        return out;
    }
    int count() const {
        if (auto* h = qobject_cast<QHeaderView*>(owner_.data())) return h->count();
        if (auto* b = qobject_cast<QStatusBar*>(owner_.data())) return std::max<int>(1, static_cast<int>(panels(b).size()));
        return 0;
    }

private:
    QPointer<QWidget> owner_;
    int item_;
};

// The picture of an image or the glyph of a button (TPicture, TBitmap).
class PictureObject : public QObject {
    Q_OBJECT
public:
    PictureObject(QWidget* w, bool bitmap) : w_(w) {
        setProperty("automationClass", bitmap ? QStringLiteral("TBitmap") : QStringLiteral("TPicture"));
    }
    QWidget* widget() const { return w_; }
    QPixmap pixmap() const {
        if (auto* l = qobject_cast<QLabel*>(w_.data())) return l->pixmap();
        if (auto* b = qobject_cast<QAbstractButton*>(w_.data()); b && !b->icon().isNull())
            return b->icon().pixmap(b->iconSize());
        return {};
    }

private:
    QPointer<QWidget> w_;
};

// A field of a table component (TField).
class FieldObject : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString FieldName READ fieldName)
    Q_PROPERTY(QString AsString READ asString)
    Q_PROPERTY(int Size READ size)
public:
    FieldObject(TableComponent* t, int i) : t_(t), i_(i) { setProperty("automationClass", QStringLiteral("TField")); }
    QString fieldName() const { return field() ? field()->FieldName() : QString(); }
    QString asString() const { return field() ? field()->AsString() : QString(); }
    int size() const { return field() ? field()->Size() : 0; }

private:
    cl::TField* field() const {
        cl::TTable* t = t_ ? t_->table() : nullptr;
        return t && t->Active() && i_ < t->FieldCount() ? &t->Fields(i_) : nullptr;
    }
    QPointer<TableComponent> t_;
    int i_;
};

// The items of a menu bar or popup menu, as the root item of the menu.
class MenuRootObject : public QObject {
    Q_OBJECT
public:
    explicit MenuRootObject(QWidget* menu) : menu_(menu) { setProperty("automationClass", QStringLiteral("TMenuItem")); }
    QWidget* menu() const { return menu_; }

private:
    QPointer<QWidget> menu_;
};

// A node of a tree view, held by its model index so a removed node reads as
// gone instead of dangling; the tree's nodes as a whole when the index is
// empty.
class TreeNodeObject : public QObject {
    Q_OBJECT
public:
    TreeNodeObject(QTreeWidget* t, const QModelIndex& i, bool all) : t_(t), i_(i), all_(all) {
        setProperty("automationClass", all ? QStringLiteral("TTreeNodes") : QStringLiteral("TTreeNode"));
    }
    QTreeWidget* tree() const { return t_; }
    QTreeWidgetItem* item() const { return t_ && i_.isValid() ? t_->itemFromIndex(i_) : nullptr; }
    bool all() const { return all_; }
    // Every node in display order (the whole list's Item(i)).
    static void walk(QTreeWidgetItem* it, QList<QTreeWidgetItem*>& out) {
        out << it;
        for (int c = 0; c < it->childCount(); ++c) walk(it->child(c), out);
    }
    QList<QTreeWidgetItem*> nodes() const {
        QList<QTreeWidgetItem*> out;
        if (all_ && t_)
            for (int i = 0; i < t_->topLevelItemCount(); ++i) walk(t_->topLevelItem(i), out);
        else if (QTreeWidgetItem* it = item())
            for (int c = 0; c < it->childCount(); ++c) out << it->child(c);
        return out;
    }

private:
    QPointer<QTreeWidget> t_;
    QPersistentModelIndex i_;
    bool all_;
};

}  // namespace wizard::automation
