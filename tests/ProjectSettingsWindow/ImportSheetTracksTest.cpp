// The media import sheet's track table, in a program that also holds the project settings' media
// track table (as the application does): each table shows its own rows and columns.

#include "MediaImportWindow/ZNMediaImportWindowController.h"
#include "Platform/AlertService.h"
#include "Support/MediaTestUtil.h"
#include "Support/TestUtil.h"

#include <QAbstractItemModel>
#include <QDialog>
#include <QPushButton>
#include <QTableView>

#include <gtest/gtest.h>

#include <optional>

namespace zn::test {
namespace {

TEST(ImportSheetTracks, TheSheetListsTheFilesTracksUnderItsOwnColumns)
{
    ZN_REQUIRE_TOOL("ffmpeg");
    installScriptedAlerts();
    MediaFolder media;
    const QString movie =
        media.ffmpeg(QStringLiteral("reel.mp4"),
                     {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-f", "lavfi", "-i",
                      "sine=duration=1", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"});
    ASSERT_FALSE(movie.isEmpty());
    ZNMediaImportWindowController sheet;
    std::optional<int> returnCode;
    sheet.setMediaURL(movie);
    sheet.beginSheet([&](int code) { returnCode = code; });
    sheet.startLoadingMedia();
    ASSERT_TRUE(runUntil([&] { return returnCode || sheet.importButton()->isEnabled(); }, 20000));
    auto* table = sheet.window()->findChild<QTableView*>(QStringLiteral("trackTableView"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->model()->rowCount(), 2) << "a video and an audio row";
    EXPECT_EQ(table->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Track"));
    sheet.cancelImport();
    runUntil([&] { return returnCode.has_value(); });
}

} // namespace
} // namespace zn::test
