// Names typed in the application's own save and open panels, as a user types them, through
// File ▸ Save and File ▸ Open: double quotes are part of the name.

#include "Document/Document.h"
#include "MainWindow/ZNShellDocument.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/Ui/QtDialogServices.h"
#include "Support/LaunchedShell.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

QFileDialog* panelShown()
{
    QFileDialog* found = nullptr;
    runUntil(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                    found = d;
            return found != nullptr;
        },
        20000);
    return found;
}

// Typed into the panel's name field, then Return. A message the panel shows instead (a name not
// found) is closed and kept in said.
void type(QFileDialog* panel, const QString& text, QStringList* said)
{
    auto* closer = new QTimer(panel);
    QObject::connect(closer, &QTimer::timeout, [said] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                *said << box->text();
                box->reject();
            }
    });
    closer->start(50);
    auto* field = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr);
    field->setFocus();
    field->selectAll();
    field->insert(text);
    QTest::keyClick(field, Qt::Key_Return);
}

class TypedNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        shell.launch();
        FileDialogService::setInstance(std::make_unique<QtFileDialogService>());
        ASSERT_TRUE(QDir(shell.dir.path()).mkdir(QStringLiteral("episodes")));
    }
    void TearDown() override { installScriptedDialogs(); }

    ZNShellDocument* current() const { return shell.current(); }
    void trigger(const char* item)
    {
        shell.app->validateMenuItems();
        QAction* action = shell.app->menuItem(item);
        ASSERT_TRUE(action && action->isEnabled()) << item;
        action->trigger();
    }

    LaunchedShell shell;
    QString folder = shell.dir.filePath(QStringLiteral("episodes"));
};

// A new project saved under a name with double quotes is written under that very name (with the
// project extension when none is typed), and nothing else appears in the folder; the path typed
// whole in the open panel opens it again.
TEST_F(TypedNames, AProjectIsSavedAndOpenedUnderANameTypedWithDoubleQuotes)
{
    struct Case {
        QString typed;
        QString file;
    };
    const Case cases[] = {
        {QStringLiteral("L'épisode \"1\".znproj"), QStringLiteral("L'épisode \"1\".znproj")},
        {QStringLiteral("Épisode \"2\""), QStringLiteral("Épisode \"2\".znproj")},
    };
    QStringList written;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        trigger("brandNewProjectMenuItem");
        ASSERT_TRUE(
            runUntil([&] { return current() && current()->document().project() && current()->mainWindow(); }, 20000));
        trigger("saveMenuItem");
        QFileDialog* panel = panelShown();
        ASSERT_NE(panel, nullptr);
        panel->setDirectory(folder);
        QStringList said;
        type(panel, c.typed, &said);
        ASSERT_FALSE(HasFatalFailure());
        const QString file = QDir(folder).filePath(c.file);
        ASSERT_TRUE(runUntil([&] { return current()->filePath() == file && !current()->isDocumentEdited(); }, 20000))
            << current()->filePath().toStdString() << said.join(u'|').toStdString();
        EXPECT_TRUE(ObjectContext::sniffFormat(file).has_value());
        written << c.file;
        EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), written);
        trigger("closeMenuItem");
        ASSERT_TRUE(runUntil([&] { return shell.app->documentController()->documents().empty(); }, 20000));
    }

    const QString file = QDir(folder).filePath(cases[0].file);
    trigger("openProjectMenuItem");
    QFileDialog* panel = panelShown();
    ASSERT_NE(panel, nullptr);
    QStringList said;
    type(panel, file, &said);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(runUntil([&] { return current() && current()->filePath() == file && current()->mainWindow(); }, 20000))
        << said.join(u'|').toStdString();
    EXPECT_TRUE(shell.alerts->requests().empty()) << shell.alerts->requests().front().title.toStdString();
}

} // namespace
} // namespace zn::test
