#include "DocumentCommands/ZNShellCommandDocument.h"
#include "ScriptEditor/ScriptEditTestSupport.h"

#include <gtest/gtest.h>

namespace zn::test {
namespace {

using Q = ZNScriptQuery;

// The menus ask the controller's predicates through answers kept between askings: an answer
// must never outlive the selection or the project it was given for.
class ScriptAnswers : public ScriptEditTest {};

TEST_F(ScriptAnswers, FollowTheSelectionAndEditsAtOnce)
{
    ZNScene* s = scene(QStringLiteral("One"), 0.0);
    ZNCharacter* bob = character(QStringLiteral("BOB"));
    ZNFilmedLine* first = line(s, 1.0, 1.0, bob);
    ZNFilmedLine* second = line(s, 3.0, 1.0, bob);
    ZNScriptEditCommands commands(start());

    selectInTree({first});
    EXPECT_FALSE(commands.test(Q::CanSelectPrevLine, nullptr));
    EXPECT_TRUE(commands.test(Q::CanSelectNextLine, nullptr));
    QString title;
    EXPECT_TRUE(commands.test(Q::CanSelectNextLineOfSelectedCharacter, &title));
    EXPECT_EQ(title, QStringLiteral("Next line of 'BOB'"));
    title.clear();
    EXPECT_TRUE(commands.test(Q::CanSelectNextLineOfSelectedCharacter, &title)); // a kept answer keeps its title
    EXPECT_EQ(title, QStringLiteral("Next line of 'BOB'"));

    selectInTree({second});
    EXPECT_TRUE(commands.test(Q::CanSelectPrevLine, nullptr));
    EXPECT_FALSE(commands.test(Q::CanSelectNextLine, nullptr));
    EXPECT_FALSE(commands.test(Q::CanSelectNextLineOfSelectedCharacter, nullptr));

    // A line added after the selected one, asked before any event is handled.
    line(s, 5.0, 1.0, bob);
    EXPECT_TRUE(commands.test(Q::CanSelectNextLine, nullptr));
    EXPECT_TRUE(commands.test(Q::CanSplitScene, nullptr));

    // A command carried out through them is not answered for from before.
    commands.perform(ZNScriptAction::SelectNextLine);
    EXPECT_FALSE(commands.test(Q::CanSelectNextLine, nullptr));
}

} // namespace
} // namespace zn::test
