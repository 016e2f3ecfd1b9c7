#include "Platform/Ui/QtDialogServices.h"

#include "Support/TestUtil.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace zn;

namespace {

QMessageBox* shownAlert()
{
    QMessageBox* found = nullptr;
    test::runUntil([&] {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                found = box;
        return found != nullptr;
    });
    return found;
}

} // namespace

// "Don't Save" closes the project and with it the window the alert is a sheet of: the answer
// comes once the alert is done with its button, so nothing of the alert is touched after.
TEST(QtAlertService, AnAnswerMayDeleteTheWindowOfTheAlert)
{
    QtAlertService alerts;
    auto* window = new QWidget;
    window->resize(400, 300);
    window->show();
    QPointer<QWidget> watched(window);
    std::optional<AlertResponse> answered;
    bool clicking = false;
    bool answeredWhileClicking = false;
    alerts.ask({"Save the changes?", "They will be lost.", {"Save", "Don't Save", "Cancel"}}, window,
               [&](AlertResponse r) {
                   answered = r;
                   answeredWhileClicking = clicking;
                   delete watched.data();
               });
    QMessageBox* box = shownAlert();
    ASSERT_NE(box, nullptr);
    QAbstractButton* dontSave = nullptr;
    for (QAbstractButton* b : box->buttons())
        if (b->text() == QLatin1String("Don't Save"))
            dontSave = b;
    ASSERT_NE(dontSave, nullptr);
    clicking = true;
    QTest::mouseClick(dontSave, Qt::LeftButton);
    clicking = false;
    ASSERT_TRUE(test::runUntil([&] { return answered.has_value(); }));
    EXPECT_EQ(answered->button, 1);
    EXPECT_FALSE(answeredWhileClicking) << "the box was still handling its button";
    test::drainEvents();
    EXPECT_TRUE(watched.isNull());
}

// A window that goes between the click and the answer (its project closed by other means)
// takes the answer with it: whatever the answer would touch belonged to that window.
TEST(QtAlertService, AWindowGoneBeforeTheAnswerTakesItWithIt)
{
    QtAlertService alerts;
    auto* window = new QWidget;
    window->resize(400, 300);
    window->show();
    bool answered = false;
    alerts.ask({"Delete the lines?", "", {"Delete", "Cancel"}}, window, [&](AlertResponse) { answered = true; });
    QMessageBox* box = shownAlert();
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
    delete window;
    test::drainEvents();
    EXPECT_FALSE(answered);
}

// Escape answers the button that loses nothing: the one titled Cancel wherever it stands, the one
// the request names, or else the last. Left to the box, Escape chose the only button after the
// first: "Delete" of all snapshots, "Keep Other Version" over unsaved edits.
TEST(QtAlertService, EscapeAnswersTheButtonThatLosesNothing)
{
    struct Case {
        QStringList buttons;
        std::optional<int> escape;
        int answered;
    };
    const Case cases[] = {
        {{"Cancel", "Delete"}, std::nullopt, 0},
        {{"Cancel", "Save Anyway", "Keep Other Version"}, std::nullopt, 0},
        {{"Save", "Don't Save", "Cancel"}, std::nullopt, 2},
        {{"Keep My Changes", "Revert to Saved"}, 0, 0},
        {{"Replace", "Keep Both", "Stop"}, std::nullopt, 2},
        {{"OK"}, std::nullopt, 0},
    };
    QtAlertService alerts;
    QWidget window;
    window.resize(400, 300);
    window.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons.join(u'|').toStdString());
        AlertRequest request{"A question", "", c.buttons};
        request.escapeButton = c.escape;
        std::optional<AlertResponse> answered;
        alerts.ask(request, &window, [&](AlertResponse r) { answered = r; });
        QMessageBox* box = shownAlert();
        ASSERT_NE(box, nullptr);
        QPointer<QMessageBox> shown(box);
        QTest::keyClick(box, Qt::Key_Escape);
        ASSERT_TRUE(test::runUntil([&] { return answered.has_value(); }));
        EXPECT_EQ(answered->button, c.answered);
        test::runUntil([&] { return !shown || !shown->isVisible(); });
    }
}

// The same alert asked again while it is up (the sound server held a second time before the first
// alert was answered) is not put over it, where it would take the next clicks: one box, whose
// answer is everyone's. Another alert still comes.
TEST(QtAlertService, TheSameAlertAgainWhileItIsUpIsNotStacked)
{
    QtAlertService alerts;
    QWidget window;
    window.resize(400, 300);
    window.show();
    const AlertRequest held{
        "The sound server is not answering", "Play and Record work again once it answers.", {"Close"}};
    std::vector<int> answered;
    alerts.ask(held, &window, [&](AlertResponse r) { answered.push_back(r.button); });
    ASSERT_NE(shownAlert(), nullptr);
    alerts.ask(held, &window, [&](AlertResponse r) { answered.push_back(r.button); });
    test::drainEvents();
    const auto shown = [] {
        std::vector<QMessageBox*> boxes;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                boxes.push_back(box);
        return boxes;
    };
    ASSERT_EQ(shown().size(), 1u);
    QTest::mouseClick(shown().front()->buttons().front(), Qt::LeftButton);
    ASSERT_TRUE(test::runUntil([&] { return answered.size() == 2; }));
    EXPECT_EQ(answered, (std::vector<int>{0, 0}));
    EXPECT_TRUE(test::runUntil([&] { return shown().empty(); }));

    alerts.ask(held, &window, {});
    alerts.ask({"Recording failed", "The disk is full.", {"Close"}}, &window, {});
    test::drainEvents();
    EXPECT_EQ(shown().size(), 2u) << "another alert, and the same one once the first was answered";
    for (QMessageBox* box : shown())
        box->done(0);
    test::drainEvents();
}
