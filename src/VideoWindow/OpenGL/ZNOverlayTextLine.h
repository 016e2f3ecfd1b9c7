#pragma once

#include "Common/MarkDown/ZNStyledText.h"
#include "Platform/ObjectGraph/ObjectId.h"

#include <QColor>

#include <memory>
#include <optional>
#include <vector>

namespace zn {

class NNTextItemForBin;
class ZNOverlayOptimisedLine;
class ZNOverlayTextLine;
class ZNOverlayTimeBlock;
struct ZNFilmedLineRecord;
struct ZNOverlaySceneCharacterOption;

// The band's text attributes: a font and a foreground colour; either may be absent.
struct ZNBandTextAttributes {
    std::optional<ZNTextFont> font;
    QColor foregroundColour; // invalid: none
    friend bool operator==(const ZNBandTextAttributes&, const ZNBandTextAttributes&) = default;
};

struct ZNOverlayWord {
    ZNStyledText attributedString; // delimiter included
    double startTime = 0.0;
    double endTime = 0.0;
    ZNOverlayTextLine* line = nullptr;
    std::shared_ptr<NNTextItemForBin> textItemForDrawing;
    QString description() const;
};

// The band's live record of a filmed line, kept by the band's worker (worker thread only).
// Equal records stand for the same filmed line.
class ZNOverlayTextLine {
public:
    ObjectId objectID;
    double startTime = 0.0;
    double endTime = 0.0;
    QString scriptText;
    QString onScreenNote;
    QString uuid;
    QString sceneUUID;
    bool done = false;
    ZNOverlayTimeBlock* timeBlock = nullptr;
    ZNOverlaySceneCharacterOption* sceneCharacterOption = nullptr;

    const std::vector<ZNOverlayWord>& words() const { return m_words; }
    std::vector<ZNOverlayWord>& words() { return m_words; }

    // Fills the record and its words; answers whether the words' texts changed.
    bool configWithFilmedLine(const ZNFilmedLineRecord& line, const ZNBandTextAttributes& attributes);
    // Every word in exactly these attributes, bold, italic and underline dropped.
    void updateAttributes(const ZNBandTextAttributes& attributes);

    bool operator==(const ZNOverlayTextLine& other) const { return objectID == other.objectID; }
    QString description() const;

    // The last snapshot of the line and what it was built from.
    std::shared_ptr<const ZNOverlayOptimisedLine> cachedSnapshot;
    quint64 cachedRowVersion = 0;
    void forgetSnapshot() { cachedSnapshot.reset(); }

    // Set whenever the words are made again; the atlas owner checks their items and clears it.
    bool wordItemsUnchecked = true;

private:
    std::vector<ZNOverlayWord> m_words;
};

} // namespace zn
