#pragma once

// The application as it launches (every part registered, the delegate, a saved project opened
// through it) on the test audio server, whose microphone hears what its output plays, with the
// project's Record window open. The project starts at 01:00:00:00 at 25 fps: scene A (S-1) from
// 0 s with lines at 1 s and 17.5 s (to 19.25 s), scene B (S-2) from 20 s with its first line F-3
// at 21 s (1 s long) and F-4 at 25 s. Its movie is 40 s of picture whose sound is a click half a
// second into every second. Takes are WAV, 48 kHz, mono, in a folder of the test's own.

#include "App/ZNApplicationParts.h"
#include "DialogueRecording/OTDialogueRecordingManager.h"
#include "DialogueRecording/UI/ZNLocalRecordingModeWindowController.h"
#include "DialogueRecording/ZNLocalRecordingManager.h"
#include "Document/Document.h"
#include "DocumentCommands/ZNHostCommandHandler.h"
#include "MainWindow/ZNAppDelegate.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNDocumentExtensions.h"
#include "MainWindow/ZNEULAManager.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNMediaFile.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/AlertService.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/PartRegistry.h"
#include "Platform/UserDefaults.h"
#include "Playback/ZNDocumentTransport.h"
#include "Playback/ZNExternalApplicationCommunicationManager.h"
#include "Playback/ZNTimelinePlayController.h"
#include "RecordingTestSupport.h"
#include "ScriptEditor/ZNScriptEditController.h"
#include "ScriptEditor/ZNScriptEditingExtension.h"
#include "Support/FixtureProject.h"
#include "Support/MediaTestUtil.h"
#include "Support/TestUtil.h"

#include <QAction>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <cmath>
#include <memory>
#include <optional>

namespace zn::test {

class RecordWindowInTheApplication {
public:
    static constexpr int kRate = 48000;
    static constexpr double kProjectStart = 3600.0;
    static constexpr double kPreroll = 3.0;
    static constexpr double kPostroll = 1.5;
    static constexpr double kClickInSecond = 0.5; // where the movie's click stands in each second

    // What a play of the transport did, watched from the press that started it until it stopped;
    // times are the movie's.
    struct Watched {
        bool played = false;
        double from = 0.0; // the earliest and latest media time seen while it played
        double to = 0.0;
        bool stopped = false; // within the patience
        bool lineKept = true; // the lines stayed selected and the Record window's line throughout
    };

    struct Options {
        // Waits for the capture clock to settle after the Record window opens, as a user who
        // looks the window over first would.
        bool pastSettling = true;
        // Changes the project before it is saved and opened.
        std::function<void(ObjectContext& built, ZNProject* project)> adjust;
    };

    RecordWindowInTheApplication() = default;
    ~RecordWindowInTheApplication()
    {
        if (app)
            for (ZNControlledDocument* document : app->documentController()->documents())
                document->close();
        app.reset();
        drainEvents();
        ZNAppExtensions::destroyAll();
        if (hostLink) {
            withdrawPart(kZNTransportHostLink);
            withdrawPart(kZNExternalApplicationLink);
            hostLink.reset();
        }
        AlertService::setInstance(std::make_unique<ScriptedAlertService>());
    }
    RecordWindowInTheApplication(const RecordWindowInTheApplication&) = delete;
    RecordWindowInTheApplication& operator=(const RecordWindowInTheApplication&) = delete;

    // Makes the movie and the project, launches and opens the Record window; answers what failed,
    // or nothing.
    std::optional<QString> open() { return open(Options()); }
    std::optional<QString> open(const Options& options)
    {
        alerts = installScriptedAlerts();
        installScriptedDialogs();
        UserDefaults& defaults = UserDefaults::standard();
        registerRecordingDefaults(defaults);
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        defaults.setString(QStringLiteral("ot_rec_pref_last_selected_capture_dev"),
                           QStringLiteral("zn_test_microphone"));
        defaults.setString(QStringLiteral("ot_rec_pref_output_format"), QStringLiteral("wav"));
        defaults.setInteger(QStringLiteral("ot_rec_pref_sampling_rate"), kRate);
        defaults.setInteger(QStringLiteral("ot_rec_pref_num_channels"), 1);
        defaults.setInteger(QStringLiteral("zn_local_rec_working_dir_type"), 1003);
        defaults.setString(QStringLiteral("zn_local_rec_working_dir_root"), dir.filePath(QStringLiteral("Takes")));
        defaults.setDouble(QStringLiteral("zn_local_rec_preroll"), kPreroll * 1000.0);
        defaults.setDouble(QStringLiteral("zn_local_rec_postroll"), kPostroll * 1000.0);
        ZNEULAManager::setUserDefaults(&defaults);
        ZNEULAManager::setSerialNumberForTesting(QStringLiteral("3d1219c7c4c5404aaa1f6d2a48adfda4"));
        ZNEULAManager::agree();
        registerApplicationParts();
        // The link with a host application, as main() makes it: a take and the picture start
        // together through it.
        ZNExternalApplicationCommunicationManager::Environment link;
        link.currentDocument = &ZNHostCommandHandler::currentHandler;
        link.documents = &ZNHostCommandHandler::allHandlers;
        hostLink = std::make_unique<ZNExternalApplicationCommunicationManager>(std::move(link));
        providePart(kZNExternalApplicationManager, hostLink.get());
        providePart(kZNExternalApplicationLink, hostLink.get());
        providePart(kZNTransportHostLink, hostLink.get());

        const QString movie = media.ffmpeg(
            QStringLiteral("movie.mov"),
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc=d=40:s=160x90:r=25"), QStringLiteral("-f"), QStringLiteral("lavfi"),
             QStringLiteral("-i"),
             QStringLiteral("aevalsrc=exprs='0.8*between(mod(t,1),%1,%1+7/%2)':s=%2:d=40")
                 .arg(kClickInSecond)
                 .arg(kRate),
             QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")});
        if (movie.isEmpty())
            return QStringLiteral("the movie was not made");
        projectPath = dir.filePath(QStringLiteral("Spot.znproj"));
        {
            ObjectContext built(ZNProjectModel::sharedModel());
            ZNProject* project = buildFixtureProject(built);
            project->setMasterFrameRate(25.0f);
            for (ZNMediaFile* file : built.fetch<ZNMediaFile>()) {
                file->setOriginalPath(movie);
                file->setDuration(40.0);
                file->setTotalDuration(40.0);
                file->setFrameRate(25.0f);
                file->setCurrentFrameRate(25.0f);
            }
            ZNScene* sceneA = nullptr;
            ZNScene* sceneB = nullptr;
            for (ZNScene* scene : built.fetch<ZNScene>())
                (scene->uuid() == QStringLiteral("S-1") ? sceneA : sceneB) = scene;
            sceneA->setStart(kProjectStart);
            sceneB->setStart(kProjectStart + 20.0);
            ZNFilmedLine* f2 = ZNFilmedLine::filmedLineWithUUID(QStringLiteral("F-2"), &built);
            ZNFilmedLine* f3 = ZNFilmedLine::filmedLineWithUUID(QStringLiteral("F-3"), &built);
            f2->setStart(kProjectStart + 17.5);
            f3->setStart(kProjectStart + 21.0);
            for (ZNSpokenLine* spoken : f3->spokenLines())
                spoken->setDone(false);
            addLineLike(built, f3, QStringLiteral("F-4"), kProjectStart + 25.0, 1.0);
            if (options.adjust)
                options.adjust(built, project);
            ZNError error;
            if (!built.saveAs(projectPath, StoreFormat::SQLite, &error))
                return error.message;
        }
        app = std::make_unique<ZNAppDelegate>(std::make_unique<ZNShellDocumentFactory>(), defaults);
        app->setLogFilePath(dir.filePath(QStringLiteral("Zarnel.log")));
        app->setQuitHandler([this] {
            ++quits;
            if (onQuit)
                onQuit();
        });
        app->launch();
        app->documentController()->openDocumentWithContentsOfURL(projectPath, true, {});
        if (!runUntil([&] { return shell() && shell()->document().project() && transport() && editing(); }, 30000))
            return QStringLiteral("the project did not open");
        if (!runUntil([&] { return transport()->playerReady(); }, 30000))
            return QStringLiteral("the movie did not open");
        ZNLocalRecordingManager* manager = ZNLocalRecordingManager::of(*shell());
        if (!manager)
            return QStringLiteral("no local recording");
        manager->showLocalRecordingControlPanel();
        if (options.pastSettling)
            runUntil([] { return false; }, 6000);
        return std::nullopt;
    }

    // A line of the scene and character of `like`, in each of its languages, not done.
    static ZNFilmedLine* addLineLike(ObjectContext& built, ZNFilmedLine* like, const QString& uuid, double start,
                                     double duration)
    {
        auto* line = built.insert<ZNFilmedLine>();
        line->setProject(like->project());
        line->setParent(like->parent());
        line->setCharacter(like->character());
        line->setStart(start);
        line->setUuid(uuid);
        line->setName(QString());
        for (ZNSpokenLine* spoken : like->spokenLines()) {
            auto* copy = built.insert<ZNSpokenLine>();
            copy->setProject(like->project());
            copy->setParent(line);
            copy->setLanguage(spoken->language());
            copy->setName(spoken->name().value_or(QString()));
            copy->setStartOffset(0.0);
            copy->setDuration(duration);
            copy->setUuid(spoken->uuid().value_or(QString()) + QStringLiteral("-") + uuid);
            copy->setDone(false);
        }
        return line;
    }

    ZNShellDocument* shell() const
    {
        return app ? dynamic_cast<ZNShellDocument*>(app->documentController()->currentDocument()) : nullptr;
    }
    ZNTimelinePlayController* transport() const
    {
        return shell() ? shell()->extension<ZNTimelinePlayController>(QString::fromLatin1(kZNTransportExtension))
                       : nullptr;
    }
    ZNScriptEditController* editing() const
    {
        auto* extension =
            shell() ? shell()->extension<ZNScriptEditingExtension>(QString::fromLatin1(kZNScriptEditingExtension))
                    : nullptr;
        return extension ? &extension->controller() : nullptr;
    }
    ZNLocalRecordingManager* manager() const { return shell() ? ZNLocalRecordingManager::of(*shell()) : nullptr; }
    ZNLocalRecordingModeWindowController* window() const { return manager() ? manager()->windowManager() : nullptr; }
    ZNFilmedLine* line(const QString& uuid) const
    {
        return ZNFilmedLine::filmedLineWithUUID(uuid, shell()->document().managedObjectContext());
    }

    // The user's click on the line in the script; answers the Record window's title then.
    QString select(const QString& uuid)
    {
        const QString before = window()->windowTitle();
        editing()->selectScriptNode(line(uuid));
        runUntil([&] { return window()->windowTitle() != before; }, 5000);
        drainEvents();
        return window()->windowTitle();
    }
    // The user's click on the first line and shift-click on the last: a pass over them.
    QString selectPass(const QStringList& uuids)
    {
        std::vector<ManagedObject*> lines;
        for (const QString& uuid : uuids)
            lines.push_back(line(uuid));
        const QString before = window()->windowTitle();
        editing()->selectScriptNodes(lines);
        runUntil([&] { return window()->windowTitle() != before; }, 5000);
        drainEvents();
        return window()->windowTitle();
    }
    // Where the transport stands, as the main window's timecode shows it.
    QString timeCode() const { return transport()->timeCode(); }

    // Presses, then follows the transport until it stopped, or the patience ran out.
    // whilePlaying runs once the transport plays.
    Watched watch(const std::function<void()>& press, const QString& uuid,
                  const std::function<void()>& whilePlaying = {}, int patienceMs = 30000)
    {
        Watched seen;
        // The transport tells project time; the movie's are media times.
        auto now = [&] { return transport()->currentTime() - kProjectStart; };
        const QString title = window()->windowTitle();
        ZNFilmedLine* const selected = line(uuid);
        const std::vector<ZNFilmedLine*> selection = editing()->selectedFilmedLines();
        auto keeps = [&] {
            if (editing()->currentlySelectedFilmedLine() != selected || editing()->selectedFilmedLines() != selection ||
                window()->windowTitle() != title)
                seen.lineKept = false;
        };
        // Playing from where it stood before: the seek to the pre-roll is still to come.
        const double before = now();
        press();
        seen.played = runUntil(
            [&] {
                keeps();
                return transport()->isPlaying() && now() != before;
            },
            15000);
        if (!seen.played)
            return seen;
        seen.from = seen.to = now();
        if (whilePlaying)
            whilePlaying();
        // A stop seeks to where the play would have ended before the transport tells it stopped:
        // only what moves on as a play does counts.
        QElapsedTimer clock;
        clock.start();
        double last = seen.from;
        qint64 lastAt = 0;
        seen.stopped = runUntil(
            [&] {
                keeps();
                if (!transport()->isPlaying())
                    return true;
                const double at = now();
                if (at - last > double(clock.elapsed() - lastAt) / 1000.0 + 0.25)
                    return false;
                last = at;
                lastAt = clock.elapsed();
                seen.from = std::min(seen.from, at);
                seen.to = std::max(seen.to, at);
                return false;
            },
            patienceMs);
        // The list and the title refresh a little after the stop.
        runUntil([] { return false; }, 300);
        keeps();
        return seen;
    }

    // The Record window's Record line(s); answers the new take's path, after the take ended.
    // whilePlaying runs once the transport plays.
    // afterPress runs right after the button's press, before anything else on the main thread.
    std::optional<QString> recordLine(Watched* watched, const QString& uuid, int patienceMs = 30000,
                                      const std::function<void()>& whilePlaying = {},
                                      const std::function<void()>& afterPress = {})
    {
        const std::vector<ZNRecordingFilePtr> before = window()->recordingFilesOfSelectedLine();
        const auto press = [&] {
            window()->recordSelectedLinesButton()->click();
            if (afterPress)
                afterPress();
        };
        *watched = watch(press, uuid, whilePlaying, patienceMs);
        OTDialogueRecordingManager& engine = manager()->recordingManager();
        runUntil([&] { return !engine.isRecording(); }, 20000);
        std::optional<QString> made;
        runUntil(
            [&] {
                for (const ZNRecordingFilePtr& take : window()->recordingFilesOfSelectedLine())
                    if (std::none_of(before.begin(), before.end(),
                                     [&](const ZNRecordingFilePtr& old) { return old->filepath == take->filepath; }))
                        made = take->filepath;
                return made.has_value();
            },
            10000);
        return made;
    }

    // A command of the application's menus, by its item's name.
    void menuCommand(const char* item) const
    {
        if (QAction* action = app->menuItem(QString::fromLatin1(item)))
            action->trigger();
        else
            ADD_FAILURE() << "no menu item " << item;
    }

    // The Play button of the take list's row.
    QPushButton* playButton(int row) const
    {
        QWidget* actions = window()->recordingFileTableView()->cellWidget(row, 5);
        return actions ? actions->findChild<QPushButton*>(QStringLiteral("previewPlay")) : nullptr;
    }

    QTemporaryDir dir;
    MediaFolder media;
    QString projectPath;
    ScriptedAlertService* alerts = nullptr;
    std::unique_ptr<ZNExternalApplicationCommunicationManager> hostLink;
    std::unique_ptr<ZNAppDelegate> app;
    // Where main() leaves its event loop: what runs after it never runs in the application.
    int quits = 0;
    std::function<void()> onQuit;
};

} // namespace zn::test
