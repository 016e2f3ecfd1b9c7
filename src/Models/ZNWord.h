#pragma once

#include "Platform/ObjectGraph/ObjectContext.h"

#include <QString>

#include <optional>

namespace zn {

class ZNSpokenLine;

// One word of a spoken line: its range in the line's text and its timing as fractions of the
// line's duration.
class ZNWord : public ManagedObject {
public:
    static inline const Attribute<QString> Name{"name"};
    static inline const Attribute<qint64> Location{"location"}; // UTF-16 units
    static inline const Attribute<qint64> Length{"length"};
    static inline const Attribute<double> NormalStart{"normalStart"};
    static inline const Attribute<double> NormalDuration{"normalDuration"};
    static inline const Attribute<QString> Uuid{"uuid"};
    static inline const ToOne<ZNSpokenLine> SpokenLine{"spokenLine"};

    std::optional<QString> name() const { return get(Name); }
    void setName(std::optional<QString> v) { set(Name, v); }
    std::optional<qint64> location() const { return get(Location); }
    void setLocation(std::optional<qint64> v) { set(Location, v); }
    std::optional<qint64> length() const { return get(Length); }
    void setLength(std::optional<qint64> v) { set(Length, v); }
    std::optional<double> normalStart() const { return get(NormalStart); }
    void setNormalStart(std::optional<double> v) { set(NormalStart, v); }
    std::optional<double> normalDuration() const { return get(NormalDuration); }
    void setNormalDuration(std::optional<double> v) { set(NormalDuration, v); }
    std::optional<QString> uuid() const { return get(Uuid); }
    void setUuid(std::optional<QString> v) { set(Uuid, v); }

    ZNSpokenLine* spokenLine() const;
    void setSpokenLine(ZNSpokenLine* line);

protected:
    void awakeFromInsert() override;
};

} // namespace zn
