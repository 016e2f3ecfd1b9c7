/*
 * Declares the stored form of a detected script line: typed keys, accessors that read and write
 * through them, and one method that copies a fresh detection result over the attributes.
 */
#pragma once

#include "Platform/ObjectGraph/ObjectContext.h"

#include <QString>

#include <optional>

namespace zn {

// Pointers, a reference and a template argument are the uses made of these types here, so their
// headers are left to the .cpp.
class ZNDetectionConnection;
struct ZNAutoDetectionScriptNode;

// One script line of a saved detection pass.
class ZNDetectionScriptNode : public ManagedObject {
public:
    static inline const Attribute<QString> Script{"script"};
    static inline const Attribute<qint64> Index{"index"};
    static inline const Attribute<QString> CharacterName{"characterName"};
    static inline const Attribute<QString> OnScreenNote{"onScreenNote"};
    static inline const Attribute<bool> Modified{"modified"};
    // Keep the spelling of the string as it stands: it is the name this attribute is known by.
    static inline const Attribute<bool> ProposedForAuotmaticMerge{"proposedForAuotmaticMerge"};
    // Two separate links to the same entity type; setting one does not set the other.
    static inline const ToOne<ZNDetectionConnection> Connection{"connection"};
    static inline const ToOne<ZNDetectionConnection> MergeConnection{"mergeConnection"};

    // Absent differs from a default throughout: index() of 0 is a position, and modified() may be
    // true, false or absent.
    std::optional<QString> script() const { return get(Script); }
    void setScript(std::optional<QString> v) { set(Script, v); }
    std::optional<qint64> index() const { return get(Index); }
    void setIndex(std::optional<qint64> v) { set(Index, v); }
    std::optional<QString> characterName() const { return get(CharacterName); }
    void setCharacterName(std::optional<QString> v) { set(CharacterName, v); }
    std::optional<QString> onScreenNote() const { return get(OnScreenNote); }
    void setOnScreenNote(std::optional<QString> v) { set(OnScreenNote, v); }
    std::optional<bool> modified() const { return get(Modified); }
    void setModified(std::optional<bool> v) { set(Modified, v); }
    std::optional<bool> proposedForAuotmaticMerge() const { return get(ProposedForAuotmaticMerge); }
    void setProposedForAuotmaticMerge(std::optional<bool> v) { set(ProposedForAuotmaticMerge, v); }

    ZNDetectionConnection* connection() const;
    void setConnection(ZNDetectionConnection* connection);
    ZNDetectionConnection* mergeConnection() const;
    void setMergeConnection(ZNDetectionConnection* connection);

    // Takes the line's text, position, character, note and both flags.
    void updateWithAutoDetectionScriptNode(const ZNAutoDetectionScriptNode& node);
};

} // namespace zn
