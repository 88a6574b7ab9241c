/*
 * Walks Qt's accessible tree depth first, turning each interface into an AccessibleNode whose path
 * chains the labels of its ancestors, and builds queries on that walk: a text dump of the tree,
 * one object's node, and the controls the keys reach that have no usable name. `unnamedControls`
 * draws on two sources, the accessible walk and the widget focus chain, and lists a chain stop
 * only when the walk has not listed its interface already.
 */
#include "widgets/AccessibleWalk.h"

#include "kit/TabOrder.h"

#include <QMetaEnum>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace parlane::testing {
namespace {

// Deep enough for any window of ours; a tree that goes deeper loops.
constexpr int kMaxDepth = 64;

// Uses the enum's key when the meta-object knows the value, else the value in hex.
QString roleName(QAccessible::Role role)
{
    const QMetaEnum roles = QMetaEnum::fromType<QAccessible::Role>();
    const char* key = roles.valueToKey(role);
    return key ? QString::fromLatin1(key) : QString::number(int(role), 16);
}

QString label(const AccessibleNode& node)
{
    QString out = roleName(node.role);
    if (QObject* object = node.iface->object()) {
        const QString id = object->objectName().isEmpty() ? QString::fromLatin1(object->metaObject()->className())
                                                          : object->objectName();
        out += QLatin1Char('(') + id + QLatin1Char(')');
    }
    if (!node.name.isEmpty())
        out += QStringLiteral(" \"") + node.name + QLatin1Char('"');
    return out;
}

// Reads role, name and description once, so each node is a snapshot taken when it was visited; the
// path joins the parent's path and this label with " > ".
AccessibleNode nodeOf(QAccessibleInterface* iface, const QString& parentPath, int depth)
{
    AccessibleNode node;
    node.iface = iface;
    node.depth = depth;
    node.role = iface->role();
    node.name = iface->text(QAccessible::Name);
    node.description = iface->text(QAccessible::Description);
    node.path = parentPath.isEmpty() ? label(node) : parentPath + QStringLiteral(" > ") + label(node);
    return node;
}

void walk(QAccessibleInterface* iface, const QString& parentPath, int depth,
          const std::function<void(const AccessibleNode&)>& visit)
{
    // Stops at a null or invalid interface, at an invisible node with all it holds, and beyond
    // kMaxDepth, which bounds a tree that loops.
    if (!iface || !iface->isValid() || iface->state().invisible || depth > kMaxDepth)
        return;
    const AccessibleNode node = nodeOf(iface, parentPath, depth);
    visit(node);
    // Children are asked for by index; a null child is dropped by the guard at the start of the
    // next call.
    const int count = iface->childCount();
    for (int i = 0; i < count; ++i)
        walk(iface->child(i), node.path, depth + 1, visit);
}

// What the control shows while it is empty: Qt's placeholder, or the prompt our fields paint.
QString placeholderOf(const QObject* object)
{
    if (!object)
        return {};
    // The first non-empty of the two properties wins; an unknown property gives an invalid
    // QVariant and is passed over.
    for (const char* property : {"placeholderText", "prompt"}) {
        const QVariant value = object->property(property);
        if (value.isValid() && !value.toString().isEmpty())
            return value.toString();
    }
    return {};
}

// Requires focusable and not disabled; a widget must also take Tab focus, while an object that is
// not a widget, such as a list row, passes on its state alone.
bool reachedByKeys(QAccessibleInterface* iface)
{
    const QAccessible::State state = iface->state();
    if (!state.focusable || state.disabled)
        return false;
    const QObject* object = iface->object();
    if (object && object->isWidgetType())
        return static_cast<const QWidget*>(object)->focusPolicy() & Qt::TabFocus;
    return true;
}

} // namespace

// The description, when there is one, follows the path in parentheses.
QString AccessibleNode::toString() const
{
    QString out = path;
    if (!description.isEmpty())
        out += QStringLiteral(" (") + description + QLatin1Char(')');
    return out;
}

void walkAccessible(QWidget* root, const std::function<void(const AccessibleNode&)>& visit)
{
    walk(QAccessible::queryAccessibleInterface(root), QString(), 0, visit);
}

std::vector<AccessibleNode> unnamedControls(QWidget* root)
{
    std::vector<AccessibleNode> out;
    // A name blank after trimming, or one that only repeats the placeholder as name or
    // description, counts as unnamed; e.g. a field with the prompt "Search" and the name "Search"
    // is listed.
    const auto unnamed = [](const AccessibleNode& node) {
        const QString placeholder = placeholderOf(node.iface->object());
        const QString name = node.name.trimmed();
        return name.isEmpty() || (!placeholder.isEmpty() && (name == placeholder || node.description == placeholder));
    };
    walkAccessible(root, [&](const AccessibleNode& node) {
        if (reachedByKeys(node.iface) && unnamed(node))
            out.push_back(node);
    });
    // Every stop of the Tab chain too, whatever its accessible says of focus or wherever the tree puts it (a scroll
    // area that takes the focus to scroll is a nameless filler unless it is named).
    QWidget* first = root->isWindow() ? root : root->nextInFocusChain();
    // The chain is circular, so the loop ends when it comes back to `first` or meets a null link;
    // stops outside `root` are passed over.
    for (QWidget* w = first; w;) {
        if ((w == root || root->isAncestorOf(w)) && isTabStop(w)) {
            const AccessibleNode node = accessibleOf(w);
            // A stop whose interface the tree walk already listed is not listed twice.
            const bool listed = std::any_of(out.begin(), out.end(),
                                            [&node](const AccessibleNode& seen) { return seen.iface == node.iface; });
            if (node.iface && !listed && unnamed(node)) {
                AccessibleNode stop = node;
                // The prefix lets a failure message tell a chain stop from a tree node.
                stop.path = QStringLiteral("Tab stop ") + stop.path;
                out.push_back(stop);
            }
        }
        w = w->nextInFocusChain();
        if (w == first)
            break;
    }
    return out;
}

QString accessibleTreeText(QWidget* root)
{
    QString out;
    walkAccessible(root, [&out](const AccessibleNode& node) {
        // Two spaces per level; e.g. a node at depth 2 is indented by four.
        out += QString(node.depth * 2, QLatin1Char(' ')) + label(node);
        if (!node.description.isEmpty())
            out += QStringLiteral(" (") + node.description + QLatin1Char(')');
        out += QLatin1Char('\n');
    });
    return out;
}

// An empty node with a null iface when Qt makes no interface for the object, which callers check
// before use.
AccessibleNode accessibleOf(QObject* object)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface ? nodeOf(iface, QString(), 0) : AccessibleNode{};
}

} // namespace parlane::testing
