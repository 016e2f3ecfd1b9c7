#pragma once

#include "PreferencesWindow/ZNPreferenceViewController.h"

#include <QFont>

#include <functional>
#include <optional>
#include <vector>

class QFormLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

namespace zn {

class UserDefaults;
class ZNAlphaColorWell;
class ZNDefaultsBinding;
class ZNProject;
class ZNProjectSetting;

// The "Project" pane: the settings of the current project (overlays, editor), its fonts, the
// application-wide overlay colours, and the project settings saved as the user's default.
class ZNProjectSettingPreferenceViewController : public ZNPreferenceViewController {
    Q_OBJECT
public:
    enum FontOption { ScrollingText = 0, TimeCode = 1, Teleprompt = 2, Watermark = 3 };
    enum class PaneTab { Text, Cue, Progress, Teleprompt, Mask, Information, Editor };
    // Chooses a font starting from the given one; nothing when the user cancels.
    using FontChooser = std::function<std::optional<QFont>(const QFont& initial, QWidget* parent)>;

    ZNProjectSettingPreferenceViewController(UserDefaults& defaults, DocumentLocator locator,
                                             QWidget* parent = nullptr);

    QString viewIdentifier() const override { return QStringLiteral("ProjectPreferences"); }
    QString toolbarItemLabel() const override { return tr("Project"); }
    QIcon toolbarItemImage() const override;
    void viewWillAppear() override;

    // The settings of the current document's project; none without a project.
    ZNProjectSetting* currentSetting() const;
    // Where the settings come from instead of the current document (tests, tools).
    void setSettingLocator(std::function<ZNProjectSetting*()> locator) { m_settingLocator = std::move(locator); }
    // The entries of a mode setting's choice, in value order; empty for other settings.
    static QStringList choicesForSetting(const QString& key);
    // The settings the pane edits in place, in the order shown, and the title each is shown with.
    static QStringList settingKeys();
    static QString settingTitle(const QString& key);
    void setFontChooser(FontChooser chooser) { m_fontChooser = std::move(chooser); }

    // Opens the font chooser for one of the fonts and stores what is chosen.
    void changeFont(FontOption option);
    void resetScrollingTextFont();
    void restoreToFactoryDefaults();
    void restoreToUserDefaults();
    void storeUserDefaults();
    void syncLastSaveLabel();
    // "Background color" while the band's text takes the characters' colours, else "Font color".
    void syncScrollingTextColourLabel();
    QString scrollingTextColourLabelTitle() const { return m_scrollingTextColourLabelTitle; }
    // Write the project's characters' colours to a new table file, or read them from one; either
    // way the project then uses that file.
    void newColourTable();
    void openColourTable();
    // Every control shows the current project's value.
    void reloadFromSetting();

private:
    static QString paneTabTitle(PaneTab tab);
    QWidget* makeSettingsTab(PaneTab tab);
    QWidget* settingControl(const QString& key, QWidget* parent);
    void storeSetting(const QString& key, const QVariant& value);
    void addExtraControls(PaneTab tab, QWidget* content, QVBoxLayout* column);
    QHBoxLayout* makeDefaultsRow();
    QPushButton* fontButton(FontOption option, const char* name, QWidget* parent);
    ZNAlphaColorWell* defaultsColourWell(const QString& key, QWidget* parent);
    void addWatermarkControls(std::pair<QGroupBox*, QFormLayout*> group);
    static QColor defaultsColourFallback(const QString& key);
    void useColourTable(const QString& path, const std::function<bool(ZNProject&, const QString&)>& transfer);
    void confirm(const QString& message, std::function<void()> action);

    UserDefaults& m_defaults;
    // The application-wide settings the pane shows (colours, the watermark).
    ZNDefaultsBinding* m_binding;
    FontChooser m_fontChooser;
    std::function<ZNProjectSetting*()> m_settingLocator;
    QTabWidget* m_tabs = nullptr;
    QLabel* m_lastSaveLabel = nullptr;
    QLabel* m_noProjectLabel = nullptr;
    std::vector<std::function<void(ZNProjectSetting*)>> m_loaders;
    QLabel* m_scrollingTextColourLabel = nullptr;
    QString m_scrollingTextColourLabelTitle;
    QLabel* m_colourTablePath = nullptr;
};

} // namespace zn
