// Automation of Tarvesk's windows: wrappers around the program's objects,
// their members, name lookup and calls, free of any bus so they can be tested
// directly. The D-Bus side (automation_dbus.h) only carries calls to them.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace cl {
class TTable;
}

namespace wizard::automation {

// A table data set as a named component of its form, so that clients see
// it as the class library showed its non-visual components.
class TableComponent : public QObject {
    Q_OBJECT
public:
    TableComponent(cl::TTable* table, const QString& name, QObject* parent);
    cl::TTable* table() const { return table_; }

private:
    cl::TTable* table_;
};

enum class DispError {
    UnknownName,
    BadIndex,
    MemberNotFound,
    TypeMismatch,
    BadParamCount,
    ParamNotFound,
    ParamNotOptional,
    NoNamedArgs,
    Exception,
    NotImpl,
};

// The error's own name, such as "DISP_E_BADINDEX".
QString dispErrorName(DispError e);

struct DispFailure : std::runtime_error {
    DispFailure(DispError c, const QString& text)
        : std::runtime_error(text.toStdString()), code(c), message(text) {}
    DispError code;
    QString message;
};

// Wrapper classes registered per class-library class, a class always before
// its registered ancestors.
class TClassMap {
public:
    // Throws std::runtime_error "Automation enabler for class %s is already
    // registered" when cls is registered already.
    void RegisterEnabler(const QString& cls, const QString& wrapper);
    // The wrapper class for an object whose class chain (most derived first)
    // is given; "" when none fits.
    QString WrapperFor(const QStringList& chain) const;
    const std::vector<std::pair<QString, QString>>& entries() const { return entries_; }

private:
    std::vector<std::pair<QString, QString>> entries_;
};

// The one map, filled with the standard pairs on first use.
TClassMap& GetClassMap();
// The standard pairs in their order of registration.
void RegisterStandardEnablers(TClassMap& map);

// Ancestors of a class-library class, itself first ("TStringGrid",
// "TDrawGrid", "TCustomGrid", ... "TObject").
QStringList ClassAncestry(const QString& cls);
// The class-library class standing for a Qt object.
QString ClassOf(const QObject* o);
// Ancestors of a wrapper class, itself first.
QStringList WrapperAncestry(const QString& wrapper);

QString MouseButtonName(int n);

// A returned object: the handle of its wrapper in the registry.
struct WrappedRef {
    quint32 handle = 0;
};

class Registry;

// One wrapper: the wrapped object and the members of its wrapper class.
class Wrapper {
public:
    Wrapper(Registry& reg, QObject* obj, QString wrapperClass, std::unique_ptr<QObject> owned);
    ~Wrapper();

    QString wrapperClass() const { return class_; }
    QObject* object() const { return obj_; }

    // Name lookup in the fixed order: published property, owned component,
    // the wrapper's own members, automated members; DISP_E_UNKNOWNNAME else.
    int Lookup(const QString& name) const;
    // Calls or reads member id; put = property write with args[0] the value.
    QVariant Invoke(int id, const QVariantList& args, bool put = false);
    // Lookup + Invoke.
    QVariant Call(const QString& name, const QVariantList& args, bool put = false);
    // Dotted path, "Font.Name".
    QVariant GetProperty(const QString& path);

    // Published properties of the wrapped object: class-library names over
    // Qt's own properties ("" keeps a place of one that does not apply).
    QStringList PublishedNames() const;

    // A member as listed to clients: its name, the types of its arguments
    // ("i", "s", "b", "d" or "v") and whether it is a published property.
    struct MemberInfo {
        QString name;
        QString args;
        bool property = false;
    };
    // Every name a client can use on this object: published properties,
    // owned components, the wrapper's own members, automated members.
    std::vector<MemberInfo> Members() const;

    // The object wrapped for the client: a new wrapper's handle in a
    // variant, or an empty variant for no object.
    QVariant Wrap(QObject* o, std::unique_ptr<QObject> owned = nullptr);
    // Published property `index` of PublishedNames(), read.
    QVariant ReadPublished(int index, const QVariantList& args);

private:
    void writePublished(int index, const QVariant& value);
    QVariant invokeOwn(int id, const QVariantList& args);
    QVariant invokeAutomated(int n, const QVariantList& args);
    QObject* alive() const;

    Registry& reg_;
    QPointer<QObject> obj_;
    QString class_;
    std::unique_ptr<QObject> owned_;
};

// The live wrappers, by handle. Handle 1 is the application object.
class Registry {
public:
    Registry();
    ~Registry();
    // A new wrapper for o (the most derived registered wrapper class).
    quint32 WrapObject(QObject* o, std::unique_ptr<QObject> owned = nullptr);
    Wrapper* find(quint32 handle) const;
    // Frees a wrapper; false for an unknown handle or the application.
    bool Release(quint32 handle);
    // Wrappers other than the application's still held.
    int liveCount() const { return static_cast<int>(wrappers_.size()) - (appHandle_ ? 1 : 0); }
    quint32 applicationHandle();

private:
    quint32 next_ = 1;
    quint32 appHandle_ = 0;
    QHash<quint32, Wrapper*> wrappers_;
};

// A small stand-in window handle per widget, stable for the run.
int HandleOf(QObject* o);
QObject* ObjectOfHandle(int h);

}  // namespace wizard::automation

Q_DECLARE_METATYPE(wizard::automation::WrappedRef)
