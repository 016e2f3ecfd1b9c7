#pragma once

#include "PreferencesWindow/ZNPreferenceViewController.h"

#include <QFont>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QTabWidget;

namespace zn {

class UserDefaults;
class ZNProjectSetting;

// The "Project" pane: the settings of the current project (overlays, editor), its fonts, the
// application-wide overlay colours, and the project settings saved as the user's default.
class ZNProjectSettingPreferenceViewController : public ZNPreferenceViewController {
    Q_OBJECT
public:
    enum FontOption { ScrollingText = 0, TimeCode = 1, Teleprompt = 2, Watermark = 3 };
    // Chooses a font starting from the given one; nothing when the user cancels.
    using FontChooser = std::function<std::optional<QFont>(const QFont& initial, QWidget* parent)>;

    ZNProjectSettingPreferenceViewController(UserDefaults& defaults, DocumentLocator locator, QWidget* parent = nullptr);

    QString viewIdentifier() const override { return QStringLiteral("ProjectPreferences"); }
    QString toolbarItemLabel() const override { return tr("Project"); }
    QIcon toolbarItemImage() const override;
    void viewWillAppear() override;

    // The settings of the current document's project; none without a project.
    ZNProjectSetting* currentSetting() const;
    void setFontChooser(FontChooser chooser) { m_fontChooser = std::move(chooser); }

    // Opens the font chooser for one of the fonts and stores what is chosen.
    void changeFont(FontOption option);
    void resetScrollingTextFont();
    void restoreToFactoryDefaults();
    void restoreToUserDefaults();
    void storeUserDefaults();
    void syncLastSaveLabel();
    // Every control shows the current project's value.
    void reloadFromSetting();

private:
    QWidget* makeSettingsTab();
    QWidget* makeFontsTab();
    void confirm(const QString& message, std::function<void()> action);

    UserDefaults& m_defaults;
    FontChooser m_fontChooser;
    QTabWidget* m_tabs = nullptr;
    QLabel* m_lastSaveLabel = nullptr;
    QLabel* m_noProjectLabel = nullptr;
    std::vector<std::function<void(ZNProjectSetting*)>> m_loaders;
};

} // namespace zn
