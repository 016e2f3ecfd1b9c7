#pragma once

#include "VideoExport/ZNVideoExportOption.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <utility>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace zn {

class ZNProject;
class ZNScene;
class ZNTimeCodeOption;

// The movie export's options sheet: the whole project or a timecode range (typed or from a first
// and last scene), the characters whose lines the overlays show, the size and the frame rate.
// Export stays disabled while the range is not valid. Window-modal on the document window.
class ZNVideoExportOptionsWindowController : public QDialog {
    Q_OBJECT
public:
    explicit ZNVideoExportOptionsWindowController(QWidget* sheetOwner);
    ~ZNVideoExportOptionsWindowController() override;

    // Prepares one showing for the project and the transport's timeline end (project time).
    void setup(ZNProject* project, double actualTimelineEndTime);
    void fillTimecodeTextFieldsWithFullLength();
    void validateOptions();

    void setStartTimecode(const QString& text);
    void setEndTimecode(const QString& text);
    void setExportFullProject(bool on);
    // The scene range (first..last index into the project's sorted scenes).
    void selectSceneRange(int first, int last);
    void setIndexOfSelectedFramerate(int index);
    void setIndexOfSelectedVideoSize(int index);
    void setCharacterTicked(int row, bool ticked);

    QString startTimecode() const;
    QString endTimecode() const;
    bool exportFullProject() const { return m_exportFullProject; }
    bool startTimecodeValid() const { return m_startValid; }
    bool endTimecodeValid() const { return m_endValid; }
    QString errorString() const { return m_errorString; }
    bool canExport() const { return m_canExport; }
    int indexOfSelectedFramerate() const;
    int indexOfSelectedVideoSize() const;
    QStringList characterNames() const;

    // After Export: the options; none after Cancel.
    const std::optional<ZNVideoExportOption>& options() const { return m_options; }
    void confirmExport();
    void cancelExport();

private:
    void fillOptions();
    void sceneRangeChanged();
    // Start and end of the whole project inside the movie, project time.
    std::pair<double, double> wholeProjectRange() const;
    void setSceneRangeSelected(bool on);
    void useTypedRange();
    void typedRangeEdited();
    void applyValidity();

    ZNProject* m_project = nullptr;
    double m_timelineEnd = 0.0;
    std::shared_ptr<ZNTimeCodeOption> m_timecodeOption;
    std::vector<ZNScene*> m_scenes;
    std::vector<QString> m_characterUUIDs;
    bool m_exportFullProject = true;
    bool m_startValid = true;
    bool m_endValid = true;
    bool m_canExport = false;
    bool m_filling = false;
    QString m_errorString;
    std::optional<ZNVideoExportOption> m_options;

    QCheckBox* m_fullProject = nullptr;
    QCheckBox* m_sceneRange = nullptr;
    QComboBox* m_firstScene = nullptr;
    QComboBox* m_lastScene = nullptr;
    QLineEdit* m_start = nullptr;
    QLineEdit* m_end = nullptr;
    QLabel* m_error = nullptr;
    QListWidget* m_characters = nullptr;
    QComboBox* m_sizes = nullptr;
    QComboBox* m_rates = nullptr;
    QPushButton* m_export = nullptr;
};

} // namespace zn
