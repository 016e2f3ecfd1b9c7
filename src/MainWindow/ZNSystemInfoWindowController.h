#pragma once

#include "MainWindow/ZNSystemInfoMIDIFacts.h"
#include "MainWindow/ZNSystemProfileItem.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QTableWidget;

namespace zn {

class Document;
class UserDefaults;

// Where the system facts come from; tests point it at a folder of their own.
struct ZNSystemInfoSources {
    QString root = QStringLiteral("/"); // prefix of /sys, /proc and /etc
    // Runs a program with arguments (no shell) and answers its output; nothing when it is
    // missing or fails.
    std::function<std::optional<QString>(const QString& program, const QStringList& args)> run;
    // Filled on the main thread before the gathering starts.
    QStringList screens;
    QStringList audioDevices;
};

// Lists facts about the machine and, with a document, the project, for the user to copy into a
// support request. The ticks of what is copied are remembered once a copy succeeded.
class ZNSystemInfoWindowController : public QDialog {
public:
    explicit ZNSystemInfoWindowController(UserDefaults& defaults, QWidget* parent = nullptr);
    ~ZNSystemInfoWindowController() override;

    // The rolls and the latency as the defaults hold them (the latency in microseconds), in ms.
    static ZNSystemInfoMIDIFacts midiFactsFromDefaults(UserDefaults& defaults);
    // The sources of a real machine.
    static ZNSystemInfoSources systemSources();
    // The system group, gathered off the main thread.
    static std::vector<ZNSystemProfileItem> systemItems(const ZNSystemInfoSources& sources, UserDefaults& defaults);
    static std::vector<ZNSystemProfileItem> projectItems(const Document& document, UserDefaults& defaults);

    Document* znDocument() const;
    void setZnDocument(Document* document);
    void setSources(ZNSystemInfoSources sources) { m_sources = std::move(sources); }

    void reloadSystemInfo();
    bool isLoading() const { return m_loading; }
    const std::vector<ZNSystemProfileItem>& profileItems() const { return m_items; }
    // Ticks by group; an empty group means all.
    void setTicks(bool tick, const QStringList& group = {});
    void setTick(const QString& name, bool tick);
    void copySystemInfoToClipboard();
    // The text a copy puts on the clipboard.
    QString pasteboardText() const;
    void saveSelection();

private:
    void showItems();

    UserDefaults& m_defaults;
    QPointer<Document> m_document;
    ZNSystemInfoSources m_sources;
    std::vector<ZNSystemProfileItem> m_items;
    bool m_loading = false;
    quint64 m_generation = 0;
    QTableWidget* m_table = nullptr;
    QLabel* m_loadingLabel = nullptr;
    bool m_filling = false;
};

} // namespace zn
