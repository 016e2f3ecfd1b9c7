/*
 * Repairs the takes a crash cut short whenever a project is loaded, then reports the result in one
 * alert. The load notification leads to recoverTakesOf, which finds the project's recording
 * folder, runs the recovery there and has alertFor word the outcome with names looked up by line
 * uuid. The local recording manager is made on the next turn, after the recovery, so it meets a
 * folder that has already been repaired.
 */
#include "DialogueRecording/ZNTakeRecoveryAtOpen.h"

#include "DialogueRecording/OTDialogueRecordingManager.h"
#include "DialogueRecording/ZNDialogueRecordingFilenameResolver.h"
#include "DialogueRecording/ZNLocalRecordingManager.h"
#include "Document/Document.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QPointer>

namespace zn {

namespace {

QString recoveryText(const char* text)
{
    return QCoreApplication::translate("ZNTakeRecoveryAtOpen", text);
}

// The lines of take names (which begin with their line's uuid), each once, in the order met.
QStringList linesOf(const QStringList& takeNames, const std::function<QString(const QString&)>& lineName)
{
    // A take name is cut at its first underscore, after any folder is removed: "sub/U1_3.wav"
    // belongs to line U1. Two takes of one line give one entry. Lines are compared by the name
    // they are given, so different lines with the same name also merge.
    QStringList lines;
    for (const QString& name : takeNames) {
        const QString line = lineName(QFileInfo(name).fileName().section(QLatin1Char('_'), 0, 0));
        if (!lines.contains(line))
            lines << line;
    }
    return lines;
}

QString lineNameOf(const ZNFilmedLine& line)
{
    constexpr qsizetype kLongestText = 40;
    // Simplified first, so line breaks and runs of spaces do not use up the limit. A longer text
    // keeps 39 characters and gets an ellipsis, 40 in all.
    QString text = line.nonMarkdownVisibleText().simplified();
    if (text.size() > kLongestText)
        text = text.left(kLongestText - 1) + QChar(0x2026);
    const QString character = line.character() ? line.character()->name().value_or(QString()) : QString();
    QString named = text.isEmpty() ? character : QStringLiteral("\u201C%1\u201D").arg(text);
    if (!text.isEmpty() && !character.isEmpty())
        named = QStringLiteral("%1: %2").arg(character, named);
    // The name is filled in last, so a percent sign followed by a digit in the script's words is
    // not taken for a place marker.
    if (line.lineNumber() > 0)
        return named.isEmpty() ? recoveryText("line %1").arg(line.lineNumber())
                               : recoveryText("line %1 (%2)").arg(line.lineNumber()).arg(named);
    return named.isEmpty() ? recoveryText("a line without words") : named;
}

void recoverTakesOf(ZNShellDocument& shell, UserDefaults& defaults)
{
    Document& document = shell.document();
    const std::optional<QString> folder = ZNDialogueRecordingFilenameResolver::recordingFolderPath(
        ZNRecordingFolderOwner{document.projectNameForPrint(), shell.filePath(), document.untitledKey()}, defaults);
    // A project that has no recording folder yet has nothing to recover and shows no alert.
    if (!folder || !QFileInfo(*folder).isDir())
        return;
    // A take of this project may be under way in another of its windows.
    OTDialogueRecordingManager& engine = OTDialogueRecordingManager::sharedRecordingManager();
    // Preparing counts as writing too. The working path of that take goes to the recovery, so that
    // it can be told from one a crash left behind.
    const bool writing = engine.isRecording() || engine.prepareRecording();
    const ZNPartialTakeRecovery::Outcome outcome = ZNPartialTakeRecovery::recoverFolder(
        *folder, writing ? ZNPartialTakeRecovery::workingPathFor(engine.recordingFilePath()) : QString());
    // The lines are numbered later, in the background: their words and speakers name them now.
    QHash<QString, QString> names;
    if (ObjectContext* context = document.managedObjectContext())
        for (const ZNFilmedLine* line : context->fetch<ZNFilmedLine>())
            names.insert(line->uuid().value_or(QString()), lineNameOf(*line));
    // alertFor calls the lambda before it returns, so capturing the local names by reference is
    // enough. A uuid not among them belongs to a line deleted since the take was made.
    const std::optional<AlertRequest> alert = ZNTakeRecoveryAtOpen::alertFor(outcome, [&](const QString& uuid) {
        return names.value(uuid, recoveryText("a line no longer in the project"));
    });
    if (alert)
        AlertService::instance().ask(*alert, shell.mainWindow(), {});
}

} // namespace

std::optional<AlertRequest> ZNTakeRecoveryAtOpen::alertFor(const ZNPartialTakeRecovery::Outcome& outcome,
                                                           const std::function<QString(const QString& uuid)>& lineName)
{
    if (outcome.isEmpty())
        return std::nullopt;
    QStringList paragraphs;
    if (!outcome.recovered.isEmpty())
        paragraphs << recoveryText("Recovered, with \"Recovered\" in their names: the takes of %1.")
                          .arg(linesOf(outcome.recovered, lineName).join(QStringLiteral(", ")));
    if (!outcome.empty.isEmpty())
        paragraphs << recoveryText("Lost, as none of their sound had reached the disk: the takes of %1.")
                          .arg(linesOf(outcome.empty, lineName).join(QStringLiteral(", ")));
    // These are named by path and not by line, a paragraph for each, so the user can find the
    // file.
    for (const QString& path : outcome.unrepaired)
        paragraphs << recoveryText("Not repaired, left as it was: %1").arg(path);
    AlertRequest request;
    request.title = recoveryText("Takes cut short by a crash");
    request.message = paragraphs.join(QStringLiteral("\n\n"));
    request.buttons = {recoveryText("OK")};
    // Informational when every take found came back; one lost or unrepaired take is enough for a
    // warning.
    request.style = outcome.empty.isEmpty() && outcome.unrepaired.isEmpty() ? AlertRequest::Style::Informational
                                                                            : AlertRequest::Style::Warning;
    return request;
}

void ZNTakeRecoveryAtOpen::install(UserDefaults& defaults)
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    static ObserverToken observer = 0; // a second install replaces the first
    if (observer)
        center.removeObserver(observer);
    // A null sender listens to all documents. The handler keeps a reference to defaults, which
    // must therefore outlive the observer.
    observer = center.addObserver(QString::fromLatin1(kZNDocumentDidLoadNotification), nullptr,
                                  [&defaults](const Notification& note) {
                                      // Null when the sender is not a shell document; such a load
                                      // is ignored.
                                      ZNShellDocument* shell = ZNLocalRecordingManager::shellOf(note.sender);
                                      if (!shell)
                                          return;
                                      recoverTakesOf(*shell, defaults);
                                      // Then the takes follow the project, its Record window
                                      // opened or not (see the local recording manager).
                                      mainQueue().nextTurn([shell = QPointer(shell)] {
                                          if (shell && shell->mainWindow())
                                              ZNLocalRecordingManager::of(*shell);
                                      });
                                  });
}

} // namespace zn
