#pragma once

#include <memory>

namespace zn {

class ObjectModel;

// The managed-object model of a project store: every entity of the project, its relationships
// with their inverses and delete rules.
class ZNProjectModel {
public:
    // 2: times counted at the exact rate (ZNExactRateMigration).
    static constexpr int kSchemaVersion = 2;

    // Built once, from any thread, and shared by every context of every document.
    static std::shared_ptr<const ObjectModel> sharedModel();
};

} // namespace zn
