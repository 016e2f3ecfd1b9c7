#pragma once

#include "Common/ViewUtilities/ZNSelectableTreeController.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ObjectGraph/ObjectId.h"
#include "ScriptEditor/ZNObjectArrayController.h"
#include "ScriptEditor/ZNScriptEditNeighbours.h"
#include "ScriptEditor/ZNScriptNodeTreeModel.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

class QMimeData;

namespace zn {

class Document;
class ManagedObject;
class ObjectContext;
class UserDefaults;
class ZNCharacter;
class ZNFilmedLine;
class ZNLanguage;
class ZNLineNumberingManager;
class ZNProject;
class ZNScene;
class ZNSceneCharacterOption;
class ZNScriptNode;
class ZNSpokenLine;
class ZNStringPasteHelper;
class ZNAdvancedPasteHost;
class ZNAdvancedPasteWindowController;
class ZNTimeCode;
class ZNWord;

// The hub of a document's script editing: the one selection of scenes and lines that every view
// follows, and every edit of the script as one undo step followed by one refresh. One per
// document, on the main thread. The neighbours (transport, host link, timeline, outline,
// recorder) are not owned; until one is set the controller talks to its null object.
class ZNScriptEditController : public QObject {
    Q_OBJECT
public:
    ZNScriptEditController(Document& document, UserDefaults& defaults, QObject* parent = nullptr);
    ~ZNScriptEditController() override;

    Document& document() const { return m_document; }
    ZNProject* project() const;
    ObjectContext* context() const;

    void setTransport(ZNScriptEditTransport* transport);
    void setHostLink(ZNScriptEditHostLink* link);
    void setTimelineEditor(ZNScriptEditTimeline* timeline);
    void setOutline(ZNScriptEditOutline* outline);
    void setRecorder(ZNScriptEditRecorder* recorder);
    ZNScriptEditTransport& transport() const { return m_transport ? *m_transport : m_nullTransport; }
    ZNScriptEditHostLink& hostLink() const { return m_hostLink ? *m_hostLink : m_nullHostLink; }
    ZNScriptEditTimeline& timeline() const { return m_timeline ? *m_timeline : m_nullTimeline; }
    ZNScriptEditOutline& outline() const { return m_outline ? *m_outline : m_nullOutline; }
    ZNScriptEditRecorder& recorder() const { return m_recorder ? *m_recorder : m_nullRecorder; }

    ZNScriptNodeTreeModel& treeModel() { return m_treeModel; }
    ZNSelectableTreeController& treeController() { return *m_treeController; }
    ZNObjectArrayController& allCharacterArrayController() { return m_allCharacters; }
    ZNObjectArrayController& sceneCharacterArrayController() { return m_sceneCharacters; }
    ZNObjectArrayController& projectLanguageArrayController() { return m_languages; }

    // Releases the line numbering; the document calls it while it closes.
    void close();
    // A background renumbering of every line, debounced; the document asks after loads and imports.
    void requestLineNumbering();
    void syncUserDefaults();
    bool shouldPreventSeekTimeBySelection() const { return m_shouldPreventSeekTimeBySelection; }
    void setShouldPreventSeekTimeBySelection(bool prevent) { m_shouldPreventSeekTimeBySelection = prevent; }
    double prevSendMIDILocateTime() const { return m_prevSendMIDILocateTime; }

    // --- undo and redo refresh
    void prepareUndoRedo();
    void updateDataForUndoRedo();
    void reselectForUndoRedo();
    void updateChangesToAllUI();

    // --- selection
    void scriptNodeTreeControllerSelectionDidChange();
    // A scene, filmed line or spoken line, or nothing.
    void selectScriptNode(ManagedObject* node);
    // A list of nodes (empty clears the selection).
    void selectScriptNodes(const std::vector<ManagedObject*>& nodes);
    QSet<ZNFilmedLine*> newlySelectedItems(const std::vector<ZNFilmedLine*>& lines, bool* downwardSelection);
    bool belongToMultipleScenes(const std::vector<ZNFilmedLine*>& lines) const;
    static std::vector<ZNFilmedLine*> filteredFilmedLines(const std::vector<ZNFilmedLine*>& lines,
                                                          const ZNScene* scene);
    void copySelectedLineUUIDs();
    std::vector<ManagedObject*> selectedObjects() const;
    ZNScene* currentScene();
    std::vector<ZNScene*> currentlySelectedScenes() const;
    ZNScene* selectedScene() const;
    std::vector<ZNFilmedLine*> selectedFilmedLines();
    std::vector<ZNFilmedLine*> currentlySelectedFilmedLines() const;
    const std::vector<ZNFilmedLine*>& currentlySelectedNodes() const { return m_currentlySelectedNodes; }
    ZNFilmedLine* prevSelectedFilmedLine() const { return m_prevSelectedFilmedLine; }
    ZNScene* lastSelectedScene() const { return m_lastSelectedScene; }
    bool onlyOneItemSelected() const;
    bool onlyFilmedLinesSelected() const;
    bool onlyOneFilmedLineSelected() const;
    bool isEditing() const;
    // NaN with nothing selected.
    double selectedScriptNodeStartTime(ManagedObject** selectedNode = nullptr,
                                       ManagedObject** lastNode = nullptr) const;

    // --- playing and recording the selection
    bool playSelectedLine(bool recording);
    bool playSelectionForLocalRecording(bool recording, bool shouldAutoStop, bool previewing,
                                        double desiredPlayDuration);
    bool playSelectedLineWithPreroll();
    void scrubToTime(double time);
    std::vector<ZNSpokenLine*> selectedSpokenLinesForSelectedLinePlaybackMode() const;
    void setLocalRecordingMode(bool on) { m_localRecordingMode = on; }

    // --- characters of scenes
    ZNCharacter* addNewCharacterWithName(const QString& name);
    void removeSelectedCharacter();
    void removeCharacter(ZNCharacter* character);
    void removeCharacters(const std::vector<ZNCharacter*>& characters);
    void removeSelectedSceneCharacter();
    void removeSceneCharacterOption(ZNSceneCharacterOption* option);
    bool canAddCharacterToScene(const ZNCharacter* character, const ZNScene* scene) const;
    bool canAddCharacterToCurrentScene(const ZNCharacter* character);
    bool canAddCharactersToCurrentScene(const std::vector<ZNCharacter*>& characters);
    bool addCharactersToScene(const std::vector<ZNCharacter*>& characters, ZNScene* scene, int row);
    bool addCharactersToCurrentScene(const std::vector<ZNCharacter*>& characters, int row);
    bool assignCharacterToFilmedLine(ZNCharacter* character, ZNFilmedLine* line);
    void reloadCurrentSceneCharacters();
    void characterColourDidChange(ZNCharacter* character);

    // --- assigning lines, merging characters
    bool assignCharacterToFilmedLines(ZNCharacter* character, const std::vector<ZNFilmedLine*>& lines);
    bool assignCharacterToSelectedFilmedLines(ZNCharacter* character);
    bool mergeCharacterInto(ZNCharacter* source, ZNCharacter* target);
    bool splitCombinedCharacter(ZNCharacter* combined, const QStringList& names);

    // --- adding and deleting lines and scenes
    bool canAddLine() const;
    ZNFilmedLine* addFilmedLineUnderScene(ZNScene* scene, double time);
    void addFilmedLine();
    void addFilmedLineAtTime(double time);
    void addFilmedLineAtTimeOfCharacter(double time, ZNCharacter* character);
    void addScene();
    static bool canDeleteLinesIn(const std::vector<ManagedObject*>& nodes);
    bool canDeleteLine() const;
    static bool canDeleteScenesIn(const std::vector<ManagedObject*>& nodes);
    bool canDeleteScene() const;
    static bool canDeleteNodes(const std::vector<ManagedObject*>& nodes);
    bool canDeleteSelectedNodes() const;
    void deleteFilmedLine(ZNFilmedLine* line);
    void deleteFilmedLinesIn(const std::vector<ManagedObject*>& nodes);
    void deleteSelectedFilmedLines();
    void deleteScenesIn(const std::vector<ManagedObject*>& nodes);
    void deleteSelectedScenes();
    void deleteNodes(const std::vector<ManagedObject*>& nodes);
    void doDeleteNodes(const std::vector<ManagedObject*>& nodes);
    void deleteSelectedNodes();
    static QString informativeTextForDeleting(qulonglong scenes, qulonglong linesInScenes, qulonglong lines);

    // --- shifting, spotting, re-timing
    bool shiftSelectedLineTime(bool backwards);
    void rearrangeLinesOfScene(ZNScene* scene);
    void sendMIDILocateMessage(ManagedObject* node);
    bool canSpotLineStart() const;
    bool canSpotLineEnd() const;
    void spotStart();
    void spotEnd();
    void spotStartFilmedLine(ZNFilmedLine* line);
    void spotEndFilmedLine(ZNFilmedLine* line);
    bool validateSpotLineEndFor(const ZNFilmedLine* line) const;
    void resetWordTimesOfSelectedFilmedLinesByLengthOfWords();
    void resetWordTimesOfSelectedFilmedLinesEvenly();
    void adjustCurrentlySelectedFilmedLineDurationsNotToOverlap();
    void adjustCurrentlySelectedFilmedLineEndTimesToNextStartTimes();
    qint64 newLinePlacementMode() const;
    bool shouldAutomaticAlignNewLineWithAudioBlock() const;

    // --- copying, cutting and pasting lines
    bool canCopy() const;
    bool canCut() const { return canCopy(); }
    bool canPaste();
    // Nothing when the selection cannot be copied.
    std::optional<std::vector<ZNFilmedLine*>> copySelectedFilmedLines();
    void cut();
    void paste();
    std::vector<ZNFilmedLine*> pasteFilmedLines();

    // --- pasting and replacing plain text
    // Rows become new lines of the current scene from the play head, 0.75 s apart; the text goes
    // into the language (the default one when none).
    std::vector<ZNFilmedLine*> pasteFromString(const QString& text, ZNLanguage* language = nullptr);
    // Rows rewrite the scene's shown lines from the row on; the rest become new lines.
    std::vector<ZNFilmedLine*> replaceFromString(const QString& text, ZNLanguage* language, ZNScene* scene,
                                                 int startRow);
    ZNStringPasteHelper& stringPasteHelper() { return *m_stringPasteHelper; }
    // The clipboard holds text that a plain paste would take.
    bool canDoAdvancedPaste();
    // Previews the clipboard's text in a sheet and pastes it with the choices made there.
    void advancedPaste();
    ZNAdvancedPasteWindowController* advancedPasteSheetController() const;

    // --- splitting and merging scenes
    bool canSplitScene() const;
    void splitScene();
    void splitSceneFrom(ZNFilmedLine* line); // asks first
    void doSplitSceneFromLine(ZNFilmedLine* line);
    bool canSplitSceneFromTime(double time);
    bool canSplitSceneFromCurrentTime();
    void splitSceneFromCurrentTime();
    void splitSceneFromTime(ZNScene* scene, double time);
    bool canMergeScenes() const;
    bool adjacentScenes(const std::vector<ZNScene*>& scenes) const;
    std::optional<std::vector<ZNScene*>> scenesToMerge() const;
    void mergeSelectedScenes(); // asks first
    void mergeScenesInto(const std::vector<ZNScene*>& scenes, ZNScene* target);
    void removeUnusedSceneCharactersFromScene(ZNScene* scene);
    void removeAllUnusedSceneCharacters();

    // --- splitting and merging lines
    // From the play head: at once, or through the split-point sheet when one is set.
    void startSplitSelectedLineModeFor(ZNFilmedLine* line = nullptr);
    // At once, at the word chosen in the timeline's context menu; the second line is selected.
    void splitSelectedLineFromSelectedWordInTimeline();
    // The sheet shows the line and the proposed word, and answers whether it split.
    using SplitPointSheet =
        std::function<void(ZNFilmedLine* line, quint64 index, std::function<void(bool split)> done)>;
    void setSplitPointSheet(SplitPointSheet sheet) { m_splitPointSheet = std::move(sheet); }
    bool canMergeLines(const std::vector<ManagedObject*>& nodes) const;
    bool canMergeSelectedLine() const;
    void mergeSelectedLine();
    void mergeLines(std::vector<ZNFilmedLine*> lines);
    static std::vector<ZNWord*> wordsOf(ZNSpokenLine* line, qint64 startIndex, double rangeStart, double rangeDuration);

    // --- media file drops
    static bool isMediaFile(const QString& path);
    // Exactly one file, and a media file.
    static bool draggingInfoContainsMediaFilenames(const QMimeData& drag);
    static std::optional<QString> fileFromDragIfContainsOnlyOneFile(const QMimeData& drag);
    // Switches to the project's media file of that path, or opens the import for it.
    void requestImportMediaFileFrom(const QString& path);
    void setMediaImportSheet(std::function<void(const QString& path)> show)
    {
        m_showMediaImportSheet = std::move(show);
    }

    // --- navigating
    ZNFilmedLine* currentlySelectedFilmedLine() const;
    ZNFilmedLine* selectedFilmedLineIfNotMultipleSelection() const;
    bool canSelectPrevLine() const;
    void selectPrevLine();
    bool canSelectNextLine() const;
    void selectNextLine();
    bool canSelectPrevScene();
    void selectPrevScene();
    bool canSelectNextScene();
    void selectNextScene();
    ZNCharacter* currentlySelectedCharacter() const;
    ZNFilmedLine* prevFilmedLineOfCharacter(const ZNFilmedLine* line) const;
    ZNFilmedLine* nextFilmedLineOfCharacter(const ZNFilmedLine* line) const;
    ZNFilmedLine* prevFilmedLineOfSelectedLineCharacter() const;
    ZNFilmedLine* nextFilmedLineOfSelectedLineCharacter() const;
    void selectPrevLineOfSelectedCharacter();
    void selectNextLineOfSelectedCharacter();
    bool canSelectPrevLineOfSelectedCharacter(QString* title = nullptr) const;
    bool canSelectNextLineOfSelectedCharacter(QString* title = nullptr) const;
    static ZNFilmedLine* firstUndoneLineOfCharacter(const ZNCharacter* character);
    static ZNFilmedLine* firstUndoneLineOfCharacters(const std::vector<ZNCharacter*>& characters);
    bool canSelectFirstUndoneLineOfCharacter(const ZNCharacter* character) const;
    void selectFirstUndoneLineOfCharacters(const std::vector<ZNCharacter*>& characters);
    bool isSelectedFilmedLine(const ZNFilmedLine* line) const;
    int numberOfSelectedFilmedLines() const { return int(m_currentlySelectedNodes.size()); }
    void storeCurrentSelection();
    void restoreSelectionToStoredSelection();
    void scrollScriptOutlineViewToShowItems(const std::vector<ZNScriptNode*>& nodes);
    void requestEditScriptTextOf(ZNScriptNode* node);
    void syncHighPerformancePlaybackUI(bool on);

signals:
    // Around every handled selection change: the current scene may have changed.
    void currentSceneWillChange();
    void currentSceneChanged();
    // Lines got new numbers (in batches, after the edits that asked for them).
    void lineNumbersChanged();

private:
    struct UndoGroup;
    static void registerFactoryValues(UserDefaults& defaults);
    void registerObservers();
    void post(const char* name, const QVariantMap& userInfo = {}) const;
    // A two-button sheet whose first button (confirm, "Delete" when none) runs the edit.
    void ask(const QString& message, const QString& informative, std::function<void()> onConfirm,
             const QString& confirm = QString());
    void restrictSelectionLater(const std::vector<ZNFilmedLine*>& keep);
    void seekTo(double time);
    void selectTreeObjects(const std::vector<ManagedObject*>& objects);
    void deselectWordsOf(ZNFilmedLine* line);
    void refreshCharacterLineCounts(const std::vector<ZNCharacter*>& characters);
    void announceSceneTimes(ZNScene* scene, bool withDisplayChild);
    ZNScene* sceneForNewLine() const;
    void finishAddingLine(ZNFilmedLine* line);
    struct SelectionPlay {
        ZNFilmedLine* first = nullptr;
        ZNFilmedLine* last = nullptr; // the selected line that ends last
        double start = 0.0;
    };
    double resetOneLinePlay(ManagedObject** first, ManagedObject** last, bool oneLinePlayModeOn);
    // Nothing when the play can go on, else the answer to give.
    std::optional<bool> beginSelectionPlay(SelectionPlay& play);
    void alertNoLines();
    void showCast(ZNScene* scene);
    bool removeSceneEntry(ZNSceneCharacterOption* option, bool moveSelection);
    struct RowPaste;
    ZNFilmedLine* lineFromRow(const QStringList& row, ZNScene* scene, RowPaste& paste);
    std::optional<QList<QStringList>> parsedRows(const QString& text);
    void finishRowPaste(RowPaste& paste);
    void pasteWithAdvancedPasteSheetChoices();
    ZNScene* newSceneStartingAt(double start);
    void finishSceneSplit(ZNScene* oldScene, ZNScene* newScene);
    void noteSplitSceneRefusal(const QString& reason);
    void removeUnusedEntries(const std::vector<ZNSceneCharacterOption*>& options);
    double defaultsSeconds(const char* key) const;

    Document& m_document;
    UserDefaults& m_defaults;
    ZNScriptNodeTreeModel m_treeModel;
    std::unique_ptr<ZNSelectableTreeController> m_treeController;
    // The selection's objects in outline order, until the selection or the outline's rows change.
    mutable std::optional<std::vector<ManagedObject*>> m_selectedObjects;
    ZNObjectArrayController m_allCharacters;
    ZNObjectArrayController m_sceneCharacters;
    ZNObjectArrayController m_languages;
    std::unique_ptr<ZNLineNumberingManager> m_lineNumberingManager;
    std::unique_ptr<ZNTimeCode> m_timeCodeForMIDI;

    ZNScriptEditTransport* m_transport = nullptr;
    ZNScriptEditHostLink* m_hostLink = nullptr;
    ZNScriptEditTimeline* m_timeline = nullptr;
    ZNScriptEditOutline* m_outline = nullptr;
    ZNScriptEditRecorder* m_recorder = nullptr;
    mutable ZNNullScriptEditTransport m_nullTransport;
    mutable ZNNullScriptEditHostLink m_nullHostLink;
    mutable ZNNullScriptEditTimeline m_nullTimeline;
    mutable ZNNullScriptEditOutline m_nullOutline;
    mutable ZNNullScriptEditRecorder m_nullRecorder;

    double m_prevSendMIDILocateTime = 0.0;
    double m_currentTimeBeforeUndoRedo = 0.0;
    bool m_autocopyLineUUIDs = false;
    bool m_shouldPreventSeekTimeBySelection = false;
    bool m_localRecordingMode = false;
    ZNFilmedLine* m_prevSelectedFilmedLine = nullptr;
    ZNScene* m_lastSelectedScene = nullptr;
    ZNScene* m_castScene = nullptr; // the scene whose cast the scene-character list shows
    std::vector<ZNFilmedLine*> m_currentlySelectedNodes;
    std::optional<std::vector<ManagedObject*>> m_selectionCache;
    std::vector<ObjectId> m_selectedNodeObjectIDsBeforeUndoRedo;
    QSet<ZNFilmedLine*> m_lastSelectedFilmedLines;
    std::vector<ScopedObserver> m_observers;
    DelayedCall m_undoRedoRefresh;
    DelayedCall m_reselect;
    DelayedCall m_timeCodeOptionReload;
    DelayedCall m_rearrangeCurrentScene;
    DelayedCall m_enableAutoScroll;
    DelayedCall m_restrictSelection;
    DelayedCall m_editNewNode;
    DelayedCall m_selectPasted;
    DelayedCall m_selectSplitLine;
    QString m_lastSplitSceneRefusal; // the last reason logged; empty: the last asking said yes
    std::unique_ptr<ZNStringPasteHelper> m_stringPasteHelper;
    std::shared_ptr<ZNAdvancedPasteHost> m_advancedPasteHost; // shared: defined where it is made
    QPointer<ZNAdvancedPasteWindowController> m_advancedPasteSheet; // owned; its window may close first
    std::function<void(const QString& path)> m_showMediaImportSheet;
    SplitPointSheet m_splitPointSheet;
};

} // namespace zn
