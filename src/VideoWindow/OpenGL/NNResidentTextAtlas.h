#pragma once

#include "VideoWindow/OpenGL/NNTextBin.h"
#include "VideoWindow/OpenGL/NNTextItemForBin.h"

#include <QImage>
#include <QPoint>
#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace zn {

// The text images one renderer draws now, at about the size it draws them, in a few bins of
// fixed size: what a frame shows stays resident, the least recently drawn bin is emptied when
// a new text finds no room. So the atlas memory of a band is bounded by what is on screen,
// not by the vocabulary of the project. Each distinct text (string and frame size) at a scale
// step is drawn once while resident and shared by all its occurrences.
//
// The renderer's thread only; the uploader hands each new image to the bin's texture.
class NNResidentTextAtlas {
public:
    using BinMaker = std::function<std::shared_ptr<NNTextBin>(QSizeF size)>;
    using Uploader = std::function<void(NNTextBin& bin, QPoint at, const QImage& image)>;
    using ItemPtr = std::shared_ptr<const NNTextItemForBin>;

    explicit NNResidentTextAtlas(QSize binSize = QSize(4096, 1024), std::size_t maxBins = 4);

    void setBinMaker(BinMaker maker) { m_binMaker = std::move(maker); }
    void setUploader(Uploader uploader) { m_uploader = std::move(uploader); }

    // Starts a frame: the bins beyond the budget at the end of the list that the last frame
    // did not draw from go.
    void beginFrame();
    // The resident copy of `item` drawn at about `drawnHeight` pixels tall (its frame and bin
    // are in this atlas), placed and uploaded when not resident; null for an empty text.
    ItemPtr residentItem(const ItemPtr& item, double drawnHeight);
    // Drops every bin (their textures go with them: call with the context current).
    void clear();

    const std::vector<std::shared_ptr<NNTextBin>>& bins() const { return m_bins; }
    std::size_t residentCount() const { return m_entries.size(); }
    std::uint64_t byteSize() const;
    std::uint64_t rasterisedCount() const { return m_rasterised; }
    QSize binSize() const { return m_binSize; }
    std::size_t maxBins() const { return m_maxBins; }

    // The drawn-to-measured height ratio rounded up to a quarter octave, at most 1: at most
    // 19% more pixels than drawn, and a few steps as a window is resized.
    static double scaleStep(double ratio);

private:
    struct Key {
        const void* layout = nullptr;
        double scale = 0;
        bool operator==(const Key& o) const { return layout == o.layout && scale == o.scale; }
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };
    struct Entry {
        std::shared_ptr<const void> layout; // keeps the key's address from being reused
        std::shared_ptr<NNTextItemForBin> placed;
        NNTextBin* bin = nullptr;
        std::size_t binIndex = 0;
    };

    NNBinNode* place(QSizeF padded, std::size_t& binIndex);
    void emptyBin(std::size_t index);
    std::shared_ptr<NNTextBin> makeBin();

    QSize m_binSize;
    std::size_t m_maxBins;
    BinMaker m_binMaker;
    Uploader m_uploader;
    std::vector<std::shared_ptr<NNTextBin>> m_bins;
    std::vector<std::uint64_t> m_binLastFrame;
    std::unordered_map<Key, Entry, KeyHash> m_entries;
    std::uint64_t m_frame = 1;
    std::uint64_t m_rasterised = 0;
};

} // namespace zn
