#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <vector>

class QCheckBox;
class QComboBox;

namespace zn {

class UserDefaults;
class ZNLanguage;
class ZNTTALExportTask;
class ZNTTALImportTask;

inline const QString kZNTTALMapOnScreenToNoteKey = QStringLiteral("zn_ttal_map_onScreen_to_note");
inline const QString kZNTTALLastScriptTypeKey = QStringLiteral("zn_ttal_last_script_type");
inline const QString kZNTTALExportOriginalLanguageKey = QStringLiteral("zn_ttal_export_original_lang");
inline const QString kZNTTALEmptyStringPlaceholderKey = QStringLiteral("zn_ttal_empty_string_placeholder");

// The TTAL import's sheet: whether on-screen texts also become line notes. Ends with 1 to import,
// 0 to cancel.
class ZNTTALImportSettingsSheet : public QDialog {
    Q_OBJECT
public:
    explicit ZNTTALImportSettingsSheet(UserDefaults& defaults, QWidget* sheetOwner = nullptr);

    bool shouldMapOnScreenToNote() const;
    // The options the entry gives the task (event keys always name filmed lines).
    void configure(ZNTTALImportTask& task) const;

    void confirmImport();
    void cancelImport() { done(0); }

private:
    UserDefaults& m_defaults;
    QCheckBox* m_onScreenToNote = nullptr;
};

// The TTAL export's sheet: language, original language and script type. A pivot-language
// dialogue list needs English and the original language; an invalid choice keeps the sheet open
// behind an alert. Ends with 1 to export, 0 to cancel.
class ZNTTALExportSettingsSheet : public QDialog {
    Q_OBJECT
public:
    explicit ZNTTALExportSettingsSheet(UserDefaults& defaults, QWidget* sheetOwner = nullptr);

    static QStringList possibleScriptTypes();
    // The project's languages, by name then code; the default one is selected.
    void prepareWithLanguageList(const std::vector<ZNLanguage*>& languages);
    const QStringList& languageNameList() const { return m_names; }
    const std::vector<ZNLanguage*>& languages() const { return m_languages; }
    qsizetype indexOfSelectedLanguage() const;
    void setIndexOfSelectedLanguage(qsizetype index);
    qsizetype indexOfSelectedOriginalLanguage() const;
    void setIndexOfSelectedOriginalLanguage(qsizetype index);
    bool englishExists() const { return m_englishIndex >= 0; }
    qsizetype indexOfEnglishLanguage() const { return m_englishIndex; }
    qsizetype indexOfSelectedScriptType() const;
    void setIndexOfSelectedScriptType(qsizetype index);
    QString selectedScriptType() const;
    bool shouldIncludeOriginalLanguage() const;
    void setShouldIncludeOriginalLanguage(bool on);

    bool isValid();
    const QString& validationResult() const { return m_validationResult; }
    // Gives the task the sheet's choices; false (and nothing set) when the language index lies
    // outside the list.
    bool configure(ZNTTALExportTask& task) const;

    void confirmExport();
    void cancelExport() { done(0); }

private:
    UserDefaults& m_defaults;
    std::vector<ZNLanguage*> m_languages;
    QStringList m_names;
    QStringList m_codes;
    qsizetype m_englishIndex = -1;
    QString m_validationResult;
    QComboBox* m_language = nullptr;
    QComboBox* m_original = nullptr;
    QComboBox* m_type = nullptr;
    QCheckBox* m_includeOriginal = nullptr;
};

} // namespace zn
