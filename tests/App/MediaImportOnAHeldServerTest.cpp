// File ▸ Import Media… while the sound server is held (a hung or loaded server): the project's
// window never stands still for it, and the movie is in the player all the same.

#include "MenuMediaImport.h"

#include "App/ZNApplicationParts.h"
#include "Platform/Media/Player.h"
#include "Playback/ZNTimelinePlayController.h"
#include "Support/AudioServer.h"
#include "Support/LaunchedShell.h"
#include "Support/MediaTestUtil.h"

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// The sound server is held only once the project is open and its player ready, so the heartbeat
// times the import alone. The test needs a server process of its own to hold, and skips where
// there is none.
TEST(MediaImportOnAHeldServer, TheWindowNeverStandsStillForTheServer)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    if (!testMicrophone())
        GTEST_SKIP() << kNoAudioServer;
    const pid_t process = soundServerProcess();
    ASSERT_GT(process, 0) << "the test server's process";
    registerApplicationParts();
    MediaFolder movies;
    const QString movie =
        movies.ffmpeg(QStringLiteral("reel.mp4"),
                      {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                       "sine=duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"});
    ASSERT_FALSE(movie.isEmpty());
    LaunchedShell shell;
    shell.launch();
    shell.app->menuItem("brandNewProjectMenuItem")->trigger();
    // Looked up again at each call, and null while no project is in front; the first wait below
    // tests it before anything is read through it.
    const auto transport = [&] {
        ZNShellDocument* project = shell.current();
        return project ? project->extension<ZNTimelinePlayController>(QString::fromLatin1(kZNTransportExtension))
                       : nullptr;
    };
    ASSERT_TRUE(runUntil([&] { return transport() && transport()->playerReady(); }, 30000));
    // The condition is never true, so this lets events run for the whole second: work left over
    // from opening the project is not counted against the import.
    runUntil([] { return false; }, 1000);

    HeldServer server(process);
    server.hold();
    // Begun after the hold, so longest() covers the import and what follows it, not the opening of
    // the project.
    Heartbeat heartbeat;
    importMediaByMenu(shell, movie);
    ASSERT_FALSE(HasFatalFailure());
    // An EXPECT, so a movie that never arrives still lets the test go on to release the server.
    EXPECT_TRUE(runUntil(
        [&] {
            Player* player = transport()->player();
            const PlayerItemPtr item = player ? player->currentItem() : nullptr;
            return transport()->playerReady() && transport()->assetHasVideoTrack() && item;
        },
        30000));
    // Three more seconds with the server still held, for a stall that comes only after the movie
    // is in the player.
    runUntil([] { return false; }, 3000);
    EXPECT_LT(heartbeat.longest(), 500) << "ms the window stood still";
    server.release();
}

} // namespace
} // namespace zn::test
