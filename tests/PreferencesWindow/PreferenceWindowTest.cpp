/*
 * Checks that a preference window gives each pane a checkable toolbar action in the order the
 * panes were passed, that triggering an action swaps the selected pane, and that Escape hides the
 * window without losing the panes. A small pane subclass counts its appearance calls, so the tests
 * can tell when the window notified a pane.
 */
#include "PreferencesWindow/ZNPreferenceViewController.h"
#include "PreferencesWindow/ZNPreferenceWindowController.h"

#include <QAction>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

namespace zn::test {
namespace {

class CountingPane : public ZNPreferenceViewController {
public:
    CountingPane(QString identifier, QString label) : ZNPreferenceViewController({}), m_id(identifier), m_label(label)
    {
    }
    QString viewIdentifier() const override { return m_id; }
    QString toolbarItemLabel() const override { return m_label; }
    // Only counts, without calling the base version.
    void viewWillAppear() override { ++appearances; }
    int appearances = 0;

private:
    QString m_id;
    QString m_label;
};

TEST(PreferenceWindow, ToolbarItemsSelectTheirPanesInOrder)
{
    auto* global = new CountingPane(QStringLiteral("GlobalPreferences"), QStringLiteral("Global"));
    auto* project = new CountingPane(QStringLiteral("ProjectPreferences"), QStringLiteral("Project"));
    ZNPreferenceWindowController window({global, project}, QStringLiteral("Preferences"));
    const QList<QAction*> items = window.toolbar()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Global"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Project"));
    EXPECT_EQ(window.selectedViewController(), global);
    EXPECT_TRUE(items[0]->isChecked());

    items[1]->trigger();
    EXPECT_EQ(window.selectedViewController(), project);
    // The second pane is not selected at first, so a single trigger must bring its count to
    // exactly 1.
    EXPECT_EQ(project->appearances, 1);
    EXPECT_TRUE(items[1]->isChecked());
    EXPECT_FALSE(items[0]->isChecked());
}

TEST(PreferenceWindow, EscapeHidesTheWindowAndShowingAgainKeepsThePanes)
{
    auto* global = new CountingPane(QStringLiteral("GlobalPreferences"), QStringLiteral("Global"));
    ZNPreferenceWindowController window({global}, QStringLiteral("Preferences"));
    window.showWindow();
    ASSERT_TRUE(window.isVisible());
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    window.showWindow();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.viewControllers().front(), global);
    // Two showings need at least two calls; the lower bound leaves room for an extra one.
    EXPECT_GE(global->appearances, 2);
}

} // namespace
} // namespace zn::test
