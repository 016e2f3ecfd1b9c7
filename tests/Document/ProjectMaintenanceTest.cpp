/*
 * Tests the tasks that check and change a whole project: validation and its repairs, pulling, and
 * the rebuilding of words. Each test starts from the fixture project opened from a saved file,
 * damages or extends it through its model objects, runs a task, and looks at the findings or the
 * changed lines. The validate helper only reports, while validateAndFix runs the full command and
 * returns the title of its last alert. Tests that loop over cases on one line put it back in order
 * after each case or at the end, because a leftover fault would count as a further finding.
 */
#include "Document/Document.h"
#include "Document/ZNInsertWordDelimiterTask.h"
#include "Document/ZNProjectValidationTask.h"
#include "Document/ZNPullingTask.h"
#include "Document/ZNProjectValidator.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProjectModel.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWord.h"
#include "Platform/AlertService.h"
#include "Platform/UserDefaults.h"
#include "Support/FixtureProject.h"
#include "Support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// The fixture project, open in a document: every line of it is valid.
class ProjectMaintenanceTest : public ::testing::Test {
protected:
    // The fixture is built in a context of its own, saved, and read back by the document, so the
    // tests work on a project loaded from a store. The scripted alerts are installed before the
    // document exists. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        alerts = installScriptedAlerts();
        defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
        ObjectContext context(ZNProjectModel::sharedModel());
        buildFixtureProject(context);
        const QString path = dir.filePath(QStringLiteral("spot.znproj"));
        ZNError error;
        ASSERT_TRUE(context.saveAs(path, StoreFormat::SQLite, &error)) << error.message.toStdString();
        document = std::make_unique<Document>(&defaults);
        ASSERT_TRUE(document->readFromURL(path, &error)) << error.message.toStdString();
        document->windowControllerDidLoadNib();
        drainEvents();
    }
    void TearDown() override
    {
        document->close();
        installScriptedAlerts();
    }
    ObjectContext* context() const { return document->managedObjectContext(); }
    ZNSpokenLine* spoken(const QString& uuid) const
    {
        auto lines = context()->fetch<ZNSpokenLine>([&](const ZNSpokenLine& l) { return l.uuid() == uuid; });
        return lines.empty() ? nullptr : lines.front();
    }
    ZNFilmedLine* filmed(const QString& uuid) const
    {
        auto lines = context()->fetch<ZNFilmedLine>([&](const ZNFilmedLine& l) { return l.uuid() == uuid; });
        return lines.empty() ? nullptr : lines.front();
    }
    std::vector<ZNProjectFixItem> validate()
    {
        context()->processPendingChanges();
        auto task = std::make_shared<ZNProjectValidationTask>(document.get());
        bool done = false;
        // Takes over success itself, so a validation that fails never sets done and shows up as a
        // failed wait.
        task->setCompletionBlock([&](bool success, const ZNError&) { done = success; });
        task->start();
        EXPECT_TRUE(runUntil([&] { return done; }));
        return task->fixItems();
    }
    // Validates; expects nothing for ZNProjectFixNone, else one item asking for option on line.
    std::vector<ZNProjectFixItem> expectFinding(quint64 option, const ZNSpokenLine* line)
    {
        const auto items = validate();
        if (option == ZNProjectFixNone) {
            EXPECT_TRUE(items.empty());
        } else {
            EXPECT_EQ(items.size(), 1u);
            // The EXPECT above does not stop the function, so this keeps items[0] from being read
            // in an empty list.
            if (items.empty())
                return items;
            EXPECT_EQ(items[0].fixOption, option);
            EXPECT_EQ(items[0].targetObjectID, line->objectId());
        }
        return items;
    }
    // The whole command: validation, fixing, and the alert that ends it.
    QString validateAndFix()
    {
        context()->processPendingChanges();
        // Alerts of an earlier run are dropped first; otherwise the wait below would end at once
        // on an old one. The validator is a local, so the wait also keeps it alive while it works.
        alerts->clear();
        ZNProjectValidator validator(document.get());
        validator.startValidation();
        EXPECT_TRUE(runUntil([&] { return !alerts->requests().empty(); }));
        drainEvents();
        return alerts->requests().empty() ? QString() : alerts->requests().back().title;
    }
    // Runs a task that changes the project; answers its success.
    bool run(const std::shared_ptr<ZNBaseTask>& task, bool cancel = false)
    {
        context()->processPendingChanges();
        // Empty means not finished, which a plain bool could not tell from finished without
        // success. A task that never completes is answered as false.
        std::optional<bool> result;
        task->setCompletionBlock([&](bool success, const ZNError&) { result = success; });
        // Cancelled before it starts: set after, the worker could be done first.
        task->setCancelled(cancel);
        task->start();
        EXPECT_TRUE(runUntil([&] { return result.has_value(); }));
        return result.value_or(false);
    }
    ZNLanguage* addLanguage(const QString& code)
    {
        auto* language = context()->insert<ZNLanguage>();
        language->setCode(code);
        language->setName(code);
        language->setDelimiter(QStringLiteral(" "));
        language->setIsDefault(false);
        return language;
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    ScriptedAlertService* alerts = nullptr;
    std::unique_ptr<Document> document;
};

TEST_F(ProjectMaintenanceTest, AValidProjectIsReportedValidAndNothingIsFixed)
{
    EXPECT_TRUE(validate().empty());
    EXPECT_EQ(validateAndFix(), QStringLiteral("All script lines are valid."));
    ASSERT_EQ(alerts->requests().size(), 1u);
    EXPECT_EQ(alerts->requests()[0].style, AlertRequest::Style::Informational);
}

TEST_F(ProjectMaintenanceTest, WordTimingsOutsideTheirLineAreFound)
{
    struct Case {
        double start;
        double duration;
        quint64 option;
    };
    // Start and duration are fractions of the line, so a word has to stay between 0 and 1. 0.5 +
    // 0.6 ends at 1.1 and is a fault, while 0.5 + 0.500000005 passes the end by only 0.000000005
    // and is tolerated.
    const Case cases[] = {
        {1.2, 0.1, ZNProjectFixWordTimings},
        {-0.1, 0.1, ZNProjectFixWordTimings},
        {0.5, 0.500000005, ZNProjectFixNone},
        {0.5, 0.6, ZNProjectFixWordTimings},
        {0.5, -0.1, ZNProjectFixWordTimings},
        {0.5, 0.0000001, ZNProjectFixWordTimings}, // 0.2 µs of a 2 s line: too short
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        ZNWord* word = spoken(QStringLiteral("P-1en"))->sortedWordList().back();
        word->setNormalStart(c.start);
        word->setNormalDuration(c.duration);
        const auto items = expectFinding(c.option, spoken(QStringLiteral("P-1en")));
        if (!items.empty()) {
            EXPECT_EQ(items[0].languageCode, QStringLiteral("en_US"));
        }
        // Puts the word back to the second half of the line, so the next case starts from a valid
        // project and its finding is its own.
        word->setNormalStart(0.5);
        word->setNormalDuration(0.5);
    }
}

TEST_F(ProjectMaintenanceTest, ALineWithATextAndATimingFaultGetsBothRepairs)
{
    ZNSpokenLine* line = spoken(QStringLiteral("P-2en"));
    const auto words = line->sortedWordList();
    words[0]->setLocation(40); // outside "General Kenobi"
    words[1]->setNormalStart(1.5);
    // Two faults on one line give one item whose option asks for both repairs, not two items.
    // validate changes nothing, so both faults are still there for validateAndFix, whose message
    // then counts one line.
    const auto items = validate();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].fixOption, quint64(ZNProjectFixWordsAndTimings));
    EXPECT_EQ(validateAndFix(), QStringLiteral("Invalid script lines fixed"));
    EXPECT_EQ(alerts->requests().back().style, AlertRequest::Style::Informational);
    EXPECT_EQ(alerts->requests().back().message, QStringLiteral("1 lines fixed,"));
    EXPECT_TRUE(validate().empty());
}

// Words are judged in text order, whatever order the line lists them in: "Hello there" with
// its words' places swapped is sound, and loses its end only when the word placed last does.
TEST_F(ProjectMaintenanceTest, WordsListedOutOfTextOrderAreReadInTextOrder)
{
    ZNSpokenLine* line = spoken(QStringLiteral("P-1en"));
    const auto words = line->word(); // in the order the line lists them
    ASSERT_EQ(words.size(), 2u);
    struct Case {
        const char* what;
        ZNTextRange first, second;
        quint64 option;
    };
    // Ranges are location and length in the 11 characters of "Hello there". {6, 5} reaches 11 and
    // covers the end, {6, 4} stops at 10 and loses it. With equal locations the word listed later
    // counts as the last: {0, 5} after {0, 11} is a fault, the reverse is not.
    const Case cases[] = {
        {"swapped, sound", {6, 5}, {0, 5}, ZNProjectFixNone},
        {"swapped, end lost", {6, 4}, {0, 5}, ZNProjectFixWords},
        {"same place, later one short", {0, 11}, {0, 5}, ZNProjectFixWords},
        {"same place, later one to the end", {0, 5}, {0, 11}, ZNProjectFixNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        words[0]->setRange(c.first);
        words[1]->setRange(c.second);
        expectFinding(c.option, line);
    }
    words[0]->setRange({0, 5});
    words[1]->setRange({6, 5});
    EXPECT_TRUE(validate().empty());
}

// Validation judges the project as it was when it started: a fault made or mended while it
// runs is for the next one.
TEST_F(ProjectMaintenanceTest, ValidationJudgesTheProjectAsItWasAtTheStart)
{
    ZNWord* word = spoken(QStringLiteral("P-1en"))->sortedWordList().back();
    for (const bool faultAtStart : {false, true}) {
        SCOPED_TRACE(faultAtStart);
        word->setNormalStart(faultAtStart ? 1.5 : 0.5);
        context()->processPendingChanges();
        auto task = std::make_shared<ZNProjectValidationTask>(document.get());
        bool done = false;
        task->setCompletionBlock([&](bool success, const ZNError&) { done = success; });
        task->start();
        // Edits the word after start and before the wait, turning a sound project faulty or a
        // faulty one sound. The expected count follows the state before start: none in the first
        // pass, one in the second.
        word->setNormalStart(faultAtStart ? 0.5 : 1.5);
        ASSERT_TRUE(runUntil([&] { return done; }));
        EXPECT_EQ(task->fixItems().size(), faultAtStart ? 1u : 0u);
    }
    word->setNormalStart(0.5);
}

TEST_F(ProjectMaintenanceTest, WordsThatNoLongerCoverTheirTextAreRebuilt)
{
    struct Case {
        const char* what;
        QString text;
        QStringList expectedWords;
    };
    // Repair goes in two directions. A text that has grown is split again, giving four words; an
    // empty text is filled from the words that are left, giving "Hello there" back. In both cases
    // the text ends up as the words joined by spaces.
    const Case cases[] = {
        {"text lengthened", QStringLiteral("Hello there my friend"), {"Hello", "there", "my", "friend"}},
        {"text emptied, words kept", QString(), {"Hello", "there"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZNSpokenLine* line = spoken(QStringLiteral("P-1en"));
        line->setName(c.text);
        const auto items = validate();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].fixOption, quint64(ZNProjectFixWords));
        EXPECT_EQ(validateAndFix(), QStringLiteral("Invalid script lines fixed"));
        QStringList names;
        for (const ZNWord* word : line->sortedWordList())
            names << word->name().value_or(QString());
        EXPECT_EQ(names, c.expectedWords);
        EXPECT_EQ(line->scriptText(), c.expectedWords.join(u' '));
        EXPECT_TRUE(validate().empty());
        line->setName(QStringLiteral("Hello there"));
        // Rebuilds the words from the restored text; the second case needs exactly "Hello" and
        // "there" on the line.
        line->updateWordListEndTimeChangeAllowed(false);
    }
}

TEST_F(ProjectMaintenanceTest, FilmedLinesGetTheSpokenLinesOfEveryLanguage)
{
    addLanguage(QStringLiteral("de"));
    ZNFilmedLine* named = filmed(QStringLiteral("F-3"));
    for (ZNSpokenLine* line : named->spokenLines())
        ASSERT_TRUE(context()->deleteObject(line, nullptr));
    named->setName(QStringLiteral("  The end  "));
    const auto items = validate();
    // Findings are counted per filmed line: F-3 has lost all its spoken lines and lacks three
    // languages, yet gives one item. The items therefore carry no language code.
    ASSERT_EQ(items.size(), 3u) << "every filmed line misses German";
    for (const auto& item : items) {
        EXPECT_EQ(item.fixOption, quint64(ZNProjectFixMissingSpokenLines));
        EXPECT_FALSE(item.languageCode.has_value());
    }
    EXPECT_EQ(validateAndFix(), QStringLiteral("Invalid script lines fixed"));
    ASSERT_EQ(named->spokenLines().size(), 3u);
    // With no spoken line left, the filmed line's name supplies the text, trimmed of the spaces
    // around it.
    for (const ZNSpokenLine* line : named->spokenLines())
        EXPECT_EQ(line->scriptText(), QStringLiteral("The end"));
    const ZNFilmedLine* partial = filmed(QStringLiteral("F-1"));
    ASSERT_EQ(partial->spokenLines().size(), 3u);
    // Relies on the language added last coming last in the list.
    const ZNSpokenLine* german =
        partial->spokenLineInLanguage(ZNLanguage::allProjectLanguagesInContext(context()).back());
    ASSERT_NE(german, nullptr);
    EXPECT_EQ(german->scriptText(), QStringLiteral("*")) << "an existing line's name is not copied";
    EXPECT_TRUE(validate().empty());
}

TEST_F(ProjectMaintenanceTest, PullingScalesTheLinesOfEveryScene)
{
    auto start = [this] { return filmed(QStringLiteral("F-2"))->startTime(); };
    auto duration = [this] { return spoken(QStringLiteral("P-2en"))->duration().value_or(0.0); };
    const double before = start();
    const double length = duration();
    // An expected start of -1 marks the case that must change the project. It comes last because
    // the other two, a ratio of 1 and a cancelled run, are checked against the values read before
    // the loop. With 1.001 a duration of 2 s would become 2.002 s.
    for (const auto& [ratio, cancel, expectedStart] :
         {std::tuple{1.0, false, before}, std::tuple{1.001, true, before}, std::tuple{1.001, false, -1.0}}) {
        SCOPED_TRACE(ratio);
        auto task = std::make_shared<ZNPullingTask>(document.get());
        task->setPullingRatio(ratio);
        EXPECT_EQ(run(task, cancel), !cancel);
        if (expectedStart >= 0) {
            EXPECT_DOUBLE_EQ(start(), expectedStart);
            EXPECT_DOUBLE_EQ(duration(), length);
        } else {
            EXPECT_NE(start(), before);
            EXPECT_NEAR(duration(), length * ratio, 1e-9);
        }
    }
}

TEST_F(ProjectMaintenanceTest, RebuildingWordsMakesAMissingLanguage)
{
    auto task = std::make_shared<ZNInsertWordDelimiterTask>(document.get());
    // One code belongs to the fixture and the other is new to it. The run has to add ja and still
    // leave "Hello there" with its two words.
    task->setLanguageCodes({QStringLiteral("en_US"), QStringLiteral("ja")});
    ASSERT_TRUE(run(task));
    QStringList codes;
    for (const ZNLanguage* language : ZNLanguage::allProjectLanguagesInContext(context()))
        codes << language->code().value_or(QString());
    EXPECT_TRUE(codes.contains(QStringLiteral("ja"))) << codes.join(u',').toStdString();
    EXPECT_EQ(spoken(QStringLiteral("P-1en"))->sortedWordList().size(), 2u);
}

} // namespace
} // namespace zn::test
