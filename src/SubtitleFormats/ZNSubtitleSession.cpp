/*
 * Connects import and export sessions to the document's window, its default language and the file
 * manager.
 */
#include "SubtitleFormats/ZNSubtitleSession.h"

#include "Document/Document.h"
#include "Models/ZNLanguage.h"
#include "Platform/Ui/FileManager.h"

#include <QDialog>

namespace zn {

void znOpenSessionSheet(QDialog* sheet, std::function<void(int code)> answer)
{
    // A reused sheet answers only its latest session.
    QObject::disconnect(sheet, &QDialog::finished, nullptr, nullptr);
    // Connected before open() so that the answer is in place first. The sheet is also the context,
    // so whatever answer captures is kept until the sheet is reused or destroyed.
    QObject::connect(sheet, &QDialog::finished, sheet, [answer = std::move(answer)](int code) { answer(code); });
    sheet->open();
}

QWidget* znSessionWindow(Document* document)
{
    return document ? document->windowForSheet() : nullptr;
}

QString znDefaultLanguageCode(Document& document)
{
    ZNLanguage* language = ZNLanguage::currentDefaultLanguageInContext(document.managedObjectContext());
    return language ? language->code().value_or(QString()) : QString();
}

ZNFileRevealer znRevealInFileManager()
{
    return [](const QString& path) { revealInFileManager(path); };
}

} // namespace zn
