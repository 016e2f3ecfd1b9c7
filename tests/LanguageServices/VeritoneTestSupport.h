/*
 * Test support for code that talks to the Veritone voice service: a mock of that service runs
 * beside the test, and a real ZNVeritoneTTSService is pointed at it. SetUp starts the mock first,
 * because its certificates and address go into the settings, then saves a configuration that gives
 * Ann the voice v1 in project p1. A test adds lines and clips, starts a run with synthesise or
 * preview, and reads the outcome from the returned Run, the mock's request log and the recorded
 * progress.
 */
#pragma once

#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneTTSService.h"
#include "TranslationTestSupport.h"

#include <mutex>

namespace zn::test {

// Both updates lock the mutex, so reports may come from another thread than the test's. A test
// that reads the lists during a run has to take the same lock.
class RecordingProgress final : public ZNTTSServiceProgressReport {
public:
    void updateProgress(double fraction) override
    {
        const std::lock_guard lock(mutex);
        fractions.push_back(fraction);
    }
    void updateProgressMessage(const QString& message) override
    {
        const std::lock_guard lock(mutex);
        messages << message;
    }
    std::mutex mutex;
    std::vector<double> fractions;
    QStringList messages;
};

// A project whose character Ann speaks English with a voice of project p1 on the voice mock.
class VeritoneTest : public TranslationTest {
protected:
    void SetUp() override
    {
        TranslationTest::SetUp();
        ASSERT_TRUE(voice.start());
        languageservices::setTrustedCertificates(voice.server.trustedCertificates());
        // The service member exists before SetUp runs, so the mock's address reaches it through
        // the defaults and not through its constructor.
        defaults.setString(QLatin1String(kZNVeritoneAPIRootKey), voice.address());
        defaults.setInteger(QStringLiteral("zn_local_rec_working_dir_type"), 1003);
        defaults.setString(QStringLiteral("zn_local_rec_working_dir_root"), dir.filePath(QStringLiteral("rec")));
        service->setZnDocument(&document);
        service->setProgressReporter(progress);
        // Waits that the service asks for through its sleeper end at once, so they cost a test no
        // real time.
        service->setSleeper([](double) {});
        const QJsonObject ann{{"name", "Ann"}, {"title", "Ann"}, {"id", "v1"}, {"language", "en"}};
        ZNError error;
        ASSERT_TRUE(ZNVeritoneProject::saveLanguageCharacterVoiceConfigurations(
            QJsonObject{{"project_id", "p1"}, {"en", QJsonObject{{"Ann", ann}}}}, document, defaults, &error))
            << error.message.toStdString();
    }
    ZNSpokenLine* englishOf(ZNFilmedLine* line) const { return line->spokenLineInLanguage(english); }
    // A clip on the service for the line as it reads now.
    void giveClip(ZNFilmedLine* line, bool hasAudio)
    {
        const std::lock_guard lock(voice.mutex);
        // The counter gives each clip its own id, and the name is built from the line's present
        // text. A test that edits the line afterwards is left with a clip that no longer matches.
        VoiceServiceMock::Clip clip{"k" + std::to_string(voice.nextClip++),
                                    ZNVeritoneProject::clipNameOf(ZNTTSLine::of(*englishOf(line))).toStdString(),
                                    "<speak/>"};
        clip.hasAudio = hasAudio;
        voice.clips["p1"].push_back(clip);
    }
    // "METHOD path" of the voice service's requests after the first n.
    QStringList calls(std::size_t from = 0) const
    {
        QStringList out;
        const std::vector<MockRequest> log = voice.server.requestLog();
        for (std::size_t i = from; i < log.size(); ++i)
            out << QString::fromStdString(log[i].method + " " + log[i].path);
        return out;
    }
    struct Run {
        bool ok = false;
        ZNError error;
        std::vector<ZNTTSGeneratedAudioFile> files;
    };
    Run synthesise(const std::vector<ZNFilmedLine*>& lines)
    {
        Run run;
        bool done = false;
        std::vector<ZNSpokenLine*> spoken;
        for (ZNFilmedLine* line : lines)
            spoken.push_back(englishOf(line));
        service->requestTextToSpeech(spoken, [&](bool ok, const ZNError& error) {
            run = {ok, error, {}};
            done = true;
        });
        // A timeout is reported with EXPECT, since ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(runUntil([&] { return done; }, 30000));
        return run;
    }
    Run preview(const std::vector<ZNFilmedLine*>& lines)
    {
        Run run;
        bool done = false;
        std::vector<ZNSpokenLine*> spoken;
        for (ZNFilmedLine* line : lines)
            spoken.push_back(englishOf(line));
        service->previewLines(spoken, [&](bool ok, std::vector<ZNTTSGeneratedAudioFile> files, const ZNError& error) {
            run = {ok, error, std::move(files)};
            done = true;
        });
        EXPECT_TRUE(runUntil([&] { return done; }, 60000));
        return run;
    }

    VoiceServiceMock voice;
    QString serviceKey = QString::fromStdString(voice.key); // main thread; the runs read it at their start
    // The key is asked for through the callback, so a test can change serviceKey between runs
    // without building a new service.
    std::shared_ptr<ZNVeritoneTTSService> service =
        std::make_shared<ZNVeritoneTTSService>(defaults, [this] { return serviceKey; });
    std::shared_ptr<RecordingProgress> progress = std::make_shared<RecordingProgress>();
};

} // namespace zn::test
