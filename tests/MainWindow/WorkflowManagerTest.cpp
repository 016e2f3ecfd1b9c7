/*
 * Checks the sheet that starts a recording session for chosen characters, from the rows it shows
 * to the filter that results from each button. The fixture fills a real document with three
 * characters at different stages of progress and gives the manager a callback that records each
 * filter it is handed. A filter is either a list of characters or no value, which means every
 * character. The last test takes the same path inside a project window, where the filter ends up
 * at the character editor pane.
 */
#include "Document/Document.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNMainWindowDocument.h"
#include "MainWindow/ZNShellDocument.h"
#include "MainWindow/ZNViewController.h"
#include "MainWindow/ZNWorkflowManager.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "Support/TestUtil.h"

#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

// Members are set up in the order they are declared: the document takes the defaults, and the
// manager takes the document and a callback that writes to the filters. Moving the manager up
// would hand it objects that do not exist yet.
class WorkflowManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        document.windowControllerDidLoadNib();
        drainEvents();
        ObjectContext* context = document.managedObjectContext();
        // Looked up after the document has loaded, because each spoken line made below is given
        // this language.
        const ZNLanguage* language = ZNLanguage::currentDefaultLanguageInContext(context);
        ASSERT_NE(language, nullptr);
        // Makes a character with the given number of lines, the first few of them done. An empty
        // actor or talent is stored as no value, not as an empty string.
        auto character = [&](const QString& name, const QString& actor, const QString& talent, int lines, int done) {
            auto* c = context->insert<ZNCharacter>();
            c->setName(name);
            c->setActorName(actor.isEmpty() ? std::nullopt : std::optional<QString>(actor));
            c->setTalent(talent.isEmpty() ? std::nullopt : std::optional<QString>(talent));
            for (int i = 0; i < lines; ++i) {
                auto* line = context->insert<ZNFilmedLine>();
                line->setCharacter(c);
                // The done mark sits on the spoken line, a child of the filmed line in one
                // language, so a filmed line needs one to count as progress.
                auto* spoken = context->insert<ZNSpokenLine>();
                spoken->setParent(line);
                spoken->setLanguage(const_cast<ZNLanguage*>(language));
                // With 3 lines and 1 done, only i = 0 passes; with 2 and 2, both do.
                spoken->setDone(i < done);
            }
            return c;
        };
        nina = character(QStringLiteral("NINA"), QStringLiteral("Anna Actor"), QStringLiteral("Bea"), 3, 1);
        bob = character(QStringLiteral("BOB"), {}, {}, 0, 0);
        carl = character(QStringLiteral("CARL"), {}, QStringLiteral("Talent T"), 2, 2);
        // Lets the context work through the inserts and relations above before a sheet reads the
        // characters.
        context->processPendingChanges();
    }
    void TearDown() override { document.close(); }

    // Shows the sheet, selects the rows of the given names, and presses a button.
    void answer(const QStringList& names, const char* button)
    {
        manager.showCharacterRecordingSessionStartSheet();
        auto* sheet = manager.characterRecordingSessionStartWindowController();
        ASSERT_NE(sheet, nullptr);
        QTableWidget* table = sheet->table();
        for (int row = 0; row < table->rowCount(); ++row) {
            const QString shown = table->item(row, 0)->text();
            // A prefix is enough, since a row shows more than the name: "NINA" has to match "NINA
            // (Anna Actor,Bea)". An empty list of names matches nothing and leaves the table
            // without a selection.
            if (std::any_of(names.begin(), names.end(), [&](const QString& n) { return shown.startsWith(n); }))
                table->selectionModel()->select(table->model()->index(row, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        // The buttons carry the names of the actions they trigger, so the caller chooses the
        // answer by object name.
        sheet->findChild<QPushButton*>(QLatin1String(button))->click();
        // The manager has let go of the sheet once the queue is drained, which the check below
        // relies on.
        drainEvents();
        EXPECT_EQ(manager.characterRecordingSessionStartWindowController(), nullptr) << "made afresh each time";
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    Document document{&defaults};
    ZNCharacter* nina = nullptr;
    ZNCharacter* bob = nullptr;
    ZNCharacter* carl = nullptr;
    // One entry for each call of the callback. An entry without a value means no restriction,
    // which differs from no entry at all, where the filter was left alone.
    std::vector<std::optional<std::vector<ZNCharacter*>>> filters;
    ZNWorkflowManager manager{document, nullptr, [this](const auto& characters) { filters.push_back(characters); }};
};

TEST_F(WorkflowManagerTest, RowsShowTheCharactersWithTheirPeopleAndProgress)
{
    manager.showCharacterRecordingSessionStartSheet();
    // A reference into the sheet, so the rows are read before the sheet is cancelled below.
    const auto& rows = manager.characterRecordingSessionStartWindowController()->characters();
    ASSERT_EQ(rows.size(), 3u);
    // Sorted by name, although NINA was inserted first. Actor and talent share the brackets, a
    // missing one is left out, and with neither there are no brackets. NINA has 1 of 3 lines done,
    // hence 33.3%; BOB has none to divide by and gets a text instead.
    const std::tuple<QString, QString, quint64> expected[] = {
        {"BOB", "No Lines", 0}, {"CARL (Talent T)", "100.0%", 2}, {"NINA (Anna Actor,Bea)", "33.3%", 3}};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name(), std::get<0>(expected[i]));
        EXPECT_EQ(rows[i].progress(), std::get<1>(expected[i]));
        EXPECT_EQ(rows[i].totalLines(), std::get<2>(expected[i]));
    }
    manager.characterRecordingSessionStartWindowController()->cancelCharacterRecordingSession();
    drainEvents();
}

TEST_F(WorkflowManagerTest, TheAnswerDecidesTheFilter)
{
    // A row is selected here on purpose: even so, cancelling must not call the callback.
    answer({"NINA"}, "cancelCharacterRecordingSession");
    EXPECT_TRUE(filters.empty()) << "cancelling leaves the filter";

    answer({"NINA", "BOB"}, "startCharacterRecordingSession");
    ASSERT_EQ(filters.size(), 1u);
    ASSERT_TRUE(filters[0].has_value());
    // The names were passed as NINA, BOB, yet the result follows the rows of the table.
    EXPECT_EQ(*filters[0], (std::vector<ZNCharacter*>{bob, nina})) << "in the order shown";

    answer({}, "startCharacterRecordingSession");
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_FALSE(filters[1].has_value()) << "no row: every character";

    // The selected row plays no part when a session ends; the callback gets no value, just as when
    // starting without a selection.
    answer({"CARL"}, "endCharacterRecordingSession");
    ASSERT_EQ(filters.size(), 3u);
    EXPECT_FALSE(filters[2].has_value()) << "ending the session clears the filter";
}

// Stands for the character editor pane: keeps what it was asked to filter to.
class FilterPane : public ZNViewController {
public:
    explicit FilterPane(std::vector<std::vector<ZNCharacter*>>& asked) : m_asked(asked) { }
    // Keeps empty lists too, so a request to show everyone can be told from no request.
    void filterToCharacters(const std::vector<ZNCharacter*>& characters) override { m_asked.push_back(characters); }

private:
    std::vector<std::vector<ZNCharacter*>>& m_asked;
};

// A session started from the project window's menu filters that window's character editor.
TEST(WorkflowManagerInTheShell, TheSessionFiltersTheProjectWindowsCharacterEditor)
{
    // Declared before the document, because the pane in its window writes to this list through a
    // reference.
    std::vector<std::vector<ZNCharacter*>> asked;
    // Must be registered before makeWindowControllers(), which builds the window's panes.
    ZNPaneRegistry::registerPane(QStringLiteral("ZNCharacterEditorViewController"),
                                 [&] { return new FilterPane(asked); });
    ZNShellDocumentFactory factory;
    auto made = factory.makeUntitledDocument(QString::fromLatin1(kZNProjectTypeName));
    ASSERT_TRUE(made);
    // release() passes ownership from the result to this pointer, which has the concrete type
    // needed to reach workflowManager().
    std::unique_ptr<ZNShellDocument> document(dynamic_cast<ZNShellDocument*>(made->release()));
    ASSERT_NE(document, nullptr);
    document->makeWindowControllers();
    ZNPaneRegistry::unregisterPane(QStringLiteral("ZNCharacterEditorViewController"));
    drainEvents();
    auto* anna = document->managedObjectContext()->insert<ZNCharacter>();
    // Calls the manager directly, past the sheet, since only the way from the manager to the pane
    // is of interest here.
    document->workflowManager().startCharacterRecordingSessionFor(std::vector<ZNCharacter*>{anna});
    document->workflowManager().startCharacterRecordingSessionFor(std::nullopt);
    // The missing value of the second call reaches the pane as an empty list.
    EXPECT_EQ(asked, (std::vector<std::vector<ZNCharacter*>>{{anna}, {}})) << "none: every character's lines";
    document->close();
    drainEvents();
}

} // namespace
} // namespace zn::test
