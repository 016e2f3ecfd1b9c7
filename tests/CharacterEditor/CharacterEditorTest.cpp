/*
 * Checks the character list, scene cast list, filter, menus and popover of the character editor.
 * The first tests call free functions for names and menu rules directly. The fixture tests create
 * scenes, characters and lines, then call open() to put a real view controller on top of the
 * script edit controller. They act through the editor, its table models or its menu, and read
 * results back from the model objects, the arranged lists, the queued alerts and the undo stack.
 * Some updates arrive through the event loop, so drainEvents() often stands between an action and
 * its check.
 */
#include "CharacterEditor/ZNCharacterEditorViewController.h"

#include "Models/ZNLineNotifications.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Platform/ObjectGraph/ZNUndoStep.h"
#include "ScriptEditor/ScriptEditTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QWindow>

#include <set>

namespace zn::test {
namespace {

// Being combined depends on a separator being present, not on how many names come out. "ANNA/"
// gives one part and " / , " gives none, yet both count as combined. Parts are trimmed, empty ones
// are dropped, and slash and comma can be mixed in one name.
TEST(CharacterNames, SplitParts)
{
    struct Case {
        const char* name;
        QStringList parts;
        bool combined;
    };
    const Case cases[] = {
        {"ANNA/BEN", {QStringLiteral("ANNA"), QStringLiteral("BEN")}, true},
        {"ANNA, BEN , CARL", {QStringLiteral("ANNA"), QStringLiteral("BEN"), QStringLiteral("CARL")}, true},
        {"ANNA/", {QStringLiteral("ANNA")}, true}, // combined for the menu, no split
        {"ANNA", {QStringLiteral("ANNA")}, false},
        {" / , ", {}, true},
        {"A/B,C", {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, true},
    };
    // The raw name is streamed into each failure message, because the loop would otherwise not
    // tell which row failed.
    for (const Case& c : cases) {
        EXPECT_EQ(znSplitCharacterNames(QString::fromUtf8(c.name)), c.parts) << c.name;
        EXPECT_EQ(znIsCombinedCharacterName(QString::fromUtf8(c.name)), c.combined) << c.name;
    }
}

// The typed text may sit anywhere in the name, so "ann" finds "Joanna". A dot matches only a dot.
// An empty search matches every name, which is what lets a cleared search field bring the whole
// list back.
TEST(CharacterNames, SearchIsAFixedStringIgnoringCase)
{
    EXPECT_TRUE(znCharacterNameMatches(QStringLiteral("Joanna"), QStringLiteral("ann")));
    EXPECT_TRUE(znCharacterNameMatches(QStringLiteral("ANNE"), QStringLiteral("ann")));
    EXPECT_FALSE(znCharacterNameMatches(QStringLiteral("Jo"), QStringLiteral("ann")));
    EXPECT_FALSE(znCharacterNameMatches(QStringLiteral("ANNE"), QStringLiteral("a.n"))); // no pattern
    EXPECT_TRUE(znCharacterNameMatches(QStringLiteral("A.N"), QStringLiteral("a.n")));
    EXPECT_TRUE(znCharacterNameMatches(QStringLiteral("anyone"), QString()));
}

TEST(CharacterMenu, RulesByTag)
{
    // The two base states differ only in their context, so a row whose inAll and inScene differ
    // shows a rule that depends on which table the menu was opened over.
    ZNCharacterMenuState all;
    all.context = ZNCharacterMenuContext::AllCharacters;
    ZNCharacterMenuState scene = all;
    scene.context = ZNCharacterMenuContext::SceneCharacters;
    // The set function switches on just the flags a row is about. Whatever it does not touch keeps
    // its default, so a row with an empty function tests the rule with no condition met.
    struct Case {
        int tag;
        std::function<void(ZNCharacterMenuState&)> set;
        bool inAll;
        bool inScene;
    };
    // Where a rule needs two flags, a second row leaves one out to show that both count: tag 3 is
    // on with listHasRows and canShowAll, and off with canShowAll alone. Tags 12, 13, 15 and 16
    // are on in the scene context with nothing set. Tag 99 stands for a tag without a rule and is
    // enabled in both contexts.
    const Case cases[] = {
        {1, [](auto& s) { s.rowClicked = true; }, false, true}, // rename needs a single character in the list
        {1,
         [](auto& s) {
             s.rowClicked = true;
             s.singleCharacterSelected = true;
         },
         true, true},
        {2, [](auto& s) { s.rowClicked = true; }, true, true},
        {2, [](auto&) {}, false, false},
        {3,
         [](auto& s) {
             s.listHasRows = true;
             s.canShowAll = true;
         },
         true, true},
        {3, [](auto& s) { s.canShowAll = true; }, false, false},
        {4,
         [](auto& s) {
             s.listHasRows = true;
             s.canHideAll = true;
         },
         true, true},
        {4, [](auto& s) { s.listHasRows = true; }, false, false},
        {5,
         [](auto& s) {
             s.rowClicked = true;
             s.canShowOnlyThis = true;
         },
         true, true},
        {5, [](auto& s) { s.canShowOnlyThis = true; }, false, false},
        {6, [](auto& s) { s.rowClicked = true; }, true, true},
        {6, [](auto&) {}, false, false},
        {10, [](auto& s) { s.listHasRows = true; }, true, true},
        {10, [](auto&) {}, false, false},
        {11, [](auto& s) { s.canSelectFirstUndoneLine = true; }, true, true},
        {11, [](auto&) {}, false, false},
        {12, [](auto&) {}, false, true},
        {13, [](auto& s) { s.clickedIsCombined = true; }, true, true},
        {13, [](auto&) {}, false, true},
        {14, [](auto& s) { s.combinedCharactersExist = true; }, true, true},
        {14, [](auto&) {}, false, false},
        {15, [](auto& s) { s.severalToMerge = true; }, true, true},
        {15, [](auto&) {}, false, true},
        {16, [](auto& s) { s.linesWithoutCharacter = true; }, true, true},
        {16, [](auto&) {}, false, true},
        {99, [](auto&) {}, true, true},
    };
    for (const Case& c : cases) {
        // Fresh copies for each row keep flags set by one row from leaking into the next.
        ZNCharacterMenuState a = all;
        ZNCharacterMenuState s = scene;
        c.set(a);
        c.set(s);
        EXPECT_EQ(znCharacterMenuItemEnabled(c.tag, a), c.inAll) << "tag " << c.tag;
        EXPECT_EQ(znCharacterMenuItemEnabled(c.tag, s), c.inScene) << "tag " << c.tag;
    }
    // The table has tag 2 disabled in both contexts when no flag is set, so the true here can come
    // only from the context being left unset.
    EXPECT_TRUE(znCharacterMenuItemEnabled(2, ZNCharacterMenuState{})); // no context: the action rule
}

// Fixture for the tests that need a live editor. The editor pointer is empty until open() runs, so
// a test can fill the document first and then open the editor on finished data, or change defaults
// beforehand.
class CharacterEditor : public ScriptEditTest {
protected:
    // The editor was handed a raw pointer to the controller, so it is destroyed before the base
    // fixture takes down its own objects.
    void TearDown() override
    {
        editor.reset();
        ScriptEditTest::TearDown();
    }
    // start() has to come first, since the controller it provides is passed on below. The view
    // gets a size and is shown so that cells have real positions, which the right click test
    // relies on. The final drain lets queued work from opening finish before a test begins to
    // count or compare.
    ZNCharacterEditorViewController& open()
    {
        start();
        editor = std::make_unique<ZNCharacterEditorViewController>(defaults);
        editor->view()->resize(700, 600);
        editor->setScriptEditController(controller.get());
        editor->view()->show();
        drainEvents();
        return *editor;
    }
    // Names come in the order the list currently shows them, after sorting and searching. A
    // character without a name appears as an empty string instead of being skipped.
    QStringList listedNames() const
    {
        QStringList names;
        for (ManagedObject* o : controller->allCharacterArrayController().arrangedObjects())
            names.append(static_cast<ZNCharacter*>(o)->name().value_or(QString()));
        return names;
    }
    // The row is looked up at each call because sorting, searching and renaming can move a
    // character. For a character that is not listed the result equals the number of rows, which is
    // one past the last valid row.
    int rowOf(ZNCharacter* c) const
    {
        const auto& arranged = controller->allCharacterArrayController().arrangedObjects();
        return int(std::find(arranged.begin(), arranged.end(), c) - arranged.begin());
    }
    // Replaces the selection through the controller's selection model, with no mouse or view
    // involved. The Rows flag widens each index to all its columns, so a selected character is
    // selected as a whole row.
    void selectCharacters(const std::vector<ZNCharacter*>& characters)
    {
        QItemSelectionModel& selection = controller->allCharacterArrayController().selection();
        selection.clearSelection();
        for (ZNCharacter* c : characters)
            selection.select(controller->allCharacterArrayController().index(rowOf(c)),
                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    std::unique_ptr<ZNCharacterEditorViewController> editor;
};

TEST_F(CharacterEditor, DefaultColumns)
{
    open();
    QTableView* all = editor->allCharacterTableView();
    const auto& columns = znAllCharacterColumns();
    QStringList shown;
    QStringList hidden;
    // A column with an empty title goes into neither list, so the expectations below cover the
    // titled columns only, in table order.
    for (int c = 0; c < int(columns.size()); ++c)
        if (*columns[std::size_t(c)].title)
            (all->isColumnHidden(c) ? hidden : shown).append(QString::fromLatin1(columns[std::size_t(c)].title));
    EXPECT_EQ(shown, (QStringList{"Gender", "Actor", "Description", "Talent", "Misc.", "Letters", "Words", "FN",
                                  "Progress", "Progress (50*)", "Lines (50*)"}));
    EXPECT_EQ(hidden, (QStringList{"Pin", "Words remaining", "Progress (Words)", "Done lines", "Remaining lines",
                                   "Script Lines"}));
    QTableView* scene = editor->sceneCharacterTableView();
    QStringList sceneShown;
    const auto& sceneColumns = znSceneCharacterColumns();
    for (int c = 0; c < int(sceneColumns.size()); ++c)
        if (*sceneColumns[std::size_t(c)].title && !scene->isColumnHidden(c))
            sceneShown.append(QString::fromLatin1(sceneColumns[std::size_t(c)].title));
    EXPECT_EQ(sceneShown, (QStringList{"Actor", "Altitude"}));

    // Hiding one keeps every other column as it was, also in a new editor.
    editor->setAllCharacterColumnVisible(int(ZNAllCharacterColumn::Actor), false);
    // The old editor is destroyed before the next one opens, so the hidden Actor column can only
    // come from the stored defaults. Gender and Pin are checked too: storing one choice must
    // neither hide a column shown by default nor reveal one hidden by default.
    editor.reset();
    open();
    EXPECT_TRUE(editor->allCharacterTableView()->isColumnHidden(int(ZNAllCharacterColumn::Actor)));
    EXPECT_FALSE(editor->allCharacterTableView()->isColumnHidden(int(ZNAllCharacterColumn::Gender)));
    EXPECT_TRUE(editor->allCharacterTableView()->isColumnHidden(int(ZNAllCharacterColumn::Pin)));
}

TEST_F(CharacterEditor, TheSceneTableKeepsItsColumnsAsTheCastChanges)
{
    ZNScene* s = scene(QStringLiteral("S"), 0.0);
    ZNScene* t = scene(QStringLiteral("T"), 100.0);
    ZNFilmedLine* l = line(s, 1.0, 1.0, character(QStringLiteral("A")));
    ZNFilmedLine* m = line(t, 101.0, 1.0, character(QStringLiteral("B")));
    line(t, 103.0, 1.0, character(QStringLiteral("C")));
    open();
    QTableView* table = editor->sceneCharacterTableView();
    // The reference is taken with nothing selected yet, and every later selection is compared with
    // it.
    std::vector<bool> before;
    for (int c = 0; c < table->model()->columnCount(); ++c)
        before.push_back(table->isColumnHidden(c));
    // The steps go from the cast of one scene to that of another, to no selection at all (the null
    // entry), back to the first, and then to a scene itself, which has two characters. Each step
    // can refill the table, and a refill must not reset which columns are hidden.
    for (ManagedObject* o : std::vector<ManagedObject*>{l, m, nullptr, l, t}) {
        selectInTree(o ? std::vector<ManagedObject*>{o} : std::vector<ManagedObject*>{});
        drainEvents();
        for (int c = 0; c < table->model()->columnCount(); ++c)
            EXPECT_EQ(table->isColumnHidden(c), before[std::size_t(c)]) << c;
    }
}

TEST_F(CharacterEditor, ASelectedRowStaysWholeWhenTheListIsRearranged)
{
    // B is created before A, so that the first ascending sort has to move the selected row.
    ZNCharacter* b = character(QStringLiteral("B"));
    character(QStringLiteral("A"));
    open();
    selectCharacters({b});
    const int columns = controller->allCharacterArrayController().columnCount();
    // One selected index per column is the starting point. If it did not hold here, the same check
    // after the sort would prove nothing.
    ASSERT_EQ(controller->allCharacterArrayController().selection().selectedIndexes().size(), columns);
    editor->nameHeaderClicked(); // B moves to the second row
    const QModelIndexList selected = controller->allCharacterArrayController().selection().selectedIndexes();
    EXPECT_EQ(selected.size(), columns);
    for (const QModelIndex& index : selected)
        EXPECT_EQ(index.row(), rowOf(b));
    // The total could be right even if one column were selected twice and another lost, so the
    // distinct columns are counted as well.
    std::set<int> seen;
    for (const QModelIndex& index : selected)
        seen.insert(index.column());
    EXPECT_EQ(int(seen.size()), columns);
}

// Clicks run through ascending, descending and stored order, and the fourth click starts again at
// ascending. Each click posts one order notification, including the one that returns to stored
// order, hence four posts.
TEST_F(CharacterEditor, TheNameHeaderCyclesAscendingDescendingStored)
{
    character(QStringLiteral("BEN"));
    character(QStringLiteral("ANNA"));
    character(QStringLiteral("CARL"));
    open();
    int posts = 0;
    // The observer writes to posts by reference. It is declared after the counter, so it is
    // destroyed before it.
    ScopedObserver counting(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kZNCharacterOrderChnageNotification), document->notificationObject(),
        [&posts](const Notification&) { ++posts; }));
    // The stored order is read from the list before any click, so the third click is compared with
    // what was really there.
    const QStringList stored = listedNames();
    editor->nameHeaderClicked();
    EXPECT_EQ(listedNames(), (QStringList{"ANNA", "BEN", "CARL"}));
    editor->nameHeaderClicked();
    EXPECT_EQ(listedNames(), (QStringList{"CARL", "BEN", "ANNA"}));
    editor->nameHeaderClicked();
    EXPECT_EQ(listedNames(), stored);
    editor->nameHeaderClicked();
    EXPECT_EQ(listedNames(), (QStringList{"ANNA", "BEN", "CARL"}));
    EXPECT_EQ(posts, 4);
}

TEST_F(CharacterEditor, OtherHeadersSortByTheirColumn)
{
    struct Cast {
        const char* name;
        const char* actor;
        const char* talent;
    };
    // The actors are chosen to tell the two ways of sorting apart. Ignoring case gives amy, Bob,
    // zed, which is CARL, ANNA, BEN. By character code the capital B would come first and give
    // ANNA, CARL, BEN.
    for (const Cast& c : {Cast{"BEN", "zed", "b"}, Cast{"ANNA", "Bob", "c"}, Cast{"CARL", "amy", "a"}}) {
        ZNCharacter* made = character(QString::fromLatin1(c.name));
        made->setActorName(QString::fromLatin1(c.actor));
        made->setTalent(QString::fromLatin1(c.talent));
    }
    open();
    const QStringList stored = listedNames();
    int posts = 0;
    ScopedObserver counting(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kZNCharacterOrderChnageNotification), document->notificationObject(),
        [&posts](const Notification&) { ++posts; }));
    // Reads the order from the project and not from the table's controller, so the test can tell
    // whether a header click reaches both.
    const auto filterOrder = [this] {
        QStringList names;
        for (ZNCharacter* c : project()->sortedCharactersForFilter())
            names << c->name().value_or(QString());
        return names;
    };
    struct Click {
        ZNAllCharacterColumn column;
        QStringList listed;
    };
    // The position in the cycle is shared by the columns. After Actor has been sorted descending,
    // a click on Talent falls on the stored order step, and only the next click sorts by Talent. A
    // click on Actor after that sorts ascending at once, because the last sort was an ascending
    // one by another column.
    const Click clicks[] = {
        {ZNAllCharacterColumn::Actor, {"CARL", "ANNA", "BEN"}}, // actors ignoring case
        {ZNAllCharacterColumn::Actor, {"BEN", "ANNA", "CARL"}}, // descending
        {ZNAllCharacterColumn::Talent, stored}, // after a descending sort: stored order
        {ZNAllCharacterColumn::Talent, {"CARL", "BEN", "ANNA"}},
        {ZNAllCharacterColumn::Actor, {"CARL", "ANNA", "BEN"}}, // another column starts ascending
    };
    for (const Click& click : clicks) {
        SCOPED_TRACE(int(click.column));
        editor->allHeaderClicked(int(click.column));
        EXPECT_EQ(listedNames(), click.listed);
        EXPECT_EQ(filterOrder(), click.listed) << "the filter lists follow the table";
    }
    EXPECT_EQ(posts, 5);
    // Check boxes and the colour do not sort.
    editor->allHeaderClicked(int(ZNAllCharacterColumn::Show));
    // The last Actor order is still in place and the post count stays at five, so a click on such
    // a header neither sorts nor notifies.
    EXPECT_EQ(listedNames(), (QStringList{"CARL", "ANNA", "BEN"}));
    EXPECT_EQ(posts, 5);
}

// The choice is spread over two stored flags: whether to order by name, and in which direction.
// From the default, the clicks give descending, then no name order, then ascending again.
TEST_F(CharacterEditor, TheSceneNameHeaderStoresItsChoice)
{
    open();
    // The cycle starts from ordering by name. With another default, each expectation below would
    // be one or more clicks off.
    ASSERT_TRUE(defaults.boolForKey(kZNSceneCharOrderByNameKey));
    editor->sceneNameHeaderClicked();
    EXPECT_TRUE(defaults.boolForKey(kZNSceneCharOrderByNameKey));
    EXPECT_FALSE(defaults.boolForKey(kZNSceneCharOrderByNameAscendingKey));
    editor->sceneNameHeaderClicked();
    EXPECT_FALSE(defaults.boolForKey(kZNSceneCharOrderByNameKey));
    editor->sceneNameHeaderClicked();
    EXPECT_TRUE(defaults.boolForKey(kZNSceneCharOrderByNameKey));
    EXPECT_TRUE(defaults.boolForKey(kZNSceneCharOrderByNameAscendingKey));
}

TEST_F(CharacterEditor, SearchKeepsNamesContainingTheText)
{
    character(QStringLiteral("Joanna"));
    character(QStringLiteral("ANNE"));
    character(QStringLiteral("Jo"));
    open();
    editor->searchFieldForAllCharacter()->setText(QStringLiteral("ann"));
    QStringList names = listedNames();
    // Sorting the result here keeps the test about which names are found and not about the order
    // of the list.
    names.sort();
    EXPECT_EQ(names, (QStringList{"ANNE", "Joanna"}));
    editor->searchFieldForAllCharacter()->clear();
    EXPECT_EQ(listedNames().size(), 3);
}

// "No Name" and "No Name 2" are taken, so the proposal counts on to "No Name 3".
TEST_F(CharacterEditor, TheAddPopoverProposesTheFirstFreeName)
{
    character(QStringLiteral("No Name"));
    character(QStringLiteral("No Name 2"));
    open();
    editor->showAddCharacterPopover();
    EXPECT_EQ(editor->addCharacterNameField()->text(), QStringLiteral("No Name 3"));
    // Closing the popover without adding creates nothing, so the same number is still free and
    // must be proposed again.
    editor->addCharacterPopover()->hide();
    editor->showAddCharacterPopover();
    EXPECT_EQ(editor->addCharacterNameField()->text(), QStringLiteral("No Name 3"));
    // A name of spaces only is empty after trimming, so it must not be possible to add it.
    editor->addCharacterNameField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(editor->addCharacterButton()->isEnabled());
    editor->addCharacterNameField()->setText(QStringLiteral("  DORA "));
    EXPECT_TRUE(editor->addCharacterButton()->isEnabled());
    editor->addToSceneCheckbox()->setChecked(true); // no scene selected: only created
    editor->addCharacterFromPopover();
    // The lookup uses the name without its surrounding spaces, so it finds the character only if
    // the popover trimmed the text before creating it.
    ZNCharacter* dora = ZNCharacter::characterWithName(QStringLiteral("DORA"), context());
    ASSERT_NE(dora, nullptr);
    EXPECT_TRUE(dora->sceneOption().empty());
    EXPECT_TRUE(listedNames().contains(QStringLiteral("DORA")));
}

// The popover's values replace those of the character that already has the name, and no second one
// is created. The actor field is left empty, so "Someone" is removed and the actor has no value at
// all, not an empty string.
TEST_F(CharacterEditor, AddingAnExistingNameUpdatesThatCharacter)
{
    ZNCharacter* anna = character(QStringLiteral("ANNA"));
    anna->setActorName(QStringLiteral("Someone"));
    open();
    editor->showAddCharacterPopover();
    editor->addCharacterNameField()->setText(QStringLiteral("ANNA"));
    editor->addCharacterFromPopover();
    EXPECT_EQ(context()->fetch<ZNCharacter>().size(), 1u);
    EXPECT_FALSE(anna->actorName().has_value()); // the cleared field too
}

TEST_F(CharacterEditor, RenamingTrimsTheName)
{
    ZNCharacter* anna = character(QStringLiteral("ANNA"));
    open();
    // Writing to the model with the edit role is the way a table view commits an edited cell, so
    // the trimming is tested behind the view and not in a text field.
    QAbstractItemModel* model = editor->allCharacterTableView()->model();
    model->setData(model->index(rowOf(anna), int(ZNAllCharacterColumn::Name)), QStringLiteral("  Anna  "),
                   Qt::EditRole);
    EXPECT_EQ(anna->name().value_or(QString()), QStringLiteral("Anna"));
}

// The scene's table shows the name through the scene's entry, which a rename leaves alone: it
// must still be told to show the row again.
TEST_F(CharacterEditor, ARenameReachesTheScenesTableAtOnce)
{
    ZNScene* s = scene(QStringLiteral("S"), 0.0);
    ZNCharacter* anna = character(QStringLiteral("ANNA"));
    ZNFilmedLine* l = line(s, 1.0, 1.0, anna);
    // Gives the scene its own entry for the character. The scene's table lists such entries, and
    // the name in the row comes from the character behind the entry.
    s->addSceneCharacterOptionForCharacterIfRequired(anna);
    open();
    selectInTree({l});
    drainEvents();
    ZNObjectArrayController& sceneList = controller->sceneCharacterArrayController();
    ASSERT_EQ(sceneList.rowCount(), 1);
    // The counter is connected just before the rename, so signals from opening the editor or
    // selecting the line are not counted.
    int told = 0;
    QObject::connect(&sceneList, &QAbstractItemModel::dataChanged, [&told] { ++told; });
    QAbstractItemModel* model = editor->allCharacterTableView()->model();
    model->setData(model->index(rowOf(anna), int(ZNAllCharacterColumn::Name)), QStringLiteral("Hanna"), Qt::EditRole);
    // No events are drained after the rename, so the signal has to be sent during setData itself.
    EXPECT_GT(told, 0);
    QAbstractItemModel* sceneModel = editor->sceneCharacterTableView()->model();
    EXPECT_EQ(sceneModel->data(sceneModel->index(0, int(ZNSceneCharacterColumn::Name))).toString(),
              QStringLiteral("Hanna"));
}

// A single line among the characters is enough to ask, and the one question then names the whole
// group. Here only B has a line, yet the message lists A, B and C.
TEST_F(CharacterEditor, DeletingSeveralAsksOnceNamingAll)
{
    ZNScene* s = scene(QStringLiteral("S"), 0.0);
    ZNCharacter* a = character(QStringLiteral("A"));
    ZNCharacter* b = character(QStringLiteral("B"));
    ZNCharacter* c = character(QStringLiteral("C"));
    line(s, 1.0, 1.0, b);
    open();
    // The answer must be queued before the deletion asks for it. 0 confirms, while the cancel test
    // below queues 1.
    alerts->enqueue(0);
    editor->deleteCharacters({a, b, c});
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].message,
              QStringLiteral("Removing 'A, B, C' will remove some lines as well, do you really want to do this?"));
    EXPECT_TRUE(a->isDeleted() && b->isDeleted() && c->isDeleted());

    ZNCharacter* d = character(QStringLiteral("D"));
    ZNCharacter* e = character(QStringLiteral("E"));
    ZNCharacter* f = character(QStringLiteral("F"));
    // Earlier requests are cleared so that the check below sees only the second group. None of its
    // characters has a line, so they go without a question.
    alerts->clear();
    editor->deleteCharacters({d, e, f});
    drainEvents();
    EXPECT_TRUE(alerts->requests().empty());
    EXPECT_TRUE(d->isDeleted() && e->isDeleted() && f->isDeleted());
}

// Declining must leave the character in place. It needs a line here, because a character without
// lines is deleted without asking and there would be nothing to cancel.
TEST_F(CharacterEditor, CancelKeepsTheCharacter)
{
    ZNScene* s = scene(QStringLiteral("S"), 0.0);
    ZNCharacter* a = character(QStringLiteral("A"));
    line(s, 1.0, 1.0, a);
    open();
    alerts->enqueue(1);
    editor->deleteCharacter(a);
    drainEvents();
    EXPECT_FALSE(a->isDeleted());
}

// The name counts as combined, but only one part is left when it is taken apart. Splitting
// therefore ends in an alert and the character stays as it was.
TEST_F(CharacterEditor, ANameEndingInASeparatorCannotBeSplit)
{
    ZNCharacter* anna = character(QStringLiteral("ANNA/"));
    open();
    // The split works on the clicked row, so the menu has to be opened on that row first.
    editor->openMenuAt(editor->allCharacterTableView(), rowOf(anna));
    editor->splitClickedCharacter();
    drainEvents();
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].title, QStringLiteral("Cannot split characters"));
    EXPECT_FALSE(anna->isDeleted());
}

// Ticking everybody and ticking nobody both mean that there is no filter. The button goes back to
// "All" instead of listing all the names.
TEST_F(CharacterEditor, TickingAllOrNoneClearsTheFilter)
{
    ZNCharacter* a = character(QStringLiteral("A"));
    ZNCharacter* b = character(QStringLiteral("B"));
    character(QStringLiteral("C"));
    open();
    editor->filterWithSelectedCharacters({a, b});
    EXPECT_TRUE(project()->isCharacterFilteringActive());
    EXPECT_EQ(editor->characterFilterButton()->text(), QStringLiteral("A, B"));

    // The check list is asserted after this call because the ticks below are set on it. They take
    // effect only when filterButtonClicked() runs.
    editor->showCharacterFilter();
    ASSERT_NE(editor->filterCheckList(), nullptr);
    editor->filterCheckList()->selectAllIncludingHidden();
    editor->filterButtonClicked();
    EXPECT_FALSE(project()->isCharacterFilteringActive());
    EXPECT_EQ(editor->characterFilterButton()->text(), QStringLiteral("All"));

    // A filter is set again first, otherwise the last check would pass just because the filter was
    // already off.
    editor->filterWithSelectedCharacters({a});
    editor->showCharacterFilter();
    editor->filterCheckList()->selectNoneIncludingHidden();
    editor->filterButtonClicked();
    EXPECT_FALSE(project()->isCharacterFilteringActive());
}

TEST_F(CharacterEditor, ShowFlagsFollowTheFilterOnlyWhenAsked)
{
    ZNCharacter* a = character(QStringLiteral("A"));
    ZNCharacter* b = character(QStringLiteral("B"));
    ZNCharacter* c = character(QStringLiteral("C"));
    open();
    editor->filterWithSelectedCharacters({a, b});
    // A show flag without a value counts as shown here, so only an explicit false means that the
    // filter hid the character.
    EXPECT_TRUE(a->show().value_or(true));
    EXPECT_FALSE(c->show().value_or(true));
    editor->clearCharacterFilter();
    EXPECT_TRUE(c->show().value_or(true));
    EXPECT_EQ(editor->quickFilterPopUp()->currentIndex(), 0);

    // With this setting off, filtering by A alone must leave the flags of B and C as they were,
    // although neither is in the filter.
    defaults.setBool(kZNFilteringChangesShowLinesKey, false);
    editor->filterWithSelectedCharacters({a});
    EXPECT_TRUE(b->show().value_or(true));
    EXPECT_TRUE(c->show().value_or(true));
}

TEST_F(CharacterEditor, TheFilterHidesOtherCharactersLinesFromTheOutline)
{
    ZNScene* s = scene(QStringLiteral("S"), 0.0);
    ZNCharacter* a = character(QStringLiteral("A"));
    ZNCharacter* b = character(QStringLiteral("B"));
    line(s, 1.0, 1.0, a);
    line(s, 3.0, 1.0, b);
    open();
    ZNScriptNodeTreeModel& tree = controller->treeModel();
    // The first top row is the scene, and its child rows are its lines. The count goes from 2 to 1
    // under the filter and back to 2 when it is cleared.
    EXPECT_EQ(tree.rowCount(tree.index(0, 0)), 2);
    editor->filterWithSelectedCharacters({a});
    drainEvents();
    EXPECT_EQ(tree.rowCount(tree.index(0, 0)), 1);
    EXPECT_EQ(editor->quickFilterPopUp()->currentText(), QStringLiteral("A"));
    editor->clearCharacterFilter();
    drainEvents();
    EXPECT_EQ(tree.rowCount(tree.index(0, 0)), 2);
}

// The filter is a view of the project: applying and clearing it leaves a saved project as saved
// (show flags left alone), lines brought back by undo follow it, and the file holds each line's
// flag and each character's as the filter set them, so the project reopens filtered.
TEST_F(CharacterEditor, TheFilterLeavesTheProjectAsSavedAndTheFileHoldsIt)
{
    // The setting is switched off so that filtering does not touch the show flags, as this test
    // expects no edit from it.
    defaults.setBool(kZNFilteringChangesShowLinesKey, false);
    ZNScene* s = scene(QStringLiteral("S"), 0.0);
    ZNCharacter* a = character(QStringLiteral("A"));
    ZNCharacter* b = character(QStringLiteral("B"));
    ZNFilmedLine* aLine = line(s, 1.0, 1.0, a);
    ZNFilmedLine* bLine = line(s, 3.0, 1.0, b);
    ZNFilmedLine* gone = line(s, 5.0, 1.0, b);
    open();
    const QString path = dir.filePath(QStringLiteral("Filtered.znproj"));
    // Returns true only if the store reported success by the time the events were drained. A save
    // whose callback has not run by then counts as failed.
    auto write = [&](const QString& to, ZNDocumentStore::SaveOperation op) {
        bool ok = false;
        document->store().writeSafelyToURL(to, QString::fromLatin1(ZNDocumentStore::kSQLiteTypeName), op,
                                           [&](bool done, const ZNError&) { ok = done; });
        drainEvents();
        return ok;
    };
    // The document has to start out saved and unedited, or the checks that filtering is no edit
    // would say nothing.
    ASSERT_TRUE(write(path, ZNDocumentStore::SaveOperation::Save));
    ASSERT_FALSE(document->isDocumentEdited());

    editor->filterWithSelectedCharacters({b});
    drainEvents();
    EXPECT_FALSE(document->isDocumentEdited()) << "filtering is no edit";
    editor->clearCharacterFilter();
    drainEvents();
    EXPECT_FALSE(document->isDocumentEdited()) << "nor is clearing";

    // A line deleted before the filter changed comes back by undo as the filter has it.
    {
        // The inner block ends the undo step before events are drained, so the deletion is one
        // closed step that a single undo can bring back.
        ZNUndoStep step(context(), QStringLiteral("Delete"));
        ZNError error;
        ASSERT_TRUE(context()->deleteObject(gone, &error));
    }
    drainEvents();
    editor->filterWithSelectedCharacters({a});
    drainEvents();
    ZNScriptNodeTreeModel& tree = controller->treeModel();
    // Only A's line is left, as B's other line is filtered out and the third is deleted. The undo
    // below restores that third line, which belongs to B, so the count must not grow.
    EXPECT_EQ(tree.rowCount(tree.index(0, 0)), 1);
    undo()->undo();
    drainEvents();
    ASSERT_FALSE(gone->isDeleted());
    EXPECT_EQ(s->characterFilterEnabledSortedFilmedLines(), std::vector<ZNFilmedLine*>{aLine});
    // Deletes and restores the line once more without draining events, then rebuilds the tree
    // directly. The restored line must stay out of both the tree and the project's own line list.
    undo()->redo();
    undo()->undo();
    controller->treeModel().rearrangeObjects();
    EXPECT_EQ(tree.rowCount(tree.index(0, 0)), 1);
    EXPECT_EQ(project()->sortedFilmedLines(), std::vector<ZNFilmedLine*>{aLine});

    // Save To writes a copy with the flags and leaves the project's mark as it was.
    const bool editedBefore = document->isDocumentEdited();
    const QString copyPath = dir.filePath(QStringLiteral("Copy.znproj"));
    ASSERT_TRUE(write(copyPath, ZNDocumentStore::SaveOperation::SaveTo));
    EXPECT_EQ(document->isDocumentEdited(), editedBefore);
    ASSERT_TRUE(write(path, ZNDocumentStore::SaveOperation::Save));

    // Both files were written while the filter was set to A, so the same expectations hold for the
    // project and for its copy.
    for (const QString& file : {path, copyPath}) {
        Document reopened(&defaults);
        ZNError error;
        ASSERT_TRUE(reopened.readFromURL(file, &error)) << error.message.toStdString();
        reopened.windowControllerDidLoadNib();
        drainEvents();
        ObjectContext* c = reopened.managedObjectContext();
        // The reopened document has its own context and its own objects, so lines are matched by
        // UUID and not by pointer.
        for (ZNFilmedLine* l : {aLine, bLine, gone}) {
            ZNFilmedLine* read = ZNFilmedLine::filmedLineWithUUID(l->uuid().value_or(QString()), c);
            ASSERT_NE(read, nullptr);
            // A missing flag would read as true. For B's two lines the check therefore passes only
            // if false was really written to the file.
            EXPECT_EQ(read->filteredIn().value_or(true), l == aLine) << file.toStdString();
        }
        EXPECT_EQ(ZNCharacter::characterWithName(QStringLiteral("A"), c)->isFiltered(), true);
        // isFiltered() is true for a character the filter picked. B may have false or no value at
        // all, and either counts as not picked.
        EXPECT_NE(ZNCharacter::characterWithName(QStringLiteral("B"), c)->isFiltered(), true);
        ASSERT_EQ(reopened.project()->sortedFilmedLines().size(), 1u);
        EXPECT_EQ(reopened.project()->sortedFilmedLines().front()->uuid(), aLine->uuid());
        reopened.close();
    }
}

// At most one character is pinned, so ticking B must also untick A. A's check box is read back
// through the model as well, since that is what the table draws.
TEST_F(CharacterEditor, PinningOneUnticksTheOther)
{
    ZNCharacter* a = character(QStringLiteral("A"));
    ZNCharacter* b = character(QStringLiteral("B"));
    open();
    QAbstractItemModel* model = editor->allCharacterTableView()->model();
    // The Pin column is hidden by default, but hiding belongs to the view. The model still answers
    // for that column.
    const int pin = int(ZNAllCharacterColumn::Pin);
    model->setData(model->index(rowOf(a), pin), Qt::Checked, Qt::CheckStateRole);
    EXPECT_TRUE(a->isPinned());
    model->setData(model->index(rowOf(b), pin), Qt::Checked, Qt::CheckStateRole);
    EXPECT_TRUE(b->isPinned());
    EXPECT_FALSE(a->isPinned());
    EXPECT_EQ(model->index(rowOf(a), pin).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
}

TEST_F(CharacterEditor, ShowOnlyTheClickedSelectionIsOneUndoStep)
{
    ZNCharacter* a = character(QStringLiteral("A"));
    ZNCharacter* b = character(QStringLiteral("B"));
    ZNCharacter* c = character(QStringLiteral("C"));
    ZNCharacter* d = character(QStringLiteral("D"));
    open();
    drainEvents();
    // Removes the steps left by creating the characters, so the undo further down can only take
    // back the change made by the menu command.
    undo()->removeAllActions();
    selectCharacters({a, b, c});
    // The clicked row lies inside the selection, so the command applies to A, B and C together,
    // not to B alone. D is the one that gets hidden, and a single undo must show it again.
    editor->openMenuAt(editor->allCharacterTableView(), rowOf(b));
    editor->showOnlyClickedCharacters();
    EXPECT_TRUE(a->show().value_or(true) && b->show().value_or(true) && c->show().value_or(true));
    EXPECT_FALSE(d->show().value_or(true));
    undoStep();
    EXPECT_TRUE(d->show().value_or(true));
}

TEST_F(CharacterEditor, MenuRulesFollowTheClickAndTheSelection)
{
    ZNCharacter* a = character(QStringLiteral("A"));
    ZNCharacter* b = character(QStringLiteral("B"));
    ZNCharacter* c = character(QStringLiteral("C"));
    open();
    // A click inside the selection stands for the whole selection, so rename is off with two
    // characters. A click on C, outside it, allows renaming C, while merging stays on because A
    // and B can still go into it.
    selectCharacters({a, b});
    editor->openMenuAt(editor->allCharacterTableView(), rowOf(a));
    ZNCharacterMenuState s = editor->menuState();
    EXPECT_FALSE(znCharacterMenuItemEnabled(1, s)); // rename
    EXPECT_TRUE(znCharacterMenuItemEnabled(15, s)); // merge
    editor->openMenuAt(editor->allCharacterTableView(), rowOf(c));
    s = editor->menuState();
    EXPECT_TRUE(znCharacterMenuItemEnabled(1, s));
    EXPECT_TRUE(znCharacterMenuItemEnabled(15, s)); // three together

    // Below the last row: no row, the list has rows.
    editor->openMenuAt(editor->allCharacterTableView(), -1);
    s = editor->menuState();
    for (int tag : {1, 2, 5, 6})
        EXPECT_FALSE(znCharacterMenuItemEnabled(tag, s)) << tag;
    EXPECT_TRUE(znCharacterMenuItemEnabled(10, s));
    // Each menu action can be found by an object name that ends in its tag, so these are the items
    // for tags 4 and 3.
    QAction* hideAll = editor->popupMenu()->findChild<QAction*>(QStringLiteral("characterMenuItem4"));
    QAction* showAll = editor->popupMenu()->findChild<QAction*>(QStringLiteral("characterMenuItem3"));
    ASSERT_TRUE(hideAll && showAll);
    EXPECT_TRUE(hideAll->isEnabled());
    EXPECT_FALSE(showAll->isEnabled()); // everyone is shown
    QAction* unused = editor->popupMenu()->findChild<QAction*>(QStringLiteral("characterMenuItem12"));
    EXPECT_FALSE(unused->isVisible());
    // The same action object is checked again after opening the menu over the scene table. One
    // popup menu serves both tables, and its items are shown or hidden at each opening.
    editor->openMenuAt(editor->sceneCharacterTableView(), -1);
    EXPECT_TRUE(unused->isVisible());
}

TEST_F(CharacterEditor, MergingMovesTheLinesOfTheSelectedIntoTheClicked)
{
    ZNScene* s = scene(QStringLiteral("S"), 0.0);
    ZNCharacter* a = character(QStringLiteral("A"));
    ZNCharacter* b = character(QStringLiteral("B"));
    ZNCharacter* target = character(QStringLiteral("T"));
    // A distinct colour on the target shows that merging keeps the target's own attributes and
    // moves only the lines.
    target->setColor(QColor(10, 20, 30));
    line(s, 1.0, 1.0, a);
    line(s, 3.0, 1.0, b);
    open();
    QTableView* table = editor->allCharacterTableView();
    const std::vector<std::pair<const char*, std::function<void()>>> clicks = {
        {"menu opened on the row", [&] { editor->openMenuAt(table, rowOf(target)); }},
        // As the user does it: a right click on a row outside the selection must leave the
        // selection as it is, to be merged into that row.
        {"right click",
         [&] {
             const QRect cell =
                 table->visualRect(table->model()->index(rowOf(target), int(ZNAllCharacterColumn::Name)));
             // The click is sent to the top window at a position converted from the table's
             // viewport, so it travels through Qt's normal delivery to the cell. Sending it to the
             // viewport directly would skip part of that path.
             QWidget* window = table->window();
             QTest::mouseClick(window->windowHandle(), Qt::RightButton, {},
                               table->viewport()->mapTo(window, cell.center()));
             drainEvents();
             // The menu is closed before the merge action is triggered from code. The clicked
             // character must still be known after that.
             editor->popupMenu()->hide();
         }},
    };
    for (const auto& [how, click] : clicks) {
        SCOPED_TRACE(how);
        selectCharacters({a, b});
        click();
        EXPECT_EQ(editor->clickedCharacter(), target);
        QAction* merge = editor->popupMenu()->findChild<QAction*>(QStringLiteral("characterMenuItem15"));
        ASSERT_NE(merge, nullptr);
        ASSERT_TRUE(merge->isEnabled());
        alerts->enqueue(0);
        merge->trigger();
        drainEvents();
        EXPECT_TRUE(a->isDeleted());
        EXPECT_TRUE(b->isDeleted());
        // The target had no lines of its own, so these two are the ones from A and B.
        EXPECT_EQ(target->filmedLine().size(), 2u);
        EXPECT_EQ(target->color(), QColor(10, 20, 30));
        // One undo has to restore both characters and give the lines back. The second round
        // depends on it, since it selects and merges the same two characters again.
        undoStep();
        ASSERT_FALSE(a->isDeleted());
        ASSERT_FALSE(b->isDeleted());
        EXPECT_TRUE(target->filmedLine().empty());
    }
}

TEST_F(CharacterEditor, TypingRefreshesOnlyThatCharactersRow)
{
    ZNScene* s = scene(QStringLiteral("S"), 0.0);
    ZNCharacter* a = character(QStringLiteral("A"));
    character(QStringLiteral("B"));
    ZNFilmedLine* l = line(s, 1.0, 1.0, a, QStringLiteral("one two"));
    open();
    std::vector<int> rows;
    // Connected after opening, so the first filling of the list is not counted. One signal can
    // cover a range of rows, so the range is spread into single row numbers.
    QObject::connect(&controller->allCharacterArrayController(), &QAbstractItemModel::dataChanged,
                     [&rows](const QModelIndex& from, const QModelIndex& to) {
                         for (int r = from.row(); r <= to.row(); ++r)
                             rows.push_back(r);
                     });
    l->setScriptText(QStringLiteral("one two three"));
    drainEvents();
    // With no signal at all the loop below would pass without checking anything, so at least one
    // refreshed row is required first.
    ASSERT_FALSE(rows.empty());
    for (int r : rows)
        EXPECT_EQ(r, rowOf(a));
}

} // namespace
} // namespace zn::test
