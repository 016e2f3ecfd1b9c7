/*
 * Draws the rows for audio blocks and script lines, and the bar that sums up their links. The base
 * row paints the box and turns mouse events into delegate calls; the two derived rows add labels,
 * controls and menu items through virtual hooks. Child widgets and menus are built only when first
 * needed, so setters store their values and syncDisplay brings the widgets up to date once they
 * exist. Apart from the character choice, which is written straight into the script node, user
 * actions are passed to delegates, and the owner sets the new state.
 */
#include "VoiceRecognition/UI/ZNAutoDetectionBlockViews.h"

#include "Common/Timecode/ZNTimeCode.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace zn {

namespace {

constexpr double kBoxInset = 5.0;
constexpr double kBoxRadius = 10.0;
constexpr int kLabelPointSize = 12;

// The layout must stay a QHBoxLayout, as makeContent casts it to that without a check.
QWidget* makeContentView(QWidget* owner)
{
    auto* content = new QWidget(owner);
    auto* layout = new QHBoxLayout(content);
    layout->setContentsMargins(14, 6, 10, 6);
    layout->setSpacing(6);
    return content;
}

} // namespace

ZNAutoDetectionBlockView::ZNAutoDetectionBlockView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_Hover, false);
}

ZNAutoDetectionBlockView::~ZNAutoDetectionBlockView() = default;

// Built on first use, so rows whose menu is never opened do not pay for one. The menu is a child
// of the row and dies with it.
QMenu* ZNAutoDetectionBlockView::optionMenu() const
{
    if (!m_optionMenu) {
        auto* self = const_cast<ZNAutoDetectionBlockView*>(this);
        m_optionMenu = new QMenu(self);
        // Items are enabled or greyed each time the menu opens, since the selection may have
        // changed in between.
        connect(m_optionMenu, &QMenu::aboutToShow, self, [self] { self->validateMenu(); });
        self->addMenuItems(m_optionMenu);
    }
    return m_optionMenu;
}

// Builds the child widgets once; further calls return at once. It must not run from the base
// constructor, where the derived addContent cannot be reached yet.
void ZNAutoDetectionBlockView::makeContent()
{
    if (m_contentView)
        return;
    m_contentView = makeContentView(this);
    addContent(static_cast<QHBoxLayout*>(m_contentView->layout()));
    m_contentView->setGeometry(rect());
    m_contentView->show(); // made after its row showed
    // Values set before the widgets existed were only stored, so they are put into them now.
    syncDisplay();
}

// Only asks for a repaint of the box. The label's weight and the Remove button also depend on the
// state, but they are read in syncDisplay.
void ZNAutoDetectionBlockView::setViewState(int state)
{
    if (m_viewState == state)
        return;
    m_viewState = state;
    update();
}

void ZNAutoDetectionBlockView::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    update();
}

bool ZNAutoDetectionBlockView::isWindowKey() const
{
    return window() && window()->isActiveWindow();
}

// Starts from the row's own font, so family and style follow the widget; only size and weight are
// set.
QFont ZNAutoDetectionBlockView::labelFont() const
{
    QFont font = this->font();
    font.setPointSize(kLabelPointSize);
    font.setBold(m_viewState == kZNBlockViewStateSelected);
    return font;
}

// Selection decides the colour and hovering only makes it fainter: a selected box goes from a
// stroke of 0.8 and a fill of 0.2 to 0.6 and 0.1. Unselected boxes turn a lighter grey instead.
void ZNAutoDetectionBlockView::paintEvent(QPaintEvent*)
{
    QColor stroke;
    QColor fill;
    if (m_viewState == kZNBlockViewStateSelected) {
        stroke = QColor::fromRgbF(0, 0, 1, m_hovering ? 0.6f : 0.8f);
        fill = QColor::fromRgbF(0, 0, 1, m_hovering ? 0.1f : 0.2f);
    } else if (m_hovering) {
        stroke = QColor::fromRgbF(0.7f, 0.7f, 0.7f, 0.8f);
        fill = QColor::fromRgbF(0.9f, 0.9f, 0.9f, 0.8f);
    } else {
        stroke = QColor::fromRgbF(0.6f, 0.6f, 0.6f, 1.0f);
        fill = QColor::fromRgbF(0.8f, 0.8f, 0.8f, 1.0f);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // The inset leaves a gap of 10 pixels between the boxes of rows that touch.
    box.addRoundedRect(QRectF(rect()).adjusted(kBoxInset, kBoxInset, -kBoxInset, -kBoxInset), kBoxRadius, kBoxRadius);
    painter.fillPath(box, fill);
    painter.setPen(stroke);
    painter.drawPath(box);
}

void ZNAutoDetectionBlockView::resizeEvent(QResizeEvent*)
{
    if (m_contentView)
        m_contentView->setGeometry(rect());
}

void ZNAutoDetectionBlockView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // The base class ignores the event, so it travels on to the parent. The menu does not
        // depend on it, as it comes through contextMenuEvent.
        QWidget::mousePressEvent(event);
        return;
    }
    // A press while the window is inactive changes no selection.
    if (!isWindowKey() || !delegate)
        return;
    // On macOS Qt reports the Command key as ControlModifier, so this is Command-click there and
    // Ctrl-click elsewhere.
    if (event->modifiers() & Qt::ControlModifier)
        delegate->autoDetectionBlockViewDidCommandLeftClick(this);
    else
        delegate->autoDetectionBlockViewDidLeftClick(this);
}

// Rows of an inactive window do not light up under the pointer, in line with clicks being ignored
// there.
void ZNAutoDetectionBlockView::enterEvent(QEnterEvent*)
{
    if (!isWindowKey())
        return;
    setHovering(true);
    if (delegate)
        delegate->autoDetectionBlockViewDidHover(this);
}

void ZNAutoDetectionBlockView::leaveEvent(QEvent*)
{
    if (!isWindowKey())
        return;
    setHovering(false);
    if (delegate)
        delegate->autoDetectionBlockViewDidExit(this);
}

void ZNAutoDetectionBlockView::contextMenuEvent(QContextMenuEvent* event)
{
    if (!isWindowKey())
        return;
    // popup returns at once instead of waiting for a choice; validateMenu runs through aboutToShow
    // before the menu appears.
    optionMenu()->popup(event->globalPos());
}

ZNAutoDetectionAudioBlockView::ZNAutoDetectionAudioBlockView(QWidget* parent) : ZNAutoDetectionBlockView(parent)
{
    // Called here and not in the base constructor, where the override could not be reached. With
    // no widgets yet, it sets the tooltip and asks for a repaint.
    syncDisplay();
}

ZNAutoDetectionAudioBlockView::~ZNAutoDetectionAudioBlockView() = default;

// Builds the widgets on demand even through a const row, so a caller can read them without knowing
// whether the row was ever shown.
const ZNAutoDetectionAudioBlockView& ZNAutoDetectionAudioBlockView::content() const
{
    const_cast<ZNAutoDetectionAudioBlockView*>(this)->makeContent();
    return *this;
}

void ZNAutoDetectionAudioBlockView::addContent(QHBoxLayout* layout)
{
    m_durationLabel = new QLabel(m_contentView);
    m_playButton = new QPushButton(m_contentView);
    m_confirmButton = new QPushButton(tr("Confirm"), m_contentView);
    m_deleteButton = new QPushButton(tr("Remove"), m_contentView);
    // The buttons take no focus when clicked, so keyboard input stays where it was.
    for (QPushButton* button : {m_playButton, m_confirmButton, m_deleteButton})
        button->setFocusPolicy(Qt::NoFocus);
    // The label is the only item that stretches, so it takes the width the buttons leave.
    layout->addWidget(m_durationLabel, 1);
    layout->addWidget(m_playButton);
    layout->addWidget(m_confirmButton);
    layout->addWidget(m_deleteButton);
    connect(m_playButton, &QPushButton::clicked, this, [this] { didTapPlayStopButton(); });
    connect(m_confirmButton, &QPushButton::clicked, this, [this] { didTapConfirm(); });
    connect(m_deleteButton, &QPushButton::clicked, this, [this] { didTapRemove(); });
}

void ZNAutoDetectionAudioBlockView::addMenuItems(QMenu* menu)
{
    menu->addAction(tr("Play/Stop"), this, [this] { didTapPlayStopButton(); });
    // Kept because validateMenu switches it on and off.
    m_mergeAction = menu->addAction(tr("Merge Selected Blocks"), this, [this] { didTapMergeBlock(); });
    menu->addAction(tr("Delete Block"), this, [this] { didTapDeleteBlock(); });
}

void ZNAutoDetectionAudioBlockView::setAudioBlock(ZNAudioBlockRef block)
{
    m_audioBlock = std::move(block);
    syncDisplay();
}

// Takes over the time code, which syncLabel then changes for each text it makes, so it must not be
// shared with another row.
void ZNAutoDetectionAudioBlockView::setTimeCode(std::unique_ptr<ZNTimeCode> timeCode, double mediaStartTime)
{
    m_timeCode = std::move(timeCode);
    m_mediaStartTime = mediaStartTime;
    syncDisplay();
}

// Shows a state decided elsewhere and starts no sound. Before the widgets exist the flag is only
// stored, and makeContent applies it later.
void ZNAutoDetectionAudioBlockView::setPlaying(bool playing)
{
    m_playing = playing;
    if (m_contentView)
        syncPlayButton();
}

void ZNAutoDetectionAudioBlockView::syncDisplay()
{
    // The tooltip belongs to the row itself, so it is kept right even while there are no child
    // widgets.
    setToolTip(m_audioBlock ? m_audioBlock->recognizedText : QString());
    if (!m_contentView) {
        update();
        return;
    }
    m_contentView->setGeometry(rect());
    syncLabel();
    syncPlayButton();
    syncActionButton();
    update();
}

void ZNAutoDetectionAudioBlockView::syncLabel()
{
    if (m_audioBlock && m_timeCode) {
        // Block times count from the start of the audio, so the media's start is added: 3600 s and
        // a block at 12.5 s show the time code of 3612.5 s. The duration follows in seconds, 1.5
        // as "(1.50)".
        m_timeCode->updateFromTime(m_mediaStartTime + m_audioBlock->start);
        m_durationLabel->setText(QStringLiteral("%1 (%2)").arg(m_timeCode->timeCodeString(),
                                                               QString::asprintf("%.02f", m_audioBlock->duration())));
    } else {
        m_durationLabel->setText(tr("(Empty)"));
    }
    m_durationLabel->setFont(labelFont());
}

void ZNAutoDetectionAudioBlockView::syncPlayButton()
{
    m_playButton->setText(m_playing ? tr("Stop") : tr("Play"));
}

// Without a connection status both buttons are hidden. With one, Confirm works on every row, but
// Remove needs the row to be selected.
void ZNAutoDetectionAudioBlockView::syncActionButton()
{
    const bool connected = m_audioBlock && znConnectionStatusOfBlock(*m_audioBlock).has_value();
    m_confirmButton->setVisible(connected);
    m_deleteButton->setVisible(connected);
    if (!connected)
        return;
    m_confirmButton->setEnabled(true);
    const bool removable = viewState() == kZNBlockViewStateSelected;
    m_deleteButton->setEnabled(removable);
    // A click on the greyed Remove selects the row, as a click on the rest of it does, and so
    // brings Remove to life: it swallowed the click, and the row's link seemed beyond undoing.
    m_deleteButton->setAttribute(Qt::WA_TransparentForMouseEvents, !removable);
}

// Decides by the state of the buttons, so they must exist even if the row was never shown. Returns
// false when there was nothing to act on.
bool ZNAutoDetectionAudioBlockView::toggleConnection()
{
    makeContent();
    // isHidden tells whether the button itself was hidden. isVisible would also be false while the
    // row or its window is not on screen.
    if (!m_confirmButton->isHidden() && m_confirmButton->isEnabled()) {
        didTapConfirm();
        return true;
    }
    if (!m_deleteButton->isHidden() && m_deleteButton->isEnabled()) {
        didTapRemove();
        return true;
    }
    return false;
}

// Only asks the delegate. The flag and the button's text change when setPlaying is called.
void ZNAutoDetectionAudioBlockView::didTapPlayStopButton()
{
    if (!audioBlockViewDelegate)
        return;
    if (m_playing)
        audioBlockViewDelegate->autoDetectionAudioBlockViewDidTapStop(this);
    else
        audioBlockViewDelegate->autoDetectionAudioBlockViewDidTapPlay(this);
}

void ZNAutoDetectionAudioBlockView::didTapDeleteBlock()
{
    if (audioBlockViewDelegate)
        audioBlockViewDelegate->autoDetectionAudioBlockViewDidTapDelete(this);
}

void ZNAutoDetectionAudioBlockView::didTapMergeBlock()
{
    if (audioBlockViewDelegate)
        audioBlockViewDelegate->autoDetectionAudioBlockViewDidTapMerge(this);
}

void ZNAutoDetectionAudioBlockView::didTapConfirm()
{
    if (audioBlockViewDelegate)
        audioBlockViewDelegate->autoDetectionAudioBlockViewDidTapConfirmConnection(this);
}

void ZNAutoDetectionAudioBlockView::didTapRemove()
{
    if (audioBlockViewDelegate)
        audioBlockViewDelegate->autoDetectionAudioBlockViewDidTapRemoveConnection(this);
}

void ZNAutoDetectionAudioBlockView::validateMenu()
{
    // The action exists by now, because optionMenu fills the menu before it can be shown. Without
    // a delegate merging is greyed.
    m_mergeAction->setEnabled(audioBlockViewDelegate &&
                              audioBlockViewDelegate->autoDetectionAudioBlockViewCanMerge(this));
}

ZNAutoDetectionScriptBlockView::ZNAutoDetectionScriptBlockView(QWidget* parent) : ZNAutoDetectionBlockView(parent)
{
    // As in the audio row, this has to wait until the derived class is in place.
    syncDisplay();
}

ZNAutoDetectionScriptBlockView::~ZNAutoDetectionScriptBlockView() = default;

const ZNAutoDetectionScriptBlockView& ZNAutoDetectionScriptBlockView::content() const
{
    const_cast<ZNAutoDetectionScriptBlockView*>(this)->makeContent();
    return *this;
}

void ZNAutoDetectionScriptBlockView::addContent(QHBoxLayout* layout)
{
    m_titleLabel = new QLabel(m_contentView);
    // Lets the label shrink below the width of its text; otherwise a long line would push the
    // character list out of the row.
    m_titleLabel->setMinimumWidth(1);
    m_characterPopup = new QComboBox(m_contentView);
    m_characterPopup->setFocusPolicy(Qt::NoFocus);
    m_characterPopup->setFixedWidth(140);
    layout->addWidget(m_titleLabel, 1);
    layout->addWidget(m_characterPopup);
    // activated is sent for a user's choice only, not for setCurrentIndex, so syncCharacter never
    // writes back into the node.
    connect(m_characterPopup, &QComboBox::activated, this, [this](int index) {
        if (m_scriptNode && index >= 0)
            m_scriptNode->characterName = m_characterPopup->itemText(index);
    });
    // The list may have been bound before the widgets were built; bindCharacters leaves attaching
    // it to this place.
    if (m_characters)
        attachCharacters();
}

void ZNAutoDetectionScriptBlockView::addMenuItems(QMenu* menu)
{
    menu->addAction(tr("Add Lines Before…"), this, [this] { didTapAdd(); });
    menu->addAction(tr("Edit or Split…"), this, [this] { didTapSplit(); });
    m_mergeAction = menu->addAction(tr("Merge Selected Lines"), this, [this] { didTapMerge(); });
    menu->addAction(tr("Delete Line"), this, [this] { didTapDelete(); });
}

void ZNAutoDetectionScriptBlockView::setScriptNode(ZNScriptNodeRef node)
{
    m_scriptNode = std::move(node);
    // The character list has to follow the new node too, and syncDisplay does not touch it.
    syncCharacter();
    syncDisplay();
}

void ZNAutoDetectionScriptBlockView::setTimeCode(std::unique_ptr<ZNTimeCode> timeCode)
{
    m_timeCode = std::move(timeCode);
    syncDisplay();
}

// The model is held by pointer and not owned here.
void ZNAutoDetectionScriptBlockView::bindCharacters(QAbstractItemModel* characters)
{
    m_characters = characters;
    if (m_contentView)
        attachCharacters();
}

void ZNAutoDetectionScriptBlockView::attachCharacters()
{
    m_characterPopup->setModel(m_characters);
    // Setting a model resets the chosen entry, so the node's name is looked up again afterwards.
    syncCharacter();
    // A name added to the list keeps the node's choice shown.
    connect(m_characters, &QAbstractItemModel::rowsInserted, this, [this] { syncCharacter(); });
}

void ZNAutoDetectionScriptBlockView::syncCharacter()
{
    if (!m_contentView)
        return;
    // findText gives -1 for a name that is not in the list, and the popup then shows no choice.
    // The node keeps its name.
    m_characterPopup->setCurrentIndex(m_scriptNode ? m_characterPopup->findText(m_scriptNode->characterName) : -1);
}

void ZNAutoDetectionScriptBlockView::syncDisplay()
{
    // The text itself comes from the node alone, yet the row reads as empty until a time code has
    // been set as well.
    const QString text = m_scriptNode && m_timeCode ? znStringRepresentationOfNode(*m_scriptNode) : tr("(Empty)");
    setToolTip(text);
    if (!m_contentView) {
        update();
        return;
    }
    m_contentView->setGeometry(rect());
    m_titleLabel->setText(text);
    m_titleLabel->setFont(labelFont());
    update();
}

void ZNAutoDetectionScriptBlockView::didTapDelete()
{
    if (scriptBlockViewDelegate)
        scriptBlockViewDelegate->autoDetectionScriptBlockViewDidTapDelete(this);
}

void ZNAutoDetectionScriptBlockView::didTapSplit()
{
    if (scriptBlockViewDelegate)
        scriptBlockViewDelegate->autoDetectionScriptBlockViewDidTapSplit(this);
}

void ZNAutoDetectionScriptBlockView::didTapMerge()
{
    if (scriptBlockViewDelegate)
        scriptBlockViewDelegate->autoDetectionScriptBlockViewDidTapMerge(this);
}

void ZNAutoDetectionScriptBlockView::didTapAdd()
{
    if (scriptBlockViewDelegate)
        scriptBlockViewDelegate->autoDetectionScriptBlockViewDidTapAdd(this);
}

void ZNAutoDetectionScriptBlockView::validateMenu()
{
    // Asked anew at each opening, as the answer depends on what the delegate allows at that time.
    m_mergeAction->setEnabled(scriptBlockViewDelegate &&
                              scriptBlockViewDelegate->autoDetectionScriptBlockViewCanMerge(this));
}

// Fills the ground with grey and lays the three counts over it from left to right; what stays grey
// is the share of lines without a link.
void ZNAutoDetectionProgressView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), ZNAutoDetectionTheme::standardGrey());
    // Without lines there are no shares to draw, and the division below would be by zero.
    if (totalNumberOfScriptNodes == 0)
        return;
    const double total = double(totalNumberOfScriptNodes);
    double x = 0;
    const std::pair<qint64, int> bars[] = {{numberOfTantativeConnectedScriptNodes, kZNConnectionStatusTentative},
                                           {numberOfProposedConnectedScriptNodes, kZNConnectionStatusProposed},
                                           {numberOfConfirmedConnectedScriptNodes, kZNConnectionStatusConfirmed}};
    for (const auto& [count, status] : bars) {
        // With 10 lines, counts of 2, 3 and 1 and a width of 200, the bars are 40, 60 and 20 wide
        // and start at 0, 40 and 100, leaving 80 grey. Widths stay fractional, so rounding opens
        // no gaps between bars.
        const double barWidth = double(count) / total * width();
        painter.fillRect(QRectF(x, 0, barWidth, height()), ZNAutoDetectionTheme::colorForConnectionStatus(status));
        x += barWidth;
    }
}

} // namespace zn
