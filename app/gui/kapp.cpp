/*
 * Builds the program in start-up order and tears it down in reverse. KApp makes the preference
 * store and the main window; VarivezSession then wraps the engine so it keeps originals in the
 * window's store, and makes the driver with the window as its shell. RunVarivez queues the
 * arguments and runs the event loop.
 */
#include "app/gui/kapp.h"

#include <QApplication>
#include <QDir>

#include <new>

#include "OvCode/OvErrorCode.h"
#include "WnAtom/WnPref.h"
#include "app/MizerBrain.h"
#include "app/MizerEngine.h"
#include "app/MizerPaths.h"
#include "app/gui/KDialogs.h"
#include "app/gui/killer.h"
#include "app/gui/killer.h"

KApp::KApp(std::string programDirectory) try : prefs(std::make_unique<WnPref>(VarivezKeyPath())),
                                                programDirectory(std::move(programDirectory)),
                                                window(std::make_unique<KillerWindow>(*prefs))
{
    window->show();
} catch (const std::bad_alloc&) {
    throw OV_ERROR(errOutOfMemory);
}

KApp::~KApp() = default;

std::string ExecutableDirectory()
{
    return QFile::encodeName(QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + u'/')).toStdString();
}

// Members are made in declaration order (app, engine, brain), which this needs: the engine takes
// the window's originals, and the driver takes the engine and the window.
VarivezSession::VarivezSession(std::string programDirectory, const EngineFactory& makeEngine)
    : app(std::make_unique<KApp>(std::move(programDirectory))),
      engine(std::make_unique<KKeepingEngine>(makeEngine(), app->Window().Originals())),
      brain(std::make_unique<MizerBrain>(app->Prefs(), *engine, app->Window(),
                                         ResultsLogDirectory(app->ProgramDirectory())))
{
    PublishMizerBrain(brain.get());
}

VarivezSession::~VarivezSession()
{
    // Unpublished before reset, so a handler running during destruction finds no driver.
    PublishMizerBrain(nullptr);
    brain.reset();
}

int RunVarivez(const std::string& programDirectory, const QStringList& names, const EngineFactory& makeEngine)
{
    // Until a session exists, handlers see no driver and do nothing.
    PublishMizerBrain(nullptr);
    // A close request ends the program through the timer, never through the last window closing.
    QApplication::setQuitOnLastWindowClosed(false);
    std::unique_ptr<VarivezSession> session;
    try {
        session = std::make_unique<VarivezSession>(programDirectory, makeEngine);
    } catch (const OvErrorCode&) {
        // The parts made so far are gone with the failed construction.
        RunFatalBox();
        return 1;
    }
    session->App().Window().QueueCommandLine(names);
    QApplication::exec();
    // Returning destroys the session: brain first, then engine, then app.
    return 0;
}
