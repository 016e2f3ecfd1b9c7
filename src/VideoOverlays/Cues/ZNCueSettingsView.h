#pragma once

#include "VideoOverlays/ZNVideoOverlaySettingViewController.h"

#include <QColor>
#include <QFont>
#include <QStringList>

#include <functional>

class QFormLayout;

namespace zn {

// A settings popover's content as a form of rows, each bound to one setting through a reader
// and a writer; the rows show the stored values again whenever refresh() runs.
class ZNCueSettingsView : public ZNVideoOverlaySettingViewController {
    Q_OBJECT
public:
    explicit ZNCueSettingsView(ZNProjectSetting* setting = nullptr, QWidget* parent = nullptr);

    // A list of titles; the index is the stored value.
    void addChoice(const QString& label, const QStringList& titles, std::function<qint64()> read,
                   std::function<void(qint64)> write);
    // 0..1 in hundredths.
    void addFraction(const QString& label, std::function<double()> read, std::function<void(double)> write);
    void addNumber(const QString& label, double minimum, double maximum, std::function<double()> read,
                   std::function<void(double)> write);
    void addCheck(const QString& label, std::function<bool()> read, std::function<void(bool)> write);
    void addColour(const QString& label, std::function<QColor()> read, std::function<void(const QColor&)> write);
    void addFontButton(const QString& label, std::function<QFont()> read, std::function<void(const QFont&)> write);

    // The corners as the settings number them.
    static QStringList cornerTitles();

    // Shows the stored values.
    void refresh();

private:
    QFormLayout* m_form = nullptr;
    std::vector<std::function<void()>> m_refreshers;
};

} // namespace zn
