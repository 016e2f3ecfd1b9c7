#pragma once

#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace zn {

class ZNProject;

inline constexpr const char* kZNScriptEditorSelectedItemsKey = "ZN_SCRIPT_EDITOR_PROJECT_DEFAULT_SELECTED_ITEMS_KEY";
inline constexpr const char* kZNScriptEditorExpandedItemsKey = "ZN_SCRIPT_EDITOR_PROJECT_DEFAULT_EXPANDED_ITEMS_KEY";
inline constexpr const char* kZNScriptEditorScrollOffsetKey = "ZN_SCRIPT_EDITOR_PROJECT_DEFAULT_SCROLL_OFFSET_KEY";
inline constexpr const char* kZNTimelineHeadPositionKey = "ZN_TIME_LINE_PROJECT_DEFAULT_HEAD_POSITION_KEY";
inline constexpr const char* kZNTimelineScaleKey = "ZN_TIME_LINE_PROJECT_DEFAULT_SCALE_KEY";
inline constexpr const char* kZNTimelineOffsetKey = "ZN_TIME_LINE_PROJECT_DEFAULT_OFFSET_KEY";
inline constexpr const char* kZNProjectDefaultTimestampKey = "ZN_PROJECT_DEFAULT_TIMESTAMP_KEY";

// The interface state a project remembers between openings (editor selection, expansion and
// scroll position; timeline head, zoom and scroll position). Every setter writes through to the
// project settings' state dictionary, so the state is saved with the project file. An invalid
// QVariant (a setter given nothing) removes the entry.
class ZNProjectDefault {
public:
    explicit ZNProjectDefault(ZNProject* project = nullptr) : m_project(project) { }

    ZNProject* project() const { return m_project; }
    void setProject(ZNProject* project) { m_project = project; }

    // Loads the fields from the state dictionary without writing anything back.
    void initializeProjectDefault();
    void updateProjectStateWithValue(const QVariant& value, const QString& key);

    const QStringList& scriptEditorSelectedItemKeys() const { return m_scriptEditorSelectedItemKeys; }
    void setScriptEditorSelectedItemKeys(const QStringList& keys);
    // The script editor adds and removes keys in place; they reach the state with the next write.
    QStringList& scriptEditorExpandedItemKeys() { return m_scriptEditorExpandedItemKeys; }
    void setScriptEditorExpandedItemKeys(const QStringList& keys);
    const QVariant& scriptEditorScrollOffsetValue() const { return m_scriptEditorScrollOffsetValue; }
    void setScriptEditorScrollOffsetValue(const QVariant& value);
    const QVariant& timelineHeadPosition() const { return m_timelineHeadPosition; }
    void setTimelineHeadPosition(const QVariant& value);
    const QVariant& timelineScaleValue() const { return m_timelineScaleValue; }
    void setTimelineScaleValue(const QVariant& value);
    const QVariant& timelineOffsetValue() const { return m_timelineOffsetValue; }
    void setTimelineOffsetValue(const QVariant& value);

    const QVariantMap& projectUserDefaultDictionary() const { return m_projectUserDefaultDictionary; }
    void setProjectUserDefaultDictionary(const QVariantMap& dictionary) { m_projectUserDefaultDictionary = dictionary; }

private:
    ZNProject* m_project = nullptr; // the owner; the project outlives this object
    QVariantMap m_projectUserDefaultDictionary;
    QStringList m_scriptEditorSelectedItemKeys;
    QStringList m_scriptEditorExpandedItemKeys;
    QVariant m_scriptEditorScrollOffsetValue;
    QVariant m_timelineHeadPosition;
    QVariant m_timelineScaleValue;
    QVariant m_timelineOffsetValue;
    bool m_expandedKeysInState = false; // the state holds the editor's live list of expanded keys
};

} // namespace zn
