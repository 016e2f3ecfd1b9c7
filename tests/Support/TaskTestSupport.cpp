/*
 * Keeps a one-project graph for a document double and logs the progress calls made on it as
 * strings that a test can compare in order. The timing functions look up the project in the
 * context they are handed, so one access object works for different graphs. Replacing the graph
 * keeps the undo manager but empties it.
 */
#include "Support/TaskTestSupport.h"

namespace zn::test {

std::shared_ptr<ObjectModel> makeFakeModel()
{
    // A local static is initialised once even if threads race here, so callers share one finalized
    // model.
    static std::shared_ptr<ObjectModel> model = [] {
        auto m = std::make_shared<ObjectModel>();
        m->entity<FakeProject>(QStringLiteral("FakeProject")).attribute(FakeProject::Name);
        m->entity<FakeLine>(QStringLiteral("FakeLine")).attribute(FakeLine::Text);
        m->finalize();
        return m;
    }();
    return model;
}

FakeProject* fakeProjectIn(ObjectContext& context)
{
    const auto projects = context.fetch<FakeProject>();
    return projects.empty() ? nullptr : projects.front();
}

std::optional<ZNMasterTimingValues> FakeTimingAccess::read(ObjectContext& context) const
{
    if (FakeProject* p = fakeProjectIn(context))
        return p->timing;
    return std::nullopt;
}

void FakeTimingAccess::write(ObjectContext& context, const ZNMasterTimingValues& values) const
{
    if (FakeProject* p = fakeProjectIn(context))
        p->timing = values;
}

void FakeTimingAccess::reloadTimeCodeOption(ObjectContext& context) const
{
    if (FakeProject* p = fakeProjectIn(context))
        ++p->timeCodeReloads;
}

void FakeTimingAccess::refreshAfterTask(ObjectContext& mainContext) const
{
    // Without a project this changes nothing, yet refreshes still counts the call.
    reloadTimeCodeOption(mainContext);
    ++refreshes;
}

FakeDocument::FakeDocument()
{
    replaceContext();
}

FakeDocument::~FakeDocument() = default;

void FakeDocument::replaceContext()
{
    // The old context dies here, so a pointer taken earlier from managedObjectContext() dangles.
    context = std::make_unique<ObjectContext>(makeFakeModel());
    context->setUndoManager(undo);
    context->insert<FakeProject>()->set(FakeProject::Name, std::optional<QString>(QStringLiteral("Spot")));
    // Flushed before the undo stack is cleared, so the setup insert cannot be undone by a test.
    context->processPendingChanges();
    undo->removeAllActions();
}

void FakeDocument::showProgressSheetForWindow(QWidget*, const QString& message)
{
    events << QStringLiteral("show:") + message;
}

void FakeDocument::hideProgressSheetForWindow(QWidget*)
{
    events << QStringLiteral("hide");
}

void FakeDocument::updateProgressMessage(const QString& message)
{
    events << QStringLiteral("message:") + message;
}

void FakeDocument::updateProgress(double fraction)
{
    // Ten digits hide binary noise: 0.1 + 0.2 logs as progress:0.3.
    events << QStringLiteral("progress:") + QString::number(fraction, 'g', 10);
}

} // namespace zn::test
