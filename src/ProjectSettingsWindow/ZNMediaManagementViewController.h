#pragma once

#include <QWidget>

#include <vector>

class QCheckBox;
class QLabel;
class QListWidget;

namespace zn {

class ZNMediaFile;
class ZNProjectSettingsController;

// The media files of the project settings (oldest first, a missing file in red), the project's
// start offset, and the pull-up and pull-down flags applied when the settings end.
class ZNMediaManagementViewController : public QWidget {
    Q_OBJECT
public:
    explicit ZNMediaManagementViewController(ZNProjectSettingsController& controller, QWidget* parent = nullptr);

    // Run on every show: the flags and the list from the project.
    void prepare();
    QCheckBox* pullUpCheckBox() const { return m_pullUp; }
    QCheckBox* pullDownCheckBox() const { return m_pullDown; }
    QListWidget* mediaList() const { return m_list; }
    ZNMediaFile* selectedMediaFile() const;
    const std::vector<ZNMediaFile*>& mediaFiles() const { return m_files; }

signals:
    void selectedMediaFileChanged(zn::ZNMediaFile* file);

private:
    ZNProjectSettingsController& m_controller;
    QCheckBox* m_pullUp = nullptr;
    QCheckBox* m_pullDown = nullptr;
    QLabel* m_offset = nullptr;
    QListWidget* m_list = nullptr;
    std::vector<ZNMediaFile*> m_files;
};

} // namespace zn
