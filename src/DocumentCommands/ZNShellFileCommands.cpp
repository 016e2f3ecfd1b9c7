/*
 * Connects the file commands to one shell project document: znMakeShellFileCommands pairs a host
 * (window, alerts, undo, refresh steps) with a features object that builds the work behind an
 * import, export or report. An import travels as a ZNImportWork: askOptions puts up a sheet or a
 * manager's panel, start runs the task and reports through its callback, and finish and endMessage
 * read what the run left behind. Managers and several sheets are made on first use and kept by the
 * features object, so later commands share them. Shell, sheets and managers are watched through
 * QPointer, since they can go while a sheet or task is pending.
 */
#include "DocumentCommands/ZNShellFileCommands.h"

#include "Common/ZNDefaultsKeys.h"
#include "Document/Document.h"
#include "Document/ZNDocumentSheets.h"
#include "DocumentCommands/DocumentCommandsLog.h"
#include "GenericImport/Sheet/ZNTabularImportCommands.h"
#include "GenericImport/ZNGenericImportTask.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNLineNotifications.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/Ui/FileManager.h"
#include "Platform/UserDefaults.h"
#include "Platform/ZNUserCancelled.h"
#include "Reports/BackgroundTask/ZNBaseHTMLReportGenerateTask.h"
#include "Reports/BackgroundTask/ZNReportFixedReports.h"
#include "Reports/AdvancedGenericExport/ZNAdvancedGenericExportWindowController.h"
#include "Reports/AdvancedReport/ZNAdvancedReportBuilderWindowController.h"
#include "Reports/LoopCountReport/ZNLoopCountReportConfigWindowController.h"
#include "Reports/SceneCharacterReport/ZNSceneCharacterReportWindowController.h"
#include "ScriptFormats/CharacterDataImport/ZNCharacterInfoImportTask.h"
#include "ScriptFormats/Pdf/ZNPDFImportOptionsWindowController.h"
#include "ScriptFormats/Pdf/ZNPDFPopplerDocument.h"
#include "ScriptFormats/Pdf/ZNPDFScriptImportTask.h"
#include "ScriptFormats/ZNDetxImportTask.h"
#include "ScriptFormats/ZNFDXImportTask.h"
#include "ScriptFormats/ZNImportedFrameRate.h"
#include "ScriptFormats/ZNScriptFormatSheets.h"
#include "ScriptFormats/ZNTextImportTask.h"
#include "ScriptFormats/ZNXMLImportTask.h"
#include "ScriptEditor/Outline/ZNScriptOutlineColumns.h"
#include "ScriptEditor/ZNScriptEditController.h"
#include "ScriptEditor/ZNScriptEditingExtension.h"
#include "SubtitleFormats/Conforming/ZNConformManager.h"
#include "SubtitleFormats/ImportSynchData/ZNSynchDataImportManager.h"
#include "SubtitleFormats/Kitchen/ZNKitchenScriptSupportManager.h"
#include "VoiceRecognition/ZNDamerauLevenshteinSimilarity.h"
#include "SubtitleFormats/NETFLIX/ZNTTALSupportManager.h"
#include "SubtitleFormats/SubRip/ZNSubRipImportTask.h"
#include "SubtitleFormats/SubRip/ZNSubRipSheets.h"
#include "SubtitleFormats/SubRip/ZNSubtitlingManager.h"
#include "SubtitleFormats/SubtitleImport/ZNSubtitleImportManager.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <optional>

namespace zn {

namespace {

// Returns a reference to a function-local static, so the default is built at the first call and
// znSetDesktopOpener can assign over it for the whole process.
ZNDesktopFileOpener& desktopOpener()
{
    static ZNDesktopFileOpener opener = [](const QString& path) {
        // fromLocalFile keeps the path literal: a name such as "take#1.html" stays one path, where
        // parsing it as a URL would cut it at the # sign.
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
    return opener;
}

ZNDesktopOpener& fileRevealer()
{
    static ZNDesktopOpener revealer = [](const QString& path) { revealInFileManager(path); };
    return revealer;
}

// A window-modal sheet whose end answers the import: 1 goes on.
void openSheet(QDialog* sheet, std::function<void(bool)> answer)
{
    // A kept sheet is opened again by the next import; without this its second end would also call
    // the first import's answer. The null signal receiver and slot match every connection to
    // finished, so other listeners of that signal on the sheet are dropped too.
    QObject::disconnect(sheet, &QDialog::finished, nullptr, nullptr);
    // The sheet is also the context object, so the handler goes with it. Code 1 is the dialog's
    // accepted result; a rejected sheet ends with 0 and answers false.
    QObject::connect(sheet, &QDialog::finished, sheet, [answer = std::move(answer)](int code) { answer(code == 1); });
    // open() returns at once, so the answer arrives later from the event loop. Whatever the answer
    // uses must still be there by then.
    sheet->open();
}

// A task of the script formats, kept until it has called back.
template <class Task> class TaskWork : public ZNImportWork {
public:
    // The task exists from construction, before options are asked, but it stays unconfigured until
    // start runs.
    TaskWork(Document& document, const QString& path) : m_task(std::make_shared<Task>(&document)), m_path(path) { }
    void start(std::function<void(bool, const ZNError&)> done) override
    {
        // Done here and not in the constructor for two reasons: the virtual call needs the derived
        // part to be built, and the sheet's choices are settled once askOptions has answered.
        configure(*m_task);
        // Set before the task starts, so that a task which ends at once still finds its callback.
        m_task->setCompletionBlock(std::move(done));
        m_task->start();
    }

protected:
    // Called by start just before the run; the derived class hands over the file and its options
    // here.
    virtual void configure(Task& task) = 0;
    // Kept after the run as well, because finish and endMessage of the derived classes read
    // results from it, such as added lines or a start offset.
    std::shared_ptr<Task> m_task;
    QString m_path;
};

// The tasks that need nothing but the file.
template <class Task> class FileWork final : public TaskWork<Task> {
public:
    using TaskWork<Task>::TaskWork;

private:
    // The this-> is needed: the base depends on the template parameter, so a bare m_path would not
    // be looked up in it.
    void configure(Task& task) override { task.setURL(this->m_path); }
};

// The native XML and text scripts set the project's rate from their file: a rate one changed is
// told, and Edit ▸ Undo gives the one before back.
template <class Task> class RateWork final : public TaskWork<Task> {
public:
    RateWork(Document& document, const QString& path) : TaskWork<Task>(document, path), m_document(document) { }
    void start(std::function<void(bool, const ZNError&)> done) override
    {
        // Noted before the task runs, because the task may change the project's rate. Without a
        // project the optional stays empty and finish leaves the message empty.
        if (const ZNProject* project = m_document.project())
            m_rateBefore.emplace(*project);
        TaskWork<Task>::start(std::move(done));
    }
    void finish() override
    {
        // Needs both the project and the rate noted by start. The returned text is what endMessage
        // gives, so finish has to run before endMessage is read.
        if (ZNProject* project = m_document.project(); project && m_rateBefore)
            m_told = m_rateBefore->recordChange(*project);
    }
    QString endMessage() const override { return m_told; }

private:
    void configure(Task& task) override { task.setURL(this->m_path); }
    Document& m_document;
    std::optional<ZNImportedFrameRate> m_rateBefore;
    QString m_told;
};

// The sheet belongs to ShellFeatures, which reuses it for the next import, so this work does not
// delete it. The choices are read from it when the task is configured.
class FDXWork final : public TaskWork<ZNFDXImportTask> {
public:
    FDXWork(Document& document, const QString& path, QPointer<ZNFDXImportOptionsWindowController> sheet)
        : TaskWork(document, path), m_sheet(std::move(sheet))
    {
    }
    void askOptions(QWidget*, std::function<void(bool)> answer) override { openSheet(m_sheet, std::move(answer)); }
    QString endMessage() const override { return znImportAddedMessage(m_task->addedScenes(), m_task->addedLines()); }

private:
    void configure(ZNFDXImportTask& task) override
    {
        task.setFdxFileURL(m_path);
        // With the sheet gone, fixed choices apply: the language is detected, existing characters
        // are used for abbreviations, and actions make no lines. The !m_sheet and m_sheet && forms
        // in the lines below give the same fallback.
        const bool detect = !m_sheet || m_sheet->shouldAutoDetectLanguage();
        // An empty optional stands for detection. The sheet is dereferenced when detect is false,
        // which can happen only while the sheet exists.
        task.setDefaultLanguageCode(detect ? std::nullopt : std::optional<QString>(m_sheet->selectedLanguageCode()));
        task.setShouldUseExistingCharacterForAbbreviations(!m_sheet || m_sheet->useExistingCharacterForAbbreviations());
        task.setShouldGenerateLinesForActions(m_sheet && m_sheet->shouldImportFDXActionsAsLines());
    }
    QPointer<ZNFDXImportOptionsWindowController> m_sheet;
};

// Makes a sheet of its own for the import and deletes it with the work, unlike the Final Draft and
// SubRip imports. configure takes the options from the user defaults, not from the sheet.
class DetxWork final : public TaskWork<ZNDetxImportTask> {
public:
    DetxWork(Document& document, const QString& path, UserDefaults& defaults)
        : TaskWork(document, path), m_document(document), m_defaults(defaults)
    {
    }
    // The QPointer is null if no sheet was made or if the window has already deleted it, so the
    // sheet is not deleted twice.
    ~DetxWork() override { delete m_sheet.data(); }
    void askOptions(QWidget* window, std::function<void(bool)> answer) override
    {
        m_sheet = new ZNDetxImportOptionWindowController(m_defaults, window);
        openSheet(m_sheet, std::move(answer));
    }
    void finish() override
    {
        // The task's offset is optional: when it has none, the project's master start timecode
        // stays as it was. It is read here because the task has to run first.
        if (ZNProject* project = m_document.project(); project && m_task->startTimeOffset())
            project->setMasterStartOffsetTimecode(*m_task->startTimeOffset());
    }

private:
    void configure(ZNDetxImportTask& task) override
    {
        task.setFileURL(m_path);
        // Both on unless the user turned them off.
        const auto flag = [this](const QString& key) {
            // Read as a variant so that an unset key can be told from a stored false: unset is
            // invalid and gives true, a stored false gives false. A bare toBool() would turn an
            // unset key into false.
            const QVariant value = m_defaults.objectForKey(key);
            return !value.isValid() || value.toBool();
        };
        task.setLoopAsScene(flag(kZNDetxLoopAsSceneKey));
        task.setShotAsScene(flag(kZNDetxShotAsSceneKey));
        const QVariant duration = m_defaults.objectForKey(kZNDefaultNewLineDurationKey);
        // The stored number is scaled by a thousandth: an unset key gives 1500 × 0.001 = 1.5, and
        // a stored 2000 gives 2.0. A stored 0 is a valid value, so it gives 0 and not the
        // fallback.
        task.setDefaultLineDuration((duration.isValid() ? duration.toDouble() : 1500.0) * 0.001);
    }
    Document& m_document;
    UserDefaults& m_defaults;
    QPointer<ZNDetxImportOptionWindowController> m_sheet;
};

// The PDF is loaded into the options sheet before that sheet is shown. A failed load is kept in
// m_failure and reported by start, so it reaches the import through the same callback as a task
// error.
class PDFWork final : public TaskWork<ZNPDFScriptImportTask> {
public:
    using TaskWork::TaskWork;
    ~PDFWork() override { delete m_sheet.data(); }
    void askOptions(QWidget* window, std::function<void(bool)> answer) override
    {
        // Held by a plain pointer until the PDF has loaded. m_sheet is set after that, so it does
        // not refer to a sheet without a document.
        auto* sheet = new ZNPDFImportOptionsWindowController(window);
        if (!sheet->loadPDF(m_path)) {
            delete sheet;
            // loadPDF answers with a bare yes or no, so the file is opened again to find the
            // reason: if this open fails its own error is used, and if it succeeds the failure is
            // put down to a file without pages.
            auto opened = ZNPDFPopplerDocument::open(m_path);
            m_failure =
                opened ? ZNError(kZNPDFImportFailedCode, QStringLiteral("Failed to open PDF file. It has no pages."))
                       : opened.error();
            answer(true); // the task step reports the failure
            return;
        }
        m_sheet = sheet;
        openSheet(sheet, std::move(answer));
    }
    void start(std::function<void(bool, const ZNError&)> done) override
    {
        // Must come before the base start: after a failed load there is no sheet, and configure
        // reads the page range and export choices through m_sheet.
        if (m_failure) {
            done(false, *m_failure);
            return;
        }
        TaskWork::start(std::move(done));
    }
    void finish() override
    {
        // The exported table is shown in the file manager when CSV or Excel was chosen and the
        // sheet has a target path. Both kinds share that one path.
        if (m_sheet && (m_sheet->exportAsCSV() || m_sheet->exportAsExcel()) && !m_sheet->csvURL().isEmpty())
            fileRevealer()(m_sheet->csvURL());
    }

private:
    // Relies on askOptions having loaded the PDF and put up the sheet, since the page range has no
    // fallback here.
    void configure(ZNPDFScriptImportTask& task) override
    {
        task.setPDFFileURL(m_path);
        task.setPageRange(m_sheet->fromPageNumber(), m_sheet->toPageNumber());
        task.setExportAsCSV(m_sheet->exportAsCSV());
        task.setExportAsXLSX(m_sheet->exportAsExcel());
        task.setExportCSVFileURL(m_sheet->csvURL());
    }
    QPointer<ZNPDFImportOptionsWindowController> m_sheet;
    std::optional<ZNError> m_failure;
};

// The sheet is kept by the document: the next import opens with this one's choices.
class SubRipWork final : public TaskWork<ZNSubRipImportTask> {
public:
    SubRipWork(Document& document, const QString& path, QPointer<ZNSubRipImportOptionsWindowController> sheet)
        : TaskWork(document, path), m_sheet(std::move(sheet))
    {
    }
    void askOptions(QWidget*, std::function<void(bool)> answer) override
    {
        // The sheet may still hold the state of an earlier import, so it is prepared before each
        // showing.
        m_sheet->prepare();
        openSheet(m_sheet, std::move(answer));
    }
    QString endMessage() const override { return m_task->lateCueWarning(); }

private:
    void configure(ZNSubRipImportTask& task) override
    {
        task.setURL(m_path);
        // The sheet writes its choices into the task itself, where FDXWork reads them one by one.
        // With the sheet gone, the task runs on its own defaults.
        if (m_sheet)
            m_sheet->configure(task);
    }
    QPointer<ZNSubRipImportOptionsWindowController> m_sheet;
};

// The TTAL manager's session: its sheet, then its task.
class TTALWork final : public ZNImportWork {
public:
    // askOptions is not overridden, because the manager asks within its own session. ShellFeatures
    // owns the manager, so it is watched here; if it has gone, start ends the import as cancelled
    // by the user.
    TTALWork(ZNTTALSupportManager& manager, const QString& path) : m_manager(&manager), m_path(path) { }
    void start(std::function<void(bool, const ZNError&)> done) override
    {
        if (m_manager)
            m_manager->startTTALImportSessionFromURL(m_path, std::move(done));
        else
            done(false, znUserCancelled());
    }

private:
    QPointer<ZNTTALSupportManager> m_manager;
    QString m_path;
};

// TTML or EBU STL through the document's timed-text manager: its panel and sheet, then its task.
class TimedTextWork final : public ZNImportWork {
public:
    // Takes no path: the manager's panel picks the file. The flag is fixed at construction, so
    // askOptions and start use the same format, STL when true and XML when false.
    TimedTextWork(ZNSubtitleImportManager& manager, bool stl) : m_manager(&manager), m_stl(stl) { }
    void askOptions(QWidget*, std::function<void(bool)> answer) override
    {
        // Without a manager there is nothing to ask, and the answer false stops the import before
        // its task step.
        if (!m_manager)
            answer(false);
        else if (m_stl)
            m_manager->startImportSessionOfSTLFormat(std::move(answer));
        else
            m_manager->startImportSessionOfXMLFormat(std::move(answer));
    }
    void start(std::function<void(bool, const ZNError&)> done) override
    {
        if (!m_manager)
            done(false, znUserCancelled());
        else if (m_stl)
            m_manager->startImportSTLSubtitle(std::move(done));
        else
            m_manager->startImportSMPTETTXMLSubtitle(std::move(done));
    }

private:
    QPointer<ZNSubtitleImportManager> m_manager;
    bool m_stl;
};

// A block script through the document's block-script manager.
class DubBlocksWork final : public ZNImportWork {
public:
    DubBlocksWork(ZNKitchenScriptSupportManager& manager, const QString& path) : m_manager(&manager), m_path(path) { }
    void start(std::function<void(bool, const ZNError&)> done) override
    {
        // The callback is used in both branches, so the import gets an end even when the manager
        // is gone.
        if (m_manager)
            m_manager->startImportDubBlocksFrom(m_path, std::move(done));
        else
            done(false, znUserCancelled());
    }

private:
    QPointer<ZNKitchenScriptSupportManager> m_manager;
    QString m_path;
};

// A caption-sync out file through the document's sync manager: its panel and question, then its
// task.
class CaptionSyncWork final : public ZNImportWork {
public:
    // The two steps belong together: startApplyTask is given neither file nor options, so it works
    // from what the session begun in askOptions left in the manager. The flag decides whether
    // lines are generated too.
    CaptionSyncWork(ZNSynchDataImportManager& manager, bool lines) : m_manager(&manager), m_lines(lines) { }
    void askOptions(QWidget*, std::function<void(bool)> answer) override
    {
        if (m_manager)
            m_manager->startOutFileImportSessionWithLineGeneration(m_lines, std::move(answer));
        else
            answer(false);
    }
    void start(std::function<void(bool, const ZNError&)> done) override
    {
        if (m_manager)
            m_manager->startApplyTask(std::move(done));
        else
            done(false, znUserCancelled());
    }

private:
    QPointer<ZNSynchDataImportManager> m_manager;
    bool m_lines;
};

// A fixed HTML report of the reports subsystem, run for the document.
class FixedReport final : public ZNFileReportTask {
public:
    // Fits an HTML report task to the interface of the file commands. The document is held by a
    // plain pointer, so the report must not outlive it.
    FixedReport(Document& document, std::shared_ptr<ZNBaseHTMLReportGenerateTask> task)
        : m_document(&document), m_task(std::move(task))
    {
    }
    void start(const QString& path, std::function<void(bool, const ZNError&)> done) override
    {
        m_task->setZnDocument(m_document);
        // A large project's report takes a while: its sheet shows it, with Cancel.
        m_task->setShouldShowProgress(true);
        m_task->setFileURL(path);
        // A report the user cancelled has nothing to tell; its error would read as a failure.
        m_task->setCompletionBlock(
            [task = std::weak_ptr(m_task), done = std::move(done)](bool ok, const ZNError& error) {
                // The task holds this block, so the block holds the task weakly; a shared pointer
                // would make the task own itself and it would not be freed. If the task has gone,
                // the error is passed on unchanged.
                const std::shared_ptr<ZNBaseHTMLReportGenerateTask> ended = task.lock();
                // The conditional covers the whole && chain: a failed and cancelled run gives the
                // user-cancelled error, while a failed run that was not cancelled keeps its own. A
                // run that succeeded passes its error value through even if cancel was pressed
                // late.
                done(ok, !ok && ended && ended->cancelled() ? znUserCancelled() : error);
            });
        m_task->start();
    }

private:
    Document* m_document;
    std::shared_ptr<ZNBaseHTMLReportGenerateTask> m_task;
};

// The shell may close before the commands do, so calls that need it check it first and fall back
// to null, an empty name, false or no action.
class ShellHost final : public ZNFileCommandHost {
public:
    explicit ShellHost(ZNShellDocument& shell) : m_shell(&shell) { }
    const void* notificationSender() const override { return m_shell ? m_shell->notificationSender() : nullptr; }
    QWidget* window() const override { return m_shell ? m_shell->mainWindow() : nullptr; }
    QString projectNameForPrint() const override { return m_shell ? document().projectNameForPrint() : QString(); }
    bool usingRemoteMediaFile() const override { return m_shell && document().usingRemoteMediaFile(); }
    void saveSnapshotWithName(const QString& name) override
    {
        if (m_shell)
            document().saveSnapshotWithName(name);
    }
    void setUndoRegistrationEnabled(bool on) override
    {
        // The shell, its context or the context's undo manager can be missing, for one while the
        // document closes; there is then nothing to switch.
        ObjectContext* context = m_shell ? document().managedObjectContext() : nullptr;
        UndoManager* undo = context ? context->undoManager() : nullptr;
        if (!undo)
            return;
        if (on)
            undo->enableUndoRegistration();
        else
            undo->disableUndoRegistration();
    }
    void endUndoHistory(const QString& importName) override
    {
        ObjectContext* context = m_shell ? document().managedObjectContext() : nullptr;
        if (UndoManager* undo = context ? context->undoManager() : nullptr)
            undo->endHistory(importName);
    }
    void refresh(char step) override;
    void showAlert(const QString& title, const QString& text) override
    {
        if (m_shell)
            document().sheets().showAlertMessageInformativeMessage(title, text);
    }
    void showMessage(const QString& title, const QString& text) override
    {
        if (m_shell)
            document().sheets().showMessageInformativeMessage(title, text);
    }
    // The error's message takes the title place, and the informative text stays empty.
    void presentError(const ZNError& error) override { showAlert(error.message, QString()); }
    bool openWithDesktop(const QString& path) override { return desktopOpener()(path); }

private:
    // Dereferences m_shell unchecked, so a caller has to test it first, as the methods of this
    // class do.
    Document& document() const { return m_shell->document(); }
    QPointer<ZNShellDocument> m_shell;
};

// Runs the one step its letter stands for; the caller decides which steps run and in what order.
// Document, context and project are read afresh each time, since an import may have changed them
// or the document may be closing. A step that lacks the object it needs is passed over, and an
// unknown letter does nothing.
void ShellHost::refresh(char step)
{
    if (!m_shell)
        return;
    Document& doc = document();
    ObjectContext* context = doc.managedObjectContext();
    ZNProject* project = doc.project();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const void* sender = notificationSender();
    switch (step) {
    case 'R':
        if (project)
            project->reloadCharacters();
        break;
    case 'C':
        if (context)
            ZNCharacter::reloadCharacterColorsInContext(context);
        break;
    case 'L':
        // Gives the project the languages its context holds now, so that its own list follows what
        // an import added.
        if (project)
            project->updateLanguagesWithlanguageList(ZNLanguage::allProjectLanguagesInContext(context));
        break;
    case 'N':
        // The two ways are alternatives: when the hook is set it takes over the numbering, and the
        // project does not number its lines a second time.
        if (doc.hooks().requestLineNumbering)
            doc.hooks().requestLineNumbering();
        else if (project)
            project->updateLineNumbers();
        break;
    case 'E':
        // Posted in the order listed. The shell's sender goes with them, so observers that filter
        // by sender hear of their own document alone.
        for (const char* name : {kZNDefaultLanguageDidChangeNotification,
                                 kZNIndexOfDefaultLanguageMayChangeNotification, kZNCharacterOrderChnageNotification})
            center.post(QString::fromLatin1(name), sender);
        break;
    case 'U':
        center.post(QString::fromLatin1(kZNRefreshUserInterfaceNotification), sender);
        break;
    case 'V':
        if (project)
            project->reloadVisibleText();
        break;
    case 'P':
        if (context) // a document closing mid-import has none
            context->processPendingChanges();
        break;
    case 'T':
        if (project) {
            // Reloaded before the log line, so the log shows the index and rate as they are
            // afterwards. The casts fit the arguments to %lu and %f.
            project->needsToReloadTimeCodeOption();
            qCInfo(lcDocumentCommands, "Fps index = %lu %f",
                   static_cast<unsigned long>(project->selectedCurrentFrameRateOptionIndex()),
                   double(project->masterFrameRate()));
        }
        break;
    case 'M': {
        // The delayed call captures a watched pointer and not this host, because the host and the
        // document may both be gone when it runs.
        QPointer<ZNShellDocument> guard = m_shell;
        mainQueue().after(0.3, [guard] {
            if (guard)
                guard->document().checkAllMediaFilesExist();
        });
        break;
    }
    default:
        break;
    }
}

// Owns the managers and the sheets. Managers are held by unique_ptr; sheets are held by QPointer
// because they are created with the main window, which can delete them first. The user defaults
// are kept by reference and must outlive this object.
class ShellFeatures final : public ZNFileCommandFeatures {
public:
    ShellFeatures(ZNShellDocument& shell, UserDefaults& defaults) : m_shell(&shell), m_defaults(defaults) { }
    ~ShellFeatures() override
    {
        // QPointer watches without owning, so the sheets are deleted by hand; one not yet made or
        // already gone is null, and deleting null does nothing. This body runs before the members
        // are destroyed, so the sheets go before the managers.
        delete m_fdxSheet.data();
        delete m_subRipSheet.data();
        delete m_loopCountSheet.data();
        delete m_reportBuilder.data();
        delete m_sceneCharacterSheet.data();
        delete m_columnExportSheet.data();
    }

    // Worked out at each call, as the script formats, the table import and the main window may
    // come and go. The remaining features need just a live shell.
    bool has(ZNFileFeature feature) const override
    {
        if (!m_shell)
            return false;
        switch (feature) {
        case ZNFileFeature::ScriptFormats:
            return m_shell->scriptFormats() != nullptr;
        case ZNFileFeature::TabularImport:
            return tabular() != nullptr;
        case ZNFileFeature::ProjectData:
            return m_shell->mainWindow() != nullptr;
        case ZNFileFeature::Subtitles:
        case ZNFileFeature::SubtitleSessions:
        case ZNFileFeature::Reports:
        case ZNFileFeature::ReportBuilder:
        case ZNFileFeature::SceneCharacterChart:
        case ZNFileFeature::ColumnPickedExport:
            return true;
        case ZNFileFeature::CaptionSync:
        case ZNFileFeature::DubBlocks:
            return true;
        }
        // Reached by a value that has no case above. The switch has no default, so the compiler
        // can warn when a new feature is not handled.
        return false;
    }
    // The four project data exports share one test, made for the kind that startExport will later
    // use. Other commands are let through here, even without a shell, and startExport deals with
    // that itself.
    bool canExport(ZNExportCommand command) const override
    {
        switch (command) {
        case ZNExportCommand::ProjectData:
        case ZNExportCommand::ProjectDataForConforming:
        case ZNExportCommand::Ooona:
        case ZNExportCommand::SelectedLanguages:
            return m_shell && znCanStartProjectDataExport(*m_shell, znProjectDataExportOf(command));
        default:
            return true;
        }
    }
    std::unique_ptr<ZNImportWork> importWork(ZNImportFormat format, const QString& path) override;
    std::function<bool(const QString&)> dubBlockDetector() const override
    {
        // Captures nothing, so the detector can be kept and called after this object is gone.
        return [](const QString& path) { return ZNKitchenScriptSupportManager::containsDUBBlocks(path); };
    }
    void beginImportGenericText(const QString& path, QChar delimiter) override
    {
        if (ZNTabularImportCommands* tables = tabular())
            tables->beginImportGenericText(path, delimiter);
    }
    void startMSOfficeImportFrom(const QString& path) override
    {
        ZNTabularImportCommands* tables = tabular();
        // Getting past this check also proves that m_shell is set, as tabular() gives null without
        // it; the alert below relies on that.
        if (!tables)
            return;
        // Checked before the import starts, so a file of the wrong kind gets a pointer to the
        // right import. Empty advice means either an office file or a kind not known here, and
        // both go on to the import.
        if (const QString advice = otherImportFor(path); !advice.isEmpty()) {
            m_shell->document().sheets().showAlertMessageInformativeMessage(
                QObject::tr("Failed to import"),
                QObject::tr("Couldn't import “%1”: Excel or Word Script… reads Excel workbooks and Word documents.")
                        .arg(QFileInfo(path).fileName()) +
                    u' ' + advice);
            return;
        }
        tables->startMSOfficeImportFrom(path);
    }
    void startExport(ZNExportCommand command, std::function<void(bool, const ZNError&)> done) override;
    std::unique_ptr<ZNFileReportTask> reportTask(ZNReportKind kind) override;
    void showReportSheet(ZNReportKind kind) override;

private:
    // For a file that is no office document: the import that reads it, as a sentence.
    static QString otherImportFor(const QString& path)
    {
        // Only the part after the last dot counts, in lower case: "Cast.XLSX" gives "xlsx", which
        // is in the office list, so there is no advice and the import goes on.
        const QString extension = QFileInfo(path).suffix().toLower();
        for (const char* office : {"xls", "xlsx", "doc", "docx", "rtf"})
            if (extension == QLatin1String(office))
                return {};
        // Asked before the list of text extensions, so that advice about a subtitle format wins
        // over the general hint about tables for a file such as "lines.txt".
        if (const QString advice = subtitleAdviceForFile(path); !advice.isEmpty())
            return advice;
        for (const char* text : {"csv", "tsv", "tab", "txt", "text"})
            if (extension == QLatin1String(text))
                return QObject::tr("The file looks like a table of text, which File ▸ Import ▸ Text Script… reads.");
        return {};
    }
    ZNTabularImportCommands* tabular() const
    {
        // Looked up at each call and not kept, so the answer of has and the import calls follow
        // what the shell holds at that moment.
        return m_shell ? m_shell->extension<ZNTabularImportCommands>(QString::fromLatin1(kZNTabularImportExtension))
                       : nullptr;
    }
    void exportProjectData(ZNExportCommand command);
    // The document's managers of the subtitle formats, made on first use and kept.
    ZNSubtitleImportManager& subtitleImportManager();
    ZNSubtitlingManager& subtitlingManager();
    ZNTTALSupportManager& ttalManager();
    ZNKitchenScriptSupportManager& kitchenScriptManager();
    ZNSynchDataImportManager& syncDataManager();
    ZNConformManager& conformManager();

    QPointer<ZNShellDocument> m_shell;
    UserDefaults& m_defaults;
    QPointer<ZNFDXImportOptionsWindowController> m_fdxSheet;
    QPointer<ZNSubRipImportOptionsWindowController> m_subRipSheet;
    QPointer<ZNLoopCountReportConfigWindowController> m_loopCountSheet;
    QPointer<ZNAdvancedReportBuilderWindowController> m_reportBuilder;
    QPointer<ZNSceneCharacterReportWindowController> m_sceneCharacterSheet;
    QPointer<ZNAdvancedGenericExportWindowController> m_columnExportSheet;
    std::unique_ptr<ZNSubtitleImportManager> m_subtitleImportManager;
    std::unique_ptr<ZNSubtitlingManager> m_subtitlingManager;
    std::unique_ptr<ZNTTALSupportManager> m_ttalManager;
    std::unique_ptr<ZNKitchenScriptSupportManager> m_kitchenScriptManager;
    std::unique_ptr<ZNSynchDataImportManager> m_syncDataManager;
    std::unique_ptr<ZNConformManager> m_conformManager;
};

// Needs a live shell when the manager is first made, as do the five getters that follow;
// importWork and startExport test m_shell before they call them. A manager is not replaced once
// made, so the reference stays good for as long as this object lives.
ZNConformManager& ShellFeatures::conformManager()
{
    if (!m_conformManager)
        m_conformManager = std::make_unique<ZNConformManager>(m_shell->document());
    return *m_conformManager;
}

ZNSynchDataImportManager& ShellFeatures::syncDataManager()
{
    if (!m_syncDataManager) {
        m_syncDataManager = std::make_unique<ZNSynchDataImportManager>(m_shell->document(), m_defaults);
        // The wiring sits inside the first-use branch, so it is done once and is complete before
        // the manager is handed out.
        m_syncDataManager->setSimilarity(std::make_shared<ZNDamerauLevenshteinSimilarity>());
        QPointer<ZNShellDocument> shell = m_shell;
        m_syncDataManager->setLineSelector([shell](const std::vector<ManagedObject*>& lines) {
            // The shell gives out a general controller type, hence the cast. With the shell gone,
            // no controller, or one of another class, the selection is left alone.
            if (auto* editing =
                    shell ? dynamic_cast<ZNScriptEditingExtension*>(shell->scriptEditController()) : nullptr)
                editing->controller().selectScriptNodes(lines);
        });
        UserDefaults* defaults = &m_defaults;
        // Reads the setting when the manager asks and not when it is made, so a change by the user
        // takes effect without a new manager.
        m_syncDataManager->setMultipleLinesQuery(
            [defaults] { return defaults->boolForKey(kZNShowMultipleLineScriptKey); });
    }
    return *m_syncDataManager;
}

ZNSubtitleImportManager& ShellFeatures::subtitleImportManager()
{
    if (!m_subtitleImportManager)
        m_subtitleImportManager = std::make_unique<ZNSubtitleImportManager>(m_shell->document(), m_defaults);
    return *m_subtitleImportManager;
}

ZNSubtitlingManager& ShellFeatures::subtitlingManager()
{
    if (!m_subtitlingManager) {
        m_subtitlingManager = std::make_unique<ZNSubtitlingManager>(m_shell->document(), m_defaults);
        // Wrapped in a lambda so that fileRevealer() is looked up at each reveal: a revealer set
        // later also reaches a manager that already exists. The other setFileRevealer and
        // setRevealer calls do the same.
        m_subtitlingManager->setFileRevealer([](const QString& path) { fileRevealer()(path); });
    }
    return *m_subtitlingManager;
}

ZNTTALSupportManager& ShellFeatures::ttalManager()
{
    if (!m_ttalManager)
        m_ttalManager = std::make_unique<ZNTTALSupportManager>(m_shell->document(), m_defaults);
    return *m_ttalManager;
}

ZNKitchenScriptSupportManager& ShellFeatures::kitchenScriptManager()
{
    if (!m_kitchenScriptManager) {
        m_kitchenScriptManager = std::make_unique<ZNKitchenScriptSupportManager>(m_shell->document());
        m_kitchenScriptManager->setFileRevealer([](const QString& path) { fileRevealer()(path); });
    }
    return *m_kitchenScriptManager;
}

// Chooses the work for a format and returns it unstarted. Null means that the shell is gone or
// that the format has no import here.
std::unique_ptr<ZNImportWork> ShellFeatures::importWork(ZNImportFormat format, const QString& path)
{
    if (!m_shell)
        return nullptr;
    Document& document = m_shell->document();
    switch (format) {
    case ZNImportFormat::XML:
        return std::make_unique<RateWork<ZNXMLImportTask>>(document, path);
    case ZNImportFormat::NativeText:
        return std::make_unique<RateWork<ZNTextImportTask>>(document, path);
    case ZNImportFormat::CharacterInfo:
        return std::make_unique<FileWork<ZNCharacterInfoImportTask>>(document, path);
    case ZNImportFormat::Detx:
        return std::make_unique<DetxWork>(document, path, m_defaults);
    case ZNImportFormat::PDF:
        return std::make_unique<PDFWork>(document, path);
    case ZNImportFormat::FinalDraft:
        // Kept: the next import opens with this one's choices.
        if (!m_fdxSheet) {
            // The code of the current default language is given to the sheet as it is made; it is
            // empty when there is no default language or that language has no code.
            ZNLanguage* language = ZNLanguage::currentDefaultLanguageInContext(document.managedObjectContext());
            const QString code = language ? language->code().value_or(QString()) : QString();
            m_fdxSheet = new ZNFDXImportOptionsWindowController(m_defaults, code, m_shell->mainWindow());
        }
        return std::make_unique<FDXWork>(document, path, m_fdxSheet);
    case ZNImportFormat::SubRip:
        if (!m_subRipSheet) {
            ZNLanguage* language = ZNLanguage::currentDefaultLanguageInContext(document.managedObjectContext());
            const QString code = language ? language->code().value_or(QString()) : QString();
            m_subRipSheet = new ZNSubRipImportOptionsWindowController(m_defaults, code, m_shell->mainWindow());
        }
        return std::make_unique<SubRipWork>(document, path, m_subRipSheet);
    case ZNImportFormat::TTAL:
        return std::make_unique<TTALWork>(ttalManager(), path);
    case ZNImportFormat::DubBlocks:
        return std::make_unique<DubBlocksWork>(kitchenScriptManager(), path);
    case ZNImportFormat::PSync:
    case ZNImportFormat::PSyncWithLines:
        // Both sync formats share one class: the comparison gives true for PSyncWithLines and
        // false for PSync. The path is not passed on, because the manager's own panel finds the
        // file.
        return std::make_unique<CaptionSyncWork>(syncDataManager(), format == ZNImportFormat::PSyncWithLines);
    case ZNImportFormat::SubtitleXML:
    case ZNImportFormat::SubtitleSTL:
        return std::make_unique<TimedTextWork>(subtitleImportManager(), format == ZNImportFormat::SubtitleSTL);
    default:
        return nullptr;
    }
}

// Takes one of three routes: script formats through the table below, project data and the
// column-picked sheet through their own windows, and the rest through a format manager. With a
// live shell, done is handed on by the manager route alone, so a caller cannot count on it to
// learn the end of the other exports.
void ShellFeatures::startExport(ZNExportCommand command, std::function<void(bool, const ZNError&)> done)
{
    using E = ZNExportCommand;
    using K = ZNScriptExportKind;
    // Pairs the two enums by name, so their order and values may differ. For CSV the loop skips
    // XML and Text, matches the third pair and exports K::CSV.
    const std::pair<E, K> scriptExports[] = {
        {E::XML, K::XML},     {E::Text, K::Text},           {E::CSV, K::CSV},
        {E::Excel, K::Excel}, {E::RawScript, K::RawScript}, {E::CharacterInfo, K::CharacterInfo}};
    for (const auto& [which, kind] : scriptExports) {
        if (which != command)
            continue;
        if (command == E::CharacterInfo)
            qCInfo(lcDocumentCommands, "Export Char Info...");
        if (ZNMainWindowScriptFormats* formats = m_shell ? m_shell->scriptFormats() : nullptr)
            formats->exportScript(kind);
        // Returns even when the shell has no script formats, so that a script command does not go
        // on to the switch below.
        return;
    }
    if (!m_shell) {
        // Ends as cancelled by the user, since a closed document leaves nothing to export and no
        // window to tell it in.
        done(false, znUserCancelled());
        return;
    }
    switch (command) {
    case ZNExportCommand::ProjectData:
    case ZNExportCommand::ProjectDataForConforming:
    case ZNExportCommand::Ooona:
    case ZNExportCommand::SelectedLanguages:
        exportProjectData(command);
        break;
    case ZNExportCommand::AdvancedExport:
        // One sheet per document, prepared afresh each time; it reports its own failures.
        if (!m_shell)
            break;
        if (!m_columnExportSheet) {
            m_columnExportSheet = new ZNAdvancedGenericExportWindowController(m_shell->mainWindow());
            m_columnExportSheet->setZnDocument(&m_shell->document());
            m_columnExportSheet->setUserDefaults(&m_defaults);
            m_columnExportSheet->setRevealer([](const QString& path) { fileRevealer()(path); });
        }
        m_columnExportSheet->prepare();
        m_columnExportSheet->beginSheet();
        break;
    case ZNExportCommand::SubRip:
        subtitlingManager().startExportSubtitle(std::move(done));
        break;
    case ZNExportCommand::TTML:
        kitchenScriptManager().startExportTTML(std::move(done));
        break;
    case ZNExportCommand::DubBlocks:
        kitchenScriptManager().startExportDubBlocks(std::move(done));
        break;
    case ZNExportCommand::Conforming:
        conformManager().openConformFile(std::move(done));
        break;
    case ZNExportCommand::TTAL: {
        // Watched by the callback, which may run after the session call has returned and the
        // manager has gone.
        QPointer<ZNTTALSupportManager> manager = &ttalManager();
        manager->startTTALExportSessionWithCompletionBlock([manager, done](bool ok, const ZNError& error) {
            // The export stored new keys in the project.
            if (ok && manager)
                manager->askSaveForPersistency();
            // Called after the save question, which is put when the export succeeded; a failed
            // export goes straight to done.
            done(ok, error);
        });
        break;
    }
    default:
        break;
    }
}

// Picks the task and wraps it; the document, target path and callback are given to it when the
// report starts. Kinds that open a sheet, such as LoopCount, have no case here and give null, as
// showReportSheet serves them.
std::unique_ptr<ZNFileReportTask> ShellFeatures::reportTask(ZNReportKind kind)
{
    if (!m_shell)
        return nullptr;
    std::shared_ptr<ZNBaseHTMLReportGenerateTask> task;
    switch (kind) {
    case ZNReportKind::Base:
        task = std::make_shared<ZNBaseHTMLReportGenerateTask>();
        break;
    case ZNReportKind::Script:
        task = znMakeFixedReportTask(ZNFixedReport::Script);
        break;
    case ZNReportKind::ExportScript:
        task = znMakeFixedReportTask(ZNFixedReport::ExportScript);
        break;
    case ZNReportKind::CharacterScript:
        task = znMakeFixedReportTask(ZNFixedReport::CharacterScript);
        break;
    case ZNReportKind::IndividualCharacterScripts:
        task = znMakeFixedReportTask(ZNFixedReport::IndividualCharacterScripts);
        break;
    case ZNReportKind::CharacterLineSummary:
        task = znMakeFixedReportTask(ZNFixedReport::CharacterLineSummary);
        break;
    case ZNReportKind::CharacterLineProgress:
        task = znMakeFixedReportTask(ZNFixedReport::CharacterLineProgress);
        break;
    case ZNReportKind::ADRCue:
        task = znMakeFixedReportTask(ZNFixedReport::ADRCue);
        break;
    default:
        return nullptr;
    }
    return std::make_unique<FixedReport>(m_shell->document(), std::move(task));
}

// The sheets differ in how long they live: the report builder and loop count sheets are deleted
// and made anew at each call, while the scene and character sheet is made once and reused. Other
// kinds are ignored.
void ShellFeatures::showReportSheet(ZNReportKind kind)
{
    if (!m_shell)
        return;
    if (kind == ZNReportKind::ReportBuilder) {
        // Takes away a builder left from an earlier call, even one still open, before its
        // replacement is made. On the first call the pointer is null and this does nothing.
        delete m_reportBuilder.data();
        m_reportBuilder = new ZNAdvancedReportBuilderWindowController(m_shell->mainWindow());
        m_reportBuilder->setZnDocument(&m_shell->document());
        m_reportBuilder->setUserDefaults(&m_defaults);
        // The document and the defaults are set first, and the sheet is shown once setup has run;
        // keep this order.
        m_reportBuilder->setup();
        m_reportBuilder->beginSheet();
        return;
    }
    if (kind == ZNReportKind::SceneCharacterMatrix) {
        // One sheet per document, reused; it collects afresh each time.
        if (!m_sceneCharacterSheet) {
            m_sceneCharacterSheet = new ZNSceneCharacterReportWindowController(m_shell->mainWindow());
            m_sceneCharacterSheet->setZnDocument(&m_shell->document());
            m_sceneCharacterSheet->setUserDefaults(&m_defaults);
            m_sceneCharacterSheet->setRevealer([](const QString& path) { fileRevealer()(path); });
        }
        m_sceneCharacterSheet->showSceneCharacterReportSheet();
        return;
    }
    if (kind != ZNReportKind::LoopCount)
        return;
    // A new sheet each time, kept by the document while it is up.
    delete m_loopCountSheet.data();
    m_loopCountSheet = new ZNLoopCountReportConfigWindowController(m_shell->mainWindow());
    m_loopCountSheet->setZnDocument(&m_shell->document());
    m_loopCountSheet->setup();
    m_loopCountSheet->beginSheet();
}

void ShellFeatures::exportProjectData(ZNExportCommand command)
{
    // Uses the same mapping as canExport, so the export that starts is the kind that was tested.
    if (m_shell)
        znStartProjectDataExport(*m_shell, znProjectDataExportOf(command), m_defaults);
}

} // namespace

// ProjectData has no case of its own and falls to Chosen. So does a command that has nothing to do
// with project data, so the caller has to sort those out first, as canExport and startExport do.
ZNProjectDataExport znProjectDataExportOf(ZNExportCommand command)
{
    switch (command) {
    case ZNExportCommand::ProjectDataForConforming:
        return ZNProjectDataExport::ForConforming;
    case ZNExportCommand::Ooona:
        return ZNProjectDataExport::ForOoona;
    case ZNExportCommand::SelectedLanguages:
        return ZNProjectDataExport::SelectedLanguages;
    default:
        return ZNProjectDataExport::Chosen;
    }
}

// Null defaults select the standard ones. ShellFeatures keeps a reference to the chosen object, so
// one passed in must outlive the returned commands. The shell may go earlier, because host and
// features watch it.
std::unique_ptr<ZNFileCommands> znMakeShellFileCommands(ZNShellDocument& shell, UserDefaults* defaults)
{
    UserDefaults& chosen = defaults ? *defaults : UserDefaults::standard();
    return std::make_unique<ZNFileCommands>(std::make_unique<ShellHost>(shell),
                                            std::make_unique<ShellFeatures>(shell, chosen));
}

// Replaces the opener for the whole process, not for one document; openWithDesktop uses it from
// its next call on.
void znSetDesktopOpener(ZNDesktopFileOpener opener)
{
    desktopOpener() = std::move(opener);
}

// Takes effect at the next reveal, for managers and sheets that already exist too, because they
// look the revealer up each time.
void znSetFileRevealer(ZNDesktopOpener revealer)
{
    fileRevealer() = std::move(revealer);
}

} // namespace zn
