#pragma once

#include "VoiceRecognition/UI/ZNAutoDetectionReviewItems.h"
#include "VoiceRecognition/UI/ZNAutoDetectionTheme.h"

#include <QWidget>

#include <memory>

class QAbstractItemModel;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;

namespace zn {

class ZNAutoDetectionBlockView;
class ZNAutoDetectionAudioBlockView;
class ZNAutoDetectionScriptBlockView;
class ZNTimeCode;

// A container whose origin is its top left, like every QWidget; it draws nothing of its own.
class ZNFlippedView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

// Hover and click reports of a row; every one is optional.
class ZNAutoDetectionBlockViewDelegate {
public:
    virtual ~ZNAutoDetectionBlockViewDelegate() = default;
    virtual void autoDetectionBlockViewDidHover(ZNAutoDetectionBlockView*) { }
    virtual void autoDetectionBlockViewDidExit(ZNAutoDetectionBlockView*) { }
    virtual void autoDetectionBlockViewDidLeftClick(ZNAutoDetectionBlockView*) { }
    virtual void autoDetectionBlockViewDidCommandLeftClick(ZNAutoDetectionBlockView*) { }
};

class ZNAutoDetectionAudioBlockViewDelegate {
public:
    virtual ~ZNAutoDetectionAudioBlockViewDelegate() = default;
    virtual void autoDetectionAudioBlockViewDidTapPlay(ZNAutoDetectionAudioBlockView* view) = 0;
    virtual void autoDetectionAudioBlockViewDidTapStop(ZNAutoDetectionAudioBlockView* view) = 0;
    virtual void autoDetectionAudioBlockViewDidTapDelete(ZNAutoDetectionAudioBlockView* view) = 0;
    virtual void autoDetectionAudioBlockViewDidTapMerge(ZNAutoDetectionAudioBlockView* view) = 0;
    virtual bool autoDetectionAudioBlockViewCanMerge(ZNAutoDetectionAudioBlockView* view) = 0;
    virtual void autoDetectionAudioBlockViewDidTapConfirmConnection(ZNAutoDetectionAudioBlockView* view) = 0;
    virtual void autoDetectionAudioBlockViewDidTapRemoveConnection(ZNAutoDetectionAudioBlockView* view) = 0;
};

class ZNAutoDetectionScriptBlockViewDelegate {
public:
    virtual ~ZNAutoDetectionScriptBlockViewDelegate() = default;
    virtual void autoDetectionScriptBlockViewDidTapDelete(ZNAutoDetectionScriptBlockView* view) = 0;
    virtual void autoDetectionScriptBlockViewDidTapMerge(ZNAutoDetectionScriptBlockView* view) = 0;
    virtual void autoDetectionScriptBlockViewDidTapSplit(ZNAutoDetectionScriptBlockView* view) = 0;
    virtual void autoDetectionScriptBlockViewDidTapAdd(ZNAutoDetectionScriptBlockView* view) = 0;
    virtual bool autoDetectionScriptBlockViewCanMerge(ZNAutoDetectionScriptBlockView* view) = 0;
};

// A row of the review: a rounded box coloured by its state, reporting hover and clicks while
// its window is the active one. Ctrl stands for the command key. A list holds thousands of rows
// and shows a dozen: a row's labels, buttons and menu are made when it first shows in its list
// (makeContent) or when asked for.
class ZNAutoDetectionBlockView : public QWidget {
    Q_OBJECT
public:
    explicit ZNAutoDetectionBlockView(QWidget* parent = nullptr);
    ~ZNAutoDetectionBlockView() override;

    ZNAutoDetectionBlockViewDelegate* delegate = nullptr;

    int viewState() const { return m_viewState; }
    void setViewState(int state);
    bool isHovering() const { return m_hovering; }
    void setHovering(bool hovering);
    virtual void syncDisplay() { }
    QMenu* optionMenu() const;
    bool hasContent() const { return m_contentView; }
    void makeContent();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool isWindowKey() const;
    QFont labelFont() const;
    // Enables the menu's items before it shows.
    virtual void validateMenu() { }
    virtual void addContent(QHBoxLayout* layout) = 0;
    virtual void addMenuItems(QMenu* menu) = 0;

    QWidget* m_contentView = nullptr;

private:
    mutable QMenu* m_optionMenu = nullptr;
    int m_viewState = kZNBlockViewStateNormal;
    bool m_hovering = false;
};

// The row of one speech block: its start, duration, play button and the two connection buttons.
class ZNAutoDetectionAudioBlockView final : public ZNAutoDetectionBlockView {
    Q_OBJECT
public:
    explicit ZNAutoDetectionAudioBlockView(QWidget* parent = nullptr);
    ~ZNAutoDetectionAudioBlockView() override;

    ZNAutoDetectionAudioBlockViewDelegate* audioBlockViewDelegate = nullptr;

    const ZNAudioBlockRef& audioBlock() const { return m_audioBlock; }
    void setAudioBlock(ZNAudioBlockRef block);
    ZNTimeCode* timeCode() const { return m_timeCode.get(); }
    // mediaStartTime: the project time of the media's time 0; the start shows in project time.
    void setTimeCode(std::unique_ptr<ZNTimeCode> timeCode, double mediaStartTime = 0.0);
    bool playing() const { return m_playing; }
    void setPlaying(bool playing);

    void syncDisplay() override;
    // Confirms when the confirm button can, else removes when the remove button can.
    bool toggleConnection();

    void didTapPlayStopButton();
    void didTapDeleteBlock();
    void didTapMergeBlock();
    void didTapConfirm();
    void didTapRemove();

    QLabel* durationLabel() const { return content().m_durationLabel; }
    QPushButton* playButton() const { return content().m_playButton; }
    QPushButton* confirmButton() const { return content().m_confirmButton; }
    QPushButton* deleteButton() const { return content().m_deleteButton; }

protected:
    void validateMenu() override;
    void addContent(QHBoxLayout* layout) override;
    void addMenuItems(QMenu* menu) override;

private:
    const ZNAutoDetectionAudioBlockView& content() const;
    void syncLabel();
    void syncPlayButton();
    void syncActionButton();

    ZNAudioBlockRef m_audioBlock;
    std::unique_ptr<ZNTimeCode> m_timeCode;
    double m_mediaStartTime = 0.0;
    bool m_playing = false;
    QLabel* m_durationLabel = nullptr;
    QPushButton* m_playButton = nullptr;
    QPushButton* m_confirmButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QAction* m_mergeAction = nullptr;
};

// The row of one script line: its text and the character it is spoken by.
class ZNAutoDetectionScriptBlockView final : public ZNAutoDetectionBlockView {
    Q_OBJECT
public:
    explicit ZNAutoDetectionScriptBlockView(QWidget* parent = nullptr);
    ~ZNAutoDetectionScriptBlockView() override;

    ZNAutoDetectionScriptBlockViewDelegate* scriptBlockViewDelegate = nullptr;

    const ZNScriptNodeRef& scriptNode() const { return m_scriptNode; }
    void setScriptNode(ZNScriptNodeRef node);
    ZNTimeCode* timeCode() const { return m_timeCode.get(); }
    void setTimeCode(std::unique_ptr<ZNTimeCode> timeCode);
    // The pop-up offers the model's names and writes the chosen one into the node.
    void bindCharacters(QAbstractItemModel* characters);

    void syncDisplay() override;

    void didTapDelete();
    void didTapSplit();
    void didTapMerge();
    void didTapAdd();

    QLabel* titleLabel() const { return content().m_titleLabel; }
    QComboBox* characterPopup() const { return content().m_characterPopup; }

protected:
    void validateMenu() override;
    void addContent(QHBoxLayout* layout) override;
    void addMenuItems(QMenu* menu) override;

private:
    const ZNAutoDetectionScriptBlockView& content() const;
    void attachCharacters();
    void syncCharacter();

    ZNScriptNodeRef m_scriptNode;
    std::unique_ptr<ZNTimeCode> m_timeCode;
    QLabel* m_titleLabel = nullptr;
    QComboBox* m_characterPopup = nullptr;
    QAbstractItemModel* m_characters = nullptr;
    QAction* m_mergeAction = nullptr;
};

// The bar of how many script lines are linked: tentative, proposed and confirmed shares from
// the left. Setting a count does not redraw; the owner asks for it.
class ZNAutoDetectionProgressView final : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    qint64 totalNumberOfScriptNodes = 0;
    qint64 numberOfConfirmedConnectedScriptNodes = 0;
    qint64 numberOfTantativeConnectedScriptNodes = 0;
    qint64 numberOfProposedConnectedScriptNodes = 0;

    void setTotalNumberOfScriptNodes(qint64 n) { totalNumberOfScriptNodes = n; }
    void setNumberOfConfirmedConnectedScriptNodes(qint64 n) { numberOfConfirmedConnectedScriptNodes = n; }
    void setNumberOfTantativeConnectedScriptNodes(qint64 n) { numberOfTantativeConnectedScriptNodes = n; }
    void setNumberOfProposedConnectedScriptNodes(qint64 n) { numberOfProposedConnectedScriptNodes = n; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zn
