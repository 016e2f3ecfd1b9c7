/*
 * Describes one saved speech block as typed attribute and relationship keys, with accessors that
 * read and write through those keys. Values live in the managed object rather than in fields of
 * this class, and each attribute may be absent. Two conversions link the entity to the plain block
 * description, so a saved pass can be turned back into working blocks.
 */
#pragma once

#include "Platform/ObjectGraph/ObjectContext.h"

#include <QString>

#include <optional>

namespace zn {

// A forward declaration is enough for the pointers used here, and the connection's header does the
// same for this class, so neither header includes the other.
class ZNDetectionConnection;
// Returned by value below, so code that calls the conversions must include the full definition
// itself.
struct ZNWaveFormAudioBlockDescription;

// One detected block of speech of a saved detection pass.
class ZNDetectionAudioBlock : public ManagedObject {
public:
    // Inline lets the header define the keys in every source file that includes it while the
    // program keeps one object of each.
    static inline const Attribute<double> Start{"start"};
    static inline const Attribute<double> End{"end"};
    static inline const Attribute<double> Peak{"peak"};
    static inline const Attribute<double> Confidence{"confidence"};
    static inline const Attribute<double> RecognizedScore{"recognizedScore"};
    static inline const Attribute<QString> RecognizedText{"recognizedText"};
    // A signed 64-bit value holds the whole unsigned 32-bit range, but the restore narrows it
    // again: 4294967296 would come back as 0.
    static inline const Attribute<qint64> SamplingRate{"samplingRate"}; // unsigned 32-bit values
    static inline const Attribute<qint64> BitDepth{"bitDepth"};
    static inline const Attribute<bool> IsOriginal{"isOriginal"};
    static inline const Attribute<bool> Modified{"modified"};
    static inline const Attribute<bool> ProposedForAuotmaticMerge{"proposedForAuotmaticMerge"};
    static inline const Attribute<QString> Uuid{"uuid"};
    // Two separate links to the same type; setting one through its accessor here does not set the
    // other.
    static inline const ToOne<ZNDetectionConnection> Connection{"connection"};
    static inline const ToOne<ZNDetectionConnection> MergeConnection{"mergeConnection"};

    std::optional<double> start() const { return get(Start); }
    // Passing std::nullopt stores no value, which stays distinct from 0.0 until a description is
    // made from the block.
    void setStart(std::optional<double> v) { set(Start, v); }
    std::optional<double> end() const { return get(End); }
    void setEnd(std::optional<double> v) { set(End, v); }
    std::optional<double> peak() const { return get(Peak); }
    void setPeak(std::optional<double> v) { set(Peak, v); }
    std::optional<double> confidence() const { return get(Confidence); }
    void setConfidence(std::optional<double> v) { set(Confidence, v); }
    std::optional<double> recognizedScore() const { return get(RecognizedScore); }
    void setRecognizedScore(std::optional<double> v) { set(RecognizedScore, v); }
    std::optional<QString> recognizedText() const { return get(RecognizedText); }
    void setRecognizedText(std::optional<QString> v) { set(RecognizedText, v); }
    std::optional<qint64> samplingRate() const { return get(SamplingRate); }
    void setSamplingRate(std::optional<qint64> v) { set(SamplingRate, v); }
    std::optional<qint64> bitDepth() const { return get(BitDepth); }
    void setBitDepth(std::optional<qint64> v) { set(BitDepth, v); }
    // Neither conversion reads or writes this flag, so code that needs it must use these
    // accessors.
    std::optional<bool> isOriginal() const { return get(IsOriginal); }
    void setIsOriginal(std::optional<bool> v) { set(IsOriginal, v); }
    std::optional<bool> modified() const { return get(Modified); }
    void setModified(std::optional<bool> v) { set(Modified, v); }
    std::optional<bool> proposedForAuotmaticMerge() const { return get(ProposedForAuotmaticMerge); }
    void setProposedForAuotmaticMerge(std::optional<bool> v) { set(ProposedForAuotmaticMerge, v); }
    std::optional<QString> uuid() const { return get(Uuid); }
    void setUuid(std::optional<QString> v) { set(Uuid, v); }

    ZNDetectionConnection* connection() const;
    void setConnection(ZNDetectionConnection* connection);
    ZNDetectionConnection* mergeConnection() const;
    void setMergeConnection(ZNDetectionConnection* connection);

    // Takes the block's span, levels, recognition, format and both flags; never its uuid.
    void updateWithAutoDetectionAudioBlockDescription(const ZNWaveFormAudioBlockDescription& description);
    // A block restored from this one: span, levels, recognition, format and both flags, linked
    // back to this entity; no identifier and no audio (the pass's audio is kept once, apart).
    ZNWaveFormAudioBlockDescription autoDetectionAudioBlockDescription();
};

} // namespace zn
