#pragma once

#include <memory>

namespace zn {

class ObjectModel;

// The managed-object model of a project store: every entity of the project, its relationships
// with their inverses and delete rules.
class ZNProjectModel {
public:
    static constexpr int kSchemaVersion = 1;

    // Built once, from any thread, and shared by every context of every document.
    static std::shared_ptr<const ObjectModel> sharedModel();
};

} // namespace zn
