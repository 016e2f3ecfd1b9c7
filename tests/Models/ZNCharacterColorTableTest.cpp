/*
 * Checks the text file that maps character names to colours, in both directions: a line is a name,
 * which may contain blanks, followed by red, green, blue and alpha. Loaded entries gather in the
 * project's external colour table, while saving writes the project's characters. The tests cover
 * odd line endings, incomplete lines, repeated loads, refused targets and a project with no path
 * set.
 */
#include "ModelTestSupport.h"
#include "Models/ZNCharacter.h"

#include <QFile>
#include <QTemporaryDir>

namespace zn::test {
namespace {

// The members are destroyed in reverse order, so the project goes before the folder that holds its
// files.
class ColourTableFile : public ::testing::Test {
protected:
    // Writing the same name again replaces the file. The QFile closes on return, which flushes the
    // bytes before the caller loads the path.
    QString write(const QByteArray& bytes, const char* name = "table.txt")
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    std::optional<QColor> entry(const QString& name) const
    {
        // Gives nothing both when no table exists and when the name is absent; value() alone would
        // return an invalid default colour for a missing name.
        const auto& table = f.project->externalColorTable();
        if (!table || !table->contains(name))
            return std::nullopt;
        return table->value(name);
    }

    QTemporaryDir dir;
    ProjectFixture f;
};

TEST_F(ColourTableFile, ReadsNamesWithBlanksAndSkipsOtherLines)
{
    // The text mixes CRLF, LF and a lone CR as line ends. The first Bob line ends in a blank, so
    // it counts as a full entry that the second one replaces.
    EXPECT_TRUE(f.project->loadCharacterColorTableFromFile(write("Mary Jane 1 0 0 1\r\n"
                                                                 "Three Numbers 1 0 0\n"
                                                                 "Bob 0 .5 0 \r"
                                                                 "Bob 0 0 1 1\n"
                                                                 "no numbers at all\n")));
    EXPECT_EQ(entry(QStringLiteral("Mary Jane")), QColor::fromRgbF(1, 0, 0, 1));
    EXPECT_FALSE(entry(QStringLiteral("Three Numbers")).has_value());
    // Taking the last four words as numbers regardless would have stored this line under "Three".
    EXPECT_FALSE(entry(QStringLiteral("Three")).has_value());
    EXPECT_EQ(entry(QStringLiteral("Bob")), QColor::fromRgbF(0, 0, 1, 1)) << "the later line wins";
    EXPECT_EQ(f.project->externalColorTable()->size(), 2);
}

TEST_F(ColourTableFile, AnEmptyLastNumberIsZeroAlpha)
{
    // The blank after the third number opens an empty fourth field, read as 0. Without that blank
    // the line has too few numbers and is skipped.
    f.project->loadCharacterColorTableFromFile(write("Ghost 1 0 0 \n"));
    ASSERT_TRUE(entry(QStringLiteral("Ghost")));
    EXPECT_EQ(entry(QStringLiteral("Ghost"))->alphaF(), 0.0f);
}

TEST_F(ColourTableFile, LoadingAnotherFileOnlyAddsAndReplaces)
{
    // A survives the second load, B is replaced, and a missing file leaves the table as it was.
    f.project->loadCharacterColorTableFromFile(write("A 1 0 0 1\nB 0 1 0 1\n", "one.txt"));
    f.project->loadCharacterColorTableFromFile(write("B 0 0 1 1\n", "two.txt"));
    f.project->loadCharacterColorTableFromFile(dir.filePath(QStringLiteral("missing.txt")));
    EXPECT_EQ(entry(QStringLiteral("A")), QColor::fromRgbF(1, 0, 0, 1));
    EXPECT_EQ(entry(QStringLiteral("B")), QColor::fromRgbF(0, 0, 1, 1));
}

TEST_F(ColourTableFile, WritesOneLinePerCharacterInOrder)
{
    // Zed is inserted first but has the higher order, so Al Bo must be written first. An
    // eight-digit hex starts with alpha: 0x40 is 64, and 64 / 255 = 0.250980, which goes last on
    // the line.
    for (const auto& [name, order, hex] :
         std::vector<std::tuple<const char*, double, const char*>>{{"Zed", 2, "#ff0000"}, {"Al Bo", 1, "#4000ff00"}}) {
        auto* c = f.context->insert<ZNCharacter>();
        c->setName(QString::fromLatin1(name));
        c->setOrder(order);
        c->setColorHex(QString::fromLatin1(hex));
    }
    const QString path = dir.filePath(QStringLiteral("out.text"));
    ASSERT_TRUE(f.project->saveCharacterColorTableToFile(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("Al Bo 0.000000 1.000000 0.000000 0.250980\n"
                                         "Zed 1.000000 0.000000 0.000000 1.000000\n"));
    // And reads back to the same colours.
    f.project->loadCharacterColorTableFromFile(path);
    EXPECT_EQ(entry(QStringLiteral("Zed")), QColor(255, 0, 0));
}

TEST_F(ColourTableFile, WritesOnlyTextFilesAndLeavesTheOldFileWholeOnFailure)
{
    // The target is refused for its extension, and the file must keep its contents.
    const QString project = write("precious", "movie.znproj");
    EXPECT_FALSE(f.project->saveCharacterColorTableToFile(project));
    QFile file(project);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("precious"));
    EXPECT_FALSE(f.project->saveCharacterColorTableToFile(dir.filePath(QStringLiteral("no/such/folder/t.txt"))));
}

TEST_F(ColourTableFile, WithoutAPathNothingLoadsOrSaves)
{
    EXPECT_FALSE(f.project->loadCharacterColorTable());
    EXPECT_FALSE(f.project->saveCharacterColorTable());
    // The table stays absent, not merely empty.
    EXPECT_FALSE(f.project->externalColorTable().has_value());
}

} // namespace
} // namespace zn::test
