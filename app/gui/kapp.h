// KApp: the application object (the preference store, the program's folder and the main window),
// and the program's life from start-up to its orderly end.
#pragma once

#include <QStringList>

#include <functional>
#include <memory>
#include <string>

class KillerWindow;
class MizerBrain;
class MizerEngine;
class WnPref;

class KApp {
public:
    // programDirectory ends with a separator. Shows the main window with its panel and timer.
    // Throws errOutOfMemory when any part cannot be made.
    explicit KApp(std::string programDirectory);
    ~KApp();
    KApp(const KApp&) = delete;
    KApp& operator=(const KApp&) = delete;

    WnPref& Prefs() { return *prefs; }
    const std::string& ProgramDirectory() const { return programDirectory; }
    KillerWindow& Window() { return *window; }

private:
    std::unique_ptr<WnPref> prefs;
    std::string programDirectory;
    std::unique_ptr<KillerWindow> window;
};

// The folder of the running executable, with a trailing separator.
std::string ExecutableDirectory();

using EngineFactory = std::function<std::unique_ptr<MizerEngine>()>;

// Everything the program runs on, made in the order of start-up: the application object with its
// window, the engine, and the driver (which shows the totals and is published for the handlers).
// Destroyed in the reverse order, so the driver closes the log and saves the totals first.
class VarivezSession {
public:
    // Throws the OvErrorCode of a part that cannot be made.
    VarivezSession(std::string programDirectory, const EngineFactory& makeEngine);
    ~VarivezSession();
    VarivezSession(const VarivezSession&) = delete;
    VarivezSession& operator=(const VarivezSession&) = delete;

    KApp& App() { return *app; }
    MizerBrain& Brain() { return *brain; }

private:
    std::unique_ptr<KApp> app;
    std::unique_ptr<MizerEngine> engine;
    std::unique_ptr<MizerBrain> brain;
};

// The whole program inside a running QApplication: the application object, the engine and the
// driver (which shows the totals), the given names queued, the event loop, then the driver (log
// closed, totals saved) and the application object destroyed. Returns the exit code: 0, or 1 after
// the "Fatal Error" box when start-up failed.
int RunVarivez(const std::string& programDirectory, const QStringList& names, const EngineFactory& makeEngine);
