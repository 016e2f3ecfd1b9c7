#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;

namespace zn {

class UserDefaults;

inline const QString kZNFDXDetectLanguageKey = QStringLiteral("kZNFDXImportOptionDefaultShouldDetectLanguageKey");
inline const QString kZNFDXAbbreviationsKey =
    QStringLiteral("kZNFDXImportOptionDefaultUseExistingCharacterForAbbreviationsKey");
inline const QString kZNFDXActionsAsLinesKey = QStringLiteral("kZNFDXImportOptionShouldImportFDXActionsAsLinesKey");
inline const QString kZNDetxLoopAsSceneKey = QStringLiteral("zn_detx_loop_as_scene");
inline const QString kZNDetxShotAsSceneKey = QStringLiteral("zn_detx_shot_as_scene");
inline const QString kZNCharacterInfoExportFormatKey = QStringLiteral("zn_char_info_export_fmt");

// The options of a Final Draft import. Window-modal; ends with 1 to go on, 0 to cancel. The
// document keeps one, so it opens with the choices of its last import.
class ZNFDXImportOptionsWindowController : public QDialog {
    Q_OBJECT
public:
    // defaultLanguageCode: the project's default language, selected first.
    ZNFDXImportOptionsWindowController(UserDefaults& defaults, const QString& defaultLanguageCode,
                                       QWidget* sheetOwner = nullptr);

    bool shouldAutoDetectLanguage() const;
    bool useExistingCharacterForAbbreviations() const;
    bool shouldImportFDXActionsAsLines() const;
    QString selectedLanguageCode() const;

    void confirmImport();
    void cancelImport() { done(0); }

private:
    UserDefaults& m_defaults;
    QCheckBox* m_detect = nullptr;
    QCheckBox* m_abbreviations = nullptr;
    QCheckBox* m_actions = nullptr;
    QComboBox* m_language = nullptr;
    QString m_fallbackCode;
};

// Whether loops and shots of a Detx file start scenes; the boxes change the user defaults.
class ZNDetxImportOptionWindowController : public QDialog {
    Q_OBJECT
public:
    explicit ZNDetxImportOptionWindowController(UserDefaults& defaults, QWidget* sheetOwner = nullptr);

    void confirmImport() { done(1); }
    void cancelImport() { done(0); }
};

// The format of a character table export: "XLSX" or "CSV", the last one confirmed first.
class ZNCharacterInfoExportFormatSelectWindowController : public QDialog {
    Q_OBJECT
public:
    explicit ZNCharacterInfoExportFormatSelectWindowController(UserDefaults& defaults, QWidget* sheetOwner = nullptr);

    static QStringList possibleExportFormats() { return {QStringLiteral("XLSX"), QStringLiteral("CSV")}; }
    int indexOfSelectedExportFormat() const;
    void setIndexOfSelectedExportFormat(int index);
    QString selectedFormat() const { return possibleExportFormats().value(indexOfSelectedExportFormat()); }

    void confirmExport();
    void cancelExport() { done(0); }

private:
    UserDefaults& m_defaults;
    QComboBox* m_format = nullptr;
};

} // namespace zn
