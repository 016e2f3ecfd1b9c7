#pragma once

#include <QStringList>

#include <vector>

namespace zn {

// The subsystem a file command needs; its command is disabled while that subsystem is absent.
enum class ZNFileFeature {
    ScriptFormats, // native text and XML, Final Draft, Detx, PDF, character tables, Word, Excel
    TabularImport, // delimited text and office documents through the import sheet
    ProjectData, // the project data exports
    Subtitles, // SubRip and timed-text JSON in
    SubtitleSessions, // TTML and EBU STL in; SubRip, timed-text JSON and TTML out
    DubBlocks, // dub block scripts in and out
    CaptionSync, // PSync out files and conforming
    Reports, // the fixed reports and the loop count report
    ReportBuilder, // the column report
    SceneCharacterChart, // the scene-by-character chart
    ColumnPickedExport, // the script out with chosen columns
};

enum class ZNImportFormat {
    PDF,
    Detx,
    FinalDraft,
    XML,
    SubRip,
    NativeText,
    DelimitedText,
    MSOffice,
    TTAL,
    DubBlocks,
    CharacterInfo,
    PSyncWithLines,
    PSync,
    SubtitleXML,
    SubtitleSTL,
};

// When an import stops recording undo: the snapshot taken before it is the way back.
enum class ZNUndoOff {
    Never,
    WhenSheetOpens, // and on again when the sheet is cancelled
    BeforeTask,
};

// The refresh steps after an import, each a letter, run in the row's order:
// R characters reloaded, C character colours, L every scene gets the project's languages,
// N line numbering, F the format's own step, E the language and character order notifications,
// U the interface refreshed, Z undo recorded again, V the visible text reloaded, P pending
// changes processed, T the timecode option reloaded, M media files checked a moment later.
struct ZNImportRow {
    const char* action; // the menu command; null for a format reached only through another
    ZNImportFormat format;
    ZNFileFeature feature;
    const char* title; // the menu item's
    const char* types; // the open panel's extensions, space-separated; null: no panel here
    bool otherTypes; // the panel takes files of other types too
    bool newOpenOffAroundPanel; // New and Open disabled while the panel is up
    const char* snapshot; // taken before the import changes anything; null: none
    ZNUndoOff undoOff;
    bool startNextTurn; // the task starts on the turn after the sheet's answer
    const char* successSteps;
    const char* failureTitle; // null: the error presented as it is
    const char* fallbackText; // shown when the task fails without saying why
    const char* log; // logged when the command starts; null: nothing
};

enum class ZNExportCommand {
    XML,
    Text,
    CSV,
    Excel,
    RawScript,
    CharacterInfo,
    ProjectData,
    ProjectDataForConforming,
    Ooona,
    SelectedLanguages,
    SubRip,
    TTAL,
    DubBlocks,
    TTML,
    AdvancedExport,
    Conforming,
};

struct ZNExportRow {
    const char* action;
    ZNExportCommand command;
    ZNFileFeature feature;
    const char* title;
    const char* snapshot; // taken before the export starts; null: none
    bool newOpenOff; // New and Open disabled until the export says it ended
};

enum class ZNReportKind {
    Base, // the report a request without a task makes
    ADRCue,
    CharacterLineProgress,
    CharacterLineSummary,
    CharacterScript,
    IndividualCharacterScripts,
    ExportScript,
    Script,
    LoopCount,
    ReportBuilder,
    SceneCharacterMatrix,
};

struct ZNReportRow {
    const char* action;
    ZNReportKind kind;
    ZNFileFeature feature;
    const char* title;
    const char* proposedName; // "%1 Script Report.html"; null: a folder, or a sheet of its own
    bool folder; // an open panel for one folder instead of a save panel
    bool sheet; // the feature's own sheet on the document window
};

const std::vector<ZNImportRow>& znImportRows();
const std::vector<ZNExportRow>& znExportRows();
const std::vector<ZNReportRow>& znReportRows();
const ZNImportRow& znImportRow(ZNImportFormat format);
// The extensions of a row's panel.
QStringList znImportTypes(const ZNImportRow& row);

} // namespace zn
