/*
 * Shows one shortcut, checks a newly recorded one against the menu and keeps it under a name in
 * the user defaults. A recorded key and a press of the reset button take the same path: the key is
 * shown, checked, then announced and saved, or announced as refused. The record view holds the
 * current key, so loading writes to it and saving reads from it.
 */
#include "PreferencesWindow/CustomShortCuts/NNShortCutKeyViewController.h"

#include "PreferencesWindow/CustomShortCuts/NNKeyPressRecordView.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace zn {

NNShortCutKeyViewController::NNShortCutKeyViewController(UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), m_defaults(defaults)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_recordView = new NNKeyPressRecordView(this);
    m_recordView->setObjectName(QStringLiteral("keyPressRecordView"));
    auto* reset = new QPushButton(tr("Default"), this);
    reset->setObjectName(QStringLiteral("resetToDefaultButton"));
    // Without focus of its own, the button leaves the keyboard with the record view when it is
    // clicked.
    reset->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_recordView, 1);
    layout->addWidget(reset);
    connect(m_recordView, &NNKeyPressRecordView::didRecord, this,
            &NNShortCutKeyViewController::keyPressRecordViewDidRecord);
    connect(reset, &QPushButton::clicked, this, &NNShortCutKeyViewController::resetToDefault);
}

void NNShortCutKeyViewController::setShortCutUserDefaultName(const QString& name)
{
    m_name = name;
    // A key already on show wins, so a later call with another name changes where keys are saved
    // but loads nothing.
    if (m_recordView->shortCutKey().isEmpty())
        loadFromUserDefaults();
}

void NNShortCutKeyViewController::loadFromUserDefaults()
{
    if (m_name.isEmpty())
        return;
    NNShortCutKey key = NNShortCutKey::shortCutKeyFromUserDefaultsWithName(m_name, m_defaults);
    // Falls back to the default as it is now, so the default has to be set before the name.
    if (key.isEmpty())
        key = m_defaultShortCutKey;
    m_recordView->setShortCutKey(key);
}

void NNShortCutKeyViewController::keyPressRecordViewDidRecord(const NNShortCutKey& recorded)
{
    NNShortCutKey key = recorded;
    m_recordView->setShortCutKey(key); // a refused key stays shown until the delegate acts
    const QList<QAction*> actions = m_menuActions ? m_menuActions() : QList<QAction*>();
    if (key.isValidWithAssociatedMenuItem(actions, m_associatedMenuItem)) {
        // Listeners run before the key is stored.
        emit didChangeShortCut(this, key);
        saveToUserDefaults();
    } else {
        emit didTryToChangeToInvalidShortCut(this, key, key.lastError().message);
    }
}

void NNShortCutKeyViewController::resetToDefault()
{
    keyPressRecordViewDidRecord(m_defaultShortCutKey);
}

void NNShortCutKeyViewController::saveToUserDefaults()
{
    if (!m_recordView->shortCutKey().isEmpty())
        m_recordView->shortCutKey().saveToUserDefaultWithName(m_name, m_defaults);
}

} // namespace zn
