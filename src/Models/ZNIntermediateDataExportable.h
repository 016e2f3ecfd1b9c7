#pragma once

#include <QVariantMap>

namespace zn {

// What an entity writes into project data, snapshots and cloud uploads: a dictionary of texts,
// numbers (doubles, integers), booleans, lists and dictionaries only, ready for JSON. Dates are
// seconds since 1970 UTC; an absent text is "" unless the entity says the key is left out.
class ZNIntermediateDataExportable {
public:
    virtual ~ZNIntermediateDataExportable() = default;
    virtual QVariantMap intermediateDataInDictionary() const = 0;
};

} // namespace zn
