#pragma once

#include "Platform/ObjectGraph/ObjectContext.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace zn {

class ZNCharacter;

// A phonic marker of a character at a time, with a duration.
class ZNDetectionSymbol : public ManagedObject {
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

protected:
    void awakeFromInsert() override;
};

} // namespace zn
