/*
 * Keeps one alert service and one file-dialog service for the whole program, scripted ones until
 * setInstance puts others in their place. A save goes through startFolder, the installed service's
 * runSavePanel, the extension rule and the folder recorder before the caller's answer runs. The
 * scripted services record each request, take the front of their queue and answer through the main
 * queue, so a caller is not answered from inside its own call.
 */
#include "Platform/AlertService.h"

#include "Platform/MainQueue.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace zn {

namespace {

std::unique_ptr<AlertService>& alertSlot()
{
    static std::unique_ptr<AlertService> service = std::make_unique<ScriptedAlertService>();
    return service;
}

std::unique_ptr<FileDialogService>& fileDialogSlot()
{
    static std::unique_ptr<FileDialogService> service = std::make_unique<ScriptedFileDialogService>();
    return service;
}

} // namespace

AlertService& AlertService::instance()
{
    return *alertSlot();
}

void AlertService::setInstance(std::unique_ptr<AlertService> service)
{
    alertSlot() = std::move(service);
}

// The response leaves the queue now, not when the answer runs, so a later clear() or enqueue()
// cannot change an answer already on its way. The posted call holds copies and no pointer to this
// service, which may be replaced before its turn comes.
void ScriptedAlertService::ask(const AlertRequest& request, QWidget*, Answer answer)
{
    m_requests.push_back(request);
    AlertResponse response;
    if (!m_responses.empty()) {
        response = m_responses.front();
        m_responses.pop_front();
    }
    mainQueue().nextTurn([answer = std::move(answer), response] {
        if (answer)
            answer(response);
    });
}

FileDialogService& FileDialogService::instance()
{
    return *fileDialogSlot();
}

void FileDialogService::setInstance(std::unique_ptr<FileDialogService> service)
{
    fileDialogSlot() = std::move(service);
}

void ScriptedFileDialogService::open(const OpenPanelRequest& request, QWidget*, OpenAnswer answer)
{
    m_openRequests.push_back(request);
    QStringList paths;
    if (!m_openAnswers.empty()) {
        paths = m_openAnswers.front();
        m_openAnswers.pop_front();
    }
    mainQueue().nextTurn([answer = std::move(answer), paths] {
        if (answer)
            answer(paths);
    });
}

void ScriptedFileDialogService::runSavePanel(const SavePanelRequest& request, QWidget*, SavePanelAnswer answer)
{
    m_saveRequests.push_back(request);
    // With nothing scripted the path stays empty, which save() passes on as a cancelled panel.
    std::pair<QString, int> chosen{QString(), -1};
    if (!m_saveAnswers.empty()) {
        chosen = m_saveAnswers.front();
        m_saveAnswers.pop_front();
    }
    mainQueue().nextTurn([answer = std::move(answer), chosen] {
        if (answer)
            answer(chosen.first, chosen.second);
    });
}

void FileDialogService::save(const SavePanelRequest& request, QWidget* window, SaveAnswer answer)
{
    SavePanelRequest started = request;
    started.directory = startFolder(request.directory);
    // The callback captures the recorder and copies of what it needs instead of this, since a
    // panel may answer after the service was replaced. A cancelled panel's empty path skips both
    // the extension and the recorder, so it does not gain a suffix or disturb the remembered
    // folder.
    runSavePanel(started, window,
                 [remember = choiceRecorder(), filters = request.nameFilters, answer = std::move(answer)](QString path,
                                                                                                          int filter) {
                     if (!path.isEmpty()) {
                         path = pathWithExtensionOfChosenType(path, filters, filter);
                         remember(path, false);
                     }
                     if (answer)
                         answer(path);
                 });
}

QString FileDialogService::startFolder(const QString& requested) const
{
    if (!requested.isEmpty())
        return requested;
    // The remembered folder is looked up on disk each time, because it may have been removed
    // since; a requested folder is taken as given.
    return m_lastFolder->isEmpty() || !QFileInfo(*m_lastFolder).isDir() ? QDir::homePath() : *m_lastFolder;
}

std::function<void(const QString&, bool)> FileDialogService::choiceRecorder() const
{
    // The shared pointer is captured by value, so the recorder writes to the very string
    // startFolder reads and keeps it alive on its own.
    return [last = m_lastFolder](const QString& chosen, bool isFolder) {
        if (!chosen.isEmpty())
            *last = isFolder ? QDir(chosen).absolutePath() : panelFolderOf(chosen);
    };
}

QString panelFolderOf(const QString& filePath)
{
    return filePath.isEmpty() ? QString() : QFileInfo(filePath).absolutePath();
}

QStringList extensionsOfNameFilter(const QString& filter)
{
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9_.-]+)"));
    QStringList extensions;
    // Only the patterns inside the parentheses, when the filter has a description.
    const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
    // The last opening parenthesis counts, so a description may hold some itself: "Raw (old)
    // (*.wav)" is read from "(*.wav)".
    const QString patterns = open >= 0 ? filter.mid(open) : filter;
    for (const QString& word : patterns.split(QRegularExpression(QStringLiteral("[\\s()]+")), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = pattern.match(word);
        // The match must cover the whole word: "*.tar.gz" gives "tar.gz", while "*.mp?" matches
        // only in part. One such word empties the whole list, even after plain extensions.
        if (!match.hasMatch() || match.capturedLength(0) != word.size())
            return {}; // "*" or a pattern that is no plain extension: any name is fine
        extensions << match.captured(1);
    }
    return extensions;
}

// With the single filter "Projects (*.znproj *.znprojb)" and no type chosen, "/a/Take.v2" becomes
// "/a/Take.v2.znproj", while "/a/Song.ZNPROJB" stays as typed.
QString pathWithExtensionOfChosenType(const QString& path, const QStringList& nameFilters, int chosenFilter)
{
    if (nameFilters.isEmpty())
        return path;
    const QString name = QFileInfo(path).fileName().toLower();
    auto endsWithOneOf = [&name](const QStringList& extensions) {
        return std::any_of(extensions.begin(), extensions.end(), [&name](const QString& extension) {
            // Something must stand before the dot: ".znproj" has 7 characters, not more than 6 +
            // 1, so it does not count as having the extension.
            return name.size() > extension.size() + 1 && name.endsWith(QLatin1Char('.') + extension.toLower());
        });
    };
    // Every filter is tried, not just the chosen one, and a filter that takes any name lets the
    // path through unchanged.
    for (const QString& filter : nameFilters) {
        const QStringList extensions = extensionsOfNameFilter(filter);
        if (extensions.isEmpty() || endsWithOneOf(extensions))
            return path;
    }
    const int index = chosenFilter >= 0 && chosenFilter < nameFilters.size() ? chosenFilter : 0;
    const QStringList extensions = extensionsOfNameFilter(nameFilters[index]);
    return extensions.isEmpty() ? path : path + QLatin1Char('.') + extensions.first();
}

} // namespace zn
