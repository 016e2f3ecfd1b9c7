#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>
#include <optional>

class QWidget;

namespace zn {

class ZNWaveForm;

// What the project model needs of the document that shows a project. The document sets itself
// as the project's document when it takes the project; the project holds it weakly.
class ZNProjectDocument {
public:
    ZNProjectDocument();
    virtual ~ZNProjectDocument();
    ZNProjectDocument(const ZNProjectDocument&) = delete;
    ZNProjectDocument& operator=(const ZNProjectDocument&) = delete;

    // The per-project configuration (kept beside the project file, not in it).
    virtual QVariant projectConfigurationForKey(const QString& key) const = 0;
    // Stores the value (an invalid QVariant removes the key) and writes the configuration at once.
    virtual void setProjectConfiguration(const QVariant& value, const QString& key) = 0;
    // The uuid under "pinned_char_uid" while a live character of the document has exactly it.
    virtual std::optional<QString> pinnedCharacterUUIDIfExists() const = 0;
    virtual bool isHighPerformanceModeEnabled() const = 0;
    virtual void setHighPerformanceModeEnabled(bool on) = 0;
    virtual void setUsingLiveFeed(bool on) = 0;
    // A cloud project's streamed media is what plays.
    virtual bool usingRemoteMediaFile() const = 0;
    // The streamed media's waveform, when there is streamed media.
    virtual ZNWaveForm* remoteMediaWaveForm() = 0;
    // The window on which alert sheets about the project are shown.
    virtual QWidget* windowForSheet() const = 0;
    // A model change the undo manager does not see (a language edit) still makes the document dirty.
    virtual void noteChange() { }
    // Where the document is saved; empty while it never was. Media files are found relative to it.
    virtual QUrl fileURL() const { return {}; }
    // Where its autosaved contents are, when it shows them instead of its file.
    virtual QUrl autosavedContentsFileURL() const { return {}; }
    // The sender of the notifications the model posts "with the document as object".
    virtual const void* notificationObject() const { return this; }

    // Expires when the document object goes.
    std::weak_ptr<void> lifetime() const { return m_lifetime; }

private:
    std::shared_ptr<int> m_lifetime;
};

} // namespace zn
