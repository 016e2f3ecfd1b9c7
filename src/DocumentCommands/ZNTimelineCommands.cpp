/*
 * Forwards the timeline commands of one document to the timeline editor controller found for it.
 * The controller is looked up anew on every call and no pointer to it is kept, so a pane may come
 * or go between calls; without one, setters do nothing and getters return a neutral value. The
 * install step has to run before the command side can reach these objects: it registers a maker
 * for a per-document extension that owns the commands object, and a provider that hands out a
 * pointer into that extension.
 */
#include "DocumentCommands/ZNTimelineCommands.h"

#include "DocumentCommands/ZNShellCommandDocument.h"
#include "MainWindow/ZNDocumentExtensions.h"
#include "MainWindow/ZNShellDocument.h"
#include "TimeLineEditor/Editor/ZNTimelineEditorViewController.h"
#include "TimeLineEditor/PhonicMarker/ZNDetectionSymbolManager.h"

namespace zn {
namespace {

// Links the maker to the provider's lookup: both must use this same key, or the provider finds no
// extension and returns null.
const QString kTimelineCommandsExtension = QStringLiteral("timelineCommands");

// Owns the commands object by value. The provider hands out its address, so that pointer is good
// only while the extension exists.
class Extension final : public ZNDocumentExtension {
public:
    explicit Extension(ZNShellDocument& document) : commands(document) { }
    ZNTimelineCommands commands;
};

} // namespace

void ZNTimelineCommands::install()
{
    ZNDocumentExtensions::registerMaker(
        kTimelineCommandsExtension, [](ZNShellDocument& document) { return std::make_unique<Extension>(document); });
    providePart(kZNCommandTimelineProvider, [](ZNShellDocument& document) -> ZNCommandTimeline* {
        auto* extension = document.extension<Extension>(kTimelineCommandsExtension);
        return extension ? &extension->commands : nullptr;
    });
    // The band overlays draw phonic markers from the same catalogue as the timeline.
    providePart(kZNPhonicMarkerCatalogue, &ZNDetectionSymbolManager::sharedInstance());
}

// May return null, so each caller checks the result before using it.
ZNTimelineEditorViewController* ZNTimelineCommands::editor() const
{
    return ZNTimelineEditorViewController::editorForDocument(&m_document.document());
}

std::optional<double> ZNTimelineCommands::previousMarkerTime(double time) const
{
    ZNTimelineEditorViewController* e = editor();
    return e ? e->previousMarkerTime(time) : std::nullopt;
}

std::optional<double> ZNTimelineCommands::nextMarkerTime(double time) const
{
    ZNTimelineEditorViewController* e = editor();
    return e ? e->nextMarkerTime(time) : std::nullopt;
}

void ZNTimelineCommands::addMarkerAt(double time)
{
    if (ZNTimelineEditorViewController* e = editor())
        e->addMarkerAt(time);
}

// Returns 0.0 when there is no editor, so a caller that divides by the zoom must rule out zero
// first.
double ZNTimelineCommands::oneSecondInPoints() const
{
    ZNTimelineEditorViewController* e = editor();
    return e ? e->oneSecondInPoints() : 0.0;
}

void ZNTimelineCommands::setOneSecondInPoints(double points)
{
    // The editor takes a float, so a value read back may differ slightly from the double passed
    // in.
    if (ZNTimelineEditorViewController* e = editor())
        e->setOneSecondInPoints(float(points));
}

double ZNTimelineCommands::minimumOneSecondInPoints() const
{
    ZNTimelineEditorViewController* e = editor();
    // The fallback of 20 covers three cases: no editor, no main view, or a view with no minimum
    // set. The maximum below falls back to 3600 in the same way.
    return e && e->mainTimelineView() ? e->mainTimelineView()->minimumOneSecondInPoints().value_or(20.0) : 20.0;
}

double ZNTimelineCommands::maximumOneSecondInPoints() const
{
    ZNTimelineEditorViewController* e = editor();
    return e && e->mainTimelineView() ? e->mainTimelineView()->maximumOneSecondInPoints().value_or(3600.0) : 3600.0;
}

void ZNTimelineCommands::setOneSecondInPointsRange(double minimum, double maximum)
{
    // Without a main view the range is dropped, not stored for later, so it must be set again once
    // a view exists.
    ZNTimelineEditorViewController* e = editor();
    if (!e || !e->mainTimelineView())
        return;
    e->mainTimelineView()->setMinimumOneSecondInPoints(minimum);
    e->mainTimelineView()->setMaximumOneSecondInPoints(maximum);
}

void ZNTimelineCommands::resetTrackHeights()
{
    if (ZNTimelineEditorViewController* e = editor())
        e->resetTrackHeights();
}

void ZNTimelineCommands::setPlaying(bool playing)
{
    if (ZNTimelineEditorViewController* e = editor())
        e->setPlaying(playing);
}

bool ZNTimelineCommands::markerNavigatorVisible() const
{
    ZNTimelineEditorViewController* e = editor();
    // False means either a hidden navigator or no editor at all.
    return e && e->markerNavigatorVisible();
}

void ZNTimelineCommands::setMarkerNavigatorVisible(bool visible)
{
    if (ZNTimelineEditorViewController* e = editor())
        e->setMarkerNavigatorVisible(visible);
}

} // namespace zn
