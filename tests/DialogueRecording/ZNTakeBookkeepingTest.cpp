#include "DialogueRecording/ZNTakeBookkeeping.h"

#include "DialogueRecording/ZNDialogueRecordingFilenameResolver.h"
#include "Platform/UserDefaults.h"
#include "RecordingTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

using namespace zn;
using namespace zn::test;

namespace {

const QString kLine = QStringLiteral("1E3C5D1A-7B2F-4C8E-9A0D-3F6B8C2E1D4A");

void touch(const QString& path, const QByteArray& bytes = {})
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

QString name(const char* rest)
{
    return kLine + QString::fromUtf8(rest);
}

} // namespace

TEST(ZNDialogueRecordingFilenameResolver, FindsTheRecordingFolderOfAProject)
{
    ScopedHome home;
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    registerRecordingDefaults(defaults);
    const ZNRecordingFolderOwner saved{QStringLiteral("My Film"),
                                       dir.filePath(QStringLiteral("Project/My Film.znproj"))};
    const ZNRecordingFolderOwner unsaved{QStringLiteral("Untitled ZN2 Project"), QString()};
    using R = ZNDialogueRecordingFilenameResolver;

    std::optional<QString> folder = R::recordingFileRootPathForDocument(saved, defaults);
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->endsWith(QStringLiteral("/My_Film/Recordings"))) << folder->toStdString();
    EXPECT_TRUE(QFileInfo(*folder).isDir());
    folder = R::recordingFileRootPathForDocument(unsaved, defaults);
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->endsWith(QStringLiteral("/Untitled_ZN2_Project/Recordings")));

    defaults.setInteger(QStringLiteral("zn_local_rec_working_dir_type"), R::kUnderCustomRoot);
    defaults.setString(QStringLiteral("zn_local_rec_working_dir_root"), QStringLiteral("~/Takes"));
    EXPECT_EQ(R::recordingFileRootPathForDocument(saved, defaults),
              QDir(home.path()).filePath(QStringLiteral("Takes/My_Film")));
    EXPECT_EQ(R::recordingFileRootPathForDocument(std::nullopt, defaults),
              QDir(home.path()).filePath(QStringLiteral("Takes")));

    defaults.setInteger(QStringLiteral("zn_local_rec_working_dir_type"), R::kBesideTheProject);
    EXPECT_EQ(R::recordingFileRootPathForDocument(saved, defaults), dir.filePath(QStringLiteral("Project/Recordings")));
    EXPECT_EQ(R::recordingFileRootPathForDocument(unsaved, defaults), std::nullopt); // never saved: none

    // A language code's "_" would add a part to the take's name.
    EXPECT_EQ(R::recommendedWorkingFilename(kLine, QStringLiteral("en_US"), QStringLiteral("m4a")),
              kLine + QStringLiteral("_en-US.m4a"));
}

// The takes of a line come from the folder's names: other lines, working names and transcoded
// companions are no takes; a name that does not split into four parts is listed by its path.
TEST(ZNTakeBookkeeping, ListsTheTakesOfALineFromTheFolder)
{
    QTemporaryDir dir;
    QDir folder(dir.path());
    for (const char* rest : {"_en_2021-03-04_15-05-06.wav", "_en_2021-03-04_15-05-07_Veritone.mp3",
                             "_en_2021-03-04_15-05-08_ .wav", "_fr_2021-03-04_15-05-06.aiff",
                             "_fr_2021-03-04_15-05-06-output.wav", ".wav", "_en_2021-03-04_15-05-09_Veri_tone.wav"})
        touch(folder.filePath(name(rest)));
    touch(folder.filePath(QStringLiteral("AAAAAAAA-0000_en_2021-03-04_15-05-06.wav")));
    touch(folder.filePath(QStringLiteral(".partial-") + name("-en-2021-03-04-15-05-10.wav").mid(0)));
    ZNTakeBookkeeping bookkeeping(dir.path());
    const std::vector<ZNRecordingFilePtr> takes = bookkeeping.takesOfLine(kLine);
    QStringList names;
    for (const ZNRecordingFilePtr& take : takes)
        names << take->takeName + QLatin1Char(':') + QFileInfo(take->filepath).fileName().mid(kLine.size());
    EXPECT_EQ(names, (QStringList{QStringLiteral("Take 1:.wav"), QStringLiteral("Take 2:_en_2021-03-04_15-05-06.wav"),
                                  QStringLiteral("Take 3 (Veritone):_en_2021-03-04_15-05-07_Veritone.mp3"),
                                  QStringLiteral("Take 4:_en_2021-03-04_15-05-08_ .wav"), // a blank suffix
                                  QStringLiteral("Take 5 (Veri):_en_2021-03-04_15-05-09_Veri_tone.wav"),
                                  QStringLiteral("Take 6:_fr_2021-03-04_15-05-06.aiff")}));
    EXPECT_TRUE(takes[0]->uuid.isEmpty());
    EXPECT_FALSE(takes[0]->recordedAt.isValid());
    EXPECT_EQ(takes[1]->uuid, kLine);
    EXPECT_EQ(takes[1]->languageCode, QStringLiteral("en"));
    EXPECT_EQ(takes[1]->recordedAt, QDateTime(QDate(2021, 3, 4), QTime(15, 5, 6)));
    EXPECT_TRUE(ZNTakeBookkeeping(QString()).takesOfLine(kLine).empty());
}

TEST(ZNTakeBookkeeping, KeepsTheFlagsInRecordingsJson)
{
    QTemporaryDir dir;
    touch(dir.filePath(name("_en_2021-03-04_15-05-06.wav")));
    touch(dir.filePath(name("_en_2021-03-04_15-05-07.wav")));
    touch(dir.filePath(name("_en_2021-03-04_15-05-07-output.wav")));
    ZNTakeBookkeeping bookkeeping(dir.path());
    bookkeeping.load();
    bookkeeping.sync();
    EXPECT_EQ(bookkeeping.table().value(kLine).toMap().size(), 2); // the companion is no take
    std::vector<ZNRecordingFilePtr> takes = bookkeeping.takesOfLine(kLine);
    takes[1]->selected = true;
    ASSERT_TRUE(bookkeeping.updateMultiple(takes));

    ZNTakeBookkeeping reread(dir.path());
    reread.load();
    const std::vector<ZNRecordingFilePtr> again = reread.takesOfLine(kLine);
    EXPECT_FALSE(again[0]->selected);
    EXPECT_TRUE(again[1]->selected);
    // The file is whole JSON, and no working file is left beside it.
    QFile json(dir.filePath(QStringLiteral("recordings.json")));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QJsonDocument::fromJson(json.readAll()).isObject());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 4);

    // Deleting a take removes its companions, not its entry.
    touch(again[1]->waveformDataCacheFilepath(), "x");
    ZNError error;
    ASSERT_TRUE(reread.remove(*again[1], &error));
    EXPECT_FALSE(QFileInfo::exists(again[1]->filepath));
    EXPECT_FALSE(QFileInfo::exists(again[1]->waveformDataCacheFilepath()));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(name("_en_2021-03-04_15-05-07-output.wav"))));
    EXPECT_TRUE(reread.table().value(kLine).toMap().contains(QFileInfo(again[1]->filepath).fileName()));
}

// A malformed recordings.json is set aside, not overwritten by the next save.
TEST(ZNTakeBookkeeping, SetsAMalformedFileAside)
{
    QTemporaryDir dir;
    const QByteArray broken = "{\"" + kLine.toUtf8() + "\": {\"a.wav\": {\"selected\": tru";
    touch(dir.filePath(QStringLiteral("recordings.json")), broken);
    ZNTakeBookkeeping bookkeeping(dir.path());
    bookkeeping.load();
    EXPECT_TRUE(bookkeeping.table().isEmpty());
    ASSERT_TRUE(bookkeeping.save());
    QFile bad(dir.filePath(QStringLiteral("recordings.json.bad")));
    ASSERT_TRUE(bad.open(QIODevice::ReadOnly));
    EXPECT_EQ(bad.readAll(), broken);
}
