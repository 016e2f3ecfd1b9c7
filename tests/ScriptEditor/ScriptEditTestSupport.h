/*
 * Holds the common fixture of the script editor tests. SetUp opens a document, the test then adds
 * scenes, characters and lines, and start() creates the controller and connects it to the fakes.
 * After that a test drives the controller, through selectInTree, undoStep or direct calls, and
 * reads the recorded values in the fakes. Helpers that go through the controller, such as
 * selectInTree and selected, may be used only after start(). Much of the work runs from the event
 * loop, so tests drain events before they look at results.
 */
#pragma once

// A document with a project the tests fill, a script edit controller on it and fakes of its
// neighbours that record what they are told.

#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNUndoManager.h"
#include "Common/ViewUtilities/NNSelectionHelpers.h"
#include "Platform/AlertService.h"
#include "Platform/UserDefaults.h"
#include "ScriptEditor/ZNScriptEditController.h"
#include "Support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace zn::test {

// Keeps a time that tests can set. A seek is recorded and also moves that time, so a later
// currentTime() gives the target; playFromTime() only records and leaves both the time and the
// playing state as they are.
class FakeTransport final : public ZNScriptEditTransport {
public:
    bool isPlaying() const override { return playing; }
    double currentTime() const override { return time; }
    // A frame lasts 0.04 s, which is 25 frames per second: from 10 the next frame is at 10.04 and
    // the previous one at 9.96.
    double nextFrameTime() const override { return time + 0.04; }
    double prevFrameTime() const override { return time - 0.04; }
    void seekToTimeInterval(double t, const void*) override
    {
        seeks.push_back(t);
        time = t;
    }
    void play() override { playing = true; }
    void stop() override { playing = false; }
    QString timeCode() const override { return QString(); }
    double startTimeOffset() const override { return offset; }
    void playFromTime(double t) override { playedFrom.push_back(t); }
    void setOneLinePlay(const ZNOneLinePlayRequest& r) override { request = r; }
    void setRecordingStartTime(double t) override { recordingStartTime = t; }
    void showRecordingIndicator(bool show) override { indicator = show; }

    bool playing = false;
    double time = 0.0;
    double offset = 0.0;
    std::vector<double> seeks;
    std::vector<double> playedFrom;
    ZNOneLinePlayRequest request;
    // Stays at -1 until a recording start time is passed in.
    double recordingStartTime = -1.0;
    bool indicator = false;
};

// Counts reloads and auto-scroll requests and answers from its fields; the calls with empty bodies
// are accepted without a trace, so a test cannot tell whether they were made.
class FakeTimeline final : public ZNScriptEditTimeline {
public:
    void forceReloadTimelines() override { ++reloads; }
    void addSceneTimeIndicatorFor(ZNScene*) override { }
    void reloadTimelinesOfSceneIfRequired(ZNScene*) override { }
    bool maskFollowSceneAtCurrentTime() const override { return mask; }
    void setMaskFollowSceneAtCurrentTime(bool m) override { mask = m; }
    void resetSelectedWordTimeIndicator() override { }
    void removeSelectedWordTimeCodeIndicatorView() override { }
    void enableAutoScroll() override { ++autoScrolls; }
    void characterColourDidChange(ZNCharacter*) override { }
    void setDisableAutoScrollTemporarilyWhenReloading(bool) override { }
    double currentTime() const override { return head; }
    double oneSecondInPoints() const override { return pointsPerSecond; }
    // Reports that there is no further audio block and leaves both output values untouched.
    bool nextAudioBlockAfter(double, double*, double*) const override { return false; }
    // Only splitWord decides whether a split is possible. A test that sets it should set splitLine
    // as well, which is otherwise null.
    bool canSplitLineFrom() const override { return splitWord.has_value(); }
    ZNSpokenLine* spokenLineToSplit() const override { return splitLine; }
    qint64 indexOfWordToSplitLineFrom() const override { return splitWord.value_or(kNoWordToSplitFrom); }

    int reloads = 0;
    // The context menu's split point: a spoken line and its word, or none.
    ZNSpokenLine* splitLine = nullptr;
    // Optional, so that a split at word index 0 differs from having no split point.
    std::optional<qint64> splitWord;
    int autoScrolls = 0;
    bool mask = false;
    // Separate from the transport's time, so a test can tell which of the two the controller used.
    double head = 0.0;
    double pointsPerSecond = 99.99;
};

// Records the times sent to the host and returns answer, which a test can set to false to act out
// a failed send.
class FakeHostLink final : public ZNScriptEditHostLink {
public:
    bool sendSeekMessageToTime(double time, bool, bool) override
    {
        locates.push_back(time);
        return answer;
    }
    bool isUsingMIDI() const override { return midi; }
    bool isUsingReWire() const override { return false; }

    std::vector<double> locates;
    bool answer = true;
    bool midi = false;
};

class ScriptEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Runs events left over in the queue before a new document exists that they could affect.
        drainEvents();
        // A plain pointer for queuing answers and reading requests. TearDown installs another
        // service, so it must not be used after that.
        alerts = installScriptedAlerts();
        // Set before the document is created, because the document receives these defaults in its
        // constructor.
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        document = std::make_unique<Document>(&defaults);
        document->windowControllerDidLoadNib();
        drainEvents();
        ASSERT_NE(document->project(), nullptr);
        language = ZNLanguage::currentDefaultLanguageInContext(context());
    }
    void TearDown() override
    {
        // The controller was built on a reference to the document, so it goes before the document
        // is closed and destroyed.
        controller.reset();
        document->close();
        document.reset();
        drainEvents();
        // A new service keeps unused answers and recorded requests from reaching the next test.
        AlertService::setInstance(std::make_unique<ScriptedAlertService>());
    }

    ObjectContext* context() const { return document->managedObjectContext(); }
    ZNProject* project() const { return document->project(); }
    UndoManager* undo() const { return context()->undoManager(); }

    // Starts the controller on what the test has built so far; nothing built is an undo step.
    ZNScriptEditController& start()
    {
        // Events are drained first, so that undo steps they still register are cleared by the next
        // line as well.
        drainEvents();
        undo()->removeAllActions();
        controller = std::make_unique<ZNScriptEditController>(*document, defaults);
        // The controller gets the addresses of fixture members, so the fakes must outlive it;
        // TearDown sees to that by resetting it explicitly.
        controller->setTransport(&transport);
        controller->setTimelineEditor(&timeline);
        controller->setHostLink(&host);
        return *controller;
    }

    ZNScene* scene(const QString& name, double startTime)
    {
        auto* s = context()->insert<ZNScene>();
        s->setProject(project());
        s->setName(name);
        s->setStart(startTime);
        return s;
    }
    // Asking twice for the same name gives the same character, not a second one.
    ZNCharacter* character(const QString& name)
    {
        auto* c = ZNCharacter::findOrCreateCharacterWithName(name, context());
        return c;
    }
    // The character may be left out, which gives a line without one. Start and duration are in
    // seconds, so a line at 16 with duration 4 ends at 20.
    ZNFilmedLine* line(ZNScene* s, double startTime, double duration, ZNCharacter* who = nullptr,
                       const QString& text = QStringLiteral("Some words here"))
    {
        ZNFilmedLine* l =
            ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(who, s, startTime, QStringLiteral("Line"));
        // The line is created without spoken lines, so one for the default language is added
        // before the text is set.
        l->updateSpokenLinesWithLanguageList({language});
        l->setScriptText(text);
        l->setDuration(duration);
        return l;
    }

    // Selects as the outline does: the selection model changes, the controller follows.
    void selectInTree(const std::vector<ManagedObject*>& objects)
    {
        QVariantList list;
        for (ManagedObject* o : objects)
            list.append(QVariant::fromValue(o));
        NNTreeController::selectNodesContainingObjectsInArray(controller->treeController(), list);
    }
    std::vector<ManagedObject*> selected() const { return controller->selectedObjects(); }
    // Undoes the last step and lets the controller's refresh (0.05 s later) and reselection run.
    void undoStep()
    {
        drainEvents();
        undo()->undo();
        // The condition is never true, so the event loop runs for the whole limit instead of
        // stopping early; this leaves room for the delayed refresh and what follows it.
        runUntil([] { return false; }, 150);
    }

    // Must be declared before defaults, whose initialiser asks it for a file path. Each test gets
    // its own folder and thus its own settings.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    ScriptedAlertService* alerts = nullptr;
    std::unique_ptr<Document> document;
    std::unique_ptr<ZNScriptEditController> controller;
    ZNLanguage* language = nullptr;
    FakeTransport transport;
    FakeTimeline timeline;
    FakeHostLink host;
};

} // namespace zn::test
