// MizerShell: what the driver needs from the window around it (the progress panel, the Pause and
// Cancel menu items and the message queue), so that a window, a console front end or a test can
// stand behind it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "OvCode/OvErrorCode.h"

// Progress panel controls and menu commands, numbered as in the panel and menu resources so that
// the shell's widgets and the driver name them alike.
enum MizerControlId : int {
    idcPause = 1007,
    idcCancel = 1008,
    idcFileName = 1013,
    idcFileSize = 1015,
    idcFilesToDate = 1016,
    idcThisFileSaved = 1017,
    idcBatchSaved = 1018,
    idcDateSaved = 1019,
    idcThisFilePercent = 1020,
    idcDatePercent = 1021,
    idcBatchPercent = 1022,
};

enum MizerCommandId : int {
    cmdPause = 40015,
    cmdCancel = 40016,
};

// What became of one file whose name ends in "GIF", for a front end that reports every file.
struct MizerFileOutcome {
    enum Kind {
        smaller,     // rewritten smaller: newSize is its size now
        unchanged,   // not made smaller; newSize equals size
        unreadable,  // could not be opened or measured, or empty (size 0)
        failed,      // the engine or the backup threw error; the file keeps its old content
    };
    Kind kind;
    std::string name;
    std::uint32_t size = 0;
    std::uint32_t newSize = 0;
    std::optional<OvErrorCode> error;
};

class MizerShell {
public:
    virtual ~MizerShell() = default;

    // False until the progress panel has been created; the driver skips every panel write until then.
    virtual bool PanelExists() const = 0;
    virtual void SetPanelText(int control, const std::string& text) = 0;
    virtual void EnablePanelControl(int control, bool enable) = 0;
    // Enabled, or grayed and disabled.
    virtual void SetMenuItemEnabled(int command, bool enable) = 0;

    // Handles every event waiting for the thread (drops, Pause, Cancel, timer ticks) and returns.
    virtual void ProcessPendingEvents() = 0;
    // Ends the event loop with exit code 0 once control returns to it.
    virtual void PostQuit() = 0;

    // Told the outcome of every GIF file of a run; a window shows it through the panel instead.
    virtual void FileDone(const MizerFileOutcome&) {}
};
