#pragma once

#include "Common/SpeechBlocks/ZNWaveFormAudioBlockDescription.h"
#include "Models/ZNAutoDetectionScriptNode.h"

#include <QString>

#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace zn {

class ZNDetectionConnection;

using ZNAudioBlockRef = std::shared_ptr<ZNWaveFormAudioBlockDescription>;
using ZNAudioBlockList = std::vector<ZNAudioBlockRef>;

// A link between one or more consecutive script lines and one or more consecutive speech
// blocks of a detection pass. It owns its block, line and merge lists; they point back to it
// weakly. Made by a matcher (tentative), from the user's selection (proposed) or restored.
class ZNAutoDetectionConnection : public std::enable_shared_from_this<ZNAutoDetectionConnection> {
public:
    static constexpr qint32 kStatusProposed = 10; // never saved or imported
    static constexpr qint32 kStatusTentative = 15; // a matcher's
    static constexpr qint32 kStatusConfirmed = 20; // the user's; matchers keep it
    static constexpr quint64 kIndexNotSet = std::numeric_limits<quint64>::max();

    // Attaches itself to the block and the line; both first indexes not set.
    static std::shared_ptr<ZNAutoDetectionConnection> connectionWithStatus(qint32 status, const ZNAudioBlockRef& block,
                                                                           const ZNScriptNodeRef& node);
    // A saved link, found back among the restored blocks and lines through the saved objects
    // they came from and attached to them; merge members without a counterpart are left out and
    // the rest keep the order of the given lists. The first indexes are not set.
    static std::shared_ptr<ZNAutoDetectionConnection> fromDetectionConnection(ZNDetectionConnection* entity,
                                                                              const ZNAudioBlockList& audioBlocks,
                                                                              const ZNScriptNodeList& scriptNodes);

    ZNAudioBlockRef audioBlock;
    ZNScriptNodeRef scriptNode;
    ZNScriptNodeList mergeNodes;
    ZNAudioBlockList mergeBlocks;
    quint64 indexOfFirstScriptNode = kIndexNotSet;
    quint64 indexOfFirstAudioBlock = kIndexNotSet;
    qint32 status = kStatusTentative;
    float score = 0.0f;
    ZNDetectionConnection* detectionConnection = nullptr; // main context only

    quint64 indexOfLastScriptNode() const;
    quint64 indexOfLastAudioBlock() const;
    // The first index becomes the given one when that is smaller.
    void updateIndexOfScriptNode(quint64 index);
    void updateIndexOfAudioBlock(quint64 index);
    // Takes both first indexes from where the link's first block and first line now stand in
    // the lists (not set for a member not found). Edits and restores shift positions, and
    // recalculation and the gap passes read these indexes.
    void updateIndexesIn(const ZNScriptNodeList& scriptNodes, const ZNAudioBlockList& audioBlocks);
    // Empties the merge lists, detaches the block and the line and drops them.
    void reset();
    // Every line and block the link holds: the merge lists, or the first one alone.
    ZNScriptNodeList allScriptNodes() const;
    ZNAudioBlockList allAudioBlocks() const;

    QString mergedScript() const;
    QString mergedOnScreenNote() const;
    double mergedDuration() const;
    std::set<QString> containingLanguageCodes() const;
    // The text in one language; without a code, mergedScript. Over several lines, a line with
    // no text in that language contributes nothing, so a language no line has gives an empty
    // text rather than another language's words.
    QString mergedScriptInLanguageWithCode(const std::optional<QString>& code) const;
    QString mergedOnScreenNoteInLanguageWithCode(const std::optional<QString>& code) const;

    // The scripts (notes) of the lines that have one, joined with a space.
    static QString combinedScript(const ZNScriptNodeList& nodes);
    static QString combinedOnScreenNote(const ZNScriptNodeList& nodes);
};

using ZNConnectionRef = std::shared_ptr<ZNAutoDetectionConnection>;
using ZNConnectionList = std::vector<ZNConnectionRef>;

} // namespace zn
