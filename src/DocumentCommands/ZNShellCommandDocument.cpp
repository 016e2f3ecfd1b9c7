/*
 * Supplies the document commands with what they need from one shell document. Transport passes
 * calls on to the play controller, and ZNScriptEditCommands does the same for the script editor,
 * but keeps the editor's answers to menu questions until something marks them stale.
 * ZNShellCommandDocument hands out both, making each wrapper on first demand and answering null
 * while the extension behind it is missing. Its remaining methods forward to the document, its
 * window or shared services. The registration at the end joins it to ZNDocumentCommands for each
 * shell document.
 */
#include "DocumentCommands/ZNShellCommandDocument.h"

#include "DialogueRecording/ZNLocalRecordingManager.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Document/Document.h"
#include "DocumentCommands/DocumentCommandsLog.h"
#include "DocumentCommands/ZNDocumentCommands.h"
#include "DocumentCommands/ZNHostCommandHandler.h"
#include "DocumentCommands/ZNShellFileCommands.h"
#include "LanguageServices/ExternalAPIServiceConfiguration/ZNExternalAPIServiceConfigWindowController.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNProject.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/ZNUndoStep.h"
#include "Platform/Ui/FileManager.h"
#include "Platform/UserDefaults.h"
#include "Playback/ZNTimelinePlayController.h"
#include "ScriptEditor/ZNScriptEditController.h"
#include "ScriptEditor/ZNScriptEditingExtension.h"
#include "VoiceRecognition/UI/ZNAutoDetectionAssistant.h"
#include "SubtitleFormats/Conforming/ZNDataExportAsTextForRozovarizuded.h"

#include <QLineEdit>

namespace zn {

// Holds the play controller by reference, so the controller has to live as long as this wrapper is
// used.
class ZNShellCommandDocument::Transport final : public ZNCommandTransport {
public:
    explicit Transport(ZNTimelinePlayController& t) : m_t(t) { }
    bool isPlaying() const override { return m_t.isPlaying(); }
    bool isPlayPending() const override { return m_t.isPlayPending(); }
    double currentTime() const override { return m_t.currentTime(); }
    bool canConfigureLoop() const override { return m_t.canConfigureLoop(); }
    bool canPlay() const override { return m_t.canPlay(); }
    void play() override { m_t.play(); }
    void stop() override { m_t.stop(); }
    void seekToBegin() override { m_t.seekToBegin(); }
    void seekToEnd() override { m_t.seekToEnd(); }
    void seekToTime(double time, const void* sender) override { m_t.seekToTimeInterval(time, sender); }
    double prevFrameTime() const override { return m_t.prevFrameTime(); }
    double nextFrameTime() const override { return m_t.nextFrameTime(); }
    // Tells two cases apart: no player gives no value, while a player without an item gives a
    // duration of 0.0. Callers must not treat the two as the same.
    std::optional<double> mediaDuration() const override
    {
        if (!m_t.player())
            return std::nullopt;
        const PlayerItemPtr& item = m_t.playerItemForEditing();
        return item ? item->duration().seconds() : 0.0;
    }
    // The manager is tested first here and in toggleVideoWindow(), so without one the window
    // counts as hidden and toggling does nothing.
    bool isVideoWindowShown() const override { return m_t.videoWindowManager() && m_t.isVideoWindowShown(); }
    void toggleVideoWindow() override
    {
        if (m_t.videoWindowManager())
            m_t.toggleVideoWindow();
    }
    ZNTimeCode* timeCode() const override { return m_t.timeCodeObject(); }

private:
    ZNTimelinePlayController& m_t;
};

// Menu validation asks many questions in a row, so the answers are kept in m_answers. Each signal
// or notification hooked up here just sets m_stale; the answers are cleared at the next question,
// so a burst of changes costs one clearing. A new source that can alter an answer must be hooked
// up here too, or menus will show old states.
ZNScriptEditCommands::ZNScriptEditCommands(ZNScriptEditController& controller) : m_c(controller)
{
    ObjectContext* context = controller.context();
    m_objectsObserver = ScopedObserver(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kObjectsDidChangeNotification), context, [this](const Notification&) { m_stale = true; }));
    // Any changed preference counts, whichever key it is, so an answer that depends on one needs
    // no entry of its own here.
    m_defaultsConnection = QObject::connect(&UserDefaults::standard(), &UserDefaults::valueChanged, &controller,
                                            [this] { m_stale = true; });
    m_connections.push_back(QObject::connect(&controller, &ZNScriptEditController::currentSceneChanged, &controller,
                                             [this] { m_stale = true; }));
    // The selection as the outline holds it: asking the controller for the selected objects at
    // every asking cost more than all the kept answers save. A reset clears it unannounced.
    QItemSelectionModel* selection = &controller.treeController();
    QAbstractItemModel* tree = &controller.treeModel();
    const auto stale = [this] { m_stale = true; };
    m_connections.push_back(QObject::connect(selection, &QItemSelectionModel::selectionChanged, &controller, stale));
    m_connections.push_back(QObject::connect(selection, &QItemSelectionModel::modelChanged, &controller, stale));
    m_connections.push_back(QObject::connect(tree, &QAbstractItemModel::modelReset, &controller, stale));
    m_connections.push_back(QObject::connect(tree, &QAbstractItemModel::layoutChanged, &controller, stale));
}

ZNScriptEditCommands::~ZNScriptEditCommands()
{
    // The lambdas capture this object, but the connections are bound to the controller's lifetime.
    // If the controller lives longer, they would still fire and write to a destroyed m_stale, so
    // they are cut by hand.
    QObject::disconnect(m_defaultsConnection);
    for (const QMetaObject::Connection& connection : m_connections)
        QObject::disconnect(connection);
}

void ZNScriptEditCommands::dropAnswersIfStale()
{
    // Changes not yet announced are announced now, so that none is missed.
    if (ObjectContext* context = m_c.context())
        context->processPendingChanges();
    // Tested after the pending changes are processed, because their notification is what sets the
    // flag. Testing it earlier would let an answer from before the change through.
    if (!m_stale)
        return;
    m_answers.fill(Answer{});
    m_stale = false;
}

// Answers from the kept value where possible. The first asking after a clearing goes to the
// controller through ask(), and later ones read m_answers until m_stale is set again.
bool ZNScriptEditCommands::test(ZNScriptQuery query, QString* title)
{
    switch (query) {
    // The clipboard and the transport's time change unannounced.
    case ZNScriptQuery::CanPaste:
    case ZNScriptQuery::CanDoAdvancedPaste:
    case ZNScriptQuery::CanSplitSceneFromCurrentTime:
        // Bypasses m_answers both ways: nothing is read from it or stored in it, so these queries
        // reach the controller every time.
        return ask(query, title);
    default:
        break;
    }
    dropAnswersIfStale();
    // The query's numeric value is the index, so m_answers must have room for the highest
    // enumerator.
    Answer& answer = m_answers[std::size_t(query)];
    if (!answer.known) {
        // The title is always taken into the kept answer, even if this caller passed none.
        // Otherwise a later caller who wants the title would find the answer known and its title
        // empty.
        answer.value = ask(query, &answer.title);
        answer.known = true;
    }
    // For queries that set no title this writes an empty string, so a caller's text does not
    // survive a kept answer.
    if (title)
        *title = answer.title;
    return answer.value;
}

// Puts the question to the controller without any keeping. Just the two queries about the selected
// character's lines pass title on; the others leave it untouched.
bool ZNScriptEditCommands::ask(ZNScriptQuery query, QString* title)
{
    using Q = ZNScriptQuery;
    switch (query) {
    case Q::CanAddLine:
        return m_c.canAddLine();
    case Q::CanDeleteScene:
        return m_c.canDeleteScene();
    case Q::CanDeleteLine:
        return m_c.canDeleteLine();
    case Q::CanDeleteSelectedNodes:
        return m_c.canDeleteSelectedNodes();
    case Q::CanCopy:
        return m_c.canCopy();
    case Q::CanCut:
        return m_c.canCut();
    case Q::CanPaste:
        return m_c.canPaste();
    case Q::CanSelectPrevLine:
        return m_c.canSelectPrevLine();
    case Q::CanSelectNextLine:
        return m_c.canSelectNextLine();
    case Q::CanSelectPrevScene:
        return m_c.canSelectPrevScene();
    case Q::CanSelectNextScene:
        return m_c.canSelectNextScene();
    case Q::CanSplitScene:
        return m_c.canSplitScene();
    case Q::OnlyFilmedLinesSelected:
        return m_c.onlyFilmedLinesSelected();
    case Q::CanSpotLineStart:
        return m_c.canSpotLineStart();
    case Q::CanSpotLineEnd:
        return m_c.canSpotLineEnd();
    case Q::CanDoAdvancedPaste:
        return m_c.canDoAdvancedPaste();
    case Q::OnlyOneFilmedLineSelected:
        return m_c.onlyOneFilmedLineSelected();
    case Q::CanSelectPrevLineOfSelectedCharacter:
        return m_c.canSelectPrevLineOfSelectedCharacter(title);
    case Q::CanSelectNextLineOfSelectedCharacter:
        return m_c.canSelectNextLineOfSelectedCharacter(title);
    case Q::HasCurrentFilmedLine:
        // Here the controller returns the line itself, and any line at all makes the answer true.
        return m_c.currentlySelectedFilmedLine() != nullptr;
    case Q::CanMergeScenes:
        return m_c.canMergeScenes();
    case Q::CanMergeSelectedLine:
        return m_c.canMergeSelectedLine();
    case Q::CanSplitSceneFromCurrentTime:
        return m_c.canSplitSceneFromCurrentTime();
    case Q::OnlyOneItemSelected:
        return m_c.onlyOneItemSelected();
    }
    // Reached for a value that matches no case. As the switch has no default, a compiler with
    // switch warnings on points out an enumerator that was forgotten above.
    return false;
}

bool ZNScriptEditCommands::supports(ZNScriptAction action) const
{
    using S = ZNScriptAction;
    switch (action) {
    // The script editor's own commands come with its outline.
    case S::MarkSelectedLinesDone:
    case S::MarkSelectedLinesUndone:
    case S::ToggleDetailEditor:
    case S::ExpandAllScenes:
    case S::CollapseAllScenes:
        // These five work through the outline, in perform() too, so they are offered just while
        // the editor has one. The rest need only the controller.
        return m_c.outline().hasOutline();
    default:
        return true;
    }
}

namespace {

// The Edit menu's "Undo %1" for the step a command makes, when what it ran named none.
QString undoStepName(ZNScriptAction action)
{
    using S = ZNScriptAction;
    switch (action) {
    case S::AddScene:
        return QObject::tr("Add Scene");
    case S::AddLine:
        return QObject::tr("Add Line");
    case S::DeleteScene:
        return QObject::tr("Delete Scene");
    case S::DeleteLine:
        return QObject::tr("Delete Line");
    case S::DeleteSelectedNodes:
        return QObject::tr("Delete");
    case S::SpotStart:
        return QObject::tr("Spot Line Start");
    case S::SpotEnd:
        return QObject::tr("Spot Line End");
    case S::SplitScene:
        return QObject::tr("Split Scene");
    case S::SplitLine:
        return QObject::tr("Split Line");
    case S::ResetWordTimesByLength:
        return QObject::tr("Word Times by Word Length");
    case S::ResetWordTimesEvenly:
        return QObject::tr("Even Word Times");
    case S::AdjustNotToOverlap:
        return QObject::tr("Adjust Duration");
    case S::AdjustToNextStarts:
        return QObject::tr("Adjust End Times");
    case S::MergeScenes:
        return QObject::tr("Merge Scenes");
    case S::MergeSelectedLine:
        return QObject::tr("Merge Lines");
    case S::SplitSceneFromCurrentTime:
        return QObject::tr("Split Scene at Play Head");
    case S::RemoveAllUnusedSceneCharacters:
        return QObject::tr("Remove Unused Scene Characters");
    case S::Cut:
        return QObject::tr("Cut");
    case S::Paste:
        return QObject::tr("Paste");
    case S::AdvancedPaste:
        return QObject::tr("Advanced Paste");
    case S::MarkSelectedLinesDone:
        return QObject::tr("Done Selected Lines");
    case S::MarkSelectedLinesUndone:
        return QObject::tr("Undone Selected Lines");
    // Moving the selection, copying, toggling the detail editor and expanding or collapsing scenes
    // end up here. The empty name tells perform() to open no undo step, so they leave no entry in
    // the Edit menu. A new action that changes the project needs a case above.
    default:
        return {};
    }
}

} // namespace

// Runs one action on the controller or its outline. It does not check whether the action is
// possible at the moment; test() and supports() are there for the caller to ask first.
void ZNScriptEditCommands::perform(ZNScriptAction action)
{
    const QString name = undoStepName(action);
    // The command's changes are one step of their own, named after it.
    std::optional<ZNUndoStep> step;
    // The step lives in an optional declared outside this condition, so it stays open until the
    // function returns and encloses whatever the switch below does. Declared inside the condition,
    // it would end before the command ran.
    if (!name.isEmpty())
        step.emplace(m_c.context(), name, ZNUndoStep::Naming::KeepInnerName);
    // Set for every action, including those that open no undo step, so answers kept from before
    // the command are not reused after it even if no observer reports a change.
    m_stale = true;
    using S = ZNScriptAction;
    switch (action) {
    case S::AddScene:
        m_c.addScene();
        break;
    case S::AddLine:
        m_c.addFilmedLine();
        break;
    case S::DeleteScene:
        m_c.deleteSelectedScenes();
        break;
    case S::DeleteLine:
        m_c.deleteSelectedFilmedLines();
        break;
    case S::DeleteSelectedNodes:
        m_c.deleteSelectedNodes();
        break;
    case S::SelectPrevLine:
        m_c.selectPrevLine();
        break;
    case S::SelectNextLine:
        m_c.selectNextLine();
        break;
    case S::SelectPrevScene:
        m_c.selectPrevScene();
        break;
    case S::SelectNextScene:
        m_c.selectNextScene();
        break;
    case S::SelectPrevLineOfSelectedCharacter:
        m_c.selectPrevLineOfSelectedCharacter();
        break;
    case S::SelectNextLineOfSelectedCharacter:
        m_c.selectNextLineOfSelectedCharacter();
        break;
    case S::SpotStart:
        m_c.spotStart();
        break;
    case S::SpotEnd:
        m_c.spotEnd();
        break;
    case S::SplitScene:
        m_c.splitScene();
        break;
    case S::SplitLine:
        m_c.startSplitSelectedLineModeFor(nullptr);
        break;
    case S::ResetWordTimesByLength:
        m_c.resetWordTimesOfSelectedFilmedLinesByLengthOfWords();
        break;
    case S::ResetWordTimesEvenly:
        m_c.resetWordTimesOfSelectedFilmedLinesEvenly();
        break;
    case S::AdjustNotToOverlap:
        m_c.adjustCurrentlySelectedFilmedLineDurationsNotToOverlap();
        break;
    case S::AdjustToNextStarts:
        m_c.adjustCurrentlySelectedFilmedLineEndTimesToNextStartTimes();
        break;
    case S::MergeScenes:
        m_c.mergeSelectedScenes();
        break;
    case S::MergeSelectedLine:
        m_c.mergeSelectedLine();
        break;
    case S::SplitSceneFromCurrentTime:
        m_c.splitSceneFromCurrentTime();
        break;
    case S::RemoveAllUnusedSceneCharacters:
        m_c.removeAllUnusedSceneCharacters();
        break;
    case S::Copy:
        m_c.copySelectedFilmedLines();
        break;
    case S::Cut:
        m_c.cut();
        break;
    case S::Paste:
        m_c.paste();
        break;
    case S::AdvancedPaste:
        m_c.advancedPaste();
        break;
    case S::MarkSelectedLinesDone:
        // Done and undone are one outline call with opposite flags; the undo names are what differ
        // for the user.
        m_c.outline().makeSelectedLinesDone(true);
        break;
    case S::MarkSelectedLinesUndone:
        m_c.outline().makeSelectedLinesDone(false);
        break;
    case S::ToggleDetailEditor:
        qCDebug(lcDocumentCommands, "Toggle edtail editor");
        m_c.outline().toggleScriptDetailEditorForSelectedItem();
        break;
    case S::ExpandAllScenes:
        m_c.outline().expandAllScenes();
        break;
    case S::CollapseAllScenes:
        m_c.outline().collapseAllScenes();
        break;
    }
}

bool ZNScriptEditCommands::playSelectedLine(bool recording)
{
    return m_c.playSelectedLine(recording);
}

bool ZNScriptEditCommands::playSelectionForLocalRecording(bool recording, bool autoStop, bool previewing,
                                                          double duration)
{
    return m_c.playSelectionForLocalRecording(recording, autoStop, previewing, duration);
}

ZNShellCommandDocument::ZNShellCommandDocument(ZNShellDocument& shell) : m_shell(shell)
{
}

// Defaulted here and not in the header because Transport is defined in this source file, and
// destroying the pointer to it needs the complete type.
ZNShellCommandDocument::~ZNShellCommandDocument() = default;

// The host command handler posts its notifications with the same object, so an observer that
// filters on it hears both for this document.
const void* ZNShellCommandDocument::notificationSender() const
{
    return m_shell.document().notificationObject();
}

bool ZNShellCommandDocument::isSaving() const
{
    return m_shell.document().store().isSaving();
}

bool ZNShellCommandDocument::canStartPlayback() const
{
    return m_shell.canStartPlayback();
}

bool ZNShellCommandDocument::usingRemoteMediaFile() const
{
    return m_shell.document().usingRemoteMediaFile();
}

bool ZNShellCommandDocument::hasMediaInUse() const
{
    // Asked first: the answer may turn the cloud's movie off for a project the service does not keep.
    const bool local = m_shell.document().currentlyInUseMediaFile() != nullptr;
    // A local file settles the answer, and the remote state is then not asked. Keep the local
    // question on its own line above: its possible side effect has to happen before the remote
    // state is read.
    return local || m_shell.document().usingRemoteMediaFile();
}

ZNProject* ZNShellCommandDocument::project() const
{
    return m_shell.document().project();
}

ObjectContext* ZNShellCommandDocument::context() const
{
    return m_shell.document().managedObjectContext();
}

// Empty without a project, so callers have to allow for a blank time code.
QString ZNShellCommandDocument::timeCodeText(double time) const
{
    ZNProject* p = project();
    return p ? p->timeCodeOption()->timeCodeStringFromTimeInterval(time) : QString();
}

// 0 means that there is no project; a caller who divides by the rate has to rule that out first.
float ZNShellCommandDocument::frameRate() const
{
    ZNProject* p = project();
    return p ? p->timeCodeOption()->frameRate() : 0.0f;
}

// The extension is looked up at each call, so the answer turns from null to a transport as soon as
// one exists. The wrapper is made once and keeps the controller it was made with, which therefore
// has to remain the document's controller from then on.
ZNCommandTransport* ZNShellCommandDocument::transport()
{
    auto* t = m_shell.extension<ZNTimelinePlayController>(QString::fromLatin1(kZNTransportExtension));
    if (!t)
        return nullptr;
    if (!m_transport)
        m_transport = std::make_unique<Transport>(*t);
    return m_transport.get();
}

ZNCommandScript* ZNShellCommandDocument::script()
{
    auto* editing = m_shell.extension<ZNScriptEditingExtension>(QString::fromLatin1(kZNScriptEditingExtension));
    if (!editing)
        return nullptr;
    // Kept for the document's lifetime and not made per call: the kept answers and the connections
    // that mark them stale live in this object, so a new one each time would have nothing to
    // reuse.
    if (!m_script)
        m_script = std::make_unique<ZNScriptEditCommands>(editing->controller());
    return m_script.get();
}

// Asks the provider at every call and keeps nothing, unlike transport() and script(). If no
// provider has been registered, the document simply has no timeline.
ZNCommandTimeline* ZNShellCommandDocument::timeline()
{
    const TimelineProvider provider = part(kZNCommandTimelineProvider);
    return provider ? provider(m_shell) : nullptr;
}

ZNCommandCloud* ZNShellCommandDocument::cloud()
{
    return part(kZNCommandCloud);
}

ZNAutoSaveManager* ZNShellCommandDocument::snapshots() const
{
    return m_shell.document().autoSaveManager();
}

void ZNShellCommandDocument::saveSnapshotWithName(const QString& name)
{
    m_shell.document().saveSnapshotWithName(name);
}

bool ZNShellCommandDocument::isHighPerformanceModeEnabled() const
{
    return m_shell.document().isHighPerformanceModeEnabled();
}

void ZNShellCommandDocument::setHighPerformanceModeEnabled(bool on)
{
    m_shell.document().setHighPerformanceModeEnabled(on);
}

void ZNShellCommandDocument::setPlaybackRate(float rate)
{
    // The rate goes to a shared controller and not to something owned by this document, so the
    // last document to set it decides for all that use that controller.
    ZNVideoOverlayTimeUpdateController::sharedController().setTimelineRate(rate);
}

QWidget* ZNShellCommandDocument::window() const
{
    return m_shell.mainWindow();
}

void ZNShellCommandDocument::focusTimeCodeEntry()
{
    QWidget* w = window();
    // The field is found by its object name, so renaming it in the window's layout makes this
    // command silently do nothing. The same happens when there is no window.
    if (auto* field = w ? w->findChild<QLineEdit*>(QStringLiteral("timeCodeTextField")) : nullptr) {
        field->setFocus(Qt::ShortcutFocusReason);
        // With the old time code selected, the first key typed replaces it.
        field->selectAll();
    }
}

void ZNShellCommandDocument::revealInFileManager(const QString& path)
{
    // The zn:: prefix is needed: without it the name would resolve to this member, which would
    // call itself without end.
    zn::revealInFileManager(path);
}

QString ZNShellCommandDocument::filePath() const
{
    return m_shell.filePath();
}

// Null when the document has no handler for the host's commands. The result is borrowed, as the
// extension belongs to the shell.
ZNExternalApplicationDocument* ZNShellCommandDocument::hostCommands()
{
    return m_shell.extension<ZNHostCommandHandler>(QString::fromLatin1(kZNHostCommandsExtension));
}

// Asks whether a maker is registered and not for the manager itself, so validating the menu item
// does not need a recording manager to exist.
bool ZNShellCommandDocument::canShowRecordingSheet() const
{
    return ZNDocumentExtensions::hasMaker(QString::fromLatin1(kZNLocalRecordingExtension));
}

void ZNShellCommandDocument::showRecordingSheet()
{
    qCInfo(lcDocumentCommands) << "Show local recording sheet!";
    // The manager can still be null although the menu item was enabled, since
    // canShowRecordingSheet() looks just at the maker. The command then does nothing beyond the
    // log line.
    if (ZNLocalRecordingManager* manager = ZNLocalRecordingManager::of(m_shell))
        manager->showLocalRecordingControlPanel();
}

void ZNShellCommandDocument::showExternalServiceConfigSheet()
{
    ZNExternalAPIServiceConfigWindowController::beginSheet(window(), &m_shell.document());
}

// Works like canShowRecordingSheet(): a registered maker is enough to enable the item, and
// showImportAssistant() tests for the assistant itself.
bool ZNShellCommandDocument::canShowImportAssistant() const
{
    return ZNDocumentExtensions::hasMaker(QString::fromLatin1(kZNAutoDetectionAssistantExtension));
}

void ZNShellCommandDocument::showImportAssistant()
{
    if (ZNAutoDetectionAssistant* assistant = ZNAutoDetectionAssistant::of(m_shell))
        assistant->didClickImportAssistant();
}

// Has to run before a document asks for its commands, as the maker registered here is what builds
// them.
void ZNDocumentCommands::registerMaker()
{
    // A function is registered and not an exporter, so each export gets an object of its own,
    // bound to the document it is given.
    providePart(kZNConformingListExportMaker,
                [](Document& document) { return std::make_shared<ZNDataExportAsTextForRozovarizuded>(&document); });
    ZNDocumentExtensions::registerMaker(QString::fromLatin1(kZNDocumentCommandsExtension), [](ZNShellDocument& shell) {
        // Every shell document gets its own ZNShellCommandDocument, owned by the commands object.
        // It refers to the shell by reference, so the commands must not outlive the shell.
        return std::make_unique<ZNDocumentCommands>(std::make_unique<ZNShellCommandDocument>(shell), nullptr, nullptr,
                                                    znMakeShellFileCommands(shell));
    });
}

} // namespace zn
