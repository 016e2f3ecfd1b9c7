#pragma once

#include "CharacterEditor/ZNCharacterSelectionTableViewController.h"

#include <QDialog>
#include <QString>

#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;

namespace zn {

class UserDefaults;
class ZNCharacter;
class ZNSubRipExportTask;
class ZNSubRipImportTask;

inline const QString kZNSubRipDetectLanguageKey = QStringLiteral("srt_detect_lang");
inline const QString kZNSubRipGenerateCharacterKey = QStringLiteral("srt_gen_char");
inline const QString kZNSubRipCombineLinesKey = QStringLiteral("srt_combine_lines");
inline const QString kZNSubRipCharacterNameKey = QStringLiteral("srt_char_name");
inline const QString kZNSubRipRemovePrefixKey = QStringLiteral("srt_remove_prefix");
inline const QString kZNSubRipPrefixKey = QStringLiteral("srt_prefix");
inline const QString kZNSubRipMinimumDurationKey = QStringLiteral("srt_min_dur");
inline const QString kZNSubRipCombineExportKey = QStringLiteral("srt_combine_lines_export");
inline const QString kZNSubRipCombineWithinKey = QStringLiteral("srt_combine_within_time");
inline const QString kZNSubRipAddPrefixKey = QStringLiteral("srt_add_prefix");

// The options of a SubRip import. Window-modal; ends with 1 to import, 0 to cancel; confirming
// stores the choices in the user defaults.
class ZNSubRipImportOptionsWindowController : public QDialog {
    Q_OBJECT
public:
    // projectLanguageCode: the project's default language, selected first.
    ZNSubRipImportOptionsWindowController(UserDefaults& defaults, const QString& projectLanguageCode,
                                          QWidget* sheetOwner = nullptr);

    // Reloads the fields from the user defaults.
    void prepare();
    bool shouldAutoDetectLanguage() const;
    bool shouldGenerateCharacter() const;
    bool shouldCombineMultipleLines() const;
    bool shouldRemovePrefixForMultipleLines() const;
    QString defaultCharacterName() const;
    QString prefixForMultipleLines() const;
    QString selectedLanguageCode() const;
    // Gives the task the sheet's choices as the document hands them on.
    void configure(ZNSubRipImportTask& task) const;

    void confirmImport();
    void cancelImport() { done(0); }

private:
    UserDefaults& m_defaults;
    QString m_projectLanguageCode;
    QCheckBox* m_detect = nullptr;
    QComboBox* m_language = nullptr;
    QCheckBox* m_generateCharacter = nullptr;
    QLineEdit* m_characterName = nullptr;
    QCheckBox* m_combine = nullptr;
    QCheckBox* m_removePrefix = nullptr;
    QLineEdit* m_prefix = nullptr;
};

// The options of a SubRip export: the characters whose lines are written (at least one), the
// shortest cue, joining of overlapping lines and their prefix. Ends with 1 to export, 0 to cancel.
class ZNSubtitlingOptionsWindowController : public QDialog, public ZNCharacterSelectionTableViewControllerDelegate {
    Q_OBJECT
public:
    // showAllCharacters: every character ticked; else those of the script editor's filter.
    ZNSubtitlingOptionsWindowController(UserDefaults& defaults, std::vector<ZNCharacter*> allCharacters,
                                        bool showAllCharacters, QWidget* sheetOwner = nullptr);

    void loadFromDefaults();
    std::vector<ZNCharacter*> exportingCharacters() const;
    bool shouldExportAllCharacters() const;
    double subtitleMinimumDuration() const;
    double combineSubtitlesWithin() const;
    bool shouldCombineMultipleLines() const;
    bool shouldAddPrefixForMultipleLines() const;
    QString prefixForMultipleLines() const;
    // Gives the task the sheet's choices (not its file nor its language).
    void configure(ZNSubRipExportTask& task) const;

    QPushButton* exportButton() const { return m_exportButton; }
    ZNCharacterSelectionTableViewController* characterSelectionViewController() const { return m_characters; }
    void
    characterSelectionTableViewControllerSelectionDidChange(ZNCharacterSelectionTableViewController* list) override;

    void confirmExport();
    void cancelExport() { done(0); }

private:
    void udpateCharacterTable();

    UserDefaults& m_defaults;
    std::vector<ZNCharacter*> m_allCharacters;
    bool m_showAllCharacters = true;
    ZNCharacterSelectionTableViewController* m_characters = nullptr;
    QPushButton* m_exportButton = nullptr;
    QDoubleSpinBox* m_minimum = nullptr;
    QDoubleSpinBox* m_within = nullptr;
    QCheckBox* m_combine = nullptr;
    QCheckBox* m_addPrefix = nullptr;
    QLineEdit* m_prefix = nullptr;
};

} // namespace zn
