#pragma once

#include "CharacterEditor/ZNBasicCharacterSelectionSheetWindowController.h"
#include "MainWindow/ZNDocumentExtensions.h"
#include "Platform/ObjectGraph/ObjectId.h"
#include "MainWindow/ZNMainWindowDocument.h"
#include "ScriptFormats/ZNScriptFormatSheets.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

namespace zn {

class UserDefaults;
class ZNShellDocument;

// The sound half of the export for sync analysis, from the subsystem that writes sound: given
// the path for the audio file once the script text is written. Registered as a document
// extension under kZNSyncAnalysisAudioExtension; without one only the text is written.
class ZNSyncAnalysisAudioExport {
public:
    virtual ~ZNSyncAnalysisAudioExport() = default;
    virtual void exportAudioForAnalysisTo(const QString& path) = 0;
    // Asks for the sound's format before the folder is chosen; `then` runs once it is chosen,
    // never after a cancel.
    virtual void chooseAudioFormat(std::function<void()> then) { then(); }
};
inline constexpr const char* kZNSyncAnalysisAudioExtension = "syncAnalysisAudio";

// The project document's script exports for the formats of this library.
class ZNScriptFormatCommands : public ZNDocumentExtension, public ZNMainWindowScriptFormats {
public:
    // defaults: the standard user defaults when null.
    explicit ZNScriptFormatCommands(ZNShellDocument& document, UserDefaults* defaults = nullptr);
    ~ZNScriptFormatCommands() override;

    void exportScript(ZNScriptExportKind kind) override;

    void exportScriptToURL(ZNScriptExportKind kind, const QString& path);
    // Writes "<project>_text.txt" into the folder, then hands "<project>_audio.m4a" on.
    void exportForSyncAnalysisTo(const QString& folder);

    // Shows a written file in the desktop's file manager; tests put their own.
    using FileRevealer = std::function<void(const QString&)>;
    static void setFileRevealer(FileRevealer revealer);

    // Kept for the document's later imports and exports.
    ZNCharacterInfoExportFormatSelectWindowController* characterFormatSheet() const { return m_characterSheet; }
    // The character choice of the text, CSV and Excel exports while it is open.
    ZNBasicCharacterSelectionSheetWindowController* characterChoiceSheet() const { return m_characterChoice; }
    // The characters chosen for the export under way (empty before a choice and after the export).
    const std::vector<ObjectId>& exportingCharacters() const { return m_exportingCharacters; }

    static void registerMaker();

private:
    // Window-modal on the document; confirmed runs after a confirmation.
    void openSheet(QDialog* sheet, std::function<void()> confirmed);
    void startCharacterInfoExport();
    void exportCharacterInfoTo(const QString& format, const QString& path);
    void exportRawScriptTo(const QString& path);
    // Text, CSV and Excel exports: the characters to write, then the save panel.
    void chooseCharactersForExport(ZNScriptExportKind kind);
    void showExportSavePanel(ZNScriptExportKind kind);

    QPointer<ZNShellDocument> m_document;
    UserDefaults& m_defaults;
    QPointer<ZNCharacterInfoExportFormatSelectWindowController> m_characterSheet;
    QPointer<ZNBasicCharacterSelectionSheetWindowController> m_characterChoice;
    std::vector<ObjectId> m_exportingCharacters;
};

} // namespace zn
