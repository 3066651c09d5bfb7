// CliShell: the driver's surroundings without a window. The progress panel becomes the console
// report, the event queue holds only an interrupt from the terminal, and there is no menu.
#pragma once

#include "app/MizerShell.h"

class CliEngine;
class CliReport;

class CliShell : public MizerShell {
public:
    CliShell(CliReport& report, const CliEngine& engine);

    // Ctrl+C (SIGINT) or SIGTERM from now on asks the driver to cancel after the current file.
    static void CatchInterrupts();

    // The report stands in for the panel, so the driver hands it the name of every file it starts.
    bool PanelExists() const override { return true; }
    void SetPanelText(int control, const std::string& text) override;
    void EnablePanelControl(int, bool) override {}
    void SetMenuItemEnabled(int, bool) override {}
    void ProcessPendingEvents() override;
    // The run is driven to its end directly, not by an event loop, so there is nothing to end.
    void PostQuit() override {}
    // A file the engine left alone because it could not read it is reported as left alone with
    // the reading error; to the driver (log, totals) it stays an unchanged file, as in the window.
    // A file written elsewhere is reported under the name the user gave, with where its bytes went.
    void FileDone(const MizerFileOutcome& outcome) override;

private:
    CliReport& report;
    const CliEngine& engine;
};
