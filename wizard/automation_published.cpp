// Published properties: the names the class library's components
// published (Name, Left, Caption, Font, Items ...) over the Qt object's own
// properties, read and written by their type kinds.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabBar>
#include <QTextEdit>
#include <QTreeWidget>

#include "wizard/automation_internal.h"
#include "wizard/automation_standins.h"

namespace wizard::automation {

namespace {

// Published names the class library used, over Qt's properties.
enum class Alias { Name, Left, Top, Width, Height, Font, Caption, Items, Hint, Picture, Glyph, Sections, Panels, Tabs, Lines };
struct AliasDef {
    const char* name;
    Alias a;
};
// The table's order fixes the published indices: alias i has index i, and Qt property j has index
// 15 + j. Reordering or inserting entries renumbers every published property.
const AliasDef kAliases[] = {{"Name", Alias::Name},         {"Left", Alias::Left},         {"Top", Alias::Top},
                             {"Width", Alias::Width},       {"Height", Alias::Height},     {"Font", Alias::Font},
                             {"Caption", Alias::Caption},   {"Items", Alias::Items},       {"Hint", Alias::Hint},
                             {"Picture", Alias::Picture},   {"Glyph", Alias::Glyph},       {"Sections", Alias::Sections},
                             {"Panels", Alias::Panels},     {"Tabs", Alias::Tabs},         {"Lines", Alias::Lines}};

bool aliasApplies(Alias a, const QObject* o) {
    const bool widget = qobject_cast<const QWidget*>(o) != nullptr;
    switch (a) {
    // Name applies unless the object carries an automationClass property.
    case Alias::Name: return !o->property("automationClass").isValid();
    case Alias::Left: case Alias::Top: case Alias::Width: case Alias::Height:
    // Geometry, Font and Hint apply to widgets other than menus.
    case Alias::Font: case Alias::Hint: return widget && !isMenu(o);
    case Alias::Caption:
        return qobject_cast<const QLabel*>(o) || qobject_cast<const QAbstractButton*>(o) ||
               qobject_cast<const QGroupBox*>(o) || qobject_cast<const QAction*>(o) || isForm(o);
    case Alias::Items:
        return qobject_cast<const QListView*>(o) || qobject_cast<const QComboBox*>(o) ||
               qobject_cast<const QTreeWidget*>(o) || isMenu(o);
    case Alias::Picture: {
        auto* l = qobject_cast<const QLabel*>(o);
        // Picture applies only to a label that shows a non-null pixmap; Glyph below applies only
        // to a button with an icon.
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
    // No table entry reaches this line; it answers false for a value outside the enumeration.
    return false;
}

// The class of what a class-typed published property holds; "" for the
// other kinds.
QString aliasClass(Alias a, const QObject* o) {
    // A non-empty class makes the alias class-typed, because aliasKind checks this first.
    switch (a) {
    case Alias::Font: return QStringLiteral("TFont");
    case Alias::Items:
        if (qobject_cast<const QListWidget*>(o) || qobject_cast<const QComboBox*>(o)) return QStringLiteral("TStrings");
        if (qobject_cast<const QListView*>(o)) return QStringLiteral("TListItems");
        if (qobject_cast<const QTreeWidget*>(o)) return QStringLiteral("TTreeNodes");
        // Of the objects Items applies to, only menus are left for this line.
        return QStringLiteral("TMenuItem");
    case Alias::Picture: return QStringLiteral("TPicture");
    case Alias::Glyph: return QStringLiteral("TBitmap");
    case Alias::Sections: return QStringLiteral("THeaderSections");
    case Alias::Panels: return QStringLiteral("TStatusPanels");
    case Alias::Tabs: case Alias::Lines: return QStringLiteral("TStrings");
    default: return {};
    }
}

TypeKind aliasKind(Alias a, const QObject* o) {
    if (!aliasClass(a, o).isEmpty()) return tkClass;
    // Name, Caption and Hint are strings; the remaining aliases without a class are the geometry
    // numbers.
    return a == Alias::Name || a == Alias::Caption || a == Alias::Hint ? tkLString : tkInteger;
}

// The kind of a Qt property; tkUnknown for a type automation does not carry.
TypeKind propertyKind(const QMetaProperty& p) {
    // Flags are tested first because a flag property also counts as an enumeration; the order
    // keeps sets from being read as plain enumerations.
    if (p.isFlagType()) return tkSet;
    if (p.isEnumType()) return tkEnumeration;
    switch (p.metaType().id()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::Short: case QMetaType::UShort: return tkInteger;
    case QMetaType::LongLong: case QMetaType::ULongLong: return tkInt64;
    // A boolean counts as an enumeration, matching ReadPublished, which answers True or False.
    case QMetaType::Bool: return tkEnumeration;
    case QMetaType::Double: case QMetaType::Float: return tkFloat;
    case QMetaType::QString: return tkLString;
    case QMetaType::QChar: return tkWChar;
    case QMetaType::QFont: return tkClass;
    case QMetaType::QVariant: return tkVariant;
    default: break;
    }
    // Any QObject pointer type is class-typed; anything still unmatched is left out of the
    // published names.
    if (p.metaType().flags() & QMetaType::PointerToQObject) return tkClass;
    return tkUnknown;
}

}  // namespace

// Returns the kind of the published property at an index and, for a class-typed one, stores the
// class it holds when heldClass is given.
TypeKind PublishedKind(QObject* o, int index, QString* heldClass) {
    const int nAliases = static_cast<int>(std::size(kAliases));
    if (index < nAliases) {
        const Alias a = kAliases[index].a;
        if (heldClass) *heldClass = aliasClass(a, o);
        return aliasKind(a, o);
    }
    // Index 15 is Qt property 0, and so on upward.
    const QMetaProperty p = o->metaObject()->property(index - nAliases);
    const TypeKind kind = propertyKind(p);
    if (kind == tkClass && heldClass) {
        if (p.metaType().id() == QMetaType::QFont) {
            *heldClass = QStringLiteral("TFont");
        } else {
            // The current value decides the class, and a null pointer is reported as TObject.
            QObject* obj = p.read(o).value<QObject*>();
            *heldClass = obj ? ClassOf(obj) : QStringLiteral("TObject");
        }
    }
    return kind;
}

// Lists every alias and every Qt property of the object, in that order, so the position of each
// name is its published index.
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

QVariant Wrapper::ReadPublished(int index, const QVariantList& args) {
    QObject* o = alive();
    const int nAliases = static_cast<int>(std::size(kAliases));
    auto hold = [this](std::unique_ptr<QObject> stand) {
        QObject* raw = stand.get();
        return Wrap(raw, std::move(stand));
    };
    if (index < nAliases) {
        const Alias a = kAliases[index].a;
        // An alias that does not apply to this object fails as if the property did not exist.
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
            // The order matters because QListWidget is itself a QListView. Tree widgets give tree
            // nodes, menus a root item, and other list views list items, while list widgets and
            // combo boxes fall through to strings.
            if (auto* tv = qobject_cast<QTreeWidget*>(o))
                return hold(std::make_unique<TreeNodeObject>(tv, QModelIndex(), true));
            if (isMenu(o)) return hold(std::make_unique<MenuRootObject>(w));
            if (auto* lv = qobject_cast<QListView*>(o); lv && !qobject_cast<QListWidget*>(o))
                return hold(std::make_unique<ListItemObject>(lv, QModelIndex(), true));
            auto strings = std::make_unique<StringsObject>(o, widgetItems);
            // With one argument, Items reads one string: Items(2) of a list of three entries gives
            // the third. A non-number fails with TypeMismatch and an index outside 0 to count-1
            // fails with BadIndex.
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
    // An index past the last Qt property fails as MemberNotFound.
    if (pi < 0 || pi >= mo->propertyCount())
        throw DispFailure(DispError::MemberNotFound, QStringLiteral("No such property"));
    const QMetaProperty p = mo->property(pi);
    const QVariant v = p.read(o);
    if (p.isFlagType()) {
        // A flag value is written as a set: keys joined as AlignLeft|AlignTop become
        // [AlignLeft,AlignTop].
        const QByteArray keys = p.enumerator().valueToKeys(v.toInt());
        return QStringLiteral("[") + QString::fromLatin1(keys).replace(QLatin1Char('|'), QLatin1Char(',')) +
               QStringLiteral("]");
    }
    // An enumeration answers the name of its value, not the number.
    if (p.isEnumType()) return QString::fromLatin1(p.enumerator().valueToKey(v.toInt()));
    switch (v.typeId()) {
    // A boolean is an enumeration of the class library: its value's name.
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::Double: case QMetaType::QString:
    case QMetaType::LongLong: case QMetaType::QChar:
        return v;
    // Short types are widened to int, and below an unsigned 64-bit value is read as a signed one
    // and a float becomes a double.
    case QMetaType::Short: case QMetaType::UShort: return v.toInt();
    case QMetaType::ULongLong: return v.toLongLong();
    case QMetaType::Float: return v.toDouble();
    case QMetaType::QFont: return hold(std::make_unique<FontObject>(widgetOf(o)));
    default: break;
    }
    // A QObject pointer is handed out as a wrapper of that object.
    if (v.metaType().flags() & QMetaType::PointerToQObject) return Wrap(v.value<QObject*>());
    // A property declared as QVariant passes its value through unchanged; any other type fails
    // with NotImpl.
    if (p.metaType().id() == QMetaType::QVariant) return v;
    throw DispFailure(DispError::NotImpl, QStringLiteral("Property %1 has no automation type").arg(p.name()));
}

// Writes the published property at an index with the same index scheme as ReadPublished, rejecting
// input a user could not give.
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
        // Class-typed aliases, Name and aliases that do not apply cannot be written.
        if (!aliasApplies(a, o) || aliasKind(a, o) == tkClass || a == Alias::Name)
            throw DispFailure(DispError::NotImpl, QStringLiteral("Property cannot be written"));
        if (a == Alias::Caption) {
            if (auto* l = qobject_cast<QLabel*>(o)) l->setText(value.toString());
            else if (auto* b = qobject_cast<QAbstractButton*>(o)) b->setText(value.toString());
            else if (auto* g = qobject_cast<QGroupBox*>(o)) g->setTitle(value.toString());
            else if (auto* act = qobject_cast<QAction*>(o)) act->setText(value.toString());
            else w->setWindowTitle(value.toString());
            return;
        }
        if (a == Alias::Hint) { w->setToolTip(value.toString()); return; }
        // Left, Top, Width and Height are the aliases left here, and they need a number.
        const int n = value.toInt(&ok);
        if (!ok) throw DispFailure(DispError::TypeMismatch, QStringLiteral("A number is expected"));
        // Each coordinate is written by itself, keeping the other one: Left 40 on a widget at (10,
        // 20) moves it to (40, 20).
        if (a == Alias::Left) w->move(n, w->y());
        if (a == Alias::Top) w->move(w->x(), n);
        if (a == Alias::Width) w->resize(n, w->height());
        if (a == Alias::Height) w->resize(w->width(), n);
        return;
    }
    const QMetaProperty p = o->metaObject()->property(index - nAliases);
    if (!p.isValid() || !p.isWritable()) throw DispFailure(DispError::NotImpl, QStringLiteral("Read-only property"));
    QVariant v;
    if (p.isEnumType() || p.isFlagType()) {
        const int n = value.toInt(&ok);
        if (!ok) throw DispFailure(DispError::TypeMismatch, QStringLiteral("An ordinal number is expected"));
        // A flag property takes any number, but an enumeration only a number that names one of its
        // keys: 7 is refused for an enumeration whose values are 0 to 3.
        if (p.isEnumType() && !p.isFlagType() && !p.enumerator().valueToKey(n))
            throw DispFailure(DispError::TypeMismatch, QStringLiteral("%1 is no value of %2").arg(n).arg(p.name()));
        v = n;
    } else {
        switch (p.metaType().id()) {
        // All three integer types are converted through a 64-bit integer before the write.
        case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: v = value.toLongLong(&ok); break;
        // A boolean is accepted whenever the value can convert to bool.
        case QMetaType::Bool: v = value.toBool(); ok = value.canConvert<bool>(); break;
        case QMetaType::Double: v = value.toDouble(&ok); break;
        case QMetaType::QString: v = value.toString(); ok = true; break;
        default: throw DispFailure(DispError::NotImpl, QStringLiteral("Property %1 cannot be written").arg(p.name()));
        }
        if (!ok) throw DispFailure(DispError::TypeMismatch, QStringLiteral("Wrong value for %1").arg(p.name()));
    }
    // A write that the property itself refuses is reported as a type mismatch.
    if (!p.write(o, v)) throw DispFailure(DispError::TypeMismatch, QStringLiteral("Wrong value for %1").arg(p.name()));
}

}  // namespace wizard::automation
