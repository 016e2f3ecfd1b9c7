#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QTreeWidget;

namespace zn {

class ZNProjectSettingsController;

// The media tab of the project settings: the project's media files with their audio tracks
// and their languages, and the pull-up and pull-down flags applied when the settings end.
class ZNMediaManagementViewController : public QWidget {
    Q_OBJECT
public:
    explicit ZNMediaManagementViewController(ZNProjectSettingsController& controller, QWidget* parent = nullptr);

    // Run on every show: the flags and the list from the project.
    void prepare();
    QCheckBox* pullUpCheckBox() const { return m_pullUp; }
    QCheckBox* pullDownCheckBox() const { return m_pullDown; }
    QTreeWidget* mediaList() const { return m_list; }

private:
    ZNProjectSettingsController& m_controller;
    QCheckBox* m_pullUp = nullptr;
    QCheckBox* m_pullDown = nullptr;
    QLabel* m_offset = nullptr;
    QTreeWidget* m_list = nullptr;
};

} // namespace zn
