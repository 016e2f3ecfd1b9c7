/*
 * Shows a project's scenes and their lines to Qt views as a tree of two levels. A scene's index
 * has a null internal pointer and a line's index carries its scene, which is how the levels are
 * told apart. m_scenes holds the scenes in row order, m_children the lines of each scene, filled
 * on first request, and m_rows leads from an object back to its rows, so the three have to be
 * rebuilt together. A change of project resets the model, while a reordering carries the
 * persistent indexes over.
 */
#include "ScriptEditor/ZNScriptNodeTreeModel.h"

#include "Common/ViewUtilities/ZNItemColumns.h"
#include "Common/ViewUtilities/ZNItemRoles.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"

#include <algorithm>

namespace zn {

ZNScriptNodeTreeModel::ZNScriptNodeTreeModel(QObject* parent) : QAbstractItemModel(parent)
{
}

void ZNScriptNodeTreeModel::setProject(ZNProject* project)
{
    beginResetModel();
    m_project = project;
    rebuild();
    endResetModel();
}

void ZNScriptNodeTreeModel::rearrangeObjects()
{
    rearrange(true);
}

void ZNScriptNodeTreeModel::rearrangeLines()
{
    rearrange(false);
}

void ZNScriptNodeTreeModel::rearrange(bool scenesToo)
{
    // Indexes can be carried over only within one project. If the source now names another, the
    // model is reset instead and no layout signals are sent.
    if (m_projectSource && m_projectSource() != m_project) {
        setProject(m_projectSource());
        return;
    }
    // Rows only: the header keeps its hidden and moved columns.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after the signal above, since views may create persistent indexes in response to it.
    // Each is resolved to its object before the rebuild, because its row number may mean another
    // object afterwards.
    const QModelIndexList before = persistentIndexList();
    std::vector<std::pair<const ManagedObject*, int>> objects;
    objects.reserve(std::size_t(before.size()));
    for (const QModelIndex& index : before)
        objects.emplace_back(nodeAt(index), index.column());
    rebuild(scenesToo);
    QModelIndexList after;
    after.reserve(before.size());
    // changePersistentIndexList pairs the lists by position, so each old index gets an entry. An
    // object without a row yields an invalid index.
    for (const auto& [object, column] : objects)
        after.append(indexOfObject(object, column));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ZNScriptNodeTreeModel::rebuild(bool scenesToo)
{
    const qsizetype rowsBefore = m_rows.size();
    // The scenes kept only while they are still all the project has.
    const bool scenesHold =
        !scenesToo && m_project && m_project->allScenes().size() == m_scenes.size() &&
        std::none_of(m_scenes.begin(), m_scenes.end(), [](const ZNScene* s) { return s->isDeleted(); });
    // With three scenes cached, a fourth in the project or a deleted one among the three forces a
    // fresh list. Otherwise the old order stands, so a changed scene order needs rearrangeObjects.
    if (!scenesHold)
        m_scenes.clear();
    m_children.clear();
    m_rows.clear();
    if (!m_project)
        return;
    if (!scenesHold)
        m_scenes = m_project->allSortedScenes();
    // Each scene starts with an empty optional; its lines are fetched when childrenOf first asks.
    m_children.resize(m_scenes.size());
    // Lines are added later, scene by scene, so room is made now: 10 scenes after a map of 50
    // entries reserve 80, after one of 500 they reserve 500.
    m_rows.reserve(std::max(rowsBefore, qsizetype(m_scenes.size() * 8)));
    // A child row of -1 marks a scene; lines get 0 and up.
    for (std::size_t s = 0; s < m_scenes.size(); ++s)
        m_rows.insert(m_scenes[s], {int(s), -1});
}

// The optional tells a scene not yet asked from one without lines. A first request inserts into
// m_rows, so iterators into that map must not be used after the call. The reference holds until
// the next rebuild.
const std::vector<ZNScriptNode*>& ZNScriptNodeTreeModel::childrenOf(std::size_t sceneRow) const
{
    std::optional<std::vector<ZNScriptNode*>>& children = m_children[sceneRow];
    if (!children) {
        children = m_scenes[sceneRow]->displayChild();
        for (std::size_t c = 0; c < children->size(); ++c)
            m_rows.insert((*children)[c], {int(sceneRow), int(c)});
    }
    return *children;
}

QModelIndex ZNScriptNodeTreeModel::indexOfObject(const ManagedObject* object, int column) const
{
    auto it = m_rows.constFind(object);
    if (it == m_rows.constEnd()) {
        // A line of a scene not sorted yet.
        const auto* line = dynamic_cast<const ZNFilmedLine*>(object);
        const auto scene =
            line ? m_rows.constFind(static_cast<const ManagedObject*>(line->parent())) : m_rows.constEnd();
        // Gives up if the parent is unknown or not a scene, or if that scene's lines are already
        // registered: the line is then not among those displayed.
        if (scene == m_rows.constEnd() || scene->second >= 0 || m_children[std::size_t(scene->first)])
            return {};
        childrenOf(std::size_t(scene->first));
        it = m_rows.constFind(object);
        if (it == m_rows.constEnd())
            return {};
    }
    const auto [sceneRow, childRow] = *it;
    if (childRow < 0)
        return createIndex(sceneRow, column, nullptr);
    // An entry {1, 2}, the third line of the second scene, becomes row 2 with m_scenes[1] as its
    // internal pointer.
    return createIndex(childRow, column, m_scenes[std::size_t(sceneRow)]);
}

ZNScriptNode* ZNScriptNodeTreeModel::nodeAt(const QModelIndex& index)
{
    if (!index.isValid())
        return nullptr;
    // Asks the index's own model, so an index of a proxy that passes the role on works too.
    return dynamic_cast<ZNScriptNode*>(index.data(ZNRepresentedObjectRole).value<ManagedObject*>());
}

QModelIndex ZNScriptNodeTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= columnCount(parent))
        return {};
    if (!parent.isValid())
        return row < int(m_scenes.size()) ? createIndex(row, column, nullptr) : QModelIndex();
    if (parent.internalPointer() || parent.row() >= int(m_scenes.size()))
        return {}; // lines have no children
    if (row >= int(childrenOf(std::size_t(parent.row())).size()))
        return {};
    return createIndex(row, column, m_scenes[std::size_t(parent.row())]);
}

QModelIndex ZNScriptNodeTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || !child.internalPointer())
        return {};
    // The pointer was stored as a ZNScene*, so it is cast back to that type before the step up to
    // the base class; going straight from void* to the base could give a wrong address.
    const auto it = m_rows.constFind(static_cast<const ManagedObject*>(static_cast<ZNScene*>(child.internalPointer())));
    return it == m_rows.constEnd() ? QModelIndex() : createIndex(it->first, 0, nullptr);
}

int ZNScriptNodeTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_scenes.size());
    // Children hang under column 0 only, the usual convention for Qt tree models.
    if (parent.internalPointer() || parent.column() != 0 || parent.row() >= int(m_scenes.size()))
        return 0;
    return int(childrenOf(std::size_t(parent.row())).size());
}

int ZNScriptNodeTreeModel::columnCount(const QModelIndex&) const
{
    return m_columns ? m_columns->columnCount() : 1;
}

void ZNScriptNodeTreeModel::setColumns(ZNItemColumns* columns)
{
    beginResetModel();
    m_columns = columns;
    endResetModel();
}

void ZNScriptNodeTreeModel::objectDidChange(const ManagedObject* object)
{
    // An object without a row sends no signal; otherwise the whole row is announced.
    const QModelIndex first = indexOfObject(object, 0);
    if (first.isValid())
        emit dataChanged(first, first.siblingAtColumn(columnCount() - 1));
}

bool ZNScriptNodeTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    ZNScriptNode* node = nodeAt(index);
    if (!node || !m_columns || !m_columns->setData(node, index.column(), value, role))
        return false;
    objectDidChange(node);
    return true;
}

QVariant ZNScriptNodeTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || !m_columns)
        return QAbstractItemModel::headerData(section, orientation, role);
    return m_columns->headerData(section, role);
}

QVariant ZNScriptNodeTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    ZNScriptNode* node = nullptr;
    if (!index.internalPointer()) {
        if (index.row() < int(m_scenes.size()))
            node = m_scenes[std::size_t(index.row())];
    } else {
        const auto it =
            m_rows.constFind(static_cast<const ManagedObject*>(static_cast<ZNScene*>(index.internalPointer())));
        if (it != m_rows.constEnd()) {
            const auto& children = childrenOf(std::size_t(it->first));
            if (index.row() < int(children.size()))
                node = children[std::size_t(index.row())];
        }
    }
    if (!node)
        return {};
    // The object role is kept from the columns because nodeAt depends on it, and through it
    // setData, flags and rearrange.
    if (m_columns && role != ZNRepresentedObjectRole)
        return m_columns->data(node, index.column(), role);
    switch (role) {
    case ZNRepresentedObjectRole:
        return QVariant::fromValue<ManagedObject*>(node);
    case Qt::DisplayRole:
        return node->isScene() ? node->name().value_or(QString()) : node->scriptText();
    default:
        return {};
    }
}

Qt::ItemFlags ZNScriptNodeTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (index.internalPointer())
        f |= Qt::ItemNeverHasChildren;
    // The columns can add flags but not take away those set above.
    if (m_columns)
        if (ZNScriptNode* node = nodeAt(index))
            f |= m_columns->flags(node, index.column());
    return f;
}

} // namespace zn
