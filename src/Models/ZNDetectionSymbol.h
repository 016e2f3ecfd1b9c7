#pragma once

#include "Models/ZNIntermediateDataExportable.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace zn {

class ZNCharacter;

// A phonic marker of a character at a time, with a duration, on the character's track of the
// timeline. Besides its stored values it keeps the timeline's drag state, which is not stored.
class ZNDetectionSymbol : public ManagedObject, public ZNIntermediateDataExportable {
public:
    static inline const Attribute<QString> Uuid{"uuid"};
    static inline const Attribute<QDateTime> CreatedAt{"createdAt"};
    static inline const Attribute<bool> ModifiedAfterSync{"modifiedAfterSync"};
    static inline const Attribute<QString> SymbolKey{"symbolKey"};
    static inline const Attribute<double> Start{"start"};
    static inline const Attribute<double> Duration{"duration"};
    static inline const Attribute<bool> JustAdded{"justAdded"};
    static inline const ToOne<ZNCharacter> Character{"character"};

    std::optional<QString> uuid() const { return get(Uuid); }
    void setUuid(std::optional<QString> v) { set(Uuid, v); }
    std::optional<QDateTime> createdAt() const { return get(CreatedAt); }
    void setCreatedAt(std::optional<QDateTime> v) { set(CreatedAt, v); }
    std::optional<bool> modifiedAfterSync() const { return get(ModifiedAfterSync); }
    void setModifiedAfterSync(std::optional<bool> v) { set(ModifiedAfterSync, v); }
    std::optional<QString> symbolKey() const { return get(SymbolKey); }
    void setSymbolKey(std::optional<QString> v) { set(SymbolKey, v); }
    std::optional<double> start() const { return get(Start); }
    void setStart(std::optional<double> v) { set(Start, v); }
    std::optional<double> duration() const { return get(Duration); }
    void setDuration(std::optional<double> v) { set(Duration, v); }
    std::optional<bool> justAdded() const { return get(JustAdded); }
    void setJustAdded(std::optional<bool> v) { set(JustAdded, v); }

    ZNCharacter* character() const;
    void setCharacter(ZNCharacter* character);

    // Seconds on the project timeline; absent values read 0.
    double startTime() const { return start().value_or(0.0); }
    void setStartTime(double time) { setStart(time); }
    double durationTime() const { return duration().value_or(0.0); }
    void setDurationTime(double time) { setDuration(time); }
    double endTime() const { return startTime() + durationTime(); }
    // Keeps the start and changes the duration.
    void setEndTime(double time) { setDuration(time - startTime()); }
    double end() const { return endTime(); }
    void setEnd(double time) { setEndTime(time); }
    QString uniqueKey() const { return uuid().value_or(QString()); }

    // --- drag state of the marker's timeline view
    // No part selected, the end at the smallest positive normal double and no lower bound on
    // the length yet (the largest finite double).
    void resetEditingStatus();
    bool startSelected() const { return m_startSelected; }
    void setStartSelected(bool on) { m_startSelected = on; }
    bool endSelected() const { return m_endSelected; }
    void setEndSelected(bool on) { m_endSelected = on; }
    bool bodySelected() const { return m_bodySelected; }
    void setBodySelected(bool on) { m_bodySelected = on; }
    double endPosition() const { return m_endPosition; }
    void setEndPosition(double position) { m_endPosition = position; }
    double minDurationLength() const { return m_minDurationLength; }
    void setMinDurationLength(double length) { m_minDurationLength = length; }

    // The first symbol whose uuid equals uuid ignoring letter case, or null.
    static ZNDetectionSymbol* detectionSymbolWithUUID(const QString& uuid, ObjectContext* context);

    QVariantMap intermediateDataInDictionary() const override;
    // The cloud service takes the same dictionary.
    QVariantMap cloudCompatibleDictionaryRepresentation() const { return intermediateDataInDictionary(); }

protected:
    void awakeFromInsert() override;

private:
    bool m_startSelected = false;
    bool m_endSelected = false;
    bool m_bodySelected = false;
    double m_endPosition = 0.0;
    double m_minDurationLength = 0.0;
};

} // namespace zn
