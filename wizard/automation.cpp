/*
 * Exposes Qt widgets, and small helper objects made on demand, to automation clients under the
 * class names and member names of a class library, by name and by numeric dispatch identifier.
 * ClassOf maps each QObject to such a class name, ClassAncestry walks classParents up to TObject,
 * and the TClassMap picks the most derived registered wrapper class for that chain. Registry hands
 * out numeric handles for Wrapper objects. A Wrapper turns a name into an identifier with Lookup,
 * and Invoke routes by identifier range to readPublished/writePublished, to owned components, to
 * invokeAutomated for public Qt methods, or to invokeOwn and invokeClassMember for the fixed
 * members table. Object values come back as WrappedRef handles, each a new registry entry that
 * lives until Release, and helper objects are owned by the wrapper that returns them.
 */
#include "wizard/automation.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMetaEnum>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QPixmap>
#include <QImage>
#include <QIcon>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeView>
#include <QTreeWidget>
#include <QWidget>
#include <functional>

#include "classlib/data/ttable.h"

namespace wizard::automation {

namespace {

// Stand-ins for values the class library kept as objects of their own.
class FontObject : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ name WRITE setName)
    Q_PROPERTY(int Size READ size WRITE setSize)
    Q_PROPERTY(bool Bold READ bold)
    Q_PROPERTY(bool Italic READ italic)
public:
    // Setting automationClass makes ClassOf report TFont before any other test; every property
    // reads the widget's current font, so later font changes show through this object.
    explicit FontObject(QWidget* w) : w_(w) { setProperty("automationClass", QStringLiteral("TFont")); }
    QString name() const { return w_ ? w_->font().family() : QString(); }
    void setName(const QString& n) {
        if (!w_) return;
        QFont f = w_->font();
        f.setFamily(n);
        w_->setFont(f);
    }
    // QFont reports -1 as the point size of a font whose size was given in pixels.
    int size() const { return w_ ? w_->font().pointSize() : 0; }
    // Zero or negative sizes are ignored rather than passed to QFont.
    void setSize(int s) {
        if (!w_ || s <= 0) return;
        QFont f = w_->font();
        f.setPointSize(s);
        w_->setFont(f);
    }
    bool bold() const { return w_ && w_->font().bold(); }
    bool italic() const { return w_ && w_->font().italic(); }

private:
    // Becomes null when the widget is destroyed, after which the getters return empty, 0 or false
    // and the setters do nothing.
    QPointer<QWidget> w_;
};

// A list of texts read through its owner when asked (the items of a list
// or combo box, the tabs of a tab bar, a memo's lines, a list item's
// columns), so it never outlives what it reads.
class StringsObject : public QObject {
    Q_OBJECT
public:
    // The read function runs on every access, so Count and each string always reflect the source
    // as it is now.
    StringsObject(QObject* source, std::function<QStringList(QObject*)> read)
        : source_(source), read_(std::move(read)) {
        setProperty("automationClass", QStringLiteral("TStrings"));
    }
    // Once the source object is gone this reads as an empty list.
    QStringList items() const { return source_ ? read_(source_.data()) : QStringList{}; }
    int count() const { return static_cast<int>(items().size()); }
    QString at(int i) const {
        const QStringList l = items();
        // An index out of range gives an empty string, not an error; readPublished checks Count
        // itself where it needs BadIndex.
        return i >= 0 && i < l.size() ? l[i] : QString();
    }

private:
    QPointer<QObject> source_;
    std::function<QStringList(QObject*)> read_;
};

// Collects the texts of a list widget, combo box, tab bar or tab widget, or the lines of a plain
// or rich text editor; other objects give an empty list.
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
    // Splitting empty text yields one empty string, so an empty editor would count one line;
    // clearing it makes Count 0. Text "a\nb" still gives two lines, "a" and "b".
    if ((qobject_cast<QPlainTextEdit*>(o) || qobject_cast<QTextEdit*>(o)) && out == QStringList{QString()}) out.clear();
    return out;
}

// The rows of a list view (TListItems, index empty) or one of them
// (TListItem), held by model index so a removed row reads as gone.
class ListItemObject : public QObject {
    Q_OBJECT
public:
    // With all set it stands for every row of the view; otherwise for the single row at i.
    ListItemObject(QListView* v, const QModelIndex& i, bool all) : v_(v), i_(i), all_(all) {
        setProperty("automationClass", all ? QStringLiteral("TListItems") : QStringLiteral("TListItem"));
    }
    QListView* view() const { return v_; }
    // The persistent index turns invalid when its row is removed, so a deleted item reads as an
    // invalid index here.
    QModelIndex index() const { return v_ && i_.isValid() ? QModelIndex(i_) : QModelIndex(); }
    // Counts rows under the view's root index, the same parent Item(i) uses to build row indexes.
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
    // A negative item makes this the collection itself; zero or more names one member by position.
    // A header view yields the header classes, any other owner the status panel classes.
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
        // A bar with no panel widgets still counts one panel, which stands for its message: two
        // labels give 2, none gives 1.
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
    // bitmap only changes the reported class, TBitmap rather than TPicture; the pixel data is read
    // from the widget each time.
    PictureObject(QWidget* w, bool bitmap) : w_(w) {
        setProperty("automationClass", bitmap ? QStringLiteral("TBitmap") : QStringLiteral("TPicture"));
    }
    QWidget* widget() const { return w_; }
    // A label's own pixmap, or a button's icon rendered at the button's icon size; anything else
    // gives a null pixmap.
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
    // i is a field position within the table; callers check it is not negative before making one.
    FieldObject(TableComponent* t, int i) : t_(t), i_(i) { setProperty("automationClass", QStringLiteral("TField")); }
    QString fieldName() const { return field() ? field()->FieldName() : QString(); }
    QString asString() const { return field() ? field()->AsString() : QString(); }
    int size() const { return field() ? field()->Size() : 0; }

private:
    // Null once the component is gone, when it holds no table, when the table is closed, or when i
    // is past the current field count, so a closed table reads as empty values.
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
    // Wraps a menu bar or popup menu as a menu item, so Items and Count read the menu's actions
    // like those of any submenu item.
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
    // With all set it stands for the whole tree (TTreeNodes); otherwise for the node at i.
    TreeNodeObject(QTreeWidget* t, const QModelIndex& i, bool all) : t_(t), i_(i), all_(all) {
        setProperty("automationClass", all ? QStringLiteral("TTreeNodes") : QStringLiteral("TTreeNode"));
    }
    QTreeWidget* tree() const { return t_; }
    // Null when the tree or the node is gone, because the persistent index is then invalid.
    QTreeWidgetItem* item() const { return t_ && i_.isValid() ? t_->itemFromIndex(i_) : nullptr; }
    bool all() const { return all_; }
    // Every node in display order (the whole list's Item(i)).
    static void walk(QTreeWidgetItem* it, QList<QTreeWidgetItem*>& out) {
        out << it;
        for (int c = 0; c < it->childCount(); ++c) walk(it->child(c), out);
    }
    // For the whole tree, every node in preorder; for one node, only its direct children, which is
    // what Count and Item(i) see.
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

// Maps each known class to its parent; ClassAncestry treats any class not listed here as a direct
// child of TObject.
const QHash<QString, QString>& classParents() {
    static const QHash<QString, QString> p{
        {"TPersistent", "TObject"},          {"TComponent", "TPersistent"},
        {"TControl", "TComponent"},          {"TWinControl", "TControl"},
        {"TGraphicControl", "TControl"},     {"TCustomControl", "TWinControl"},
        {"TCustomLabel", "TGraphicControl"}, {"TLabel", "TCustomLabel"},
        {"TBevel", "TGraphicControl"},       {"TScrollingWinControl", "TWinControl"},
        {"TCustomForm", "TScrollingWinControl"}, {"TForm", "TCustomForm"},
        {"TButtonControl", "TWinControl"},   {"TButton", "TButtonControl"},
        {"TCustomCheckBox", "TButtonControl"}, {"TCheckBox", "TCustomCheckBox"},
        {"TRadioButton", "TButtonControl"},  {"TCustomEdit", "TWinControl"},
        {"TEdit", "TCustomEdit"},            {"TCustomMemo", "TCustomEdit"},
        {"TMemo", "TCustomMemo"},            {"TCustomComboBox", "TWinControl"},
        {"TComboBox", "TCustomComboBox"},    {"TCustomListBox", "TWinControl"},
        {"TListBox", "TCustomListBox"},      {"TCheckListBox", "TCustomListBox"},
        {"TCustomGrid", "TWinControl"},      {"TDrawGrid", "TCustomGrid"},
        {"TStringGrid", "TDrawGrid"},        {"TCustomDBGrid", "TCustomGrid"},
        {"TDBGrid", "TCustomDBGrid"},        {"TCustomTabControl", "TWinControl"},
        {"TPageControl", "TCustomTabControl"}, {"TTabSheet", "TWinControl"},
        {"TNotebook", "TCustomControl"},     {"TPage", "TCustomControl"},
        {"TCustomTreeView", "TWinControl"},  {"TTreeView", "TCustomTreeView"},
        {"TCustomGroupBox", "TCustomControl"}, {"TGroupBox", "TCustomGroupBox"},
        {"TScrollBar", "TWinControl"},       {"TProgressBar", "TWinControl"},
        {"TStatusBar", "TWinControl"},       {"TTabSet", "TCustomControl"},
        {"TTreeNodes", "TPersistent"},       {"TTreeNode", "TPersistent"},
        {"TMenu", "TComponent"},             {"TMainMenu", "TMenu"},
        {"TPopupMenu", "TMenu"},             {"TMenuItem", "TComponent"},
        {"TApplication", "TComponent"},      {"TStrings", "TPersistent"},
        {"TGraphicsObject", "TPersistent"},  {"TFont", "TGraphicsObject"},
        {"TDataSet", "TComponent"},          {"TBDEDataSet", "TDataSet"},
        {"TDBDataSet", "TBDEDataSet"},       {"TTable", "TDBDataSet"},
        {"TField", "TComponent"},            {"TCollection", "TPersistent"},
        {"TCollectionItem", "TPersistent"},  {"THeaderSections", "TCollection"},
        {"THeaderSection", "TCollectionItem"}, {"TStatusPanels", "TCollection"},
        {"TStatusPanel", "TCollectionItem"}, {"THeaderControl", "TWinControl"},
        {"TCustomListView", "TWinControl"},  {"TListView", "TCustomListView"},
        {"TListItems", "TPersistent"},       {"TListItem", "TPersistent"},
        {"TGraphic", "TPersistent"},         {"TBitmap", "TGraphic"},
        {"TPicture", "TPersistent"},         {"TImage", "TGraphicControl"},
        {"TDBImage", "TCustomControl"},      {"TDBText", "TCustomLabel"},
        {"TDBMemo", "TCustomMemo"},          {"TCustomRichEdit", "TCustomMemo"},
        {"TDBRichEdit", "TCustomRichEdit"},  {"TCustomRadioGroup", "TCustomGroupBox"},
        {"TRadioGroup", "TCustomRadioGroup"}, {"TDBRadioGroup", "TCustomRadioGroup"},
    };
    return p;
}

// Maps each wrapper class to its parent wrapper; TIObjectDispatch has no entry, which ends
// WrapperAncestry.
const QHash<QString, QString>& wrapperParents() {
    static const QHash<QString, QString> p{
        {"TIComponentDispatch", "TIObjectDispatch"},
        {"TIControlDispatch", "TIComponentDispatch"},
        {"TIWinControlDispatch", "TIControlDispatch"},
        {"TIApplicationDispatch", "TIComponentDispatch"},
        {"TICollectionItemDispatch", "TIObjectDispatch"},
        {"TICollectionDispatch", "TIObjectDispatch"},
        {"TITabSheetDispatch", "TIWinControlDispatch"},
        {"TICustomTabControlDispatch", "TIWinControlDispatch"},
        {"TICustomTreeViewDispatch", "TIWinControlDispatch"},
        {"TITreeNodesDispatch", "TIObjectDispatch"},
        {"TITreeNodeDispatch", "TIObjectDispatch"},
        {"TICustomListViewDispatch", "TIWinControlDispatch"},
        {"TIListItemDispatch", "TIObjectDispatch"},
        {"TIListItemsDispatch", "TIObjectDispatch"},
        {"TIHeaderSectionDispatch", "TICollectionItemDispatch"},
        {"TIStatusPanelDispatch", "TICollectionItemDispatch"},
        {"TICustomGridDispatch", "TIWinControlDispatch"},
        {"TIStringGridDispatch", "TICustomGridDispatch"},
        {"TIMenuDispatch", "TIComponentDispatch"},
        {"TIMenuItemDispatch", "TIComponentDispatch"},
        {"TICustomListboxDispatch", "TIWinControlDispatch"},
        {"TICheckListBoxDispatch", "TICustomListboxDispatch"},
        {"TITabSetDispatch", "TIWinControlDispatch"},
        {"TIStringsDispatch", "TIObjectDispatch"},
        {"TIPictureDispatch", "TIObjectDispatch"},
        {"TIGraphicDispatch", "TIObjectDispatch"},
        {"TIBitmapDispatch", "TIGraphicDispatch"},
        {"TIDBDataSetDispatch", "TIComponentDispatch"},
        {"TIDBRadioGroupDispatch", "TIWinControlDispatch"},
        {"TIDBTextDispatch", "TIControlDispatch"},
        {"TIDBGridDispatch", "TICustomGridDispatch"},
        {"TIDBMemoDispatch", "TIWinControlDispatch"},
        {"TIDBRichEditDispatch", "TIDBMemoDispatch"},
        {"TIDBImageDispatch", "TIWinControlDispatch"},
    };
    return p;
}

// Identifiers repeat between wrappers (13 is Enabled on TIControlDispatch but Handle on
// TIApplicationDispatch), so an id only means something together with a wrapper chain. args uses
// the letters of argCode: i int, b bool, d double, s string.
struct Member {
    const char* wrapper;
    const char* name;
    int id;
    const char* args = "";  // argument types, as listed to clients
};

// The wrappers' own members with their dispatch identifiers.
const std::vector<Member>& members() {
    // All these identifiers lie below kAutoBase, so Invoke sends them to invokeOwn.
    static const std::vector<Member> m{
        {"TIObjectDispatch", "ClassName", 1}, {"TIObjectDispatch", "GetProperty", 2, "s"},
        {"TIObjectDispatch", "GetObject", 3, "s"}, {"TIObjectDispatch", "GetProperties", 4},
        {"TIObjectDispatch", "GetObjects", 5}, {"TIObjectDispatch", "InheritsFrom", 6, "s"},
        {"TIComponentDispatch", "Components", 7, "i"}, {"TIComponentDispatch", "ComponentCount", 8},
        {"TIComponentDispatch", "ComponentIndex", 9}, {"TIComponentDispatch", "DesignInfo", 10},
        {"TIComponentDispatch", "Owner", 11}, {"TIComponentDispatch", "FindComponent", 12, "s"},
        {"TIControlDispatch", "Enabled", 13}, {"TIControlDispatch", "Parent", 14},
        {"TIControlDispatch", "Text", 15}, {"TIControlDispatch", "GetClickCode", 16, "ib"},
        {"TIWinControlDispatch", "Handle", 17}, {"TIWinControlDispatch", "Controls", 18, "i"},
        {"TIWinControlDispatch", "ControlCount", 19}, {"TIWinControlDispatch", "Visible", 20},
        {"TIWinControlDispatch", "ControlAtPos", 21, "ii"},
        {"TIApplicationDispatch", "Handle", 13}, {"TIApplicationDispatch", "MainForm", 14},
        {"TIApplicationDispatch", "ExeName", 15}, {"TIApplicationDispatch", "GetDispFromHandle", 16, "i"},
        {"TICollectionItemDispatch", "Index", 7},
        {"TICollectionDispatch", "Count", 7}, {"TICollectionDispatch", "Items", 8, "i"},
        {"TITabSheetDispatch", "TabIndex", 22},
        {"TICustomTabControlDispatch", "ItemRect", 22, "i"}, {"TICustomTabControlDispatch", "Tabs", 23},
        {"TICustomTreeViewDispatch", "Selected", 22},
        {"TITreeNodesDispatch", "Item", 7, "i"}, {"TITreeNodesDispatch", "Count", 8},
        {"TITreeNodeDispatch", "Item", 7, "i"}, {"TITreeNodeDispatch", "Count", 8},
        {"TITreeNodeDispatch", "Text", 9}, {"TITreeNodeDispatch", "SelectedIndex", 10},
        {"TITreeNodeDispatch", "Selected", 11}, {"TITreeNodeDispatch", "Expanded", 12},
        {"TITreeNodeDispatch", "HasChildren", 13}, {"TITreeNodeDispatch", "IsVisible", 14},
        {"TITreeNodeDispatch", "Index", 15}, {"TITreeNodeDispatch", "Focused", 16},
        {"TITreeNodeDispatch", "Level", 17},
        {"TIListItemDispatch", "SubItems", 7}, {"TIListItemDispatch", "Caption", 8},
        {"TIListItemDispatch", "Index", 9}, {"TIListItemDispatch", "Selected", 10},
        {"TIListItemDispatch", "Left", 11}, {"TIListItemDispatch", "Top", 12},
        {"TIListItemsDispatch", "Item", 7, "i"}, {"TIListItemsDispatch", "Count", 8},
        {"TIHeaderSectionDispatch", "Alignment", 8}, {"TIHeaderSectionDispatch", "AllowClick", 9},
        {"TIHeaderSectionDispatch", "MaxWidth", 10}, {"TIHeaderSectionDispatch", "MinWidth", 11},
        {"TIHeaderSectionDispatch", "Style", 12}, {"TIHeaderSectionDispatch", "Text", 13},
        {"TIHeaderSectionDispatch", "Width", 14},
        {"TIStatusPanelDispatch", "Alignment", 8}, {"TIStatusPanelDispatch", "Style", 9},
        {"TIStatusPanelDispatch", "Text", 10}, {"TIStatusPanelDispatch", "Width", 11},
        {"TICustomGridDispatch", "Row", 22}, {"TICustomGridDispatch", "Col", 23},
        {"TICustomGridDispatch", "FixedRows", 24}, {"TICustomGridDispatch", "FixedCols", 25},
        {"TICustomGridDispatch", "RowCount", 26}, {"TICustomGridDispatch", "ColCount", 27},
        {"TICustomGridDispatch", "CellRect", 28, "ii"},
        {"TIStringGridDispatch", "Cells", 29, "ii"},
        {"TIMenuDispatch", "Handle", 13}, {"TIMenuDispatch", "FindItem", 14, "i"},
        {"TIMenuItemDispatch", "Handle", 13}, {"TIMenuItemDispatch", "MenuItemIndex", 14},
        {"TIMenuItemDispatch", "Count", 15}, {"TIMenuItemDispatch", "Items", 16, "i"},
        {"TIMenuItemDispatch", "Command", 17}, {"TIMenuItemDispatch", "Parent", 18},
        {"TICheckListBoxDispatch", "Checked", 22, "i"}, {"TICheckListBoxDispatch", "State", 23, "i"},
        {"TITabSetDispatch", "FirstIndex", 22}, {"TITabSetDispatch", "ItemRect", 23, "i"},
        {"TIStringsDispatch", "Strings", 7, "i"}, {"TIStringsDispatch", "Count", 8},
        {"TIStringsDispatch", "Objects", 9, "i"},
        {"TIPictureDispatch", "Bitmap", 7}, {"TIPictureDispatch", "Graphic", 8},
        {"TIPictureDispatch", "Height", 9}, {"TIPictureDispatch", "Icon", 10},
        {"TIPictureDispatch", "Width", 11},
        {"TIGraphicDispatch", "Modified", 7}, {"TIGraphicDispatch", "Transparent", 8},
        {"TIBitmapDispatch", "HandleType", 9}, {"TIBitmapDispatch", "Height", 10},
        {"TIBitmapDispatch", "Monochrome", 11}, {"TIBitmapDispatch", "TransparentColor", 12},
        {"TIBitmapDispatch", "Width", 13},
        {"TIDBDataSetDispatch", "FieldCount", 13}, {"TIDBDataSetDispatch", "Fields", 14, "i"},
        {"TIDBDataSetDispatch", "State", 15},
        {"TIDBRadioGroupDispatch", "ItemIndex", 22},
        {"TIDBTextDispatch", "Caption", 17},
        {"TIDBGridDispatch", "ColAsString", 29, "i"}, {"TIDBGridDispatch", "SelectedIndex", 30},
        {"TIDBMemoDispatch", "Lines", 22},
        {"TIDBImageDispatch", "Picture", 22},
    };
    return m;
}

QWidget* widgetOf(QObject* o) { return qobject_cast<QWidget*>(o); }

// Popup menus are windows in Qt, so they are excluded here and are never treated as forms.
bool isForm(const QObject* o) {
    auto* w = qobject_cast<const QWidget*>(o);
    return w && w->isWindow() && !qobject_cast<const QMenu*>(o);
}

// Components owned: the application owns its windows, a window every named
// object inside it; controls own none.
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

// A form belongs to the application; anything else to its nearest ancestor that is a form. Objects
// with no such ancestor, such as the helper objects above, have no owner.
QObject* ownerOf(QObject* o) {
    if (o == qApp) return nullptr;
    if (isForm(o)) return qApp;
    for (QObject* p = o->parent(); p; p = p->parent())
        if (isForm(p)) return p;
    return nullptr;
}

// Only direct child widgets that are not windows and not Qt internals, in child order; non-widgets
// have none.
QList<QWidget*> childControls(QObject* o) {
    QList<QWidget*> out;
    auto* w = widgetOf(o);
    if (!w) return out;
    for (QObject* c : w->children())
        if (auto* cw = qobject_cast<QWidget*>(c); cw && !cw->isWindow() && !cw->objectName().startsWith(QLatin1String("qt_")))
            out << cw;
    return out;
}

// The first matching type wins, so a button's text is read before the window title; other windows
// give their title and everything else an empty string.
QString textOf(QObject* o) {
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

// A visible header counts as one fixed row or column, as in a grid whose first row holds titles.
// Row and column numbers given to clients are model indexes plus these offsets: with the header
// shown, model row 0 is Row 1.
int fixedRows(QTableView* g) { return g->horizontalHeader()->isVisible() ? 1 : 0; }
int fixedCols(QTableView* g) { return g->verticalHeader()->isVisible() ? 1 : 0; }

// Starts past QObject's own methods and keeps public slots and invokable methods, leaving signals
// out; their order here fixes the identifiers kAutoBase plus position.
QList<QMetaMethod> automatedMembers(const QObject* o) {
    QList<QMetaMethod> out;
    const QMetaObject* mo = o->metaObject();
    for (int i = QObject::staticMetaObject.methodCount(); i < mo->methodCount(); ++i) {
        QMetaMethod m = mo->method(i);
        if (m.access() == QMetaMethod::Public &&
            (m.methodType() == QMetaMethod::Slot || m.methodType() == QMetaMethod::Method))
            out << m;
    }
    return out;
}

// Published names the class library used, over Qt's properties.
enum class Alias { Name, Left, Top, Width, Height, Font, Caption, Items, Hint, Picture, Glyph, Sections, Panels, Tabs, Lines };
struct AliasDef {
    const char* name;
    Alias a;
};
// An entry's position i becomes the published identifier kPropBase + i, so reordering this table
// changes identifiers clients may hold.
const AliasDef kAliases[] = {{"Name", Alias::Name},         {"Left", Alias::Left},         {"Top", Alias::Top},
                             {"Width", Alias::Width},       {"Height", Alias::Height},     {"Font", Alias::Font},
                             {"Caption", Alias::Caption},   {"Items", Alias::Items},       {"Hint", Alias::Hint},
                             {"Picture", Alias::Picture},   {"Glyph", Alias::Glyph},       {"Sections", Alias::Sections},
                             {"Panels", Alias::Panels},     {"Tabs", Alias::Tabs},         {"Lines", Alias::Lines}};

bool isMenu(const QObject* o) { return qobject_cast<const QMenuBar*>(o) || qobject_cast<const QMenu*>(o); }

// Name applies only to real Qt objects, not to helper objects carrying automationClass. Picture
// and Glyph appear only while the label has a pixmap or the button an icon.
bool aliasApplies(Alias a, const QObject* o) {
    const bool widget = qobject_cast<const QWidget*>(o) != nullptr;
    switch (a) {
    case Alias::Name: return !o->property("automationClass").isValid();
    case Alias::Left: case Alias::Top: case Alias::Width: case Alias::Height:
    case Alias::Font: case Alias::Hint: return widget && !isMenu(o);
    case Alias::Caption:
        return qobject_cast<const QLabel*>(o) || qobject_cast<const QAbstractButton*>(o) ||
               qobject_cast<const QGroupBox*>(o) || qobject_cast<const QAction*>(o) || isForm(o);
    case Alias::Items:
        return qobject_cast<const QListView*>(o) || qobject_cast<const QComboBox*>(o) ||
               qobject_cast<const QTreeWidget*>(o) || isMenu(o);
    case Alias::Picture: {
        auto* l = qobject_cast<const QLabel*>(o);
        return l && !l->pixmap().isNull();
    }
    case Alias::Glyph: {
        auto* b = qobject_cast<const QAbstractButton*>(o);
        return b && !b->icon().isNull();
    }
    case Alias::Sections: return qobject_cast<const QHeaderView*>(o) != nullptr;
    case Alias::Panels: return qobject_cast<const QStatusBar*>(o) != nullptr;
    case Alias::Tabs: return qobject_cast<const QTabBar*>(o) != nullptr;
    case Alias::Lines: return qobject_cast<const QPlainTextEdit*>(o) || qobject_cast<const QTextEdit*>(o);
    }
    return false;
}

// The class of what a class-typed published property holds; "" for the
// other kinds.
QString aliasClass(Alias a, const QObject* o) {
    switch (a) {
    case Alias::Font: return QStringLiteral("TFont");
    case Alias::Items:
        if (qobject_cast<const QListWidget*>(o) || qobject_cast<const QComboBox*>(o)) return QStringLiteral("TStrings");
        if (qobject_cast<const QListView*>(o)) return QStringLiteral("TListItems");
        if (qobject_cast<const QTreeWidget*>(o)) return QStringLiteral("TTreeNodes");
        return QStringLiteral("TMenuItem");
    case Alias::Picture: return QStringLiteral("TPicture");
    case Alias::Glyph: return QStringLiteral("TBitmap");
    case Alias::Sections: return QStringLiteral("THeaderSections");
    case Alias::Panels: return QStringLiteral("TStatusPanels");
    case Alias::Tabs: case Alias::Lines: return QStringLiteral("TStrings");
    default: return {};
    }
}

// Type kind numbers of the class library's run-time type information.
enum TypeKind { tkUnknown = 0, tkInteger = 1, tkChar = 2, tkEnumeration = 3, tkFloat = 4, tkSet = 6, tkClass = 7,
                tkWChar = 9, tkLString = 10, tkVariant = 12, tkInt64 = 16 };

// Class-typed aliases are tkClass; Name, Caption and Hint are strings; the rest, the position and
// size aliases, are integers.
TypeKind aliasKind(Alias a, const QObject* o) {
    if (!aliasClass(a, o).isEmpty()) return tkClass;
    return a == Alias::Name || a == Alias::Caption || a == Alias::Hint ? tkLString : tkInteger;
}

// The kind of a Qt property; tkUnknown for a type automation does not carry.
TypeKind propertyKind(const QMetaProperty& p) {
    if (p.isFlagType()) return tkSet;
    if (p.isEnumType()) return tkEnumeration;
    switch (p.metaType().id()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::Short: case QMetaType::UShort: return tkInteger;
    case QMetaType::LongLong: case QMetaType::ULongLong: return tkInt64;
    case QMetaType::Bool: return tkEnumeration;
    case QMetaType::Double: case QMetaType::Float: return tkFloat;
    case QMetaType::QString: return tkLString;
    case QMetaType::QChar: return tkWChar;
    case QMetaType::QFont: return tkClass;
    case QMetaType::QVariant: return tkVariant;
    default: break;
    }
    if (p.metaType().flags() & QMetaType::PointerToQObject) return tkClass;
    return tkUnknown;
}

// Identifier ranges that Invoke tests from the top: published properties from kPropBase, owned
// components from kCompBase, automated methods from kAutoBase, and the fixed members table below
// that. Lookup stops automated methods before kCompBase, so at most 257 are reachable by name.
constexpr int kPropBase = 65535;
constexpr int kCompBase = 512;
constexpr int kAutoBase = 255;

// Process-wide map from object to handle, filled by HandleOf and trimmed when an object is
// destroyed.
QHash<QObject*, int>& handles() {
    static QHash<QObject*, int> h;
    return h;
}

}  // namespace

QString dispErrorName(DispError e) {
    switch (e) {
    case DispError::UnknownName: return QStringLiteral("DISP_E_UNKNOWNNAME");
    case DispError::BadIndex: return QStringLiteral("DISP_E_BADINDEX");
    case DispError::MemberNotFound: return QStringLiteral("DISP_E_MEMBERNOTFOUND");
    case DispError::TypeMismatch: return QStringLiteral("DISP_E_TYPEMISMATCH");
    case DispError::BadParamCount: return QStringLiteral("DISP_E_BADPARAMCOUNT");
    case DispError::ParamNotFound: return QStringLiteral("DISP_E_PARAMNOTFOUND");
    case DispError::ParamNotOptional: return QStringLiteral("DISP_E_PARAMNOTOPTIONAL");
    case DispError::NoNamedArgs: return QStringLiteral("DISP_E_NONAMEDARGS");
    case DispError::Exception: return QStringLiteral("DISP_E_EXCEPTION");
    case DispError::NotImpl: return QStringLiteral("E_NOTIMPL");
    }
    return {};
}

// Walks from cls up to TObject: TStringGrid gives TStringGrid, TDrawGrid, TCustomGrid,
// TWinControl, TControl, TComponent, TPersistent, TObject. An unknown TFoo gives TFoo, TObject; an
// empty name gives an empty list.
QStringList ClassAncestry(const QString& cls) {
    QStringList out;
    QString c = cls;
    while (!c.isEmpty()) {
        out << c;
        if (c == QLatin1String("TObject")) break;
        c = classParents().value(c, QStringLiteral("TObject"));
    }
    return out;
}

// An explicit automationClass property wins over everything else. After that the checks run from
// specific to general, so QTableWidget is tested before QTableView, QListWidget before QListView
// and QCheckBox before QAbstractButton; moving a general test earlier would hide the more specific
// class.
QString ClassOf(const QObject* o) {
    if (!o) return {};
    const QVariant own = o->property("automationClass");
    if (own.isValid()) return own.toString();
    if (o == qApp) return QStringLiteral("TApplication");
    if (isForm(o)) return QStringLiteral("TForm");
    auto in = [o](const char* c) { return o->inherits(c); };
    // A control bound to a field of a data set is the data-aware kind.
    if (o->property("DataField").isValid()) {
        if (auto* l = qobject_cast<const QLabel*>(o))
            return l->pixmap().isNull() ? QStringLiteral("TDBText") : QStringLiteral("TDBImage");
        if (in("QPlainTextEdit")) return QStringLiteral("TDBMemo");
        if (in("QTextEdit")) return QStringLiteral("TDBRichEdit");
        if (in("QGroupBox")) return QStringLiteral("TDBRadioGroup");
    }
    if (in("QHeaderView")) return QStringLiteral("THeaderControl");
    if (in("QTableWidget")) return QStringLiteral("TStringGrid");
    if (in("QTableView")) return QStringLiteral("TDBGrid");
    if (in("QTreeView")) return QStringLiteral("TTreeView");
    // A single checkable item is enough to make the whole list a check list box.
    if (auto* l = qobject_cast<const QListWidget*>(o)) {
        for (int i = 0; i < l->count(); ++i)
            if (l->item(i)->flags() & Qt::ItemIsUserCheckable) return QStringLiteral("TCheckListBox");
        return QStringLiteral("TListBox");
    }
    if (in("QListView")) return QStringLiteral("TListView");
    if (in("QComboBox")) return QStringLiteral("TComboBox");
    if (in("QLineEdit")) return QStringLiteral("TEdit");
    if (in("QPlainTextEdit") || in("QTextEdit")) return QStringLiteral("TMemo");
    if (in("QCheckBox")) return QStringLiteral("TCheckBox");
    if (in("QRadioButton")) return QStringLiteral("TRadioButton");
    if (in("QAbstractButton")) return QStringLiteral("TButton");
    if (auto* l = qobject_cast<const QLabel*>(o)) return l->pixmap().isNull() ? QStringLiteral("TLabel") : QStringLiteral("TImage");
    if (in("QScrollBar")) return QStringLiteral("TScrollBar");
    if (in("QProgressBar")) return QStringLiteral("TProgressBar");
    // Only radio buttons that are direct children make a group box a radio group.
    if (in("QGroupBox"))
        return o->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly).isEmpty() ? QStringLiteral("TGroupBox")
                                                                                                : QStringLiteral("TRadioGroup");
    if (in("QStatusBar")) return QStringLiteral("TStatusBar");
    if (in("QMenuBar")) return QStringLiteral("TMainMenu");
    if (in("QMenu")) return QStringLiteral("TPopupMenu");
    if (in("QAction")) return QStringLiteral("TMenuItem");
    if (in("QTabWidget")) return QStringLiteral("TPageControl");
    if (in("QTabBar")) return QStringLiteral("TTabSet");
    if (in("QStackedWidget")) return QStringLiteral("TNotebook");
    if (auto* w = qobject_cast<const QWidget*>(o)) {
        // A page of a stacked widget is a tab sheet when the stack belongs to a tab widget, and a
        // notebook page otherwise.
        if (auto* s = qobject_cast<const QStackedWidget*>(w->parentWidget()))
            return s->parentWidget() && s->parentWidget()->inherits("QTabWidget") ? QStringLiteral("TTabSheet")
                                                                                  : QStringLiteral("TPage");
        // The meta-object is compared exactly, so only a plain QFrame, not a subclass, reports as
        // a bevel.
        if (o->metaObject() == &QFrame::staticMetaObject) return QStringLiteral("TBevel");
        return QStringLiteral("TCustomControl");
    }
    return QStringLiteral("TComponent");
}

// TIStringGridDispatch gives TIStringGridDispatch, TICustomGridDispatch, TIWinControlDispatch,
// TIControlDispatch, TIComponentDispatch, TIObjectDispatch; a name with no entry gives a list
// holding just itself.
QStringList WrapperAncestry(const QString& wrapper) {
    QStringList out;
    QString c = wrapper;
    while (!c.isEmpty()) {
        out << c;
        c = wrapperParents().value(c);
    }
    return out;
}

// Numbers other than 0, 1 and 2 give an empty name.
QString MouseButtonName(int n) {
    switch (n) {
    case 0: return QStringLiteral("mbLeft");
    case 1: return QStringLiteral("mbRight");
    case 2: return QStringLiteral("mbMiddle");
    }
    return {};
}

// Keeps entries_ so that a class comes before its ancestors: the new class goes in front of the
// first entry that lies in its own ancestry, and registering a class that is already present
// throws. After TObject and TComponent are registered, TControl's chain holds TComponent, so
// TControl is inserted ahead of it.
void TClassMap::RegisterEnabler(const QString& cls, const QString& wrapper) {
    const QStringList chain = ClassAncestry(cls);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (!chain.contains(it->first)) continue;
        if (it->first == cls)
            throw std::runtime_error(
                QStringLiteral("Automation enabler for class %1 is already registered").arg(cls).toStdString());
        entries_.insert(it, {cls, wrapper});
        return;
    }
    entries_.emplace_back(cls, wrapper);
}

// The first entry in the chain is the most derived registered class, because RegisterEnabler keeps
// descendants ahead of ancestors; an empty result means no class in the chain is registered.
QString TClassMap::WrapperFor(const QStringList& chain) const {
    for (const auto& [cls, wrapper] : entries_)
        if (chain.contains(cls)) return wrapper;
    return {};
}

// Wrapper names are built as TI plus the class name without its leading T plus Dispatch, so
// TStringGrid maps to TIStringGridDispatch; TCustomListBox is set by hand because its wrapper is
// spelled Listbox.
void RegisterStandardEnablers(TClassMap& map) {
    map.RegisterEnabler(QStringLiteral("TObject"), QStringLiteral("TIObjectDispatch"));
    map.RegisterEnabler(QStringLiteral("TComponent"), QStringLiteral("TIComponentDispatch"));
    map.RegisterEnabler(QStringLiteral("TControl"), QStringLiteral("TIControlDispatch"));
    map.RegisterEnabler(QStringLiteral("TWinControl"), QStringLiteral("TIWinControlDispatch"));
    for (const char* c : {"TTabSheet", "TCustomTabControl", "TCustomTreeView", "TTreeNodes", "TTreeNode",
                          "TCustomListView", "TListItems", "TListItem", "THeaderSection", "TStatusPanel",
                          "TCustomGrid", "TStringGrid", "TMenu", "TMenuItem", "TCustomListBox", "TCheckListBox",
                          "TTabSet", "TStrings", "TPicture", "TGraphic", "TBitmap", "TCollectionItem",
                          "TCollection", "TDBDataSet", "TDBRadioGroup", "TDBText", "TDBGrid", "TDBMemo",
                          "TDBRichEdit", "TDBImage"}) {
        const QString cls = QLatin1String(c);
        QString w = QStringLiteral("TI") + cls.mid(1) + QStringLiteral("Dispatch");
        if (cls == QLatin1String("TCustomListBox")) w = QStringLiteral("TICustomListboxDispatch");
        map.RegisterEnabler(cls, w);
    }
}

// Built and filled with the standard enablers on the first call; the map is allocated once and not
// deleted.
TClassMap& GetClassMap() {
    static TClassMap* map = [] {
        auto* m = new TClassMap;
        RegisterStandardEnablers(*m);
        return m;
    }();
    return *map;
}

// A new object gets 0x100 plus the number of objects now held, so the first is 256 and the next
// 257; null gives 0. The entry is dropped when the object is destroyed.
int HandleOf(QObject* o) {
    if (!o) return 0;
    auto& h = handles();
    auto it = h.find(o);
    if (it != h.end()) return it.value();
    const int n = 0x100 + static_cast<int>(h.size());
    h.insert(o, n);
    QObject::connect(o, &QObject::destroyed, [o] { handles().remove(o); });
    return n;
}

// A linear search of the handle map; a number no live object holds gives null.
QObject* ObjectOfHandle(int n) {
    for (auto it = handles().begin(); it != handles().end(); ++it)
        if (it.value() == n) return it.key();
    return nullptr;
}

// ---------------------------------------------------------------- Registry

Registry::Registry() = default;

// Deletes every wrapper, the application wrapper included, and with them any helper objects they
// own.
Registry::~Registry() {
    for (Wrapper* w : wrappers_) delete w;
}

// Each call makes a new handle and wrapper, even for an object already wrapped; without a
// registered wrapper class it falls back to TIObjectDispatch. owned lives as long as the wrapper.
quint32 Registry::WrapObject(QObject* o, std::unique_ptr<QObject> owned) {
    const QString wrapper = GetClassMap().WrapperFor(ClassAncestry(ClassOf(o)));
    const quint32 h = next_++;
    wrappers_.insert(h, new Wrapper(*this, o, wrapper.isEmpty() ? QStringLiteral("TIObjectDispatch") : wrapper,
                                    std::move(owned)));
    return h;
}

// Made on the first call while appHandle_ is zero, then the same handle is returned each time.
quint32 Registry::applicationHandle() {
    if (!appHandle_) {
        appHandle_ = next_++;
        wrappers_.insert(appHandle_, new Wrapper(*this, qApp, QStringLiteral("TIApplicationDispatch"), nullptr));
    }
    return appHandle_;
}

Wrapper* Registry::find(quint32 handle) const { return wrappers_.value(handle); }

// The application handle is never released and returns false; a handle with no wrapper also
// returns false.
bool Registry::Release(quint32 handle) {
    if (handle == appHandle_) return false;
    Wrapper* w = wrappers_.take(handle);
    delete w;
    return w != nullptr;
}

// ----------------------------------------------------------------- Wrapper

Wrapper::Wrapper(Registry& reg, QObject* obj, QString wrapperClass, std::unique_ptr<QObject> owned)
    : reg_(reg), obj_(obj), class_(std::move(wrapperClass)), owned_(std::move(owned)) {}

Wrapper::~Wrapper() = default;

// Every member access goes through here, so a wrapper whose object was destroyed answers with the
// Exception error instead of touching it.
QObject* Wrapper::alive() const {
    if (!obj_) throw DispFailure(DispError::Exception, QStringLiteral("The object no longer exists"));
    return obj_;
}

// Position in this list is the published identifier offset: the alias slots come first, each left
// empty when it does not apply (a label without a pixmap has an empty Picture slot), then one slot
// per Qt property, empty when propertyKind does not carry its type.
QStringList Wrapper::PublishedNames() const {
    QStringList out;
    QObject* o = obj_;
    if (!o) return out;
    for (const AliasDef& a : kAliases)
        if (aliasApplies(a.a, o)) out << QLatin1String(a.name);
        else out << QString();  // keeps the identifiers stable
    const QMetaObject* mo = o->metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i)
        out << (propertyKind(mo->property(i)) == tkUnknown ? QString() : QLatin1String(mo->property(i).name()));
    return out;
}

namespace {
// Accepts ASCII letters, digits and underscores, not starting with a digit, up to 255 characters;
// other names are left out of the listing but Lookup still finds them.
bool busMemberName(const QString& n) {
    if (n.isEmpty() || n.size() > 255 || n[0].isDigit()) return false;
    for (const QChar c : n)
        if (!(c == QLatin1Char('_') || (c.unicode() < 0x80 && c.isLetterOrNumber()))) return false;
    return true;
}
// Parameter types other than int, bool, double and QString are listed as v.
QString argCode(const QMetaType& t) {
    switch (t.id()) {
    case QMetaType::Int: return QStringLiteral("i");
    case QMetaType::Bool: return QStringLiteral("b");
    case QMetaType::Double: return QStringLiteral("d");
    case QMetaType::QString: return QStringLiteral("s");
    default: return QStringLiteral("v");
    }
}
}  // namespace

// Names are added in Lookup's search order and duplicates are dropped without regard to case, so
// each name listed is the one Lookup resolves: published properties, then owned components, then
// wrapper members from the most derived wrapper, then automated methods.
std::vector<Wrapper::MemberInfo> Wrapper::Members() const {
    std::vector<MemberInfo> out;
    QObject* o = obj_;
    if (!o) return out;
    QStringList seen;
    auto add = [&](const QString& name, const QString& argTypes, bool property) {
        if (!busMemberName(name) || seen.contains(name, Qt::CaseInsensitive)) return;
        seen << name;
        out.push_back({name, argTypes, property});
    };
    for (const QString& n : PublishedNames()) add(n, QString(), true);
    for (QObject* c : ownedComponents(o)) add(c->objectName(), QString(), false);
    for (const QString& w : WrapperAncestry(class_))
        for (const Member& m : members())
            if (w == QLatin1String(m.wrapper)) add(QLatin1String(m.name), QLatin1String(m.args), false);
    for (const QMetaMethod& m : automatedMembers(o)) {
        QString types;
        for (int i = 0; i < m.parameterCount(); ++i) types += argCode(m.parameterMetaType(i));
        add(QString::fromLatin1(m.name()), types, false);
    }
    return out;
}

// Matching ignores case. On a QLabel, "caption" is alias slot 6 and resolves to 65541; a name
// found nowhere throws UnknownName.
int Wrapper::Lookup(const QString& name) const {
    QObject* o = alive();
    const QStringList published = PublishedNames();
    for (int i = 0; i < published.size(); ++i)
        if (!published[i].isEmpty() && published[i].compare(name, Qt::CaseInsensitive) == 0) return kPropBase + i;
    const QList<QObject*> comps = ownedComponents(o);
    for (int i = 0; i < comps.size(); ++i)
        if (comps[i]->objectName().compare(name, Qt::CaseInsensitive) == 0) return kCompBase + i;
    const QStringList chain = WrapperAncestry(class_);
    for (const QString& w : chain)
        for (const Member& m : members())
            if (w == QLatin1String(m.wrapper) && name.compare(QLatin1String(m.name), Qt::CaseInsensitive) == 0)
                return m.id;
    const QList<QMetaMethod> autos = automatedMembers(o);
    // Automated methods past the 257th are not matched, which keeps their identifiers below
    // kCompBase.
    for (int i = 0; i < autos.size() && kAutoBase + i < kCompBase; ++i)
        if (QString::fromLatin1(autos[i].name()).compare(name, Qt::CaseInsensitive) == 0) return kAutoBase + i;
    throw DispFailure(DispError::UnknownName, QStringLiteral("Unknown name: %1").arg(name));
}

QVariant Wrapper::Call(const QString& name, const QVariantList& args, bool put) {
    return Invoke(Lookup(name), args, put);
}

// Follows a dotted path one step at a time: "Font.Name" reads Font, which yields a WrappedRef,
// then asks that wrapper for Name. Each intermediate handle is released whether or not the rest of
// the path succeeds; only the last step's value reaches the caller.
QVariant Wrapper::GetProperty(const QString& path) {
    const int dot = path.indexOf(QLatin1Char('.'));
    const QString first = dot < 0 ? path : path.left(dot);
    const QVariant v = Call(first, {});
    if (dot < 0) return v;
    // Only a value that is a WrappedRef can carry a path further; any other value with more path
    // left is MemberNotFound.
    if (!v.canConvert<WrappedRef>() || v.userType() != qMetaTypeId<WrappedRef>())
        throw DispFailure(DispError::MemberNotFound, QStringLiteral("%1 is not an object").arg(first));
    const quint32 h = v.value<WrappedRef>().handle;
    Wrapper* next = reg_.find(h);
    QVariant out;
    try {
        out = next->GetProperty(path.mid(dot + 1));
    } catch (...) {
        reg_.Release(h);
        throw;
    }
    reg_.Release(h);
    return out;
}

// A null object gives an invalid QVariant instead of a handle.
QVariant Wrapper::wrap(QObject* o, std::unique_ptr<QObject> owned) {
    if (!o) return {};
    return QVariant::fromValue(WrappedRef{reg_.WrapObject(o, std::move(owned))});
}

QVariant Wrapper::Invoke(int id, const QVariantList& args, bool put) {
    QObject* o = alive();
    // Only published properties can be written; components, automated methods and fixed members
    // all refuse a put below.
    if (id > kPropBase - 1) {
        const int index = id - kPropBase;
        if (put) {
            if (args.size() != 1) throw DispFailure(DispError::BadParamCount, QStringLiteral("One value expected"));
            writePublished(index, args[0]);
            return {};
        }
        return readPublished(index, args);
    }
    if (put) throw DispFailure(DispError::MemberNotFound, QStringLiteral("Member cannot be written"));
    if (id >= kCompBase) {
        const QList<QObject*> comps = ownedComponents(o);
        const int i = id - kCompBase;
        if (i >= comps.size()) throw DispFailure(DispError::MemberNotFound, QStringLiteral("No such component"));
        return wrap(comps[i]);
    }
    if (id >= kAutoBase) return invokeAutomated(id - kAutoBase, args);
    return invokeOwn(id, args);
}

// Indexes below the alias count read an alias, the rest read Qt property index minus that count.
// Class-typed values come back as new helper objects owned by their wrapper through hold.
QVariant Wrapper::readPublished(int index, const QVariantList& args) {
    QObject* o = alive();
    const int nAliases = static_cast<int>(std::size(kAliases));
    auto hold = [this](std::unique_ptr<QObject> stand) {
        QObject* raw = stand.get();
        return wrap(raw, std::move(stand));
    };
    if (index < nAliases) {
        const Alias a = kAliases[index].a;
        if (!aliasApplies(a, o)) throw DispFailure(DispError::MemberNotFound, QStringLiteral("No such property"));
        QWidget* w = widgetOf(o);
        switch (a) {
        case Alias::Name: return o->objectName();
        case Alias::Left: return w->x();
        case Alias::Top: return w->y();
        case Alias::Width: return w->width();
        case Alias::Height: return w->height();
        case Alias::Hint: return w->toolTip();
        case Alias::Caption: return textOf(o);
        case Alias::Font: return hold(std::make_unique<FontObject>(w));
        case Alias::Picture: return hold(std::make_unique<PictureObject>(w, false));
        case Alias::Glyph: return hold(std::make_unique<PictureObject>(w, true));
        case Alias::Sections: case Alias::Panels: return hold(std::make_unique<CollectionObject>(w, -1));
        case Alias::Tabs: case Alias::Lines: return hold(std::make_unique<StringsObject>(o, widgetItems));
        case Alias::Items: {
            if (auto* tv = qobject_cast<QTreeWidget*>(o))
                return hold(std::make_unique<TreeNodeObject>(tv, QModelIndex(), true));
            if (isMenu(o)) return hold(std::make_unique<MenuRootObject>(w));
            if (auto* lv = qobject_cast<QListView*>(o); lv && !qobject_cast<QListWidget*>(o))
                return hold(std::make_unique<ListItemObject>(lv, QModelIndex(), true));
            auto strings = std::make_unique<StringsObject>(o, widgetItems);
            // With one argument, a list or combo box returns string i directly: a combo with 3
            // items accepts 0 to 2 and answers Items(3) with BadIndex.
            if (args.size() == 1) {
                bool ok = false;
                const int i = args[0].toInt(&ok);
                if (!ok) throw DispFailure(DispError::TypeMismatch, QStringLiteral("Index must be a number"));
                if (i < 0 || i >= strings->count())
                    throw DispFailure(DispError::BadIndex, QStringLiteral("List index out of bounds (%1)").arg(i));
                return strings->at(i);
            }
            return hold(std::move(strings));
        }
        }
    }
    const QMetaObject* mo = o->metaObject();
    const int pi = index - nAliases;
    if (pi < 0 || pi >= mo->propertyCount())
        throw DispFailure(DispError::MemberNotFound, QStringLiteral("No such property"));
    const QMetaProperty p = mo->property(pi);
    const QVariant v = p.read(o);
    // Flag values come back as a set of names: keys "a|b" become "[a,b]".
    if (p.isFlagType()) {
        const QByteArray keys = p.enumerator().valueToKeys(v.toInt());
        return QStringLiteral("[") + QString::fromLatin1(keys).replace(QLatin1Char('|'), QLatin1Char(',')) +
               QStringLiteral("]");
    }
    // An enum value with no key gives an empty string.
    if (p.isEnumType()) return QString::fromLatin1(p.enumerator().valueToKey(v.toInt()));
    switch (v.typeId()) {
    // A boolean is an enumeration of the class library: its value's name.
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::Double: case QMetaType::QString:
    case QMetaType::LongLong: case QMetaType::QChar:
        return v;
    // Short values widen to int, unsigned 64-bit values are returned as signed ones and float as
    // double.
    case QMetaType::Short: case QMetaType::UShort: return v.toInt();
    case QMetaType::ULongLong: return v.toLongLong();
    case QMetaType::Float: return v.toDouble();
    case QMetaType::QFont: return hold(std::make_unique<FontObject>(widgetOf(o)));
    default: break;
    }
    // A QObject pointer comes back as a new wrapper handle; a null pointer gives an invalid
    // QVariant.
    if (v.metaType().flags() & QMetaType::PointerToQObject) return wrap(v.value<QObject*>());
    if (p.metaType().id() == QMetaType::QVariant) return v;
    throw DispFailure(DispError::NotImpl, QStringLiteral("Property %1 has no automation type").arg(p.name()));
}

// Writes a published property by the same index layout as readPublished.
void Wrapper::writePublished(int index, const QVariant& value) {
    QObject* o = alive();
    // The same bounds a user has: a disabled control takes no input.
    if (QWidget* w = widgetOf(o); w && !w->isEnabled())
        throw DispFailure(DispError::Exception, QStringLiteral("%1 is disabled").arg(o->objectName()));
    const int nAliases = static_cast<int>(std::size(kAliases));
    bool ok = false;
    if (index < nAliases) {
        const Alias a = kAliases[index].a;
        QWidget* w = widgetOf(o);
        // Class-typed aliases and Name are read-only, as is any alias that does not apply to this
        // object.
        if (!aliasApplies(a, o) || aliasKind(a, o) == tkClass || a == Alias::Name)
            throw DispFailure(DispError::NotImpl, QStringLiteral("Property cannot be written"));
        // The text goes to the first matching kind; anything left is a form, the only other kind
        // Caption applies to, so its window title changes.
        if (a == Alias::Caption) {
            if (auto* l = qobject_cast<QLabel*>(o)) l->setText(value.toString());
            else if (auto* b = qobject_cast<QAbstractButton*>(o)) b->setText(value.toString());
            else if (auto* g = qobject_cast<QGroupBox*>(o)) g->setTitle(value.toString());
            else if (auto* act = qobject_cast<QAction*>(o)) act->setText(value.toString());
            else w->setWindowTitle(value.toString());
            return;
        }
        if (a == Alias::Hint) { w->setToolTip(value.toString()); return; }
        // Left, Top, Width and Height need a number and change one coordinate, keeping the other
        // from the widget's current geometry.
        const int n = value.toInt(&ok);
        if (!ok) throw DispFailure(DispError::TypeMismatch, QStringLiteral("A number is expected"));
        if (a == Alias::Left) w->move(n, w->y());
        if (a == Alias::Top) w->move(w->x(), n);
        if (a == Alias::Width) w->resize(n, w->height());
        if (a == Alias::Height) w->resize(w->width(), n);
        return;
    }
    const QMetaProperty p = o->metaObject()->property(index - nAliases);
    if (!p.isValid() || !p.isWritable()) throw DispFailure(DispError::NotImpl, QStringLiteral("Read-only property"));
    QVariant v;
    // Enums and flags take an ordinal number; a plain enum also needs a key for it, while a flag
    // accepts any combination.
    if (p.isEnumType() || p.isFlagType()) {
        const int n = value.toInt(&ok);
        if (!ok) throw DispFailure(DispError::TypeMismatch, QStringLiteral("An ordinal number is expected"));
        if (p.isEnumType() && !p.isFlagType() && !p.enumerator().valueToKey(n))
            throw DispFailure(DispError::TypeMismatch, QStringLiteral("%1 is no value of %2").arg(n).arg(p.name()));
        v = n;
    } else {
        switch (p.metaType().id()) {
        // All integer property types go through a 64-bit conversion and QMetaProperty::write
        // converts to the property's own type.
        case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: v = value.toLongLong(&ok); break;
        case QMetaType::Bool: v = value.toBool(); ok = value.canConvert<bool>(); break;
        case QMetaType::Double: v = value.toDouble(&ok); break;
        case QMetaType::QString: v = value.toString(); ok = true; break;
        default: throw DispFailure(DispError::NotImpl, QStringLiteral("Property %1 cannot be written").arg(p.name()));
        }
        if (!ok) throw DispFailure(DispError::TypeMismatch, QStringLiteral("Wrong value for %1").arg(p.name()));
    }
    // A write the property refuses is also reported as a type mismatch.
    if (!p.write(o, v)) throw DispFailure(DispError::TypeMismatch, QStringLiteral("Wrong value for %1").arg(p.name()));
}

// Calls the automated method at position n with arguments converted to its parameter types.
QVariant Wrapper::invokeAutomated(int n, const QVariantList& args) {
    QObject* o = alive();
    const QList<QMetaMethod> autos = automatedMembers(o);
    if (n < 0 || n >= autos.size()) throw DispFailure(DispError::MemberNotFound, QStringLiteral("No such member"));
    const QMetaMethod m = autos[n];
    // A disabled control answers a client no more than it answers a user.
    if (QWidget* w = widgetOf(o); w && !w->isEnabled())
        throw DispFailure(DispError::Exception, QStringLiteral("%1 is disabled").arg(o->objectName()));
    if (args.size() != m.parameterCount())
        throw DispFailure(DispError::BadParamCount, QStringLiteral("%1 takes %2 arguments").arg(m.name()).arg(m.parameterCount()));
    // QMetaMethod::invoke takes at most ten arguments.
    if (m.parameterCount() > 10) throw DispFailure(DispError::NotImpl, QStringLiteral("Too many arguments"));
    std::vector<QVariant> conv;
    // Reserving ten slots keeps push_back from reallocating, so the data pointers already stored
    // in ga stay valid; argument slots left unused stay empty.
    conv.reserve(10);
    QGenericArgument ga[10];
    for (int i = 0; i < m.parameterCount(); ++i) {
        QVariant v = args[i];
        const QMetaType t = m.parameterMetaType(i);
        if (!v.convert(t)) throw DispFailure(DispError::TypeMismatch, QStringLiteral("Argument %1 has the wrong type").arg(i + 1));
        conv.push_back(v);
        ga[i] = QGenericArgument(t.name(), conv.back().constData());
    }
    QVariant ret;
    QGenericReturnArgument gr;
    // Return storage is made only for a non-void return type; otherwise gr stays empty and the
    // call returns an invalid QVariant.
    if (m.returnMetaType().isValid() && m.returnMetaType().id() != QMetaType::Void) {
        ret = QVariant(m.returnMetaType());
        gr = QGenericReturnArgument(m.returnMetaType().name(), ret.data());
    }
    const QString source = ClassOf(o);
    try {
        // Dispatch errors pass through unchanged; any other standard exception from the method
        // becomes the Exception error prefixed with the object's class name.
        if (!m.invoke(o, Qt::DirectConnection, gr, ga[0], ga[1], ga[2], ga[3], ga[4], ga[5], ga[6], ga[7], ga[8], ga[9]))
            throw DispFailure(DispError::MemberNotFound, QStringLiteral("%1 could not be called").arg(m.name()));
    } catch (const DispFailure&) {
        throw;
    } catch (const std::exception& e) {
        throw DispFailure(DispError::Exception, source + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
    // A returned QObject pointer is wrapped so the client gets a handle.
    if (ret.isValid() && (ret.metaType().flags() & QMetaType::PointerToQObject)) return wrap(ret.value<QObject*>());
    return ret;
}

namespace {
int intArg(const QVariantList& args, int i) {
    if (i >= args.size()) throw DispFailure(DispError::BadParamCount, QStringLiteral("Missing argument"));
    bool ok = false;
    const int n = args[i].toInt(&ok);
    if (!ok) throw DispFailure(DispError::TypeMismatch, QStringLiteral("Argument %1 must be a number").arg(i + 1));
    return n;
}
// QRect's right and bottom are inclusive, so one is added to give exclusive edges: QRect(10, 20,
// 30, 40) gives "10,20,40,60".
QString rectText(const QRect& r) {
    return QStringLiteral("%1,%2,%3,%4").arg(r.left()).arg(r.top()).arg(r.right() + 1).arg(r.bottom() + 1);
}
}  // namespace

// Finds the member name for id by walking the wrapper chain from the most derived wrapper, so
// where an id repeats the nearest wrapper's meaning wins. Members from wrappers beyond the base
// ones go to invokeClassMember first; if it does not handle them, the shared code below is tried.
QVariant Wrapper::invokeOwn(int id, const QVariantList& args) {
    QObject* o = alive();
    QString name;
    QString definer;
    for (const QString& w : WrapperAncestry(class_)) {
        for (const Member& m : members())
            if (w == QLatin1String(m.wrapper) && m.id == id) {
                name = QLatin1String(m.name);
                definer = w;
                break;
            }
        if (!name.isEmpty()) break;
    }
    if (name.isEmpty()) throw DispFailure(DispError::MemberNotFound, QStringLiteral("No member %1").arg(id));
    QWidget* w = widgetOf(o);
    auto* grid = qobject_cast<QTableView*>(o);
    const QString cls = ClassOf(o);

    if (name == QLatin1String("ClassName")) return cls;
    if (definer != QLatin1String("TIObjectDispatch") && definer != QLatin1String("TIComponentDispatch") &&
        definer != QLatin1String("TIControlDispatch") && definer != QLatin1String("TIWinControlDispatch") &&
        definer != QLatin1String("TIApplicationDispatch")) {
        QVariant out;
        if (invokeClassMember(definer, name, args, out)) return out;
    }
    // GetProperty and GetObject both follow a dotted path, so either may return a plain value or a
    // handle.
    if (name == QLatin1String("GetProperty") || name == QLatin1String("GetObject")) {
        if (args.size() != 1) throw DispFailure(DispError::BadParamCount, QStringLiteral("A path is expected"));
        return GetProperty(args[0].toString());
    }
    // Compares without regard to case against every class in the object's ancestry, TObject
    // included.
    if (name == QLatin1String("InheritsFrom")) {
        if (args.size() != 1) throw DispFailure(DispError::BadParamCount, QStringLiteral("A class name is expected"));
        for (const QString& c : ClassAncestry(cls))
            if (c.compare(args[0].toString(), Qt::CaseInsensitive) == 0) return true;
        return false;
    }
    // Each row holds name, value and type kind. Class-typed entries show "(ClassName)" without
    // making a wrapper, and a property that fails to read is skipped rather than failing the
    // listing.
    if (name == QLatin1String("GetProperties") || name == QLatin1String("GetObjects")) {
        const bool objectsOnly = name == QLatin1String("GetObjects");
        const int nAliases = static_cast<int>(std::size(kAliases));
        QVariantList rows;
        const QStringList published = PublishedNames();
        for (int i = 0; i < published.size(); ++i) {
            if (published[i].isEmpty()) continue;
            TypeKind kind = tkUnknown;
            QString held;
            if (i < nAliases) {
                const Alias a = kAliases[i].a;
                kind = aliasKind(a, o);
                held = aliasClass(a, o);
            } else {
                const QMetaProperty p = o->metaObject()->property(i - nAliases);
                kind = propertyKind(p);
                if (kind == tkClass) {
                    if (p.metaType().id() == QMetaType::QFont) {
                        held = QStringLiteral("TFont");
                    } else {
                        QObject* obj = p.read(o).value<QObject*>();
                        held = obj ? ClassOf(obj) : QStringLiteral("TObject");
                    }
                }
            }
            if (objectsOnly && kind != tkClass) continue;
            QVariant value;
            if (kind == tkClass) {
                value = QStringLiteral("(%1)").arg(held);
            } else {
                try {
                    value = readPublished(i, {});
                } catch (const DispFailure&) {
                    continue;
                }
            }
            rows << QVariant(QVariantList{published[i], value, static_cast<int>(kind)});
        }
        // Automated members are listed, never called: a listing must not
        // press a button or close a window.
        if (!objectsOnly)
            for (const QMetaMethod& m : automatedMembers(o))
                rows << QVariant(QVariantList{QString::fromLatin1(m.name()),
                                              m.parameterCount() > 0 ? QStringLiteral("(Arguments)") : QStringLiteral("(Method)"),
                                              -1});
        // An empty listing still returns one row, with empty strings and kind 0.
        if (rows.isEmpty()) rows << QVariant(QVariantList{QString(), QString(), 0});
        return rows;
    }
    if (name == QLatin1String("Components")) {
        const QList<QObject*> comps = ownedComponents(o);
        const int i = intArg(args, 0);
        if (i < 0 || i >= comps.size()) throw DispFailure(DispError::BadIndex, QStringLiteral("Index %1 out of range").arg(i));
        return wrap(comps[i]);
    }
    if (name == QLatin1String("ComponentCount")) return static_cast<int>(ownedComponents(o).size());
    if (name == QLatin1String("ComponentIndex")) {
        QObject* owner = ownerOf(o);
        // The position in the owner's component list, or -1 when the object has no owner.
        return owner ? static_cast<int>(ownedComponents(owner).indexOf(o)) : -1;
    }
    if (name == QLatin1String("DesignInfo")) return 0;
    if (name == QLatin1String("Owner")) return wrap(ownerOf(o));
    if (name == QLatin1String("FindComponent")) {
        if (args.size() != 1) throw DispFailure(DispError::BadParamCount, QStringLiteral("A name is expected"));
        for (QObject* c : ownedComponents(o))
            if (c->objectName().compare(args[0].toString(), Qt::CaseInsensitive) == 0) return wrap(c);
        throw DispFailure(DispError::UnknownName, QStringLiteral("No component %1").arg(args[0].toString()));
    }
    if (name == QLatin1String("Enabled")) return w ? w->isEnabled() : true;
    // Parent and Text are answered here only as control members; TIMenuItemDispatch's Parent and
    // the tree node's Text are handled elsewhere.
    if (name == QLatin1String("Parent") && definer == QLatin1String("TIControlDispatch"))
        return wrap(w ? w->parentWidget() : nullptr);
    if (name == QLatin1String("Text") && definer == QLatin1String("TIControlDispatch")) return textOf(o);
    // Builds a script line for the control's current state. A grid gives CellClick with fixed
    // offsets added: grid "Grid1" with both headers shown, at model row 0, column 2, gives
    // "CellClick('Grid1', 1, 3);". Lists, tabs and trees with a current item give ItemClick with
    // its text; a named control gives Click with the button name; an unnamed one is reached
    // through its parent's name and its position in its owner's component list.
    if (name == QLatin1String("GetClickCode")) {
        // The button argument is read first, so it is required even in the branches that do not
        // use it.
        const QString button = MouseButtonName(intArg(args, 0));
        if (grid) {
            const QModelIndex c = grid->currentIndex();
            return QStringLiteral("CellClick('%1', %2, %3);")
                .arg(o->objectName())
                .arg(c.row() + fixedRows(grid))
                .arg(c.column() + fixedCols(grid));
        }
        if (auto* l = qobject_cast<QListWidget*>(o); l && l->currentItem())
            return QStringLiteral("ItemClick('%1', '%2');").arg(o->objectName(), l->currentItem()->text());
        if (auto* t = qobject_cast<QTabBar*>(o); t && t->currentIndex() >= 0)
            return QStringLiteral("ItemClick('%1', '%2');").arg(o->objectName(), t->tabText(t->currentIndex()));
        if (auto* t = qobject_cast<QTabWidget*>(o); t && t->currentIndex() >= 0)
            return QStringLiteral("ItemClick('%1', '%2');").arg(o->objectName(), t->tabText(t->currentIndex()));
        if (auto* t = qobject_cast<QTreeWidget*>(o); t && t->currentItem())
            return QStringLiteral("ItemClick('%1', '%2');").arg(o->objectName(), t->currentItem()->text(0));
        if (auto* v = qobject_cast<QListView*>(o); v && v->currentIndex().isValid())
            return QStringLiteral("ItemClick('%1', '%2');").arg(o->objectName(), v->currentIndex().data().toString());
        if (!o->objectName().isEmpty()) return QStringLiteral("Click('%1', %2);").arg(o->objectName(), button);
        QObject* owner = ownerOf(o);
        const int pos = owner ? static_cast<int>(ownedComponents(owner).indexOf(o)) : -1;
        const QString parent = w && w->parentWidget() ? w->parentWidget()->objectName() : QString();
        return QStringLiteral("Click(%1, %2);")
            .arg(QStringLiteral("GetComponent('%1').Components[%2]").arg(parent).arg(pos), button);
    }
    if (name == QLatin1String("Handle")) return HandleOf(o);
    if (name == QLatin1String("Controls")) {
        const QList<QWidget*> cs = childControls(o);
        const int i = intArg(args, 0);
        if (i < 0 || i >= cs.size()) throw DispFailure(DispError::BadIndex, QStringLiteral("Index %1 out of range").arg(i));
        return wrap(cs[i]);
    }
    if (name == QLatin1String("ControlCount")) return static_cast<int>(childControls(o).size());
    if (name == QLatin1String("Visible")) return w && w->isVisible();
    // The point is in the parent's coordinates, as child geometry is; the list is walked from its
    // end, so when visible children overlap the later one is returned.
    if (name == QLatin1String("ControlAtPos")) {
        const QPoint p(intArg(args, 0), intArg(args, 1));
        const QList<QWidget*> cs = childControls(o);
        for (auto it = cs.rbegin(); it != cs.rend(); ++it)
            if ((*it)->isVisible() && (*it)->geometry().contains(p)) return wrap(*it);
        return {};
    }
    // The main form is the first top-level widget whose automationMainForm property is true;
    // without one the result is empty.
    if (name == QLatin1String("MainForm")) {
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t->property("automationMainForm").toBool()) return wrap(t);
        return {};
    }
    if (name == QLatin1String("ExeName")) return QApplication::applicationFilePath();
    if (name == QLatin1String("GetDispFromHandle")) {
        QObject* t = ObjectOfHandle(intArg(args, 0));
        if (!t) throw DispFailure(DispError::ParamNotFound, QStringLiteral("No control has that handle"));
        return wrap(t);
    }
    if (name == QLatin1String("TabIndex")) {
        auto* s = w ? qobject_cast<QStackedWidget*>(w->parentWidget()) : nullptr;
        // A page's position inside its stacked widget, or -1 for a widget not placed in one.
        return s ? s->indexOf(w) : -1;
    }
    if (name == QLatin1String("ItemRect")) {
        auto* t = qobject_cast<QTabBar*>(o);
        // A tab widget answers through its own tab bar; a missing bar or an index out of range
        // gives an empty string.
        if (!t && qobject_cast<QTabWidget*>(o)) t = qobject_cast<QTabWidget*>(o)->tabBar();
        const int i = intArg(args, 0);
        if (!t || i < 0 || i >= t->count()) return QString();
        return rectText(t->tabRect(i));
    }
    // Row, Col, RowCount and ColCount include the fixed offsets. CellRect and Cells take column
    // first, then row, both counted with the fixed row and column.
    if (grid) {
        QAbstractItemModel* m = grid->model();
        const int fr = fixedRows(grid), fc = fixedCols(grid);
        if (name == QLatin1String("Row")) return grid->currentIndex().row() + fr;
        if (name == QLatin1String("Col")) return grid->currentIndex().column() + fc;
        if (name == QLatin1String("FixedRows")) return fr;
        if (name == QLatin1String("FixedCols")) return fc;
        if (name == QLatin1String("RowCount")) return (m ? m->rowCount() : 0) + fr;
        if (name == QLatin1String("ColCount")) return (m ? m->columnCount() : 0) + fc;
        if (name == QLatin1String("CellRect")) {
            const int c = intArg(args, 0) - fc, r = intArg(args, 1) - fr;
            return m ? rectText(grid->visualRect(m->index(r, c))) : QString();
        }
        if (name == QLatin1String("Cells")) {
            const int c = intArg(args, 0), r = intArg(args, 1);
            if (!m) return QString();
            // A cell in the fixed row returns the column title and one in the fixed column the row
            // title. With both headers shown, Cells(0, 1) is the title of model row 0; the corner
            // cell maps to an invalid index and reads as an empty string.
            if (r < fr && c >= fc) return m->headerData(c - fc, Qt::Horizontal).toString();
            if (c < fc && r >= fr) return m->headerData(r - fr, Qt::Vertical).toString();
            return m->index(r - fr, c - fc).data().toString();
        }
        if (name == QLatin1String("ColAsString")) {
            const int c = intArg(args, 0);
            // c here is a model column, without the fixed column offset.
            return m ? m->index(grid->currentIndex().row(), c).data().toString() : QString();
        }
        if (name == QLatin1String("SelectedIndex")) return grid->currentIndex().column();
    }
    if (auto* s = dynamic_cast<StringsObject*>(o)) {
        if (name == QLatin1String("Count")) return s->count();
        if (name == QLatin1String("Strings")) return s->at(intArg(args, 0));
        // String lists carry no objects, so Objects is always empty.
        if (name == QLatin1String("Objects")) return {};
    }
    // The tree's Selected is a new node wrapper for the current item, or empty when there is none.
    if (auto* tv = qobject_cast<QTreeWidget*>(o); tv && name == QLatin1String("Selected")) {
        if (!tv->currentItem()) return {};
        auto node = std::make_unique<TreeNodeObject>(tv, tv->indexFromItem(tv->currentItem()), false);
        QObject* raw = node.get();
        return wrap(raw, std::move(node));
    }
    if (auto* tn = dynamic_cast<TreeNodeObject*>(o)) {
        auto nodeWrap = [&](QTreeWidgetItem* it) -> QVariant {
            if (!it || !tn->tree()) return {};
            auto node = std::make_unique<TreeNodeObject>(tn->tree(), tn->tree()->indexFromItem(it), false);
            QObject* raw = node.get();
            return wrap(raw, std::move(node));
        };
        // Count and Item use nodes(): the whole tree in preorder for TTreeNodes, the direct
        // children for a single node. An Item index out of range gives an empty result.
        const QList<QTreeWidgetItem*> nodes = tn->nodes();
        if (name == QLatin1String("Count")) return static_cast<int>(nodes.size());
        if (name == QLatin1String("Item")) {
            const int i = intArg(args, 0);
            return i >= 0 && i < nodes.size() ? nodeWrap(nodes[i]) : QVariant();
        }
        QTreeWidgetItem* it = tn->item();
        // All other node members need the node to still exist.
        if (!it) throw DispFailure(DispError::Exception, QStringLiteral("The node no longer exists"));
        if (name == QLatin1String("Text")) return it->text(0);
        if (name == QLatin1String("SelectedIndex")) return 0;
        if (name == QLatin1String("Selected")) return it->isSelected();
        if (name == QLatin1String("Expanded")) return it->isExpanded();
        if (name == QLatin1String("HasChildren")) return it->childCount() > 0;
        if (name == QLatin1String("IsVisible")) return !it->isHidden();
        // The position among siblings, or among top-level items for a node without a parent.
        if (name == QLatin1String("Index"))
            return it->parent() ? it->parent()->indexOfChild(it) : tn->tree()->indexOfTopLevelItem(it);
        if (name == QLatin1String("Focused")) return tn->tree()->currentItem() == it;
        // Top-level nodes are level 0, their children level 1, and so on.
        if (name == QLatin1String("Level")) {
            int level = 0;
            for (QTreeWidgetItem* p = it->parent(); p; p = p->parent()) ++level;
            return level;
        }
    }
    throw DispFailure(DispError::MemberNotFound, QStringLiteral("%1 is not available on %2").arg(name, cls));
}

namespace {

// A right alignment wins over a centred one; everything else reads as left.
QString alignmentName(Qt::Alignment a) {
    if (a & Qt::AlignRight) return QStringLiteral("taRightJustify");
    if (a & Qt::AlignHCenter) return QStringLiteral("taCenter");
    return QStringLiteral("taLeftJustify");
}

// The menu or menu bar an action stands in, its first one.
QWidget* containerOf(QAction* a) {
    for (QObject* c : a->associatedObjects())
        if (qobject_cast<QMenu*>(c) || qobject_cast<QMenuBar*>(c)) return static_cast<QWidget*>(c);
    return nullptr;
}

// Every action reachable from a menu, submenus included.
void menuActions(QWidget* menu, QList<QAction*>& out) {
    for (QAction* a : menu->actions()) {
        out << a;
        if (a->menu() && a->menu() != menu) menuActions(a->menu(), out);
    }
}

// The colour of a pixel as the class library writes it: $00BBGGRR.
int colourValue(QRgb c) { return qRed(c) | (qGreen(c) << 8) | (qBlue(c) << 16); }

}  // namespace

// The automationClass property makes ClassOf report TTable, whose chain leads to the data set
// wrapper.
TableComponent::TableComponent(cl::TTable* table, const QString& name, QObject* parent)
    : QObject(parent), table_(table) {
    setObjectName(name);
    setProperty("automationClass", QStringLiteral("TTable"));
}

// Returns true with out set when it answers the member and false so that invokeOwn goes on; each
// branch first checks the object is the matching Qt or helper type and returns false when it is
// not.
bool Wrapper::invokeClassMember(const QString& definer, const QString& name, const QVariantList& args, QVariant& out) {
    QObject* o = alive();
    auto is = [&](const char* d) { return definer == QLatin1String(d); };
    auto named = [&](const char* n) { return name == QLatin1String(n); };
    auto hold = [this](std::unique_ptr<QObject> stand) {
        QObject* raw = stand.get();
        return wrap(raw, std::move(stand));
    };
    auto gone = [] { return DispFailure(DispError::Exception, QStringLiteral("The object no longer exists")); };

    if (is("TICollectionDispatch") || is("TICollectionItemDispatch") || is("TIHeaderSectionDispatch") ||
        is("TIStatusPanelDispatch")) {
        auto* c = dynamic_cast<CollectionObject*>(o);
        if (!c) return false;
        if (!c->owner()) throw gone();
        // The comma expression stores the value in out and returns true.
        if (named("Count")) return out = c->count(), true;
        if (named("Items")) {
            const int i = intArg(args, 0);
            // A member is a new CollectionObject for the same owner at position i; an index out of
            // range gives an empty result.
            out = i >= 0 && i < c->count() ? hold(std::make_unique<CollectionObject>(c->owner(), i)) : QVariant();
            return true;
        }
        if (named("Index")) return out = c->item(), true;
        const int i = c->item();
        // The item's position is checked against the current count, so a section or panel removed
        // since it was wrapped reads as gone.
        if (i < 0 || i >= c->count()) throw gone();
        if (auto* h = qobject_cast<QHeaderView*>(c->owner())) {
            QAbstractItemModel* m = h->model();
            if (named("Alignment")) {
                const QVariant a = m ? m->headerData(i, h->orientation(), Qt::TextAlignmentRole) : QVariant();
                // A section's own alignment from the model wins; without one the header's default
                // is used.
                return out = alignmentName(a.isValid() ? Qt::Alignment(a.toInt()) : h->defaultAlignment()), true;
            }
            if (named("AllowClick")) return out = h->sectionsClickable(), true;
            if (named("MaxWidth")) return out = h->maximumSectionSize(), true;
            if (named("MinWidth")) return out = h->minimumSectionSize(), true;
            if (named("Style")) return out = QStringLiteral("hsText"), true;
            if (named("Text")) return out = m ? m->headerData(i, h->orientation()).toString() : QString(), true;
            if (named("Width")) return out = h->sectionSize(i), true;
        }
        if (auto* b = qobject_cast<QStatusBar*>(c->owner())) {
            const QList<QWidget*> panels = CollectionObject::panels(b);
            // With no panel widgets the only valid position is 0, so p stays null and the panel
            // reads the bar's message and width.
            QWidget* p = panels.isEmpty() ? nullptr : panels[i];
            auto* label = qobject_cast<QLabel*>(p);
            if (named("Alignment")) return out = alignmentName(label ? label->alignment() : Qt::AlignLeft), true;
            if (named("Style")) return out = QStringLiteral("psText"), true;
            if (named("Text")) return out = p ? textOf(p) : b->currentMessage(), true;
            if (named("Width")) return out = p ? p->width() : b->width(), true;
        }
        return false;
    }
    if (is("TIListItemsDispatch") || is("TIListItemDispatch")) {
        auto* l = dynamic_cast<ListItemObject*>(o);
        if (!l) return false;
        QListView* v = l->view();
        if (!v || !v->model()) throw gone();
        // The list as a whole answers only Count and Item.
        if (is("TIListItemsDispatch")) {
            if (named("Count")) return out = l->count(), true;
            if (named("Item")) {
                const int i = intArg(args, 0);
                out = i >= 0 && i < l->count()
                          ? hold(std::make_unique<ListItemObject>(v, v->model()->index(i, 0, v->rootIndex()), false))
                          : QVariant();
                return true;
            }
            return false;
        }
        const QModelIndex idx = l->index();
        if (!idx.isValid()) throw gone();
        if (named("SubItems")) {
            const QPersistentModelIndex keep(idx);
            // The sub items are columns 1 onward of the item's row, read each time through a
            // persistent index so a removed row reads as empty; column 0 is the Caption.
            return out = hold(std::make_unique<StringsObject>(v, [keep](QObject*) {
                       QStringList cols;
                       if (keep.isValid())
                           for (int c = 1; c < keep.model()->columnCount(keep.parent()); ++c)
                               cols << keep.sibling(keep.row(), c).data().toString();
                       return cols;
                   })),
                   true;
        }
        if (named("Caption")) return out = idx.data().toString(), true;
        if (named("Index")) return out = idx.row(), true;
        if (named("Selected")) return out = v->selectionModel() && v->selectionModel()->isSelected(idx), true;
        if (named("Left")) return out = v->visualRect(idx).left(), true;
        if (named("Top")) return out = v->visualRect(idx).top(), true;
        return false;
    }
    if (is("TIPictureDispatch") || is("TIGraphicDispatch") || is("TIBitmapDispatch")) {
        auto* p = dynamic_cast<PictureObject*>(o);
        if (!p) return false;
        if (!p->widget()) throw gone();
        const QPixmap pm = p->pixmap();
        // Bitmap and Graphic return a new TBitmap helper over the same widget, or empty when there
        // is no picture.
        if (named("Bitmap") || named("Graphic"))
            return out = pm.isNull() ? QVariant() : hold(std::make_unique<PictureObject>(p->widget(), true)), true;
        if (named("Icon")) return out = QVariant(), true;
        if (named("Height")) return out = pm.height(), true;
        if (named("Width")) return out = pm.width(), true;
        if (named("Modified")) return out = false, true;
        if (named("Transparent")) return out = pm.hasAlphaChannel(), true;
        if (named("HandleType")) return out = QStringLiteral("bmDIB"), true;
        if (named("Monochrome")) return out = !pm.isNull() && pm.depth() == 1, true;
        if (named("TransparentColor")) {
            // The class library's default: the colour of the bottom-left pixel.
            const QImage img = pm.toImage();
            // An empty picture gives 0.
            return out = img.isNull() ? 0 : colourValue(img.pixel(0, img.height() - 1)), true;
        }
        return false;
    }
    if (is("TIDBDataSetDispatch")) {
        auto* t = dynamic_cast<TableComponent*>(o);
        cl::TTable* table = t ? t->table() : nullptr;
        if (!table) return false;
        // A closed table reports no fields, so Fields(i) is empty for every i.
        const int count = table->Active() ? table->FieldCount() : 0;
        if (named("FieldCount")) return out = count, true;
        if (named("Fields")) {
            const int i = intArg(args, 0);
            out = i >= 0 && i < count ? hold(std::make_unique<FieldObject>(t, i)) : QVariant();
            return true;
        }
        if (named("State")) {
            static const char* const states[] = {"dsInactive", "dsBrowse", "dsEdit", "dsInsert"};
            const int st = table->Active() ? static_cast<int>(table->State()) : 0;
            // Only 0 to 3 have names; a closed table or any other number reads as dsInactive.
            return out = QString::fromLatin1(states[st >= 0 && st < 4 ? st : 0]), true;
        }
        return false;
    }
    if (is("TIDBRadioGroupDispatch") && named("ItemIndex")) {
        // The answer is the position of the last checked direct radio child, or -1 when none is
        // checked.
        const auto buttons = o->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
        out = -1;
        for (int i = 0; i < buttons.size(); ++i)
            if (buttons[i]->isChecked()) out = i;
        return true;
    }
    if (is("TIDBTextDispatch") && named("Caption")) return out = textOf(o), true;
    if (is("TIDBMemoDispatch") && named("Lines")) return out = hold(std::make_unique<StringsObject>(o, widgetItems)), true;
    if (is("TIDBImageDispatch") && named("Picture"))
        return out = hold(std::make_unique<PictureObject>(widgetOf(o), false)), true;
    if (is("TICheckListBoxDispatch")) {
        auto* l = qobject_cast<QListWidget*>(o);
        if (!l) return false;
        // Both members take an item index; an index out of range gives an empty variant for
        // Checked and an empty string for State.
        const int i = intArg(args, 0);
        QListWidgetItem* it = i >= 0 && i < l->count() ? l->item(i) : nullptr;
        if (named("Checked")) return out = it ? QVariant(it->checkState() == Qt::Checked) : QVariant(), true;
        if (named("State")) {
            if (!it) return out = QString(), true;
            const Qt::CheckState st = it->checkState();
            return out = st == Qt::Checked          ? QStringLiteral("cbChecked")
                         : st == Qt::PartiallyChecked ? QStringLiteral("cbGrayed")
                                                      : QStringLiteral("cbUnchecked"),
                   true;
        }
        return false;
    }
    if (is("TITabSetDispatch") && named("FirstIndex")) {
        auto* t = qobject_cast<QTabBar*>(o);
        out = 0;
        if (t)
            for (int i = 0; i < t->count(); ++i)
                if (t->tabRect(i).intersects(t->rect())) return out = i, true;
        return true;
    }
    if (is("TICustomTabControlDispatch") && named("Tabs")) return out = hold(std::make_unique<StringsObject>(o, widgetItems)), true;
    if (is("TIMenuDispatch")) {
        auto* menu = widgetOf(o);
        if (!menu || !isMenu(menu)) return false;
        if (named("Handle")) return out = HandleOf(menu), true;
        // Compares n with the handle of every reachable action; HandleOf numbers any action not
        // yet numbered while the search goes on.
        if (named("FindItem")) {
            const int n = intArg(args, 0);
            QList<QAction*> all;
            menuActions(menu, all);
            out = QVariant();
            for (QAction* a : all)
                if (HandleOf(a) == n) return out = wrap(a), true;
            return true;
        }
        return false;
    }
    if (is("TIMenuItemDispatch")) {
        auto* a = qobject_cast<QAction*>(o);
        auto* root = dynamic_cast<MenuRootObject*>(o);
        if (!a && !root) return false;
        if (root && !root->menu()) throw gone();
        // An action reads its submenu, the root reads its menu; an action without a submenu has no
        // items and a Handle of 0.
        QWidget* sub = a ? a->menu() : root->menu();
        const QList<QAction*> subs = sub ? sub->actions() : QList<QAction*>{};
        if (named("Handle")) return out = sub ? HandleOf(sub) : 0, true;
        if (named("Count")) return out = static_cast<int>(subs.size()), true;
        if (named("Items")) {
            const int i = intArg(args, 0);
            return out = i >= 0 && i < subs.size() ? wrap(subs[i]) : QVariant(), true;
        }
        // An item's command number is its own handle, the same number Handle gives for its
        // submenu's lookups through FindItem.
        if (named("Command")) return out = a ? HandleOf(a) : 0, true;
        QWidget* container = a ? containerOf(a) : nullptr;
        // The position among the actions of the first menu or bar holding it, or -1 when the item
        // is in none.
        if (named("MenuItemIndex")) return out = container ? static_cast<int>(container->actions().indexOf(a)) : -1, true;
        if (named("Parent")) {
            if (!container) return out = QVariant(), true;
            // A submenu's items belong to the item that opens it; a menu's
            // own items to the menu's root item.
            auto* m = qobject_cast<QMenu*>(container);
            // A submenu's own action has a container only when the submenu was added to another
            // menu or bar; then that action is the parent item.
            if (m && containerOf(m->menuAction())) return out = wrap(m->menuAction()), true;
            return out = hold(std::make_unique<MenuRootObject>(container)), true;
        }
        return false;
    }
    return false;
}

}  // namespace wizard::automation

#include "automation.moc"
