// A 50,000-line script in the application as it runs (every part registered, the script list,
// the timeline and the character editor on the project), each step taken the user's way:
//   SelectAll          Edit ▸ Select All with the focus on the script list, every scene open
//   ChangeCharacter    a character chosen for one of the selected lines, given to all of them
//   Undo               Edit ▸ Undo of that change
// Each is timed from the command until the main thread has done what it brought about (the
// processor time the main thread spent, run on for a moment after the command so that the work it
// posted is counted too); "freezeMs" is the longest the window could not turn meanwhile. Target:
// each under 0.5 s. The argument is the number of scenes the lines are in (with several, the
// selection is kept to one scene a turn later, as a selection across scenes is).

#include "BenchMain.h"
#include "InTurns.h"
#include "LargeProject.h"
#include "MainThreadGaps.h"

#include "App/ZNApplicationParts.h"
#include "Common/ViewUtilities/ZNItemRoles.h"
#include "Document/Document.h"
#include "MainWindow/ZNApplication.h"
#include "MainWindow/ZNDocumentExtensions.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNWord.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "ScriptEditor/Outline/ZNScriptEditorViewController.h"
#include "ScriptEditor/Outline/ZNScriptOutlineView.h"
#include "ScriptEditor/ZNScriptEditController.h"
#include "ScriptEditor/ZNScriptEditingExtension.h"
#include "Support/LaunchedShell.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <map>
#include <memory>

namespace zn::bench {
namespace {

using test::LaunchedShell;

constexpr int kLines = 50000;

class LargeScript {
public:
    explicit LargeScript(int scenes)
    {
        registerApplicationParts();
        qApp->installEventFilter(&m_router);
        shell.defaults.setBool(QStringLiteral("zn_warn_multiple_char_changes"), false);
        shell.launch();
        shell.app->menuItem("brandNewProjectMenuItem")->trigger();
        while (!shell.current() || !shell.current()->mainWindow() || !shell.current()->mainWindow()->isVisible())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ObjectContext* c = shell.current()->document().managedObjectContext();
        ZNProject* project = shell.current()->document().project();
        c->undoManager()->disableUndoRegistration();
        const std::vector<ZNLanguage*> languages = ZNLanguage::allProjectLanguagesInContext(c);
        for (int i = 0; i < 40; ++i)
            cast.push_back(ZNCharacter::findOrCreateCharacterWithName(QStringLiteral("CHARACTER %1").arg(i), c));
        // As a project read from its file has them: each line spoken in the project's languages,
        // with its words, the counts worked out once at the end.
        const QString text = QStringLiteral("We have to go now before the tide turns again");
        const QStringList words = text.split(u' ');
        const int perScene = kLines / scenes;
        double t = 3600.0;
        for (int s = 0; s < scenes; ++s) {
            auto* scene = c->insert<ZNScene>();
            scene->setProject(project);
            scene->setName(QStringLiteral("Scene %1").arg(s + 1));
            scene->setStart(t);
            for (int l = 0; l < perScene; ++l) {
                auto* line = c->insert<ZNFilmedLine>();
                line->setProject(project);
                line->setParent(scene);
                line->setCharacter(cast[std::size_t((s + l) % 40)]);
                line->setStart(t);
                for (ZNLanguage* language : languages) {
                    auto* spoken = c->insert<ZNSpokenLine>();
                    spoken->setProject(project);
                    spoken->setParent(line);
                    spoken->setLanguage(language);
                    spoken->setName(text);
                    spoken->setStartOffset(0.0);
                    spoken->setDuration(2.5);
                    qint64 location = 0;
                    for (qsizetype w = 0; w < words.size(); ++w) {
                        auto* word = c->insert<ZNWord>();
                        word->setSpokenLine(spoken);
                        word->setName(words[w]);
                        word->setLocation(location);
                        word->setLength(words[w].size());
                        word->setNormalStart(double(w) / double(words.size()));
                        word->setNormalDuration(1.0 / double(words.size()));
                        location += words[w].size() + 1;
                    }
                }
                lines.push_back(line);
                t += 3.0;
            }
        }
        c->processPendingChanges();
        readyAsIfOpened(*c);
        c->processPendingChanges();
        c->undoManager()->enableUndoRegistration();
        editController().updateChangesToAllUI();
        settle();
        shell.app->validateMenuItems();
        shell.app->menuItem("expandAllScenesMenuItem")->trigger();
        settle();
        list = shell.current()->mainWindow()->findChild<ZNScriptOutlineView*>();
        outline = list ? dynamic_cast<ZNScriptEditorViewController*>(list->scriptEditorViewController()) : nullptr;
    }
    ~LargeScript() { qApp->removeEventFilter(&m_router); }

    ZNScriptEditController& editController() const
    {
        return dynamic_cast<ZNScriptEditingExtension&>(*shell.current()->scriptEditController()).controller();
    }
    // One line selected, the list with the focus: where a user is before Select All.
    void selectFirstLine()
    {
        editController().selectScriptNodes({lines.front()});
        settle();
        list->setFocus();
    }
    void trigger(const char* item)
    {
        shell.app->validateMenuItems();
        shell.app->menuItem(QString::fromLatin1(item))->trigger();
    }
    // Runs the event loop a while, so that what a command posted and put off runs too; idle, the
    // loop waits without using the processor.
    static void settle(int ms = 300)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    LaunchedShell shell;
    std::vector<ZNCharacter*> cast;
    std::vector<ZNFilmedLine*> lines;
    ZNScriptOutlineView* list = nullptr;
    ZNScriptEditorViewController* outline = nullptr;

private:
    ZNKeyEquivalentRouter m_router;
};

std::map<int, std::unique_ptr<LargeScript>>& made()
{
    static std::map<int, std::unique_ptr<LargeScript>> projects;
    return projects;
}

LargeScript* script(int scenes)
{
    std::map<int, std::unique_ptr<LargeScript>>& projects = made();
    auto found = projects.find(scenes);
    if (found == projects.end()) {
        projects.clear(); // one project open at a time, as the application has it
        found = projects.emplace(scenes, std::make_unique<LargeScript>(scenes)).first;
    }
    LargeScript* one = found->second.get();
    return one->list && one->outline ? one : nullptr;
}

// Times `command` and what it leaves the main thread to do.
template <class Command> void timeCommand(benchmark::State& state, MainThreadGaps& gaps, Command command)
{
    gaps.start();
    const double before = threadSeconds();
    command();
    LargeScript::settle();
    state.SetIterationTime(threadSeconds() - before);
    gaps.stop();
}

void SelectAll(benchmark::State& state)
{
    LargeScript* s = script(int(state.range(0)));
    if (!s) {
        state.SkipWithError("no script list");
        return;
    }
    MainThreadGaps gaps;
    for (auto _ : state) {
        s->selectFirstLine();
        timeCommand(state, gaps, [&] { s->trigger("selectAllMenuItem"); });
    }
    state.counters["selected"] = double(s->editController().selectedFilmedLines().size());
    state.counters["freezeMs"] = gaps.worstMs();
}
BENCHMARK(SelectAll)->Arg(1)->Arg(1000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void ChangeCharacter(benchmark::State& state)
{
    LargeScript* s = script(int(state.range(0)));
    if (!s) {
        state.SkipWithError("no script list");
        return;
    }
    s->selectFirstLine();
    s->trigger("selectAllMenuItem");
    LargeScript::settle();
    MainThreadGaps gaps;
    int i = 0;
    for (auto _ : state) {
        ZNCharacter* character = s->cast[std::size_t(i++ % 2)];
        timeCommand(state, gaps, [&] { s->outline->changeCharacter(s->lines.front(), character); });
    }
    state.counters["selected"] = double(s->editController().selectedFilmedLines().size());
    state.counters["freezeMs"] = gaps.worstMs();
}
BENCHMARK(ChangeCharacter)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void Undo(benchmark::State& state)
{
    LargeScript* s = script(int(state.range(0)));
    if (!s) {
        state.SkipWithError("no script list");
        return;
    }
    MainThreadGaps gaps;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s->selectFirstLine();
        s->trigger("selectAllMenuItem");
        LargeScript::settle();
        s->outline->changeCharacter(s->lines.front(), s->cast[std::size_t(2 + i++ % 2)]);
        LargeScript::settle();
        state.ResumeTiming();
        timeCommand(state, gaps, [&] { s->trigger("undoMenuItem"); });
    }
    state.counters["freezeMs"] = gaps.worstMs();
}
BENCHMARK(Undo)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace zn::bench

int main(int argc, char** argv)
{
    // The project closed and the application's extensions (windows among them) destroyed before the
    // application object goes, as the application does when it quits.
    return zn::bench::runBenchmarks<QApplication>(argc, argv, [] {
        zn::bench::made().clear();
        zn::ZNAppExtensions::destroyAll();
    });
}
