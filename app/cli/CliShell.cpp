#include "app/cli/CliShell.h"

#include <csignal>

#include "app/MizerBrain.h"
#include "app/cli/CliEngine.h"
#include "app/cli/CliReport.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;

extern "C" void NoteInterrupt(int)
{
    interrupted = 1;
}

} // namespace

CliShell::CliShell(CliReport& report, const CliEngine& engine) : report(report), engine(engine) {}

void CliShell::CatchInterrupts()
{
    std::signal(SIGINT, NoteInterrupt);
    std::signal(SIGTERM, NoteInterrupt);
}

void CliShell::SetPanelText(int control, const std::string& text)
{
    if (control == idcFileName) report.FileStarted(text);
}

void CliShell::ProcessPendingEvents()
{
    // An interrupt is the console's Cancel button: the file in hand is finished and logged, the
    // rest of the queue is dropped, and the totals are still saved at the end.
    if (interrupted == 0) return;
    if (MizerBrain* brain = TheMizerBrain()) brain->Cancel();
    report.Cancelled();
}

void CliShell::FileDone(const MizerFileOutcome& outcome)
{
    MizerFileOutcome shown = outcome;
    shown.name = engine.ShownName(outcome.name);
    if (outcome.kind == MizerFileOutcome::unchanged && engine.LastReadError()) {
        shown.kind = MizerFileOutcome::failed;
        shown.error = engine.LastReadError();
    }
    // The engine was not called for a file it could not measure, so it has nothing to say of it.
    const bool engineCalled = outcome.kind != MizerFileOutcome::unreadable;
    report.FileDone(shown, engineCalled ? engine.LastWritten() : std::nullopt, engineCalled ? engine.LastQuality() : std::nullopt);
}
