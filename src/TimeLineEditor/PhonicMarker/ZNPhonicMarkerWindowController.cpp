/*
 * Runs the floating palette that gives a pictogram to one target marker, by button or by key. The
 * manager says which pictogram belongs to a shortcut, the palette writes its key into the marker,
 * and requests to add or step between markers go to the owner. The target and its view are held
 * separately, because a marker can be edited while it has no view. Changes of set, assignment,
 * Alt, button size or key map all end in updateByKeyFlags().
 */
#include "TimeLineEditor/PhonicMarker/ZNPhonicMarkerWindowController.h"

#include "Models/ZNDetectionSymbol.h"
#include "Platform/UserDefaults.h"
#include "TimeLineEditor/PhonicMarker/ZNDetectionSymbolManager.h"
#include "TimeLineEditor/PhonicMarker/ZNDetectionSymbolViews.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace zn {
namespace {

const QString kPaletteAlternativeKey = QStringLiteral("zn_detection_alternative_selected");
const QString kPaletteButtonSizeKey = QStringLiteral("zn_detection_button_size");

} // namespace

ZNPhonicMarkerWindowController::ZNPhonicMarkerWindowController(ZNPhonicMarkerPaletteOwner& owner,
                                                               ZNDetectionSymbolManager& manager,
                                                               UserDefaults& defaults, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), m_owner(owner), m_manager(manager), m_defaults(defaults)
{
    setObjectName(QStringLiteral("ZNPhonicMarkerWindowController"));
    setWindowTitle(tr("Phonic Markers"));
    auto* layout = new QVBoxLayout(this);
    auto* choosers = new QHBoxLayout;
    m_setChooser = new QComboBox(this);
    m_setChooser->setObjectName(QStringLiteral("phonicMarkerSetChooser"));
    for (const ZNPhonicMarkerSetConfig& set : ZNDetectionSymbolManager::allPossibleConfigurations())
        m_setChooser->addItem(set.name);
    // The list is filled and the stored choice shown before the signal is connected; otherwise
    // adding the first item would already count as a user's choice and select set 0.
    m_setChooser->setCurrentIndex(int(m_manager.indexOfSelectedConfiguration()));
    // A combo box reports -1 when nothing is current; the clamp keeps that from becoming a huge
    // unsigned index.
    connect(m_setChooser, &QComboBox::currentIndexChanged, this,
            [this](int index) { setIndexOfSelectedConfiguration(unsigned(std::max(0, index))); });
    m_assignmentChooser = new QComboBox(this);
    m_assignmentChooser->setObjectName(QStringLiteral("phonicMarkerAssignmentChooser"));
    m_assignmentChooser->addItems({tr("Normal"), tr("Alternative")});
    choosers->addWidget(m_setChooser);
    choosers->addWidget(m_assignmentChooser);
    layout->addLayout(choosers);

    auto* grid = new QGridLayout;
    grid->setSpacing(2);
    // m_buttons follows the order of this table, and showImages() and addSymbol() rely on the
    // shared index to get from a button to its shortcut.
    const auto& keys = phonicMarkerShortcuts();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("button_") + QString::fromLatin1(keys[i].name));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        // Clicking a button must not take the focus, so that key presses keep arriving at the
        // window.
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QToolButton::clicked, this, [this, button] { addSymbol(button); });
        // The home row, then the lower row.
        grid->addWidget(button, i < 7 ? 0 : 1, int(i < 7 ? i : i - 7));
        m_buttons[i] = button;
    }
    m_delete = new QToolButton(this);
    m_delete->setObjectName(QStringLiteral("buttonDelete"));
    m_delete->setText(tr("Delete"));
    m_append = new QToolButton(this);
    m_append->setObjectName(QStringLiteral("buttonAppend"));
    m_append->setText(tr("Append"));
    for (QToolButton* button : {m_delete, m_append}) {
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QToolButton::clicked, this, [this, button] { addSymbol(button); });
    }
    // Shortcuts 7 to 12 fill columns 0 to 5 of the lower row, so the first free column is 6.
    grid->addWidget(m_delete, 1, 6);
    grid->addWidget(m_append, 1, 7);
    layout->addLayout(grid);

    // Restored before connecting, so that showing the stored assignment does not write it back to
    // the defaults.
    m_markerSet = m_defaults.boolForKey(kPaletteAlternativeKey) ? 1 : 0;
    m_assignmentChooser->setCurrentIndex(int(m_markerSet));
    connect(m_assignmentChooser, &QComboBox::currentIndexChanged, this,
            [this](int index) { setIndexOfSelectedMarkerSet(unsigned(std::max(0, index))); });
    m_keyMapObserver = ScopedObserver(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kDetectionSymbolKeyMapDidChangeNotification), &m_manager,
        [this](const Notification&) { updateByKeyFlags(); }, this));
    m_defaultsConnection = connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == kPaletteButtonSizeKey)
            syncButtonSize();
    });
    // No size of zero or more equals -1, so the first call passes its equality check and sizes the
    // buttons. It touches every button, Delete and Append included, and so must come after all are
    // made.
    m_buttonSize = -1;
    syncButtonSize();
}

ZNPhonicMarkerWindowController::~ZNPhonicMarkerWindowController()
{
    // Ends the connection while the members still exist; QObject's own clean-up comes only after
    // they are destroyed.
    disconnect(m_defaultsConnection);
}

// Null for a deleted marker, so callers need just one check. The deleted flag is read through the
// raw pointer, so the marker object must still exist.
ZNDetectionSymbol* ZNPhonicMarkerWindowController::targetSymbol() const
{
    return m_target && !m_target->isDeleted() ? m_target : nullptr;
}

void ZNPhonicMarkerWindowController::setTargetSymbol(ZNDetectionSymbol* symbol)
{
    m_target = symbol;
}

void ZNPhonicMarkerWindowController::setTargetSymbolView(ZNTimelineItemViewForDetectionSymbol* view)
{
    // Held weakly, because the palette stays open while the timeline may drop the view.
    m_targetView = view ? view->weak_from_this() : std::weak_ptr<TimelineNode>();
}

ZNTimelineItemViewForDetectionSymbol* ZNPhonicMarkerWindowController::targetSymbolView() const
{
    // The reference taken by lock() ends with this statement, so the result is for immediate use
    // and must not be stored.
    return dynamic_cast<ZNTimelineItemViewForDetectionSymbol*>(m_targetView.lock().get());
}

void ZNPhonicMarkerWindowController::setIndexOfSelectedMarkerSet(unsigned index)
{
    // Any index other than 1 counts as the normal assignment, 0.
    m_markerSet = index == 1 ? 1 : 0;
    m_defaults.setBool(kPaletteAlternativeKey, m_markerSet == 1);
    // When the chooser itself made the call, the indexes already agree. For other callers the
    // blocker stops the chooser's signal from entering this method a second time.
    if (m_assignmentChooser->currentIndex() != int(m_markerSet)) {
        const QSignalBlocker quiet(m_assignmentChooser);
        m_assignmentChooser->setCurrentIndex(int(m_markerSet));
    }
    updateByKeyFlags();
}

unsigned ZNPhonicMarkerWindowController::indexOfSelectedConfiguration() const
{
    return m_manager.indexOfSelectedConfiguration();
}

void ZNPhonicMarkerWindowController::setIndexOfSelectedConfiguration(unsigned index)
{
    // The choice has to be stored first, since the reload is meant to read the map of the newly
    // chosen set.
    m_manager.setIndexOfSelectedConfiguration(index);
    m_manager.reloadKeyMappings();
    updateByKeyFlags();
}

bool ZNPhonicMarkerWindowController::altHeld() const
{
    // A supplied m_modifiers function takes the place of the keyboard. Otherwise the real key
    // state is queried, not the state as of the last event, so Alt counts even if it was pressed
    // while another window had the focus.
    const Qt::KeyboardModifiers modifiers = m_modifiers ? m_modifiers() : QGuiApplication::queryKeyboardModifiers();
    return modifiers.testFlag(Qt::AltModifier);
}

bool ZNPhonicMarkerWindowController::isAlternativeImageSetSelected() const
{
    // Alt adds to the chooser and does not invert it: with Alternative chosen, holding Alt still
    // gives the alternative pictograms.
    return m_markerSet == 1 || altHeld();
}

// alt chooses the pictograms, while the ⌥ in the titles depends on the key alone. With Alternative
// chosen and Alt up, the buttons show alternative images under plain titles.
void ZNPhonicMarkerWindowController::showImages(bool alt)
{
    const bool held = altHeld();
    const double scale = devicePixelRatioF();
    const auto& keys = phonicMarkerShortcuts();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        QToolButton* button = m_buttons[i];
        const ZNDetectionSymbolImage* image =
            m_manager.detectionSymbolForShortCutKey(QString::fromLatin1(keys[i].name), alt);
        // The catalogue hands out const pointers, but buttonImageForScale() is not const, hence
        // the cast.
        const QImage picture =
            image ? const_cast<ZNDetectionSymbolImage*>(image)->buttonImageForScale(scale) : QImage();
        button->setIcon(picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture)));
        // A button without a pictogram uses the same ratio, so the icon area stays in proportion:
        // a size of 56 gives 32. The conversion to int cuts fractions off, so 50 gives 28 rather
        // than 28.57.
        const double side = image ? image->buttonImageSide() : m_buttonSize * 32.0 / 56.0;
        button->setIconSize(QSize(int(side), int(side)));
        // The title follows the key itself, not the chosen assignment.
        const QString title = QString::fromLatin1(keys[i].title);
        button->setText(held ? QStringLiteral("⌥%1").arg(title) : title);
        // A shortcut without a pictogram in this assignment cannot be clicked.
        button->setEnabled(image != nullptr);
    }
}

void ZNPhonicMarkerWindowController::syncButtonSize()
{
    // Narrowed to float before the comparison, so differences beyond float precision do not count
    // as a new size.
    const double size = double(float(m_defaults.doubleForKey(kPaletteButtonSizeKey)));
    if (size == m_buttonSize)
        return;
    m_buttonSize = size;
    for (QToolButton* button : m_buttons)
        button->setFixedSize(int(size), int(size));
    for (QToolButton* button : {m_delete, m_append})
        button->setFixedSize(int(size), int(size));
    // Comes after m_buttonSize is stored, as the icon size of buttons without a pictogram is
    // derived from it.
    updateByKeyFlags();
}

void ZNPhonicMarkerWindowController::redrawTarget()
{
    if (auto* view = targetSymbolView())
        view->setNeedsDisplay();
}

void ZNPhonicMarkerWindowController::addSymbol(QToolButton* button)
{
    ZNDetectionSymbol* target = targetSymbol();
    if (!target)
        return;
    if (button == m_append) {
        m_owner.addNewDetectionSymbolAfter(target);
        return;
    }
    if (button == m_delete) {
        // The view passes the deletion to its own controller; when the marker has no view, the
        // owner is asked directly.
        if (auto* view = targetSymbolView())
            view->deleteSymbolObject();
        else
            m_owner.deleteSymbol(target);
        return;
    }
    const auto& keys = phonicMarkerShortcuts();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (m_buttons[i] != button)
            continue;
        const ZNDetectionSymbolImage* image =
            m_manager.detectionSymbolForShortCutKey(QString::fromLatin1(keys[i].name), isAlternativeImageSetSelected());
        // The assignment is read at the moment of the click. If it holds no pictogram for this
        // shortcut, the marker's key is cleared.
        target->setSymbolKey(image ? std::optional(image->key()) : std::nullopt);
        redrawTarget();
        return;
    }
}

bool ZNPhonicMarkerWindowController::event(QEvent* event)
{
    // Alt with a pictogram key is for the marker, not for the menus' mnemonics.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the key as an ordinary press, which then reaches
        // keyPressEvent(). Other keys keep their shortcuts.
        auto* key = static_cast<QKeyEvent*>(event);
        if (!ZNDetectionSymbolManager::shortcutNameForText(key->text()).isEmpty() || key->key() == Qt::Key_Backspace) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void ZNPhonicMarkerWindowController::keyPressEvent(QKeyEvent* event)
{
    // The arrows and Alt are handled before the target is checked, so they work without one.
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        m_owner.selectPrevSymbolIfPossible();
        return;
    case Qt::Key_Right:
    case Qt::Key_Down:
        m_owner.selectNextSymbolIfPossible();
        return;
    case Qt::Key_Alt:
        updateByKeyFlags();
        return;
    default:
        break;
    }
    ZNDetectionSymbol* target = targetSymbol();
    if (!target) {
        QWidget::keyPressEvent(event);
        return;
    }
    const ZNDetectionSymbolManager::KeyAnswer answer = m_manager.symbolForKeyDownEvent(*event);
    // Deletion is checked first; a key that neither deletes nor names a pictogram goes to the base
    // class and leaves the marker unchanged.
    if (answer.shouldDelete) {
        if (auto* view = targetSymbolView())
            view->deleteSymbolObject();
        else
            m_owner.deleteSymbol(target);
    } else if (answer.symbol) {
        target->setSymbolKey(answer.symbol->key());
        redrawTarget();
    } else {
        QWidget::keyPressEvent(event);
    }
}

void ZNPhonicMarkerWindowController::keyReleaseEvent(QKeyEvent* event)
{
    // Releasing Alt brings back the plain titles and, unless Alternative is chosen, the normal
    // pictograms.
    if (event->key() == Qt::Key_Alt)
        updateByKeyFlags();
    QWidget::keyReleaseEvent(event);
}

} // namespace zn
