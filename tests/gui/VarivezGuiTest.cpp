// The desktop window as the user meets it, on the offscreen platform: the real main window, menus,
// panel, timer and dialogs around the real driver, with a stand-in engine that shrinks every file
// by a quarter (files named "same..." stay as they are). Dialogs are answered by a poll that waits
// for them to become the active modal widget; one left unanswered fails the test and is closed, so
// that no test waits for ever.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMultiMap>
#include <QPointer>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QRadioButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "OvCode/OvErrorCode.h"
#include "GifTestFiles.h"
#include "PrefSandbox.h"
#include "app/MizerBrain.h"
#include "app/MizerEngine.h"
#include "app/MizerShell.h"
#include "app/PTOptAdapter.h"
#include "app/gui/KCompareView.h"
#include "app/gui/KDialogs.h"
#include "app/gui/KResults.h"
#include "app/gui/KProgressPanel.h"
#include "app/gui/kapp.h"
#include "app/gui/killer.h"

// Readable texts in failure messages.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

constexpr int kWaitMs = 20000;

class StandInEngine : public MizerEngine {
public:
    std::uint32_t OptimizeGIFFile(const char* fileName, std::uint32_t fileSize) override
    {
        calls.emplace_back(fileName);
        if (onCall) onCall();
        const bool unchanged = std::string(fileName).find("same") != std::string::npos;
        return unchanged ? fileSize : fileSize - fileSize / 4;
    }

    std::vector<std::string> calls;
    // What the user does while a file is being optimized; it takes effect at the next pump.
    std::function<void()> onCall;
};

// Names a modal widget in a failure message: its class and its title.
std::string Describe(const QWidget* modal)
{
    return std::string(modal->metaObject()->className()) + " \"" + modal->windowTitle().toStdString() + '"';
}

// Hides every modal widget that is up, the topmost first; each exec() waiting on one returns.
void CloseAllModals()
{
    while (QWidget* modal = QApplication::activeModalWidget()) modal->hide();
}

// Fails the test and closes whatever modal is up, so that the code waiting in its exec() goes on
// and the test ends instead of waiting for an answer that will never come.
void FailAndCloseModals(const std::string& why)
{
    const QWidget* modal = QApplication::activeModalWidget();
    ADD_FAILURE() << why << (modal != nullptr ? "; closed the modal " + Describe(modal) : std::string());
    CloseAllModals();
}

// Closes every modal if the inspection it guards has not returned within kWaitMs, as happens when a
// box opened by the inspection waits for an answer.
class InspectionWatchdog {
public:
    InspectionWatchdog()
    {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [] {
            FailAndCloseModals("an inspected dialog was still being inspected after " + std::to_string(kWaitMs) + " ms");
        });
        timer.start(kWaitMs);
    }

private:
    QTimer timer;
};

// Runs inspect on the next modal dialog of type T as soon as it is up; inspect must close it. Nothing
// waits for ever: when no such dialog comes up within kWaitMs, when the inspection does not return,
// or when the dialog is still up after it, the test fails and the modals are closed.
template <class T>
void OnNextModal(std::function<void(T*)> inspect)
{
    auto* poll = new QTimer;
    const QDeadlineTimer arrival(kWaitMs);
    QObject::connect(poll, &QTimer::timeout, [poll, arrival, inspect = std::move(inspect)] {
        auto* dialog = dynamic_cast<T*>(QApplication::activeModalWidget());
        if (dialog == nullptr && !arrival.hasExpired()) return;
        poll->stop();
        poll->deleteLater();
        if (dialog == nullptr) {
            FailAndCloseModals(std::string("no ") + T::staticMetaObject.className() + " came up within " +
                               std::to_string(kWaitMs) + " ms");
            return;
        }
        const QPointer<T> inspected(dialog);
        {
            const InspectionWatchdog watchdog;
            inspect(dialog);
        }
        if (inspected != nullptr && inspected->isVisible()) {
            FailAndCloseModals("the " + Describe(inspected) + " was still up after its inspection");
        }
    });
    poll->start(10);
}

// What a simple box showed: its caption, and the texts of its lines by object name (unnamed lines
// under "").
struct SeenBox {
    QString caption;
    QMultiMap<QString, QString> lines;
};

// Reads the next modal box as soon as it is up and closes it with its OK button.
void ReadAndCloseNextBox(SeenBox& seen)
{
    OnNextModal<QDialog>([&seen](QDialog* box) {
        seen.caption = box->windowTitle();
        for (QLabel* label : box->findChildren<QLabel*>()) {
            if (!label->text().isEmpty()) seen.lines.insert(label->objectName(), label->text());
        }
        for (QPushButton* button : box->findChildren<QPushButton*>()) {
            if (button->text().remove(u'&') == "OK") button->click();
        }
    });
}

KillerWindow* TheWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = dynamic_cast<KillerWindow*>(widget)) return window;
    }
    return nullptr;
}

template <class T>
T* Control(QWidget* parent, int id)
{
    return parent->findChild<T*>(ControlName(id));
}

QString PanelText(int id)
{
    return Control<QLabel>(TheWindow(), id)->text();
}

QAction* Command(int id)
{
    return Control<QAction>(TheWindow(), id);
}

// Performs a user action once control is back in the event loop, as a click would arrive.
void Later(std::function<void()> action)
{
    QTimer::singleShot(0, std::move(action));
}

// Pause and Cancel of the panel and of the Operation menu, which are enabled exactly during a run.
std::vector<bool> RunControlStates()
{
    return {Control<QPushButton>(TheWindow(), idcPause)->isEnabled(),
            Control<QPushButton>(TheWindow(), idcCancel)->isEnabled(), Command(cmdPause)->isEnabled(),
            Command(cmdCancel)->isEnabled()};
}

const std::vector<bool> kRunControlsOn{true, true, true, true};
const std::vector<bool> kRunControlsOff{false, false, false, false};

std::string Stored(const char* name)
{
    return PrefSandbox::Stored(QSettings::UserScope, QString::fromLatin1(name)).toStdString();
}

class VarivezGuiTest : public ::testing::Test {
protected:
    EngineFactory Factory()
    {
        return [this] {
            auto made = std::make_unique<StandInEngine>();
            engine = made.get();
            return made;
        };
    }

    std::string MakeFile(const std::string& name, std::size_t size)
    {
        const auto path = work.path / name;
        std::filesystem::create_directories(path.parent_path());
        WriteFileBytes(path, std::string(size, 'G'));
        return path.string();
    }

    std::filesystem::path LogFile() const { return program.path / "PTRMLog.TXT"; }

    PrefSandbox sandbox;
    TempFolder program;
    TempFolder work;
    StandInEngine* engine = nullptr;
};

// A started program without its event loop: the tests pump events themselves.
class VarivezWindowTest : public VarivezGuiTest {
protected:
    VarivezWindowTest() : session(program.Prefix(), Factory()) {}

    KillerWindow& Window() { return session.App().Window(); }
    MizerBrain& Brain() { return session.Brain(); }

    void Drop(const std::vector<std::string>& paths)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const auto& path : paths) urls.append(QUrl::fromLocalFile(QString::fromStdString(path)));
        data.setUrls(urls);
        const QPoint centre = Window().rect().center();
        QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&Window(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&Window(), &drop);
    }

    // Lets the timer work the queue off.
    void WaitForIdle(std::size_t engineCalls)
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return engine->calls.size() >= engineCalls && !Brain().IsRunning() && Brain().QueuedNames().empty(); },
            kWaitMs));
    }

    VarivezSession session;
};

TEST_F(VarivezWindowTest, WindowIsFixedAndItsClientAreaIsThePanel)
{
    EXPECT_EQ(Window().windowTitle(), "Varivez 1.5");
    EXPECT_FALSE(Window().windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(Window().minimumSize(), Window().maximumSize());
    KProgressPanel* panel = Window().Panel();
    EXPECT_EQ(Window().centralWidget()->size(), panel->size());
    EXPECT_EQ(panel->pos(), QPoint(0, 0));
    EXPECT_EQ(Window().size().height(), Window().menuBar()->height() + panel->height());
    EXPECT_TRUE(Window().BatchTimer()->isActive());
    EXPECT_EQ(Window().BatchTimer()->interval(), 800);

    const QFontMetrics metrics(panel->font());
    EXPECT_EQ(panel->size(), DialogUnitsToPixels(metrics, {0, 0, 216, 151}).size());
    const std::pair<int, QRect> places[] = {
        {idcCancel, {150, 127, 50, 14}},       {idcPause, {90, 127, 50, 14}},        {idcFileName, {59, 33, 129, 8}},
        {idcFileSize, {59, 42, 129, 8}},       {idcFilesToDate, {23, 104, 150, 8}},  {idcThisFileSaved, {73, 72, 80, 8}},
        {idcBatchSaved, {68, 82, 85, 8}},      {idcDateSaved, {68, 92, 90, 8}},      {idcThisFilePercent, {158, 72, 30, 8}},
        {idcBatchPercent, {158, 82, 30, 8}},   {idcDatePercent, {158, 92, 30, 8}},
    };
    for (const auto& [id, units] : places) {
        EXPECT_EQ(Control<QWidget>(panel, id)->geometry(), DialogUnitsToPixels(metrics, units)) << id;
    }
    EXPECT_EQ(Control<QLabel>(panel, idcBatchPercent)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(Control<QPushButton>(panel, idcPause)->text(), "Pause");
    EXPECT_EQ(Control<QPushButton>(panel, idcCancel)->text(), "Cancel");
}

TEST_F(VarivezWindowTest, TextsFitTheirControlsAtTheDefaultFont)
{
    KProgressPanel* panel = Window().Panel();
    // The widest texts each control can be given: the largest 32-bit counters and percentages.
    const std::pair<int, QString> widest[] = {
        {idcFileName, "...ers/someone/Pictures/animation01.gif"},
        {idcFileSize, "4294967295 bytes unoptimized"},
        {idcFilesToDate, "4294967295 Files processed to date."},
        {idcThisFileSaved, "4294967295 bytes saved"},
        {idcBatchSaved, "4294967295 bytes saved"},
        {idcDateSaved, "4294967295 bytes saved"},
        {idcThisFilePercent, "100.0%"},
        {idcBatchPercent, "100.0%"},
    };
    for (const auto& [id, text] : widest) Window().SetPanelText(id, text.toStdString());
    for (QLabel* label : panel->findChildren<QLabel*>()) {
        const QFontMetrics metrics(label->font());
        EXPECT_LE(metrics.horizontalAdvance(label->text()), label->width()) << label->text().toStdString();
        EXPECT_LE(metrics.height(), label->height()) << label->text().toStdString();
        EXPECT_TRUE(panel->rect().contains(label->geometry())) << label->text().toStdString();
    }
    // The widest saving still ends left of the percentage beside it.
    EXPECT_LT(Control<QLabel>(panel, idcBatchSaved)->geometry().right(),
              Control<QLabel>(panel, idcBatchPercent)->geometry().left());
    for (QPushButton* button : panel->findChildren<QPushButton*>()) {
        EXPECT_LE(button->sizeHint().width() - 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin),
                  button->width());
    }
}

TEST(DialogUnits, ConvertWithTheFontsAverageWidthAndHeight)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    const QFontMetrics metrics(font);
    const int alphabet = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const int baseX = (alphabet / 26 + 1) / 2;
    // Four horizontal units make one average character, eight vertical units one line.
    EXPECT_EQ(DialogUnitsToPixels(metrics, {4, 8, 40, 16}), QRect(baseX, metrics.height(), 10 * baseX, 2 * metrics.height()));
}

TEST_F(VarivezWindowTest, FreshStartShowsTheTotalsAndLeavesTheFileFieldsEmpty)
{
    const std::pair<int, const char*> texts[] = {
        {idcFilesToDate, "0 Files processed to date."}, {idcDateSaved, "0 bytes saved"}, {idcBatchSaved, "0 bytes saved"},
        {idcBatchPercent, "0.0%"}, {idcFileName, ""}, {idcFileSize, ""}, {idcThisFileSaved, ""},
        {idcThisFilePercent, ""}, {idcDatePercent, ""},
    };
    for (const auto& [id, text] : texts) EXPECT_EQ(PanelText(id), text) << id;
    EXPECT_EQ(RunControlStates(), kRunControlsOff);
}

TEST_F(VarivezWindowTest, MenusHoldEveryCommandInOrderWithItsStartingState)
{
    // "-" is a separator; a trailing " (gray)" marks an item that starts disabled.
    const std::vector<std::pair<QString, std::vector<QString>>> expected = {
        {"&File",
         {"40018 &Open File(s)...\tCtrl+O", "40019 Open Folder...", "-", "40020 Open Log File...", "40021 Clear Log File", "-",
          "40023 Preferences...", "-", "40002 E&xit"}},
        {"&Operation", {"40015 &Pause (gray)", "40016 &Cancel (gray)", "40030 &Results...\tCtrl+R"}},
        {"&About", {"40009 &Varivez 1.5..."}},
    };
    const QList<QAction*> menus = Window().menuBar()->actions();
    ASSERT_EQ(menus.size(), static_cast<int>(expected.size()));
    for (std::size_t m = 0; m < expected.size(); ++m) {
        QMenu* menu = menus[static_cast<int>(m)]->menu();
        EXPECT_EQ(menu->title(), expected[m].first);
        std::vector<QString> items;
        for (QAction* item : menu->actions()) {
            items.push_back(item->isSeparator() ? QStringLiteral("-")
                                                : item->objectName() + ' ' + item->text() + (item->isEnabled() ? "" : " (gray)"));
        }
        EXPECT_EQ(items, expected[m].second);
    }
    EXPECT_EQ(Command(cmdOpenFiles)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
}

TEST_F(VarivezWindowTest, DroppedFilesAndFoldersRunOnTheTimerAndFillThePanel)
{
    const std::string one = MakeFile("one.gif", 1000);
    const std::string same = MakeFile("dir/same.GIF", 400);
    const std::string notes = MakeFile("dir/notes.txt", 10);
    MakeFile("dir/sub/inner.gif", 10);
    Drop({one, (work.path / "dir").string()});
    const auto queued = Brain().QueuedNames();
    EXPECT_EQ(std::set<std::string>(queued.begin(), queued.end()), (std::set<std::string>{one, same, notes}));
    EXPECT_EQ(queued.front(), one);

    std::vector<QString> duringFirstFile;
    std::vector<bool> controlsDuringRun;
    engine->onCall = [&] {
        if (engine->calls.size() != 1) return;
        duringFirstFile = {PanelText(idcThisFileSaved), PanelText(idcThisFilePercent), PanelText(idcFileName),
                           PanelText(idcFileSize), PanelText(idcFilesToDate)};
        controlsDuringRun = RunControlStates();
    };
    WaitForIdle(2);

    const QString shortOne = QString::fromStdString(one.size() >= 30 ? "..." + one.substr(one.size() - 28) : one);
    EXPECT_EQ(duringFirstFile, (std::vector<QString>{"Processing File", "0.0%", shortOne, "1000 bytes unoptimized",
                                                     "1 Files processed to date."}));
    EXPECT_EQ(controlsDuringRun, kRunControlsOn);
    // The last file did not shrink: it shows as still processing, and the batch and to-date figures
    // (its percentage too) stay those of the first file.
    const std::pair<int, QString> after[] = {
        {idcThisFileSaved, "Processing File"}, {idcThisFilePercent, "0.0%"}, {idcFileSize, "400 bytes unoptimized"},
        {idcBatchSaved, "250 bytes saved"},    {idcBatchPercent, "25.0%"},    {idcDateSaved, "250 bytes saved"},
        {idcFilesToDate, "2 Files processed to date."}, {idcDatePercent, ""},
    };
    for (const auto& [id, text] : after) EXPECT_EQ(PanelText(id), text) << id;
    EXPECT_EQ(RunControlStates(), kRunControlsOff);

    // Left for the developer's screenshot of the window after a batch.
    if (const QByteArray shot = qgetenv("VARIVEZ_SCREENSHOT"); !shot.isEmpty()) {
        EXPECT_TRUE(Window().grab().save(QString::fromLocal8Bit(shot)));
    }
}

TEST_F(VarivezWindowTest, ThisFileShowsItsSavingWhenItShrank)
{
    Drop({MakeFile("shrinks.gif", 800)});
    WaitForIdle(1);
    EXPECT_EQ(PanelText(idcThisFileSaved), "200 bytes saved");
    EXPECT_EQ(PanelText(idcThisFilePercent), "25.0%");
    EXPECT_EQ(PanelText(idcBatchPercent), "25.0%");
}

TEST_F(VarivezWindowTest, CancelFinishesTheCurrentFileAndDropsTheRest)
{
    const std::string a = MakeFile("a.gif", 100);
    const std::string b = MakeFile("b.gif", 100);
    const std::string c = MakeFile("c.gif", 100);
    // The first run is cancelled with the panel button, the second with the menu item.
    engine->onCall = [&] {
        if (engine->calls.size() == 1) Later([] { Control<QPushButton>(TheWindow(), idcCancel)->click(); });
        if (engine->calls.size() == 2) Later([] { Command(cmdCancel)->trigger(); });
    };
    Drop({a, b, c});
    WaitForIdle(1);
    EXPECT_EQ(engine->calls, (std::vector<std::string>{a}));
    EXPECT_EQ(PanelText(idcFilesToDate), "1 Files processed to date.");
    EXPECT_NE(ReadFileBytes(LogFile()).find("a.gif"), std::string::npos);
    EXPECT_EQ(RunControlStates(), kRunControlsOff);

    Drop({b, c});
    WaitForIdle(2);
    EXPECT_EQ(engine->calls, (std::vector<std::string>{a, b}));
    EXPECT_EQ(PanelText(idcFilesToDate), "2 Files processed to date.");
}

TEST_F(VarivezWindowTest, PauseHoldsTheRunInItsBoxUntilOk)
{
    const std::string a = MakeFile("a.gif", 100);
    const std::string b = MakeFile("b.gif", 100);
    std::size_t callsWhilePaused = 0;
    bool runningWhilePaused = false;
    std::vector<bool> controlsWhilePaused;
    engine->onCall = [&] {
        if (engine->calls.size() != 1) return;
        OnNextModal<QMessageBox>([&](QMessageBox* box) {
            EXPECT_EQ(box->windowTitle(), "OPERATION PAUSED");
            EXPECT_EQ(box->text(), "Click 'OK' to continue...");
            EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
            EXPECT_EQ(box->buttons().size(), 1);
            // Ticks keep arriving while the box is up; none may start or continue work.
            QTest::qWait(2 * KillerWindow::kBatchTimerMs);
            callsWhilePaused = engine->calls.size();
            runningWhilePaused = Brain().IsRunning();
            controlsWhilePaused = RunControlStates();
            box->button(QMessageBox::Ok)->click();
        });
        Later([] { Control<QPushButton>(TheWindow(), idcPause)->click(); });
    };
    Drop({a, b});
    WaitForIdle(2);
    EXPECT_EQ(callsWhilePaused, 1u);
    EXPECT_TRUE(runningWhilePaused);
    EXPECT_EQ(controlsWhilePaused, kRunControlsOn);
    EXPECT_EQ(engine->calls, (std::vector<std::string>{a, b}));
}

TEST_F(VarivezWindowTest, PreferencesOpenWithTheDefaultsOnAFreshStoreAndOkWritesAllFive)
{
    OnNextModal<KPreferencesDialog>([](KPreferencesDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Varivez 1.5 Preferences");
        const auto box = [&](int id) { return Control<QAbstractButton>(dialog, id); };
        const std::tuple<int, const char*, bool, bool> states[] = {
            {idcBackup, "Make a backup before optimizing files.", true, true},
            {idcOverwriteBackup, "Overwrite old backups.", false, true},
            {idcLog, "Record results in log file", true, true},
            {idcLogAll, "Log All Messages", true, true},
            {idcResultsOnly, "Only Log Optimization Results", false, true},
            {idcAllowCrop, "Allow cropping of transparent areas in single image GIF's.", false, true},
        };
        for (const auto& [id, text, checked, enabled] : states) {
            EXPECT_EQ(box(id)->text(), text);
            EXPECT_EQ(box(id)->isChecked(), checked) << id;
            EXPECT_EQ(box(id)->isEnabled(), enabled) << id;
        }
        // Unchecking an option grays what depends on it but keeps its selection.
        box(idcLog)->click();
        EXPECT_FALSE(box(idcLogAll)->isEnabled());
        EXPECT_FALSE(box(idcResultsOnly)->isEnabled());
        EXPECT_TRUE(box(idcLogAll)->isChecked());
        box(idcBackup)->click();
        EXPECT_FALSE(box(idcOverwriteBackup)->isEnabled());
        box(idcAllowCrop)->click();
        EXPECT_EQ(box(idOk)->text(), "OK");
        EXPECT_TRUE(Control<QPushButton>(dialog, idOk)->isDefault());
        box(idOk)->click();
    });
    Command(cmdPreferences)->trigger();
    const std::pair<const char*, const char*> written[] = {
        {"LOG", "0"}, {"BACKUP", "0"}, {"OBACK", "0"}, {"ALLOWCROP", "1"}, {"LOGALL", "1"}};
    for (const auto& [name, value] : written) {
        EXPECT_EQ(Stored(name), value) << name;
        EXPECT_EQ(PrefSandbox::Stored(QSettings::SystemScope, QString::fromLatin1(name)).toStdString(), value) << name;
    }
}

TEST_F(VarivezWindowTest, PreferencesCancelWritesNothing)
{
    PrefSandbox::Store(QSettings::UserScope, QStringLiteral("LOG"), QStringLiteral("0"));
    PrefSandbox::Store(QSettings::UserScope, QStringLiteral("LOGALL"), QStringLiteral("0"));
    OnNextModal<KPreferencesDialog>([](KPreferencesDialog* dialog) {
        const auto box = [&](int id) { return Control<QAbstractButton>(dialog, id); };
        EXPECT_FALSE(box(idcLog)->isChecked());
        EXPECT_FALSE(box(idcLogAll)->isEnabled());
        EXPECT_TRUE(box(idcResultsOnly)->isChecked());
        box(idcLog)->click();
        EXPECT_TRUE(box(idcLogAll)->isEnabled());
        box(idcAllowCrop)->click();
        box(idCancel)->click();
    });
    Command(cmdPreferences)->trigger();
    EXPECT_EQ(Stored("LOG"), "0");
    EXPECT_EQ(Stored("LOGALL"), "0");
    EXPECT_EQ(Stored("ALLOWCROP"), "");
    EXPECT_EQ(Stored("BACKUP"), "");
}

TEST_F(VarivezWindowTest, AboutBoxShowsTheVersionLine)
{
    SeenBox seen;
    ReadAndCloseNextBox(seen);
    Command(cmdAbout)->trigger();
    EXPECT_EQ(seen.caption, "About Varivez 1.5");
    EXPECT_TRUE(seen.lines.values().contains("Varivez version 1.5 for Windows 95/98/NT."));
}

TEST_F(VarivezWindowTest, MessageDialogShowsCaptionAndText)
{
    SeenBox seen;
    ReadAndCloseNextBox(seen);
    RunMessageDialog(&Window(), QStringLiteral("Out of Availible Memory"), QStringLiteral("/some/name.gif"));
    EXPECT_EQ(seen.caption, "Out of Availible Memory");
    EXPECT_EQ(seen.lines.values(ControlName(idcMessageText)), QStringList{"/some/name.gif"});
}

TEST_F(VarivezWindowTest, CtrlOOpensTheFileDialogAndQueuesEverySelectedFile)
{
    const std::string a = MakeFile("a.gif", 10);
    const std::string b = MakeFile("B.GIF", 10);
    QStringList filters;
    OnNextModal<QFileDialog>([&](QFileDialog* dialog) {
        filters = dialog->nameFilters();
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
        dialog->setDirectory(QString::fromStdString(work.path.string()));
        // Typed into the name field, as the user does: selectFile() leaves that field as it is once it
        // has the focus, which the dialog gives it when it becomes active, at a moment that depends on timing.
        auto* nameField = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(nameField, nullptr);
        nameField->setText(QStringLiteral("\"a.gif\" \"B.GIF\""));
        static_cast<QDialog*>(dialog)->accept();
    });
    QApplication::setActiveWindow(&Window());
    QTest::keyClick(&Window(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(filters, QStringList{"GIF files (*.[gG][iI][fF])"});
    EXPECT_EQ(Brain().QueuedNames(), (std::vector<std::string>{a, b}));
}

TEST_F(VarivezWindowTest, OpenFolderQueuesThePlainFilesOfTheChosenFolder)
{
    const std::string one = MakeFile("dir/one.gif", 10);
    MakeFile("dir/sub/two.gif", 10);
    QString title;
    OnNextModal<QFileDialog>([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        dialog->setDirectory(QString::fromStdString((work.path / "dir").string()));
        static_cast<QDialog*>(dialog)->accept();
    });
    Command(cmdOpenFolder)->trigger();
    EXPECT_EQ(title, "Choose a Folder To Optimize");
    EXPECT_EQ(Brain().QueuedNames(), (std::vector<std::string>{one}));
}

} // namespace

// A 2x2 GIF showing global entries 0 to 3 (entry i is (i, 2i, 3i) times scale).
std::string TinyGIF(int scale)
{
    const auto bytes = gif_test::GifBuilder().Header(2, 2, 0).Descriptor(0, 0, 2, 2, 0x81).Table(4, scale).Pixels0123().Trailer().bytes;
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(VarivezWindowTest, ResultsListEveryFileSortShowBothImagesAndRevertRestoresTheBytes)
{
    const std::string original = TinyGIF(1);
    const std::string shrinks = (work.path / "shrinks.gif").string();
    WriteFileBytes(shrinks, original);
    const std::string same = MakeFile("same.gif", 400);
    // The stand-in rewrites the file as the engine does: the backup first, then a changed picture.
    engine->onCall = [&] {
        if (engine->calls.back() != shrinks) return;
        MakeBackup(shrinks.c_str());
        WriteFileBytes(shrinks, TinyGIF(2));
    };
    KResultsWindow* results = Window().ShowResults();
    QTableView* table = results->Table();
    Drop({shrinks});
    WaitForIdle(1);
    EXPECT_EQ(table->model()->rowCount(), 1) << "a row appears as soon as its file is done";
    Drop({same});
    WaitForIdle(2);
    ASSERT_EQ(table->model()->rowCount(), 2);
    const int size = int(original.size());
    const QString saved = QString::number(size / 4);
    EXPECT_EQ(results->TotalsLabel()->text(),
              QStringLiteral("2 files: 1 smaller; %1 of %2 bytes saved (%3%)")
                  .arg(saved)
                  .arg(size + 400)
                  .arg(QString::number((size / 4) * 100.0 / (size + 400), 'f', 1)));

    // Sorted by bytes saved, largest first: the file that shrank comes first; by name, "same" first.
    table->sortByColumn(KResultsModel::saved, Qt::DescendingOrder);
    EXPECT_EQ(table->model()->index(0, KResultsModel::name).data().toString(), "shrinks.gif");
    table->sortByColumn(KResultsModel::name, Qt::AscendingOrder);
    EXPECT_EQ(table->model()->index(0, KResultsModel::outcome).data().toString(), "unchanged");
    EXPECT_EQ(table->model()->index(1, KResultsModel::outcome).data().toString(), "smaller");

    table->setCurrentIndex(table->model()->index(1, 0));
    const KCompareView* view = results->View();
    ASSERT_FALSE(view->OriginalImage().isNull());
    ASSERT_FALSE(view->OptimizedImage().isNull());
    EXPECT_EQ(view->OriginalImage().pixelColor(1, 1), QColor(3, 6, 9));
    EXPECT_EQ(view->OptimizedImage().pixelColor(1, 1), QColor(6, 12, 18));
    EXPECT_EQ(MarkDifferences(view->OriginalImage(), view->OptimizedImage()).pixelColor(1, 1), QColor(255, 0, 255));
    EXPECT_EQ(MarkDifferences(view->OriginalImage(), view->OptimizedImage()).pixelColor(0, 0), QColor(0, 0, 0));

    if (const QByteArray shot = qgetenv("VARIVEZ_SCREENSHOT_RESULTS"); !shot.isEmpty()) {
        EXPECT_TRUE(results->grab().save(QString::fromLocal8Bit(shot)));
    }

    ASSERT_TRUE(results->RevertButton()->isEnabled());
    QTest::mouseClick(results->RevertButton(), Qt::LeftButton);
    EXPECT_EQ(ReadFileBytes(shrinks), original);
    EXPECT_EQ(table->model()->index(1, KResultsModel::outcome).data().toString(), "reverted");
    EXPECT_EQ(results->TotalsLabel()->text(), QStringLiteral("2 files: 0 smaller; 0 of %1 bytes saved (0.0%)").arg(size + 400));
    EXPECT_FALSE(results->RevertButton()->isEnabled());
    // The driver took the saving back too: the panel, the totals and the log agree with the window.
    EXPECT_EQ(Brain().GetBatchSaved(), 0u);
    EXPECT_EQ(Brain().GetBytesSavedToDate(), 0u);
    EXPECT_EQ(PanelText(idcBatchSaved), "0 bytes saved");
    EXPECT_EQ(PanelText(idcDateSaved), "0 bytes saved");
    EXPECT_EQ(PanelText(idcBatchPercent), "0.0%");
    EXPECT_NE(ReadFileBytes(LogFile()).find(QStringLiteral("     Reverted: %1 bytes saved taken back (%2 - %3)\n")
                                                .arg(size / 4)
                                                .arg(size)
                                                .arg(size - size / 4)
                                                .toStdString()),
              std::string::npos);
    EXPECT_EQ(results->View()->Source(), "The file was put back to its original.");
}

TEST_F(VarivezWindowTest, WithBackupsOffTheSessionKeepsTheOriginalToCompareWith)
{
    PrefSandbox::Store(QSettings::UserScope, QStringLiteral("BACKUP"), QStringLiteral("0"));
    const std::string shrinks = (work.path / "shrinks.gif").string();
    WriteFileBytes(shrinks, TinyGIF(1));
    engine->onCall = [&] { WriteFileBytes(shrinks, TinyGIF(2)); };
    KResultsWindow* results = Window().ShowResults();
    Drop({shrinks});
    WaitForIdle(1);
    results->Table()->setCurrentIndex(results->Table()->model()->index(0, 0));
    EXPECT_FALSE(std::filesystem::exists(shrinks + ".BAK"));
    EXPECT_EQ(results->View()->OriginalImage().pixelColor(1, 1), QColor(3, 6, 9));
    EXPECT_FALSE(results->RevertButton()->isEnabled()) << "only a backup can be put back";
}

// A 2x2 animation on the global entries 0 to 3 (entry i is (i, 2i, 3i)): pixels 0 to 3, then (1, 1)
// drawn black, then (1, 0) drawn black, each frame shown for delay hundredths.
std::string ThreeFrames(int delay)
{
    using gif_test::GifBuilder;
    const auto bytes = GifBuilder()
                           .Header(2, 2, 4)
                           .Control(0, delay, 0xFF)
                           .Image2x2()
                           .Control(0, delay, 0xFF)
                           .Image1x1(1, 1)
                           .Control(0, delay, 0xFF)
                           .Image1x1(1, 0)
                           .Trailer()
                           .bytes;
    return std::string(bytes.begin(), bytes.end());
}

// count copies of the 2x2 picture: an animation whose quality takes a while to measure.
std::string LongAnimation(int count)
{
    gif_test::GifBuilder gif;
    gif.Header(2, 2, 4);
    for (int frame = 0; frame < count; ++frame) gif.Image2x2();
    return std::string(gif.Trailer().bytes.begin(), gif.Trailer().bytes.end());
}

class VarivezResultsTest : public VarivezWindowTest {
protected:
    // Drops a file holding before, which the stand-in rewrites to after as the engine does (the
    // backup first, when one is made), and makes its row the current one of the results window.
    KResultsWindow* ShowRewritten(const std::string& name, const std::string& before, const std::string& after)
    {
        const std::string path = (work.path / name).string();
        WriteFileBytes(path, before);
        engine->onCall = [this, path, after] {
            if (engine->calls.back() != path) return;
            MakeBackup(path.c_str());
            WriteFileBytes(path, after);
        };
        KResultsWindow* results = Window().ShowResults();
        Drop({path});
        WaitForIdle(engine->calls.size() + 1);
        QAbstractItemModel* rows = results->Table()->model();
        results->Table()->setCurrentIndex(rows->index(rows->rowCount() - 1, 0));
        return results;
    }
};

TEST_F(VarivezResultsTest, QualityShowsComputingUntilTheDriverHasMeasuredIt)
{
    KResultsWindow* results = ShowRewritten("shrinks.gif", TinyGIF(1), TinyGIF(2));
    // Measured off the window's thread: nothing arrives before the window looks again.
    EXPECT_EQ(results->View()->Quality(), "Quality: computing...");
    EXPECT_TRUE(QTest::qWaitFor([&] { return results->View()->Quality() != "Quality: computing..."; }, kWaitMs));
    // 14 (0 + 1 + 4 + 9) = 196 over 12 samples: 10 log10(255^2 * 12 / 196) = 36.0 dB.
    EXPECT_EQ(results->View()->Quality(), "Quality: worst PSNR 36.0 dB (frame 1); 0 pixels changed visibility");
    EXPECT_TRUE(results->View()->Source().startsWith("Original: the backup ")) << results->View()->Source().toStdString();
}

TEST_F(VarivezResultsTest, AMeasurementOutlivedByItsRowOrWindowIsDropped)
{
    const std::string longOne = LongAnimation(20000);
    KResultsWindow* results = ShowRewritten("long.gif", longOne, longOne);
    ASSERT_EQ(results->View()->Quality(), "Quality: computing...");
    // Another row made current: no figure of the first may reach it.
    MakeFile("same.gif", 100);
    Drop({(work.path / "same.gif").string()});
    WaitForIdle(2);
    results->Table()->setCurrentIndex(results->Table()->model()->index(1, 0));
    EXPECT_EQ(results->View()->Source(), "The file was not rewritten: nothing to compare.");
    QTest::qWait(300);
    EXPECT_EQ(results->View()->Quality(), "");

    // The window itself destroyed while measuring; the main window makes a new one.
    results->Table()->setCurrentIndex(results->Table()->model()->index(0, 0));
    ASSERT_EQ(results->View()->Quality(), "Quality: computing...");
    delete results;
    QTest::qWait(300);
    KResultsWindow* again = Window().ShowResults();
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(again->Table()->model()->rowCount(), 2);
}

TEST_F(VarivezGuiTest, AMeasurementOutlivedByItsSessionIsDropped)
{
    std::optional<VarivezSession> session(std::in_place, program.Prefix(), Factory());
    const std::string path = (work.path / "long.gif").string();
    WriteFileBytes(path, LongAnimation(20000));
    engine->onCall = [&path] { MakeBackup(path.c_str()); };
    session->Brain().AddFile(path.c_str());
    session->Brain().RunBatch();
    KResultsWindow* results = session->App().Window().ShowResults();
    results->Table()->setCurrentIndex(results->Table()->model()->index(0, 0));
    ASSERT_EQ(results->View()->Quality(), "Quality: computing...");
    session.reset();
    EXPECT_EQ(TheMizerBrain(), nullptr);
}

TEST_F(VarivezResultsTest, FramesStepBothWaysWithTheKeysShownOnTheButtons)
{
    KResultsWindow* results = ShowRewritten("steps.gif", ThreeFrames(30000), ThreeFrames(30000));
    KCompareView* view = results->View();
    ASSERT_TRUE(QTest::qWaitForWindowActive(results));
    const QColor black(0, 0, 0);
    const QColor lit(3, 6, 9);
    // Each key, and where both sides stand after it: the frame and pixel (1, 1) of each.
    const std::tuple<Qt::Key, int, QColor, QString> steps[] = {
        {Qt::Key_Right, 1, black, "Frame 2 of 3"},
        {Qt::Key_Left, 0, lit, "Frame 1 of 3"},
        {Qt::Key_Left, 2, black, "Frame 3 of 3"},
        {Qt::Key_Right, 0, lit, "Frame 1 of 3"},
    };
    for (const auto& [key, frame, pixel, position] : steps) {
        QTest::keyClick(results, key);
        EXPECT_FALSE(view->IsPlaying());
        EXPECT_EQ(view->FrameIndex(), frame);
        EXPECT_EQ(view->OptimizedFrameIndex(), frame);
        EXPECT_EQ(view->OriginalImage().pixelColor(1, 1), pixel);
        EXPECT_EQ(view->OptimizedImage().pixelColor(1, 1), pixel);
        EXPECT_EQ(view->Position(), position);
    }
    // The frame drawn after a step back is the one drawn going forwards: frame 3 also blacks (1, 0).
    QTest::keyClick(results, Qt::Key_Left);
    EXPECT_EQ(view->OriginalImage().pixelColor(1, 0), black);
    QTest::keyClick(results, Qt::Key_Space);
    EXPECT_TRUE(view->IsPlaying());
    QStringList buttons;
    for (QPushButton* button : view->findChildren<QPushButton*>()) buttons << button->text();
    EXPECT_EQ(buttons, (QStringList{"Previous Frame (Left)", "Pause (Space)", "Next Frame (Right)"}));
}

TEST_F(VarivezResultsTest, BothSidesAnimateInStepOnOneClock)
{
    KResultsWindow* results = ShowRewritten("steps.gif", ThreeFrames(2), ThreeFrames(2));
    KCompareView* view = results->View();
    ASSERT_TRUE(view->IsPlaying());
    // Every frame comes round, and whenever the window looks both sides show the same one.
    std::set<int> seen;
    int apart = 0;
    const QDeadlineTimer deadline(kWaitMs);
    for (int looks = 0; (looks < 100 || seen.size() < 3) && !deadline.hasExpired(); ++looks) {
        QTest::qWait(5);
        seen.insert(view->FrameIndex());
        if (view->FrameIndex() != view->OptimizedFrameIndex()) ++apart;
    }
    EXPECT_EQ(seen, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(apart, 0);
}

TEST_F(VarivezResultsTest, SessionCopiesTakeAtMostTheirLimitTheOldestDeletedFirst)
{
    PrefSandbox::Store(QSettings::UserScope, QStringLiteral("BACKUP"), QStringLiteral("0"));
    KOriginals originals(250);
    const auto keep = [&](const std::string& name, std::size_t size, bool rewritten) {
        const std::string path = MakeFile(name, size);
        originals.BeforeOptimizing(path);
        originals.AfterOptimizing(path, rewritten);
        return path;
    };
    const auto kept = [&](const std::string& path) {
        const std::string copy = originals.OriginalOf(path);
        return !copy.empty() && std::filesystem::exists(copy);
    };
    const std::string a = keep("a.gif", 100, true);
    const std::string b = keep("b.gif", 100, true);
    EXPECT_TRUE(kept(a) && kept(b));
    EXPECT_FALSE(originals.IsBackup(a));
    // A file that was not rewritten leaves no copy, so it makes no room either.
    keep("same.gif", 100, false);
    EXPECT_TRUE(kept(a) && kept(b));
    // A third copy does not fit beside two: the oldest goes.
    const std::string c = keep("c.gif", 100, true);
    EXPECT_FALSE(kept(a));
    EXPECT_TRUE(kept(b) && kept(c));
    // A file larger than the limit is not copied, and the others stay.
    const std::string large = keep("large.gif", 251, true);
    EXPECT_EQ(originals.OriginalOf(large), "");
    EXPECT_TRUE(kept(b) && kept(c));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(originals.Folder().toStdString())) ++files;
    EXPECT_EQ(files, 2u);
}

TEST_F(VarivezResultsTest, TheViewSaysWhereTheOriginalIsOrThatItIsNoLongerKept)
{
    PrefSandbox::Store(QSettings::UserScope, QStringLiteral("BACKUP"), QStringLiteral("0"));
    KResultsWindow* results = ShowRewritten("shrinks.gif", TinyGIF(1), TinyGIF(2));
    EXPECT_EQ(results->View()->Source(),
              "Original: a copy this session keeps on disk until the program ends (at most 256 MB of copies, the oldest "
              "deleted first). Each side holds one decoded frame in memory.");
    // Deleted to make room, as the oldest copy is.
    const int row = results->CurrentRow();
    std::filesystem::remove(Window().Results().Row(row).original);
    results->Table()->clearSelection();
    results->Table()->setCurrentIndex({});
    results->Table()->setCurrentIndex(results->Table()->model()->index(0, 0));
    EXPECT_EQ(results->View()->Source(),
              "The original is no longer kept: this session keeps at most 256 MB of copies and deleted this one to make "
              "room for newer ones.");
    EXPECT_TRUE(results->View()->OriginalImage().isNull());
    EXPECT_EQ(results->View()->Quality(), "");
}

TEST_F(VarivezGuiTest, SessionCopiesAreDeletedWhenTheSessionEnds)
{
    PrefSandbox::Store(QSettings::UserScope, QStringLiteral("BACKUP"), QStringLiteral("0"));
    std::optional<VarivezSession> session(std::in_place, program.Prefix(), Factory());
    const std::string path = MakeFile("a.gif", 100);
    session->Brain().AddFile(path.c_str());
    session->Brain().RunBatch();
    const std::string copy = session->App().Window().Originals().OriginalOf(path);
    ASSERT_TRUE(std::filesystem::exists(copy));
    const QString folder = session->App().Window().Originals().Folder();
    session.reset();
    EXPECT_FALSE(std::filesystem::exists(folder.toStdString()));
}

// For the developer's eyes: the results window and its before-and-after view on real GIF files,
// worked on by the real engine. VARIVEZ_SCREENSHOT_GIFS names the files (separated by ':'; they are
// copied, never changed), VARIVEZ_SCREENSHOT_DIR the folder that receives results.png (the first
// file's row current, playing) and differences.png (its second frame, the changed pixels marked).
TEST_F(VarivezGuiTest, ScreenshotsOfTheResultsOfRealFiles)
{
    const QStringList gifs = qEnvironmentVariable("VARIVEZ_SCREENSHOT_GIFS").split(u':', Qt::SkipEmptyParts);
    const QString shots = qEnvironmentVariable("VARIVEZ_SCREENSHOT_DIR");
    if (gifs.isEmpty() || shots.isEmpty()) GTEST_SKIP() << "VARIVEZ_SCREENSHOT_GIFS and VARIVEZ_SCREENSHOT_DIR are not set";
    VarivezSession session(program.Prefix(), [] { return std::make_unique<PTOptAdapter>(); });
    for (const QString& gif : gifs) {
        const std::filesystem::path copy = work.path / std::filesystem::path(gif.toStdString()).filename();
        std::filesystem::copy_file(gif.toStdString(), copy);
        session.Brain().AddFile(copy.c_str());
    }
    session.Brain().RunBatch();
    KResultsWindow* results = session.App().Window().ShowResults();
    results->Table()->setCurrentIndex(results->Table()->model()->index(0, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return results->View()->Quality() != "Quality: computing..."; }, kWaitMs));
    QTest::qWait(500);
    EXPECT_TRUE(results->grab().save(shots + QStringLiteral("/results.png")));
    results->View()->StepForward();
    results->View()->SetDifferences(true);
    EXPECT_TRUE(results->View()->grab().save(shots + QStringLiteral("/differences.png")));
}

// Receives the shell's request to open the log, in place of the desktop's viewer.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void Open(const QUrl& url) { urls.append(url); }
};

TEST_F(VarivezWindowTest, LogCommandsOpenAndClearTheLogBesideTheProgram)
{
    OpenedUrls opened;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "Open");
    Command(cmdOpenLog)->trigger();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(LogFile().string()))});

    WriteFileBytes(LogFile(), "old lines\n");
    Command(cmdClearLog)->trigger();
    ASSERT_TRUE(std::filesystem::exists(LogFile()));
    EXPECT_EQ(std::filesystem::file_size(LogFile()), 0u);
}

namespace {

// The whole program, from start-up through the event loop to its end.
class VarivezProgramTest : public VarivezGuiTest {
protected:
    int Run(const QStringList& names) { return RunVarivez(program.Prefix(), names, Factory()); }
};

TEST_F(VarivezProgramTest, CommandLineNamesAreQueuedWholeAndAnOrderlyQuitSavesTheTotals)
{
    const std::string spaced = MakeFile("with space.gif", 400);
    const std::string plain = MakeFile("plain.gif", 800);
    std::vector<std::string> queuedBeforeFirstTick;
    Later([&] {
        queuedBeforeFirstTick = TheMizerBrain()->QueuedNames();
        auto* poll = new QTimer(TheWindow());
        QObject::connect(poll, &QTimer::timeout, [&] {
            if (engine->calls.size() == 2 && !TheMizerBrain()->IsRunning()) TheWindow()->close();
        });
        poll->start(20);
    });
    EXPECT_EQ(Run({QString::fromStdString(spaced), QString::fromStdString(plain)}), 0);
    EXPECT_EQ(queuedBeforeFirstTick, (std::vector<std::string>{spaced, plain}));
    EXPECT_EQ(TheMizerBrain(), nullptr);
    EXPECT_EQ(Stored("FILESPROCESSED"), "2");
    EXPECT_EQ(Stored("BYTESSAVED"), "300");
    EXPECT_NE(ReadFileBytes(LogFile()).find("with space.gif"), std::string::npos);
}

TEST_F(VarivezProgramTest, ExitDuringARunEndsTheProgramAfterTheCurrentFile)
{
    const std::string a = MakeFile("a.gif", 100);
    const std::string b = MakeFile("b.gif", 100);
    std::vector<std::string> calls;
    Later([&] {
        // Exit posts a close request, which the pump after this file hands to the window.
        engine->onCall = [&] {
            calls = engine->calls;
            Command(cmdExit)->trigger();
        };
    });
    EXPECT_EQ(Run({QString::fromStdString(a), QString::fromStdString(b)}), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{a}));
    EXPECT_EQ(Stored("FILESPROCESSED"), "1");
}

TEST_F(VarivezProgramTest, ClosingWhileIdleEndsTheProgramAndSavesTheTotals)
{
    bool stillShownAfterClose = false;
    Later([&] {
        TheWindow()->close();
        stillShownAfterClose = TheWindow()->isVisible();
    });
    EXPECT_EQ(Run({}), 0);
    EXPECT_TRUE(stillShownAfterClose);
    EXPECT_EQ(TheWindow(), nullptr);
    EXPECT_EQ(Stored("FILESPROCESSED"), "0");
}

TEST_F(VarivezProgramTest, AStartUpFailureShowsTheFatalBoxAndExitsWithOne)
{
    SeenBox seen;
    ReadAndCloseNextBox(seen);
    EXPECT_EQ(RunVarivez(program.Prefix(), {}, []() -> std::unique_ptr<MizerEngine> { throw OV_ERROR(errOutOfMemory); }), 1);
    EXPECT_EQ(seen.caption, "Fatal Error");
    EXPECT_EQ(seen.lines.values(), QStringList{"Unable To Initialize Varivez"});
    EXPECT_EQ(TheWindow(), nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own dialogs, so the tests can answer them.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "VarivezGuiTest.moc"
