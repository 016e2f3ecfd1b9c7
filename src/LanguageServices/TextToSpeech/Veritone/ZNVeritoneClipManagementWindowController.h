#pragma once

#include "LanguageServices/TextToSpeech/Veritone/ZNVeritoneClip.h"

#include <QDialog>
#include <QPointer>

#include <memory>
#include <vector>

class QLabel;
class QTableWidget;

namespace zn {

class Document;
class ZNVeritoneTTSService;

// The clips the project's lines have in the chosen voice project, each of which the user may
// delete on the service (the next synthesis run then makes it afresh).
class ZNVeritoneClipManagementWindowController final : public QDialog {
    Q_OBJECT
public:
    ZNVeritoneClipManagementWindowController(std::shared_ptr<ZNVeritoneTTSService> service, Document* document,
                                             QWidget* sheetOwner);
    ~ZNVeritoneClipManagementWindowController() override;

    void reloadClips();
    void forceRefreshClips() { reloadClips(); }
    void deleteClip(int row);
    void closeClipManagementSheet() { done(1); }

    const std::vector<ZNVeritoneClip>& allClips() const { return m_allClips; }
    bool isLoading() const { return m_loading; }
    QTableWidget* clipsTableView() const { return m_table; }

private:
    void refreshTable();

    std::shared_ptr<ZNVeritoneTTSService> m_service;
    QPointer<Document> m_document;
    std::vector<ZNVeritoneClip> m_allClips;
    bool m_loading = false;
    int m_fetches = 0; // the last fetch's answer wins
    QTableWidget* m_table = nullptr;
    QLabel* m_loadingMessage = nullptr;
};

} // namespace zn
