#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Common/WordSeparator/ZNWordSeparatorFactory.h"
#include "ModelTestSupport.h"
#include "Models/ZNModelSupport.h"
#include "Models/ZNNoteArchive.h"
#include "Models/ZNWord.h"

#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <tuple>

namespace zn::test {
namespace {

ZNStyledText coloured(const QString& text, const QList<std::pair<qsizetype, QColor>>& runs)
{
    ZNStyledText out;
    qsizetype at = 0;
    for (const auto& [length, colour] : runs) {
        ZNTextAttributes a;
        a.foregroundColour = colour;
        out.append(QStringView(text).mid(at, length), a);
        at += length;
    }
    return out;
}

// The node's note is the text in one run of the standard colour.
void expectNoteInTheStandardColour(const ZNScriptNode& node, const QString& text)
{
    const auto note = node.noteForTextField();
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->string(), text);
    ASSERT_EQ(note->runs().size(), 1);
    EXPECT_EQ(note->runs().front().attributes.foregroundColour, znTextColor());
}

TEST(ZNScriptNode, EmptyTextShowsAStarAndCountsNothing)
{
    ProjectFixture f;
    for (const std::optional<QString>& text : {std::optional<QString>(), std::optional<QString>(QString())}) {
        ZNScene* scene = f.scene(0.0);
        scene->setName(text);
        EXPECT_EQ(scene->visibleText().string(), QStringLiteral("*"));
        EXPECT_EQ(scene->nonMarkdownVisibleText(), QStringLiteral("*"));
        scene->refreshNumberOfWordsLetters();
        EXPECT_EQ(scene->numberOfWords(), 0u);
        EXPECT_EQ(scene->ZNScriptNode::numberOfLetters(), 0u);
    }
}

TEST(ZNScriptNode, SpokenLineOfOnePlaceholderWordCountsNoWord)
{
    ProjectFixture f;
    ZNFilmedLine* line = f.line(f.scene(0.0), 0.0, 1.0);
    auto* spoken = static_cast<ZNSpokenLine*>(line->child().front());
    auto addWord = [&] {
        auto* w = f.context->insert<ZNWord>();
        w->setSpokenLine(spoken);
    };
    addWord();
    spoken->setScriptText(QStringLiteral("*"));
    EXPECT_EQ(spoken->numberOfWords(), 0u);
    spoken->setScriptText(QStringLiteral("Hello"));
    EXPECT_EQ(spoken->numberOfWords(), 1u);
    EXPECT_EQ(spoken->numberOfLetters(), 5u);
    addWord();
    spoken->setScriptText(QStringLiteral("*"));
    EXPECT_EQ(spoken->numberOfWords(), 2u);
}

TEST(ZNScriptNode, LettersAreCountedComposedWithoutMarkup)
{
    ProjectFixture f;
    ZNScene* scene = f.scene(0.0);
    scene->setScriptText(QStringLiteral("  Cafe\u0301  ")); // e + combining acute: one letter once composed
    EXPECT_EQ(scene->ZNScriptNode::numberOfLetters(), 4u);
}

// A full refresh recounts every line: each count follows the text and the mark-up setting it
// finds, whichever of them changed since the last count.
TEST(ZNScriptNode, RefreshedLetterCountsFollowTheTextAndTheMarkupSetting)
{
    ProjectFixture f;
    ZNMarkDownHelper& helper = ZNMarkDownHelper::sharedHelper();
    const bool markdownBefore = helper.markdownEnabled();
    ZNScene* scene = f.scene(0.0);
    ZNFilmedLine* line = f.line(scene, 0.0, 1.0);
    auto* spoken = static_cast<ZNSpokenLine*>(line->child().front());
    const struct {
        bool markdown;
        QString text;
        quint64 letters;
    } steps[] = {
        {true, QStringLiteral("**Hi** you"), 6}, {false, QStringLiteral("**Hi** you"), 10},
        {true, QStringLiteral("**Hi** you"), 6}, {true, QStringLiteral("**Hi** there"), 8},
        {true, QStringLiteral("*"), 0},          {true, QStringLiteral("**Hi** there"), 8},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.text.toStdString() + (step.markdown ? " with mark-up" : " without"));
        helper.setMarkdownEnabled(step.markdown);
        spoken->setName(step.text); // the bare value: only the refresh counts it
        scene->reloadScriptTexts();
        EXPECT_EQ(spoken->numberOfLetters(), step.letters);
        EXPECT_EQ(line->numberOfLetters(), step.letters);
    }
    helper.setMarkdownEnabled(markdownBefore);
}

// The refresh after a task walks each scene once: what it leaves, and what it announces, is what
// the three walks of counts, time codes and note colours leave and announce. Built twice, with
// counts and notes out of date in every way a merge can leave them, once for each refresh.
TEST(ZNScriptNode, OneRefreshWalkLeavesWhatTheThreeWalksLeave)
{
    struct Refreshed {
        std::vector<std::tuple<quint64, quint64, std::optional<QByteArray>, QString, QString, QString>> values;
        std::vector<std::tuple<std::size_t, QString, bool>> announced; // node, key, did
    };
    auto refreshed = [](bool oneWalk) {
        ProjectFixture f;
        ZNLanguage* en = f.language(QStringLiteral("en"), true);
        ZNLanguage* fr = f.language(QStringLiteral("fr"));
        ZNScene* scene = f.scene(10.0);
        scene->setScriptText(QStringLiteral("**Big** scene"));
        ZNFilmedLine* first = f.line(scene, 10.0, 2.0, en);
        ZNFilmedLine* second = f.line(scene, 20.0, 3.0, en);
        auto* firstEn = static_cast<ZNSpokenLine*>(first->child().front());
        auto* secondEn = static_cast<ZNSpokenLine*>(second->child().front());
        auto* firstFr = f.context->insert<ZNSpokenLine>();
        firstFr->setParent(first);
        firstFr->setProject(f.project);
        firstFr->setLanguage(fr);
        firstFr->setDuration(2.0);
        auto addWords = [&](ZNSpokenLine* spoken, int count) {
            for (int i = 0; i < count; ++i)
                f.context->insert<ZNWord>()->setSpokenLine(spoken);
        };
        firstEn->setScriptText(QStringLiteral("Hello there"));
        addWords(firstEn, 2);
        secondEn->setScriptText(QStringLiteral("  Cafe\u0301 "));
        secondEn->visibleText();
        addWords(secondEn, 1);
        firstFr->setScriptText(QStringLiteral("*"));
        addWords(firstFr, 1);
        scene->refreshNumberOfWordsLetters();
        scene->forceUpdateTimeCode();
        // Out of date: texts and words changed without a recount, one visible text made from a
        // new text, times moved, notes in other colours.
        firstEn->setName(QStringLiteral("Good **morning** all"));
        addWords(firstEn, 1);
        secondEn->setName(QStringLiteral("Tout _de_ suite"));
        secondEn->visibleText();
        second->setStart(25.0);
        firstFr->setDuration(4.0);
        const QString note = QStringLiteral("see me");
        scene->setNoteForTextField(coloured(note, {{note.size(), znTextColor()}}));
        first->setNoteForTextField(coloured(note, {{3, QColor(255, 0, 0)}, {3, znTextColor()}}));
        firstFr->setNoteForTextField(coloured(note, {{note.size(), QColor(0, 0, 255)}}));

        const std::vector<ZNScriptNode*> nodes{scene, first, firstEn, firstFr, second, secondEn};
        Refreshed out;
        for (std::size_t i = 0; i < nodes.size(); ++i)
            f.context->addObserver(nodes[i], QString(),
                                   [&out, i](ManagedObject&, const QString& key, ChangePhase phase) {
                                       out.announced.emplace_back(i, key, phase == ChangePhase::Did);
                                   });
        if (oneWalk) {
            scene->refreshCountsTimeCodesAndNoteColour();
        } else {
            scene->refreshNumberOfWordsLetters();
            scene->forceUpdateTimeCode();
            scene->refreshNoteTextColour();
        }
        for (ZNScriptNode* node : nodes)
            out.values.emplace_back(node->numberOfWords(), node->ZNScriptNode::numberOfLetters(), node->note(),
                                    node->startTimeCode(), node->durationTimeCode(), node->endTimeCode());
        std::sort(out.announced.begin(), out.announced.end());
        return out;
    };
    ZNMarkDownHelper& helper = ZNMarkDownHelper::sharedHelper();
    const bool markdownBefore = helper.markdownEnabled();
    helper.setMarkdownEnabled(true);
    const Refreshed three = refreshed(false);
    const Refreshed one = refreshed(true);
    helper.setMarkdownEnabled(markdownBefore);
    ASSERT_EQ(one.values.size(), three.values.size());
    for (std::size_t i = 0; i < one.values.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::get<0>(one.values[i]), std::get<0>(three.values[i])) << "words";
        EXPECT_EQ(std::get<1>(one.values[i]), std::get<1>(three.values[i])) << "letters";
        EXPECT_EQ(std::get<2>(one.values[i]), std::get<2>(three.values[i])) << "note";
        EXPECT_EQ(std::get<3>(one.values[i]), std::get<3>(three.values[i])) << "start";
        EXPECT_EQ(std::get<4>(one.values[i]), std::get<4>(three.values[i])) << "duration";
        EXPECT_EQ(std::get<5>(one.values[i]), std::get<5>(three.values[i])) << "end";
    }
    EXPECT_EQ(one.announced, three.announced);
    // The fixture was out of date where it says: the refresh had work to do.
    EXPECT_EQ(std::get<0>(one.values[2]), 3u) << "the first line's new word";
    EXPECT_EQ(std::get<1>(one.values[2]), 16u) << "\"Good morning all\"";
    EXPECT_EQ(std::get<1>(one.values[5]), 13u) << "\"Tout de suite\"";
    EXPECT_EQ(std::get<3>(one.values[4]), QStringLiteral("00:00:25:00"));
    EXPECT_EQ(std::get<5>(one.values[3]), QStringLiteral("00:00:14:00"));
    for (std::size_t i : {std::size_t(1), std::size_t(3)}) {
        const auto recoloured = ZNNoteArchive::unarchive(*std::get<2>(one.values[i]));
        ASSERT_TRUE(recoloured.has_value());
        ASSERT_EQ(recoloured->runs().size(), 1);
        EXPECT_EQ(recoloured->runs().front().attributes.foregroundColour, znTextColor());
    }
}

// Pull-up and pull-down retime everything below a scene by the ratio: the cue's start, each
// spoken line's offset and duration; words keep their fractions, so they scale with the line.
TEST(ZNScriptNode, PullWithRatioScalesEveryLineBelowTheScene)
{
    const struct {
        double ratio;
        double start; // of the cue, from 20 s
        double offset; // of the second spoken line, from 0.5 s
        double duration; // of both spoken lines, from 2 s
        const char* why;
    } cases[] = {
        {1.001, 20.02, 0.5005, 2.002, "pull-up"},
        {0.999, 19.98, 0.4995, 1.998, "pull-down"},
        {1.0, 20.0, 0.5, 2.0, "exactly 1: no change at all"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ProjectFixture f;
        ZNScene* scene = f.scene(10.0);
        ZNFilmedLine* cue = f.line(scene, 20.0, 2.0, f.language(QStringLiteral("en"), true));
        auto* second = f.context->insert<ZNSpokenLine>();
        second->setParent(cue);
        second->setProject(f.project);
        second->setLanguage(f.language(QStringLiteral("fr")));
        second->setStartOffset(0.5);
        second->setDuration(2.0);
        auto* word = f.context->insert<ZNWord>();
        word->setSpokenLine(second);
        word->setNormalStart(0.25);
        word->setNormalDuration(0.5);
        const double wordStart = word->startTime(); // 20 + 0.5 + 0.25 x 2
        drainEvents();
        f.undo->removeAllActions();

        scene->pullWithRatio(c.ratio);
        EXPECT_EQ(scene->startTime(), 10.0) << "a scene keeps its start";
        EXPECT_NEAR(cue->startTime(), c.start, 1e-9);
        EXPECT_NEAR(cue->currentlyDefaultSpokenLine()->durationTime(), c.duration, 1e-9);
        EXPECT_NEAR(second->startOffset().value_or(0.0), c.offset, 1e-9);
        EXPECT_NEAR(second->durationTime(), c.duration, 1e-9);
        EXPECT_EQ(word->normalStart(), 0.25);
        EXPECT_EQ(word->normalDuration(), 0.5);
        EXPECT_NEAR(word->startTime(), wordStart * c.ratio, 1e-9);
        drainEvents();
        EXPECT_EQ(f.undo->canUndo(), c.ratio != 1.0);
    }
}

TEST(ZNScriptNode, BlankNoteHasNoComments)
{
    ProjectFixture f;
    ZNScene* scene = f.scene(0.0);
    EXPECT_EQ(scene->noteString(), QString());
    scene->setNoteForTextField(ZNStyledText(QStringLiteral(" \n\t ")));
    EXPECT_FALSE(scene->hasComments());
    scene->setNoteForTextField(ZNStyledText(QStringLiteral(" ok ")));
    EXPECT_TRUE(scene->hasComments());
}

TEST(ZNScriptNode, NoteColourIsMadeStandardOnlyWhenItIsNot)
{
    ProjectFixture f;
    ZNScene* scene = f.scene(0.0);
    const QString text = QStringLiteral("red word");
    scene->setNoteForTextField(coloured(text, {{text.size(), znTextColor()}}));
    const QByteArray standard = *scene->note();
    scene->refreshNoteTextColour();
    EXPECT_EQ(*scene->note(), standard) << "already standard: not rewritten";

    scene->setNoteForTextField(coloured(text, {{3, QColor(255, 0, 0)}, {5, znTextColor()}}));
    scene->refreshNoteTextColour();
    expectNoteInTheStandardColour(*scene, text);

    scene->setNote(QByteArray("not an archive"));
    scene->refreshNoteTextColour();
    EXPECT_EQ(scene->note(), QByteArray("not an archive")) << "an unreadable note is kept as it is";
    EXPECT_EQ(scene->noteString(), QString());
}

// Once a note was found standard (or unreadable), refreshes pass it over until it changes: every
// way of changing it must bring it back under the next refresh.
TEST(ZNScriptNode, ANoteChangedAfterARefreshIsRecolouredByTheNext)
{
    const QString text = QStringLiteral("mind the step");
    const ZNStyledText red = coloured(text, {{4, QColor(255, 0, 0)}, {text.size() - 4, znTextColor()}});
    const QByteArray standardBytes = ZNNoteArchive::archive(coloured(text, {{text.size(), znTextColor()}}));
    const QByteArray unreadable("not an archive");
    const struct {
        const char* why;
        QByteArray initial;
        std::function<void(ProjectFixture&, ZNScriptNode*)> change;
    } cases[] = {
        {"a new note", standardBytes, [&](ProjectFixture&, ZNScriptNode* node) { node->setNoteForTextField(red); }},
        {"written without announcement", standardBytes,
         [&](ProjectFixture&, ZNScriptNode* node) {
             node->setPrimitiveValue(QStringLiteral("note"), ZNNoteArchive::archive(red));
         }},
        {"another value changed and refreshed first", standardBytes,
         [&](ProjectFixture& f, ZNScriptNode* node) {
             node->setShow(false);
             f.project->allScenes().front()->refreshCountsTimeCodesAndNoteColour();
             node->setNoteForTextField(red);
         }},
        {"the recolouring undone", standardBytes,
         [&](ProjectFixture& f, ZNScriptNode* node) {
             node->setNoteForTextField(red);
             drainEvents();
             f.project->allScenes().front()->refreshCountsTimeCodesAndNoteColour();
             drainEvents();
             f.project->allScenes().front()->refreshCountsTimeCodesAndNoteColour();
             ASSERT_TRUE(f.undo->canUndo());
             f.undo->undo();
             ASSERT_EQ(node->noteForTextField(), red) << "the undo brought the red note back";
         }},
        {"an unreadable note replaced", unreadable,
         [&](ProjectFixture&, ZNScriptNode* node) { node->setNoteForTextField(red); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ProjectFixture f;
        ZNScene* scene = f.scene(0.0);
        ZNFilmedLine* line = f.line(scene, 1.0, 2.0, f.language(QStringLiteral("en"), true));
        auto* spoken = static_cast<ZNScriptNode*>(line->child().front());
        for (ZNScriptNode* node : std::initializer_list<ZNScriptNode*>{scene, line, spoken}) {
            SCOPED_TRACE(node->entity().name().toStdString());
            node->setNote(c.initial);
            drainEvents();
            scene->refreshCountsTimeCodesAndNoteColour();
            scene->refreshCountsTimeCodesAndNoteColour();
            EXPECT_EQ(node->note(), c.initial) << "standard or unreadable: kept as it is";

            c.change(f, node);
            scene->refreshCountsTimeCodesAndNoteColour();
            expectNoteInTheStandardColour(*node, text);
            node->setNote(std::nullopt);
            drainEvents();
        }
    }
}

TEST(ZNScriptNode, NoteArchiveRefusesBrokenRuns)
{
    const ZNStyledText text = coloured(QStringLiteral("abc"), {{1, QColor(1, 2, 3)}, {2, QColor()}});
    EXPECT_EQ(ZNNoteArchive::unarchive(ZNNoteArchive::archive(text)), text);
    for (const char* bad : {R"({"text":"abc","runs":[{"length":2}]})", R"({"text":"abc","runs":[{"length":4}]})",
                            R"({"text":"abc","runs":[{"length":0},{"length":3}]})", R"({"text":3,"runs":[]})",
                            R"({"text":"a","runs":[{"length":1,"foreground":"red"}]})", "[", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ZNNoteArchive::unarchive(QByteArray(bad)).has_value());
    }
}

TEST(ZNScriptNode, DictionaryOfALeafHasNoChildrenAndAnEmptyNote)
{
    ProjectFixture f;
    ZNScene* scene = f.scene(0.0);
    const QVariantMap leaf = scene->ZNScriptNode::intermediateDataInDictionary();
    EXPECT_FALSE(leaf.contains(QStringLiteral("children")));
    EXPECT_EQ(leaf.value(QStringLiteral("note")), QString());
    f.line(scene, 1.0, 1.0);
    EXPECT_EQ(scene->ZNScriptNode::intermediateDataInDictionary().value(QStringLiteral("children")).toList().size(), 1);
}

TEST(ZNScriptNode, CopyDictionaryHoldsOnlyWhatIsSet)
{
    ProjectFixture f;
    ZNScene* scene = f.scene(0.0);
    scene->setName(std::nullopt);
    EXPECT_TRUE(scene->dictionaryRepresentationForCopy().isEmpty());
    scene->setScriptText(QStringLiteral("Title"));
    const QVariantMap copy = scene->dictionaryRepresentationForCopy();
    ZNScene* other = f.scene(1.0);
    other->setNoteForTextField(ZNStyledText(QStringLiteral("old")));
    other->fillAttributesFromDictionaryRepresentation(copy);
    EXPECT_EQ(other->name(), QStringLiteral("Title"));
    EXPECT_EQ(other->note(), std::nullopt) << "a missing key clears the attribute";
}

TEST(ZNScriptNode, UnknownKeysAnswerNothingOnEveryKind)
{
    ProjectFixture f;
    ZNFilmedLine* line = f.line(f.scene(0.0), 0.0, 1.0);
    for (ManagedObject* node : std::vector<ManagedObject*>{line->parent(), line, line->child().front()})
        EXPECT_FALSE(node->value(QStringLiteral("characterOption.name.foo")).isValid());
    EXPECT_FALSE(line->value(QStringLiteral("noSuchKey")).isValid());
}

TEST(ZNScriptNode, SetVisibleTextStoresPlainTextAndAnnouncesNextTurn)
{
    ProjectFixture f;
    ZNScene* scene = f.scene(0.0);
    int announced = 0;
    const quint64 token = f.context->addObserver(
        scene, QStringLiteral("visibleText"),
        [&](ManagedObject&, const QString&, ChangePhase p) { announced += p == ChangePhase::Did; });
    ZNTextAttributes bold;
    bold.font = ZNTextFont{QString(), 13, true, false};
    scene->setVisibleText(ZNStyledText(QStringLiteral("Night"), bold));
    EXPECT_EQ(scene->scriptText(), QStringLiteral("Night"));
    EXPECT_EQ(announced, 0);
    EXPECT_TRUE(runUntil([&] { return announced == 1; }));
    f.context->removeObserver(token);
}

TEST(ZNScriptNode, DoneStateComesFromTheLinesFlags)
{
    ProjectFixture f;
    ZNScene* scene = f.scene(0.0);
    ZNFilmedLine* line = f.line(scene, 1.0, 1.0);
    auto* spoken = static_cast<ZNSpokenLine*>(line->child().front());
    EXPECT_FALSE(spoken->isDone());
    line->ZNScriptNode::setIsDone(true);
    EXPECT_EQ(spoken->done(), true);
    EXPECT_TRUE(line->isDone());
    EXPECT_TRUE(scene->isDone());
}

TEST(ZNScriptNode, FetchAttachesOrphansToTheProjectAndShowsThem)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orphans.znproj"));
    {
        ProjectFixture f;
        auto* orphan = f.context->insert<ZNScene>();
        orphan->setShow(std::nullopt);
        ZNError error;
        ASSERT_TRUE(f.context->saveAs(path, StoreFormat::SQLite, &error));
    }
    auto opened = ObjectContext::open(path, ZNProjectModel::sharedModel(), nullptr);
    ASSERT_TRUE(opened);
    const auto scenes = opened->fetch<ZNScene>();
    ASSERT_EQ(scenes.size(), 1u);
    EXPECT_EQ(scenes.front()->project(), ZNProject::projectInManagedObjectContext(opened.get()));
    EXPECT_EQ(scenes.front()->show(), true);
}

// The project model hands the language delimiter table to word separation.
TEST(ZNScriptNode, WordSeparationKnowsTheLanguagesWithoutBlanks)
{
    ZNProjectModel::sharedModel();
    ZNWordSeparatorFactory& factory = ZNWordSeparatorFactory::sharedWordSeparatorFactory();
    EXPECT_NE(factory.makeOneForLanguageCode(QStringLiteral("th")), factory.defaultWordSeparator());
    EXPECT_EQ(factory.makeOneForLanguageCode(QStringLiteral("en")), factory.defaultWordSeparator());
}

} // namespace
} // namespace zn::test
