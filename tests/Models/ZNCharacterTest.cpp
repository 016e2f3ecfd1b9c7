/*
 * Checks how a character behaves inside a project: finding and validating names, numbering,
 * gender, colours, pinning, notifications, repair on load and export to a dictionary. Each test
 * builds its own ProjectFixture and inserts characters straight into its context, so it controls
 * names and orders exactly. The last group adds an external colour table, where the colour shown
 * comes from a file named in the project setting. Writing that file requires its path to be
 * confirmed first, and the confirmation is kept in the user defaults, outside the project.
 */
#include "Common/Utilities/ColorText.h"
#include "FakeProjectDocument.h"
#include "ModelTestSupport.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNModelSupport.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNSceneCharacterOption.h"

#include "Platform/UserDefaults.h"

#include <QTemporaryDir>

namespace zn::test {
namespace {

// Sets the name directly, without validateName(), so tests can also create names that are
// duplicate or contain line breaks.
ZNCharacter* make(ProjectFixture& f, const char* name, double order)
{
    auto* c = f.context->insert<ZNCharacter>();
    c->setName(QString::fromLatin1(name));
    c->setOrder(order);
    return c;
}

// Refining trims the ends and turns an inner line break into a space. It applies to the lookup as
// well as to the name of a new character.
TEST(ZNCharacter, FindOrCreateUsesTheRefinedName)
{
    ProjectFixture f;
    ZNCharacter* anna = make(f, "Anna", 0);
    // Starts as true so that the false expected below must have been written by the call.
    bool created = true;
    EXPECT_EQ(ZNCharacter::findOrCreateCharacterWithName(QStringLiteral("  Anna\n"), f.context.get(), &created), anna);
    EXPECT_FALSE(created);
    ZNCharacter* annaMaria =
        ZNCharacter::findOrCreateCharacterWithName(QStringLiteral("Anna\nMaria"), f.context.get(), &created);
    EXPECT_TRUE(created);
    EXPECT_EQ(annaMaria->name(), QStringLiteral("Anna Maria"));
    // No name means no character. The flag was left true by the call before, so it has to be
    // cleared on this path too.
    EXPECT_EQ(ZNCharacter::findOrCreateCharacterWithName(std::nullopt, f.context.get(), &created), nullptr);
    EXPECT_FALSE(created);
    // Letter case counts: a second character.
    EXPECT_NE(ZNCharacter::findOrCreateCharacterWithName(QStringLiteral("anna"), f.context.get()), anna);
}

TEST(ZNCharacter, NewCharacterIsOrderedAfterTheLast)
{
    ProjectFixture f;
    // In a context without characters the first order is 1, not 0.
    EXPECT_EQ(ZNCharacter::findOrCreateCharacterWithName(QStringLiteral("First"), f.context.get())->order(), 1.0);
    ProjectFixture g;
    // The highest order is inserted in the middle, so neither the last inserted character (1) nor
    // the number of characters (3) gives the expected 4 + 1 = 5.
    for (double order : {0.0, 4.0, 1.0})
        make(g, "x", order)->setName(QStringLiteral("n%1").arg(order));
    EXPECT_EQ(ZNCharacter::findOrCreateCharacterWithName(QStringLiteral("Next"), g.context.get())->order(), 5.0);
}

TEST(ZNCharacter, NameMustBeUniqueExactly)
{
    ProjectFixture f;
    ZNCharacter* anna = make(f, "Anna", 0);
    make(f, "Bob", 1);
    ZNError error;
    EXPECT_FALSE(anna->validateName(QStringLiteral("Bob"), &error));
    EXPECT_EQ(error.domain, QStringLiteral("com.oltodigital.zarnel2"));
    EXPECT_EQ(error.code, 100);
    EXPECT_EQ(error.message, QStringLiteral("Character name 'Bob' already exists. Character name should be unique."));
    // Uniqueness is case sensitive, in line with the lookup by name.
    EXPECT_TRUE(anna->validateName(QStringLiteral("bob"), &error));
    // A character's own current name is accepted, so the check must leave out the character
    // itself.
    EXPECT_TRUE(anna->validateName(QStringLiteral("Anna"), &error));
}

// A free prefix comes back unchanged; otherwise numbers are tried from 2 upwards. The call only
// proposes a name, so the test inserts each one before asking again.
TEST(ZNCharacter, FreeNameCountsOnFromTwo)
{
    ProjectFixture f;
    EXPECT_EQ(ZNCharacter::findValidNameWithPrefix(QStringLiteral("Narrator"), f.context.get()),
              QStringLiteral("Narrator"));
    make(f, "Narrator", 0);
    EXPECT_EQ(ZNCharacter::findValidNameWithPrefix(QStringLiteral("Narrator"), f.context.get()),
              QStringLiteral("Narrator 2"));
    make(f, "Narrator 2", 1);
    EXPECT_EQ(ZNCharacter::findValidNameWithPrefix(QStringLiteral("Narrator"), f.context.get()),
              QStringLiteral("Narrator 3"));
}

TEST(ZNCharacter, RenumberingSortsByOrderThenName)
{
    ProjectFixture f;
    // B is inserted before A with the same order, so keeping insertion order for ties would fail.
    // The orders 5, 5, 9 become 0, 1, 2 without gaps.
    ZNCharacter* b = make(f, "B", 5);
    ZNCharacter* a = make(f, "A", 5);
    ZNCharacter* c = make(f, "C", 9);
    ZNCharacter::rearrangeAllCharacterOrdersInContext(f.context.get());
    EXPECT_EQ(a->order(), 0.0);
    EXPECT_EQ(b->order(), 1.0);
    EXPECT_EQ(c->order(), 2.0);
}

TEST(ZNCharacter, GenderFromTheFirstLetter)
{
    ProjectFixture f;
    ZNCharacter* c = make(f, "X", 0);
    // Only the first letter decides, in either case: F gives 1, M gives 2, O gives 3. Empty or
    // other text gives 0.
    const std::vector<std::pair<QString, qint64>> cases{{QStringLiteral("Female"), 1},
                                                        {QStringLiteral("male"), 2},
                                                        {QStringLiteral("Other"), 3},
                                                        {QString(), 0},
                                                        {QStringLiteral("Xeno"), 0}};
    for (const auto& [text, gender] : cases) {
        // 7 is none of the expected results, so the 0 for unknown text must have been written and
        // not merely left in place.
        c->setGender(7);
        c->setGenderString(text);
        EXPECT_EQ(c->gender(), gender) << text.toStdString();
    }
    c->setGender(2);
    EXPECT_EQ(c->genderString(), QStringLiteral("Male"));
}

TEST(ZNCharacter, InitialColoursAreDarkAndRepeatable)
{
    QStringList first;
    QStringList second;
    for (QStringList* run : {&first, &second}) {
        // The sequence is shared by all contexts; without restarting it the second run would go on
        // from where the first stopped.
        ZNCharacter::resetInitialColourSequence();
        ProjectFixture f;
        for (int i = 0; i < 5; ++i)
            *run << *f.context->insert<ZNCharacter>()->colorHex();
    }
    EXPECT_EQ(first, second);
    // A constant colour would pass the comparison above, so at least two different ones are
    // required.
    EXPECT_GT(QSet<QString>(first.begin(), first.end()).size(), 1);
    for (const QString& hex : first) {
        const QColor c = colorFromHexadecimalValue(hex);
        EXPECT_EQ(c.alpha(), 255);
        // The brightest channel may reach half at most: 127/255 is about 0.498 and passes, 128/255
        // is about 0.502 and fails.
        EXPECT_LE(std::max({c.redF(), c.greenF(), c.blueF()}), 0.5) << hex.toStdString();
    }
}

TEST(ZNCharacter, PinningKeepsOneCharacter)
{
    ProjectFixture f;
    FakeProjectDocument document;
    f.project->setZnDocument(&document);
    ZNCharacter* a = make(f, "A", 0);
    ZNCharacter* b = make(f, "B", 1);
    a->setIsPinned(true);
    b->setIsPinned(true);
    EXPECT_FALSE(a->isPinned());
    EXPECT_TRUE(b->isPinned());
    // A is no longer pinned at this point, so unpinning it must not clear B's pin.
    a->setIsPinned(false);
    EXPECT_TRUE(b->isPinned());
    // The pin is a single uuid in the document's configuration, which is why pinning one character
    // releases the other.
    EXPECT_EQ(document.configuration.value(QStringLiteral("pinned_char_uid")).toString(), *b->uuid());
}

TEST(ZNCharacter, NotificationsGoToTheDocumentOfItsScenes)
{
    ProjectFixture f;
    FakeProjectDocument document;
    f.project->setZnDocument(&document);
    ZNCharacter* loner = make(f, "Loner", 0);
    ZNCharacter* actor = make(f, "Actor", 1);
    // Only Actor gets an option in a scene, and that scene leads to the project's document. Loner
    // has no scene, so its notification is expected without a sender.
    f.scene(0.0)->addSceneCharacterOptionForCharacterIfRequired(actor);
    NotificationRecorder recorder({QString::fromLatin1(kZNVideoOverlayShouldForceReloadNotification),
                                   QString::fromLatin1(kZNCharacterColourChnageNotification)});
    loner->showPropertyDidChange();
    actor->colorPropertyDidChange();
    // Stops the test here if the count is wrong, since the entries are indexed below.
    ASSERT_EQ(recorder.received.size(), 2u);
    EXPECT_EQ(recorder.received[0].sender, nullptr);
    EXPECT_EQ(recorder.received[1].name, QString::fromLatin1(kZNCharacterColourChnageNotification));
    EXPECT_EQ(recorder.received[1].sender, &document);
}

TEST(ZNCharacter, LoadRepairsNamesAndIdentity)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("characters.znproj"));
    {
        // The inner scope ends this project before the file is opened again, so what is checked
        // later comes from the file alone.
        ProjectFixture f;
        make(f, "Empty Name", 0);
        // A missing name is replaced by Empty Name on load. That name is already taken by the
        // character above, so this one becomes Empty Name 2.
        f.context->insert<ZNCharacter>()->setName(std::nullopt);
        ZNCharacter* broken = make(f, "Two\nLines", 2);
        broken->setUuid(std::nullopt);
        ZNError error;
        ASSERT_TRUE(f.context->saveAs(path, StoreFormat::SQLite, &error));
    }
    auto opened = ObjectContext::open(path, ZNProjectModel::sharedModel(), nullptr);
    ASSERT_TRUE(opened);
    const auto names = ZNCharacter::allCharacterNamesInContext(opened.get());
    EXPECT_EQ(names, (QSet<QString>{QStringLiteral("Empty Name"), QStringLiteral("Empty Name 2"),
                                    QStringLiteral("Two Lines")}));
    // The character saved without a uuid must have received one while loading.
    for (const ZNCharacter* c : opened->fetch<ZNCharacter>())
        EXPECT_TRUE(c->uuid().has_value());
}

TEST(ZNCharacter, UuidLookupIgnoresLetterCase)
{
    ProjectFixture f;
    ZNCharacter* c = make(f, "A", 0);
    EXPECT_EQ(ZNCharacter::characterWithUUID(c->uuid()->toLower(), f.context.get()), c);
}

TEST(ZNCharacter, IntermediateDictionaryMatchesGolden)
{
    ProjectFixture f;
    ZNCharacter* c = make(f, "Anna", 3);
    c->setColorHex(QStringLiteral("#102030"));
    c->setGender(1);
    c->setActorName(QStringLiteral("Jo"));
    c->setShow(true);
    c->setRate(1.5);
    c->setKeyTTAL(QStringLiteral("k1"));
    QJsonObject actual = asJson(c->intermediateDataInDictionary());
    // The creation time and the uuid differ on every run, so they are checked and taken out first.
    // The rest is compared as a whole, and an extra or missing key fails.
    EXPECT_TRUE(actual.take(QStringLiteral("createdAt")).isDouble());
    EXPECT_EQ(actual.take(QStringLiteral("uuid")).toString(), *c->uuid());
    EXPECT_EQ(actual, parseGolden(R"({
        "isActive": false, "color": "#102030", "name": "Anna", "shouldBeReported": false, "show": true,
        "actorName": "Jo", "talent": "", "characterDesc": "", "miscInfo": "", "gender": 1,
        "modifiedAfterSync": false, "keyTTAL": "k1", "rate": 1.5, "completionDate": null})"));
}

// A character never given the flag is shown everywhere, so its exported data says so.
TEST(ZNCharacter, IntermediateDictionaryExportsAMissingShowFlagAsShown)
{
    ProjectFixture f;
    ZNCharacter* c = make(f, "Anna", 0);
    const struct {
        std::optional<bool> stored;
        bool exported;
    } cases[] = {{std::nullopt, true}, {true, true}, {false, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.stored ? (*k.stored ? "true" : "false") : "missing");
        // Stores the optional itself, because the missing state cannot be expressed with a plain
        // bool.
        c->set(ZNCharacter::Show, k.stored);
        EXPECT_EQ(c->intermediateDataInDictionary().value(QStringLiteral("show")), QVariant(k.exported));
    }
}

// --- colour from the external table

class CharacterColourTable : public ::testing::Test {
protected:
    // Gives Anna a blue colour of her own and switches the table on with a path where no file
    // exists yet. The path is not confirmed here; a test that expects a write has to do that
    // itself.
    CharacterColourTable()
    {
        path = dir.filePath(QStringLiteral("CharacterColourTable.txt"));
        anna = make(f, "Anna", 0);
        anna->setColorHex(QStringLiteral("#0000ff"));
        f.project->setting()->setExternalCharacterColorTablePath(path);
        f.project->setting()->setUseExternalCharacterColorTable(true);
    }
    // Confirmed paths are kept in the user defaults and would outlast the test, so they are
    // removed for the next one.
    ~CharacterColourTable() override
    {
        UserDefaults::standard().removeObject(QStringLiteral("zn_confirmed_character_color_table_paths"));
    }

    // Declared before the project, so it is destroyed after it and the folder exists for the
    // project's whole lifetime.
    QTemporaryDir dir;
    QString path;
    ProjectFixture f;
    ZNCharacter* anna = nullptr;
};

TEST_F(CharacterColourTable, NameWithoutEntryShowsItsOwnColourUntilSet)
{
    EXPECT_EQ(anna->color(), QColor(0, 0, 255));
    // Has to come before setColor(), which writes the table file only for a confirmed path.
    ZNProject::confirmCharacterColorTablePath(path);
    anna->setColor(QColor(255, 0, 0));
    EXPECT_EQ(anna->colorHex(), QStringLiteral("#0000ff")) << "table mode leaves the own colour";
    EXPECT_EQ(anna->color(), QColor(255, 0, 0));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // One line per entry: the name, then red, green, blue and alpha from 0 to 1 with six decimals.
    EXPECT_EQ(file.readAll(), QByteArray("Anna 1.000000 0.000000 0.000000 1.000000\n"));
}

// The path travels with the project: a colour edit must not write a file nobody chose here.
TEST_F(CharacterColourTable, UnconfirmedPathIsNeverWritten)
{
    anna->setColor(QColor(255, 0, 0));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(anna->color(), QColor(255, 0, 0)) << "the table in memory still changes";
    // An explicit save is refused as well, so the check is not limited to colour edits.
    EXPECT_FALSE(f.project->saveCharacterColorTable());
}

TEST_F(CharacterColourTable, SettingChangeRecolours)
{
    int colourAnnounced = 0;
    const quint64 token =
        f.context->addObserver(anna, QStringLiteral("color"), [&](ManagedObject&, const QString&, ChangePhase p) {
            colourAnnounced += p == ChangePhase::Did;
        });
    // The file appears only after the table was switched on, so the setting is turned off and on
    // below to have it read.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Anna 0 1 0 1\n");
    file.close();
    f.project->setting()->setUseExternalCharacterColorTable(false);
    f.project->setting()->setUseExternalCharacterColorTable(true);
    EXPECT_EQ(anna->cachedColor(), QColor(0, 255, 0));
    // One announcement for switching off and one for switching on.
    EXPECT_EQ(colourAnnounced, 2);
    // The observer refers to a local counter, while the context belongs to the fixture and
    // outlives this function.
    f.context->removeObserver(token);
}

} // namespace
} // namespace zn::test
