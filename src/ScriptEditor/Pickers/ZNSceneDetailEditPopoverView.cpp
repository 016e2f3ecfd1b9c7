/*
 * Edits a scene in place: each keystroke in a field is written straight to the scene, and there is
 * no separate apply step. Handing over a scene opens an undo group on its undo manager, which
 * gathers these writes until the group is closed. Several paths close the group, so closing is
 * written to be harmless when repeated. With no scene set, the fields are empty and edits are
 * ignored.
 */
#include "ScriptEditor/Pickers/ZNSceneDetailEditPopoverView.h"

#include "Models/ZNScene.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>

namespace zn {

namespace {

// Text that is not a whole number, the empty text included, gives no value: " 12 " becomes 12 and
// "" becomes nullopt, so emptying a field removes the scene's number.
std::optional<qint64> numberFrom(const QString& text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QString textOf(const std::optional<qint64>& number)
{
    return number ? QString::number(*number) : QString();
}

} // namespace

ZNSceneDetailEditPopoverView::ZNSceneDetailEditPopoverView(QWidget* parent)
    : QFrame(parent, Qt::Popup), m_textField(new QLineEdit(this)), m_reelField(new QLineEdit(this)),
      m_loopField(new QLineEdit(this))
{
    setFrameShape(QFrame::StyledPanel);
    m_reelField->setValidator(new QIntValidator(1, 999999, m_reelField));
    m_loopField->setValidator(new QIntValidator(1, 999999, m_loopField));
    m_reelField->setPlaceholderText(tr("None"));
    m_loopField->setPlaceholderText(tr("None"));

    // Puts a field beside a button that runs the given reset method; the form layout takes over
    // the returned row when it is added.
    const auto rowWithReset = [this](QLineEdit* field, void (ZNSceneDetailEditPopoverView::*reset)()) {
        auto* row = new QHBoxLayout;
        auto* button = new QPushButton(tr("Reset"), this);
        connect(button, &QPushButton::clicked, this, reset);
        row->addWidget(field);
        row->addWidget(button);
        return row;
    };
    auto* layout = new QFormLayout(this);
    layout->addRow(tr("Scene:"), m_textField);
    layout->addRow(tr("Reel:"), rowWithReset(m_reelField, &ZNSceneDetailEditPopoverView::resetReelNumber));
    layout->addRow(tr("Loop start:"), rowWithReset(m_loopField, &ZNSceneDetailEditPopoverView::resetLoopStartNumber));

    // textEdited fires for typing but not for setText(), so filling the fields in loadFields()
    // does not write back to the scene.
    connect(m_textField, &QLineEdit::textEdited, this, &ZNSceneDetailEditPopoverView::scriptTextDidChange);
    connect(m_textField, &QLineEdit::returnPressed, this, &ZNSceneDetailEditPopoverView::scriptTextDidEdit);
    connect(m_reelField, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_scene)
            m_scene->setReelNumber(numberFrom(text));
    });
    connect(m_loopField, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_scene)
            m_scene->setLoopStartNumber(numberFrom(text));
    });
}

ZNSceneDetailEditPopoverView::~ZNSceneDetailEditPopoverView()
{
    // Needed here as well as in hideEvent(), because once this destructor has finished, the base
    // class can no longer reach that override and an open group would stay open.
    closeUndoGroup();
}

void ZNSceneDetailEditPopoverView::setEditingScriptNode(ZNScene* scene)
{
    // The old group has to end before m_groupOwner is replaced, or its undo manager would be lost
    // with the group still open.
    closeUndoGroup();
    m_scene = scene;
    // A scene without a context or undo manager can still be edited; its changes are just not
    // grouped here.
    if (m_scene && m_scene->context() && m_scene->context()->undoManager()) {
        m_groupOwner = m_scene->context()->undoManager();
        m_groupOwner->beginUndoGrouping();
    }
    loadFields();
}

void ZNSceneDetailEditPopoverView::popUp(ZNScene* scene, const QPoint& globalPosition)
{
    // Comes before show() so that the popover appears with the scene's values already in place.
    setEditingScriptNode(scene);
    move(globalPosition);
    show();
    m_textField->setFocus();
}

void ZNSceneDetailEditPopoverView::scriptTextDidEdit()
{
    if (m_scene) {
        // The group ends before the callback runs, so changes the callback makes do not join this
        // undo step. The hide that follows from close() then finds no group left to end.
        closeUndoGroup();
        if (m_editDidEnd)
            m_editDidEnd();
    }
    close();
}

void ZNSceneDetailEditPopoverView::resetReelNumber()
{
    if (!m_scene)
        return;
    // Clearing the field alone is not enough; the scene's own number has to be removed too.
    m_scene->setReelNumber(std::nullopt);
    m_reelField->clear();
}

void ZNSceneDetailEditPopoverView::resetLoopStartNumber()
{
    if (!m_scene)
        return;
    m_scene->setLoopStartNumber(std::nullopt);
    m_loopField->clear();
}

void ZNSceneDetailEditPopoverView::hideEvent(QHideEvent* event)
{
    // A click outside and Escape hide the popup without any edit-end call: the group closes here.
    closeUndoGroup();
    QFrame::hideEvent(event);
}

void ZNSceneDetailEditPopoverView::closeUndoGroup()
{
    // The pointer is cleared before the group ends, so a second or nested call finds null and each
    // begin is matched by one end.
    if (UndoManager* owner = std::exchange(m_groupOwner, nullptr))
        owner->endUndoGrouping();
}

void ZNSceneDetailEditPopoverView::loadFields()
{
    m_textField->setText(m_scene ? m_scene->scriptText() : QString());
    m_reelField->setText(m_scene ? textOf(m_scene->reelNumber()) : QString());
    m_loopField->setText(m_scene ? textOf(m_scene->loopStartNumber()) : QString());
}

void ZNSceneDetailEditPopoverView::scriptTextDidChange(const QString& text)
{
    if (!m_scene)
        return;
    // The text is set first, so that the invalidation and the update request that follow concern
    // the new text.
    m_scene->setScriptText(text);
    m_scene->invalidateVisibleText();
    m_scene->requestUpdateVisibleText();
}

} // namespace zn
