#include "Platform/AlertService.h"

#include "Platform/MainQueue.h"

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

void ScriptedFileDialogService::save(const SavePanelRequest& request, QWidget*, SaveAnswer answer)
{
    m_saveRequests.push_back(request);
    QString path;
    if (!m_saveAnswers.empty()) {
        path = m_saveAnswers.front();
        m_saveAnswers.pop_front();
    }
    mainQueue().nextTurn([answer = std::move(answer), path] {
        if (answer)
            answer(path);
    });
}

} // namespace zn
