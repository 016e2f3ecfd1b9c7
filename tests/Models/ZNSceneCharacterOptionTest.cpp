/*
 * Checks the entries that tie a character to a scene: how they come about, how they are counted,
 * sorted and coloured, and what they export. An entry holds its own order and altitude but takes
 * its name from the shared character. A scene makes entries on request, and loading a stored
 * project fills in those that its lines call for. The sorted names are cached by the scene, so a
 * new sort order shows after reloadCharacters.
 */
#include "ModelTestSupport.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNModelSupport.h"
#include "Models/ZNSceneCharacterOption.h"

#include <map>

namespace zn::test {
namespace {

TEST(ZNSceneCharacterOption, AddingACharacterTwiceMakesOneEntry)
{
    ProjectFixture f;
    ZNScene* scene = f.scene(0.0);
    ZNCharacter* anna = ZNCharacter::findOrCreateCharacterWithName(QStringLiteral("Anna"), f.context.get());
    // The result tells whether an entry was made: false for no character at all, true for a new
    // one, false again for one the scene already has.
    EXPECT_FALSE(scene->addSceneCharacterOptionForCharacterIfRequired(nullptr));
    EXPECT_TRUE(scene->addSceneCharacterOptionForCharacterIfRequired(anna));
    EXPECT_FALSE(scene->addSceneCharacterOptionForCharacterIfRequired(anna));
    EXPECT_EQ(scene->characterOption().size(), 1u);
    EXPECT_TRUE(scene->containsCharacterOptionForCharacter(anna));
}

// Lines share characters, one character has its entry already and one line has none.
TEST(ZNSceneCharacterOption, WakingGivesEachCharacterOfASceneOneEntry)
{
    ProjectFixture f;
    ZNScene* scene = f.scene(0.0);
    ZNScene* other = f.scene(50.0);
    // Looking up before creating makes both uses of "Bob" the same character, which is what puts
    // duplicates among the lines.
    auto character = [&f](const char* name) {
        return ZNCharacter::findOrCreateCharacterWithName(QString::fromLatin1(name), f.context.get());
    };
    ZNCharacter* anna = character("Anna");
    const std::vector<std::pair<ZNScene*, ZNCharacter*>> lines{{scene, anna},
                                                               {scene, character("Bob")},
                                                               {scene, anna},
                                                               {scene, nullptr},
                                                               {scene, character("Bob")},
                                                               {scene, character("Carl")},
                                                               {other, character("Dora")}};
    double start = 1.0;
    // The start grows with each line, from 2 to 8, and the line of the other scene gets 50 on top,
    // so it lies at 58.
    for (const auto& [s, c] : lines)
        f.line(s, (s == scene ? 0.0 : 50.0) + (start += 1.0), 0.5)->setCharacter(c);
    for (ZNScene* s : {scene, other}) {
        for (ZNSceneCharacterOption* option : s->characterOption()) {
            // Entries of everyone but Anna are deleted, so those found for Bob, Carl and Dora
            // after reopening must have been made while loading.
            if (option->character() != anna) {
                ASSERT_TRUE(f.context->deleteObject(option, nullptr));
            }
        }
    }
    scene->addSceneCharacterOptionForCharacterIfRequired(anna);

    auto opened = f.reopened();
    ASSERT_TRUE(opened);
    // Scenes are keyed by start, as pointers from the first context mean nothing in the second.
    // Names are kept in a list and not in a set, so a doubled entry would show up as a repeated
    // name.
    std::map<double, QStringList> entries;
    for (const ZNScene* s : opened->fetch<ZNScene>()) {
        QStringList& names = entries[s->start().value_or(-1)];
        for (const ZNSceneCharacterOption* option : s->characterOption())
            names << option->character()->name().value_or(QString());
        // Sorted because the order of entries made on loading is not what is tested here.
        names.sort();
    }
    EXPECT_EQ(entries, (std::map<double, QStringList>{{0.0, {"Anna", "Bob", "Carl"}}, {50.0, {"Dora"}}}));
}

TEST(ZNSceneCharacterOption, EntryWithoutLinesIsShownDisabled)
{
    ProjectFixture f;
    ZNScene* scene = f.scene(0.0);
    ZNCharacter* anna = ZNCharacter::findOrCreateCharacterWithName(QStringLiteral("Anna"), f.context.get());
    scene->addSceneCharacterOptionForCharacterIfRequired(anna);
    ZNSceneCharacterOption* option = scene->characterOption().front();
    EXPECT_EQ(option->numberOfLines(), 0);
    EXPECT_EQ(option->color(), znDisabledControlTextColor());
    // The same option object is asked again without a reload, so both the count and the colour
    // have to follow the scene's current lines.
    ZNFilmedLine* line = f.line(scene, 1.0, 1.0);
    line->setCharacter(anna);
    f.line(f.scene(50.0), 51.0, 1.0)->setCharacter(anna); // another scene's line does not count
    EXPECT_EQ(option->numberOfLines(), 1);
    EXPECT_EQ(option->color(), znControlTextColor());

    // Deletes the character's lines in this scene and leaves the entry, which drops back to zero
    // lines.
    scene->removeLinesOfCharacter(anna);
    EXPECT_TRUE(line->isDeleted());
    EXPECT_EQ(option->numberOfLines(), 0);
    EXPECT_FALSE(option->isDeleted()) << "the caller removes the entry";
}

TEST(ZNSceneCharacterOption, RenamingThroughAnEntryRenamesTheCharacter)
{
    ProjectFixture f;
    ZNCharacter* anna = ZNCharacter::findOrCreateCharacterWithName(QStringLiteral("Anna"), f.context.get());
    ZNScene* a = f.scene(0.0);
    ZNScene* b = f.scene(10.0);
    a->addSceneCharacterOptionForCharacterIfRequired(anna);
    b->addSceneCharacterOptionForCharacterIfRequired(anna);
    // The new name goes to the character behind the entry, so the second scene sees it although
    // its own entry was not touched.
    a->characterOption().front()->setName(QStringLiteral("Annie"));
    EXPECT_EQ(b->sortedSceneCharacterNames(), QStringList{QStringLiteral("Annie")});
}

// Stored orders 5, 1, 9 export as ranks 1, 0, 2; the sort order may be replaced by the editor.
TEST(ZNSceneCharacterOption, EntriesSortByOrderAndExportTheirRank)
{
    ProjectFixture f;
    ZNScene* scene = f.scene(0.0);
    // Eve, with order 5, goes in first and Bob, with order 1, second, so neither insertion order
    // nor the stored number would pass as the exported rank.
    const std::vector<std::pair<const char*, double>> entries{{"Eve", 5.0}, {"Bob", 1.0}, {"Zoe", 9.0}};
    for (const auto& [name, order] : entries) {
        auto* option = f.context->insert<ZNSceneCharacterOption>();
        option->setScene(scene);
        option->setCharacter(ZNCharacter::findOrCreateCharacterWithName(QString::fromLatin1(name), f.context.get()));
        option->setOrder(order);
    }
    EXPECT_EQ(scene->sortedSceneCharacterNames(),
              (QStringList{QStringLiteral("Bob"), QStringLiteral("Eve"), QStringLiteral("Zoe")}));
    QStringList exported;
    for (const QVariant& v : scene->intermediateDataInDictionary().value(QStringLiteral("characters")).toList()) {
        const QVariantMap m = v.toMap();
        exported << QStringLiteral("%1=%2")
                        .arg(m.value(QStringLiteral("character")).toString())
                        .arg(m.value(QStringLiteral("order")).toInt());
    }
    EXPECT_EQ(exported, (QStringList{QStringLiteral("Bob=0"), QStringLiteral("Eve=1"), QStringLiteral("Zoe=2")}));

    // Sorts by name, descending. Setting it on the project does not clear the list a scene has
    // already built, so each scene has to be told to reload.
    f.project->setSceneCharacterSortDescriptors({SortDescriptor{QStringLiteral("character.name"), false, {}}});
    EXPECT_EQ(scene->sortedSceneCharacterNames().front(), QStringLiteral("Bob")) << "cached until reloaded";
    scene->reloadCharacters();
    EXPECT_EQ(scene->sortedSceneCharacterNames(),
              (QStringList{QStringLiteral("Zoe"), QStringLiteral("Eve"), QStringLiteral("Bob")}));
}

TEST(ZNSceneCharacterOption, DictionaryRoundsAltitudeHalvesAwayFromZero)
{
    ProjectFixture f;
    auto* option = f.context->insert<ZNSceneCharacterOption>();
    // An entry without a character exports an empty name. It has no "order" key either: the rank
    // is known to the scene, which adds it when it exports its list.
    EXPECT_EQ(asJson(option->intermediateDataInDictionary()), parseGolden(R"({"altitude": 0, "character": ""})"));
    // Rounding halves to the even neighbour would turn 2.5 into 2 and -2.5 into -2, so these two
    // values tell the rules apart.
    for (const auto& [stored, exported] : std::vector<std::pair<double, double>>{{2.5, 3}, {-2.5, -3}, {2.4, 2}}) {
        option->setAltitude(stored);
        EXPECT_EQ(option->intermediateDataInDictionary().value(QStringLiteral("altitude")).toDouble(), exported)
            << stored;
    }
}

TEST(ZNSceneCharacterOption, UnknownKeysAnswerNothing)
{
    ProjectFixture f;
    auto* option = f.context->insert<ZNSceneCharacterOption>();
    // An unknown key gives an invalid QVariant, which callers can test for, and not an error.
    EXPECT_FALSE(option->value(QStringLiteral("startTimeCode")).isValid());
}

} // namespace
} // namespace zn::test
