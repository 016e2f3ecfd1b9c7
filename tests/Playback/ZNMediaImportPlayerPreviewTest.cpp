/*
 * Checks the media import preview by looking at the composition it hands to a fake player, and at
 * its button and labels. The fixture's factory records the players made, the tests set a path to a
 * file made on the spot, and then they set the item's status or the player's time by hand, since
 * the fake decodes nothing. The last test stands apart: it checks how the MIDI facts for the
 * system information are drawn from user defaults and a list of destinations.
 */
#include "Platform/Media/FakePlayer.h"
#include "Platform/UserDefaults.h"
#include "Playback/ZNMIDISystemFacts.h"
#include "Playback/ZNMediaImportPlayerPreview.h"
#include "Support/MediaTestUtil.h"
#include "Support/TestUtil.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace zn::test {
namespace {

class MediaImportPreview : public ::testing::Test {
protected:
    // The factory writes to players, which is declared after preview, so it must not run before
    // the whole fixture is built. It is called when a path is set, not on construction.
    ZNMediaImportPlayerPreview preview{[this](PlayerItemPtr item) {
        auto player = std::make_unique<FakePlayer>(std::move(item));
        players.push_back(player.get());
        return player;
    }};
    // Plain pointers for looking on; the preview owns the players.
    std::vector<FakePlayer*> players;
    MediaFolder media;
};

TEST_F(MediaImportPreview, PlaysTheChosenFilesFirstVideoAndAudioTrack)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    // The three maps put the picture in stream 0 and the tones in streams 1 and 2. The preview has
    // to leave out the second tone, and the track ID of 1 checked below tells the two apart.
    const QString movie = media.ffmpeg(QStringLiteral("two languages.mp4"),
                                       {"-f",      "lavfi",     "-i",   "testsrc=size=160x120:rate=25:duration=2",
                                        "-f",      "lavfi",     "-i",   "sine=duration=2",
                                        "-f",      "lavfi",     "-i",   "sine=frequency=880:duration=2",
                                        "-map",    "0",         "-map", "1",
                                        "-map",    "2",         "-c:v", "libx264",
                                        "-preset", "ultrafast", "-c:a", "aac"});
    ASSERT_FALSE(movie.isEmpty());
    preview.widget();
    preview.setMediaPath(movie);
    ASSERT_EQ(players.size(), 1u);
    const auto& composition = players[0]->currentItem()->asset();
    ASSERT_EQ(composition->tracks().size(), 2u) << "one video and one audio track";
    for (const CompositionTrack& track : composition->tracks()) {
        ASSERT_EQ(track.segments().size(), 1u);
        EXPECT_EQ(track.segments()[0].source.path, movie);
    }
    EXPECT_EQ(composition->firstTrack(MediaType::Audio)->segments()[0].source.trackID, 1) << "the first audio track";
    EXPECT_NEAR(composition->duration().seconds(), 2.0, 0.1);

    ASSERT_TRUE(preview.playButton()->isEnabled());
    preview.playButton()->click();
    EXPECT_EQ(players[0]->rate(), 1.0f);
    EXPECT_EQ(preview.playButton()->text(), QStringLiteral("Pause"));
    players[0]->currentItem()->setStatus(PlayerItemStatus::ReadyToPlay);
    // At 1.5 s the label reads 0:01, so the time is cut to whole seconds and not rounded. The
    // label is brought up to date from the event loop, hence the wait.
    players[0]->setTime(1.5);
    ASSERT_TRUE(runUntil([&] { return preview.timeLabel()->text() == QStringLiteral("0:01"); }));
    preview.pause(); // the sheet ends
    EXPECT_EQ(players[0]->rate(), 0.0f);
    EXPECT_EQ(preview.playButton()->text(), QStringLiteral("Play"));
}

// A file whose sound starts apart from its picture: the preview starts at the first picture and
// plays each stream's sample of a moment of the file at the same time.
TEST_F(MediaImportPreview, SoundAndPictureKeepTheirPlacesAgainstTheFirstPicture)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    const struct {
        const char* file;
        double soundStart;
        QStringList audio;
    } cases[] = {
        {"late.mp4", 0.5, {"-c:a", "aac"}},
        {"early.mov", -0.5, {"-c:a", "pcm_s16le"}}, // an edit list holds the picture back
    };
    preview.widget();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString movie = media.offsetSoundMovie(QString::fromLatin1(c.file), c.soundStart, c.audio);
        ASSERT_FALSE(movie.isEmpty());
        preview.setMediaPath(movie);
        ASSERT_FALSE(players.empty());
        const auto& composition = players.back()->currentItem()->asset();
        // Where in the composition each track plays its file's time 0.
        std::optional<double> fileStartAt[2];
        // Adds up the lengths of the empty segments before a track's first media. For example,
        // sound that starts at 0.5 s of the composition from 0.5 s of the file puts the file's
        // time 0 at 0. Both tracks must give the same place, or sound and picture have shifted
        // against each other.
        for (const CompositionTrack& track : composition->tracks()) {
            MediaTime at = MediaTime::zero();
            for (const CompositionSegment& segment : track.segments()) {
                if (!segment.empty) {
                    // The comparison serves as the index: false, or 0, for the picture and true,
                    // or 1, for the sound.
                    fileStartAt[track.mediaType() == MediaType::Audio] = (at - segment.sourceStart).seconds();
                    if (track.mediaType() == MediaType::Video)
                        EXPECT_EQ(at, MediaTime::zero()) << "the first picture starts the preview";
                    break;
                }
                at = at + segment.duration;
            }
        }
        // A track made of empty segments alone would leave its entry unset, and reading it below
        // would be undefined.
        ASSERT_TRUE(fileStartAt[0] && fileStartAt[1]);
        EXPECT_NEAR(*fileStartAt[1], *fileStartAt[0], 0.001);
    }
}

TEST_F(MediaImportPreview, AFileWithNothingToPlayShowsWhyAndMakesNoPlayer)
{
    QTemporaryDir dir;
    // The name ends like a movie's while the content is plain text, so the refusal has to come
    // from reading the file.
    const QString notMedia = dir.filePath(QStringLiteral("notes.mov"));
    QFile f(notMedia);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("These are no frames.");
    f.close();
    preview.widget();
    preview.setMediaPath(notMedia);
    EXPECT_TRUE(players.empty());
    EXPECT_FALSE(preview.playButton()->isEnabled());
    EXPECT_FALSE(preview.pictureLabel()->text().isEmpty());
    preview.togglePlaying(); // nothing to play, nothing breaks
    preview.pause();
}

TEST_F(MediaImportPreview, APlayerThatFailsToOpenTheFileSaysSo)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    const QString sound = media.sine(QStringLiteral("tone.m4a"), 1.0, 440, 48000, {"-c:a", "aac"});
    ASSERT_FALSE(sound.isEmpty());
    preview.widget();
    preview.setMediaPath(sound);
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(preview.pictureLabel()->text(), QStringLiteral("Sound only"));
    // The failure comes after the preview has already shown the file as sound only. The error's
    // message must take the place of that text, and the button must be disabled again.
    players[0]->currentItem()->setStatus(PlayerItemStatus::Failed, ZNError(1, QStringLiteral("No audio output")));
    EXPECT_EQ(preview.pictureLabel()->text(), QStringLiteral("No audio output"));
    EXPECT_FALSE(preview.playButton()->isEnabled());
}

TEST(MIDISystemFacts, NameTheHostLinkAndItsTimesInMilliseconds)
{
    QTemporaryDir dir;
    // Uses a defaults file of its own in the temporary folder, so the standard defaults stay
    // untouched.
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    defaults.setObject(QStringLiteral("midi_preroll"), 2500);
    defaults.setObject(QStringLiteral("midi_postroll"), 1500);
    // 12600 microseconds are 12.6 ms, which the facts give as 13: the value is rounded, where
    // cutting it would give 12.
    defaults.setDouble(QStringLiteral("midi_seek_compensate"), 12600.0); // microseconds, as the latency test stores it
    struct Case {
        const char* what;
        QStringList destinations;
        QString wanted;
        bool midi, rewire;
        QString protocol, port;
    };
    // The port is filled in when the wanted name is among the destinations and is not our own
    // port. In the third row the name is in the list and the port still stays empty. The three
    // times do not depend on the link, so they are checked alike for each row.
    const Case cases[] = {
        {"MIDI to the chosen destination", {"USB MIDI 1", "ZN & PT"}, "ZN & PT", true, false, "MIDI", "ZN & PT"},
        {"the chosen destination is gone", {"USB MIDI 1"}, "ZN & PT", true, false, "MIDI", ""},
        {"our own port is never the destination", {"Zarnel MIDI Out"}, "Zarnel MIDI Out", false, true, "ReWire", ""},
        {"no link", {}, "ZN & PT", false, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        defaults.setString(QStringLiteral("midi_send_msgs_to_name"), c.wanted);
        const ZNSystemInfoMIDIFacts facts = midiSystemFacts(defaults, c.destinations, c.midi, c.rewire);
        EXPECT_EQ(facts.communicationProtocol, c.protocol);
        EXPECT_EQ(facts.portName, c.port);
        EXPECT_EQ(facts.prerollMs, 2500);
        EXPECT_EQ(facts.postrollMs, 1500);
        EXPECT_EQ(facts.latencyMs, 13);
    }
}

} // namespace
} // namespace zn::test
