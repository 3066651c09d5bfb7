// KillerWindow: the program's one top-level window. Its client area is exactly the progress panel;
// its menu bar holds the File, Operation and About menus. It owns the batch timer, accepts dropped
// files and folders, and stands behind the driver as its shell (panel writes, menu states, event
// pumping, the end of the event loop).
#pragma once

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

#include "app/MizerShell.h"
#include "app/gui/KResults.h"

class KProgressPanel;
class MizerBrain;
class QAction;
class QTimer;
class WnPref;

// Menu commands and the menu resource, numbered as in the menu resource.
enum KCommandId : int {
    idmMenu = 101,
    cmdExit = 40002,
    cmdAbout = 40009,
    cmdOpenFiles = 40018,
    cmdOpenFolder = 40019,
    cmdOpenLog = 40020,
    cmdClearLog = 40021,
    cmdPreferences = 40023,
    // Beyond the menu resource: the results window.
    cmdResults = 40030,
};

class KillerWindow : public QMainWindow, public MizerShell {
public:
    // The batch timer's period: every tick hands the queue to the driver.
    static constexpr int kBatchTimerMs = 800;

    explicit KillerWindow(WnPref& prefs);

    // Queues the program's arguments, each one whole name, before the event loop starts.
    void QueueCommandLine(const QStringList& names);

    KProgressPanel* Panel() const { return panel; }
    QTimer* BatchTimer() const { return batchTimer; }
    // The originals the session keeps for the results window, and that window (made when first opened).
    KOriginals& Originals() { return originals; }
    KResultsModel& Results() { return results; }
    KResultsWindow* ShowResults();

    // MizerShell
    bool PanelExists() const override;
    void SetPanelText(int control, const std::string& text) override;
    void EnablePanelControl(int control, bool enable) override;
    void SetMenuItemEnabled(int command, bool enable) override;
    void ProcessPendingEvents() override;
    void PostQuit() override;
    void FileDone(const MizerFileOutcome& outcome) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildMenus();
    QAction* AddCommand(QMenu* menu, int id, const QString& text, std::function<void()> action);
    void CenterOnScreen();

    void OpenFiles();
    void OpenFolder();
    void OpenLogFile();
    void ClearLogFile();
    void PauseRun();
    void CancelRun();
    void Tick();
    // Queues one name the user handed over; a name that cannot be queued is reported and skipped.
    void QueueReported(const QString& name, void (MizerBrain::*road)(const char*));

    WnPref& prefs;
    KProgressPanel* panel = nullptr;
    QTimer* batchTimer = nullptr;
    KOriginals originals;
    KResultsModel results;
    // Made when first opened; made again should it have been destroyed.
    QPointer<KResultsWindow> resultsWindow;
};
