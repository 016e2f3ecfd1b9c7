#pragma once

#include "VideoWindow/OpenGL/NNTextBin.h"
#include "VideoWindow/OpenGL/NNTextItemForBin.h"

#include <QSizeF>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace zn {

// The atlas: a set of text items packed into bins of one size. Used by one thread at a time.
//
// Every pack places copies of the items in new bins and keeps the copies, so that the items
// and bins handed out before (in a band snapshot) keep their frames and pixels while a
// renderer still draws them.
class NNTextBinManager {
public:
    using BinMaker = std::function<std::shared_ptr<NNTextBin>(QSizeF size, double scaleFactor, std::uint64_t bpp)>;
    using ItemPtr = std::shared_ptr<NNTextItemForBin>;

    NNTextBinManager();
    virtual ~NNTextBinManager();

    // Answers whether the set differs (by string and frame size) from the one held.
    bool setTextItem(const std::vector<ItemPtr>& items);
    void addTextItemObject(const ItemPtr& item);
    void removeTextItemObject(const ItemPtr& item);
    std::vector<ItemPtr> textItem() const;
    std::size_t textItemCount() const { return m_items.size(); }

    // Packs first when the item set changed since the last pack.
    const std::vector<std::shared_ptr<NNTextBin>>& bins();
    void pack();
    // Draws the bins not drawn yet (a bin once drawn is never drawn again).
    void drawAllBins();

    // The held item for that string and frame size, else a new one that is not added.
    ItemPtr textItemWithAttributedString(const ZNStyledText& text, QSizeF frameSize);
    std::shared_ptr<NNTextBin> binContainingTextItem(const NNTextItemForBin* item);

    QSizeF maxBinSize() const { return m_maxBinSize; }
    void setMaxBinSize(QSizeF size) { m_maxBinSize = size; }
    QSizeF margin() const { return m_margin; }
    void setMargin(QSizeF margin) { m_margin = margin; }
    double scaleFactor() const { return m_scaleFactor; }
    void setScaleFactor(double factor) { m_scaleFactor = factor; }
    bool allowRotation() const { return m_allowRotation; }
    void setAllowRotation(bool allow) { m_allowRotation = allow; }
    bool canRotate() const { return m_canRotate; }
    void setCanRotate(bool can) { m_canRotate = can; }
    bool shouldRoundFrameValues() const { return m_shouldRoundFrameValues; }
    void setShouldRoundFrameValues(bool round) { m_shouldRoundFrameValues = round; }
    bool shouldUpdateBins() const { return m_shouldUpdateBins; }
    // The bin class: plain NNTextBin unless set.
    void setTextBinMaker(BinMaker maker) { m_binMaker = std::move(maker); }

protected:
    virtual void additionalConfigurationForNewTextBin(NNTextBin& bin) { (void)bin; }
    virtual void additionalConfigurationForNewTextItem(NNTextItemForBin& item) { (void)item; }

private:
    struct Key {
        ZNStyledText text;
        double width = 0;
        double height = 0;
        bool operator==(const Key& o) const { return width == o.width && height == o.height && text == o.text; }
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };
    static Key keyOf(const NNTextItemForBin& item)
    {
        return {item.attributedString(), item.frameSize().width(), item.frameSize().height()};
    }

    std::unordered_map<Key, ItemPtr, KeyHash> m_items;
    std::vector<std::shared_ptr<NNTextBin>> m_bins;
    QSizeF m_maxBinSize{2048, 2048};
    QSizeF m_margin{1, 1};
    double m_scaleFactor = 1.0;
    bool m_allowRotation = true;
    bool m_canRotate = true;
    bool m_shouldRoundFrameValues = true;
    bool m_shouldUpdateBins = true;
    BinMaker m_binMaker;
};

} // namespace zn
