#pragma once

#include <QAbstractItemModel>
#include <QHash>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zn {

class ManagedObject;
class ZNItemColumns;
class ZNProject;
class ZNScene;
class ZNScriptNode;

// The tree of a project's script: scenes by start then creation time, each with the lines it
// displays (the character filter and the hiding of done lines applied). The tree is a snapshot:
// rearrangeObjects() reads the project again and re-sorts in one layout change, keeping the
// selection on the same objects. A scene's lines are sorted when first asked for after that
// (most scenes of a long script are never shown between two refreshes). Rows answer
// ZNRepresentedObjectRole with their ManagedObject*.
class ZNScriptNodeTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit ZNScriptNodeTreeModel(QObject* parent = nullptr);

    void setProject(ZNProject* project);
    // Asked on every rearrangement: the document's project may come after the tree.
    void setProjectSource(std::function<ZNProject*()> source) { m_projectSource = std::move(source); }
    ZNProject* project() const { return m_project; }
    void rearrangeObjects();
    // The same when only what the scenes display changed (the character filter): the scenes
    // keep their order, their lines are read again.
    void rearrangeLines();

    const std::vector<ZNScene*>& arrangedScenes() const { return m_scenes; }
    QModelIndex indexOfObject(const ManagedObject* object, int column = 0) const;
    static ZNScriptNode* nodeAt(const QModelIndex& index);
    // The outline's columns (not owned; none: one column of text). Rows keep their objects.
    void setColumns(ZNItemColumns* columns);
    ZNItemColumns* columns() const { return m_columns; }
    // Every cell of the object's row changed.
    void objectDidChange(const ManagedObject* object);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    // In one layout change, keeping the selection on the same objects.
    void rearrange(bool scenesToo);
    void rebuild(bool scenesToo = true);
    // The scene's displayed lines, sorted on first use after a rebuild.
    const std::vector<ZNScriptNode*>& childrenOf(std::size_t sceneRow) const;

    ZNProject* m_project = nullptr;
    ZNItemColumns* m_columns = nullptr;
    std::function<ZNProject*()> m_projectSource;
    std::vector<ZNScene*> m_scenes;
    mutable std::vector<std::optional<std::vector<ZNScriptNode*>>> m_children; // parallel to m_scenes
    // Scene row, and child row (-1 for a scene) of every scene and of the lines sorted so far.
    mutable QHash<const ManagedObject*, std::pair<int, int>> m_rows;
};

} // namespace zn
