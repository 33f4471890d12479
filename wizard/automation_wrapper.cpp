// A wrapper's life and its calls: the registry of live wrappers, name
// lookup in the fixed order, and the call of whatever a name stands for.
#include <QApplication>

#include "wizard/automation_internal.h"

namespace wizard::automation {

Registry::Registry() = default;

// The registry owns every wrapper, the application's included, and deletes them all here.
Registry::~Registry() {
    for (Wrapper* w : wrappers_) delete w;
}

quint32 Registry::WrapObject(QObject* o, std::unique_ptr<QObject> owned) {
    const QString wrapper = GetClassMap().WrapperFor(ObjectAncestry(o));
    const quint32 h = next_++;
    wrappers_.insert(h, new Wrapper(*this, o, wrapper.isEmpty() ? QStringLiteral("TIObjectDispatch") : wrapper,
                                    std::move(owned)));
    return h;
}

quint32 Registry::applicationHandle() {
    // A zero handle means the application wrapper is not made yet; later calls reuse the same
    // handle.
    if (!appHandle_) {
        appHandle_ = next_++;
        wrappers_.insert(appHandle_, new Wrapper(*this, qApp, QStringLiteral("TIApplicationDispatch"), nullptr));
    }
    return appHandle_;
}

Wrapper* Registry::find(quint32 handle) const { return wrappers_.value(handle); }

bool Registry::Release(quint32 handle) {
    // The application wrapper cannot be released; false also answers an unknown handle.
    if (handle == appHandle_) return false;
    Wrapper* w = wrappers_.take(handle);
    delete w;
    return w != nullptr;
}

Wrapper::Wrapper(Registry& reg, QObject* obj, QString wrapperClass, std::unique_ptr<QObject> owned)
    : reg_(reg), obj_(obj), class_(std::move(wrapperClass)), owned_(std::move(owned)) {}

Wrapper::~Wrapper() = default;

QObject* Wrapper::alive() const {
    // Every call checks this first, so a wrapper whose object was destroyed fails with Exception
    // instead of touching it.
    if (!obj_) throw DispFailure(DispError::Exception, QStringLiteral("The object no longer exists"));
    return obj_;
}

namespace {
// Listed names must be 1 to 255 ASCII letters, digits or underscores and must not start with a
// digit; "2nd" or "Größe" are left out of the list but can still be looked up by name.
bool busMemberName(const QString& n) {
    if (n.isEmpty() || n.size() > 255 || n[0].isDigit()) return false;
    for (const QChar c : n)
        if (!(c == QLatin1Char('_') || (c.unicode() < 0x80 && c.isLetterOrNumber()))) return false;
    return true;
}

// The wrapper class's own members, most derived class first, each name
// once (an override hides its base's member).
std::vector<const MemberDef*> ownMembers(const QString& wrapperClass) {
    std::vector<const MemberDef*> out;
    QStringList seen;
    for (const QString& w : WrapperAncestry(wrapperClass))
        for (const MemberDef& m : FindWrapperClass(w)->members) {
            // Names compare without case, so a derived "count" still hides a base "Count".
            if (seen.contains(QLatin1String(m.name), Qt::CaseInsensitive)) continue;
            seen << QLatin1String(m.name);
            out.push_back(&m);
        }
    return out;
}

}  // namespace

// Lists names in the order Lookup searches them, keeping only the first of each name regardless of
// case, so each listed entry is the one Lookup would find. A destroyed object gives an empty list
// where Lookup would throw.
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
    for (const MemberDef* m : ownMembers(class_)) add(QLatin1String(m->name), QLatin1String(m->args), false);
    for (const AutomatedMember* m : AutomatedMembersOf(o)) add(QLatin1String(m->name), QLatin1String(m->args), false);
    return out;
}

// Published names give kPropBase+i, components kCompBase+i, wrapper members their own ids and
// automated members kAutoBase+i. The first group that matches wins, and the automated search stops
// before kAutoBase+i reaches kCompBase so Invoke can tell the ranges apart.
int Wrapper::Lookup(const QString& name) const {
    QObject* o = alive();
    const QStringList published = PublishedNames();
    for (int i = 0; i < published.size(); ++i)
        if (!published[i].isEmpty() && published[i].compare(name, Qt::CaseInsensitive) == 0) return kPropBase + i;
    const QList<QObject*> comps = ownedComponents(o);
    for (int i = 0; i < comps.size(); ++i)
        if (comps[i]->objectName().compare(name, Qt::CaseInsensitive) == 0) return kCompBase + i;
    for (const MemberDef* m : ownMembers(class_))
        if (name.compare(QLatin1String(m->name), Qt::CaseInsensitive) == 0) return m->id;
    const auto autos = AutomatedMembersOf(o);
    for (int i = 0; i < static_cast<int>(autos.size()) && kAutoBase + i < kCompBase; ++i)
        if (name.compare(QLatin1String(autos[static_cast<std::size_t>(i)]->name), Qt::CaseInsensitive) == 0)
            return kAutoBase + i;
    throw DispFailure(DispError::UnknownName, QStringLiteral("Unknown name: %1").arg(name));
}

QVariant Wrapper::Call(const QString& name, const QVariantList& args, bool put) {
    return Invoke(Lookup(name), args, put);
}

// A dotted path such as Font.Size reads Font, which must be a wrapped object, then reads the rest
// from that wrapper. The temporary handle is released on success and on failure, so deep paths
// leave no wrappers behind.
QVariant Wrapper::GetProperty(const QString& path) {
    const int dot = path.indexOf(QLatin1Char('.'));
    const QString first = dot < 0 ? path : path.left(dot);
    const QVariant v = Call(first, {});
    if (dot < 0) return v;
    if (v.userType() != qMetaTypeId<WrappedRef>())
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

QVariant Wrapper::Wrap(QObject* o, std::unique_ptr<QObject> owned) {
    if (!o) return {};
    return QVariant::fromValue(WrappedRef{reg_.WrapObject(o, std::move(owned))});
}

QVariant Wrapper::Invoke(int id, const QVariantList& args, bool put) {
    QObject* o = alive();
    // Tests run from the highest range down: published properties, then components, then automated
    // members, with anything lower treated as a wrapper member id.
    if (id > kPropBase - 1) {
        const int index = id - kPropBase;
        if (put) {
            // Only published properties can be written, and only with exactly one value.
            if (args.size() != 1) throw DispFailure(DispError::BadParamCount, QStringLiteral("One value expected"));
            writePublished(index, args[0]);
            return {};
        }
        return ReadPublished(index, args);
    }
    if (put) throw DispFailure(DispError::MemberNotFound, QStringLiteral("Member cannot be written"));
    if (id >= kCompBase) {
        const QList<QObject*> comps = ownedComponents(o);
        const int i = id - kCompBase;
        if (i >= comps.size()) throw DispFailure(DispError::MemberNotFound, QStringLiteral("No such component"));
        return Wrap(comps[i]);
    }
    if (id >= kAutoBase) return invokeAutomated(id - kAutoBase, args);
    return invokeOwn(id, args);
}

QVariant Wrapper::invokeOwn(int id, const QVariantList& args) {
    QObject* o = alive();
    // Searches the same de-duplicated list Lookup used, so a base member hidden by a derived one
    // of the same name is never run.
    for (const MemberDef* m : ownMembers(class_))
        if (m->id == id) return m->fn(MemberCall{*this, o, args});
    throw DispFailure(DispError::MemberNotFound, QStringLiteral("No member %1").arg(id));
}

QVariant Wrapper::invokeAutomated(int n, const QVariantList& args) {
    QObject* o = alive();
    const auto autos = AutomatedMembersOf(o);
    if (n < 0 || n >= static_cast<int>(autos.size()))
        throw DispFailure(DispError::MemberNotFound, QStringLiteral("No such member"));
    const AutomatedMember* m = autos[static_cast<std::size_t>(n)];
    // The argument count must equal the length of the member's type string, so "ib" takes two
    // values.
    if (static_cast<int>(args.size()) != static_cast<int>(qstrlen(m->args)))
        throw DispFailure(DispError::BadParamCount,
                          QStringLiteral("%1 takes %2 arguments").arg(QLatin1String(m->name)).arg(qstrlen(m->args)));
    try {
        return m->fn(MemberCall{*this, o, args});
    } catch (const DispFailure&) {
        throw;
    } catch (const std::exception& e) {
        throw DispFailure(DispError::Exception, ClassOf(o) + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
}

}  // namespace wizard::automation
