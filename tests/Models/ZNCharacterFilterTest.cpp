#include "FakeProjectDocument.h"
#include "ModelTestSupport.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNModelNotifications.h"
#include "Platform/ObjectGraph/ZNUndoStep.h"

#include <thread>

namespace zn::test {
namespace {

class CharacterFilter : public ::testing::Test {
protected:
    CharacterFilter()
    {
        f.project->setZnDocument(&document);
        for (const char* name : {"D", "A", "C", "B"}) {
            auto* c = f.context->insert<ZNCharacter>();
            c->setName(QString::fromLatin1(name));
            c->setOrder(double(name[0] - 'A')); // by order: A, B, C, D
            characters.push_back(c);
        }
        drainEvents();
    }
    ZNCharacter* named(char n) const
    {
        for (ZNCharacter* c : characters)
            if (c->name() == QString(QLatin1Char(n)))
                return c;
        return nullptr;
    }
    ZNFilmedLine* lineOf(ZNScene* scene, double start, char who)
    {
        ZNFilmedLine* l = f.line(scene, start, 1.0);
        l->setCharacter(named(who));
        return l;
    }

    // The uuids of the filtered lines a task's copy holds, the copy made on the main thread or on
    // a thread of its own, as a task's is.
    std::vector<QString> filteredLinesOfCopy(bool onTaskThread)
    {
        std::unique_ptr<ObjectContext> copy = f.context->createChildContext();
        std::vector<QString> uuids;
        const auto read = [&] {
            ZNProject* project = ZNProject::projectInManagedObjectContext(copy.get());
            if (!project)
                return;
            for (ZNFilmedLine* line : project->sortedFilmedLines())
                uuids.push_back(line->uuid().value_or(QString()));
            copy.reset(); // the task's copy goes with the task
        };
        if (onTaskThread)
            std::thread(read).join();
        else
            read();
        return uuids;
    }

    ProjectFixture f;
    FakeProjectDocument document;
    std::vector<ZNCharacter*> characters;
};

TEST(ZNCharacterFilterEmpty, ShowAllIsTheOnlyItemWithoutCharacters)
{
    ProjectFixture f;
    EXPECT_EQ(f.project->characterFilterItems(), QStringList{QStringLiteral("* Show All")});
    EXPECT_TRUE(f.project->characterFilterItemsIncludingShowAll(false).isEmpty());
}

TEST_F(CharacterFilter, SelectingPositionsMarksThoseCharacters)
{
    NotificationRecorder recorder({QString::fromLatin1(kZNCharacterFilterChangeNotification)});
    f.project->setIndexesOfFilteredCharacters(std::set<qsizetype>{0, 2, 17});
    EXPECT_TRUE(f.project->isCharacterFilteringActive());
    EXPECT_EQ(f.project->indexesOfFilteredCharacters(), (std::set<qsizetype>{0, 2}));
    for (char n : {'A', 'B', 'C', 'D'})
        EXPECT_EQ(named(n)->isFiltered().value_or(false), n == 'A' || n == 'C') << n;
    EXPECT_FALSE(named('B')->characterEnabled());
    EXPECT_TRUE(named('C')->characterEnabled());
    ASSERT_EQ(recorder.received.size(), 1u);
    EXPECT_EQ(recorder.received[0].sender, &document);
    EXPECT_EQ(f.project->characterFilterItems(),
              (QStringList{QStringLiteral("* Show All"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                           QStringLiteral("D")}));
}

TEST_F(CharacterFilter, SelectionFollowsANewSortOrder)
{
    f.project->setIndexesOfFilteredCharacters(std::set<qsizetype>{0}); // A
    f.project->setCharacterFilterSortDescriptors({SortDescriptor::by(ZNCharacter::Name, false)});
    EXPECT_EQ(f.project->indexesOfFilteredCharacters(), (std::set<qsizetype>{3}));
}

TEST_F(CharacterFilter, EmptySetKeepsAnInactiveSelectionAndNoneClearsEveryFlag)
{
    f.project->setIndexesOfFilteredCharacters(std::set<qsizetype>{1});
    f.project->setIndexesOfFilteredCharacters(std::set<qsizetype>{});
    EXPECT_FALSE(f.project->isCharacterFilteringActive());
    ASSERT_TRUE(f.project->filteredCharacters().has_value());
    EXPECT_FALSE(named('B')->isFiltered().value_or(false));

    named('D')->setIsFiltered(true); // a flag set behind the filter's back
    f.project->setIndexesOfFilteredCharacters(std::nullopt);
    EXPECT_FALSE(f.project->filteredCharacters().has_value());
    for (const ZNCharacter* c : characters)
        EXPECT_EQ(c->isFiltered(), false);
}

TEST_F(CharacterFilter, IdentityNotNameDecides)
{
    auto* twin = f.context->insert<ZNCharacter>();
    twin->setName(QStringLiteral("A"));
    twin->setOrder(10);
    f.project->setIndexesOfFilteredCharacters(std::set<qsizetype>{0});
    EXPECT_TRUE(f.project->isFilteringByCharacter(named('A')));
    EXPECT_FALSE(f.project->isFilteringByCharacter(twin));
}

TEST_F(CharacterFilter, ClosingDocumentEmptiesTheLists)
{
    f.project->setIsDocumentClosing(true);
    EXPECT_TRUE(f.project->characterFilterItems().isEmpty());
    EXPECT_FALSE(f.project->indexesOfFilteredCharacters().has_value());
}

TEST_F(CharacterFilter, FilterChangesAreNotUndoable)
{
    f.undo->removeAllActions();
    f.project->setIndexesOfFilteredCharacters(std::set<qsizetype>{1});
    drainEvents();
    EXPECT_FALSE(f.undo->canUndo());
}

TEST_F(CharacterFilter, StoredFlagsRebuildTheFilterAndLinesFollowIt)
{
    named('C')->setIsFiltered(true);
    EXPECT_FALSE(f.project->isCharacterFilteringActive()) << "until the editor initialises it";
    f.project->initializeFilteredCharacters();
    EXPECT_TRUE(f.project->isFilteringByCharacter(named('C')));

    ZNScene* scene = f.scene(0.0);
    ZNFilmedLine* cLine = f.line(scene, 1.0, 1.0);
    cLine->setCharacter(named('C'));
    ZNFilmedLine* dLine = f.line(scene, 2.0, 1.0);
    dLine->setCharacter(named('D'));
    for (ZNFilmedLine* l : {cLine, dLine})
        l->updateFilteredIn();
    EXPECT_EQ(f.project->sortedFilmedLines(), std::vector<ZNFilmedLine*>{cLine});
}

// A filter change writes no line: every line there is works its flag out when next asked, as
// if the editor had updated each one, and keeps it until the next change.
TEST_F(CharacterFilter, LinesFollowEachChangeOfTheFilterWithoutWritingTheirFlags)
{
    ZNScene* scene = f.scene(0.0);
    ZNFilmedLine* cLine = lineOf(scene, 1.0, 'C');
    ZNFilmedLine* dLine = lineOf(scene, 2.0, 'D');
    ZNFilmedLine* nobody = f.line(scene, 3.0, 1.0);
    const std::vector<ZNFilmedLine*> all{cLine, dLine, nobody};
    drainEvents();

    f.project->setIndexesOfFilteredCharacters(std::set<qsizetype>{2}); // C
    EXPECT_EQ(f.project->sortedFilmedLines(), std::vector<ZNFilmedLine*>{cLine});
    EXPECT_EQ(scene->characterFilterEnabledSortedFilmedLines(), std::vector<ZNFilmedLine*>{cLine});
    for (const ZNFilmedLine* l : all)
        EXPECT_EQ(l->filteredIn(), std::nullopt) << "no line is written";

    // A line made since keeps its own flag (absent: shown) until the next change; a line
    // given another character keeps the answer of the change.
    ZNFilmedLine* later = lineOf(scene, 4.0, 'D');
    dLine->setCharacter(named('C'));
    f.project->reloadFilmedLines();
    EXPECT_EQ(f.project->sortedFilmedLines(), (std::vector<ZNFilmedLine*>{cLine, later}));

    f.project->setIndexesOfFilteredCharacters(std::set<qsizetype>{3}); // D
    EXPECT_EQ(f.project->sortedFilmedLines(), std::vector<ZNFilmedLine*>{later});
    f.project->setIndexesOfFilteredCharacters(std::nullopt);
    EXPECT_EQ(f.project->sortedFilmedLines(), (std::vector<ZNFilmedLine*>{cLine, dLine, nobody, later}));
}

// The flags the file holds: stored on request, as the editor's updates would have left them, and
// read back as the lines' answers until the filter changes again.
TEST_F(CharacterFilter, StoredFlagsAreWhatTheLinesAnswerAndSurviveAReopening)
{
    ZNScene* scene = f.scene(0.0);
    ZNFilmedLine* cLine = lineOf(scene, 1.0, 'C');
    ZNFilmedLine* dLine = lineOf(scene, 2.0, 'D');
    ZNFilmedLine* later = f.line(scene, 3.0, 1.0);
    f.project->storeFilteredInOfLines();
    EXPECT_EQ(later->filteredIn(), std::nullopt) << "a line no filter change has seen keeps its flag";

    f.project->setIndexesOfFilteredCharacters(std::set<qsizetype>{2}); // C
    drainEvents();
    f.undo->removeAllActions();
    f.project->storeFilteredInOfLines();
    EXPECT_EQ(cLine->filteredIn(), true);
    EXPECT_EQ(dLine->filteredIn(), false);
    EXPECT_EQ(later->filteredIn(), false);
    EXPECT_FALSE(f.undo->canUndo()) << "nothing to undo";

    const std::unique_ptr<ObjectContext> opened = f.reopened();
    ZNProject* project = ZNProject::projectInManagedObjectContext(opened.get());
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(project->sortedFilmedLines().size(), 1u);
    EXPECT_EQ(project->sortedFilmedLines().front()->uuid(), cLine->uuid());
    project->initializeFilteredCharacters();
    ASSERT_EQ(project->sortedFilmedLines().size(), 1u);
    ASSERT_TRUE(project->filteredCharacters().has_value());
    EXPECT_EQ(project->filteredCharacters()->front()->name(), QStringLiteral("C"));
}

// A task reads a copy of the graph, whose project has no filter of its own: the copy's lines keep
// what the originals answered, whether the copy is made on the main thread or on the task's, and
// after each change of the filter. Taking the copy leaves the project as saved.
TEST_F(CharacterFilter, ATasksCopySeesTheFilteredLines)
{
    ZNScene* scene = f.scene(0.0);
    ZNFilmedLine* cLine = lineOf(scene, 1.0, 'C');
    ZNFilmedLine* dLine = lineOf(scene, 2.0, 'D');
    f.context->treatChangesAsSaved();

    const QString c = cLine->uuid().value_or(QString());
    const QString d = dLine->uuid().value_or(QString());
    ASSERT_FALSE(c.isEmpty() || d.isEmpty() || c == d);
    for (const bool onTaskThread : {false, true}) {
        SCOPED_TRACE(onTaskThread ? "made on the task's thread" : "made on the main thread");
        f.project->setIndexesOfFilteredCharacters(std::set<qsizetype>{3}); // D
        drainEvents();
        EXPECT_EQ(filteredLinesOfCopy(onTaskThread), std::vector<QString>{d});
        f.project->setIndexesOfFilteredCharacters(std::set<qsizetype>{2}); // C
        drainEvents();
        EXPECT_EQ(filteredLinesOfCopy(onTaskThread), std::vector<QString>{c});
        f.project->setIndexesOfFilteredCharacters(std::nullopt);
        drainEvents();
        EXPECT_EQ(filteredLinesOfCopy(onTaskThread), (std::vector<QString>{c, d}));
        EXPECT_FALSE(f.context->hasChanges());
    }
}

// A line deleted when the filter changed missed the flags written for the copies since; brought
// back by undo, the next copy still sees it as the filter has it.
TEST_F(CharacterFilter, ATasksCopySeesALineBroughtBackByUndoAsTheFilterHasIt)
{
    ZNScene* scene = f.scene(0.0);
    ZNFilmedLine* cLine = lineOf(scene, 1.0, 'C');
    ZNFilmedLine* dLine = lineOf(scene, 2.0, 'D');
    const QString c = cLine->uuid().value_or(QString());
    const QString d = dLine->uuid().value_or(QString());
    f.project->setIndexesOfFilteredCharacters(std::set<qsizetype>{3}); // D
    drainEvents();
    EXPECT_EQ(filteredLinesOfCopy(true), std::vector<QString>{d});

    {
        ZNUndoStep step(f.context.get(), QStringLiteral("Delete"));
        ZNError error;
        ASSERT_TRUE(f.context->deleteObject(dLine, &error)) << error.message.toStdString();
    }
    drainEvents();
    f.project->setIndexesOfFilteredCharacters(std::set<qsizetype>{2}); // C
    drainEvents();
    EXPECT_EQ(filteredLinesOfCopy(true), std::vector<QString>{c});

    f.undo->undo();
    drainEvents();
    ASSERT_FALSE(dLine->isDeleted());
    f.project->reloadFilmedLines();
    EXPECT_EQ(f.project->sortedFilmedLines(), std::vector<ZNFilmedLine*>{cLine});
    EXPECT_EQ(filteredLinesOfCopy(true), std::vector<QString>{c});
}

} // namespace
} // namespace zn::test
