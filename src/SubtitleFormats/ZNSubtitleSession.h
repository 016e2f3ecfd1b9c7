#pragma once

#include "Platform/MainQueue.h"
#include "Platform/ZNUserCancelled.h"

#include <QString>

#include <functional>
#include <memory>

class QDialog;
class QWidget;

namespace zn {

class Document;

// How an import or export session of these formats ends, on the main thread. A sheet or panel
// the user cancelled ends it with znUserCancelled().
using ZNSessionDone = std::function<void(bool ok, const ZNError& error)>;
// A sheet's answer: true once it was confirmed.
using ZNSheetAnswer = std::function<void(bool confirmed)>;
// Shows a written file to the user.
using ZNFileRevealer = std::function<void(const QString& path)>;

// Opens the sheet window-modally; answer gets its return code once it ends.
void znOpenSessionSheet(QDialog* sheet, std::function<void(int code)> answer);
// The document's window for sheets and panels.
QWidget* znSessionWindow(Document* document);
// The code of the project's current default language; empty without one.
QString znDefaultLanguageCode(Document& document);
// The file manager's reveal.
ZNFileRevealer znRevealInFileManager();

// Starts the task, which keeps itself until it has called done on the main thread.
template <class Task> void znStartSessionTask(std::shared_ptr<Task> task, ZNSessionDone done)
{
    Task* raw = task.get();
    raw->setCompletionBlock([task = std::move(task), done = std::move(done)](bool ok, const ZNError& error) mutable {
        done(ok, error);
        mainQueue().nextTurn([task = std::move(task)] {});
    });
    raw->start();
}

} // namespace zn
