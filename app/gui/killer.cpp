#include "app/gui/killer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLayout>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include "OvCode/OvErrorCode.h"
#include "app/MizerBrain.h"
#include "app/gui/KDialogs.h"
#include "app/gui/KProgressPanel.h"

namespace {

// Handlers are the outermost frames of the event loop: an error that reaches one ends the loop in
// order (the driver and the application object are then destroyed as at a normal end), since it must
// not unwind through the event loop itself.
void EndLoopOnError(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const OvErrorCode&) {
        QCoreApplication::exit(0);
    }
}

// Driver calls from handlers: nothing happens before the driver exists or after it is gone.
void WithBrain(const std::function<void(MizerBrain&)>& call)
{
    if (MizerBrain* brain = TheMizerBrain()) call(*brain);
}

// Names reach the driver in the file system's own encoding.
std::string LocalName(const QString& name)
{
    return QFile::encodeName(name).toStdString();
}

QString FolderWithSeparator(const QString& folder)
{
    const QString native = QDir::toNativeSeparators(folder);
    return native.endsWith(QDir::separator()) ? native : native + QDir::separator();
}

QStringList LocalFiles(const QMimeData* data)
{
    QStringList names;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) names.append(QDir::toNativeSeparators(url.toLocalFile()));
    }
    return names;
}

} // namespace

KillerWindow::KillerWindow(WnPref& prefs) : prefs(prefs)
{
    setWindowTitle(QStringLiteral("Varivez 1.5"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/varivez.png")));
    // A fixed-size window: no maximize box, no resizing border.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setAcceptDrops(true);
    BuildMenus();

    auto* inner = new QWidget(this);
    inner->setObjectName(QStringLiteral("MAINAPPWINDOW"));
    batchTimer = new QTimer(this);
    connect(batchTimer, &QTimer::timeout, this, [this] { EndLoopOnError([this] { Tick(); }); });
    batchTimer->start(kBatchTimerMs);
    panel = new KProgressPanel(inner, [this] { PauseRun(); }, [this] { CancelRun(); });
    panel->move(0, 0);
    inner->setFixedSize(panel->size());
    setCentralWidget(inner);
    // The window's size follows the panel and the menu bar alone; the user cannot change it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    CenterOnScreen();
}

void KillerWindow::BuildMenus()
{
    menuBar()->setObjectName(ControlName(idmMenu));
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* open = AddCommand(file, cmdOpenFiles, QStringLiteral("&Open File(s)...\tCtrl+O"), [this] { OpenFiles(); });
    // The accelerator: Ctrl+O opens the same dialog while the window is active.
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    AddCommand(file, cmdOpenFolder, QStringLiteral("Open Folder..."), [this] { OpenFolder(); });
    file->addSeparator();
    AddCommand(file, cmdOpenLog, QStringLiteral("Open Log File..."), [this] { OpenLogFile(); });
    AddCommand(file, cmdClearLog, QStringLiteral("Clear Log File"), [this] { ClearLogFile(); });
    file->addSeparator();
    AddCommand(file, cmdPreferences, QStringLiteral("Preferences..."), [this] { RunPreferencesDialog(prefs, this); });
    file->addSeparator();
    // Exit posts a close request, so it takes the same orderly road as the window's close button.
    AddCommand(file, cmdExit, QStringLiteral("E&xit"),
               [this] { QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection); });

    QMenu* operation = menuBar()->addMenu(QStringLiteral("&Operation"));
    AddCommand(operation, cmdPause, QStringLiteral("&Pause"), [this] { PauseRun(); })->setEnabled(false);
    AddCommand(operation, cmdCancel, QStringLiteral("&Cancel"), [this] { CancelRun(); })->setEnabled(false);
    AddCommand(operation, cmdResults, QStringLiteral("&Results...\tCtrl+R"), [this] { ShowResults(); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));

    QMenu* about = menuBar()->addMenu(QStringLiteral("&About"));
    AddCommand(about, cmdAbout, QStringLiteral("&Varivez 1.5..."), [this] { RunAboutBox(this); });
}

QAction* KillerWindow::AddCommand(QMenu* menu, int id, const QString& text, std::function<void()> action)
{
    QAction* command = menu->addAction(text);
    command->setObjectName(ControlName(id));
    connect(command, &QAction::triggered, this, [action = std::move(action)] { EndLoopOnError(action); });
    return command;
}

void KillerWindow::CenterOnScreen()
{
    const QRect screenArea = screen()->geometry();
    move(screenArea.x() + screenArea.width() / 2 - width() / 2, screenArea.y() + screenArea.height() / 2 - height() / 2);
}

KResultsWindow* KillerWindow::ShowResults()
{
    if (resultsWindow == nullptr) resultsWindow = new KResultsWindow(results, originals, this);
    resultsWindow->show();
    resultsWindow->raise();
    resultsWindow->activateWindow();
    return resultsWindow;
}

void KillerWindow::FileDone(const MizerFileOutcome& outcome)
{
    results.Add({outcome, originals.OriginalOf(outcome.name), originals.IsBackup(outcome.name), false});
}

void KillerWindow::QueueCommandLine(const QStringList& names)
{
    // Before the event loop no handler catches an error: an argument that cannot be queued is
    // reported like a dropped one, and the others are still queued.
    for (const QString& name : names) {
        if (name.isEmpty()) continue;
        QueueReported(name, &MizerBrain::AddCommandLineName);
    }
}

void KillerWindow::QueueReported(const QString& name, void (MizerBrain::*road)(const char*))
{
    MizerBrain* brain = TheMizerBrain();
    if (brain == nullptr) return;
    try {
        (brain->*road)(LocalName(name).c_str());
    } catch (const OvErrorCode&) {
        RunMessageDialog(this, QStringLiteral("Out of Availible Memory"), name);
    }
}

void KillerWindow::OpenFiles()
{
    // Letter case of the extension does not matter, as on the systems GIF files come from.
    const QStringList names = QFileDialog::getOpenFileNames(this, QString(), QString(),
                                                            QStringLiteral("GIF files (*.[gG][iI][fF])"));
    for (const QString& name : names) {
        QueueReported(QDir::toNativeSeparators(name), &MizerBrain::AddFile);
    }
}

void KillerWindow::OpenFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Choose a Folder To Optimize"));
    if (folder.isEmpty()) return;
    const std::string local = LocalName(FolderWithSeparator(folder));
    WithBrain([&](MizerBrain& brain) { brain.AddFolder(local.c_str()); });
}

void KillerWindow::OpenLogFile()
{
    // A missing log or a failing request shows no message.
    WithBrain([](MizerBrain& brain) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(brain.LogPath().c_str())));
    });
}

void KillerWindow::ClearLogFile()
{
    WithBrain([](MizerBrain& brain) { brain.ClearLog(); });
}

void KillerWindow::PauseRun()
{
    RunPauseBox(this);
}

void KillerWindow::CancelRun()
{
    WithBrain([](MizerBrain& brain) { brain.Cancel(); });
}

void KillerWindow::Tick()
{
    WithBrain([](MizerBrain& brain) { brain.RunBatch(); });
}

void KillerWindow::closeEvent(QCloseEvent* event)
{
    // The window stays until the timer ends the event loop: after the current file during a run,
    // within one tick when idle.
    event->ignore();
    WithBrain([](MizerBrain& brain) { brain.RequestQuit(); });
}

void KillerWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!LocalFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void KillerWindow::dropEvent(QDropEvent* event)
{
    for (const QString& name : LocalFiles(event->mimeData())) {
        QueueReported(name, &MizerBrain::AddDroppedName);
    }
    event->acceptProposedAction();
}

bool KillerWindow::PanelExists() const
{
    return panel != nullptr;
}

void KillerWindow::SetPanelText(int control, const std::string& text)
{
    panel->SetText(control, QString::fromLocal8Bit(text));
}

void KillerWindow::EnablePanelControl(int control, bool enable)
{
    panel->EnableControl(control, enable);
}

void KillerWindow::SetMenuItemEnabled(int command, bool enable)
{
    if (auto* action = menuBar()->findChild<QAction*>(ControlName(command))) action->setEnabled(enable);
}

void KillerWindow::ProcessPendingEvents()
{
    QCoreApplication::processEvents();
}

void KillerWindow::PostQuit()
{
    QCoreApplication::exit(0);
}
