// The countdown beeps before a line, heard on the output of the launched application while its
// Record window records the line, on the test audio server: each beep against the film's sound.

#include "RecordWindowOnTheServer.h"

#include "Models/ZNCharacter.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNScene.h"
#include "Playback/ZNPlaybackServices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace zn::test {
namespace {

using Booth = RecordWindowInTheApplication;

constexpr double kFrame = 1001.0 / 30000.0; // at 29.97 fps
constexpr float kClickLevel = 0.5f; // the film's clicks reach 0.8, the beeps 0.3
constexpr float kBeepLevel = 0.1f;

struct Heard {
    std::vector<qsizetype> clicks; // where each of the film's clicks begins
    std::vector<qsizetype> beeps; // where each beep begins
};

// The film's clicks and the beeps' onsets in what the output played: a beep begins where the
// sound rises past a tenth of full scale after 20 ms of quiet, the clicks left out.
Heard listen(const std::vector<float>& samples, int rate)
{
    Heard heard;
    for (qsizetype i = 1; i < qsizetype(samples.size()); ++i)
        if (samples[size_t(i)] > kClickLevel && samples[size_t(i - 1)] <= kClickLevel)
            heard.clicks.push_back(i);
    auto nearClick = [&](qsizetype i) {
        return std::any_of(heard.clicks.begin(), heard.clicks.end(),
                           [&](qsizetype c) { return i >= c - 2 && i < c + rate / 500; });
    };
    const qsizetype quiet = rate / 50;
    qsizetype lastLoud = -quiet;
    for (qsizetype i = 0; i < qsizetype(samples.size()); ++i) {
        if (std::fabs(samples[size_t(i)]) <= kBeepLevel || nearClick(i))
            continue;
        if (i - lastLoud >= quiet)
            heard.beeps.push_back(i);
        lastLoud = i;
    }
    return heard;
}

// The launched application at 29.97 fps drop-frame across the hour, its Record window open, the
// countdown of all lines on (500 Hz beeps, the first half second of each second of a 3 s pre-roll).
class CountdownBeepsOnTheServer : public RecordWindowOnTheServer {
protected:
    Booth::Options options() const override
    {
        Booth::Options options;
        options.adjust = [](ObjectContext& built, ZNProject* project) {
            // Lines count down only for a character the overlays show.
            ZNCharacter* speaker = ZNFilmedLine::filmedLineWithUUID(QStringLiteral("F-1"), &built)->character();
            for (ZNFilmedLine* line : built.fetch<ZNFilmedLine>())
                if (!line->character())
                    line->setCharacter(speaker);
            project->setMasterFrameRate(29.97f);
            project->setMasterDropFrames(true);
            project->setTimeCodeOptionWithFramerate(29.97f, true);
            // The movie starts at 00:59:37;00: F-3 at 00:59:58, F-4's pre-roll across the hour.
            const double start = project->masterStartOffsetTime();
            project->setMasterStartOffsetTimecode(QStringLiteral("00:59:37;00"));
            const double shift = project->masterStartOffsetTime() - start;
            for (ZNScene* scene : built.fetch<ZNScene>())
                scene->setStart(scene->start().value_or(0.0) + shift);
            for (ZNFilmedLine* line : built.fetch<ZNFilmedLine>())
                line->setStart(line->start().value_or(0.0) + shift);
            ZNProjectSetting* setting = project->setting();
            if (!setting) {
                setting = built.insert<ZNProjectSetting>();
                project->setSetting(setting);
            }
            setting->setVideoCountdownMode(2);
            setting->setVideoCountdownTime(3.0f);
            setting->setVideoCountdownDuration(0.5f);
            setting->setVideoCountdownFrequency(500.0f);
            setting->setVideoCountdownVolume(6.0f);
        };
        return options;
    }
    void SetUp() override
    {
        RecordWindowOnTheServer::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The picture's window, whose countdown counts.
        booth.transport()->videoWindowManager()->showVideoWindow();
        runUntil([] { return false; }, 1000);
    }
};

// The film's sound clicks half a second into every second, so that a beep due on a whole second
// of the film stands half a second before a click. Every beep of a take's play sounds within a
// frame of its time on the output, the first one (at the play's start) too.
TEST_F(CountdownBeepsOnTheServer, EveryBeepSoundsWithinAFrameOfItsTime)
{
    struct Case {
        const char* uuid;
        size_t beeps; // in the play from the pre-roll to the end of the post-roll
        const char* what;
    };
    for (const Case& c : {Case{"F-4", 3, "a line whose pre-roll lies in its own scene"},
                          Case{"F-3", 5, "a scene's first line; the next line's count begins in its post-roll"}}) {
        SCOPED_TRACE(c.what);
        booth.select(QString::fromLatin1(c.uuid));
        MicrophoneCapture output(*testMicrophone(), Booth::kRate);
        ASSERT_TRUE(output.ok());
        Booth::Watched recorded;
        ASSERT_TRUE(booth.recordLine(&recorded, QString::fromLatin1(c.uuid))) << "the take was recorded";
        ASSERT_TRUE(recorded.played);
        const Heard heard = listen(output.last(1e6), Booth::kRate);
        ASSERT_FALSE(heard.clicks.empty()) << "the film was heard";
        ASSERT_EQ(heard.beeps.size(), c.beeps) << "beeps heard at " << testing::PrintToString(heard.beeps)
                                               << ", clicks at " << testing::PrintToString(heard.clicks);
        std::vector<double> lateness;
        for (const qsizetype beep : heard.beeps) {
            // Against the next click heard (the play's first half second may pass unheard while
            // the film's sound catches up with its start), in whole seconds of the film.
            auto click = std::find_if(heard.clicks.begin(), heard.clicks.end(),
                                      [&](qsizetype at) { return at > beep + Booth::kRate / 4; });
            if (click == heard.clicks.end())
                --click;
            lateness.push_back(std::remainder(double(beep + Booth::kRate / 2 - *click), double(Booth::kRate)) /
                               Booth::kRate);
        }
        for (size_t i = 0; i < lateness.size(); ++i) {
            RecordProperty(std::string(c.uuid) + "_beep_" + std::to_string(i + 1) + "_ms",
                           std::to_string(lateness[i] * 1000.0));
            EXPECT_LT(std::fabs(lateness[i]), kFrame)
                << "beep " << i + 1 << " of " << testing::PrintToString(lateness) << " s late; beeps at "
                << testing::PrintToString(heard.beeps) << ", clicks at " << testing::PrintToString(heard.clicks);
        }
    }
}

} // namespace
} // namespace zn::test
