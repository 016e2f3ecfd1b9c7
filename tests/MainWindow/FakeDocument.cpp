/*
 * Gives the fake documents just enough behaviour to run the shell's document handling without real
 * projects. Document calls are noted in a shared log, a save writes a small marker file, and the
 * factory opens only files that contain the marker. A save completes before the call returns,
 * while the loaded notification waits for a later turn of the main queue.
 */
#include "FakeDocument.h"

#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNMainWindow.h"
#include "MainWindow/ZNShellNotifications.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"

#include <QFile>
#include <QFileInfo>

namespace zn::test {

// The log lives as long as the process, so a test that compares all of it has to clear it first.
QStringList& documentLog()
{
    static QStringList log;
    return log;
}

void writeFakeProject(const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("FAKE project\n");
}

FakeDocument::FakeDocument(QString n, QString path) : name(std::move(n)), m_path(std::move(path))
{
}

FakeDocument::~FakeDocument()
{
    // The QPointer is null once the window has been destroyed elsewhere, and deleting null does
    // nothing.
    delete m_window.data();
}

void FakeDocument::saveToPath(const QString& path, SaveCompletion completion)
{
    documentLog() << QStringLiteral("save %1 %2").arg(name, QFileInfo(path).fileName());
    // A failed save leaves the file, the path and the edited flag as they were and emits no
    // signal.
    if (failSave) {
        completion(false, ZNError(1, QStringLiteral("disk full")));
        return;
    }
    writeFakeProject(path);
    // Path and flag change before the signal and the completion, so both find the document already
    // saved.
    m_path = path;
    edited = false;
    emit editedChanged();
    completion(true, ZNError());
}

void FakeDocument::makeWindowControllers()
{
    documentLog() << QStringLiteral("windows %1").arg(name);
    if (realWindow) {
        built = buildDocumentWindow(this, ZNDocumentController::sharedDocumentController());
        m_window = built.window;
    } else {
        m_window = new QWidget;
    }
}

void FakeDocument::showWindows()
{
    documentLog() << QStringLiteral("show %1").arg(name);
    if (m_window && realWindow)
        m_window->show();
    // The window has loaded: the project is ready on the next turn.
    QPointer<FakeDocument> guard(this);
    mainQueue().post([guard] {
        if (guard)
            NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNDocumentDidLoadNotification), guard.data());
    });
}

void FakeDocument::close()
{
    documentLog() << QStringLiteral("close %1").arg(name);
    if (auto* window = qobject_cast<ZNMainWindow*>(m_window.data()))
        window->closeForDocument();
    else if (m_window)
        m_window->close();
}

Expected<std::unique_ptr<ZNControlledDocument>> FakeDocumentFactory::makeUntitledDocument(const QString& typeName)
{
    untitledTypes << typeName;
    if (failUntitled)
        return unexpected(ZNError(2, QStringLiteral("no memory")));
    auto document = std::make_unique<FakeDocument>(QStringLiteral("untitled %1").arg(++made));
    document->realWindow = realWindows;
    return std::unique_ptr<ZNControlledDocument>(std::move(document));
}

Expected<std::unique_ptr<ZNControlledDocument>> FakeDocumentFactory::makeDocumentWithContentsOfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.readAll().contains("FAKE"))
        return unexpected(ZNError(3, QStringLiteral("not a project: %1").arg(QFileInfo(path).fileName())));
    // Opened files count too: after one of them the next untitled document is "untitled 2".
    ++made;
    auto document = std::make_unique<FakeDocument>(QFileInfo(path).fileName(), path);
    document->realWindow = realWindows;
    return std::unique_ptr<ZNControlledDocument>(std::move(document));
}

} // namespace zn::test
