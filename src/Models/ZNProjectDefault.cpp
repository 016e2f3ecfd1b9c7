/*
 * Holds the script editor's and timeline's interface state in memory and mirrors it into the
 * dictionary kept by the project settings. Loading copies that dictionary into the fields.
 * Afterwards the setters here update their field and hand the value to
 * updateProjectStateWithValue, which merges it into the stored dictionary. Load before using the
 * setters, because loading replaces the fields and the local dictionary.
 */
#include "Models/ZNProjectDefault.h"

#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Platform/Clock.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"

#include <QDateTime>

namespace zn {

namespace {

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

} // namespace

// Without a project or its settings the state counts as empty: the lists come out empty and the
// other values invalid.
void ZNProjectDefault::initializeProjectDefault()
{
    const ZNProjectSetting* setting = m_project ? m_project->currentSetting() : nullptr;
    m_projectUserDefaultDictionary = setting ? setting->projectState().value_or(QVariantMap()) : QVariantMap();
    const QVariantMap& state = m_projectUserDefaultDictionary;
    m_scriptEditorSelectedItemKeys = state.value(key(kZNScriptEditorSelectedItemsKey)).toStringList();
    m_scriptEditorExpandedItemKeys = state.value(key(kZNScriptEditorExpandedItemsKey)).toStringList();
    m_scriptEditorScrollOffsetValue = state.value(key(kZNScriptEditorScrollOffsetKey));
    m_timelineHeadPosition = state.value(key(kZNTimelineHeadPositionKey));
    m_timelineScaleValue = state.value(key(kZNTimelineScaleKey));
    m_timelineOffsetValue = state.value(key(kZNTimelineOffsetKey));
    m_expandedKeysInState = false;
}

void ZNProjectDefault::updateProjectStateWithValue(const QVariant& value, const QString& stateKey)
{
    m_projectUserDefaultDictionary.insert(key(kZNProjectDefaultTimestampKey), appClock().currentDateTimeUtc());
    // The editor changes this list in place without a call here, so once the setter has run, each
    // write stores it again: a scroll also saves the rows expanded before it.
    if (m_expandedKeysInState)
        m_projectUserDefaultDictionary.insert(key(kZNScriptEditorExpandedItemsKey), m_scriptEditorExpandedItemKeys);
    if (value.isValid())
        m_projectUserDefaultDictionary.insert(stateKey, value);
    else
        m_projectUserDefaultDictionary.remove(stateKey);
    ZNProjectSetting* setting = m_project ? m_project->currentSetting() : nullptr;
    // Without settings the value stays in the local dictionary, for a later write to merge.
    if (!setting)
        return;
    // Others keep keys of their own in the state: those stay as they are.
    QVariantMap state = setting->projectState().value_or(QVariantMap());
    for (auto entry = m_projectUserDefaultDictionary.cbegin(); entry != m_projectUserDefaultDictionary.cend(); ++entry)
        state.insert(entry.key(), entry.value());
    // The merge above only adds or replaces, so a removed key would survive from the stored state
    // if it were not dropped here.
    if (!value.isValid())
        state.remove(stateKey);
    m_projectUserDefaultDictionary = state;
    // Where the user looked is no edit: no undo step, no edited mark; the next save keeps it.
    ObjectContext* context = setting->context();
    UnmarkedChanges unmarked(context);
    UndoManager* undo = context ? context->undoManager() : nullptr;
    // Paired with the enable below; a return between the two would leave undo registration off.
    if (undo)
        undo->disableUndoRegistration();
    setting->setProjectState(m_projectUserDefaultDictionary);
    if (undo)
        undo->enableUndoRegistration();
}

void ZNProjectDefault::setScriptEditorSelectedItemKeys(const QStringList& keys)
{
    m_scriptEditorSelectedItemKeys = keys;
    // An empty list is still a valid QVariant, so clearing the selection stores an empty list and
    // keeps the entry.
    updateProjectStateWithValue(keys, key(kZNScriptEditorSelectedItemsKey));
}

void ZNProjectDefault::setScriptEditorExpandedItemKeys(const QStringList& keys)
{
    m_scriptEditorExpandedItemKeys = keys;
    m_expandedKeysInState = true;
    updateProjectStateWithValue(keys, key(kZNScriptEditorExpandedItemsKey));
}

void ZNProjectDefault::setScriptEditorScrollOffsetValue(const QVariant& value)
{
    m_scriptEditorScrollOffsetValue = value;
    updateProjectStateWithValue(value, key(kZNScriptEditorScrollOffsetKey));
}

void ZNProjectDefault::setTimelineHeadPosition(const QVariant& value)
{
    m_timelineHeadPosition = value;
    updateProjectStateWithValue(value, key(kZNTimelineHeadPositionKey));
}

void ZNProjectDefault::setTimelineScaleValue(const QVariant& value)
{
    m_timelineScaleValue = value;
    updateProjectStateWithValue(value, key(kZNTimelineScaleKey));
}

void ZNProjectDefault::setTimelineOffsetValue(const QVariant& value)
{
    m_timelineOffsetValue = value;
    updateProjectStateWithValue(value, key(kZNTimelineOffsetKey));
}

} // namespace zn
