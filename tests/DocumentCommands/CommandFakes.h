/*
 * Stands in for everything the document commands talk to, so that they run without a player, a
 * script view, a timeline or a cloud client. The fakes answer from plain public fields that a test
 * sets beforehand, and record what they are told in lists and counters that it reads afterwards.
 * The fake document ties them to a real fixture project in a real object context, so undo and
 * settings behave as they do in use. The fixture at the end gives the document to the commands and
 * keeps a plain pointer for the tests.
 */
#pragma once

// A project document with fake neighbours, for the document commands.

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "DocumentCommands/ZNCommandNeighbours.h"
#include "DocumentCommands/ZNDocumentCommands.h"
#include "Platform/UserDefaults.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNProjectSetting.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Support/FixtureProject.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace zn::test {

// Play and stop also flip playing, so a second press of a toggle sees the result of the first.
// Seeking to the beginning or end is only recorded and leaves time alone.
struct FakeCommandTransport : ZNCommandTransport {
    bool isPlaying() const override { return playing; }
    double currentTime() const override { return time; }
    bool canConfigureLoop() const override { return loopable; }
    bool canPlay() const override { return true; }
    void play() override
    {
        calls << "play";
        playing = true;
    }
    void stop() override
    {
        calls << "stop";
        playing = false;
    }
    void seekToBegin() override { calls << "begin"; }
    void seekToEnd() override { calls << "end"; }
    // Moves time as well as recording the call, so a marker search that follows starts from the
    // new position.
    void seekToTime(double t, const void*) override
    {
        calls << QStringLiteral("seek %1").arg(t);
        time = t;
    }
    // The step is fixed at 0.04 s, one frame at 25 fps, and does not follow the frame rate set on
    // the fake document.
    double prevFrameTime() const override { return time - 0.04; }
    double nextFrameTime() const override { return time + 0.04; }
    std::optional<double> mediaDuration() const override { return duration; }
    bool isVideoWindowShown() const override { return videoShown; }
    void toggleVideoWindow() override { videoShown = !videoShown; }
    ZNTimeCode* timeCode() const override { return code; }

    bool playing = false;
    bool loopable = true;
    bool videoShown = false;
    double time = 3610.0;
    std::optional<double> duration;
    ZNTimeCode* code = nullptr;
    QStringList calls;
};

// A query is answered yes only when it is in the set, so a test that fills in nothing gets no for
// each.
struct FakeCommandScript : ZNCommandScript {
    bool test(ZNScriptQuery q, QString* title) override
    {
        // The title is optional. It is filled for these two queries whatever the answer, and left
        // untouched for the others.
        if (title && (q == ZNScriptQuery::CanSelectPrevLineOfSelectedCharacter ||
                      q == ZNScriptQuery::CanSelectNextLineOfSelectedCharacter))
            *title = characterTitle;
        return yes.count(q) > 0;
    }
    void perform(ZNScriptAction a) override { actions.push_back(a); }
    bool playSelectedLine(bool recording) override
    {
        calls << (recording ? "play line recording" : "play line");
        return true;
    }
    bool playSelectionForLocalRecording(bool recording, bool autoStop, bool previewing, double d) override
    {
        // The flags are written as 1 or 0 in parameter order, so recording with auto stop, no
        // preview and a d of -1 reads "local 1 1 0 -1".
        calls << QStringLiteral("local %1 %2 %3 %4").arg(recording).arg(autoStop).arg(previewing).arg(d);
        return true;
    }
    std::set<ZNScriptQuery> yes;
    QString characterTitle;
    std::vector<ZNScriptAction> actions;
    QStringList calls;
};

struct FakeCommandTimeline : ZNCommandTimeline {
    // Keeps the last marker that matches, which is the nearest one only because the list ascends.
    // The margin of 8.3 ms skips a marker at the current position: from 3610.0 a marker at
    // 3609.995 is passed over.
    std::optional<double> previousMarkerTime(double t) const override
    {
        std::optional<double> found;
        for (double m : markers)
            if (m < t - 0.0083)
                found = m;
        return found;
    }
    // Mirror of the search backwards: in an ascending list the first marker past the margin is the
    // nearest.
    std::optional<double> nextMarkerTime(double t) const override
    {
        for (double m : markers)
            if (m > t + 0.0083)
                return m;
        return std::nullopt;
    }
    void addMarkerAt(double t) override { added.push_back(t); }
    double oneSecondInPoints() const override { return zoom; }
    // Stores the value as given, without holding it to the minimum and maximum. Keeping within the
    // range is left to the caller.
    void setOneSecondInPoints(double p) override { zoom = p; }
    double minimumOneSecondInPoints() const override { return minimum; }
    double maximumOneSecondInPoints() const override { return maximum; }
    void setOneSecondInPointsRange(double lo, double hi) override
    {
        minimum = lo;
        maximum = hi;
    }
    void resetTrackHeights() override { ++resets; }
    void setPlaying(bool p) override { timelinePlaying = p; }
    bool markerNavigatorVisible() const override { return navigator; }
    void setMarkerNavigatorVisible(bool v) override { navigator = v; }

    std::vector<double> markers; // ascending
    std::vector<double> added;
    double zoom = 100.0, minimum = 20.0, maximum = 3600.0;
    int resets = 0;
    bool timelinePlaying = false;
    bool navigator = false;
};

struct FakeCommandCloud : ZNCommandCloud {
    bool loggedIn() const override { return in; }
    // Only the two flags are recorded; the project is not changed.
    void resetCloudData(ZNProject&, bool information, bool identifiers) override
    {
        resets.push_back({information, identifiers});
    }
    QVariantMap uploadDictionary(const ZNProject&) const override { return dictionary; }
    bool in = false;
    std::vector<std::pair<bool, bool>> resets; // information, identifiers
    QVariantMap dictionary;
};

// The fixture project (with its settings) in a context of its own; every neighbour present.
struct FakeCommandDocument : ZNCommandDocument {
    // The undo manager is attached before the project is built, so the building is recorded too.
    // Pending changes are therefore processed first and the history cleared last, which lets each
    // test start with nothing to undo.
    FakeCommandDocument()
    {
        objects.setUndoManager(std::make_shared<UndoManager>());
        fixtureProject = buildFixtureProject(objects);
        auto* setting = objects.insert<ZNProjectSetting>();
        fixtureProject->setSetting(setting);
        objects.processPendingChanges();
        objects.undoManager()->removeAllActions();
    }
    // Observers in the tests filter by this pointer, so they hear only this document's
    // notifications.
    const void* notificationSender() const override { return this; }
    bool isSaving() const override { return saving; }
    bool canStartPlayback() const override { return playbackAllowed; }
    bool usingRemoteMediaFile() const override { return remote; }
    bool hasMediaInUse() const override { return media; }
    // The has flags make a neighbour absent: the accessor then returns null, although the fake
    // itself still exists.
    ZNProject* project() const override { return hasProject ? fixtureProject : nullptr; }
    ObjectContext* context() const override { return &objects; }
    QString timeCodeText(double t) const override
    {
        ++timeCodeTexts;
        return fixtureProject->timeCodeOption()->timeCodeStringFromTimeInterval(t);
    }
    float frameRate() const override { return fps; }
    ZNCommandTransport* transport() override { return hasTransport ? &transportFake : nullptr; }
    ZNCommandScript* script() override { return hasScript ? &scriptFake : nullptr; }
    ZNCommandTimeline* timeline() override { return hasTimeline ? &timelineFake : nullptr; }
    ZNCommandCloud* cloud() override { return &cloudFake; }
    ZNAutoSaveManager* snapshots() const override { return snapshotManager; }
    void saveSnapshotWithName(const QString& name) override { snapshotNames << name; }
    bool isHighPerformanceModeEnabled() const override { return highPerformance; }
    void setHighPerformanceModeEnabled(bool on) override { highPerformance = on; }
    QWidget* window() const override { return nullptr; }
    // The rate is also copied to a variable outside the document, which can still be read after
    // the document is destroyed.
    void setPlaybackRate(float r) override
    {
        rate = r;
        if (rateSink)
            *rateSink = r;
    }
    void focusTimeCodeEntry() override { ++timeCodeFocus; }
    void revealInFileManager(const QString& path) override { revealed << path; }
    QString filePath() const override { return savedAt; }
    ZNExternalApplicationDocument* hostCommands() override { return host; }

    // Mutable because the const accessor hands out a pointer that can be written through. As the
    // first data member it is destroyed last, after the members that point into it.
    mutable ObjectContext objects{ZNProjectModel::sharedModel()};
    ZNProject* fixtureProject = nullptr;
    FakeCommandTransport transportFake;
    FakeCommandScript scriptFake;
    FakeCommandTimeline timelineFake;
    FakeCommandCloud cloudFake;
    ZNExternalApplicationDocument* host = nullptr;
    ZNAutoSaveManager* snapshotManager = nullptr;
    bool hasProject = true, hasTransport = true, hasScript = true, hasTimeline = true;
    bool saving = false, playbackAllowed = true, remote = false, media = true, highPerformance = false;
    float fps = 24.0f;
    float rate = 1.0f;
    float* rateSink = nullptr; // outlives the document
    mutable int timeCodeTexts = 0;
    int timeCodeFocus = 0;
    QStringList snapshotNames, revealed;
    QString savedAt;
};

// The commands of a fake document, with user defaults of their own.
class CommandsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.ini")));
        // The commands take ownership of the document, so the plain pointer is fetched before the
        // move.
        auto owned = std::make_unique<FakeCommandDocument>();
        doc = owned.get();
        commands = std::make_unique<ZNDocumentCommands>(std::move(owned), defaults.get());
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    // Not owned: it dangles once the commands are reset.
    FakeCommandDocument* doc = nullptr;
    // Declared after the defaults and the directory, so it is destroyed before them.
    std::unique_ptr<ZNDocumentCommands> commands;
};

} // namespace zn::test
