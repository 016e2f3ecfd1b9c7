#pragma once

#include "MainWindow/ZNControlledDocument.h"
#include "MainWindow/ZNViewController.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"
#include "ScriptEditor/ZNScriptEditController.h"
#include "ScriptEditor/ZNScriptEditNeighbours.h"

#include <QColor>
#include <QPointer>

#include <functional>

#include <memory>
#include <vector>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QSplitter;

namespace zn {

class Document;
class ManagedObject;
class UserDefaults;
class ZNCharacter;
class ZNDisabledUICoverView;
class ZNFilmedLine;
class ZNOutlineView;
class ZNScene;
class ZNScriptEditController;
class ZNScriptNode;
class ZNScriptOutlineColumns;
class ZNSceneDetailEditPopoverView;
class ZNScriptDetailEditPopoverView;
class ZNScriptOutlineDelegate;
class ZNScriptSecondaryLanguagePopoverView;
enum class ZNOutlineColumn;

// The script as an outline: scenes at the root, their lines beneath, in columns the user shows
// or hides; below it the note and on-screen comment of the selected line. Rows, their order and
// the selection are the script edit controller's; every edit goes into the model, most through
// that controller. Main thread only.
class ZNScriptEditorViewController : public ZNViewController, public ZNScriptEditOutline {
    Q_OBJECT
public:
    explicit ZNScriptEditorViewController(UserDefaults& defaults, QObject* parent = nullptr);
    ~ZNScriptEditorViewController() override;

    // The application registers the pane once, at start-up.
    static void registerPane();

    void setZnDocument(ZNControlledDocument* document) override;
    void setScriptEditController(ZNScriptEditController* controller);
    ZNScriptEditController* scriptEditController() const { return m_controller; }
    QTreeView* scriptOutlineView() const override;
    ZNSelectableTreeController* scriptNodesTreeController() const override;
    ZNOutlineView* outline() const { return m_outline; }
    ZNScriptOutlineDelegate* delegate() const { return m_delegate; }
    QMenu* columnMenu() const { return m_columnMenu; }
    QMenu* contextMenu() const { return m_contextMenu; }
    void close() override;

    bool canEditOutlineViewItems() const { return m_canEdit; }
    bool showMultipleLinesInScriptView() const { return m_multipleLines; }
    bool showDoneLines() const { return m_showDoneLines; }

    // --- columns and languages
    void setColumnHidden(ZNOutlineColumn column, bool hidden);
    bool isColumnHidden(ZNOutlineColumn column) const;
    void projectSettingsLoadingComplete();
    void saveColumnWidthToUserDefaults();
    void restoreColumnWidthFromUserDefaults();
    void refreshHeightOfAllLines();
    void reloadScriptView();

    // --- editing
    void startEditScriptTextFor(ZNScriptNode* node) override;
    // The typed mark-up into the model, as one undo step.
    void commitText(ZNScriptNode* node, const QString& markup, bool secondary);
    // Ends an edit in progress, keeping what was typed.
    void commitEditing();

    // --- done state, colour tags, characters
    void doneDidChange(ZNScriptNode* node, bool done);
    void sceneDoneDidChange(ZNScene* scene, bool done);
    void makeLinesDone(const std::vector<ZNFilmedLine*>& lines, bool done);
    void multiLineDone(const std::vector<ZNFilmedLine*>& lines, ZNFilmedLine* ticked);
    void selectNextLineOf(const std::vector<ZNFilmedLine*>& lines);
    void refreshDoneLineVisiblityForScene(ZNScene* scene);
    void refreshDoneLineVisiblityForAll() override;
    void changeCharacter(ZNFilmedLine* line, ZNCharacter* character);
    void multipleLineCharacterChangesTo(ZNCharacter* character);
    // A tag index of the colour-tag row (the last removes); primary or secondary texts of the
    // clicked items.
    void applyColourTag(qint64 tagIndex, bool secondary);

    // --- context menu: the clicked row (or the selection it belongs to)
    void showContextMenuAt(const QPoint& viewportPoint);
    void prepareContextMenu(const QModelIndex& clicked);
    bool contextMenuItemEnabled(const QString& name) const;
    std::vector<ManagedObject*> clickedItems() const;
    void doneClickedLines(bool done);
    void makeSelectedLinesDone(bool done) override;
    void expandAllScenes() override;
    void collapseAllScenes() override;

    // --- detail popovers
    void showDetailEditorOfLine(ZNScriptNode* node);
    void toggleScriptDetailEditorForSelectedItem() override;
    bool detailEditorShown() const { return m_sceneDetailEditorShown || m_scriptDetailEditorShown; }
    ZNScriptDetailEditPopoverView* lineDetailPopover() const { return m_linePopover; }
    QPlainTextEdit* lineDetailPopoverText() const;
    // Right-click on a column header: the secondary-language list for that column when the
    // project has two languages or more (answers false: no column menu then), else true.
    bool tableColumnHeaderDidSelect(int column, const QPoint& locationInHeader);
    ZNScriptSecondaryLanguagePopoverView* secondaryLanguagePopover() const { return m_secondaryPopover; }
    double popoverTextWidthValue() const;
    double popoverTextHeightValue(const QFont& font) const;

    // --- transcription of the clicked lines into the secondary language
    void transcriptClickedLines();
    void transcript(const std::vector<ZNFilmedLine*>& lines, bool overwrite);
    // "Config..." of the question when no service can transcribe.
    void setOpenServiceSettings(std::function<void()> open) { m_openServiceSettings = std::move(open); }

    // --- interface state and playback
    void updateScriptSelectionDefaults();
    void restoreExpansionStatus();
    void restoreSelectionStatus();
    void scrollToShowItems(const std::vector<ZNScriptNode*>& nodes) override;
    void syncHighPerformancePlaybackUI(bool on) override;
    void updateUIForPlay();
    void updateUIForStop();
    void userDefaultsDidChange();
    ZNDisabledUICoverView* highPerformanceModeCoverView() const { return m_cover; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void markDone(ZNFilmedLine* line, bool done);
    Document* document() const;
    void bindToController();
    void unbind();
    void buildColumnMenu();
    void buildContextMenu();
    void validateContextMenu();
    bool isEditing() const;
    void saveColumnSelection();
    void updateDetailPane();
    // Shows the node's note and on-screen comment as the model has them.
    void loadDetailPane();
    void commitDetailPane();
    void post(const char* name) const;
    void postReloadTimeline() const;
    void expansionChanged(const QModelIndex& index, bool expanded);
    void recountAllCharacters();
    QWidget* sheetWindow() const;

    UserDefaults& m_defaults;
    QPointer<ZNScriptEditController> m_controller;
    ZNOutlineView* m_outline = nullptr;
    ZNScriptOutlineDelegate* m_delegate = nullptr;
    std::unique_ptr<ZNScriptOutlineColumns> m_columns;
    QSplitter* m_split = nullptr;
    QWidget* m_detailPane = nullptr;
    QPlainTextEdit* m_noteView = nullptr;
    QLineEdit* m_onScreenComment = nullptr;
    QLabel* m_tooLongWarning = nullptr;
    QMenu* m_columnMenu = nullptr;
    QMenu* m_contextMenu = nullptr;
    QAction* m_colourTagItem = nullptr;
    ZNDisabledUICoverView* m_cover = nullptr;
    ZNSceneDetailEditPopoverView* m_scenePopover = nullptr;
    ZNScriptDetailEditPopoverView* m_linePopover = nullptr;
    ZNScriptSecondaryLanguagePopoverView* m_secondaryPopover = nullptr;
    bool m_sceneDetailEditorShown = false;
    bool m_scriptDetailEditorShown = false;
    std::function<void()> m_openServiceSettings;
    std::vector<ScopedObserver> m_observers;
    std::vector<QMetaObject::Connection> m_connections;
    QPersistentModelIndex m_clicked;
    ZNScriptNode* m_detailNode = nullptr;
    QString m_noteShown; // the note as last loaded or written: a pane left as it was writes nothing
    ManagedObject* m_lastSelectedScene = nullptr;
    bool m_canEdit = true;
    bool m_focusHeldForPlay = false; // the outline had the focus when playback disabled it
    bool m_multipleLines = false;
    bool m_showDoneLines = true;
    double m_multiplier = 1.0;
    QString m_highlightColourText;
    bool m_restoringExpansion = false;
    DelayedCall m_restoreWidths;
    DelayedCall m_selectLater;
};

} // namespace zn
