// TICollectionDispatch, TICollectionItemDispatch, TIHeaderSectionDispatch
// and TIStatusPanelDispatch: a header's sections and a status bar's panels.
#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>

#include "wizard/automation_internal.h"
#include "wizard/automation_standins.h"

namespace wizard::automation {

namespace {

// Every collection member starts here. A target that is not a CollectionObject fails as
// MemberNotFound, naming its class. One whose owner() is null fails as gone(), so the helpers
// below can use owner() without another null check.
CollectionObject* collection(const MemberCall& c) {
    auto* col = dynamic_cast<CollectionObject*>(c.o);
    if (!col) throw DispFailure(DispError::MemberNotFound, QStringLiteral("%1 is no collection").arg(ClassOf(c.o)));
    if (!col->owner()) throw gone();
    return col;
}
// The item's position, which must still be in its collection.
int position(const MemberCall& c) {
    // The item number is checked against count() on each call. For example, an item object made as
    // item 4 of 5 entries fails as gone() once count() drops to 4.
    CollectionObject* col = collection(c);
    if (col->item() < 0 || col->item() >= col->count()) throw gone();
    return col->item();
}
// Only a collection owned by a QHeaderView serves the section members. A status-bar collection
// called here fails as MemberNotFound.
QHeaderView* header(const MemberCall& c) {
    auto* h = qobject_cast<QHeaderView*>(collection(c)->owner());
    if (!h) throw DispFailure(DispError::MemberNotFound, QStringLiteral("Not a header section"));
    return h;
}
// Returns the panel widget at the item's position and hands the status bar back through bar. The
// owner check runs before the position check, so a wrong owner reports MemberNotFound rather than
// gone().
QWidget* panel(const MemberCall& c, QStatusBar** bar) {
    *bar = qobject_cast<QStatusBar*>(collection(c)->owner());
    if (!*bar) throw DispFailure(DispError::MemberNotFound, QStringLiteral("Not a status panel"));
    const QList<QWidget*> panels = CollectionObject::panels(*bar);
    const int i = position(c);
    // A bar with no panel widgets gives null instead of indexing. Text and Width then fall back to
    // the bar itself.
    return panels.isEmpty() ? nullptr : panels[i];
}

}  // namespace

// Count and Items take numbers 7 and 8, following the members of TIObjectDispatch. Items reads its
// one argument with intArg(0).
const WrapperClass kTICollectionDispatch{
    "TICollectionDispatch",
    "TIObjectDispatch",
    {
        {"Count", 7, "", [](const MemberCall& c) -> QVariant { return collection(c)->count(); }},
        {"Items", 8, "i",
         [](const MemberCall& c) -> QVariant {
             CollectionObject* col = collection(c);
             const int i = c.intArg(0);
             // Unlike Components, an index out of range gives an empty variant, not an error. A
             // valid index makes a new CollectionObject on the same owner with item i, handed to
             // c.hold.
             return i >= 0 && i < col->count() ? c.hold(std::make_unique<CollectionObject>(col->owner(), i)) : QVariant();
         }},
    },
};

// Index reads item() directly, without the range check that position() makes, so a stale item
// still reports its number.
const WrapperClass kTICollectionItemDispatch{
    "TICollectionItemDispatch",
    "TIObjectDispatch",
    {{"Index", 7, "", [](const MemberCall& c) -> QVariant { return collection(c)->item(); }}},
};

const WrapperClass kTIHeaderSectionDispatch{
    "TIHeaderSectionDispatch",
    "TICollectionItemDispatch",
    {
        {"Alignment", 8, "",
         [](const MemberCall& c) -> QVariant {
             QHeaderView* h = header(c);
             // The model's TextAlignmentRole value for the section is used when valid. With no
             // model, or no value, the header's defaultAlignment() is used. For example,
             // AlignRight|AlignVCenter becomes taRightJustify.
             const QVariant a = h->model() ? h->model()->headerData(position(c), h->orientation(), Qt::TextAlignmentRole)
                                           : QVariant();
             return alignmentName(a.isValid() ? Qt::Alignment(a.toInt()) : h->defaultAlignment());
         }},
        {"AllowClick", 9, "", [](const MemberCall& c) -> QVariant { return header(c)->sectionsClickable(); }},
        {"MaxWidth", 10, "", [](const MemberCall& c) -> QVariant { return header(c)->maximumSectionSize(); }},
        {"MinWidth", 11, "", [](const MemberCall& c) -> QVariant { return header(c)->minimumSectionSize(); }},
        {"Style", 12, "", [](const MemberCall& c) -> QVariant { return (void)header(c), QStringLiteral("hsText"); }},
        {"Text", 13, "",
         [](const MemberCall& c) -> QVariant {
             QHeaderView* h = header(c);
             // position(c) is checked only when a model exists. Without a model the text is empty.
             return h->model() ? h->model()->headerData(position(c), h->orientation()).toString() : QString();
         }},
        {"Width", 14, "", [](const MemberCall& c) -> QVariant { return header(c)->sectionSize(position(c)); }},
    },
};

const WrapperClass kTIStatusPanelDispatch{
    "TIStatusPanelDispatch",
    "TICollectionItemDispatch",
    {
        {"Alignment", 8, "",
         [](const MemberCall& c) -> QVariant {
             QStatusBar* bar = nullptr;
             auto* label = qobject_cast<QLabel*>(panel(c, &bar));
             // A panel that is not a QLabel, or no panel at all, reports as left-justified.
             return alignmentName(label ? label->alignment() : Qt::AlignLeft);
         }},
        {"Style", 9, "",
         [](const MemberCall& c) -> QVariant {
             QStatusBar* bar = nullptr;
             // panel() runs only for its checks; the answer is always psText.
             return (void)panel(c, &bar), QStringLiteral("psText");
         }},
        {"Text", 10, "",
         [](const MemberCall& c) -> QVariant {
             QStatusBar* bar = nullptr;
             QWidget* p = panel(c, &bar);
             // With no panel widgets, Text is the bar's current temporary message.
             return p ? textOf(p) : bar->currentMessage();
         }},
        {"Width", 11, "",
         [](const MemberCall& c) -> QVariant {
             QStatusBar* bar = nullptr;
             QWidget* p = panel(c, &bar);
             // With no panel widgets, Width is the width of the whole bar.
             return p ? p->width() : bar->width();
         }},
    },
};

}  // namespace wizard::automation
