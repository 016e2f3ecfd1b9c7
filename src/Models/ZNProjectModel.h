#pragma once

#include <memory>

namespace zn {

class ObjectModel;

// The managed-object model of a project store: every entity of the project, its relationships
// with their inverses and delete rules.
class ZNProjectModel {
public:
    // 2: times of 23.976 and 29.97 counted at the exact rate; 3: of every rate of the one table
    // (ZNExactRateMigration).
    static constexpr int kSchemaVersion = 3;

    // Built once, from any thread, and shared by every context of every document.
    static std::shared_ptr<const ObjectModel> sharedModel();
};

} // namespace zn
