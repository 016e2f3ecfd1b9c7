/*
 * Packs rectangles into a region by recursive splitting: an insertion walks down to a free leaf
 * that fits, marks it used, shrinks it to the placed size and hangs the two leftover strips below
 * it as new leaves. A node that has been split still stands for one placed rectangle, and further
 * searches go to its descendants. Children take their order from one process-wide counter, while a
 * root keeps 0 unless it is set.
 */
#include "VideoWindow/OpenGL/NNBinNode.h"

namespace zn {

namespace {
// Atomic because the band's worker and a renderer packing its own glyphs may split at once.
std::atomic<std::uint64_t> gNodeOrder{0};

std::unique_ptr<NNBinNode> newChild(const QRectF& rect)
{
    auto node = std::make_unique<NNBinNode>(rect);
    node->setOrder(++gNodeOrder);
    return node;
}
} // namespace

NNBinNode::NNBinNode(const NNBinNode& other)
    : m_packedRect(other.m_packedRect), m_used(other.m_used), m_rotated(other.m_rotated), m_order(other.m_order)
{
}

// Drops the children, so pointers into the old subtree dangle afterwards; the self-assignment
// check keeps a node from losing its own.
NNBinNode& NNBinNode::operator=(const NNBinNode& other)
{
    if (this != &other) {
        m_packedRect = other.m_packedRect;
        m_used = other.m_used;
        m_rotated = other.m_rotated;
        m_order = other.m_order;
        m_leftChild.reset();
        m_rightChild.reset();
    }
    return *this;
}

std::uint64_t NNBinNode::lastOrder()
{
    return gNodeOrder.load();
}

std::vector<NNBinNode*> NNBinNode::child() const
{
    std::vector<NNBinNode*> out;
    if (m_leftChild)
        out.push_back(m_leftChild.get());
    if (m_rightChild)
        out.push_back(m_rightChild.get());
    return out;
}

// Searches depth first, left before right; a null result leaves the tree as it was.
NNBinNode* NNBinNode::insertImpl(QSizeF size, bool allowRotation)
{
    if (!isLeaf()) {
        if (NNBinNode* node = m_leftChild->insertImpl(size, allowRotation))
            return node;
        return m_rightChild ? m_rightChild->insertImpl(size, allowRotation) : nullptr;
    }
    if (m_used)
        return nullptr;
    const double x = m_packedRect.x(), y = m_packedRect.y();
    const double w = m_packedRect.width(), h = m_packedRect.height();
    double pw = size.width(), ph = size.height();
    if (!(pw <= w && ph <= h)) {
        // For example 30 x 80 does not fit 100 x 50 upright, but does as 80 x 30.
        if (allowRotation && ph <= w && pw <= h) {
            m_rotated = true;
            std::swap(pw, ph);
        } else {
            return nullptr;
        }
    }
    m_used = true;
    // An exact fit stays a leaf, so only m_used keeps later searches out of it.
    if (pw == w && ph == h)
        return this;
    const double dw = w - pw, dh = h - ph;
    // The larger leftover gets the full-length strip: 90 x 20 in 100 x 50 leaves dw 10 and dh 30,
    // so the children are 10 x 20 beside it and 100 x 30 below.
    if (dh > dw) {
        m_leftChild = newChild(QRectF(x + pw, y, dw, ph));
        m_rightChild = newChild(QRectF(x, y + ph, w, dh));
    } else {
        m_leftChild = newChild(QRectF(x, y + ph, pw, dh));
        m_rightChild = newChild(QRectF(x + pw, y, dw, h));
    }
    m_packedRect = QRectF(x, y, pw, ph);
    return this;
}

QString NNBinNode::description() const
{
    return QStringLiteral("%1 {{%2, %3}, {%4, %5}} %6 %7")
        .arg(m_order)
        .arg(m_packedRect.x())
        .arg(m_packedRect.y())
        .arg(m_packedRect.width())
        .arg(m_packedRect.height())
        .arg(m_used ? QStringLiteral("*") : QString(), m_rotated ? QStringLiteral("r") : QString());
}

std::vector<const NNBinNode*> NNBinNode::traversedArray() const
{
    std::vector<const NNBinNode*> out;
    traverse(out);
    return out;
}

void NNBinNode::traverse(std::vector<const NNBinNode*>& out) const
{
    if (m_leftChild)
        m_leftChild->traverse(out);
    if (m_rightChild)
        m_rightChild->traverse(out);
    out.push_back(this);
}

} // namespace zn
