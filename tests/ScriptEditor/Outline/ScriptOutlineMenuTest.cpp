#include "ScriptEditor/Outline/ZNScriptEditorViewController.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "MainWindow/ZNOutlineView.h"
#include "ScriptEditor/Outline/ZNScriptOutlineColumns.h"
#include "ScriptEditor/Outline/ZNTranscriptionService.h"
#include "ScriptEditor/Outline/OutlineTestSupport.h"

#include <QFrame>
#include <QMenu>
#include <QPlainTextEdit>

namespace zn::test {
namespace {

TEST(DetailPopover, TextAreaSizes)
{
    EXPECT_DOUBLE_EQ(znPopoverTextHeight(10.0, -3.0, 0.0, std::nullopt), 114.0);
    EXPECT_DOUBLE_EQ(znPopoverTextHeight(10.0, 3.0, 1.0, qint64(2)), 38.0);
    EXPECT_DOUBLE_EQ(znPopoverTextWidth(1.5), 750.0);
    EXPECT_DOUBLE_EQ(znPopoverTextWidth(std::nullopt), 600.0);
}

// Records the tasks asked for; each task fills the lines' secondary texts as told.
class FakeTranscription final : public ZNTranscriptionService {
public:
    struct Asked {
        std::vector<ObjectId> lines;
        QString from;
        QString to;
        bool overwrite = false;
    };
    class Task final : public ZNTranscriptionTask {
    public:
        Task(FakeTranscription& owner, Asked asked) : m_owner(owner), m_asked(std::move(asked)) {}
        void start(bool overwrite, std::function<void(std::optional<ZNError>)> completion) override
        {
            m_asked.overwrite = overwrite;
            m_owner.asked.push_back(m_asked);
            completion(std::nullopt);
        }

    private:
        FakeTranscription& m_owner;
        Asked m_asked;
    };
    bool canTranscript() const override { return usable; }
    std::unique_ptr<ZNTranscriptionTask> taskFor(Document&, const std::vector<ObjectId>& lines, const QString& from,
                                                 const QString& to) override
    {
        return std::make_unique<Task>(*this, Asked{lines, from, to, false});
    }
    bool usable = true;
    std::vector<Asked> asked;
};

class OutlineMenu : public OutlineTest {
protected:
    void SetUp() override
    {
        OutlineTest::SetUp();
        fr = context()->insert<ZNLanguage>();
        fr->setCode(QStringLiteral("fr"));
        fr->setName(QStringLiteral("French"));
        fr->setIsDefault(false);
        anna = character(QStringLiteral("ANNA"));
        ben = character(QStringLiteral("BEN"));
        s1 = scene(QStringLiteral("One"), 0.0);
        for (int i = 0; i < 4; ++i) {
            ZNFilmedLine* l = line(s1, 1.0 + i * 3.0, 2.0, i % 2 ? ben : anna, QStringLiteral("line %1").arg(i));
            l->updateSpokenLinesWithLanguageList({language, fr});
            lines.push_back(l);
        }
        ZNTranscriptionService::setShared(&service);
    }
    void TearDown() override
    {
        ZNTranscriptionService::setShared(nullptr);
        OutlineTest::TearDown();
    }
    void openExpanded()
    {
        open();
        view->expandAllScenes();
        drainEvents();
    }
    QModelIndex at(ManagedObject* o, ZNOutlineColumn column = ZNOutlineColumn::Script) const { return indexOf(o, column); }
    bool enabled(const char* item) const { return view->contextMenuItemEnabled(QString::fromLatin1(item)); }

    ZNLanguage* fr = nullptr;
    ZNCharacter* anna = nullptr;
    ZNCharacter* ben = nullptr;
    ZNScene* s1 = nullptr;
    std::vector<ZNFilmedLine*> lines;
    FakeTranscription service;
};

TEST_F(OutlineMenu, OneLineCommandsNeedOneClickedLine)
{
    openExpanded();
    view->prepareContextMenu(at(lines[1]));
    for (const char* item : {"splitLineMenuItem", "splitSceneMenuItem", "spotStartMenuItem", "spotEndMenuItem"})
        EXPECT_TRUE(enabled(item)) << item;
    view->prepareContextMenu(at(s1));
    for (const char* item : {"splitLineMenuItem", "splitSceneMenuItem", "spotStartMenuItem", "spotEndMenuItem", "doneMenuItem"})
        EXPECT_FALSE(enabled(item)) << item;
    selectInTree({lines[0], lines[1]});
    view->prepareContextMenu(at(lines[1])); // inside a selection of two
    EXPECT_FALSE(enabled("splitLineMenuItem"));
    EXPECT_TRUE(enabled("doneMenuItem"));
    EXPECT_EQ(view->clickedItems().size(), 2u);
    view->prepareContextMenu(at(lines[3])); // outside it: that line alone
    EXPECT_TRUE(enabled("splitLineMenuItem"));
    EXPECT_EQ(view->clickedItems(), (std::vector<ManagedObject*>{lines[3]}));
}

TEST_F(OutlineMenu, ColourTagsOnlyInTheScriptColumns)
{
    openExpanded();
    view->prepareContextMenu(at(lines[0], ZNOutlineColumn::Character));
    EXPECT_FALSE(enabled("colourTagMenuItem"));
    view->prepareContextMenu(at(lines[0], ZNOutlineColumn::Secondary));
    EXPECT_TRUE(enabled("colourTagMenuItem"));
    view->prepareContextMenu(at(s1, ZNOutlineColumn::Secondary));
    EXPECT_FALSE(enabled("colourTagMenuItem"));
    view->prepareContextMenu(at(s1, ZNOutlineColumn::Script));
    EXPECT_TRUE(enabled("colourTagMenuItem"));
}

TEST_F(OutlineMenu, TranscriptionNeedsALineAndTheSecondaryColumn)
{
    openExpanded();
    view->prepareContextMenu(at(lines[0]));
    EXPECT_TRUE(enabled("transcribeMenuItem"));
    view->prepareContextMenu(at(s1));
    EXPECT_FALSE(enabled("transcribeMenuItem"));
    view->setColumnHidden(ZNOutlineColumn::Secondary, true);
    view->prepareContextMenu(at(lines[0]));
    EXPECT_FALSE(enabled("transcribeMenuItem"));
}

TEST_F(OutlineMenu, MergingTheLastLineOfACharacterChangesNothing)
{
    openExpanded();
    view->prepareContextMenu(at(lines[3])); // BEN's last line
    QAction* merge = view->contextMenu()->findChild<QAction*>(QStringLiteral("mergeLinesMenuItem"));
    ASSERT_NE(merge, nullptr);
    merge->setEnabled(true);
    merge->trigger();
    drainEvents();
    for (ZNFilmedLine* l : lines)
        EXPECT_FALSE(l->isDeleted());
}

TEST_F(OutlineMenu, WithoutAServiceTheUserIsOfferedItsSettings)
{
    service.usable = false;
    openExpanded();
    int opened = 0;
    view->setOpenServiceSettings([&opened] { ++opened; });
    view->prepareContextMenu(at(lines[0]));
    alerts->enqueue(0); // "Config..."
    view->transcriptClickedLines();
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("Can't Transcript"));
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(service.asked.empty());
}

TEST_F(OutlineMenu, EmptySecondaryTextsStartWithoutAQuestion)
{
    openExpanded();
    lines[2]->setSecondaryScriptText(QStringLiteral("*"));
    selectInTree({lines[2], lines[0]});
    view->prepareContextMenu(at(lines[2]));
    view->transcriptClickedLines();
    drainEvents();
    EXPECT_TRUE(alerts->requests().empty());
    ASSERT_EQ(service.asked.size(), 1u);
    // In script order, from the earliest line's languages.
    EXPECT_EQ(service.asked[0].lines, (std::vector<ObjectId>{lines[0]->objectId(), lines[2]->objectId()}));
    EXPECT_EQ(service.asked[0].to, QStringLiteral("fr"));
    EXPECT_FALSE(service.asked[0].overwrite);
}

TEST_F(OutlineMenu, FilledTextsAskToSkipOrOverwrite)
{
    openExpanded();
    lines[1]->setSecondaryScriptText(QStringLiteral("déjà"));
    selectInTree({lines[0], lines[1]});
    view->prepareContextMenu(at(lines[0]));
    alerts->enqueue(1); // "Overwrite"
    view->transcriptClickedLines();
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].buttons, (QStringList{"Skip", "Overwrite", "Cancel"}));
    ASSERT_EQ(service.asked.size(), 1u);
    EXPECT_TRUE(service.asked[0].overwrite);

    alerts->enqueue(2); // "Cancel"
    view->transcriptClickedLines();
    drainEvents();
    EXPECT_EQ(service.asked.size(), 1u);

    // A line outside the selection: that line alone, once.
    view->prepareContextMenu(at(lines[3]));
    view->transcriptClickedLines();
    drainEvents();
    ASSERT_EQ(service.asked.size(), 2u);
    EXPECT_EQ(service.asked[1].lines, (std::vector<ObjectId>{lines[3]->objectId()}));
}

TEST_F(OutlineMenu, TheDetailEditorTogglesForTheSelectedLine)
{
    openExpanded();
    selectInTree({lines[1]});
    view->toggleScriptDetailEditorForSelectedItem();
    drainEvents();
    ASSERT_NE(view->lineDetailPopover(), nullptr);
    EXPECT_TRUE(view->lineDetailPopover()->isVisible());
    EXPECT_TRUE(view->detailEditorShown());
    EXPECT_EQ(view->lineDetailPopoverText()->toPlainText(), QStringLiteral("line 1"));
    EXPECT_EQ(view->lineDetailPopoverText()->width(), 600); // the project's factor of 1.2 gives 600
    view->lineDetailPopoverText()->setPlainText(QStringLiteral("changed in the popover"));
    view->toggleScriptDetailEditorForSelectedItem();
    drainEvents();
    EXPECT_FALSE(view->detailEditorShown());
    EXPECT_EQ(lines[1]->scriptText(), QStringLiteral("changed in the popover"));
}

TEST_F(OutlineMenu, DoneSelectedLinesMarksEverySelectedLine)
{
    openExpanded();
    selectInTree({lines[0], lines[2]});
    view->makeSelectedLinesDone(true);
    EXPECT_TRUE(lines[0]->isDone());
    EXPECT_TRUE(lines[2]->isDone());
    EXPECT_FALSE(lines[1]->isDone());
    view->makeSelectedLinesDone(false);
    EXPECT_FALSE(lines[0]->isDone());
}

} // namespace
} // namespace zn::test
