/*
 * Checks that an undo and a redo each post one refresh notification, and post it after the model
 * has changed.
 */
#include "Models/ZNUndoManager.h"

#include "Platform/NotificationCenter.h"
#include "Support/TestGraph.h"
#include "Support/TestUtil.h"

#include <gtest/gtest.h>

namespace zn::test {
namespace {

TEST(ZNUndoManager, PostsOneRefreshAfterTheModelHasChangedBack)
{
    drainEvents();
    auto undo = std::make_shared<ZNUndoManager>();
    ObjectContext context(makeTestModel());
    context.setUndoManager(undo);
    auto* line = context.insert<TLine>();
    // Closes the step that inserted the line, so that undo takes back only the start time.
    drainEvents();
    line->setStart(2.0);
    drainEvents();

    // Filled by reading the line inside the handler, so the values show when the post happened.
    std::vector<std::optional<double>> startsSeen;
    ScopedObserver obs(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kZNRefreshUIByUndoRedoNotification), undo.get(),
        [&](const Notification&) { startsSeen.push_back(line->start()); }));
    undo->undo();
    ASSERT_EQ(startsSeen.size(), 1u);
    EXPECT_EQ(startsSeen[0], std::nullopt) << "posted after the undo ran";
    undo->redo();
    ASSERT_EQ(startsSeen.size(), 2u);
    EXPECT_EQ(startsSeen[1], std::optional<double>(2.0));
}

} // namespace
} // namespace zn::test
