/*
 * Keeps the texts of recent frames rasterised in a few bins, found again by layout identity and
 * scale. A request returns the resident copy, or rasterises one, places it in the first bin with
 * room and passes the pixels to the uploader if one is set. beginFrame has to open each frame,
 * since its counter stamps the bins used and so decides which may be emptied. Bins and stamps run
 * in parallel and entries store their bin's position, so bins leave only from the end or all at
 * once.
 */
#include "VideoWindow/OpenGL/NNResidentTextAtlas.h"

#include "VideoWindow/OpenGL/OpenGLLog.h"

#include <algorithm>
#include <cmath>

namespace zn {

namespace {
constexpr int kMargin = 1; // transparent pixels around each image, so that linear filtering never reads a neighbour
constexpr double kSmallestScale = 1.0 / 64.0;
} // namespace

std::size_t NNResidentTextAtlas::KeyHash::operator()(const Key& k) const
{
    return std::hash<const void*>()(k.layout) ^ (std::hash<double>()(k.scale) * 31);
}

// At least one bin is allowed: with a budget of 0, place would look for the oldest of no bins.
NNResidentTextAtlas::NNResidentTextAtlas(QSize binSize, std::size_t maxBins)
    : m_binSize(binSize), m_maxBins(std::max<std::size_t>(maxBins, 1)),
      m_binMaker([](QSizeF size) { return std::make_shared<NNTextBin>(size, 1.0, 4); })
{
}

double NNResidentTextAtlas::scaleStep(double ratio)
{
    if (!(ratio < 1.0)) // not below 1, or not a number
        return 1.0;
    if (ratio <= kSmallestScale)
        return kSmallestScale;
    // Rounds up in steps of 2^(1/4): a ratio of 0.6 has log2 -0.74, times 4 is -2.95, rounded up
    // -2, which gives 0.707.
    return std::exp2(std::ceil(4.0 * std::log2(ratio)) / 4.0);
}

std::uint64_t NNResidentTextAtlas::byteSize() const
{
    return std::uint64_t(m_bins.size()) * std::uint64_t(m_binSize.width()) * std::uint64_t(m_binSize.height()) * 4u;
}

void NNResidentTextAtlas::beginFrame()
{
    ++m_frame;
    // In frame 10 an end bin last used in frame 9 stays and one last used in 8 goes.
    while (m_bins.size() > m_maxBins && m_binLastFrame.back() + 1 < m_frame) {
        emptyBin(m_bins.size() - 1);
        m_bins.pop_back();
        m_binLastFrame.pop_back();
    }
}

void NNResidentTextAtlas::clear()
{
    m_entries.clear();
    m_bins.clear();
    m_binLastFrame.clear();
}

std::shared_ptr<NNTextBin> NNResidentTextAtlas::makeBin()
{
    auto bin = m_binMaker(QSizeF(m_binSize));
    bin->setBinIndex(m_bins.size());
    m_bins.push_back(bin);
    m_binLastFrame.push_back(m_frame);
    return bin;
}

// Items handed out earlier live on but lose their bin, and their space may be overwritten, so a
// bin already used in the current frame must not be emptied.
void NNResidentTextAtlas::emptyBin(std::size_t index)
{
    NNTextBin* bin = m_bins[index].get();
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->second.bin == bin)
            it = m_entries.erase(it);
        else
            ++it;
    }
    bin->clearTextItems();
}

NNBinNode* NNResidentTextAtlas::place(QSizeF padded, std::size_t& binIndex)
{
    for (std::size_t i = 0; i < m_bins.size(); ++i) {
        if (NNBinNode* node = m_bins[i]->rootBinItemNode().insertWithoutRotation(padded)) {
            binIndex = i;
            return node;
        }
    }
    std::size_t target = m_bins.size();
    if (m_bins.size() >= m_maxBins) {
        const auto oldest = std::min_element(m_binLastFrame.begin(), m_binLastFrame.end());
        // When every bin was used in this frame, one beyond the budget is made instead, and a
        // later beginFrame can drop it.
        if (*oldest < m_frame) {
            target = std::size_t(oldest - m_binLastFrame.begin());
            emptyBin(target);
        } else {
            qCInfo(lcOpenGL, "This frame's texts need more than %zu resident bins", m_maxBins);
        }
    }
    if (target == m_bins.size())
        makeBin();
    binIndex = target;
    return m_bins[target]->rootBinItemNode().insertWithoutRotation(padded);
}

NNResidentTextAtlas::ItemPtr NNResidentTextAtlas::residentItem(const ItemPtr& item, double drawnHeight)
{
    if (!item)
        return nullptr;
    const QRectF bounds = item->bounds();
    if (bounds.isEmpty())
        return nullptr;
    double scale = scaleStep(drawnHeight / bounds.height());
    // A text 8188 wide gets a scale of at most (4096 - 2) / 8188 = 0.5 in a bin 4096 wide.
    scale = std::min({scale, (m_binSize.width() - 2.0 * kMargin) / bounds.width(),
                      (m_binSize.height() - 2.0 * kMargin) / bounds.height()});
    std::shared_ptr<const void> layout = item->layoutIdentity();
    const Key key{layout.get(), scale};
    if (auto it = m_entries.find(key); it != m_entries.end()) {
        m_binLastFrame[it->second.binIndex] = m_frame;
        return it->second.placed;
    }

    const QImage image = item->rasterAtScale(scale, kMargin);
    if (image.isNull())
        return nullptr;
    ++m_rasterised;
    std::size_t binIndex = 0;
    NNBinNode* node = place(QSizeF(image.size()), binIndex);
    if (!node)
        return nullptr;
    const std::shared_ptr<NNTextBin>& bin = m_bins[binIndex];
    auto placed = std::make_shared<NNTextItemForBin>(*item);
    bin->addTextItemObject(placed);
    const QPointF at = node->packedRect().topLeft();
    // The frame leaves out the margin: a 52 x 22 image placed at (100, 0) gets the frame (101, 1,
    // 50, 20). The upload covers the margin too, which overwrites old pixels around the text in a
    // reused bin.
    placed->setFrame(
        QRectF(at.x() + kMargin, at.y() + kMargin, image.width() - 2 * kMargin, image.height() - 2 * kMargin));
    placed->setRotated(false);
    if (m_uploader)
        m_uploader(*bin, at.toPoint(), image);
    m_binLastFrame[binIndex] = m_frame;
    m_entries.emplace(key, Entry{std::move(layout), placed, bin.get(), binIndex});
    return placed;
}

} // namespace zn
