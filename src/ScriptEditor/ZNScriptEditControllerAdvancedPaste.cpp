/*
 * Runs a text paste through a sheet where the user sees the text and picks how it is split, in
 * which language it goes and whether it replaces rows. Opening the sheet and pasting are separate
 * steps: the sheet and its host are made once, kept in members and prepared again at each opening,
 * and the paste starts from the sheet's finished signal. It then works from what the sheet holds,
 * hands the splitting choices to the shared paste helper, and resets that helper before the
 * changes are shown and the new lines selected.
 */
#include "ScriptEditor/ZNScriptEditController.h"

#include "Document/Document.h"
#include "Document/ZNDocumentSheets.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNScene.h"
#include "ScriptEditor/Paste/ZNAdvancedPasteWindowController.h"
#include "ScriptEditor/Paste/ZNStringPasteHelper.h"
#include "ScriptEditor/ZNScriptEditSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace zn {

using namespace scriptedit;

// What the sheet reads of this controller while it previews the paste.
namespace {

class AdvancedPasteHost final : public ZNAdvancedPasteHost {
public:
    explicit AdvancedPasteHost(ZNScriptEditController& controller) : m_controller(controller) { }

    ZNScene* currentScene() const override { return m_controller.currentScene(); }
    double currentTime() const override { return m_controller.timeline().currentTime(); }
    bool shouldAutomaticAlignNewLineWithAudioBlock() const override
    {
        return m_controller.shouldAutomaticAlignNewLineWithAudioBlock();
    }

private:
    ZNScriptEditController& m_controller;
};

} // namespace

bool ZNScriptEditController::canDoAdvancedPaste()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    // canPaste also accepts copied lines that carry no text, so text is asked for separately here.
    return data && data->hasText() && canPaste();
}

void ZNScriptEditController::advancedPaste()
{
    if (!currentScene()) {
        m_document.sheets().showAlertMessageInformativeMessage(
            tr("Cannot paste"),
            tr("Zarnel cannot perform paste without selecting a scene. Please select a scene first."));
        return;
    }
    if (!m_advancedPasteHost)
        m_advancedPasteHost = std::make_shared<AdvancedPasteHost>(*this);
    // The signal is connected only when the sheet is made. Connecting at each opening would run
    // the paste once for every time the sheet had been opened.
    if (!m_advancedPasteSheet) {
        m_advancedPasteSheet = new ZNAdvancedPasteWindowController(m_document.windowForSheet());
        connect(m_advancedPasteSheet.data(), &QDialog::finished, this, [this](int code) {
            if (code == 1)
                pasteWithAdvancedPasteSheetChoices();
        });
    }
    m_advancedPasteSheet->prepareWithScriptEditController(m_advancedPasteHost.get());
    m_advancedPasteSheet->open();
}

ZNAdvancedPasteWindowController* ZNScriptEditController::advancedPasteSheetController() const
{
    return m_advancedPasteSheet.data();
}

void ZNScriptEditController::pasteWithAdvancedPasteSheetChoices()
{
    const ZNAdvancedPasteWindowController& sheet = *m_advancedPasteSheet;
    std::vector<ZNFilmedLine*> pasted;
    {
        // The sheet's answer comes after the menu command's step has closed.
        UndoGroup group(context(), tr("Advanced Paste"));
        m_stringPasteHelper->prepareWithSentenceSplit(
            sheet.shouldSplitSentences(),
            sheet.shouldExtractOnScreenNotes() ? sheet.noteStringDetectorGroup() : nullptr);
        // The text previewed, not what the clipboard may hold by now.
        const QString& text = sheet.pastedText();
        ZNScene* scene = sheet.currentScene();
        // The scene can be deleted between the preview and this call, so it is tested again before
        // use.
        if (!text.isEmpty() && scene && !scene->isDeleted()) {
            if (sheet.replacingMode())
                pasted = replaceFromString(text, sheet.selectedLanguage(), scene, int(sheet.pastingRow()));
            else
                pasted = pasteFromString(text, sheet.selectedLanguage());
        }
        // The helper is shared with the ordinary paste, which must not inherit the sheet's
        // splitting choices.
        m_stringPasteHelper->reset();
    }
    updateChangesToAllUI();
    if (!pasted.empty())
        selectScriptNodes(std::vector<ManagedObject*>(pasted.begin(), pasted.end()));
}

} // namespace zn
