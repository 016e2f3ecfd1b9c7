#pragma once

#include "Common/Timecode/ZNFramesPerSecondOption.h"
#include "SubtitleFormats/SubtitleImport/ZNSubtitleMetadata.h"

#include <QDialog>
#include <QList>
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
    // On the standard list or not (50, 59.94).
    ZNFramesPerSecondOption frameRate = ZNFramesPerSecondOption::possibleFpsOptions().at(2);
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
    // The rate the project is to adopt, when it is to adopt one.
    virtual std::optional<ZNFramesPerSecondOption> frameRateToAdopt() const = 0;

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
    std::optional<ZNFramesPerSecondOption> frameRateToAdopt() const override;
    // The file, metadata, language and character name of the sheet.
    void configure(ZNTTMLImportTask& task) const;

private:
    QLabel* m_rate = nullptr;
};

// The EBU STL import's sheet: the file's rate, preselected from its general block, in a menu of
// the standard rates and the project's own; the project may adopt the rate chosen. The task reads
// the file's frames at the file's rate whatever the project counts at.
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
    // The menu's entries: the standard rates, then the project's when it is none of them.
    const QList<ZNFramesPerSecondOption>& framerates() const { return m_options; }
    ZNFramesPerSecondOption selectedFramerate() const;
    std::optional<ZNFramesPerSecondOption> frameRateToAdopt() const override;
    // The rate the file's frames are read at: the choice when it counts as many frames a second as
    // the file (29.97 or 30 for an STL30 file), else the file's own beside the chosen one.
    ZNFramesPerSecondOption readingFramerate() const;
    void configure(ZNSTLImportTask& task) const;

    // The rate a file of that general block counts at beside a picture of that rate: an STL24, STL30
    // or STL60 file beside a picture of the 1000/1001 rates counts at 23.976, 29.97 or 59.94, as
    // the NTSC picture it was made for.
    static ZNFramesPerSecondOption fileFramerate(const ZNSubtitleMetadata& metadata,
                                                 const ZNFramesPerSecondOption& picture);

private:
    QList<ZNFramesPerSecondOption> m_options;
    QComboBox* m_rates = nullptr;
};

} // namespace zn
