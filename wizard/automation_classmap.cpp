// The class trees: the class library's classes as Qt objects stand for
// them, the wrapper classes, the map from one to the other, and the
// stand-in window handles.
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QStackedWidget>

#include "wizard/automation_internal.h"

namespace wizard::automation {

namespace {

// Each class-library class mapped to its direct parent; ClassAncestry treats any class missing
// here as a direct child of TObject.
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
    // Reached only for a value outside the enumerators, since every one has its case above.
    return {};
}

// Walks the parent table from cls: "TStringGrid" gives TStringGrid, TDrawGrid, TCustomGrid,
// TWinControl, TControl, TComponent, TPersistent, TObject; an unlisted "TFoo" gives TFoo, TObject;
// an empty cls gives an empty list.
QStringList ClassAncestry(const QString& cls) {
    QStringList out;
    QString c = cls;
    while (!c.isEmpty()) {
        out << c;
        // TObject has no parent entry and the lookup's default is TObject itself, so without this
        // stop the loop would never end.
        if (c == QLatin1String("TObject")) break;
        c = classParents().value(c, QStringLiteral("TObject"));
    }
    return out;
}

// Checks run from most specific to least, because inherits() also matches ancestors: an explicit
// automationClass property wins, then the application, forms, data-bound controls, and each Qt
// class ahead of the Qt classes it derives from.
QString ClassOf(const QObject* o) {
    if (!o) return {};
    const QVariant own = o->property("automationClass");
    if (own.isValid()) return own.toString();
    if (o == qApp) return QStringLiteral("TApplication");
    if (isForm(o)) {
        // A program's own form class by its own name (TUpsizingForm).
        QString cls = QString::fromLatin1(o->metaObject()->className());
        // Drops any namespace prefix: "wiz::TUpsizingForm" becomes "TUpsizingForm"; with no ':'
        // lastIndexOf gives -1 and the whole name stays. A name not shaped like "T" plus a
        // capital, such as "Form", becomes TForm.
        cls = cls.mid(cls.lastIndexOf(QLatin1Char(':')) + 1);
        return cls.size() > 1 && cls[0] == QLatin1Char('T') && cls[1].isUpper() ? cls : QStringLiteral("TForm");
    }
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
    // QTableWidget derives from QTableView, so it must be tested first to become TStringGrid
    // rather than TDBGrid.
    if (in("QTableWidget")) return QStringLiteral("TStringGrid");
    if (in("QTableView")) return QStringLiteral("TDBGrid");
    if (in("QTreeView")) return QStringLiteral("TTreeView");
    // A list widget is a TCheckListBox as soon as any item is user-checkable; an empty list is a
    // TListBox. This comes before QListView, which QListWidget derives from.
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
    // QCheckBox and QRadioButton are tested first because they derive from QAbstractButton; any
    // other button kind becomes TButton.
    if (in("QAbstractButton")) return QStringLiteral("TButton");
    if (auto* l = qobject_cast<const QLabel*>(o)) return l->pixmap().isNull() ? QStringLiteral("TLabel") : QStringLiteral("TImage");
    if (in("QScrollBar")) return QStringLiteral("TScrollBar");
    if (in("QProgressBar")) return QStringLiteral("TProgressBar");
    // Only direct radio-button children make a group box a TRadioGroup; radio buttons nested
    // deeper leave it a TGroupBox.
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
    // A remaining widget whose parent is a stacked widget is a page: TTabSheet when that stack
    // itself sits in a tab widget, TPage otherwise. A widget that is exactly a QFrame, not a
    // subclass, is TBevel; other widgets are TCustomControl and non-widgets TComponent.
    if (auto* w = qobject_cast<const QWidget*>(o)) {
        if (auto* s = qobject_cast<const QStackedWidget*>(w->parentWidget()))
            return s->parentWidget() && s->parentWidget()->inherits("QTabWidget") ? QStringLiteral("TTabSheet")
                                                                                  : QStringLiteral("TPage");
        if (o->metaObject() == &QFrame::staticMetaObject) return QStringLiteral("TBevel");
        return QStringLiteral("TCustomControl");
    }
    return QStringLiteral("TComponent");
}

QStringList ObjectAncestry(const QObject* o) {
    const QString cls = ClassOf(o);
    // A program's own form class is not in the parent table and would lead straight to TObject, so
    // it is put over TForm's chain: TUpsizingForm, TForm, TCustomForm, TScrollingWinControl and on
    // to TObject.
    if (isForm(o) && cls != QLatin1String("TForm")) return QStringList{cls} + ClassAncestry(QStringLiteral("TForm"));
    return ClassAncestry(cls);
}

// The wrapper classes searched by FindWrapperClass, one linear pass by name; the first match wins.
const std::vector<const WrapperClass*>& WrapperClasses() {
    static const std::vector<const WrapperClass*> all{
        &kTIObjectDispatch,         &kTIComponentDispatch,     &kTIControlDispatch,
        &kTIWinControlDispatch,     &kTIApplicationDispatch,   &kTICollectionItemDispatch,
        &kTICollectionDispatch,     &kTITabSheetDispatch,      &kTICustomTabControlDispatch,
        &kTICustomTreeViewDispatch, &kTITreeNodesDispatch,     &kTITreeNodeDispatch,
        &kTICustomListViewDispatch, &kTIListItemDispatch,      &kTIListItemsDispatch,
        &kTIHeaderSectionDispatch,  &kTIStatusPanelDispatch,   &kTICustomGridDispatch,
        &kTIStringGridDispatch,     &kTIMenuDispatch,          &kTIMenuItemDispatch,
        &kTICustomListboxDispatch,  &kTICheckListBoxDispatch,  &kTITabSetDispatch,
        &kTIStringsDispatch,        &kTIPictureDispatch,       &kTIGraphicDispatch,
        &kTIBitmapDispatch,         &kTIDBDataSetDispatch,     &kTIDBRadioGroupDispatch,
        &kTIDBTextDispatch,         &kTIDBGridDispatch,        &kTIDBMemoDispatch,
        &kTIDBRichEditDispatch,     &kTIDBImageDispatch,
    };
    return all;
}

const WrapperClass* FindWrapperClass(const QString& name) {
    for (const WrapperClass* c : WrapperClasses())
        if (name == QLatin1String(c->name)) return c;
    return nullptr;
}

QStringList WrapperAncestry(const QString& wrapper) {
    QStringList out;
    // Follows each class's base name until a class with an empty base; an unknown name gives an
    // empty list, and a base missing from the list ends the chain. TIApplicationDispatch starts
    // TIApplicationDispatch, TIComponentDispatch.
    for (const WrapperClass* c = FindWrapperClass(wrapper); c; c = *c->base ? FindWrapperClass(QLatin1String(c->base)) : nullptr)
        out << QLatin1String(c->name);
    return out;
}

// Only 0, 1 and 2 have names; any other number gives an empty string.
QString MouseButtonName(int n) {
    switch (n) {
    case 0: return QStringLiteral("mbLeft");
    case 1: return QStringLiteral("mbRight");
    case 2: return QStringLiteral("mbMiddle");
    }
    return {};
}

// Keeps entries so each class comes before its registered ancestors: cls goes in just before the
// first entry found in its own ancestry. With [TObject], registering TComponent gives [TComponent,
// TObject]; a class with no registered ancestor is appended.
void TClassMap::RegisterEnabler(const QString& cls, const QString& wrapper) {
    const QStringList chain = ClassAncestry(cls);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (!chain.contains(it->first)) continue;
        // cls is in its own chain, and descendants precede ancestors, so an existing entry for cls
        // is met before any ancestor's and the duplicate is caught here.
        if (it->first == cls)
            throw std::runtime_error(
                QStringLiteral("Automation enabler for class %1 is already registered").arg(cls).toStdString());
        entries_.insert(it, {cls, wrapper});
        return;
    }
    entries_.emplace_back(cls, wrapper);
}

// The first entry whose class is in the chain is the most derived registered one, thanks to
// RegisterEnabler's order: TStringGrid's chain meets TStringGrid before TCustomGrid. A chain with
// no registered class gives "".
QString TClassMap::WrapperFor(const QStringList& chain) const {
    for (const auto& [cls, wrapper] : entries_)
        if (chain.contains(cls)) return wrapper;
    return {};
}

void RegisterStandardEnablers(TClassMap& map) {
    // The four base classes go first; each class after them is placed ahead of whichever of these
    // is its ancestor.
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
        // "TDBGrid" becomes "TIDBGridDispatch"; TCustomListBox alone differs, its wrapper being
        // spelled with a lower-case "box".
        QString w = QStringLiteral("TI") + cls.mid(1) + QStringLiteral("Dispatch");
        if (cls == QLatin1String("TCustomListBox")) w = QStringLiteral("TICustomListboxDispatch");
        map.RegisterEnabler(cls, w);
    }
}

TClassMap& GetClassMap() {
    // Built and filled once, on the first call, since a function-local static is initialised only
    // once.
    static TClassMap* map = [] {
        auto* m = new TClassMap;
        RegisterStandardEnablers(*m);
        return m;
    }();
    return *map;
}

// Gives 0 for null and a known object's existing number; a new object gets 0x100 plus the table's
// current size, so the first is 0x100 and the second 0x101.
int HandleOf(QObject* o) {
    if (!o) return 0;
    auto& h = handles();
    auto it = h.find(o);
    if (it != h.end()) return it.value();
    const int n = 0x100 + static_cast<int>(h.size());
    h.insert(o, n);
    // Dropping the entry on destruction keeps ObjectOfHandle from returning a destroyed object.
    QObject::connect(o, &QObject::destroyed, [o] { handles().remove(o); });
    return n;
}

// Linear scan of the table for the object holding n; null when no live object has it.
QObject* ObjectOfHandle(int n) {
    for (auto it = handles().begin(); it != handles().end(); ++it)
        if (it.value() == n) return it.key();
    return nullptr;
}

}  // namespace wizard::automation
