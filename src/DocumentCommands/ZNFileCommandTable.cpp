/*
 * Describes the import, export and report commands as data, one row for each. A row joins a
 * command's name to its format or kind, the feature it belongs to, its menu title and details such
 * as file types, error texts or a file name pattern. The three tables share one feature type, so
 * related imports and exports can be tied to the same feature. Rows are constant and shared:
 * callers get references, and two helpers find an import row by its format and split its file
 * types into a list.
 */
#include "DocumentCommands/ZNFileCommandTable.h"

#include <QtGlobal>

namespace zn {

namespace {

using F = ZNImportFormat;
using S = ZNFileFeature;
using U = ZNUndoOff;

} // namespace

// The table is built on the first call and lives until the program ends, so references to its rows
// stay valid. Titles are only marked for translation: the stored text is the source string, to be
// translated under the context zn::ZNFileCommands when shown. It holds a non-ASCII ellipsis, so it
// must not be read as Latin-1. File types, error title and error text may be null, the last two
// only together. The NativeText row has neither command name nor title, so a loop over all rows
// must allow for null there.
const std::vector<ZNImportRow>& znImportRows()
{
    // clang-format off
    static const std::vector<ZNImportRow> rows = {
        {"importText:", F::DelimitedText, S::TabularImport, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Text Script…"),
         "txt text csv tab tsv", true, false, nullptr, U::Never, false, "", nullptr, nullptr, nullptr},
        {"importMSOffice:", F::MSOffice, S::TabularImport, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Excel or Word Script…"),
         "xls doc xlsx docx", false, false, nullptr, U::Never, false, "", nullptr, nullptr, nullptr},
        {"importXML:", F::XML, S::ScriptFormats, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Zarnel XML…"),
         "xml", true, true, "Before_Import_LegacyXMLFile", U::BeforeTask, false, "CLZFEUM", "Import Error",
         QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Failed to import XML file"), nullptr},
        {"importPDFScript:", F::PDF, S::ScriptFormats, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "PDF Script…"),
         "pdf", false, false, "Before_Import_PDFFile", U::BeforeTask, false, "EUFZ", "Import Error",
         QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Failed to import PDF file"), nullptr},
        {"importFDX:", F::FinalDraft, S::ScriptFormats, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Final Draft…"),
         "fdx", false, false, "Before_Import_FDXFile", U::WhenSheetOpens, true, "RCLNEUZ", "Import Error",
         QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Failed to import Final Draft file"), nullptr},
        {"importDetx:", F::Detx, S::ScriptFormats, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Detx…"),
         "detx", false, false, "Before_Import_Detx", U::BeforeTask, true, "RCLNFEUZ", "Import Error",
         QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Failed to import Detx file"), nullptr},
        // The outline shows what came in only once the interface is refreshed (U), here and above.
        {"importSRT:", F::SubRip, S::Subtitles, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "SubRip…"),
         "srt", false, false, nullptr, U::WhenSheetOpens, true, "CLNEVUZ", "Import Error",
         QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Failed to import SubRip file"), nullptr},
        {"importTTAL:", F::TTAL, S::Subtitles, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "TTAL Timed Text…"),
         "clqtt ttal", false, false, nullptr, U::Never, false, "PTEU", "Import Error",
         QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Failed to import timed text file"), nullptr},
        {"importDubBlocks:", F::DubBlocks, S::DubBlocks, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Dub Blocks…"),
         "txt", false, false, nullptr, U::Never, false, "NEU", "Import Error",
         QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Failed to import dub block file"), "import dob blocks!"},
        {"importSubtitleOfXMLFormat:", F::SubtitleXML, S::SubtitleSessions, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "TTML Subtitles…"),
         nullptr, false, false, nullptr, U::Never, true, "CLNEU", nullptr, nullptr, nullptr},
        {"importSubtitleOfSTLFormat:", F::SubtitleSTL, S::SubtitleSessions, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "EBU STL Subtitles…"),
         nullptr, false, false, nullptr, U::Never, true, "CLNEU", nullptr, nullptr, nullptr},
        {"importSyncAndLineFromPSyncOutFile:", F::PSyncWithLines, S::CaptionSync,
         QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Sync and Lines from PSync Out File…"),
         nullptr, false, false, nullptr, U::Never, true, "U", nullptr, nullptr, "Import Sync And Lines from PSync Out file..."},
        {"importSyncFromPSyncOutFile:", F::PSync, S::CaptionSync, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Sync from PSync Out File…"),
         nullptr, false, false, nullptr, U::Never, true, "U", nullptr, nullptr, "Import Sync from PSync Out file..."},
        {"importCharacterInfo:", F::CharacterInfo, S::ScriptFormats, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Character Information…"),
         "csv xlsx xls txt", false, false, "Before_Import_Characters", U::BeforeTask, false, "RCEUZ", "Import Error",
         QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Failed to import character information"), "Import Char Info..."},
        // Reached through the text dispatch only.
        {nullptr, F::NativeText, S::ScriptFormats, nullptr,
         nullptr, false, false, nullptr, U::BeforeTask, false, "CLNZFEU", "Import Error",
         QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Failed to import text file"), nullptr},
    };
    // clang-format on
    return rows;
}

// Looks up by format because file types are ambiguous: txt appears in the rows for delimited text,
// dub blocks and character information. Each format has a single row, so the first match is the
// only one. The reference points into the static table and outlives the call.
const ZNImportRow& znImportRow(ZNImportFormat format)
{
    for (const ZNImportRow& row : znImportRows()) {
        if (row.format == format)
            return row;
    }
    // Reaching this point is undefined behaviour, not an error that can be caught. A new import
    // format therefore needs its row in the table before anything passes it to this function.
    Q_UNREACHABLE();
}

// Gives one entry for each file type, without dots: "xls doc xlsx docx" becomes four strings. The
// result is built anew on each call.
QStringList znImportTypes(const ZNImportRow& row)
{
    // A row with null types, such as the one for TTML subtitles, gives an empty list, so a caller
    // has to handle having no types to filter by. Skipping empty parts means that a doubled space
    // in the table adds no blank type.
    return row.types ? QString::fromLatin1(row.types).split(u' ', Qt::SkipEmptyParts) : QStringList();
}

// Built once on first use like the import table, with titles that are again only marked for
// translation. Each row here has both a command name and a title, so these two need no null test.
// The column after the title is null except for startConformingSession, and the last flag is set
// for exportTTAL alone; code that reads either has to expect the common case as well as the single
// exception.
const std::vector<ZNExportRow>& znExportRows()
{
    using E = ZNExportCommand;
    // clang-format off
    static const std::vector<ZNExportRow> rows = {
        {"exportText:", E::Text, S::ScriptFormats, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Script as Text…"), nullptr, false},
        {"exportCSV:", E::CSV, S::ScriptFormats, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Script as CSV…"), nullptr, false},
        {"exportXLSX:", E::Excel, S::ScriptFormats, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Script as Excel…"), nullptr, false},
        {"exportXML:", E::XML, S::ScriptFormats, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Project as XML…"), nullptr, false},
        {"exportRawScript:", E::RawScript, S::ScriptFormats, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Raw Script…"), nullptr, false},
        {"exportCharacterInfo:", E::CharacterInfo, S::ScriptFormats, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Character Information…"), nullptr, false},
        {"exportProjectData:", E::ProjectData, S::ProjectData, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Project Data…"), nullptr, false},
        {"exportProjectDataForConforming:", E::ProjectDataForConforming, S::ProjectData, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Project Data for Conforming…"), nullptr, false},
        {"exportOoonaScript:", E::Ooona, S::ProjectData, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Script for Ooona…"), nullptr, false},
        {"exportProjectInSelectedLanauges:", E::SelectedLanguages, S::ProjectData, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Languages…"), nullptr, false},
        {"exportSubRip:", E::SubRip, S::SubtitleSessions, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "SubRip…"), nullptr, false},
        {"exportTTAL:", E::TTAL, S::SubtitleSessions, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "TTAL Timed Text…"), nullptr, true},
        {"exportDubBlocks:", E::DubBlocks, S::DubBlocks, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Dub Blocks…"), nullptr, false},
        {"exportTTML:", E::TTML, S::SubtitleSessions, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "TTML…"), nullptr, false},
        {"startAdvancedExport:", E::AdvancedExport, S::ColumnPickedExport, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Chosen Columns…"), nullptr, false},
        {"startConformingSession:", E::Conforming, S::CaptionSync, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Conform to a Change List…"), "Before_Conforming", false},
    };
    // clang-format on
    return rows;
}

// The text with %1 is a file name pattern in the form QString::arg fills in: with "Pilot" the
// first row gives "Pilot Script Report.html". Unlike the titles, the patterns are not marked for
// translation. In the present rows the pattern and the two flags go together: a row with a pattern
// has both flags false, and a row with a null pattern has exactly one of them true. Keep to this
// when adding a report, and test the pattern for null before using it.
const std::vector<ZNReportRow>& znReportRows()
{
    using K = ZNReportKind;
    // clang-format off
    static const std::vector<ZNReportRow> rows = {
        {"generateScriptReport:", K::Script, S::Reports, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Script Report…"), "%1 Script Report.html", false, false},
        {"generateExportScriptReport:", K::ExportScript, S::Reports, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Script Report with Durations…"), "%1 Export Script Report.html", false, false},
        {"generateCharacterScriptReport:", K::CharacterScript, S::Reports, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Character Script Report…"), "%1 Character Script Report.html", false, false},
        {"generateIndividualCharacterScriptReports:", K::IndividualCharacterScripts, S::Reports, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "One Script Report per Character…"), nullptr, true, false},
        {"generateCharacterLineSummaryReport:", K::CharacterLineSummary, S::Reports, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Character Line Summary…"), "%1 Character Line Summary Report.html", false, false},
        {"generateCharacterLineProgressReport:", K::CharacterLineProgress, S::Reports, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Character Line Progress…"), "%1 Character Line Progress Report.html", false, false},
        {"generateADRCueReport:", K::ADRCue, S::Reports, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "ADR Cue Report…"), "%1 ADR Cue Report.html", false, false},
        {"generateLoopCountReport:", K::LoopCount, S::Reports, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Loop Count Report…"), nullptr, false, true},
        {"openAdvancedReportBuilderWindow:", K::ReportBuilder, S::ReportBuilder, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Report Builder…"), nullptr, false, true},
        {"generateSceneCharacterMatrixReport:", K::SceneCharacterMatrix, S::SceneCharacterChart, QT_TRANSLATE_NOOP("zn::ZNFileCommands", "Scene and Character Matrix…"), nullptr, false, true},
    };
    // clang-format on
    return rows;
}

} // namespace zn
