// What the automation files share: the wrapper classes' member tables, the
// class trees and the helpers that read Qt objects as the class library's
// components. Not for users of the layer: they include automation.h.
#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <vector>

#include "wizard/automation.h"

class QTableView;
class QWidget;

namespace wizard::automation {

// One call of a wrapper's own member: the wrapper, its live object, the
// arguments, and how to hand out another object.
struct MemberCall {
    Wrapper& self;
    QObject* o;
    const QVariantList& args;

    QVariant wrap(QObject* obj) const { return self.Wrap(obj); }
    // A stand-in object made for the call, owned by its wrapper.
    QVariant hold(std::unique_ptr<QObject> stand) const {
        QObject* raw = stand.get();
        return self.Wrap(raw, std::move(stand));
    }
    // Argument i as a number (DISP_E_BADPARAMCOUNT / DISP_E_TYPEMISMATCH).
    int intArg(int i) const;
    // Argument i as text.
    QString textArg(int i) const;
};

using MemberFn = QVariant (*)(const MemberCall&);

struct MemberDef {
    const char* name;
    int id;
    const char* args;  // argument types as listed to clients: "i", "s", "b"
    MemberFn fn;
};

// A wrapper class: its name, its base and its own members. A member of the
// same name as one of the base replaces it (an override).
struct WrapperClass {
    const char* name;
    const char* base;  // "" for TIObjectDispatch
    std::vector<MemberDef> members;
};

// Every wrapper class, each defined in the file of its class-library area.
const std::vector<const WrapperClass*>& WrapperClasses();
const WrapperClass* FindWrapperClass(const QString& name);

extern const WrapperClass kTIObjectDispatch;            // automation_object.cpp
extern const WrapperClass kTIComponentDispatch;         // automation_component.cpp
extern const WrapperClass kTIControlDispatch;           // automation_controls.cpp
extern const WrapperClass kTIWinControlDispatch;        // automation_controls.cpp
extern const WrapperClass kTIApplicationDispatch;       // automation_application.cpp
extern const WrapperClass kTICollectionItemDispatch;    // automation_collections.cpp
extern const WrapperClass kTICollectionDispatch;        // automation_collections.cpp
extern const WrapperClass kTIHeaderSectionDispatch;     // automation_collections.cpp
extern const WrapperClass kTIStatusPanelDispatch;       // automation_collections.cpp
extern const WrapperClass kTITabSheetDispatch;          // automation_tabs.cpp
extern const WrapperClass kTICustomTabControlDispatch;  // automation_tabs.cpp
extern const WrapperClass kTITabSetDispatch;            // automation_tabs.cpp
extern const WrapperClass kTICustomTreeViewDispatch;    // automation_trees.cpp
extern const WrapperClass kTITreeNodesDispatch;         // automation_trees.cpp
extern const WrapperClass kTITreeNodeDispatch;          // automation_trees.cpp
extern const WrapperClass kTICustomListViewDispatch;    // automation_listviews.cpp
extern const WrapperClass kTIListItemDispatch;          // automation_listviews.cpp
extern const WrapperClass kTIListItemsDispatch;         // automation_listviews.cpp
extern const WrapperClass kTICustomGridDispatch;        // automation_grids.cpp
extern const WrapperClass kTIStringGridDispatch;        // automation_grids.cpp
extern const WrapperClass kTIDBGridDispatch;            // automation_grids.cpp
extern const WrapperClass kTIMenuDispatch;              // automation_menus.cpp
extern const WrapperClass kTIMenuItemDispatch;          // automation_menus.cpp
extern const WrapperClass kTICustomListboxDispatch;     // automation_listboxes.cpp
extern const WrapperClass kTICheckListBoxDispatch;      // automation_listboxes.cpp
extern const WrapperClass kTIStringsDispatch;           // automation_strings.cpp
extern const WrapperClass kTIPictureDispatch;           // automation_graphics.cpp
extern const WrapperClass kTIGraphicDispatch;           // automation_graphics.cpp
extern const WrapperClass kTIBitmapDispatch;            // automation_graphics.cpp
extern const WrapperClass kTIDBDataSetDispatch;         // automation_dbcontrols.cpp
extern const WrapperClass kTIDBRadioGroupDispatch;      // automation_dbcontrols.cpp
extern const WrapperClass kTIDBTextDispatch;            // automation_dbcontrols.cpp
extern const WrapperClass kTIDBMemoDispatch;            // automation_dbcontrols.cpp
extern const WrapperClass kTIDBRichEditDispatch;        // automation_dbcontrols.cpp
extern const WrapperClass kTIDBImageDispatch;           // automation_dbcontrols.cpp

// Automated members of the class library's classes: the few actions a
// client takes as a user would (automation_automated.cpp).
struct AutomatedMember {
    const char* cls;   // the class that declares it
    const char* name;
    const char* args;
    bool hasResult;    // a function, read when the members are listed
    MemberFn fn;
};
// The automated members of an object's class and its ancestors, in order.
std::vector<const AutomatedMember*> AutomatedMembersOf(const QObject* o);

// The class chain of an object, its own class first; a program's own form
// class stands on TForm.
QStringList ObjectAncestry(const QObject* o);

// ---- Reading Qt objects as components (automation_components.cpp)
QWidget* widgetOf(QObject* o);
bool isForm(const QObject* o);
bool isMenu(const QObject* o);
// Components owned: the application owns its windows, a window every named
// object inside it; controls own none.
QList<QObject*> ownedComponents(QObject* o);
QObject* ownerOf(QObject* o);
QList<QWidget*> childControls(QObject* o);
QString textOf(QObject* o);
// The items of a list, combo box, tab bar or memo.
QStringList widgetItems(QObject* o);
int fixedRows(QTableView* g);
int fixedCols(QTableView* g);
QString rectText(const QRect& r);
QString alignmentName(Qt::Alignment a);
// "The object no longer exists".
DispFailure gone();

// The click code of a control, and of a control's selected item
// (automation_controls.cpp).
QString ControlClickCode(const MemberCall& c);
QString ItemClickCode(const MemberCall& c, const QString& item);

// ---- Published properties (automation_published.cpp)
// Type kind numbers of the class library's run-time type information.
enum TypeKind { tkUnknown = 0, tkInteger = 1, tkChar = 2, tkEnumeration = 3, tkFloat = 4, tkSet = 6, tkClass = 7,
                tkMethod = 8, tkWChar = 9, tkLString = 10, tkVariant = 12, tkInt64 = 16 };
// The kind of published property i and, for a class-typed one, the class
// of what it holds.
TypeKind PublishedKind(QObject* o, int index, QString* heldClass);

inline constexpr int kPropBase = 65535;
inline constexpr int kCompBase = 512;
inline constexpr int kAutoBase = 255;

}  // namespace wizard::automation
