/*
 * Keeps a set of text items keyed by styled text and frame size, and packs them into bins of one
 * size, largest items first. Changes to the set only raise a flag; bins(), which drawing and bin
 * lookup go through, packs when the flag is set or when there are items but no bins. A pack swaps
 * copies of the items into the map, gives each copy that finds a slot its frame and rotation, and
 * then replaces the bin list as a whole.
 */
#include "VideoWindow/OpenGL/NNTextBinManager.h"

#include "VideoWindow/OpenGL/OpenGLLog.h"

#include <algorithm>
#include <limits>

namespace zn {

// Only the plain string of the text is hashed, with the two sides; whatever else Key's equality
// compares has to tell keys with the same hash apart.
std::size_t NNTextBinManager::KeyHash::operator()(const Key& k) const
{
    return qHash(k.text.string()) ^ (qHash(k.width) * 31 + qHash(k.height));
}

NNTextBinManager::NNTextBinManager()
    : m_binMaker(
          [](QSizeF size, double scale, std::uint64_t bpp) { return std::make_shared<NNTextBin>(size, scale, bpp); })
{
}

NNTextBinManager::~NNTextBinManager() = default;

bool NNTextBinManager::setTextItem(const std::vector<ItemPtr>& items)
{
    bool same = items.size() == m_items.size();
    std::unordered_map<Key, ItemPtr, KeyHash> next;
    next.reserve(items.size());
    for (const ItemPtr& item : items) {
        if (!item)
            continue;
        Key key = keyOf(*item);
        if (same && !m_items.count(key))
            same = false;
        next.emplace(std::move(key), item);
    }
    // The sizes are compared again because nulls are dropped and duplicates collapse: given A, A
    // while A, B are held, each key is found, yet next has one entry and the set counts as
    // changed.
    if (same && next.size() == m_items.size())
        return false;
    m_items = std::move(next);
    m_shouldUpdateBins = true;
    return true;
}

void NNTextBinManager::addTextItemObject(const ItemPtr& item)
{
    if (!item)
        return;
    // An equal key already held wins: the new item is dropped and the bins need no new pack.
    if (m_items.emplace(keyOf(*item), item).second)
        m_shouldUpdateBins = true;
}

void NNTextBinManager::removeTextItemObject(const ItemPtr& item)
{
    if (item && m_items.erase(keyOf(*item)))
        m_shouldUpdateBins = true;
}

std::vector<NNTextBinManager::ItemPtr> NNTextBinManager::textItem() const
{
    std::vector<ItemPtr> out;
    out.reserve(m_items.size());
    for (const auto& [key, item] : m_items)
        out.push_back(item);
    return out;
}

const std::vector<std::shared_ptr<NNTextBin>>& NNTextBinManager::bins()
{
    if (m_shouldUpdateBins || (!m_items.empty() && m_bins.empty()))
        pack();
    // The caller gets the member itself, so the next pack replaces what this reference shows.
    return m_bins;
}

void NNTextBinManager::pack()
{
    if (!m_shouldUpdateBins && !(m_bins.empty() && !m_items.empty()))
        return;
    m_shouldUpdateBins = false;

    // The sort keys read once per item, not once per comparison.
    struct Sorted {
        double area, longest, shortest;
        ItemPtr item;
    };
    std::vector<Sorted> order;
    order.reserve(m_items.size());
    for (auto& [key, item] : m_items) {
        // A copy per pack: the previous bins and their items stay as they were handed out.
        auto placed = std::make_shared<NNTextItemForBin>(*item);
        placed->setBin(nullptr);
        placed->setShouldRound(m_shouldRoundFrameValues);
        // From here on the map holds the copy that is being placed, so later lookups return the
        // item that carries the frame.
        item = placed;
        // The braces are evaluated left to right, so the three sizes are read before placed is
        // moved away. Rounding has to be set before this, because changing it drops the
        // measurement that area() triggers.
        order.push_back({placed->area(), placed->longestEdge(), placed->shortestEdge(), std::move(placed)});
    }
    // The map's order is unspecified, so ties are settled here: 40 by 10 and 20 by 20 both have
    // area 400, and the longer edge puts the first one ahead.
    std::sort(order.begin(), order.end(), [](const Sorted& a, const Sorted& b) {
        if (a.area != b.area)
            return a.area > b.area;
        if (a.longest != b.longest)
            return a.longest > b.longest;
        if (a.shortest != b.shortest)
            return a.shortest > b.shortest;
        return a.item->attributedString().string() <
               b.item->attributedString().string(); // a stable atlas for equal sizes
    });
    std::vector<ItemPtr> sorted;
    sorted.reserve(order.size());
    for (Sorted& s : order)
        sorted.push_back(std::move(s.item));

    const double maxEdge = std::max(m_maxBinSize.width(), m_maxBinSize.height());
    std::vector<std::shared_ptr<NNTextBin>> bins;
    // Per bin, the last size it refused: free space only shrinks, so a size no smaller on either
    // side is refused too, without a descent.
    std::vector<QSizeF> refused;
    for (const ItemPtr& item : sorted) {
        if (item->longestEdge() > maxEdge) {
            qCWarning(lcOpenGL, "Too big to fit with longest edge = %f (%f)", item->longestEdge(), maxEdge);
            continue;
        }
        const QRectF b = item->bounds();
        // The edge test above leaves out the margin: with a margin of 1 and bins of 2048, an item
        // 2047 wide passes it but asks for 2049.
        const QSizeF padded(b.width() + 2 * m_margin.width(), b.height() + 2 * m_margin.height());
        NNBinNode* node = nullptr;
        std::shared_ptr<NNTextBin> bin;
        for (std::size_t i = 0; i < bins.size(); ++i) {
            // After a refusal of 100 by 50, a size of 100 by 60 is skipped, while 90 by 60 is
            // still tried.
            if (padded.width() >= refused[i].width() && padded.height() >= refused[i].height())
                continue;
            NNBinNode& root = bins[i]->rootBinItemNode();
            node = m_allowRotation ? root.insert(padded) : root.insertWithoutRotation(padded);
            if (node) {
                bin = bins[i];
                break;
            }
            refused[i] = padded;
        }
        if (!node) {
            bin = m_binMaker(m_maxBinSize, m_scaleFactor, 4);
            bin->setBinIndex(bins.size());
            bin->rootBinItemNode() = NNBinNode(QRectF(QPointF(0, 0), m_maxBinSize));
            additionalConfigurationForNewTextBin(*bin);
            bins.push_back(bin);
            // No real size reaches this, so the bin is not skipped before it has refused something
            // itself.
            refused.push_back(QSizeF(std::numeric_limits<double>::max(), std::numeric_limits<double>::max()));
            node = m_allowRotation ? bin->rootBinItemNode().insert(padded)
                                   : bin->rootBinItemNode().insertWithoutRotation(padded);
        }
        if (!node)
            continue; // within twice the margin of a bin's side: the new bin stays empty
        bin->addTextItemObject(item);
        const QRectF r = node->packedRect();
        // In a turned slot the margins trade sides: 30 by 10 with margins 2 and 1 is padded to 34
        // by 12, and a turned slot of 12 by 34 inset by 1 and 2 leaves a frame of 10 by 30.
        const double mx = node->isRotated() ? m_margin.height() : m_margin.width();
        const double my = node->isRotated() ? m_margin.width() : m_margin.height();
        item->setFrame(r.adjusted(mx, my, -mx, -my));
        // The copy may still carry the rotation of an earlier pack, which setFrame has just used;
        // this call sets the new one and derives the dependent values again.
        item->setRotated(node->isRotated());
    }
    m_bins = std::move(bins);
}

void NNTextBinManager::drawAllBins()
{
    for (const auto& bin : bins())
        if (!bin->isDrawn())
            bin->draw();
}

NNTextBinManager::ItemPtr NNTextBinManager::textItemWithAttributedString(const ZNStyledText& text, QSizeF frameSize)
{
    auto it = m_items.find(Key{text, frameSize.width(), frameSize.height()});
    if (it != m_items.end())
        return it->second;
    auto item = std::make_shared<NNTextItemForBin>(text, frameSize);
    item->setShouldRound(m_shouldRoundFrameValues);
    additionalConfigurationForNewTextItem(*item);
    return item;
}

std::shared_ptr<NNTextBin> NNTextBinManager::binContainingTextItem(const NNTextItemForBin* item)
{
    if (!item)
        return nullptr;
    for (const auto& bin : bins())
        if (bin->containsTextItem(item))
            return bin;
    return nullptr;
}

} // namespace zn
