// TIObjectDispatch: what every wrapped object answers.
#include "wizard/automation_internal.h"

namespace wizard::automation {

namespace {

// GetProperty and GetObject share this function. Anything other than exactly one argument fails
// with BadParamCount, and the path is resolved by Wrapper::GetProperty.
QVariant getProperty(const MemberCall& c) {
    if (c.args.size() != 1) throw DispFailure(DispError::BadParamCount, QStringLiteral("A path is expected"));
    return c.self.GetProperty(c.args[0].toString());
}

// One row per published property (GetObjects: the class-typed ones) and,
// for GetProperties, one per automated member: name, value, type kind.
QVariant propertyRows(const MemberCall& c, bool objectsOnly) {
    QVariantList rows;
    const QStringList published = c.self.PublishedNames();
    for (int i = 0; i < published.size(); ++i) {
        // Blank names are aliases that do not apply or Qt properties of a type automation does not
        // carry. They are skipped here while i still matches the index PublishedKind and
        // ReadPublished expect.
        if (published[i].isEmpty()) continue;
        QString held;
        const TypeKind kind = PublishedKind(c.o, i, &held);
        if (objectsOnly && kind != tkClass) continue;
        QVariant value;
        if (kind == tkClass) {
            // A class-typed property shows only its held class in parentheses, such as (TFont), so
            // a listing wraps no new objects.
            value = QStringLiteral("(%1)").arg(held);
        } else {
            try {
                value = c.self.ReadPublished(i, {});
            } catch (const DispFailure&) {
                // A property that fails to read is left out of the listing rather than failing it.
                continue;
            }
        }
        rows << QVariant(QVariantList{published[i], value, static_cast<int>(kind)});
    }
    // An action is listed, never taken: a listing must not press a button.
    if (!objectsOnly)
        for (const AutomatedMember* m : AutomatedMembersOf(c.o)) {
            // A member that takes arguments shows (Arguments) and one without a result shows
            // (Method). Only argument-free functions are called, and a failure there leaves an
            // empty value. Kind -1 marks an automated member.
            QVariant value = *m->args ? QStringLiteral("(Arguments)") : QStringLiteral("(Method)");
            if (!*m->args && m->hasResult) {
                try {
                    value = m->fn(c);
                } catch (const DispFailure&) {
                    value = QVariant();
                }
            }
            rows << QVariant(QVariantList{QLatin1String(m->name), value, -1});
        }
    // An empty listing still carries one row: an empty name, an empty value and kind 0.
    if (rows.isEmpty()) rows << QVariant(QVariantList{QString(), QString(), 0});
    return rows;
}

}  // namespace

const WrapperClass kTIObjectDispatch{
    "TIObjectDispatch",
    "",
    {
        {"ClassName", 1, "", [](const MemberCall& c) -> QVariant { return ObjectAncestry(c.o).value(0); }},
        {"GetProperty", 2, "s", getProperty},
        {"GetObject", 3, "s", getProperty},
        {"GetProperties", 4, "", [](const MemberCall& c) { return propertyRows(c, false); }},
        {"GetObjects", 5, "", [](const MemberCall& c) { return propertyRows(c, true); }},
        {"InheritsFrom", 6, "s",
         [](const MemberCall& c) -> QVariant {
             if (c.args.size() != 1)
                 throw DispFailure(DispError::BadParamCount, QStringLiteral("A class name is expected"));
             // The check runs case-insensitively over the whole ancestry, own class included, so
             // an object inherits from its own class.
             return ObjectAncestry(c.o).contains(c.args[0].toString(), Qt::CaseInsensitive);
         }},
    },
};

}  // namespace wizard::automation
