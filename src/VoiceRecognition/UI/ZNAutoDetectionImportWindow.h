/*
 * Declares the review window that pairs detected speech blocks with script lines. The controller
 * holds the lists of blocks, lines and links; the window holds the row views, the selection and
 * the maps from an entry to its row. With one block and one line selected, updateConnections
 * proposes a link, and confirming or deleting a link edits the controller's list, redraws and
 * saves. Moving the gap or minimum length slider rebuilds the merged blocks and, where recognition
 * is wanted, matches again. Link lines are drawn between rows, so the rows have to match the lists
 * before the lines are refreshed.
 */
#pragma once

#include "VoiceRecognition/Assistant/ZNAutoDetectionImportWindowController.h"
#include "VoiceRecognition/Assistant/ZNAutoDetectionReviewView.h"
#include "VoiceRecognition/UI/ZNAutoDetectionBlockViews.h"
#include "VoiceRecognition/UI/ZNAutoDetectionImportAssetSelectWindowController.h"
#include "VoiceRecognition/UI/ZNAutoDetectionSheets.h"
#include "VoiceRecognition/UI/ZNAutoDetectionWaveFormPreviewView.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QSlider;
class QStringListModel;

namespace zn {

class AudioOutput;
class UserDefaults;
class ZNApplicationFeature;
class ZNAutoDetectionBlockPlayer;
class ZNTimeCode;

// The detection assistant's window: the waveform preview over the track, the script lines and
// the speech blocks side by side with the links between them, and the controls of the review.
// It shows and edits what its controller holds, and answers the controller's view calls and its
// views' reports. One per document; main thread.
class ZNAutoDetectionImportWindow final : public QWidget,
                                          public ZNAutoDetectionReviewView,
                                          public ZNAutoDetectionBlockViewDelegate,
                                          public ZNAutoDetectionAudioBlockViewDelegate,
                                          public ZNAutoDetectionScriptBlockViewDelegate,
                                          public ZNAutoDetectionWaveFormPreviewViewDelegate,
                                          public ZNAutoDetectionWaveFormPreviewViewScaleHandler {
    Q_OBJECT
public:
    // What the window reaches outside itself; tests put their own in.
    struct Services {
        // These three pointers are borrowed: the struct deletes nothing, so whatever is put in has
        // to stay alive while the window uses it.
        UserDefaults* defaults = nullptr; // none: the standard defaults
        ZNApplicationFeature* features = nullptr; // none: the shared instance
        ZNAutoDetectionMediaLists* mediaLists = nullptr; // none: the document's project settings
        // Hands over a new output that the caller then owns. An empty function selects the
        // default, so it has to be tested before the call; calling an empty std::function throws.
        std::function<std::unique_ptr<AudioOutput>()> makeOutput; // none: the application's device
        std::function<void()> configureServices;
        int scrollAnimationMilliseconds = 200;
    };

    // Marks "no row" in the selection indexes. The value is the largest signed 64-bit number held
    // as unsigned, so no real list reaches it. Compare with it before using an index: adding one
    // does not wrap round to 0 but gives another number far out of range.
    static constexpr quint64 kNoRow = quint64(std::numeric_limits<qint64>::max());
    static constexpr double kSliderUnit = 0.01; // the sliders' positions are hundredths of a second
    // At kSliderUnit this is 2.0 / 0.01 = 200 slider positions.
    static constexpr double kGapSliderMaximum = 2.0; // seconds
    // The step is the slider's range divided by this number in whole numbers: 200 / 20 = 10
    // positions, or 0.10 s. A count that does not divide the range evenly would lose the
    // remainder.
    static constexpr int kGapSliderTickMarks = 20; // plus and minus step a tenth of a second
    // In seconds, so 100 positions at kSliderUnit, and a tick every 5 positions, or 0.05 s.
    static constexpr double kMinimumLengthSliderMaximum = 1.0;
    static constexpr int kMinimumLengthSliderTickMarks = 20;

    // The controller is kept by reference and has to outlive the window.
    ZNAutoDetectionImportWindow(ZNAutoDetectionImportWindowController& controller, Services services,
                                QWidget* parent = nullptr);
    // Defined out of line because the player and time code members are unique_ptrs to types that
    // are only declared here; deleting them needs the full types.
    ~ZNAutoDetectionImportWindow() override;

    ZNAutoDetectionImportWindowController& controller() const { return m_controller; }

    // --- the controller's view calls
    QWidget* assistantWindow() override { return this; }
    void loadCharacters() override;
    void presentAssetSelectWindow() override;
    void loadPlayer() override;
    void loadWaveFormPreview() override;
    void updateWaveFormPreview() override;
    void scaleWaveFormPreviewToFit() override;
    void loadAudioBlockViews() override;
    void layoutAudioBlockViews() override;
    void loadScriptNodeViews() override;
    void layoutScriptNodeViews() override;
    // Redraws the link lines from the controller's list. It changes no link.
    void prepareConnectionStatusView() override;
    void syncTimelineScaleSlider() override;
    void layoutWaveFormView() override;
    void stopPlayerPreview() override;
    // Asks for a new progress figure on a later turn of the main queue, so it is cheap to call
    // several times in a row. Use doUpdateDetectionProgress when the figure has to be right on
    // return.
    void updateDetectionProgress() override;
    void clearReview() override;
    void showAudioBlockMergeThreshold(double seconds) override;
    void showAudioBlockMinimumLength(double seconds) override;
    void confirmReset(std::function<void()> reset) override;
    void passRunningChanged(bool running) override;

    // --- the lists
    const std::vector<ZNAutoDetectionAudioBlockView*>& audioBlockViews() const { return m_audioBlockViews; }
    const std::vector<ZNAutoDetectionScriptBlockView*>& scriptNodeViews() const { return m_scriptNodeViews; }
    // A link is proposed only when this list and the script selection hold exactly one row each;
    // any other count takes the proposal away.
    const std::vector<ZNAutoDetectionAudioBlockView*>& selectedAudioBlockViews() const
    {
        return m_selectedAudioBlockViews;
    }
    const std::vector<ZNAutoDetectionScriptBlockView*>& selectedScriptNodeViews() const
    {
        return m_selectedScriptNodeViews;
    }
    // Returns a new vector, so the selection itself keeps its own order.
    std::vector<ZNAutoDetectionAudioBlockView*> sortedSelectedAudioBlockViews() const;
    std::vector<ZNAutoDetectionScriptBlockView*> sortedSelectedScriptNodeViews() const;
    quint64 selectionIndexOfAudioNode() const { return m_selectionIndexOfAudioNode; }
    quint64 selectionIndexOfScriptNode() const { return m_selectionIndexOfScriptNode; }
    // Test the result before using it: the link code treats a missing row as null and goes on
    // without it.
    ZNAutoDetectionAudioBlockView* blockViewForAudioBlock(const ZNAudioBlockRef& block) const;
    ZNAutoDetectionScriptBlockView* blockViewForScriptNode(const ZNScriptNodeRef& node) const;
    void updateAudioBlockViews();
    void updateScriptNodeViews();
    // Needed after blocks are appended to the controller's list, as the automatic merge does: it
    // puts new blocks behind the confirmed ones, whatever their start times.
    void resortAudioBlocks();
    void resortAudioBlockViews();
    void resortScriptNodeViews();
    void reorderScriptNodes();
    void selectAudioBlockView(ZNAutoDetectionAudioBlockView* view);
    void selectScriptBlockView(ZNAutoDetectionScriptBlockView* view);
    void deselectAllBlockViews();
    void deselectAllScriptNodeViews();
    void mergeScriptNodes(const ZNScriptNodeList& nodes);
    // Pass a list of its own, not one that belongs to a link. confirmConnection copies the link's
    // merge list first for this reason.
    void mergeAudioBlocks(const ZNAudioBlockList& blocks);
    void addBeforeScriptBlockView(ZNAutoDetectionScriptBlockView* view, const QStringList& scripts);
    void splitScriptBlockView(ZNAutoDetectionScriptBlockView* view, const QStringList& scripts);
    void splitAudioBlock(const ZNAudioBlockRef& block, double offset);
    QStringListModel* characterController() const { return m_characterController; }
    ZNAutoDetectionScriptSplitWindowController* scriptSplitWindowController() const { return m_scriptSplitSheet; }
    ZNAutoDetectionNewCharacterWindowController* characterWindowController() const { return m_characterSheet; }
    ZNAutoDetectionImportAssetSelectWindowController* assetSelectWindowController() const { return m_assetSheet; }

    // --- the links
    const ZNConnectionRef& proposedConnection() const { return m_proposedConnection; }
    // Call after the selection, the blocks or the links change. It drops the old proposal, makes a
    // new one if the selection allows, and on each path redraws the lines and asks for a new
    // progress figure.
    void updateConnections();
    void resetProposedConnection();
    // The view may be null; then the link is still confirmed, but no block is marked as modified
    // here.
    void confirmConnection(const ZNConnectionRef& connection, ZNAutoDetectionAudioBlockView* view);
    void deleteConnection(const ZNConnectionRef& connection, ZNAutoDetectionAudioBlockView* view);
    // Call after blocks or lines leave the controller's lists, so that no link keeps an end that
    // is no longer shown.
    void removeUnusedConnections();
    // Keeps the links held by the given blocks and drops the rest, a proposal included. An empty
    // list therefore clears all links.
    void resetAllConnectionsExceptInAudioBlocks(const ZNAudioBlockList& blocks);
    ZNAudioBlockList audioBlockWithConfirmedConnections() const;
    void didTapReconnect();
    void recalcuateConnections();
    void startRecalcuateConnections();
    void didChangeMinimumLength();
    void didChangeMergeGap();
    void didTapPlusAudioGap();
    void didTapMinusAudioGap();
    // Discards unconfirmed links and merged blocks and builds them again from the original
    // detection. Confirmed blocks stay as they are.
    void resetAndRecalcuateAutoMergeAudioBlocks();
    // The list must not be empty and must be in time order: the result runs from the start of the
    // first block to the end of the last.
    static ZNAudioBlockRef mergedAudioBlocks(const ZNAudioBlockList& blocks);
    // Uses the order of the list, so the blocks have to be in time order for the text to read
    // correctly.
    static QString scriptFromMergedAudioBlocks(const ZNAudioBlockList& blocks);
    // Recounts at once, without waiting for the queued turn.
    void doUpdateDetectionProgress();
    QLineEdit* connectionProgressTextField() const { return m_progressField; }
    ZNAutoDetectionProgressView* connectionProgressView() const { return m_progressView; }
    QSlider* audioGapSlider() const { return m_gapSlider; }
    QSlider* audioMinimumLengthSlider() const { return m_minimumLengthSlider; }

    // --- zoom, preview and scrolling
    ZNAutoDetectionWaveFormPreviewView* waveFormView() const { return m_waveFormView; }
    ZNAutoDetectionConnectionStatusView* connectionStatusView() const { return m_connectionStatusView; }
    QScrollArea* waveFormScrollView() const { return m_waveFormScrollView; }
    QScrollArea* audioBlockScrollView() const { return m_audioBlockScrollView; }
    QScrollArea* scriptScrollView() const { return m_scriptScrollView; }
    QSlider* timelineScaleSlider() const { return m_scaleSlider; }
    QLabel* timeCodeLabel() const { return m_timeCodeLabel; }
    double oneSecondInPointsToFit() const { return m_oneSecondInPointsToFit; }
    // saveOnRelease: the zoom slider was let go.
    void didChangeScale(bool saveOnRelease);
    // Becomes null by itself when the row is deleted, so test it on each use.
    ZNAutoDetectionAudioBlockView* previewAudioBlockView() const { return m_previewAudioBlockView; }
    // The window keeps ownership. The pointer can be null, and it goes stale when the player is
    // replaced.
    ZNAutoDetectionBlockPlayer* player() const { return m_player.get(); }
    void startPlayerPreview();
    void processPreviewStop();
    void updateTimeCodeString();
    void scrollAudioBlockToVisible(const ZNAudioBlockRef& block);
    void scrollAudioBlockListToVisible(const ZNAudioBlockRef& block);
    void scrollScriptNodeToVisible(const ZNScriptNodeRef& node);
    void scrollScriptNodeList(const ZNScriptNodeRef& node, ZNAutoDetectionAudioBlockView* alignWith);
    void scrollAudioBlockList(const ZNAudioBlockRef& block, ZNAutoDetectionScriptBlockView* alignWith);

    // --- keys and commands
    ZNAutoDetectionAudioBlockView* selectedAudioBlockView() const;
    ZNAutoDetectionScriptBlockView* selectedScriptBlockView() const;
    void selectPreviousDetectionAudioBlock(bool extend);
    void selectNextDetectionAudioBlock(bool extend);
    void selectPreviousDetectionScriptBlock(bool extend);
    void selectNextDetectionScriptBlock(bool extend);
    bool toggleSelectedConnection();
    bool toggleSelectedAudioBlockPlayback();
    bool mergeSelectedAudioBlocks();
    bool mergeSelectedScriptBlocks();
    bool addScriptBlock();
    bool editOrSplitScriptBlock();
    QMenu* waveFormContextMenu() const { return m_waveFormMenu; }
    // The preview's menu items: split and delete, by what the preview holds; nothing else.
    bool validateMenuItem(const QAction* item) const;
    void deleteAudioBlock();
    void splitAudioBlockCommand();
    void didTapAddCharacter();
    // Adds a name to those every row's pop-up offers, once; an empty name is not offered.
    void offerCharacterName(const QString& name);
    void changeOneSecondInPointsWithScale(double factor) override;
    // One second of track takes 5 to 300 points within these two limits, so a 60-second track is
    // 300 to 18,000 points wide.
    double minimumOneSecondInPoints() const override { return 5.0; }
    double maximumOneSecondInPoints() const override { return 300.0; }

    // --- the views' reports
    void autoDetectionBlockViewDidHover(ZNAutoDetectionBlockView* view) override;
    void autoDetectionBlockViewDidExit(ZNAutoDetectionBlockView* view) override;
    void autoDetectionBlockViewDidLeftClick(ZNAutoDetectionBlockView* view) override;
    void autoDetectionBlockViewDidCommandLeftClick(ZNAutoDetectionBlockView* view) override;
    void autoDetectionAudioBlockViewDidTapPlay(ZNAutoDetectionAudioBlockView* view) override;
    void autoDetectionAudioBlockViewDidTapStop(ZNAutoDetectionAudioBlockView* view) override;
    void autoDetectionAudioBlockViewDidTapDelete(ZNAutoDetectionAudioBlockView* view) override;
    void autoDetectionAudioBlockViewDidTapMerge(ZNAutoDetectionAudioBlockView* view) override;
    bool autoDetectionAudioBlockViewCanMerge(ZNAutoDetectionAudioBlockView* view) override;
    void autoDetectionAudioBlockViewDidTapConfirmConnection(ZNAutoDetectionAudioBlockView* view) override;
    void autoDetectionAudioBlockViewDidTapRemoveConnection(ZNAutoDetectionAudioBlockView* view) override;
    void autoDetectionScriptBlockViewDidTapDelete(ZNAutoDetectionScriptBlockView* view) override;
    void autoDetectionScriptBlockViewDidTapMerge(ZNAutoDetectionScriptBlockView* view) override;
    void autoDetectionScriptBlockViewDidTapSplit(ZNAutoDetectionScriptBlockView* view) override;
    void autoDetectionScriptBlockViewDidTapAdd(ZNAutoDetectionScriptBlockView* view) override;
    bool autoDetectionScriptBlockViewCanMerge(ZNAutoDetectionScriptBlockView* view) override;
    void autoDetectionWaveFormPreviewViewDidTapAudioBlock(const ZNAudioBlockRef& block) override;
    void autoDetectionWaveFormPreviewViewDidAdjustAudioBlock(const ZNAudioBlockRef& block) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Gives the rows in sight their labels and buttons.
    void makeVisibleRowContent();
    void buildWindow();
    // The completion may be left out. Callers that pass one capture a QPointer to the window and
    // test it, since the window can be gone by the time it runs.
    void save(std::function<void()> completion = {});
    ZNAutoDetectionAudioBlockView* makeAudioBlockView(const ZNAudioBlockRef& block, QWidget* documentView);
    ZNAutoDetectionScriptBlockView* makeScriptBlockView(const ZNScriptNodeRef& node, QWidget* documentView);
    void forgetAudioBlockView(ZNAutoDetectionAudioBlockView* view);
    void forgetScriptBlockView(ZNAutoDetectionScriptBlockView* view);
    std::unique_ptr<ZNTimeCode> makeTimeCode() const;
    // Copies the present links into drawable lines. A later change to a link does not show until
    // this runs again.
    void refreshConnectionLines();
    void updateConnectionStatusView();
    void handleAudioBlockHover(ZNAutoDetectionAudioBlockView* view);
    void handleAudioBlockExit(ZNAutoDetectionAudioBlockView* view);
    void handleAudioBlockLeftClick(ZNAutoDetectionAudioBlockView* view);
    void handleAudioBlockCommandLeftClick(ZNAutoDetectionAudioBlockView* view);
    void handleScriptNodeHover(ZNAutoDetectionScriptBlockView* view);
    void handleScriptNodeLeftClick(ZNAutoDetectionScriptBlockView* view);
    void handleScriptNodeCommandLeftClick(ZNAutoDetectionScriptBlockView* view);
    void resetAudioBlockViewPreviewStatus();
    void selectAudioBlockAt(quint64 index, quint64 previous, bool extend);
    void selectScriptBlockAt(quint64 index, quint64 previous, bool extend);
    void expandSelectionUptoNodeView(ZNAutoDetectionBlockView* view);
    quint64 indexOfNodeView(const ZNAutoDetectionBlockView* view) const;
    void deselectNodeView(ZNAutoDetectionBlockView* view);
    void animateScroll(QScrollArea* area, Qt::Orientation orientation, double to);
    double trackDuration() const;
    int sliderValueFor(double seconds) const;
    void presentSplitSheet(const QString& text, std::function<void(const QStringList&)> done);

    ZNAutoDetectionImportWindowController& m_controller;
    Services m_services;

    QScrollArea* m_waveFormScrollView = nullptr;
    ZNAutoDetectionWaveFormPreviewView* m_waveFormView = nullptr;
    QScrollArea* m_scriptScrollView = nullptr;
    QScrollArea* m_audioBlockScrollView = nullptr;
    ZNAutoDetectionConnectionStatusView* m_connectionStatusView = nullptr;
    QSlider* m_scaleSlider = nullptr;
    QLabel* m_timeCodeLabel = nullptr;
    QSlider* m_gapSlider = nullptr;
    QSlider* m_minimumLengthSlider = nullptr;
    QLabel* m_gapLabel = nullptr;
    QLabel* m_minimumLengthLabel = nullptr;
    QLineEdit* m_progressField = nullptr;
    ZNAutoDetectionProgressView* m_progressView = nullptr;
    QMenu* m_waveFormMenu = nullptr;
    QAction* m_splitAction = nullptr;
    QAction* m_deleteAction = nullptr;

    // The row lists hold plain pointers and do not keep a row alive. A deleted row has to leave
    // its list, the selection and the map together.
    std::vector<ZNAutoDetectionAudioBlockView*> m_audioBlockViews;
    std::vector<ZNAutoDetectionScriptBlockView*> m_scriptNodeViews;
    // updateConnections reads the front row of each selection without a further test, so a deleted
    // row left in here would be used after it is gone.
    std::vector<ZNAutoDetectionAudioBlockView*> m_selectedAudioBlockViews;
    std::vector<ZNAutoDetectionScriptBlockView*> m_selectedScriptNodeViews;
    // Keyed by the address of the block, which the map does not keep alive. An entry must go when
    // its block goes, because a later block can be given the same address.
    std::unordered_map<const ZNWaveFormAudioBlockDescription*, ZNAutoDetectionAudioBlockView*> m_viewOfBlock;
    std::unordered_map<const ZNAutoDetectionScriptNode*, ZNAutoDetectionScriptBlockView*> m_viewOfNode;
    // A position rather than a row, or kNoRow. Reordering or removing rows can leave it pointing
    // at a different row, so it has to be set again then.
    quint64 m_selectionIndexOfAudioNode = kNoRow;
    quint64 m_indexOfFirstSelectedAudioNodeView = kNoRow;
    quint64 m_selectionIndexOfScriptNode = kNoRow;
    quint64 m_indexOfFirstSelectedScriptNodeView = kNoRow;
    QStringListModel* m_characterController = nullptr;
    // A second strong reference to a link that is also in the controller's list. It has to be
    // cleared as soon as that link is confirmed, deleted or dropped; otherwise the next
    // resetProposedConnection would erase a link that is no longer a proposal.
    ZNConnectionRef m_proposedConnection;
    // True from the first request until the queued turn starts, so that requests in between share
    // one recount.
    bool m_progressUpdatePending = false;

    double m_oneSecondInPointsToFit = 1;
    std::unique_ptr<ZNAutoDetectionBlockPlayer> m_player;
    std::unique_ptr<ZNTimeCode> m_timeCode;
    QPointer<ZNAutoDetectionAudioBlockView> m_previewAudioBlockView;

    // The sheets are watched, not owned, through these pointers: each reads as null once its sheet
    // has been destroyed.
    QPointer<ZNAutoDetectionImportAssetSelectWindowController> m_assetSheet;
    QPointer<ZNAutoDetectionScriptSplitWindowController> m_scriptSplitSheet;
    QPointer<ZNAutoDetectionNewCharacterWindowController> m_characterSheet;
    // True while code, not the user, moves a slider. The plus and minus handlers raise it around
    // setValue and then apply the new gap themselves.
    bool m_syncingControls = false;
    // What edits the review: off while a pass runs, whether its progress sheet is up or not.
    std::vector<QWidget*> m_reviewControls;
};

} // namespace zn
