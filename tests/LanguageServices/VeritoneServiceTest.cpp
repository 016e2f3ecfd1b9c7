/*
 * Checks the Veritone speech service against a mock: listing projects and voices, synthesising
 * lines into clips, and rendering previews to temporary files. Plain fetches are asynchronous and
 * are awaited by turning the main loop until a flag is set; synthesise and preview wrap a whole
 * run into a Run with its outcome, error and files. Most tests note the length of the request log
 * before a run and compare the calls made since, because the order of the HTTP calls is part of
 * what is checked. State shared with the mock or the progress object is touched under its mutex
 * where a lock is shown.
 */
#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneTTSService.h"

#include "Platform/Media/AudioTrackReader.h"
#include "Support/LogCapture.h"
#include "VeritoneTestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace zn::test {
namespace {

class VeritoneService : public VeritoneTest { };

// The placeholder is the first entry whether or not the service has projects. An empty answer thus
// gives one entry, and the mock's usual list gives three: the placeholder and the two projects
// that have an identifier.
TEST_F(VeritoneService, ProjectsStartWithThePlaceholderAndSkipThoseWithoutIdentifier)
{
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty);
        if (empty)
            voice.projects = QJsonArray();
        std::vector<ZNVeritoneProject> projects;
        bool done = false;
        service->fetchAllProjects([&](bool ok, std::vector<ZNVeritoneProject> list, const ZNError&) {
            EXPECT_TRUE(ok);
            projects = std::move(list);
            done = true;
        });
        ASSERT_TRUE(runUntil([&] { return done; }, 10000));
        ASSERT_EQ(projects.size(), empty ? 1u : 3u);
        EXPECT_EQ(projects[0].uid, QStringLiteral("N/A"));
        // The placeholder must report itself invalid, so callers can tell it from a real project
        // by isValid.
        EXPECT_FALSE(projects[0].isValid());
        if (!empty) {
            EXPECT_EQ(projects[1].name, QStringLiteral("Dub French"));
            EXPECT_TRUE(projects[1].isPrivate);
            EXPECT_FALSE(projects[2].isPrivate);
        }
    }
}

TEST_F(VeritoneService, VoicesAreAskedForInTheHyphenatedCode)
{
    voice.voices.insert(QStringLiteral("pt-BR"), QJsonArray{QJsonObject{{"id", "v9"}, {"title", "Rita"}}});
    // The project's "pt_BR" has to reach the service as "pt-BR"; a null code falls back to
    // "en-US".
    const std::pair<QString, const char*> cases[] = {{QStringLiteral("pt_BR"), "lang=pt-BR"},
                                                     {QString(), "lang=en-US"}};
    for (const auto& [code, query] : cases) {
        bool done = false;
        service->fetchVoicesIn(code, [&](bool ok, std::vector<std::shared_ptr<ZNVeritoneVoice>>, const ZNError&) {
            EXPECT_TRUE(ok);
            done = true;
        });
        ASSERT_TRUE(runUntil([&] { return done; }, 10000));
        EXPECT_EQ(voice.server.requestLog().back().query, query);
    }
}

TEST_F(VeritoneService, SynthesisCreatesUpdatesAndConvertsByTheConversionChoice)
{
    struct Case {
        const char* name;
        bool convert;
        const char* option;
        QStringList expected; // after the clip list
    };
    // k1 is the clip with audio, k2 the one without, and c3 the clip made during the run. "all"
    // converts the updated clips before the created one, while "new" takes c3 first, then k2, and
    // leaves k1 alone because it has audio already.
    const Case cases[] = {
        {"conversion off: nothing converted",
         false,
         "all",
         {"POST /api/v2/project/p1/tts/clip", "PUT /api/v2/project/p1/tts/clip/k1",
          "PUT /api/v2/project/p1/tts/clip/k2"}},
        {"all: every clip converted",
         true,
         "all",
         {"POST /api/v2/project/p1/tts/clip", "PUT /api/v2/project/p1/tts/clip/k1",
          "PUT /api/v2/project/p1/tts/clip/k2", "POST /api/v2/project/p1/tts/clip/k1/convert",
          "POST /api/v2/project/p1/tts/clip/k2/convert", "POST /api/v2/project/p1/tts/clip/c3/convert"}},
        {"new: the created clip and the one without audio",
         true,
         "new",
         {"POST /api/v2/project/p1/tts/clip", "PUT /api/v2/project/p1/tts/clip/k1",
          "PUT /api/v2/project/p1/tts/clip/k2", "POST /api/v2/project/p1/tts/clip/c3/convert",
          "POST /api/v2/project/p1/tts/clip/k2/convert"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const std::lock_guard lock(voice.mutex);
            // Clips of the previous case would otherwise still be in the list the service fetches.
            voice.clips.clear();
            voice.nextClip = 1;
        }
        defaults.setBool(QLatin1String(kZNVeritoneConvertAudioKey), c.convert);
        defaults.setString(QLatin1String(kZNVeritoneConvertOptionKey), QString::fromLatin1(c.option));
        ZNFilmedLine* withAudio = addLine(QStringLiteral("One"));
        ZNFilmedLine* withoutAudio = addLine(QStringLiteral("Two"));
        ZNFilmedLine* fresh = addLine(QStringLiteral("Three"));
        giveClip(withAudio, true);
        giveClip(withoutAudio, false);
        {
            const std::lock_guard lock(voice.mutex);
            // The next clip the mock creates becomes c3, the name the expected calls use.
            voice.nextClip = 3;
        }
        // Taken after the setup, so that only this run's requests are compared.
        const std::size_t before = voice.server.requestLog().size();
        // The new line stands first in the converting cases and last in the other. The expected
        // calls begin with its creation each time, so creating comes before updating whatever the
        // order of the lines.
        const std::vector<ZNFilmedLine*> lines =
            c.convert ? std::vector{fresh, withAudio, withoutAudio} : std::vector{withAudio, withoutAudio, fresh};
        const Run run = synthesise(lines);
        EXPECT_TRUE(run.ok) << run.error.message.toStdString();
        QStringList made = calls(before);
        ASSERT_FALSE(made.isEmpty());
        // Each run starts by fetching the clip list. That call is taken off here, so the rest
        // lines up with the expected list.
        EXPECT_EQ(made.takeFirst(), QStringLiteral("GET /api/v2/project/p1/clips"));
        EXPECT_EQ(made, c.expected);
    }
}

TEST_F(VeritoneService, AStarLineIsNeverCreatedButItsClipIsStillUpdated)
{
    // Both lines hold only a star; what sets them apart is that this one gets a clip. The run must
    // then show one PUT for k1 and no POST.
    ZNFilmedLine* kept = addLine(QStringLiteral("*"));
    ZNFilmedLine* untranslated = addLine(QStringLiteral("*"));
    giveClip(kept, true);
    const std::size_t before = voice.server.requestLog().size();
    const Run run = synthesise({untranslated, kept});
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(calls(before), (QStringList{"GET /api/v2/project/p1/clips", "PUT /api/v2/project/p1/tts/clip/k1"}));
}

TEST_F(VeritoneService, AnEmptyRunFetchesTheClipsAndSucceeds)
{
    const Run run = synthesise({});
    EXPECT_TRUE(run.ok);
    const std::lock_guard lock(progress->mutex);
    // The vectors are compared exactly: without lines, no step is reported between 0.1 and 1.0.
    EXPECT_EQ(progress->fractions, (std::vector<double>{0, 0.1, 1.0}));
}

TEST_F(VeritoneService, PreviewDownloadsCurrentClipsAndRendersTheOthers)
{
    ZNFilmedLine* first = addLine(QStringLiteral("Good morning"));
    ZNFilmedLine* clipped = addLine(QStringLiteral("How are you"));
    ZNFilmedLine* stale = addLine(QStringLiteral("Fine"));
    giveClip(clipped, true);
    giveClip(stale, true);
    // Has to follow giveClip, so that the clip keeps "Fine" while the line moves on.
    englishOf(stale)->setScriptText(QStringLiteral("Fine thanks")); // its clip speaks the old text
    const std::size_t before = voice.server.requestLog().size();
    const Run run = preview({first, clipped, stale});
    ASSERT_TRUE(run.ok) << run.error.message.toStdString();
    // Only k1 is downloaded. "Good morning" has no clip and the clip of "Fine thanks" is out of
    // date, so these two are rendered, after the download.
    EXPECT_EQ(calls(before), (QStringList{"GET /api/v2/project/p1/clips", "GET /audio/k1.mp3",
                                          "POST /api/v2/tts/preview", "POST /api/v2/tts/preview"}));
    ASSERT_EQ(run.files.size(), 3u);
    // Each preview decodes with our media layer to speech: longer than a moment and not silent.
    AudioOutputSettings pcm;
    pcm.bitDepth = 16;
    for (const ZNTTSGeneratedAudioFile& file : run.files) {
        SCOPED_TRACE(file.tempFilepath.toStdString());
        EXPECT_TRUE(QFileInfo(file.tempFilepath).fileName().startsWith(QStringLiteral("veritone_preview_")));
        const Expected<QByteArray> audio = readAudioTrack(file.tempFilepath, -1, pcm);
        ASSERT_TRUE(audio.has_value()) << audio.error().message.toStdString();
        const auto* samples = reinterpret_cast<const qint16*>(audio->constData());
        // Samples of 16 bits take two bytes each, hence half the byte count.
        const qsizetype count = audio->size() / 2;
        EXPECT_GT(double(count) / pcm.sampleRate, 0.5);
        // The peak is taken over absolute values. Each sample is widened to int first, so that
        // -32768 has a positive counterpart; the limit of 1000 is about 3% of full scale.
        int loudest = 0;
        for (qsizetype i = 0; i < count; ++i)
            loudest = std::max(loudest, std::abs(int(samples[i])));
        EXPECT_GT(loudest, 1000);
    }
    // Files come in the order they were made, not in the order of the lines: the downloaded clip
    // is first although its line was second. Callers must go by spokenLine, not by index.
    EXPECT_EQ(run.files[0].spokenLine, englishOf(clipped)->objectId());
    const std::lock_guard lock(progress->mutex);
    // The first number counts rendered lines and the second all lines asked for. "Fine thanks" is
    // the third line but the second rendering, so it shows as 2/3.
    EXPECT_TRUE(progress->messages.contains(QStringLiteral("(1/3) Processing 'Good morning'... ")));
    EXPECT_TRUE(progress->messages.contains(QStringLiteral("(2/3) Processing 'Fine thanks'... ")));
}

TEST_F(VeritoneService, AFailedRenderingStopsThePreviewWithWhatItHad)
{
    std::vector<ZNFilmedLine*> lines{addLine(QStringLiteral("One")), addLine(QStringLiteral("Two")),
                                     addLine(QStringLiteral("Three"))};
    // The second of three renderings fails. The first file is still handed over along with the
    // error, and the third line is never sent, so two preview requests are logged.
    voice.failPreviewNumber = 2;
    const std::size_t before = voice.server.requestLog().size();
    const Run run = preview(lines);
    EXPECT_FALSE(run.ok);
    ASSERT_EQ(run.files.size(), 1u);
    EXPECT_EQ(run.files[0].spokenLine, englishOf(lines[0])->objectId());
    EXPECT_FALSE(run.error.message.isEmpty());
    EXPECT_EQ(calls(before).count(QStringLiteral("POST /api/v2/tts/preview")), 2);

    const QString destination = dir.filePath(QStringLiteral("take.mp3"));
    ZNError error;
    // The file outlives the failed run and can still be taken over. It is moved, not copied, so
    // its temporary path is gone afterwards.
    ASSERT_TRUE(run.files[0].moveAudioFileTo(destination, &error)) << error.message.toStdString();
    EXPECT_TRUE(QFile::exists(destination));
    EXPECT_FALSE(QFile::exists(run.files[0].tempFilepath));
}

TEST_F(VeritoneService, CancelEndsAStalledAnswerAndNothingIsRendered)
{
    // A long timeout, so that it cannot be what ends the stalled wait; only cancel() is left to do
    // so.
    UserDefaults::standard().setDouble(QLatin1String(kZNLanguageServicesTimeoutKey), 600.0);
    ZNFilmedLine* line = addLine(QStringLiteral("Hello"));
    bool done = false;
    // Starts as true, so the false expected below has to come from the callback.
    bool ok = true;
    std::vector<ZNTTSGeneratedAudioFile> files;
    const std::size_t before = voice.server.requestLog().size();
    // Set before the run, as it applies to the next request, here the clip list.
    voice.server.failNext({TlsMockServer::Fault::Kind::Stall, {}, 0}); // the clip list never comes
    service->previewLines({englishOf(line)},
                          [&](bool success, std::vector<ZNTTSGeneratedAudioFile> made, const ZNError&) {
                              ok = success;
                              files = std::move(made);
                              done = true;
                          });
    // Cancelling only once the request has reached the server makes sure that a wait in progress
    // is ended, not a run that has yet to begin.
    ASSERT_TRUE(runUntil([&] { return voice.server.requestLog().size() > before; }, 10000));
    service->cancel();
    ASSERT_TRUE(runUntil([&] { return done; }, 20000)) << "the wait ends with Cancel";
    EXPECT_FALSE(ok);
    EXPECT_TRUE(files.empty());
    EXPECT_FALSE(calls(before).contains(QStringLiteral("POST /api/v2/tts/preview")));
}

TEST_F(VeritoneService, ANameFromOutsideNeverLeavesTheRunsFolder)
{
    ZNFilmedLine* line = addLine(QStringLiteral("Hello"));
    // Used as part of a file name, this identifier would lead two folders up.
    englishOf(line)->setUuid(QStringLiteral("../../evil"));
    const Run run = preview({line});
    ASSERT_TRUE(run.ok) << run.error.message.toStdString();
    ASSERT_EQ(run.files.size(), 1u);
    // The name carries the number 1 and nothing of the identifier, so the path stays inside the
    // run's folder, as the next check confirms.
    EXPECT_EQ(QFileInfo(run.files[0].tempFilepath).fileName(), QStringLiteral("veritone_preview_1.mp3"));
    EXPECT_TRUE(QFileInfo(run.files[0].tempFilepath).absolutePath().startsWith(run.files[0].folder->path()));
}

TEST_F(VeritoneService, TheKeyNeverReachesTheLogNorOutsideAddresses)
{
    LogCapture log;
    ZNFilmedLine* line = addLine(QStringLiteral("Hello"));
    // With a current clip the preview downloads from /audio/, which gives the header check at the
    // end a request to look at.
    giveClip(line, true);
    ASSERT_TRUE(preview({line}).ok);
    // The key is swapped while the service exists, so one log covers both a successful run and a
    // refused one, and both keys are searched for in it.
    serviceKey = QStringLiteral("mistyped-key"); // every request now refused
    const Run refused = synthesise({line});
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.error.message.contains(serviceKey));
    drainEvents(10);
    for (const char* key : {"veritone-test-key", "mistyped-key"})
        EXPECT_FALSE(log.contains(QString::fromLatin1(key))) << log.text().toStdString();
    for (const MockRequest& request : voice.server.requestLog()) {
        // rfind with position 0 tests for a prefix. Only audio and picture addresses are examined;
        // those must be fetched without the Authorization header, and other paths are passed over.
        if (request.path.rfind("/audio/", 0) != 0 && request.path.rfind("/pictures/", 0) != 0)
            continue;
        for (const auto& header : request.headers)
            EXPECT_NE(header.first, "Authorization") << request.path;
    }
}

} // namespace
} // namespace zn::test
