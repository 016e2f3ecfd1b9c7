// Another copy of the application for the tests of two copies on one project: the whole
// application (every part registered) in a process of its own, its alerts and panels scripted,
// driven line by line on its standard input and telling on its output what it was asked and what
// its window shows.
//
//   started with:  <project file>    opened with File ▸ Open, "Open Anyway" if another copy has it
//   prints:        "opened" once its window shows the project, "alert: <title>" for each alert
//   commands:      "rename <old>|<new>"  renames a scene as an edit of the user, then "renamed"
//                  "save"                File ▸ Save, then "saved" or "not saved"
//                  "answer <n>"          the next alert is answered with button n
//                  "scenes"              "scenes: <names of the project's scenes, in order>"
//                  "quit"                closes the project (its changes dropped) and ends

#include "App/ZNApplicationParts.h"
#include "Document/Document.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNScene.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/ProcessEnd.h"
#include "Support/LaunchedShell.h"

#include <QAction>
#include <QApplication>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <unistd.h>

namespace {

using namespace zn;
using namespace zn::test;

void say(const QString& line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

int run(const QString& project)
{
    registerApplicationParts();
    LaunchedShell shell;
    shell.launch();
    shell.alerts->enqueue(1); // Open Anyway, should the project be open in the copy under test
    shell.dialogs->enqueueOpen({project});
    shell.app->validateMenuItems();
    shell.app->menuItem(QStringLiteral("openProjectMenuItem"))->trigger();
    const auto current = [&] { return shell.current(); };
    if (!runUntil([&] { return current() && current()->filePath() == project && current()->mainWindow(); }, 60000)) {
        say(QStringLiteral("not opened"));
        return 1;
    }
    say(QStringLiteral("opened"));

    std::size_t alertsTold = 0;
    const auto tellAlerts = [&] {
        const std::vector<AlertRequest>& asked = shell.alerts->requests();
        for (; alertsTold < asked.size(); ++alertsTold)
            say(QStringLiteral("alert: ") + asked[alertsTold].title);
    };
    QTimer alertWatch;
    QObject::connect(&alertWatch, &QTimer::timeout, tellAlerts);
    alertWatch.start(20);

    const auto trigger = [&](const char* outlet) {
        shell.app->validateMenuItems();
        QAction* item = shell.app->menuItem(QString::fromLatin1(outlet));
        if (item && item->isEnabled())
            item->trigger();
    };
    const auto command = [&](const QString& line) {
        ZNShellDocument* document = current();
        ObjectContext* context = document ? document->document().managedObjectContext() : nullptr;
        if (line.startsWith(QLatin1String("rename ")) && context) {
            const QStringList names = line.mid(7).split(u'|');
            for (ZNScene* scene : context->fetch<ZNScene>())
                if (names.size() == 2 && scene->name() == names[0])
                    scene->setName(names[1]);
            context->processPendingChanges();
            say(QStringLiteral("renamed"));
        } else if (line == QLatin1String("save") && document) {
            trigger("saveMenuItem");
            const bool saved = runUntil([&] { return current() && !current()->isDocumentEdited(); }, 30000);
            drainEvents(5);
            tellAlerts();
            say(saved ? QStringLiteral("saved") : QStringLiteral("not saved"));
        } else if (line.startsWith(QLatin1String("answer "))) {
            shell.alerts->enqueue(line.mid(7).toInt());
        } else if (line == QLatin1String("scenes")) {
            QStringList names;
            if (context)
                for (ZNScene* scene : context->fetch<ZNScene>({}, {SortDescriptor{QStringLiteral("start"), true, {}}}))
                    names << scene->name().value_or(QString());
            say(QStringLiteral("scenes: ") + names.join(u'|'));
        } else if (line == QLatin1String("quit")) {
            if (context)
                context->treatChangesAsSaved();
            QCoreApplication::exit(0);
        }
    };
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::exit(0); // the test has gone
            return;
        }
        pending.append(buffer, n);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            command(line);
        }
    });
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("ZN_TEST_MODE", "1");
    std::setlocale(LC_ALL, "C");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zarnel"));
    QApplication::setOrganizationName(QStringLiteral("oltodigital"));
    std::setlocale(LC_NUMERIC, "C");
    const QStringList arguments = QApplication::arguments();
    return endProcess(arguments.size() == 2 ? run(arguments[1]) : 2);
}
