#include "PreferencesWindow/ZNProjectSettingPreferenceViewController.h"

#include "Common/Utilities/ColorText.h"
#include "Common/ViewUtilities/ZNAlphaColorWell.h"
#include "Document/Document.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Platform/AlertService.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFontDialog>
#include <QFontInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zn {

namespace {

const QString kWatermarkFontKey = QStringLiteral("zn_wtmk_font");

std::optional<QFont> chooseFontWithDialog(const QFont& initial, QWidget* parent)
{
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, initial, parent);
    return ok ? std::optional<QFont>(font) : std::nullopt;
}

// "videoScrollTextFontName" → "Video scroll text font name".
QString titleOfKey(const QString& key)
{
    QString title;
    for (QChar c : key) {
        if (c.isUpper() && !title.isEmpty())
            title += u' ';
        title += title.isEmpty() ? c.toUpper() : c.toLower();
    }
    return title;
}

} // namespace

ZNProjectSettingPreferenceViewController::ZNProjectSettingPreferenceViewController(UserDefaults& defaults,
                                                                                   DocumentLocator locator,
                                                                                   QWidget* parent)
    : ZNPreferenceViewController(std::move(locator), parent), m_defaults(defaults), m_fontChooser(chooseFontWithDialog)
{
    setObjectName(viewIdentifier());
    auto* layout = new QVBoxLayout(this);
    m_noProjectLabel = new QLabel(tr("Open a project to edit its settings."), this);
    layout->addWidget(m_noProjectLabel);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabView"));
    m_tabs->addTab(makeSettingsTab(), tr("Overlays and Editor"));
    m_tabs->addTab(makeFontsTab(), tr("Fonts and Defaults"));
    layout->addWidget(m_tabs, 1);
    reloadFromSetting();
}

QIcon ZNProjectSettingPreferenceViewController::toolbarItemImage() const
{
    return style()->standardIcon(QStyle::SP_FileDialogDetailedView);
}

void ZNProjectSettingPreferenceViewController::viewWillAppear()
{
    reloadFromSetting();
    m_tabs->setFocus();
}

ZNProjectSetting* ZNProjectSettingPreferenceViewController::currentSetting() const
{
    auto* shell = dynamic_cast<ZNShellDocument*>(document());
    ZNProject* project = shell ? shell->document().project() : nullptr;
    return project ? project->currentSetting() : nullptr;
}

QWidget* ZNProjectSettingPreferenceViewController::makeSettingsTab()
{
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* form = new QFormLayout(content);
    // Fonts have their own tab; the rest is edited in place, one control per setting.
    for (const ZNProjectSettingAttributeInfo& info : ZNProjectSetting::attributeTable()) {
        const QString key = QString::fromLatin1(info.name);
        if (key.endsWith(QLatin1String("Font")) || key.endsWith(QLatin1String("FontName")))
            continue;
        QWidget* editor = nullptr;
        switch (info.kind) {
        case ZNSettingKind::Flag: {
            auto* box = new QCheckBox(content);
            connect(box, &QCheckBox::toggled, this, [this, key](bool on) {
                if (ZNProjectSetting* s = currentSetting())
                    s->setValue(key, on);
            });
            m_loaders.push_back([box, key](ZNProjectSetting* s) { box->setChecked(s->value(key).toBool()); });
            editor = box;
            break;
        }
        case ZNSettingKind::Integer: {
            auto* box = new QSpinBox(content);
            box->setRange(-1000000, 1000000);
            connect(box, &QSpinBox::valueChanged, this, [this, key](int v) {
                if (ZNProjectSetting* s = currentSetting())
                    s->setValue(key, qint64(v));
            });
            m_loaders.push_back([box, key](ZNProjectSetting* s) { box->setValue(s->value(key).toInt()); });
            editor = box;
            break;
        }
        case ZNSettingKind::Real:
        case ZNSettingKind::Number: {
            auto* box = new QDoubleSpinBox(content);
            box->setRange(-1000000, 1000000);
            box->setDecimals(3);
            connect(box, &QDoubleSpinBox::valueChanged, this, [this, key](double v) {
                if (ZNProjectSetting* s = currentSetting())
                    s->setValue(key, v);
            });
            m_loaders.push_back([box, key](ZNProjectSetting* s) { box->setValue(s->value(key).toDouble()); });
            editor = box;
            break;
        }
        case ZNSettingKind::Text:
            if (key.contains(QLatin1String("Color"))) {
                auto* well = new ZNAlphaColorWell(content);
                connect(well, &ZNAlphaColorWell::colorChanged, this, [this, key](const QColor& c) {
                    if (ZNProjectSetting* s = currentSetting())
                        s->setValue(key, hexadecimalValueOfAnNSColor(c));
                });
                m_loaders.push_back([well, key](ZNProjectSetting* s) {
                    well->setColor(colorFromHexadecimalValue(s->value(key).toString()));
                });
                editor = well;
            } else {
                auto* field = new QLineEdit(content);
                connect(field, &QLineEdit::editingFinished, this, [this, field, key] {
                    if (ZNProjectSetting* s = currentSetting())
                        s->setValue(key, field->text());
                });
                m_loaders.push_back([field, key](ZNProjectSetting* s) { field->setText(s->value(key).toString()); });
                editor = field;
            }
            break;
        }
        editor->setObjectName(key);
        form->addRow(titleOfKey(key), editor);
    }
    scroll->setWidget(content);
    return scroll;
}

QWidget* ZNProjectSettingPreferenceViewController::makeFontsTab()
{
    auto* tab = new QWidget;
    auto* form = new QFormLayout(tab);
    for (auto [option, title, name] :
         {std::tuple{ScrollingText, tr("Scrolling text font"), "scrollingTextFontButton"},
          std::tuple{TimeCode, tr("Timecode font"), "timeCodeFontButton"},
          std::tuple{Teleprompt, tr("Teleprompter font"), "telepromptFontButton"},
          std::tuple{Watermark, tr("Watermark font"), "watermarkFontButton"}}) {
        auto* button = new QPushButton(tr("Choose…"), tab);
        button->setObjectName(QLatin1String(name));
        connect(button, &QPushButton::clicked, this, [this, option = option] { changeFont(option); });
        form->addRow(title, button);
    }
    auto* reset = new QPushButton(tr("Default scrolling text font"), tab);
    connect(reset, &QPushButton::clicked, this, &ZNProjectSettingPreferenceViewController::resetScrollingTextFont);
    form->addRow(QString(), reset);

    auto* defaults = new QHBoxLayout;
    for (auto [title, message, action] :
         {std::tuple{tr("Factory Settings"), tr("Restore project settings to factory default?"),
                     &ZNProjectSettingPreferenceViewController::restoreToFactoryDefaults},
          std::tuple{tr("Restore Default"), tr("Restore project settings to default?"),
                     &ZNProjectSettingPreferenceViewController::restoreToUserDefaults},
          std::tuple{tr("Save as Default"), tr("Save current project settings as default?"),
                     &ZNProjectSettingPreferenceViewController::storeUserDefaults}}) {
        auto* button = new QPushButton(title, tab);
        connect(button, &QPushButton::clicked, this,
                [this, message = message, action = action] { confirm(message, [this, action] { (this->*action)(); }); });
        defaults->addWidget(button);
    }
    form->addRow(defaults);
    m_lastSaveLabel = new QLabel(tab);
    m_lastSaveLabel->setObjectName(QStringLiteral("lastSaveLabel"));
    form->addRow(m_lastSaveLabel);
    return tab;
}

void ZNProjectSettingPreferenceViewController::reloadFromSetting()
{
    ZNProjectSetting* setting = currentSetting();
    m_noProjectLabel->setVisible(!setting);
    m_tabs->setEnabled(setting);
    if (setting) {
        for (QWidget* w : m_tabs->findChildren<QWidget*>())
            w->blockSignals(true);
        for (const auto& load : m_loaders)
            load(setting);
        for (QWidget* w : m_tabs->findChildren<QWidget*>())
            w->blockSignals(false);
    }
    syncLastSaveLabel();
}

void ZNProjectSettingPreferenceViewController::changeFont(FontOption option)
{
    ZNProjectSetting* setting = currentSetting();
    QFont initial;
    switch (option) {
    case ScrollingText:
        initial = setting ? setting->videoScrollingTextFont() : QFont();
        break;
    case TimeCode:
    case Teleprompt:
        initial = setting ? setting->videoTimeCodeFontAsSystemFont() : QFont();
        break;
    case Watermark: {
        const QString family = m_defaults.stringForKey(kWatermarkFontKey);
        initial = QFont(family.isEmpty() ? QFont().family() : family);
        if (family.isEmpty())
            initial.setBold(true);
        break;
    }
    }
    const std::optional<QFont> chosen = m_fontChooser ? m_fontChooser(initial, this) : std::nullopt;
    if (!chosen)
        return;
    // Only the family is taken: sizes are settings of their own.
    const QString family = chosen->family();
    if (option == Watermark) {
        m_defaults.setString(kWatermarkFontKey, family);
        return;
    }
    if (!setting)
        return;
    switch (option) {
    case ScrollingText:
        setting->setVideoScrollTextFontName(family);
        NotificationCenter::defaultCenter().post(QStringLiteral("rb_font_changed"), nullptr, {{QStringLiteral("font"), family}});
        break;
    case TimeCode: setting->setVideoTimeCodeFont(family); break;
    case Teleprompt: setting->setVideoTelepromptFont(family); break;
    case Watermark: break;
    }
}

void ZNProjectSettingPreferenceViewController::resetScrollingTextFont()
{
    if (ZNProjectSetting* setting = currentSetting()) {
        setting->setVideoScrollTextFontName(std::nullopt);
        NotificationCenter::defaultCenter().post(QStringLiteral("rb_font_changed"));
    }
}

void ZNProjectSettingPreferenceViewController::confirm(const QString& message, std::function<void()> action)
{
    AlertRequest request;
    request.title = message;
    request.message = tr("This action cannot be undone.");
    request.buttons = {tr("Yes"), tr("No")};
    request.style = AlertRequest::Style::Critical;
    QPointer<ZNProjectSettingPreferenceViewController> guard(this);
    AlertService::instance().ask(request, window(), [guard, action = std::move(action)](AlertResponse response) {
        if (!guard || response.button != 0)
            return;
        action();
        guard->syncLastSaveLabel();
        guard->reloadFromSetting();
    });
}

void ZNProjectSettingPreferenceViewController::restoreToFactoryDefaults()
{
    ZNProjectSetting::removeUserSettings();
    if (ZNProjectSetting* setting = currentSetting())
        setting->applySettings();
}

void ZNProjectSettingPreferenceViewController::restoreToUserDefaults()
{
    if (ZNProjectSetting* setting = currentSetting())
        setting->applySettings();
}

void ZNProjectSettingPreferenceViewController::storeUserDefaults()
{
    if (ZNProjectSetting* setting = currentSetting())
        setting->storeUserSettings();
}

void ZNProjectSettingPreferenceViewController::syncLastSaveLabel()
{
    const std::optional<QVariantMap> saved = ZNProjectSetting::userSettings();
    const QDateTime at = saved ? saved->value(QStringLiteral("updatedAt")).toDateTime() : QDateTime();
    m_lastSaveLabel->setText(at.isValid() ? tr("Default saved on %1").arg(QLocale().toString(at, QLocale::ShortFormat))
                                          : tr("No default saved: new projects get the factory settings."));
}

} // namespace zn
