/*
 * Keeps the script tree's selection in step with the transport, timeline, cast list and clipboard.
 * A change in the tree first drops the cached selection, then runs one handler that records the
 * scene and lines, narrows selections spanning scenes and notifies the rest of the editor.
 * Navigation works out a target from the cached selection and selects it through the tree
 * controller. Undo and redo record the time and the selected lines beforehand, and a delayed
 * refresh rebuilds the lists and selects those lines again by id. Follow-up work that should not
 * run inside a handler is handed to scheduled tasks.
 */
#include "ScriptEditor/ZNScriptEditController.h"

#include "Common/Timecode/ZNTimeCode.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Common/ViewUtilities/NNSelectionHelpers.h"
#include "Common/ViewUtilities/ZNSelectableTreeController.h"
#include "Common/ZNDefaultsKeys.h"
#include "Document/Document.h"
#include "Document/ZNDocumentSheets.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNLineNotifications.h"
#include "Models/ZNLineNumberingManager.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Models/ZNSpokenLine.h"
#include "Models/ZNUndoManager.h"
#include "Platform/AlertService.h"
#include "Platform/UserDefaults.h"
#include "ScriptEditor/Paste/ZNAdvancedPasteWindowController.h"
#include "ScriptEditor/Paste/ZNStringPasteHelper.h"
#include "ScriptEditor/ScriptEditorLog.h"
#include "ScriptEditor/ZNScriptEditNotifications.h"
#include "ScriptEditor/ZNScriptEditSupport.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>

namespace zn {

using namespace scriptedit;

namespace {
constexpr const char* kProjectLanguageDidChange = "kZNProjectLanguageDidChangeNotificationName";
} // namespace

ZNScriptEditController::ZNScriptEditController(Document& document, UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_document(document), m_defaults(defaults),
      m_treeController(std::make_unique<ZNSelectableTreeController>(&m_treeModel)),
      m_lineNumberingManager(std::make_unique<ZNLineNumberingManager>()),
      m_timeCodeForMIDI(std::make_unique<ZNTimeCode>()), m_stringPasteHelper(std::make_unique<ZNStringPasteHelper>())
{
    // Comes first, because registerObservers() at the end of this constructor already reads a
    // preference through syncUserDefaults().
    registerFactoryValues(defaults);
    if (ObjectContext* c = context())
        m_lineNumberingManager->prepareWithParentManagedObjectContext(c);
    m_lineNumberingManager->setChunkObserver([this](const ZNLineNumberingChunk&) { emit lineNumbersChanged(); });

    // Languages sort by name and then by code, so two with the same name still have a fixed order;
    // an absent name or code compares as empty text. The casts hold because the source below
    // supplies only ZNLanguage objects. The sort is set before the source, as setting the source
    // arranges the list at once.
    m_languages.setSort([](const ManagedObject* a, const ManagedObject* b) {
        const auto* la = static_cast<const ZNLanguage*>(a);
        const auto* lb = static_cast<const ZNLanguage*>(b);
        const QString na = la->name().value_or(QString());
        const QString nb = lb->name().value_or(QString());
        if (na != nb)
            return na < nb;
        return la->code().value_or(QString()) < lb->code().value_or(QString());
    });
    m_languages.setContentSource([this] {
        std::vector<ManagedObject*> out;
        if (ObjectContext* c = context())
            for (ZNLanguage* l : c->fetch<ZNLanguage>())
                out.push_back(l);
        return out;
    });
    m_allCharacters.setSort(znSortByNumber(QStringLiteral("order")));
    m_allCharacters.setContentSource([this] {
        std::vector<ManagedObject*> out;
        if (ObjectContext* c = context())
            for (ZNCharacter* character : c->fetch<ZNCharacter>())
                out.push_back(character);
        return out;
    });
    m_sceneCharacters.setSort(znSortByNumber(QStringLiteral("order")));
    // Reads m_castScene at each rearrangement, so a change of scene shows only once the list is
    // rearranged. The rows are the scene's character options, not the characters themselves, and a
    // null or deleted scene gives an empty list.
    m_sceneCharacters.setContentSource([this] {
        std::vector<ManagedObject*> out;
        if (ZNScene* scene = m_castScene; scene && !scene->isDeleted())
            for (ZNSceneCharacterOption* option : scene->characterOption())
                out.push_back(option);
        return out;
    });
    m_treeModel.setProjectSource([this] { return project(); });
    m_treeModel.setProject(project());
    // Before the handler, which reads the selection.
    const auto forgetSelection = [this] { m_selectedObjects.reset(); };
    connect(m_treeController.get(), &QItemSelectionModel::selectionChanged, this, forgetSelection);
    // Changes to the tree clear the cache too, since a reset, move or removal can alter what is
    // selected without a selectionChanged signal. Qt calls directly connected slots in the order
    // they were connected, so the handler connected last finds the cache already empty.
    connect(m_treeController.get(), &QItemSelectionModel::modelChanged, this, forgetSelection);
    connect(&m_treeModel, &QAbstractItemModel::modelReset, this, forgetSelection);
    connect(&m_treeModel, &QAbstractItemModel::layoutChanged, this, forgetSelection);
    connect(&m_treeModel, &QAbstractItemModel::rowsInserted, this, forgetSelection);
    connect(&m_treeModel, &QAbstractItemModel::rowsRemoved, this, forgetSelection);
    connect(&m_treeModel, &QAbstractItemModel::rowsMoved, this, forgetSelection);
    connect(&m_treeModel, &QAbstractItemModel::dataChanged, this, forgetSelection);
    connect(m_treeController.get(), &QItemSelectionModel::selectionChanged, this,
            [this] { scriptNodeTreeControllerSelectionDidChange(); });
    registerObservers();
}

void ZNScriptEditController::registerFactoryValues(UserDefaults& defaults)
{
    // Factory values of the keys read here; a registration made elsewhere first stays.
    const QVariantMap factory = {
        {QStringLiteral("zn_line_uuid_autocopy"), false},
        {QStringLiteral("warn_before_delete_lines"), true},
        {QStringLiteral("warn_before_delete_number_of_lines"), qint64(2)},
        {QStringLiteral("zn_local_rec_preroll"), 3000.0},
        {QStringLiteral("zn_local_rec_postroll"), 3000.0},
        {QStringLiteral("record_postroll"), 0.0},
        {QStringLiteral("midi_preroll"), qint64(3000)},
        {QStringLiteral("zn_shift_line_with_starttime_change"), true},
        {QStringLiteral("zn_avoid_overlap_lines_margin"), qint64(0)},
        {QStringLiteral("zn_end_time_based_on_next_start_per_char"), false},
        {kZNPrefKeyUseMostRecentlyUsedCharacter, false},
    };
    // Checks the registered defaults and not the effective values, so a value the user has set
    // does not keep a factory value from being registered.
    const QVariantMap registered = defaults.registrationDomain();
    QVariantMap missing;
    for (auto it = factory.begin(); it != factory.end(); ++it)
        if (!registered.contains(it.key()))
            missing.insert(it.key(), it.value());
    if (!missing.isEmpty())
        defaults.registerDefaults(missing);
}

ZNScriptEditController::~ZNScriptEditController()
{
    // The observers go first, so no notification reaches this object while the rest is being taken
    // down.
    m_observers.clear();
    close();
    delete m_advancedPasteSheet.data();
}

ZNProject* ZNScriptEditController::project() const
{
    return m_document.project();
}

ObjectContext* ZNScriptEditController::context() const
{
    return m_document.managedObjectContext();
}

void ZNScriptEditController::setTransport(ZNScriptEditTransport* transport)
{
    m_transport = transport;
}
void ZNScriptEditController::setHostLink(ZNScriptEditHostLink* link)
{
    m_hostLink = link;
}
void ZNScriptEditController::setTimelineEditor(ZNScriptEditTimeline* timeline)
{
    m_timeline = timeline;
}
void ZNScriptEditController::setOutline(ZNScriptEditOutline* outline)
{
    m_outline = outline;
}
void ZNScriptEditController::setRecorder(ZNScriptEditRecorder* recorder)
{
    m_recorder = recorder;
}

void ZNScriptEditController::registerObservers()
{
    // The sender ties a handler to this document or its undo manager, so other open documents do
    // not trigger it. The language notification comes from a different object and is therefore
    // observed without a sender.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const void* document = m_document.notificationObject();
    const void* undo = m_document.store().undoManager();
    auto add = [&](const char* name, const void* sender, NotificationCenter::Handler handler) {
        m_observers.emplace_back(center.addObserver(QString::fromLatin1(name), sender, std::move(handler), this));
    };
    // Posted by the project settings sheet as it closes (its controller is the sender).
    add(kProjectLanguageDidChange, nullptr, [this](const Notification&) {
        ZNProject* p = project();
        if (!p)
            return;
        // The list is read again from the context first, so the project gets the languages as they
        // are now. When there are none, the default language is used if one can be had.
        m_languages.rearrangeObjects();
        std::vector<ZNLanguage*> languages;
        for (ManagedObject* o : m_languages.arrangedObjects())
            languages.push_back(static_cast<ZNLanguage*>(o));
        if (languages.empty())
            if (ZNLanguage* fallback = ZNLanguage::currentDefaultLanguageInContext(context()))
                languages.push_back(fallback);
        p->updateLanguagesWithlanguageList(languages);
    });
    add(kZNRefreshUIByUndoRedoNotification, undo,
        [this](const Notification&) { m_undoRedoRefresh.schedule(0.05, [this] { updateDataForUndoRedo(); }); });
    add(kZNRefreshUserInterfaceNotification, document, [this](const Notification& n) {
        // The reason picks the amount of work: "pulling" reloads only the time code option,
        // "tcinput" only rearranges the current scene, and any other or absent reason refreshes
        // everything.
        const QString reason = n.userInfo.value(QStringLiteral("reason")).toString();
        if (reason == QLatin1String("pulling")) {
            m_timeCodeOptionReload.schedule(0, [this] {
                if (ZNProject* p = project())
                    p->needsToReloadTimeCodeOption();
            });
        } else if (reason == QLatin1String("tcinput")) {
            // The current scene is looked up when the task runs, not when it is scheduled.
            m_rearrangeCurrentScene.schedule(0, [this] { rearrangeLinesOfScene(currentScene()); });
        } else {
            updateChangesToAllUI();
        }
    });
    add(kZNDocumentDidLoadNotification, document, [this](const Notification&) {
        m_treeModel.rearrangeObjects();
        m_allCharacters.rearrangeObjects();
        m_languages.rearrangeObjects();
    });
    // Called once by hand to pick up the stored value; after that only a change of this key calls
    // it.
    syncUserDefaults();
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String("zn_line_uuid_autocopy"))
            syncUserDefaults();
    });
    // Posted ahead of the change, so the recorded selection and time belong to the state before
    // it. The undo and redo refresh observed above uses them afterwards.
    add(kZNUndoManagerWillUndoChangeNotification, undo, [this](const Notification&) { prepareUndoRedo(); });
    add(kZNUndoManagerWillRedoChangeNotification, undo, [this](const Notification&) { prepareUndoRedo(); });
}

void ZNScriptEditController::close()
{
    // May be called more than once, as the destructor calls it again: the manager is released the
    // first time. From then on requestLineNumbering() does nothing.
    if (m_lineNumberingManager)
        m_lineNumberingManager->close();
    m_lineNumberingManager.reset();
}

void ZNScriptEditController::syncUserDefaults()
{
    const bool autocopy = m_defaults.boolForKey(QStringLiteral("zn_line_uuid_autocopy"));
    // Acts only on a change of the setting. Switching it on copies the present selection at once,
    // without waiting for the next selection change; switching it off empties the clipboard.
    if (autocopy == m_autocopyLineUUIDs)
        return;
    m_autocopyLineUUIDs = autocopy;
    if (autocopy)
        copySelectedLineUUIDs();
    else if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->clear();
}

void ZNScriptEditController::post(const char* name, const QVariantMap& userInfo) const
{
    // The document's notification object is the sender, which this controller observes too, so its
    // own handlers also receive what it posts under a name they watch.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(name), m_document.notificationObject(), userInfo);
}

void ZNScriptEditController::requestLineNumbering()
{
    if (m_lineNumberingManager)
        m_lineNumberingManager->requestLineNumbering();
}

void ZNScriptEditController::seekTo(double time)
{
    transport().seekToTimeInterval(time, this);
}

// --- undo and redo refresh

void ZNScriptEditController::prepareUndoRedo()
{
    // Object ids are kept instead of pointers, because an undo or redo can delete the lines or
    // bring them back. The ids come from m_currentlySelectedNodes, which the selection handler
    // fills with filmed lines only, so a selected scene is not recorded here.
    m_currentTimeBeforeUndoRedo = transport().currentTime();
    m_selectedNodeObjectIDsBeforeUndoRedo.clear();
    for (ZNFilmedLine* line : m_currentlySelectedNodes)
        m_selectedNodeObjectIDsBeforeUndoRedo.push_back(line->objectId());
    qCDebug(lcScriptEditor) << "Will undo redo!" << m_selectedNodeObjectIDsBeforeUndoRedo.size() << "lines at"
                            << m_currentTimeBeforeUndoRedo;
}

void ZNScriptEditController::updateDataForUndoRedo()
{
    ObjectContext* c = context();
    ZNProject* p = project();
    if (!c || !p)
        return;
    // Pending changes are processed before the reloads, so these work on the outcome of the undo
    // or redo.
    c->processPendingChanges();
    p->reloadScriptTexts();
    p->reloadCharacters();
    // Taken before the tree is rearranged, which can drop the selection and clears its cache. With
    // nothing selected, the last selected scene is used, unless it has been deleted.
    std::vector<ManagedObject*> selected = selectedObjects();
    if (selected.empty() && m_lastSelectedScene && !m_lastSelectedScene->isDeleted())
        selected.push_back(m_lastSelectedScene);
    m_treeModel.rearrangeObjects();
    selectScriptNodes(selected);
    m_allCharacters.rearrangeObjects();
    m_sceneCharacters.rearrangeObjects();
    outline().refreshDoneLineVisiblityForAll();
    requestLineNumbering();
    p->reloadFilmedLines();
    post(kZNCharacterOrderChnageNotification);
    post(kZNDefaultLanguageDidChangeNotification);
    post(kZNIndexOfDefaultLanguageMayChangeNotification);
    // Carries no reason, so this controller's own observer answers with the full refresh in
    // updateChangesToAllUI().
    post(kZNRefreshUserInterfaceNotification);
    m_reselect.schedule(0, [this] { reselectForUndoRedo(); });
}

void ZNScriptEditController::reselectForUndoRedo()
{
    std::vector<ManagedObject*> objects;
    // An id that no longer resolves to a live object is skipped, for instance a line whose
    // insertion was just undone.
    if (ObjectContext* c = context())
        for (const ObjectId& id : m_selectedNodeObjectIDsBeforeUndoRedo)
            if (ManagedObject* o = c->objectWithId(id); o && !o->isDeleted())
                objects.push_back(o);
    selectScriptNodes(objects);
    // Follows the selection, so that the recorded time is the last position requested here.
    seekTo(m_currentTimeBeforeUndoRedo);
    m_enableAutoScroll.schedule(0, [this] { timeline().enableAutoScroll(); });
}

void ZNScriptEditController::updateChangesToAllUI()
{
    // Goes through every scene whatever has changed; the "pulling" and "tcinput" reasons exist as
    // narrower paths that avoid this cost.
    ZNProject* p = project();
    if (!p)
        return;
    for (ZNScene* scene : p->allScenes()) {
        scene->forceUpdateTimeCode();
        // Refreshes the counts of the scene's lines: the scene's own follow from theirs.
        scene->reloadScriptTexts();
        scene->refreshOwnNumberOfWordsLetters();
        scene->reloadCharacters();
    }
    p->reloadFilmedLines();
    requestLineNumbering();
    m_treeModel.rearrangeObjects();
    timeline().forceReloadTimelines();
    ZNCharacter::refreshNumberOfScriptLinesInfoForAllCharactersInContext(context());
    ZNCharacter::refreshColursOfAllCharactersIn(context());
}

// --- selection

std::vector<ManagedObject*> ZNScriptEditController::selectedObjects() const
{
    // Read once per selection: every menu item validated asks, and a selection may hold a whole
    // script.
    if (!m_selectedObjects) {
        // An unset cache means the selection has not been read yet, while an empty vector means
        // nothing is selected. Entries that are not model objects are skipped. The method returns
        // a copy, so a caller can go on looping over it while its own actions change the selection
        // and clear the cache.
        std::vector<ManagedObject*> objects;
        for (const QVariant& v : NNTreeController::currentlySelectedObjects(*m_treeController))
            if (auto* o = v.value<ManagedObject*>())
                objects.push_back(o);
        m_selectedObjects = std::move(objects);
    }
    return *m_selectedObjects;
}

void ZNScriptEditController::scriptNodeTreeControllerSelectionDidChange()
{
    // Changes made while the tree controller is still selecting are ignored, so a half-built
    // selection causes no seeks or notifications.
    if (m_treeController->isSelecting())
        return;
    emit currentSceneWillChange();
    ZNScene* scene = selectedScene();
    // More than a getter: with lines selected it also sets m_prevSelectedFilmedLine and
    // m_lastSelectedScene. The scene test further down therefore compares against a value this
    // call may have updated on an earlier change.
    const std::vector<ZNFilmedLine*> lines = selectedFilmedLines();
    if (m_autocopyLineUUIDs)
        copySelectedLineUUIDs();
    m_currentlySelectedNodes = lines;

    if (!lines.empty()) {
        bool downward = false;
        // Call this once per change, as it replaces the remembered selection with the present one.
        const QSet<ZNFilmedLine*> added = newlySelectedItems(lines, &downward);
        // A selection that only shrank has nothing new, so it posts no notification and sends no
        // locate message.
        if (!added.isEmpty()) {
            if (belongToMultipleScenes(lines)) {
                std::vector<ZNFilmedLine*> newLines(added.begin(), added.end());
                std::vector<ZNFilmedLine*> keep;
                // A selection is brought back to a single scene. Suppose lines of scene A are
                // selected and the range is extended down over B and C: the new lines span two
                // scenes, so the last of them is picked and only lines of C stay. Extended upward,
                // the first new line decides instead. If the new lines all lie in B, exactly those
                // are kept and the lines of A are dropped.
                if (belongToMultipleScenes(newLines)) {
                    std::sort(newLines.begin(), newLines.end(), byOrder);
                    ZNFilmedLine* pick = downward ? newLines.back() : newLines.front();
                    keep = filteredFilmedLines(lines, pick->scene());
                } else {
                    std::sort(newLines.begin(), newLines.end(), byOrder);
                    keep = newLines;
                }
                restrictSelectionLater(keep);
            }
            // From here on the lines go by start time instead of script order, so the earliest one
            // is located over MIDI and has its first word selected. Lines with equal starts keep
            // their script order.
            std::vector<ZNFilmedLine*> byStart = lines;
            std::stable_sort(byStart.begin(), byStart.end(), [](const ZNFilmedLine* a, const ZNFilmedLine* b) {
                return a->startTime() < b->startTime();
            });
            ObjectList selection;
            for (ZNFilmedLine* line : byStart)
                selection.append(line);
            post(kZNScriptSelectionChangedNotification,
                 {{QString::fromLatin1(kZNScriptSelectionKey), QVariant::fromValue(selection)}});
            ZNFilmedLine* first = byStart.front();
            qCDebug(lcScriptEditor, "** Sending MIDI Message from Notification!");
            sendMIDILocateMessage(first);
            if (ZNSpokenLine* spoken = first->currentlyDefaultSpokenLine())
                spoken->selectFirstWord();
            // Replaces the value set by selectedFilmedLines(), which took the first line in script
            // order.
            m_prevSelectedFilmedLine = first;
            timeline().resetSelectedWordTimeIndicator();
        }
    } else {
        timeline().addSceneTimeIndicatorFor(scene);
        timeline().reloadTimelinesOfSceneIfRequired(scene);
        // Choosing the same scene again neither notifies nor seeks. Losing the selection
        // altogether posts the notification without a selection entry.
        if (scene != m_lastSelectedScene) {
            m_lastSelectedScene = scene;
            if (scene) {
                post(kZNScriptSelectionChangedNotification,
                     {{QString::fromLatin1(kZNScriptSelectionKey), QVariant::fromValue<ManagedObject*>(scene)}});
                // The mask is raised around the seek and lowered after it. When a caller such as
                // selectScriptNode() already holds it, this seek is skipped, because that caller
                // seeks by itself.
                if (!transport().isPlaying() && !timeline().maskFollowSceneAtCurrentTime() &&
                    !m_shouldPreventSeekTimeBySelection) {
                    timeline().setMaskFollowSceneAtCurrentTime(true);
                    seekTo(scene->startTime());
                    timeline().setMaskFollowSceneAtCurrentTime(false);
                }
            } else {
                post(kZNScriptSelectionChangedNotification);
            }
        }
        // Forgetting the lines makes the next line selected count as new, even if it is the one
        // selected before the scene.
        m_prevSelectedFilmedLine = nullptr;
        m_lastSelectedFilmedLines.clear();
    }
    showCast(currentScene());
    emit currentSceneChanged();
}

void ZNScriptEditController::restrictSelectionLater(const std::vector<ZNFilmedLine*>& keep)
{
    // The selection is narrowed in a scheduled task, because this is reached from the handler of
    // selectionChanged, where another change would enter that handler again. The task holds its
    // own copy of the objects.
    QVariantList objects;
    for (ZNFilmedLine* line : keep)
        objects.append(QVariant::fromValue<ManagedObject*>(line));
    m_restrictSelection.schedule(
        0, [this, objects] { NNTreeController::selectNodesContainingObjectsInArray(*m_treeController, objects); });
}

QSet<ZNFilmedLine*> ZNScriptEditController::newlySelectedItems(const std::vector<ZNFilmedLine*>& lines,
                                                               bool* downwardSelection)
{
    QSet<ZNFilmedLine*> added;
    for (ZNFilmedLine* line : lines)
        if (!m_lastSelectedFilmedLines.contains(line))
            added.insert(line);
    // The least start in a set, or 0.0 for an empty one. The flag lets the first line set the
    // minimum; without it, the initial 0.0 would win over every later start.
    auto minStart = [](const auto& set) {
        double least = 0.0;
        bool any = false;
        for (ZNFilmedLine* line : set) {
            const double s = line->startTime();
            if (!any || s < least)
                least = s;
            any = true;
        }
        return least;
    };
    // Compares the earliest starts. With an earlier selection beginning at 20.0, new lines
    // beginning at 35.0 count as downward and new lines beginning at 12.0 as upward. With no
    // earlier selection, the comparison is against 0.0.
    if (downwardSelection)
        *downwardSelection = minStart(added) > minStart(m_lastSelectedFilmedLines);
    m_lastSelectedFilmedLines = QSet<ZNFilmedLine*>(lines.begin(), lines.end());
    return added;
}

bool ZNScriptEditController::belongToMultipleScenes(const std::vector<ZNFilmedLine*>& lines) const
{
    if (lines.empty())
        return false;
    // All lines are compared with the first one's scene. If that is null the answer is false,
    // whereas a later line without a scene counts as belonging to a different one.
    ZNScene* first = lines.front()->scene();
    if (!first) {
        qCDebug(lcScriptEditor, "Nil Scene?");
        return false;
    }
    return std::any_of(lines.begin(), lines.end(), [first](ZNFilmedLine* l) { return l->scene() != first; });
}

std::vector<ZNFilmedLine*> ZNScriptEditController::filteredFilmedLines(const std::vector<ZNFilmedLine*>& lines,
                                                                       const ZNScene* scene)
{
    std::vector<ZNFilmedLine*> out;
    for (ZNFilmedLine* line : lines)
        if (line->scene() == scene)
            out.push_back(line);
    return out;
}

void ZNScriptEditController::copySelectedLineUUIDs()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    // Cleared before looking at the selection, so selecting a scene or nothing does not leave
    // earlier ids behind. The ids are written one per row, and a line without an id gives an empty
    // row.
    clipboard->clear();
    QStringList uuids;
    for (ZNFilmedLine* line : ofKind<ZNFilmedLine>(selectedObjects()))
        uuids << line->uuid().value_or(QString());
    if (!uuids.isEmpty())
        clipboard->setText(uuids.join(QLatin1Char('\n')));
}

void ZNScriptEditController::selectTreeObjects(const std::vector<ManagedObject*>& objects)
{
    QVariantList list;
    for (ManagedObject* o : objects)
        list.append(QVariant::fromValue(o));
    if (list.size() == 1)
        m_treeController->selectNodeContainingObjectWithSelectionMasking(list.front());
    else
        m_treeController->selectNodesContainingObjectsInArrayWithSelectionMasking(list);
}

void ZNScriptEditController::deselectWordsOf(ZNFilmedLine* line)
{
    if (!line)
        return;
    if (ZNSpokenLine* spoken = line->currentlyDefaultSpokenLine())
        spoken->unselectAllWords();
}

void ZNScriptEditController::selectScriptNodes(const std::vector<ManagedObject*>& nodes)
{
    // When the one node is already the previous filmed line, the tree selection stays and only the
    // timelines reload. The last condition keeps a null node from matching a null previous line.
    if (nodes.size() == 1 && nodes.front() == static_cast<ManagedObject*>(m_prevSelectedFilmedLine) &&
        m_prevSelectedFilmedLine) {
        timeline().forceReloadTimelines();
        return;
    }
    if (nodes.empty())
        m_treeController->clearSelection();
    else
        selectTreeObjects(nodes);
    ManagedObject* first = nodes.empty() ? nullptr : nodes.front();
    // The words of the former line are unselected only when another node takes its place. If the
    // new first node is not a filmed line, the cast gives null and no previous line is remembered.
    if (static_cast<ManagedObject*>(m_prevSelectedFilmedLine) != first) {
        deselectWordsOf(m_prevSelectedFilmedLine);
        m_prevSelectedFilmedLine = dynamic_cast<ZNFilmedLine*>(first);
    }
}

void ZNScriptEditController::selectScriptNode(ManagedObject* node)
{
    // Selecting a spoken line selects the filmed line it belongs to; without one, the tree
    // selection stays as it is.
    if (auto* spoken = dynamic_cast<ZNSpokenLine*>(node)) {
        if (ZNFilmedLine* line = spoken->filmedLine())
            selectTreeObjects({line});
    } else if (auto* scene = dynamic_cast<ZNScene*>(node)) {
        // Raised before the scene is selected, so the selection handler leaves the seek to the
        // code below and it happens only once.
        timeline().setMaskFollowSceneAtCurrentTime(true);
        selectTreeObjects({scene});
        // Seeks even when the scene was already the last selected one.
        if (!transport().isPlaying() && !m_shouldPreventSeekTimeBySelection)
            seekTo(scene->startTime());
        timeline().forceReloadTimelines();
        timeline().setMaskFollowSceneAtCurrentTime(false);
    } else if (node) {
        selectTreeObjects({node});
    } else {
        m_treeController->clearSelection();
    }
    // No previous line is remembered after this method, so a later selectScriptNodes() with the
    // same line does not take its shortcut.
    if (m_prevSelectedFilmedLine) {
        deselectWordsOf(m_prevSelectedFilmedLine);
        m_prevSelectedFilmedLine = nullptr;
    }
}

ZNScene* ZNScriptEditController::currentScene()
{
    const std::vector<ManagedObject*> selected = selectedObjects();
    if (selected.empty())
        return nullptr;
    // Only the first selected object counts. A line or spoken line climbs to its topmost node,
    // normally the scene. A filmed line that is its own topmost node belongs to no scene, and then
    // the last selected scene is returned.
    auto* node = dynamic_cast<ZNScriptNode*>(selected.front());
    ZNScriptNode* top = node ? node->topNode() : nullptr;
    if (auto* scene = dynamic_cast<ZNScene*>(top))
        return scene;
    if (auto* line = dynamic_cast<ZNFilmedLine*>(top)) {
        qCDebug(lcScriptEditor) << "Not a scene selected? Detached filmed line, deleted:" << line->isDeleted();
        return m_lastSelectedScene;
    }
    qCDebug(lcScriptEditor, "Not a scene selected?");
    return nullptr;
}

std::vector<ZNScene*> ZNScriptEditController::currentlySelectedScenes() const
{
    std::vector<ZNScene*> scenes;
    QSet<ZNScene*> seen;
    // A selected scene counts as itself and any other node as the scene it lies in, each listed
    // once. selectedScene(), by contrast, considers only scenes that are selected themselves.
    for (ManagedObject* o : selectedObjects())
        if (auto* node = dynamic_cast<ZNScriptNode*>(o))
            appendDistinct(scenes, seen, node->isScene() ? static_cast<ZNScene*>(node) : node->scene());
    std::stable_sort(scenes.begin(), scenes.end(), byOrder);
    return scenes;
}

ZNScene* ZNScriptEditController::selectedScene() const
{
    std::vector<ZNScene*> scenes = ofKind<ZNScene>(selectedObjects());
    std::stable_sort(scenes.begin(), scenes.end(), byOrder);
    return scenes.empty() ? nullptr : scenes.front();
}

std::vector<ZNFilmedLine*> ZNScriptEditController::selectedFilmedLines()
{
    std::vector<ZNFilmedLine*> lines = ofKind<ZNFilmedLine>(selectedObjects());
    std::stable_sort(lines.begin(), lines.end(), byOrder);
    // Remembers the first line and its scene for later selection changes. An empty selection
    // leaves both as they were, so the last scene remains available as a fallback.
    if (!lines.empty()) {
        m_prevSelectedFilmedLine = lines.front();
        if (ZNScene* scene = lines.front()->scene())
            m_lastSelectedScene = scene;
    }
    return lines;
}

std::vector<ZNFilmedLine*> ZNScriptEditController::currentlySelectedFilmedLines() const
{
    std::vector<ZNFilmedLine*> lines;
    QSet<ZNFilmedLine*> seen;
    // Unlike selectedFilmedLines(), this also takes in the lines of selected spoken lines, and it
    // changes no remembered state. A filmed line selected together with its spoken lines appears
    // once.
    for (ManagedObject* o : selectedObjects()) {
        if (auto* line = dynamic_cast<ZNFilmedLine*>(o))
            appendDistinct(lines, seen, line);
        else if (auto* spoken = dynamic_cast<ZNSpokenLine*>(o))
            appendDistinct(lines, seen, spoken->filmedLine());
    }
    std::stable_sort(lines.begin(), lines.end(), byOrder);
    return lines;
}

bool ZNScriptEditController::onlyOneItemSelected() const
{
    return selectedObjects().size() == 1;
}

bool ZNScriptEditController::onlyFilmedLinesSelected() const
{
    const std::vector<ManagedObject*> selected = selectedObjects();
    // The test for an empty selection is needed because all_of is true for an empty range.
    return !selected.empty() && std::all_of(selected.begin(), selected.end(),
                                            [](ManagedObject* o) { return dynamic_cast<ZNFilmedLine*>(o); });
}

bool ZNScriptEditController::onlyOneFilmedLineSelected() const
{
    return onlyFilmedLinesSelected() && currentlySelectedFilmedLines().size() == 1;
}

bool ZNScriptEditController::isEditing() const
{
    return m_treeController->hasSelection();
}

double ZNScriptEditController::selectedScriptNodeStartTime(ManagedObject** selectedNode, ManagedObject** lastNode) const
{
    // Returns NaN when there is neither a filmed line nor a leading scene. NaN compares unequal
    // even to itself, so callers have to test with isnan. The output pointers are written only
    // when a time is returned.
    const std::vector<ManagedObject*> selected = selectedObjects();
    if (selected.empty())
        return std::numeric_limits<double>::quiet_NaN();
    const std::vector<ZNFilmedLine*> lines = ofKind<ZNFilmedLine>(selected);
    if (!lines.empty()) {
        ZNFilmedLine* first = lines.front();
        if (selectedNode)
            *selectedNode = first;
        if (lastNode) {
            ZNFilmedLine* last = nullptr;
            double greatest = first->startTime();
            for (ZNFilmedLine* line : lines)
                if (line->end() > greatest) {
                    greatest = line->end();
                    last = line;
                }
            *lastNode = last;
        }
        return first->startTime();
    }
    if (auto* scene = dynamic_cast<ZNScene*>(selected.front())) {
        if (selectedNode)
            *selectedNode = scene;
        if (lastNode)
            *lastNode = scene;
        return scene->startTime();
    }
    return std::numeric_limits<double>::quiet_NaN();
}

// --- navigating

ZNFilmedLine* ZNScriptEditController::currentlySelectedFilmedLine() const
{
    // The first line in the order the selection gives them, not sorted by script order.
    const std::vector<ZNFilmedLine*> lines = ofKind<ZNFilmedLine>(selectedObjects());
    return lines.empty() ? nullptr : lines.front();
}

ZNFilmedLine* ZNScriptEditController::selectedFilmedLineIfNotMultipleSelection() const
{
    // Only filmed lines are counted, so one line selected together with a scene still qualifies.
    const std::vector<ZNFilmedLine*> lines = ofKind<ZNFilmedLine>(selectedObjects());
    return lines.size() == 1 ? lines.front() : nullptr;
}

namespace {

// The line's index among its scene's displayed lines; -1 when it is not displayed.
int displayedIndex(const ZNFilmedLine* line, std::vector<ZNFilmedLine*>* displayed)
{
    // A null line, a line without a scene and a line hidden by the character filter all give -1.
    // The list is filled only when there is a scene, so callers must check the index before using
    // it.
    ZNScene* scene = line ? const_cast<ZNFilmedLine*>(line)->scene() : nullptr;
    if (!scene)
        return -1;
    *displayed = scene->characterFilterEnabledSortedFilmedLines();
    const auto it = std::find(displayed->begin(), displayed->end(), line);
    return it == displayed->end() ? -1 : int(it - displayed->begin());
}

} // namespace

bool ZNScriptEditController::canSelectPrevLine() const
{
    std::vector<ZNFilmedLine*> displayed;
    // Being above 0 rules out both the first line and one that is not displayed.
    return displayedIndex(selectedFilmedLineIfNotMultipleSelection(), &displayed) > 0;
}

void ZNScriptEditController::selectPrevLine()
{
    std::vector<ZNFilmedLine*> displayed;
    const int index = displayedIndex(selectedFilmedLineIfNotMultipleSelection(), &displayed);
    if (index < 0) {
        qCDebug(lcScriptEditor, "Can't select prev line!");
        return;
    }
    if (index > 0)
        selectScriptNode(displayed[std::size_t(index - 1)]);
}

bool ZNScriptEditController::canSelectNextLine() const
{
    if (const ZNFilmedLine* line = selectedFilmedLineIfNotMultipleSelection()) {
        std::vector<ZNFilmedLine*> displayed;
        const int index = displayedIndex(line, &displayed);
        // The size is converted to int before the subtraction, because an unsigned size of 0 would
        // wrap to a huge number.
        return index >= 0 && index < int(displayed.size()) - 1;
    }
    // With only a scene selected, the next line is the first one inside it, so an empty scene
    // offers none.
    const ZNScene* scene = selectedScene();
    return onlyOneItemSelected() && scene && !scene->isEmptyScene();
}

void ZNScriptEditController::selectNextLine()
{
    if (const ZNFilmedLine* line = selectedFilmedLineIfNotMultipleSelection()) {
        std::vector<ZNFilmedLine*> displayed;
        const int index = displayedIndex(line, &displayed);
        if (index < 0) {
            qCDebug(lcScriptEditor, "Can't select next line!");
            return;
        }
        if (index + 1 < int(displayed.size()))
            selectScriptNode(displayed[std::size_t(index + 1)]);
        return;
    }
    if (!onlyOneItemSelected())
        return;
    if (ZNScene* scene = selectedScene()) {
        const std::vector<ZNFilmedLine*> lines = scene->sortedFilmedLine();
        if (!lines.empty())
            selectScriptNode(lines.front());
    }
}

namespace {

int sceneIndex(ZNProject* project, ZNScene* scene, std::vector<ZNScene*>* scenes)
{
    // Gives -1 without a project or a scene, and for a scene the project does not list.
    if (!project || !scene)
        return -1;
    *scenes = project->allSortedScenes();
    const auto it = std::find(scenes->begin(), scenes->end(), scene);
    return it == scenes->end() ? -1 : int(it - scenes->begin());
}

} // namespace

bool ZNScriptEditController::canSelectPrevScene()
{
    // Starts from currentScene(), so moving between scenes also works while a line within a scene
    // is selected.
    std::vector<ZNScene*> scenes;
    return sceneIndex(project(), currentScene(), &scenes) > 0;
}

void ZNScriptEditController::selectPrevScene()
{
    std::vector<ZNScene*> scenes;
    const int index = sceneIndex(project(), currentScene(), &scenes);
    if (index > 0)
        selectScriptNode(scenes[std::size_t(index - 1)]);
}

bool ZNScriptEditController::canSelectNextScene()
{
    std::vector<ZNScene*> scenes;
    const int index = sceneIndex(project(), currentScene(), &scenes);
    return index >= 0 && index + 1 < int(scenes.size());
}

void ZNScriptEditController::selectNextScene()
{
    std::vector<ZNScene*> scenes;
    const int index = sceneIndex(project(), currentScene(), &scenes);
    // The lower bound matters: an index of -1 plus one would be 0 and select the first scene.
    if (index >= 0 && index + 1 < int(scenes.size()))
        selectScriptNode(scenes[std::size_t(index + 1)]);
}

ZNCharacter* ZNScriptEditController::currentlySelectedCharacter() const
{
    const std::vector<ZNFilmedLine*> lines = ofKind<ZNFilmedLine>(selectedObjects());
    // A character is returned only when all selected lines share it. A first line without a
    // character gives null right away.
    if (lines.empty() || !lines.front()->character())
        return nullptr;
    ZNCharacter* character = lines.front()->character();
    for (ZNFilmedLine* line : lines)
        if (line->character() != character)
            return nullptr;
    return character;
}

namespace {

// Walks the project's filter-passing lines from the line in a direction to the first line of
// the same character.
ZNFilmedLine* lineOfSameCharacter(ZNProject* project, const ZNFilmedLine* line, int step)
{
    if (!line || !line->character() || !project)
        return nullptr;
    const std::vector<ZNFilmedLine*>& lines = project->sortedFilmedLines();
    const auto it = std::find(lines.begin(), lines.end(), line);
    if (it == lines.end()) {
        qCDebug(lcScriptEditor, "Not found?");
        return nullptr;
    }
    for (auto i = it - lines.begin() + step; i >= 0 && i < std::ptrdiff_t(lines.size()); i += step)
        if (lines[std::size_t(i)]->character() == line->character())
            return lines[std::size_t(i)];
    return nullptr;
}

} // namespace

ZNFilmedLine* ZNScriptEditController::prevFilmedLineOfCharacter(const ZNFilmedLine* line) const
{
    return lineOfSameCharacter(project(), line, -1);
}

ZNFilmedLine* ZNScriptEditController::nextFilmedLineOfCharacter(const ZNFilmedLine* line) const
{
    return lineOfSameCharacter(project(), line, +1);
}

ZNFilmedLine* ZNScriptEditController::prevFilmedLineOfSelectedLineCharacter() const
{
    const std::vector<ZNFilmedLine*> lines = ofKind<ZNFilmedLine>(selectedObjects());
    return lines.empty() ? nullptr : prevFilmedLineOfCharacter(lines.front());
}

ZNFilmedLine* ZNScriptEditController::nextFilmedLineOfSelectedLineCharacter() const
{
    const std::vector<ZNFilmedLine*> lines = ofKind<ZNFilmedLine>(selectedObjects());
    if (lines.empty()) {
        qCDebug(lcScriptEditor, "No currently selected line");
        return nullptr;
    }
    // Goes on from the last selected line, while the search for the previous line starts from the
    // first, so both look outward from a multiple selection.
    return nextFilmedLineOfCharacter(lines.back());
}

void ZNScriptEditController::selectPrevLineOfSelectedCharacter()
{
    if (ZNFilmedLine* line = prevFilmedLineOfSelectedLineCharacter())
        selectScriptNode(line);
}

void ZNScriptEditController::selectNextLineOfSelectedCharacter()
{
    if (ZNFilmedLine* line = nextFilmedLineOfSelectedLineCharacter())
        selectScriptNode(line);
}

bool ZNScriptEditController::canSelectPrevLineOfSelectedCharacter(QString* title) const
{
    const ZNCharacter* character = currentlySelectedCharacter();
    // The title is filled in even when the answer is false, so a disabled menu item still has its
    // text. The character's name appears only when the selected lines share one character.
    if (title)
        *title =
            character ? tr("Previous line of '%1'").arg(character->name().value_or(QString())) : tr("Previous line of");
    return character && prevFilmedLineOfSelectedLineCharacter();
}

bool ZNScriptEditController::canSelectNextLineOfSelectedCharacter(QString* title) const
{
    const ZNCharacter* character = currentlySelectedCharacter();
    if (title)
        *title = character ? tr("Next line of '%1'").arg(character->name().value_or(QString())) : tr("Next line of");
    return character && nextFilmedLineOfSelectedLineCharacter();
}

ZNFilmedLine* ZNScriptEditController::firstUndoneLineOfCharacters(const std::vector<ZNCharacter*>& characters)
{
    // The lines of all given characters are pooled and sorted together, so the result is the first
    // undone line among them all and not the first character's. Null characters and deleted lines
    // are skipped.
    std::vector<ZNFilmedLine*> lines;
    for (const ZNCharacter* character : characters)
        if (character)
            for (ZNFilmedLine* line : character->filmedLine())
                if (!line->isDeleted())
                    lines.push_back(line);
    std::stable_sort(lines.begin(), lines.end(), byCurrentStartThenCreation);
    const auto it = std::find_if(lines.begin(), lines.end(), [](const ZNFilmedLine* l) { return !l->isDone(); });
    return it == lines.end() ? nullptr : *it;
}

ZNFilmedLine* ZNScriptEditController::firstUndoneLineOfCharacter(const ZNCharacter* character)
{
    // A null character is allowed: the shared search skips it and returns null.
    return firstUndoneLineOfCharacters({const_cast<ZNCharacter*>(character)});
}

bool ZNScriptEditController::canSelectFirstUndoneLineOfCharacter(const ZNCharacter* character) const
{
    return firstUndoneLineOfCharacter(character) != nullptr;
}

void ZNScriptEditController::selectFirstUndoneLineOfCharacters(const std::vector<ZNCharacter*>& characters)
{
    if (ZNFilmedLine* line = firstUndoneLineOfCharacters(characters))
        selectScriptNode(line);
}

bool ZNScriptEditController::isSelectedFilmedLine(const ZNFilmedLine* line) const
{
    // Looks at the lines recorded by the last handled selection change, not at the tree itself.
    return line && std::find(m_currentlySelectedNodes.begin(), m_currentlySelectedNodes.end(), line) !=
                       m_currentlySelectedNodes.end();
}

void ZNScriptEditController::storeCurrentSelection()
{
    // Plain pointers are stored, so the objects must still exist when the selection is restored.
    m_selectionCache = selectedObjects();
}

void ZNScriptEditController::restoreSelectionToStoredSelection()
{
    // The tree is rearranged first, so that the stored objects are looked up in its current rows.
    // The stored selection serves once; restoring with nothing stored clears the selection.
    m_treeModel.rearrangeObjects();
    selectScriptNodes(m_selectionCache.value_or(std::vector<ManagedObject*>()));
    m_selectionCache.reset();
}

void ZNScriptEditController::scrollScriptOutlineViewToShowItems(const std::vector<ZNScriptNode*>& nodes)
{
    if (!nodes.empty())
        outline().scrollToShowItems(nodes);
}

void ZNScriptEditController::requestEditScriptTextOf(ZNScriptNode* node)
{
    outline().startEditScriptTextFor(node);
}

void ZNScriptEditController::syncHighPerformancePlaybackUI(bool on)
{
    outline().syncHighPerformancePlaybackUI(on);
}

} // namespace zn
