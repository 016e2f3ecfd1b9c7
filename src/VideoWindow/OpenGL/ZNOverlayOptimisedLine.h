#pragma once

#include "VideoWindow/OpenGL/ZNOverlayOptimisedWord.h"

#include <QColor>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <vector>

namespace zn {

// A self-contained snapshot of one band line and its words, built by the band's worker and
// then only read, on any thread. Held by shared pointer: the words point back at it.
class ZNOverlayOptimisedLine {
public:
    ZNOverlayOptimisedLine() = default;
    ZNOverlayOptimisedLine(const ZNOverlayOptimisedLine&) = delete;
    ZNOverlayOptimisedLine& operator=(const ZNOverlayOptimisedLine&) = delete;

    double startTime = 0.0;
    double endTime = 0.0;
    QColor bandColour;
    QString lineText;
    ZNStyledText visibleText;
    QString onScreenNote;
    bool done = false;
    double altitude = 0.0;
    double height = 0.0;
    QString characterUUID;
    QString characterName;
    QString lineUUID;
    QString sceneUUID;
    qint64 characterIndex = 0;
    bool isPinned = false;

    bool isDone() const { return done; }
    const std::vector<ZNOverlayOptimisedWord>& words() const { return m_words; }
    // Takes the words (in time order) and points each back at this line.
    void setWords(std::vector<ZNOverlayOptimisedWord> words);

    // The words whose span touches [from, to], in order; stops at the first word starting after to.
    std::vector<const ZNOverlayOptimisedWord*> textFrom(double from, double to) const;
    void appendTextFrom(double from, double to, std::vector<const ZNOverlayOptimisedWord*>& out) const;

    // Keyed archive: times as doubles, altitude and height as single-precision floats, the
    // object fields when present. Not archived: done, uuids, name, index, pinned.
    QVariantMap encode() const;
    static std::shared_ptr<ZNOverlayOptimisedLine> decode(const QVariantMap& archive);
    QString description() const;

private:
    std::vector<ZNOverlayOptimisedWord> m_words;
};

} // namespace zn
