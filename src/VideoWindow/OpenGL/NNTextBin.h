#pragma once

#include "VideoWindow/OpenGL/NNBinNode.h"

#include <QImage>
#include <QSizeF>

#include <cstdint>
#include <memory>
#include <vector>

namespace zn {

class NNTextItemForBin;

// One atlas bitmap of fixed size holding packed text items: premultiplied ARGB, 8 bits per
// component (bytes B, G, R, A in memory), top row first. Once drawn a bin is not drawn again:
// a repack makes new bins, so a renderer may upload a bin handed to it at any time.
class NNTextBin : public std::enable_shared_from_this<NNTextBin> {
public:
    NNTextBin(QSizeF size, double scaleFactor, std::uint64_t bytesPerPixel);
    virtual ~NNTextBin();
    NNTextBin(const NNTextBin&) = delete;
    NNTextBin& operator=(const NNTextBin&) = delete;

    QSizeF size() const { return m_size; }
    double scaleFactor() const { return m_scaleFactor; }
    std::uint64_t bytesPerPixel() const { return m_bytesPerPixel; }
    bool shouldFlip() const { return true; }
    std::uint64_t binIndex() const { return m_binIndex; }
    void setBinIndex(std::uint64_t index) { m_binIndex = index; }
    NNBinNode& rootBinItemNode() { return m_root; }
    const NNBinNode& rootBinItemNode() const { return m_root; }

    const std::vector<std::shared_ptr<NNTextItemForBin>>& textItem() const { return m_items; }
    void addTextItemObject(const std::shared_ptr<NNTextItemForBin>& item);
    void removeTextItemObject(const std::shared_ptr<NNTextItemForBin>& item);
    bool containsTextItem(const NNTextItemForBin* item) const;
    // Drops every item and frees the whole bin for packing again.
    void clearTextItems();

    // Allocates the bitmap; false (logged) when it cannot.
    bool prepareBitmapContext();
    // Clears the bitmap and draws every item at its frame. Owner's thread, before the bin is
    // handed out.
    virtual void draw();
    bool isDrawn() const { return m_drawn; }
    void removeContext();
    const uchar* dataFromContext() const { return m_bitmap.isNull() ? nullptr : m_bitmap.constBits(); }
    qsizetype byteSize() const { return m_bitmap.isNull() ? 0 : m_bitmap.sizeInBytes(); }
    QSize pixelSize() const;
    // The bitmap (shares its pixels); null before the first draw.
    QImage image() const { return m_bitmap; }

private:
    QSizeF m_size;
    double m_scaleFactor = 1.0;
    std::uint64_t m_bytesPerPixel = 4;
    std::uint64_t m_binIndex = 0;
    NNBinNode m_root;
    std::vector<std::shared_ptr<NNTextItemForBin>> m_items;
    QImage m_bitmap;
    bool m_drawn = false;
};

} // namespace zn
