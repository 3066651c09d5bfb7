// varivez-cli: the optimization driver without a window, for scripts and servers.
#include <unistd.h>

#include <QCoreApplication>
#include <QSettings>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "WnAtom/WnPref.h"
#include "app/MizerBrain.h"
#include "app/MizerPaths.h"
#include "app/PrintableName.h"
#include "app/cli/CliEngine.h"
#include "app/cli/CliOptions.h"
#include "app/cli/CliOutput.h"
#include "app/cli/CliQueue.h"
#include "app/cli/CliReport.h"
#include "app/cli/CliScratch.h"
#include "app/cli/CliShell.h"

namespace {

// Tests and trial setups keep the preferences and totals away from the real store.
void ApplySettingsOverride()
{
    const char* folder = std::getenv("VARIVEZ_SETTINGS_DIR");
    if (folder == nullptr || *folder == '\0') return;
    for (const auto& [scope, name] : {std::pair{QSettings::SystemScope, "/system"}, std::pair{QSettings::UserScope, "/user"}}) {
        const QString path = QString::fromLocal8Bit(folder) + QString::fromLatin1(name);
        QSettings::setPath(QSettings::NativeFormat, scope, path);
        QSettings::setPath(QSettings::IniFormat, scope, path);
    }
}

std::string LogDirectory()
{
    const char* folder = std::getenv("VARIVEZ_LOG_DIR");
    if (folder != nullptr && *folder != '\0') return (std::filesystem::path(folder) / "").string();
    return ResultsLogDirectory((QCoreApplication::applicationDirPath() + u'/').toStdString());
}

// Publishes the driver for the engine and MakeBackup while it exists.
class PublishedBrain {
public:
    explicit PublishedBrain(MizerBrain& brain) { PublishMizerBrain(&brain); }
    ~PublishedBrain() { PublishMizerBrain(nullptr); }
    PublishedBrain(const PublishedBrain&) = delete;
    PublishedBrain& operator=(const PublishedBrain&) = delete;
};

CliReportStyle ReportStyle(const CliOptions& options)
{
    if (options.json) return CliReportStyle::json;
    return options.quiet ? CliReportStyle::quiet : CliReportStyle::text;
}

unsigned JobCount(const CliOptions& options)
{
    if (options.jobs != 0) return options.jobs;
    return std::max(1u, std::thread::hardware_concurrency());
}

// The GIF stream on standard input becomes a file of the scratch folder, worked on like any other
// and reported as "-".
void QueueStandardInput(MizerBrain& brain, const CliOptions& options, const CliScratch& scratch, CliOutput& output,
                        CliReport& report)
{
    try {
        const std::string name = scratch.Keep(stdin, "stdin.gif");
        brain.AddFile(name.c_str());
        output.Assign(name, options.output.empty() ? kStandardStream : options.output, kStandardStream);
    } catch (const OvErrorCode&) {
        report.PathNotQueued(kStandardStream, "could not be read into a temporary file");
    }
}

void QueueInputs(MizerBrain& brain, const CliOptions& options, CliReport& report, CliOutput& output,
                 const std::optional<CliScratch>& scratch)
{
    if (scratch) {
        QueueStandardInput(brain, options, *scratch, output, report);
    } else {
        QueuePaths(brain, options, report, options.WritesElsewhere() ? &output : nullptr);
    }
}

int Run(int argc, char** argv, const CliOptions& options)
{
    QCoreApplication application(argc, argv);
    IgnoreFileSizeLimitSignal();
    ApplySettingsOverride();
    WnPref prefs(VarivezKeyPath());
    // Standard input is kept in a file of its own for the run.
    std::optional<CliScratch> scratch;
    if (options.ReadsStandardInput()) scratch.emplace();
    CliOutput output(options.force);
    CliEngine engine(options.dryRun, options.quality, options.WritesElsewhere() ? &output : nullptr);
    if (options.best) engine.UseCoding(OvLZWCoding::best);
    if (options.lossless) engine.UseLosslessPass();
    // Where the results stream out, the report keeps out of their way; a pipe has no use for a bar.
    std::FILE* const reportStream = options.WritesStandardOutput() ? stderr : stdout;
    CliReport report(reportStream, !options.ReadsStandardInput() && isatty(fileno(reportStream)) != 0, options.dryRun,
                     ReportStyle(options));
    CliShell shell(report, engine);
    {
        // The driver saves the totals when it is destroyed, before the summary is printed.
        MizerBrain brain(prefs, engine, shell, LogDirectory());
        const PublishedBrain published(brain);
        brain.KeepRecords(!options.dryRun);
        QueueInputs(brain, options, report, output, scratch);
        const std::vector<std::string> queued = brain.QueuedNames();
        if (!options.output.empty() && queued.size() > 1) {
            std::fprintf(stderr, "varivez-cli: %s: option '--output' takes one input file; use '--output-dir' for several\n",
                         PrintableName(options.paths.front()).c_str());
            return 2;
        }
        report.Start(CountGIFNames(queued));
        engine.WorkAhead(JobCount(options), queued, prefs);
        CliShell::CatchInterrupts();
        brain.RunBatch();
    }
    report.PrintSummary();
    return report.ExitStatus();
}

} // namespace

int main(int argc, char** argv)
{
    const auto parsed = ParseCliOptions(argc, argv);
    if (const auto* error = std::get_if<CliUsageError>(&parsed)) {
        std::fprintf(stderr, "varivez-cli: %s\nTry 'varivez-cli --help' for more information.\n", error->message.c_str());
        return 2;
    }
    const CliOptions& options = std::get<CliOptions>(parsed);
    if (options.help) {
        std::fputs(CliUsageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s\n", kCliVersionText);
        return 0;
    }
    return Run(argc, argv, options);
}
