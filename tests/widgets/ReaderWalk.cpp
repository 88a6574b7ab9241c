/*
 * Counts the questions a screen reader asks when the focus comes into a panel, by replaying its
 * three walks over the accessible tree through a Reader that adds each query to `walk.calls`.
 * `readAsOrca` runs them in a fixed order: labels under the panel, then the focused object's
 * ancestors, then its place among its siblings. Roles are counted once per interface through the
 * `known_` set the three walks share, so a role asked in the first walk costs nothing later; every
 * other query is counted each time.
 */
#include "widgets/ReaderWalk.h"

#include <set>

namespace parlane::testing {
namespace {

// The roles Orca does not look under for labels, as Qt names them to the bus (Qt has no list box or scroll pane).
bool passedBy(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::ComboBox:
    case QAccessible::PopupMenu:
    case QAccessible::MenuBar:
    case QAccessible::Splitter:
    case QAccessible::Table:
    case QAccessible::Tree: return true;
    default: return false;
    }
}

class Reader {
public:
    ReaderWalk walk;

    QAccessible::Role role(QAccessibleInterface* node)
    {
        // insert returns true only the first time an interface is seen, so a role is counted once;
        // later calls return it without a count.
        if (known_.insert(node).second)
            ++walk.calls;
        return node->role();
    }
    bool showing(QAccessibleInterface* node)
    {
        ++walk.calls;
        const QAccessible::State state = node->state();
        // Hidden and off-screen both count as not showing.
        return !state.invisible && !state.offscreen;
    }
    int childCount(QAccessibleInterface* node)
    {
        ++walk.calls;
        return node->childCount();
    }
    QAccessibleInterface* child(QAccessibleInterface* node, int index)
    {
        ++walk.calls;
        return node->child(index);
    }

    void labelsUnder(QAccessibleInterface* root)
    {
        const int count = childCount(root);
        for (int i = 0; i < count; ++i) {
            QAccessibleInterface* node = child(root, i);
            // A child is skipped with all under it when null, of a role passed by, or not showing;
            // the role comes before the states, so a passed-by child costs no state query.
            if (!node || passedBy(role(node)) || !showing(node))
                continue;
            // The role is already known here, so asking it again is free.
            if (role(node) == QAccessible::StaticText) {
                ++walk.calls; // its relation set
                // The states are asked and counted a second time before the name.
                if (node->relations().isEmpty() && showing(node)) {
                    ++walk.calls; // its name
                    walk.labels << node->text(QAccessible::Name);
                }
            }
            // Every child not skipped is searched, labels included.
            labelsUnder(node);
        }
    }

    void ancestorsUpTo(QAccessibleInterface* panel, QAccessibleInterface* focused)
    {
        // Climbs from the focused object's parent and stops at the panel, which is never asked; a
        // panel that is no ancestor lets the climb run to the root.
        for (QAccessibleInterface* above = focused->parent(); above && above != panel; above = above->parent()) {
            ++walk.calls; // its parent
            const QAccessible::Role kind = role(above);
            if (kind == QAccessible::List) {
                const int count = childCount(above);
                int items = 0;
                for (int i = 0; i < count; ++i)
                    if (QAccessibleInterface* item = child(above, i); item && role(item) == QAccessible::ListItem)
                        ++items;
                // A later list or table ancestor overwrites this, so the one nearest the panel is
                // what is said.
                walk.count = QStringLiteral("%1 items").arg(items);
            } else if (kind == QAccessible::Table) {
                if (QAccessibleTableInterface* table = above->tableInterface()) {
                    // Rows and columns are two questions.
                    walk.calls += 2;
                    walk.count = QStringLiteral("%1 rows %2 columns").arg(table->rowCount()).arg(table->columnCount());
                }
            }
        }
    }

    void placeOf(QAccessibleInterface* focused)
    {
        QAccessibleInterface* parent = focused->parent();
        ++walk.calls;
        if (!parent)
            return;
        const int count = childCount(parent);
        // Above 100 siblings only the index is asked; otherwise every sibling's role, e.g. 10
        // siblings never seen cost one for the parent, one for the count, ten children and ten
        // roles: 22.
        if (count > 100) {
            ++walk.calls; // its index
            return;
        }
        for (int i = 0; i < count; ++i)
            if (QAccessibleInterface* sibling = child(parent, i))
                role(sibling);
    }

private:
    std::set<QAccessibleInterface*> known_;
};

} // namespace

// A fresh Reader each call, so no role is counted as known from an earlier call.
ReaderWalk readAsOrca(QAccessibleInterface* panel, QAccessibleInterface* focused)
{
    Reader reader;
    reader.labelsUnder(panel);
    reader.ancestorsUpTo(panel, focused);
    reader.placeOf(focused);
    return reader.walk;
}

} // namespace parlane::testing
