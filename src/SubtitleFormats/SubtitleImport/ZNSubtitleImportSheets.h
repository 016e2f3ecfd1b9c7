#pragma once

#include "SubtitleFormats/SubtitleImport/ZNSubtitleMetadata.h"

#include <QDialog>
#include <QString>

#include <optional>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;

namespace zn {

class UserDefaults;
class ZNSTLImportTask;
class ZNTTMLImportTask;

inline const QString kZNSubtitleImportChangeFramerateKey = QStringLiteral("zn_subtitle_import_change_framerate");

// What the timed-text import sheets show of the project.
struct ZNTimedTextProjectState {
    QString defaultLanguageCode;
    // Index among ZNFramesPerSecondOption::possibleFpsOptions() (-1: a rate not among them).
    qint64 frameRateIndex = 0;
};

// The options sheets of the TTML and EBU STL imports share a language, the fallback character's
// name and the frame-rate choice. Window-modal; end with 1 to import, 0 to cancel.
class ZNTimedTextImportOptionsSheet : public QDialog {
    Q_OBJECT
public:
    const std::optional<ZNSubtitleMetadata>& metadata() const { return m_metadata; }
    const QString& importFileURL() const { return m_url; }
    void setImportFileURL(const QString& path) { m_url = path; }
    QString selectedLanguageCode() const;
    QString nameOfDefaultCharacter() const;
    QString framerateName() const { return m_framerateName; }
    bool hasDifferentFramerate() const { return m_hasDifferentFramerate; }
    bool shouldChangeProjectFramerate() const;
    // The standard frame-rate index the project is to adopt, when it is to adopt one.
    virtual std::optional<qint64> frameRateIndexToAdopt() const = 0;

    void confirmImport();
    void cancelImport() { done(0); }

protected:
    ZNTimedTextImportOptionsSheet(UserDefaults& defaults, ZNTimedTextProjectState project, const char* name,
                                  const QString& title, QWidget* sheetOwner);
    void setMetadataFields(std::optional<ZNSubtitleMetadata> metadata);
    void setFramerateFields(const QString& name, bool different);
    void prepareCommon();
    // Between the language and the character rows: the frame-rate row of the format.
    QFormLayout* form() const { return m_form; }
    UserDefaults& defaults() const { return m_defaults; }
    const ZNTimedTextProjectState& project() const { return m_project; }

private:
    UserDefaults& m_defaults;
    ZNTimedTextProjectState m_project;
    std::optional<ZNSubtitleMetadata> m_metadata;
    QString m_url;
    QString m_framerateName;
    bool m_hasDifferentFramerate = false;
    QFormLayout* m_form = nullptr;
    QComboBox* m_language = nullptr;
    QLineEdit* m_character = nullptr;
    QCheckBox* m_adopt = nullptr;
};

// The TTML import's sheet: the document's frame rate is shown; the project may adopt it.
class ZNTTMLImportOptionsWindowController : public ZNTimedTextImportOptionsSheet {
    Q_OBJECT
public:
    ZNTTMLImportOptionsWindowController(UserDefaults& defaults, ZNTimedTextProjectState project,
                                        QWidget* sheetOwner = nullptr);
    void setMetadata(ZNSubtitleMetadata metadata);
    void prepare();
    std::optional<qint64> frameRateIndexToAdopt() const override;
    // The file, metadata, language and character name of the sheet.
    void configure(ZNTTMLImportTask& task) const;

private:
    QLabel* m_rate = nullptr;
};

// The EBU STL import's sheet: the file's frame rate preselected in a menu of the standard rates.
class ZNSTLImportOptionsWindowController : public ZNTimedTextImportOptionsSheet {
    Q_OBJECT
public:
    ZNSTLImportOptionsWindowController(UserDefaults& defaults, ZNTimedTextProjectState project,
                                       QWidget* sheetOwner = nullptr);
    // None: the file's general block could not be read; the project's rate is shown.
    void setMetadata(std::optional<ZNSubtitleMetadata> metadata);
    void prepare();
    void checkFramerate();
    qint64 indexOfSelectedFramerate() const;
    std::optional<qint64> frameRateIndexToAdopt() const override;
    void configure(ZNSTLImportTask& task) const;

private:
    QComboBox* m_rates = nullptr;
};

} // namespace zn
