/*
 * Checks the archive format of report presets from both sides: what the application writes is
 * decoded again and also read by a separate Python tool, and archives written by that tool are
 * decoded here. Damaged, oversized or unfolding input has to come back as an error, not as a
 * preset. Further tests pin the values of a new preset, which sort keys and filters count, and
 * what copying between presets carries over. The tool's write command has to fill the temporary
 * folder before any of its archives can be read.
 */
#include "Reports/AdvancedReport/ZNAdvancedReportBuildSetting.h"
#include "Reports/AdvancedReport/ZNKeyedArchive.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// For "read" the path is an archive and the answer is its content as JSON; for "write" it is the
// folder to fill. A failed run fails the test with the tool's own error text, and the caller still
// gets whatever was printed.
QByteArray runTool(const QString& command, const QString& path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(ZN_KEYED_ARCHIVE_TOOL), command, path});
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return python.readAllStandardOutput();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// A refused archive fails the test with the decoder's message, but the caller goes on with a
// default-constructed preset instead of reading a result that is not there.
ZNAdvancedReportBuildSetting decoded(const QByteArray& data)
{
    auto preset = ZNAdvancedReportBuildSetting::fromArchivedData(data);
    EXPECT_TRUE(preset) << (preset ? std::string() : preset.error().message.toStdString());
    return preset ? *preset : ZNAdvancedReportBuildSetting();
}

TEST(ReportPreset, NewPresetHasTheDocumentedDefaults)
{
    const ZNAdvancedReportBuildSetting preset = ZNAdvancedReportBuildSetting::newPreset();
    EXPECT_EQ(preset.name, QStringLiteral("New Preset"));
    EXPECT_TRUE(preset.includeHeader && preset.includeStatsInHeader && preset.includeFooter);
    EXPECT_TRUE(preset.exportAsTXT && preset.exportAsCSV && preset.exportAsHTML);
    EXPECT_FALSE(preset.headerContainsImage || preset.embedImage || preset.predefinedDefault);
    EXPECT_EQ(preset.csvDelimiter, QStringLiteral(","));
    EXPECT_EQ(preset.headerExtraInformationString, QString());
    // A null image measures 0 by 0 and would pass the size limit below, so it is ruled out first.
    ASSERT_FALSE(preset.headerImage.isNull());
    EXPECT_LE(std::max(preset.headerImage.width(), preset.headerImage.height()), 256);
    EXPECT_EQ(preset.displayName(), QStringLiteral("New Preset"));
}

TEST(ReportPreset, ArchiveRoundTripsAndReadsBackWithPlistlib)
{
    QTemporaryDir dir;
    ZNAdvancedReportBuildSetting preset = ZNAdvancedReportBuildSetting::newPreset();
    preset.name = QStringLiteral("Cue list");
    preset.includeFooter = false;
    preset.headerTitle = QStringLiteral("Title é");
    preset.footerRight = QStringLiteral("p. 1");
    preset.csvDelimiter = QStringLiteral(";");
    preset.exportAsCSV = false;
    // One column has a filter and no language, the other a language and no filter, so both
    // optional members are seen set and unset. The sort keys below do the same for the direction.
    preset.scriptDataColumns = {
        {QStringLiteral("Character"),
         QStringLiteral("character.name"),
         {},
         QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("A/B")},
                                  {QStringLiteral("uuid"), QStringLiteral("C-1")}}}},
        {QStringLiteral("Lines (French)"), QStringLiteral("exportScriptText"), QStringLiteral("fr"), std::nullopt}};
    preset.sortDescriptorKeys = {{QStringLiteral("Timecode In"), QStringLiteral("startTimeCode"), false},
                                 {QStringLiteral("Character"), QStringLiteral("character.name"), std::nullopt}};
    // Fitting 300 by 150 into 256 gives 256 by 128. The 2:1 shape tells this logo from the square
    // default one after decoding.
    QImage logo(300, 150, QImage::Format_ARGB32);
    logo.fill(Qt::blue);
    preset.headerImage = ZNAdvancedReportBuildSetting::fittedHeaderImage(logo);
    // Flag and path are filled in so that finding them unset after decoding proves the archive
    // does not carry them.
    preset.predefinedDefault = true;
    preset.path = QStringLiteral("/somewhere");

    struct Case {
        bool contains;
        bool embed;
        bool logoKept;
    };
    // The logo goes into the file only when the header shows an image and embedding is on; either
    // flag alone leaves it out.
    for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        preset.headerContainsImage = c.contains;
        preset.embedImage = c.embed;
        const QByteArray data = preset.archivedData();
        const ZNAdvancedReportBuildSetting back = decoded(data);
        EXPECT_EQ(back.name, preset.name);
        EXPECT_EQ(back.scriptDataColumns, preset.scriptDataColumns);
        EXPECT_EQ(back.sortDescriptorKeys, preset.sortDescriptorKeys);
        EXPECT_EQ(back.headerTitle, preset.headerTitle);
        // headerSubTitle was never set, and has to come back unset, not as an empty text.
        EXPECT_EQ(back.headerSubTitle, std::nullopt);
        EXPECT_EQ(back.footerRight, preset.footerRight);
        EXPECT_EQ(back.csvDelimiter, preset.csvDelimiter);
        EXPECT_FALSE(back.includeFooter);
        EXPECT_FALSE(back.exportAsCSV);
        EXPECT_TRUE(back.exportAsTXT && back.exportAsHTML && back.includeHeader);
        EXPECT_FALSE(back.predefinedDefault) << "not part of the file";
        EXPECT_TRUE(back.path.isEmpty());
        EXPECT_EQ(back.headerImage.size(), c.logoKept ? QSize(256, 128) : QSize(256, 256))
            << "without the logo in the file the default one comes back";

        // All rounds share this path. The first archive holds the logo and the later ones do not,
        // so the old content has to be cut off.
        const QString path = dir.filePath(QStringLiteral("ours.znpreset"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
        // The tool is a process of its own and sees the data only once it has been flushed.
        file.close();
        const QJsonObject read = QJsonDocument::fromJson(runTool(QStringLiteral("read"), path)).object();
        EXPECT_EQ(read[u"archiver"].toString(), QStringLiteral("NSKeyedArchiver"));
        const QJsonObject root = read[u"root"].toObject();
        EXPECT_EQ(root[u"$class"].toString(), QStringLiteral("ZNAdvancedReportBuildSetting"));
        EXPECT_EQ(root[u"name"].toString(), QStringLiteral("Cue list"));
        // Compared as a JSON value because toBool() would also give false for a missing key; here
        // the key has to be present.
        EXPECT_EQ(root[u"includeFooter"], QJsonValue(false));
        EXPECT_EQ(root[u"headerTitle"].toString(), QStringLiteral("Title é"));
        EXPECT_FALSE(root.contains(u"predefinedDefault"));
        EXPECT_EQ(root.contains(u"headerImage"), c.logoKept);
        if (c.logoKept) {
            EXPECT_TRUE(root[u"headerImage"].toObject()[u"png"].toBool());
        }
        const QJsonArray columns = root[u"scriptDataColumns"].toArray();
        ASSERT_EQ(columns.size(), 2);
        EXPECT_EQ(columns[0].toObject()[u"$class"].toString(), QStringLiteral("ZNScriptDataColumn"));
        EXPECT_EQ(columns[0].toObject()[u"filters"].toArray()[0].toObject()[u"name"].toString(), QStringLiteral("A/B"));
        EXPECT_EQ(columns[1].toObject()[u"languageCode"].toString(), QStringLiteral("fr"));
        // An unset language is left out of the archive, not stored as an empty text.
        EXPECT_FALSE(columns[0].toObject().contains(u"languageCode"));
        EXPECT_EQ(root[u"sortDescriptorKeys"].toArray()[0].toObject()[u"ascending"], QJsonValue(false));
    }
}

TEST(ReportPreset, ReadsArchivesOfAnotherWriterWithOlderSortKeys)
{
    QTemporaryDir dir;
    runTool(QStringLiteral("write"), dir.path());
    const ZNAdvancedReportBuildSetting preset = decoded(readFile(dir.filePath(QStringLiteral("legacy.znpreset"))));
    EXPECT_EQ(preset.name, QStringLiteral("Legacy"));
    EXPECT_TRUE(preset.includeHeader);
    EXPECT_FALSE(preset.includeFooter) << "a missing Boolean reads NO";
    EXPECT_FALSE(preset.exportAsHTML || preset.exportAsTXT || preset.includeStatsInHeader);
    // The comma of a new preset is not filled in for a file that has no delimiter.
    EXPECT_EQ(preset.csvDelimiter, std::nullopt);
    EXPECT_FALSE(preset.headerImage.isNull()) << "the default logo";
    ASSERT_EQ(preset.scriptDataColumns.size(), 2u);
    EXPECT_EQ(preset.scriptDataColumns[1].languageCode, QStringLiteral("fr"));
    EXPECT_TRUE(preset.scriptDataColumns[1].isForAll());
    // The first column carries a filter that does not let everything through; the second, tied to
    // French, is unrestricted.
    EXPECT_FALSE(preset.scriptDataColumns[0].isForAll());
    const std::vector<ZNReportSortKey> expected{
        {QStringLiteral("Timecode In"), QStringLiteral("startTimeCode"), false},
        {QStringLiteral("Cue Number"), QStringLiteral("cueNumber"), std::nullopt}};
    EXPECT_EQ(preset.sortDescriptorKeys, expected) << "character.name is not a known older key; texts are dropped";
    const std::vector<SortDescriptor> sorts = preset.sortDescriptors();
    ASSERT_EQ(sorts.size(), 2u);
    EXPECT_FALSE(sorts[0].ascending);
    EXPECT_TRUE(sorts[1].ascending) << "no direction sorts ascending";
}

TEST(ReportPreset, HostileArchivesAreRefused)
{
    QTemporaryDir dir;
    runTool(QStringLiteral("write"), dir.path());
    // Each fault is only a part of the expected message, enough to show that the archive was
    // refused for the intended reason and not for some other damage.
    const struct {
        const char* file;
        const char* fault;
    } cases[] = {
        {"unknown-class.znpreset", "unknown class NSURL"},
        {"cycle.znpreset", "cycle"},
        {"deep.znpreset", "nested too deeply"},
        {"not-an-archive.znpreset", "not a keyed archive"},
        {"nul-in-text.znpreset", "U+0000"},
        {"nul-in-field-name.znpreset", "U+0000"},
    };
    for (const auto& c : cases) {
        const auto preset =
            ZNAdvancedReportBuildSetting::fromArchivedData(readFile(dir.filePath(QString::fromLatin1(c.file))));
        // Has to come before error(), since a decoded preset has no error to read.
        ASSERT_FALSE(preset) << c.file;
        EXPECT_TRUE(preset.error().message.contains(QString::fromLatin1(c.fault)))
            << c.file << ": " << preset.error().message.toStdString();
    }

    // 100 MiB of zeros behind a valid signature, so that the size is what gets refused and not the
    // first bytes.
    QByteArray huge(100 * 1024 * 1024, '\0');
    huge.replace(0, 8, "bplist00");
    const auto tooLarge = ZNAdvancedReportBuildSetting::fromArchivedData(huge);
    ASSERT_FALSE(tooLarge);
    EXPECT_TRUE(tooLarge.error().message.contains(u"larger than"));
    // No bytes at all, the signature alone, and the signature followed by text: none of them is a
    // complete archive.
    for (const QByteArray& junk : {QByteArray(), QByteArray("bplist00"), QByteArray("bplist00garbage-garbage")})
        EXPECT_FALSE(ZNAdvancedReportBuildSetting::fromArchivedData(junk));

    // Shared members are counted at every use, so a small file cannot unfold into a huge tree.
    ZNArchivedObject root{QStringLiteral("ZNAdvancedReportBuildSetting"), {}};
    // The same short text 1000 times against a limit of 500 values. Counting distinct texts would
    // find only one and let it through.
    QVariantList wide;
    for (int i = 0; i < 1000; ++i)
        wide.append(QStringLiteral("x"));
    root.fields.insert(QStringLiteral("scriptDataColumns"), wide);
    ZNKeyedArchive::Limits limits;
    limits.maxValues = 500;
    EXPECT_FALSE(ZNKeyedArchive::unarchive(ZNKeyedArchive::archivedData(root), {root.className}, limits));
}

TEST(ReportPreset, SortKeysAndExportability)
{
    ZNAdvancedReportBuildSetting preset;
    // A key whose path is "-" yields no descriptor, so cueNumber moves up from second place to
    // index 0.
    preset.sortDescriptorKeys = {{QStringLiteral("-"), QStringLiteral("-"), true},
                                 {QStringLiteral("Cue Number"), QStringLiteral("cueNumber"), true}};
    ASSERT_EQ(preset.sortDescriptors().size(), 1u);
    EXPECT_EQ(preset.sortDescriptors()[0].keyPath, QStringLiteral("cueNumber"));

    const QVariantMap anna{{QStringLiteral("name"), QStringLiteral("ANNA")},
                           {QStringLiteral("uuid"), QStringLiteral("C-0")}};
    // A column can be exported when it has no filters or when its list holds the bare marker, even
    // beside a named character. Named characters alone, an empty list, or the marker wrapped in a
    // map cannot, which matches how the data miner reads filters.
    const struct {
        std::optional<QVariantList> filters;
        bool canExport;
    } cases[] = {
        {std::nullopt, true},
        {QVariantList{kZNFilterAll}, true},
        {QVariantList{anna, kZNFilterAll}, true},
        {QVariantList{anna}, false},
        {QVariantList{}, false},
        {QVariantList{QVariantMap{{QStringLiteral("name"), kZNFilterAll}, {QStringLiteral("uuid"), kZNFilterAll}}},
         false},
    };
    EXPECT_TRUE(preset.canExport()) << "no columns";
    for (const auto& c : cases) {
        // The filtered column stands second, so a check that looked only at the first one would
        // fail here.
        preset.scriptDataColumns = {{QStringLiteral("Comments"), QStringLiteral("note"), {}, std::nullopt},
                                    {QStringLiteral("Character"), QStringLiteral("character.name"), {}, c.filters}};
        EXPECT_EQ(preset.canExport(), c.canExport) << c.filters.value_or(QVariantList()).size();
    }

    // preset still holds the columns of the last case, which gives the copy something to carry
    // over.
    ZNAdvancedReportBuildSetting other = preset;
    other.name = QStringLiteral("Other");
    other.headerTitle = QStringLiteral("T");
    other.predefinedDefault = true;
    other.path = QStringLiteral("/p");
    ZNAdvancedReportBuildSetting copy;
    copy.name = QStringLiteral("Mine");
    // Name, path and the built-in flag stay the copy's own, although other has all three set; the
    // header title and the columns are taken over.
    copy.copyPropertiesFrom(other);
    EXPECT_EQ(copy.name, QStringLiteral("Mine"));
    EXPECT_FALSE(copy.predefinedDefault);
    EXPECT_TRUE(copy.path.isEmpty());
    EXPECT_EQ(copy.headerTitle, QStringLiteral("T"));
    EXPECT_EQ(copy.scriptDataColumns, other.scriptDataColumns);
    // other still has predefinedDefault set, which is what puts the "* " before its name; a new
    // preset shows its name plain.
    other.name = QStringLiteral("Built in");
    EXPECT_EQ(other.displayName(), QStringLiteral("* Built in"));
}

} // namespace
} // namespace zn::test
