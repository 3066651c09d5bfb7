// varivez-cli: the optimization driver without a window, for scripts and servers.
#include <unistd.h>

#include <QCoreApplication>
#include <QSettings>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <variant>

#include "WnAtom/WnPref.h"
#include "app/MizerBrain.h"
#include "app/MizerPaths.h"
#include "app/cli/CliEngine.h"
#include "app/cli/CliOptions.h"
#include "app/cli/CliQueue.h"
#include "app/cli/CliReport.h"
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

unsigned JobCount(const CliOptions& options)
{
    if (options.jobs != 0) return options.jobs;
    return std::max(1u, std::thread::hardware_concurrency());
}

int Run(int argc, char** argv, const CliOptions& options)
{
    QCoreApplication application(argc, argv);
    IgnoreFileSizeLimitSignal();
    ApplySettingsOverride();
    WnPref prefs(VarivezKeyPath());
    CliEngine engine(options.dryRun, options.quality);
    CliReport report(stdout, isatty(STDOUT_FILENO) != 0, options.dryRun);
    CliShell shell(report, engine);
    {
        // The driver saves the totals when it is destroyed, before the summary is printed.
        MizerBrain brain(prefs, engine, shell, LogDirectory());
        const PublishedBrain published(brain);
        brain.KeepRecords(!options.dryRun);
        QueuePaths(brain, options, report);
        const std::vector<std::string> queued = brain.QueuedNames();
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
