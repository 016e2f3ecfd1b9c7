#pragma once

#include "Platform/ObjectGraph/ObjectContext.h"

#include <QString>

#include <optional>

namespace zn {

// A named, coloured mark at one time of the project timeline.
class ZNTimelineMarker : public ManagedObject {
public:
    static inline const Attribute<double> Time{"time"};
    static inline const Attribute<QString> MarkingName{"markingName"};
    static inline const Attribute<QString> MarkingColourHex{"markingColourHex"};
    static inline const Attribute<QString> UniqueKey{"uniqueKey"};
    static inline const Attribute<bool> ModifiedAfterSync{"modifiedAfterSync"};

    std::optional<double> time() const { return get(Time); }
    void setTime(std::optional<double> v) { set(Time, v); }
    std::optional<QString> markingName() const { return get(MarkingName); }
    void setMarkingName(std::optional<QString> v) { set(MarkingName, v); }
    std::optional<QString> markingColourHex() const { return get(MarkingColourHex); }
    void setMarkingColourHex(std::optional<QString> v) { set(MarkingColourHex, v); }
    std::optional<QString> uniqueKey() const { return get(UniqueKey); }
    void setUniqueKey(std::optional<QString> v) { set(UniqueKey, v); }
    std::optional<bool> modifiedAfterSync() const { return get(ModifiedAfterSync); }
    void setModifiedAfterSync(std::optional<bool> v) { set(ModifiedAfterSync, v); }
};

} // namespace zn
