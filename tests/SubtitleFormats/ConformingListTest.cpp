/*
 * Checks the export of script lines and timeline markers as one tab-separated list ordered by
 * timecode, and that a write which cannot succeed leaves the target path as it was.
 */
#include "Models/ZNFilmedLine.h"
#include "Models/ZNScene.h"
#include "Models/ZNTimelineMarker.h"
#include "SubtitleFormats/Conforming/ZNDataExportAsTextForRozovarizuded.h"
#include "SubtitleTestSupport.h"

namespace zn::test {
namespace {

class ConformingList : public SubtitleTest {
protected:
    // Writes to the same path on each call, so a second export has to replace the first one's
    // content completely.
    QByteArray exportList()
    {
        const QString path = dir.filePath(QStringLiteral("list.txt"));
        auto task = std::make_shared<ZNDataExportAsTextForRozovarizuded>(&document);
        task->setExportFileURL(path);
        const Result r = run(task);
        EXPECT_TRUE(r.ok) << r.error.message.toStdString();
        return readFile(path);
    }
    void marker(double time, const QString& name, const QString& key)
    {
        auto* m = context().insert<ZNTimelineMarker>();
        m->setTime(time);
        m->setMarkingName(name);
        m->setUniqueKey(key);
    }
};

// The start of 36000 s is ten hours, so 36005 s prints as 10:00:05:00. Rows are added out of order
// to exercise the sorting. K0 and L1 both start at 10:00:01:00, and the marker, whose end equals
// its start, comes first. The last row has no line break.
TEST_F(ConformingList, LinesAndMarkersAreRowsSortedByTheirTimecodes)
{
    EXPECT_EQ(exportList(), QByteArray());

    ZNScene* scene = addScene(QStringLiteral("One"), 36000.0);
    addLine(scene, QStringLiteral("ANNA"), 36005.0, 1.0, {QStringLiteral("Later\tline")})
        ->setUuid(QStringLiteral("L2"));
    addLine(scene, QStringLiteral("ANNA"), 36001.0, 1.0, {QStringLiteral("First\nline")})
        ->setUuid(QStringLiteral("L1"));
    marker(36003.0, QStringLiteral("Cut"), QStringLiteral("K1"));
    marker(36001.0, QString(), QStringLiteral("K0"));
    // A tab or line break in a text would shift the tool's columns: each is a blank.
    EXPECT_EQ(exportList(), QByteArray("10:00:01:00\t10:00:01:00\tMarker_K0\t\n"
                                       "10:00:01:00\t10:00:02:00\tL1\tFirst line\n"
                                       "10:00:03:00\t10:00:03:00\tMarker_K1\tCut\n"
                                       "10:00:05:00\t10:00:06:00\tL2\tLater line"));
}

TEST_F(ConformingList, AFailedWriteKeepsTheListThatWasThere)
{
    // A folder already occupies the export path, so no file can be written there.
    const QString folder = dir.filePath(QStringLiteral("taken"));
    ASSERT_TRUE(QDir().mkpath(folder));
    auto task = std::make_shared<ZNDataExportAsTextForRozovarizuded>(&document);
    task->setExportFileURL(folder);
    EXPECT_FALSE(run(task).ok);
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

} // namespace
} // namespace zn::test
