#pragma once

#include "Models/ZNLanguage.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNUndoManager.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Support/FixtureProject.h"

#include <memory>

namespace zn::test {

// The fixture project (English default, French secondary, three lines) in a context with the
// document's undo manager.
struct ProjectFixture {
    ProjectFixture()
    {
        context.setUndoManager(std::make_shared<ZNUndoManager>());
        context.undoManager()->disableUndoRegistration();
        project = buildFixtureProject(context);
        context.processPendingChanges();
        context.undoManager()->enableUndoRegistration();
        context.undoManager()->removeAllActions();
    }

    ZNLanguage* language(const char* code)
    {
        return ZNLanguage::exitingLanguageWithCode(QLatin1String(code), &context);
    }

    ObjectContext context{ZNProjectModel::sharedModel()};
    ZNProject* project = nullptr;
};

} // namespace zn::test
