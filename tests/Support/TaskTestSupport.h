#pragma once

// A document double for the task framework: a small graph whose project keeps its master
// timecode values in memory only (a copy of the graph starts at the defaults, as the real
// project does), and a record of what the tasks asked of the document.

#include "BackgroundTask/ZNTaskDocument.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zn::test {

class FakeProject : public ManagedObject {
public:
    static inline const Attribute<QString> Name{"name"};
    ZNMasterTimingValues timing; // in memory only, like the project's master values
    int timeCodeReloads = 0;
};

class FakeLine : public ManagedObject {
public:
    static inline const Attribute<QString> Text{"text"};
};

std::shared_ptr<ObjectModel> makeFakeModel();
FakeProject* fakeProjectIn(ObjectContext& context);

class FakeTimingAccess : public ZNProjectTimingAccess {
public:
    std::optional<ZNMasterTimingValues> read(ObjectContext& context) const override;
    void write(ObjectContext& context, const ZNMasterTimingValues& values) const override;
    void reloadTimeCodeOption(ObjectContext& context) const override;
    void refreshAfterTask(ObjectContext& mainContext) const override;
    mutable int refreshes = 0; // main thread only
};

class FakeDocument : public ZNTaskDocument {
public:
    FakeDocument();
    ~FakeDocument() override;

    ObjectContext* managedObjectContext() const override { return context.get(); }
    std::shared_ptr<const ZNProjectTimingAccess> projectTimingAccess() const override { return timing; }
    QWidget* windowForSheet() const override { return nullptr; }
    void showProgressSheetForWindow(QWidget* window, const QString& message) override;
    void hideProgressSheetForWindow(QWidget* window) override;
    void updateProgressMessage(const QString& message) override;
    void updateProgress(double fraction) override;

    // A fresh graph in place of the old one (as a revert would do).
    void replaceContext();

    std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>();
    std::unique_ptr<ObjectContext> context;
    std::shared_ptr<FakeTimingAccess> timing = std::make_shared<FakeTimingAccess>();
    QStringList events; // "show:<message>", "hide", "progress:<value>", "message:<text>", "completion"
};

} // namespace zn::test
