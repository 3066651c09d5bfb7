// CliShell: the driver's surroundings without a window. The progress panel becomes the console
// report, the event queue holds only an interrupt from the terminal, and there is no menu.
#pragma once

#include "app/MizerShell.h"

class CliReport;

class CliShell : public MizerShell {
public:
    explicit CliShell(CliReport& report);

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
    void FileDone(const MizerFileOutcome& outcome) override;

private:
    CliReport& report;
};
