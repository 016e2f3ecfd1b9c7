/*
 * Checks how a project turns into JSON text and how that text reaches a file. The ProjectDataJSON
 * tests pass hand-built variant maps to static functions and need no document. The ProjectExport
 * tests fill a document with the fixture project, start a task, wait for its completion block and
 * parse the written file back to compare values. Most of them go through run(), which binds the
 * task to the fixture's document. The snapshot test asks the document itself to write.
 */
#include "QtPrinters.h"

#include "Document/Document.h"
#include "Document/ZNDataExportAsJSONTask.h"
#include "Document/ZNFilteredDataExportAsJSONTask.h"
#include "Support/FixtureProject.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectModel.h"
#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zn::test {
namespace {

// A parse error is recorded as a failure but does not stop the test. The object returned is then
// empty, as it also is when the top level is not an object, so later checks of its values fail as
// well.
QJsonObject parse(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(data, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return json.object();
}

TEST(ProjectDataJSON, WritesSinglePrecisionNumbersAsTheirShortestText)
{
    // 23.976f widened to a double is about 23.97599983, so a writer that treated it as a double
    // would print the long digits. The start value is a real double and must keep its full
    // precision, while 1 << 40 does not fit in 32 bits and shows that integers are not narrowed.
    const QVariantMap data{{QStringLiteral("fps"), 23.976f},
                           {QStringLiteral("width"), 1920.0f},
                           {QStringLiteral("start"), 3600.04},
                           {QStringLiteral("count"), qint64(1) << 40},
                           {QStringLiteral("completionDate"), QVariant::fromValue(nullptr)},
                           {QStringLiteral("nested"), QVariantList{QVariantMap{{QStringLiteral("rate"), 29.97f}}}}};
    const QByteArray text = ZNDataExportAsJSONTask::jsonData(data);
    // The character after the number is part of the match, so extra digits fail. Keys are sorted,
    // which puts "nested" after "fps" and hence a comma here; "rate" is alone in its object, so a
    // line break follows it.
    EXPECT_TRUE(text.contains("\"fps\": 23.976,")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"rate\": 29.97\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"completionDate\": null")) << text.toStdString();
    const QJsonObject back = parse(text);
    EXPECT_EQ(back.value(QStringLiteral("width")).toDouble(), 1920.0);
    EXPECT_EQ(back.value(QStringLiteral("start")).toDouble(), 3600.04);
    EXPECT_EQ(back.value(QStringLiteral("count")).toInteger(), qint64(1) << 40);
    // The shortest text is not the exact value of the float, but it rounds to it: the double
    // 23.976 narrowed to single precision gives 23.976f again.
    EXPECT_EQ(static_cast<float>(back.value(QStringLiteral("fps")).toDouble()), 23.976f)
        << "reads back as the same float";
}

// The export writes its JSON itself; the text must stay byte for byte what Qt's serialiser
// makes of the same dictionary (key order, indentation, numbers, escapes).
TEST(ProjectDataJSON, WritesTheSameBytesAsQtsSerialiser)
{
    // One character outside the basic plane, held by QString as two UTF-16 units that have to be
    // written together.
    const QString surrogatePair = QString::fromUtf8("\xF0\x9F\x8E\xAC");
    // A high surrogate followed by "b", then a low surrogate with no high one before it. Neither
    // forms a character, so the writer has to treat broken text just as Qt does.
    QString lone = QStringLiteral("a");
    lone += QChar(0xD800);
    lone += QStringLiteral("b");
    lone += QChar(0xDC00);
    // Mixes zero with its negative, fractions, and large values on both sides of where a double
    // stops holding each integer. 9007199254740993 is 2^53 + 1, which a double cannot hold, so it
    // is stored as 9007199254740992. NaN and infinity have no JSON form. The integer limits must
    // not pass through a double, which would round the largest one.
    const QVariantList numbers{0.0,
                               -0.0,
                               0.1,
                               1.0 / 3.0,
                               3600.0,
                               1e15,
                               -8e15,
                               9.1e15,
                               1e16,
                               1e21,
                               9007199254740993.0,
                               1e-7,
                               -123456789.125,
                               std::nan(""),
                               std::numeric_limits<double>::infinity(),
                               qint64(0),
                               qint64(-1),
                               std::numeric_limits<qint64>::max(),
                               std::numeric_limits<qint64>::min(),
                               42,
                               short(-7),
                               true,
                               false};
    // Covers a null string, the characters JSON must escape, the slash and 0x7f that it need not,
    // and text beyond ASCII. The last string is a single high surrogate, so the writer meets the
    // end of the text where the second half should be.
    const QVariantList texts{QString(),
                             QStringLiteral("plain"),
                             QStringLiteral("quote \" backslash \\ slash /"),
                             QStringLiteral("\b\f\n\r\t\x01\x1f\x7f"),
                             QString::fromUtf8("é ü ß 日本 \xEF\xBF\xBF"),
                             surrogatePair,
                             lone,
                             QString(QChar(0xDBFF))};
    // The keys are given out of order because QVariantMap sorts them by code unit: "Zcapital"
    // comes before "_under", and both before the lower-case names. Empty containers, invalid
    // variants and a string list appear at different depths. The date and the byte array have no
    // JSON type, so their conversion has to agree with Qt's too.
    const QVariantMap data{
        {QStringLiteral("numbers"), numbers},
        {QStringLiteral("texts"), texts},
        {QStringLiteral("emptyList"), QVariantList()},
        {QStringLiteral("emptyObject"), QVariantMap()},
        {QStringLiteral("nested"),
         QVariantList{QVariantMap{{QStringLiteral("b"), QVariantList{QVariantList{}, QVariantMap{}}},
                                  {QStringLiteral("a"), QVariant::fromValue(nullptr)}},
                      QVariant(), QStringList{QStringLiteral("x"), QStringLiteral("y")}}},
        {QStringLiteral("absent"), QVariant()},
        {QStringLiteral("date"), QDateTime::fromMSecsSinceEpoch(86400000, Qt::UTC)},
        {QStringLiteral("bytes"), QByteArray("raw")},
        {QStringLiteral("Zcapital"), 1},
        {QStringLiteral("_under"), 2},
        {QStringLiteral("a key with \"quotes\""), QStringLiteral("v")},
    };
    EXPECT_EQ(ZNDataExportAsJSONTask::jsonData(data).toStdString(),
              QJsonDocument(QJsonObject::fromVariantMap(data)).toJson(QJsonDocument::Indented).toStdString());
    // An empty map takes its own path through the layout, since there is no member to indent.
    EXPECT_EQ(ZNDataExportAsJSONTask::jsonData({}).toStdString(), QJsonDocument(QJsonObject()).toJson().toStdString());
}

QVariantMap language(const char* code, bool isDefault, bool isSecondary)
{
    return {{QStringLiteral("code"), QString::fromLatin1(code)},
            {QStringLiteral("isDefault"), isDefault},
            {QStringLiteral("isSecondary"), isSecondary}};
}

// The text repeats the code, so comparing whole maps shows which language's line survived the
// filter.
QVariantMap spoken(const char* code)
{
    return {{QStringLiteral("language"), QString::fromLatin1(code)},
            {QStringLiteral("text"), QString::fromLatin1(code)}};
}

// Returns an empty map when the code is not listed. A flag read from that is an invalid variant,
// equal to neither true nor false, so a language dropped by mistake fails either check.
QVariantMap languageFlags(const QVariantMap& data, const QString& code)
{
    for (const QVariant& l : data.value(QStringLiteral("languages")).toList())
        if (l.toMap().value(QStringLiteral("code")) == code)
            return l.toMap();
    return {};
}

TEST(ProjectDataJSON, FilteredExportKeepsChosenLanguagesAndEveryLine)
{
    // en is the default, fr the secondary.
    const QVariantList languages{language("de", false, false), language("en", true, false),
                                 language("fr", false, true)};
    // The first scene has one line with en and fr spoken lines and one line without a "children"
    // key. The second scene has no "children" key either, which lets the checks below tell apart
    // how lines and scenes are filled in.
    const QVariantMap full{
        {QStringLiteral("project"), QVariantMap{{QStringLiteral("name"), QStringLiteral("P")}}},
        {QStringLiteral("scenes"),
         QVariantList{QVariantMap{{QStringLiteral("children"),
                                   QVariantList{QVariantMap{{QStringLiteral("children"),
                                                             QVariantList{spoken("en"), spoken("fr")}}},
                                                QVariantMap{{QStringLiteral("type"), QStringLiteral("filmedline")}}}}},
                      QVariantMap{{QStringLiteral("name"), QStringLiteral("empty scene")}}}}};

    // Without the default: the first chosen code becomes the default, and is not also secondary.
    QVariantMap fr = ZNFilteredDataExportAsJSONTask::filteredProjectData(full, languages, {QStringLiteral("fr")});
    ASSERT_EQ(fr.value(QStringLiteral("languages")).toList().size(), 1);
    // fr came in with isDefault false and isSecondary true; with en filtered out, both flags have
    // to flip.
    EXPECT_EQ(languageFlags(fr, QStringLiteral("fr")).value(QStringLiteral("isDefault")), true);
    EXPECT_EQ(languageFlags(fr, QStringLiteral("fr")).value(QStringLiteral("isSecondary")), false);
    const QVariantList scenes = fr.value(QStringLiteral("scenes")).toList();
    ASSERT_EQ(scenes.size(), 2);
    const QVariantList lines = scenes[0].toMap().value(QStringLiteral("children")).toList();
    ASSERT_EQ(lines.size(), 2) << "every filmed line stays";
    EXPECT_EQ(lines[0].toMap().value(QStringLiteral("children")).toList(), QVariantList{spoken("fr")});
    EXPECT_FALSE(lines[1].toMap().contains(QStringLiteral("children"))) << "a line that had no spoken lines gets none";
    EXPECT_EQ(scenes[1].toMap().value(QStringLiteral("children")).toList(), QVariantList())
        << "every scene has children";
    // toList() gives an empty list for a missing key as well, so the comparison above cannot show
    // that the key was written. This one does.
    EXPECT_TRUE(scenes[1].toMap().contains(QStringLiteral("children")));
    EXPECT_EQ(fr.value(QStringLiteral("project")), full.value(QStringLiteral("project")));

    // With the default among them: the flags stay as they are.
    QVariantMap both = ZNFilteredDataExportAsJSONTask::filteredProjectData(
        full, languages, {QStringLiteral("fr"), QStringLiteral("en")});
    // fr is first in the choice, so these checks fail if the first code is made the default even
    // when the real default was chosen too.
    EXPECT_EQ(languageFlags(both, QStringLiteral("en")).value(QStringLiteral("isDefault")), true);
    EXPECT_EQ(languageFlags(both, QStringLiteral("fr")).value(QStringLiteral("isDefault")), false);
    EXPECT_EQ(languageFlags(both, QStringLiteral("fr")).value(QStringLiteral("isSecondary")), true);

    // Nothing chosen that exists: empty lists, still written.
    QVariantMap none = ZNFilteredDataExportAsJSONTask::filteredProjectData({}, languages, {QStringLiteral("ja")});
    // The languages are passed apart from the project data, which is empty here, so this key can
    // only have been added by the filter.
    EXPECT_TRUE(none.contains(QStringLiteral("languages")));
    EXPECT_EQ(none.value(QStringLiteral("scenes")).toList(), QVariantList());
}

// Gives each test its own temporary folder and a document holding the fixture project.
class ProjectExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        drainEvents();
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        // The graph is filled before the document looks for its project, so the exports below
        // describe the fixture's project.
        buildFixtureProject(*document.managedObjectContext());
        document.findOrCreateProject();
    }
    // Sets document, path and completion block before starting, then waits, since completion may
    // come after start() returns. Returns the success flag that the block received; if the block
    // is not called in time, a failure is recorded and the result is false. The error is copied
    // out on success too.
    template <typename Task> bool run(const std::shared_ptr<Task>& task, const QString& path, ZNError* error = nullptr)
    {
        task->setZnDocument(&document);
        task->setExportFileURL(path);
        bool called = false, ok = false;
        task->setCompletionBlock([&](bool success, const ZNError& e) {
            called = true;
            ok = success;
            if (error)
                *error = e;
        });
        task->start();
        EXPECT_TRUE(runUntil([&] { return called; }, 20000));
        return ok;
    }
    // If the file cannot be opened, parse() gets no bytes and reports a second failure, so a
    // missing export does not pass for an empty one.
    QJsonObject exported(const QString& path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return parse(f.readAll());
    }

    // Declaration order matters: the defaults file lies in this folder, and the document keeps
    // using the defaults. Members are destroyed in reverse, so the document goes first and the
    // folder last.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    Document document{&defaults};
};

TEST_F(ProjectExport, OrdersTheListsAndAddsPositions)
{
    const QString path = dir.filePath(QStringLiteral("out.json"));
    ASSERT_TRUE(run(std::make_shared<ZNDataExportAsJSONTask>(), path));
    const QJsonObject top = exported(path);

    const QJsonObject project = top.value(QStringLiteral("project")).toObject();
    EXPECT_EQ(project.value(QStringLiteral("name")).toString(), QStringLiteral("Spot 12"));
    EXPECT_EQ(project.value(QStringLiteral("fps")).toDouble(), 24.0);
    EXPECT_EQ(project.value(QStringLiteral("start")).toDouble(), 3600.0);

    // Languages by name: "English (US)" before "French"; the secondary flag is written.
    const QJsonArray languages = top.value(QStringLiteral("languages")).toArray();
    // Asserted rather than expected, here and for the lists below, because the next lines index
    // into the array and must not run on a shorter one.
    ASSERT_EQ(languages.size(), 2);
    EXPECT_EQ(languages[0].toObject().value(QStringLiteral("code")).toString(), QStringLiteral("en_US"));
    EXPECT_EQ(languages[1].toObject().value(QStringLiteral("isSecondary")).toBool(), true);
    EXPECT_EQ(languages[0].toObject().value(QStringLiteral("isSecondary")).toBool(), false);

    // Characters by their order value (ALICE 0, BOB 1), numbered by position.
    const QJsonArray characters = top.value(QStringLiteral("characters")).toArray();
    ASSERT_EQ(characters.size(), 2);
    EXPECT_EQ(characters[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("ALICE"));
    EXPECT_EQ(characters[0].toObject().value(QStringLiteral("order")).toInteger(), 0);
    EXPECT_EQ(characters[1].toObject().value(QStringLiteral("order")).toInteger(), 1);
    // A missing key reads as undefined, not null, so this also proves that the key is written for
    // a character without a completion date.
    EXPECT_TRUE(characters[0].toObject().value(QStringLiteral("completionDate")).isNull());

    // Media files with their waveforms numbered from 0; the marker and the detection symbol.
    const QJsonArray media = top.value(QStringLiteral("mediaFiles")).toArray();
    ASSERT_EQ(media.size(), 1);
    const QJsonArray waves = media[0].toObject().value(QStringLiteral("waveData")).toArray();
    ASSERT_EQ(waves.size(), 1);
    EXPECT_EQ(waves[0].toObject().value(QStringLiteral("order")).toInteger(), 0);
    EXPECT_FALSE(waves[0].toObject().contains(QStringLiteral("data"))) << "no samples in project data";
    EXPECT_EQ(top.value(QStringLiteral("markers")).toArray().size(), 1);
    const QJsonArray symbols = top.value(QStringLiteral("detectionSymbols")).toArray();
    ASSERT_EQ(symbols.size(), 1);
    // The symbol refers to its character by name, not by position in the list above.
    EXPECT_EQ(symbols[0].toObject().value(QStringLiteral("character")).toString(), QStringLiteral("BOB"));

    // Scenes by start.
    const QJsonArray scenes = top.value(QStringLiteral("scenes")).toArray();
    ASSERT_EQ(scenes.size(), 2);
    // Sorting by name would put "Ending" first, so this order cannot come from the names.
    EXPECT_EQ(scenes[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Opening"));
    EXPECT_EQ(scenes[1].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Ending"));
}

TEST_F(ProjectExport, LeavesOutWhatWasNotAskedFor)
{
    const QString path = dir.filePath(QStringLiteral("out.json"));
    auto task = std::make_shared<ZNDataExportAsJSONTask>();
    task->setIncludeLanguages(false);
    task->setIncludeMediaFiles(false);
    ASSERT_TRUE(run(task, path));
    const QJsonObject top = exported(path);
    // A section that is switched off loses its key altogether instead of leaving an empty list.
    EXPECT_FALSE(top.contains(QStringLiteral("languages")));
    EXPECT_FALSE(top.contains(QStringLiteral("mediaFiles")));
    EXPECT_TRUE(top.contains(QStringLiteral("characters")));
}

TEST_F(ProjectExport, AnEmptyProjectWritesOnlyItselfAndItsLanguage)
{
    // The fixture's own document is already filled, and run() always uses that one, so this test
    // sets up its task by hand.
    Document empty(&defaults);
    empty.findOrCreateProject();
    const QString path = dir.filePath(QStringLiteral("empty.json"));
    auto task = std::make_shared<ZNDataExportAsJSONTask>();
    task->setZnDocument(&empty);
    task->setExportFileURL(path);
    bool done = false;
    // Only a successful export sets the flag, so a failed one shows up as the wait below running
    // out.
    task->setCompletionBlock([&](bool ok, const ZNError&) { done = ok; });
    task->start();
    ASSERT_TRUE(runUntil([&] { return done; }));
    // keys() is sorted, and the comparison is exact: lists with nothing in them, such as scenes or
    // markers, are left out. This differs from the filtered export, which writes its lists even
    // when empty.
    EXPECT_EQ(exported(path).keys(), (QStringList{QStringLiteral("languages"), QStringLiteral("project")}));
}

TEST_F(ProjectExport, AFailedWriteReportsItsCodeAndKeepsNoPartialFile)
{
    ZNError error;
    // The parent folder does not exist and the export does not create it, so the file cannot be
    // opened for writing.
    const QString path = dir.filePath(QStringLiteral("missing folder/out.json"));
    EXPECT_FALSE(run(std::make_shared<ZNDataExportAsJSONTask>(), path, &error));
    EXPECT_EQ(error.code, kZNJSONExportWriteFailedCode);
    EXPECT_EQ(error.message, QStringLiteral("Failed to write JSON export file."));
    EXPECT_FALSE(QFile::exists(path));
}

// The snapshot is taken from the graph as it is when asked, whatever changes right after.
TEST_F(ProjectExport, ASnapshotHoldsTheProjectAsItWasWhenAsked)
{
    const QString path = dir.filePath(QStringLiteral("before.json"));
    bool done = false;
    document.writeProjectData(path, [&](bool ok, const ZNError&) { done = ok; });
    // Renames the project after the request returns but before the test waits for the file. A
    // writer that read the graph only when it came to write would put this name in the file
    // instead of "Spot 12".
    document.project()->setName(QStringLiteral("After the merge"));
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_EQ(exported(path).value(QStringLiteral("project")).toObject().value(QStringLiteral("name")).toString(),
              QStringLiteral("Spot 12"));
}

} // namespace
} // namespace zn::test
