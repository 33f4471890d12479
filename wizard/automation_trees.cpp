// TICustomTreeViewDispatch, TITreeNodesDispatch and TITreeNodeDispatch: a
// tree view's selected node, its nodes in display order and one node.
#include <QTreeWidget>

#include "wizard/automation_internal.h"
#include "wizard/automation_standins.h"

namespace wizard::automation {

namespace {

TreeNodeObject* nodes(const MemberCall& c) {
    auto* t = dynamic_cast<TreeNodeObject*>(c.o);
    if (!t) throw DispFailure(DispError::MemberNotFound, QStringLiteral("%1 holds no tree nodes").arg(ClassOf(c.o)));
    return t;
}
// A null item or tree gives an empty value, so a tree with no current item reads Selected as empty
// rather than failing.
QVariant node(const MemberCall& c, QTreeWidget* tree, QTreeWidgetItem* it) {
    if (!it || !tree) return {};
    return c.hold(std::make_unique<TreeNodeObject>(tree, tree->indexFromItem(it), false));
}
QVariant item(const MemberCall& c) {
    const QList<QTreeWidgetItem*> all = nodes(c)->nodes();
    const int i = c.intArg(0);
    return i >= 0 && i < all.size() ? node(c, nodes(c)->tree(), all[i]) : QVariant();
}
// Counts the same list that Item indexes, so the two always agree.
QVariant count(const MemberCall& c) { return static_cast<int>(nodes(c)->nodes().size()); }
// The node itself, which must still be in its tree.
QTreeWidgetItem* self(const MemberCall& c) {
    // Once the node's row is removed, its persistent index turns invalid and item() gives null, so
    // this throws instead of reading a deleted item.
    QTreeWidgetItem* it = nodes(c)->item();
    if (!it) throw DispFailure(DispError::Exception, QStringLiteral("The node no longer exists"));
    return it;
}

}  // namespace

const WrapperClass kTICustomTreeViewDispatch{
    "TICustomTreeViewDispatch",
    "TIWinControlDispatch",
    {
        {"Selected", 22, "",
         [](const MemberCall& c) -> QVariant {
             auto* tv = qobject_cast<QTreeWidget*>(c.o);
             return tv ? node(c, tv, tv->currentItem()) : QVariant();
         }},
        {"GetClickCode", 16, "ib",
         [](const MemberCall& c) -> QVariant {
             auto* tv = qobject_cast<QTreeWidget*>(c.o);
             return tv && tv->currentItem() ? ItemClickCode(c, tv->currentItem()->text(0)) : ControlClickCode(c);
         }},
    },
};

const WrapperClass kTITreeNodesDispatch{
    "TITreeNodesDispatch",
    "TIObjectDispatch",
    {{"Item", 7, "i", item}, {"Count", 8, "", count}},
};

// Item and Count are shared with the whole-tree class, so on one node they reach only its
// children.
const WrapperClass kTITreeNodeDispatch{
    "TITreeNodeDispatch",
    "TIObjectDispatch",
    {
        {"Item", 7, "i", item},
        {"Count", 8, "", count},
        {"Text", 9, "", [](const MemberCall& c) -> QVariant { return self(c)->text(0); }},
        {"SelectedIndex", 10, "", [](const MemberCall& c) -> QVariant { return (void)self(c), 0; }},
        {"Selected", 11, "", [](const MemberCall& c) -> QVariant { return self(c)->isSelected(); }},
        {"Expanded", 12, "", [](const MemberCall& c) -> QVariant { return self(c)->isExpanded(); }},
        {"HasChildren", 13, "", [](const MemberCall& c) -> QVariant { return self(c)->childCount() > 0; }},
        {"IsVisible", 14, "", [](const MemberCall& c) -> QVariant { return !self(c)->isHidden(); }},
        {"Index", 15, "",
         [](const MemberCall& c) -> QVariant {
             QTreeWidgetItem* it = self(c);
             // Gives the position among siblings: within the parent, or among the top-level items
             // for a root node.
             return it->parent() ? it->parent()->indexOfChild(it) : nodes(c)->tree()->indexOfTopLevelItem(it);
         }},
        {"Focused", 16, "", [](const MemberCall& c) -> QVariant { return nodes(c)->tree()->currentItem() == self(c); }},
        {"Level", 17, "",
         [](const MemberCall& c) -> QVariant {
             // Counts ancestors, so a top-level node is level 0 and its child level 1.
             int level = 0;
             for (QTreeWidgetItem* p = self(c)->parent(); p; p = p->parent()) ++level;
             return level;
         }},
    },
};

}  // namespace wizard::automation
