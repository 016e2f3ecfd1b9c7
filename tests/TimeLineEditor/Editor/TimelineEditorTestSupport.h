/*
 * Shows a real ZNTimelineEditorViewController and wires it to the document, script controller,
 * transport and defaults inherited from the base fixture. Any user default a test wants is set
 * first; startEditor then starts the script editor, binds the pane and drains the event queue. The
 * pane reaches its services through plain pointers into the fixture, so TearDown has to end the
 * pane before the objects behind them.
 */
#pragma once

// The timeline pane on a real document, with its own catalogue of phonic markers and its own
// recent markers: the fixture of every test of the pane.
#include "ScriptEditor/ScriptEditTestSupport.h"

#include "Common/Defaults/FactoryDefaultsTable.h"
#include "TimeLineEditor/Editor/ZNTimelineEditorViewController.h"
#include "TimeLineEditor/PhonicMarker/ZNDetectionSymbolManager.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNTimelineMarker.h"
#include "TimeLineEditor/TimelineMarker/ZNRecentTimelineMarkers.h"

namespace zn::test {

class TimelinePaneTest : public ScriptEditTest {
protected:
    void TearDown() override
    {
        // The editor was given a raw pointer to symbols, so it is closed and deleted before
        // symbols is reset.
        if (editor)
            editor->close();
        delete editor;
        editor = nullptr;
        symbols.reset();
        ScriptEditTest::TearDown();
    }
    ZNTimelineEditorViewController& startEditor(bool phonicTracks = false, QSize size = QSize(1000, 400))
    {
        QVariantMap factory;
        // A key the test has already set is skipped, so its user value stands; the others are
        // registered if their factory value is valid.
        for (const ZNPreferenceKey& key : preferenceKeyTable())
            if (key.factoryValue.isValid() && !defaults.hasUserValue(key.key))
                factory.insert(key.key, key.factoryValue);
        defaults.registerDefaults(factory);
        defaults.setBool(QStringLiteral("zn_detection_symbols_media_window"), phonicTracks);
        ZNScriptEditController& c = start();
        symbols = std::make_unique<ZNDetectionSymbolManager>(defaults);
        editor = new ZNTimelineEditorViewController;
        editor->view()->resize(size);
        editor->view()->show();
        ZNTimelineEditorViewController::Services services;
        services.document = document.get();
        services.scriptEditController = &c;
        services.transport = &transport;
        services.defaults = &defaults;
        services.symbols = symbols.get();
        services.recentMarkers = &recent;
        // A null argument hands the script controller back to the fixture's own timeline.
        services.attach = [this, &c](ZNTimelineEditorViewController* e) {
            c.setTimelineEditor(e ? static_cast<ZNScriptEditTimeline*>(e) : &timeline);
        };
        services.openMedia = [this](const std::optional<QUrl>& url) { openedMedia.push_back(url); };
        editor->bind(services);
        drainEvents();
        return *editor;
    }
    ZNTimelineMarker* marker(double time, const QString& name = QStringLiteral("M"))
    {
        auto* m = context()->insert<ZNTimelineMarker>();
        m->setMarkingTime(time);
        m->setMarkingName(name);
        // Flushes the insert and both edits, then the queued events, before the marker is handed
        // to the test.
        context()->processPendingChanges();
        drainEvents();
        return m;
    }

    ZNTimelineEditorViewController* editor = nullptr;
    std::unique_ptr<ZNDetectionSymbolManager> symbols;
    // What the editor asked the transport to open, in order.
    std::vector<std::optional<QUrl>> openedMedia;
    ZNRecentTimelineMarkerController recent{defaults};
};

} // namespace zn::test
