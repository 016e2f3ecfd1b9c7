#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace zn {

// A node of the binary-tree rectangle packer of a text bin. A free leaf stands for a free
// region; placing a size takes the leaf's top-left corner and splits the rest into two free
// children.
class NNBinNode {
public:
    NNBinNode() = default;
    explicit NNBinNode(const QRectF& rect) : m_packedRect(rect) { }
    // A copy keeps used, rect, order and rotation, never the children.
    NNBinNode(const NNBinNode& other);
    NNBinNode& operator=(const NNBinNode& other);

    // The node that now holds the size, possibly turned a quarter turn; null when no room.
    NNBinNode* insert(QSizeF size) { return insertImpl(size, true); }
    NNBinNode* insertWithoutRotation(QSizeF size) { return insertImpl(size, false); }

    bool isLeaf() const { return !m_leftChild; }
    std::vector<NNBinNode*> child() const;
    NNBinNode* leftChild() const { return m_leftChild.get(); }
    NNBinNode* rightChild() const { return m_rightChild.get(); }
    void setLeftChild(std::unique_ptr<NNBinNode> node) { m_leftChild = std::move(node); }
    void setRightChild(std::unique_ptr<NNBinNode> node) { m_rightChild = std::move(node); }
    QRectF packedRect() const { return m_packedRect; }
    void setPackedRect(const QRectF& rect) { m_packedRect = rect; }
    bool isUsed() const { return m_used; }
    void setUsed(bool used) { m_used = used; }
    bool isRotated() const { return m_rotated; }
    void setRotated(bool rotated) { m_rotated = rotated; }
    std::uint64_t order() const { return m_order; }
    void setOrder(std::uint64_t order) { m_order = order; }

    QString description() const;
    // Post-order: left subtree, right subtree, then the node. For inspection.
    std::vector<const NNBinNode*> traversedArray() const;
    static std::vector<const NNBinNode*> traversedArrayOfRootBinNode(const NNBinNode& root)
    {
        return root.traversedArray();
    }

    // The process-wide creation counter of split children (never reset).
    static std::uint64_t lastOrder();

private:
    NNBinNode* insertImpl(QSizeF size, bool allowRotation);
    void traverse(std::vector<const NNBinNode*>& out) const;

    QRectF m_packedRect;
    bool m_used = false;
    bool m_rotated = false;
    std::uint64_t m_order = 0;
    std::unique_ptr<NNBinNode> m_leftChild;
    std::unique_ptr<NNBinNode> m_rightChild;
};

} // namespace zn
