// The driver: one file's steps in order, log lines byte for byte, counters and totals, backups,
// the queue and the batch run with Cancel and Quit. A fake engine and a fake shell record every
// call, so the order of panel writes, pumps and engine calls is visible.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "GifTestFiles.h"
#include "OvCode/OvErrorCode.h"
#include "PrefSandbox.h"
#include "WnAtom/WnPref.h"
#include "app/FileSearch.h"
#include "app/MizerBrain.h"
#include "app/MizerEngine.h"
#include "app/MizerPaths.h"
#include "app/MizerShell.h"

namespace {

using Events = std::vector<std::string>;

// Turns each shell call into one text entry in the shared Events list. A test can then compare the
// exact order of panel texts ("text <control> <text>"), control and menu switches, pumps and quit
// requests against what it expects.
class FakeShell : public MizerShell {
public:
    // Holds a reference only. The fixture declares its Events before the shell, so the list is
    // built before the shell and outlives it.
    explicit FakeShell(Events& events) : events(events) {}

    // With panelExists false, the driver writes no "text" or "enable" entries, but still toggles
    // menus and pumps, as the panel-less tests expect.
    bool PanelExists() const override { return panelExists; }
    void SetPanelText(int control, const std::string& text) override
    {
        events.push_back("text " + std::to_string(control) + " " + text);
    }
    void EnablePanelControl(int control, bool enable) override
    {
        events.push_back("enable " + std::to_string(control) + (enable ? " on" : " off"));
    }
    void SetMenuItemEnabled(int command, bool enable) override
    {
        events.push_back("menu " + std::to_string(command) + (enable ? " on" : " off"));
    }
    void ProcessPendingEvents() override
    {
        // The "pump" entry goes in before onPump runs, so whatever the callback causes (a Cancel,
        // a drop, a nested RunBatch) shows up after that pump.
        events.push_back("pump");
        if (onPump) onPump();
    }
    void PostQuit() override { events.push_back("quit"); }

    // Starts true, so every test has a panel unless it turns the panel off.
    bool panelExists = true;
    // What the user does while events are handled: Cancel, a drop, a timer tick.
    std::function<void()> onPump;

private:
    Events& events;
};

// Returns a size per file name (the given size when none is set), or throws what is set.
class FakeEngine : public MizerEngine {
public:
    explicit FakeEngine(Events& events) : events(events) {}

    // Records the call with the size the driver passed, runs onCall, then answers from results or
    // echoes fileSize. For example, results[a] = 873 for a 1000-byte file means 127 bytes saved;
    // no entry means the file is unchanged.
    std::uint32_t OptimizeGIFFile(const char* fileName, std::uint32_t fileSize) override
    {
        events.push_back("engine " + std::string(fileName) + " " + std::to_string(fileSize));
        // onCall runs before the lookup. If it throws, no size is returned and the driver sees the
        // exception instead. If it calls Cancel or RequestQuit, that happens in the middle of the
        // engine step.
        if (onCall) onCall(fileName);
        const auto result = results.find(fileName);
        return result != results.end() ? result->second : fileSize;
    }

    // Keyed by the exact string the driver passes, so tests key it with the full path that
    // MakeFile returns.
    std::map<std::string, std::uint32_t> results;
    std::function<void(const char*)> onCall;

private:
    Events& events;
};

// Runs action and checks the OvErrorCode it must throw.
void ExpectOvError(const std::function<void()>& action, std::uint32_t code, std::string_view fileName)
{
    // Any other exception type is not caught here, so it escapes and the test framework reports it
    // as a failure of the test.
    try {
        action();
        // Reached only if action returns normally. The failure is non-fatal, so the test goes on.
        ADD_FAILURE() << "no error";
    } catch (const OvErrorCode& error) {
        // Both the code and the name carried by the error are checked. The driver's own errors
        // carry "MizerBrain"; an engine error keeps the name it was thrown with.
        EXPECT_EQ(error.GetCode(), code);
        EXPECT_EQ(error.GetFileName(), fileName);
    }
}

// 2024-01-02 03:04:05 UTC.
const std::chrono::system_clock::time_point kFixedTime =
    std::chrono::sys_days{std::chrono::year{2024} / 1 / 2} + std::chrono::hours{3} + std::chrono::minutes{4} +
    std::chrono::seconds{5};

// Members are built in declaration order. The pref sandbox comes before prefs, and events comes
// before the fakes that hold it. The driver is built lazily, so a test can set prefs before the
// driver reads its totals at start-up.
class MizerBrainTest : public ::testing::Test {
protected:
    // Clears the published pointer before the driver goes, so nothing published points at a
    // destroyed driver.
    ~MizerBrainTest() override { DestroyBrain(); }

    MizerBrain& Brain()
    {
        // The driver is created on first use. Later calls return the same one until DestroyBrain,
        // which lets a test simulate a restart.
        if (!brain) {
            // The program folder is the "prog/" folder that SetUp creates, so the log lands at
            // LogFile(). The clock lambda reads now on each call, so a test that changes now
            // changes the next log timestamp.
            brain.emplace(prefs, engine, shell, folder.Prefix() + "prog/", [this] { return now; });
            // Publishing lets the free function MakeBackup, which takes no driver, act under this
            // driver's prefs. The fake engine and the backup tests call it that way.
            PublishMizerBrain(&*brain);
        }
        return *brain;
    }

    void DestroyBrain()
    {
        // Unpublishes first, then destroys the driver. Totals reach the prefs by the time the
        // driver is gone, as the restart test checks.
        PublishMizerBrain(nullptr);
        brain.reset();
    }

    // A file in the work folder with size bytes; returns its path.
    std::string MakeFile(const std::string& name, std::size_t size)
    {
        const auto path = work.path / name;
        // Every byte is 'G'. The fake engine never reads the contents, but the revert test relies
        // on this filler to tell the original from a rewritten file.
        WriteFileBytes(path, std::string(size, 'G'));
        return path.string();
    }

    // ASSERT_TRUE in a void helper returns only from the helper. The failure is still recorded,
    // and the calling test goes on.
    void SetPref(const char* name, std::uint32_t value) { ASSERT_TRUE(prefs.WriteNumber(name, value)); }

    std::string LogText() { return ReadFileBytes(LogFile()); }
    // Must match where the driver puts its log. It sits beside the program folder passed in
    // Brain(), because that folder exists.
    std::filesystem::path LogFile() const { return folder.path / "prog" / "PTRMLog.TXT"; }

    // Queues the names and runs one batch.
    void Run(const std::vector<std::string>& names)
    {
        // Every name is queued before the single RunBatch, so one run covers them all in this
        // order.
        for (const auto& name : names) Brain().AddFile(name.c_str());
        Brain().RunBatch();
    }

    // Constructed before prefs, so the WnPref below opens its key inside the sandbox.
    PrefSandbox sandbox;
    TempFolder folder;
    TempFolder work;
    WnPref prefs{VarivezKeyPath()};
    // Declared before shell and engine, which keep references to it.
    Events events;
    FakeShell shell{events};
    FakeEngine engine{events};
    // Tests may move this clock before a run to change the time in the log line.
    std::chrono::system_clock::time_point now = kFixedTime;
    // Optional, so the driver can be destroyed and rebuilt within one test.
    std::optional<MizerBrain> brain;

    // Without this folder the driver would put its log under the user's data folder (see the
    // MizerPaths test), not at LogFile().
    void SetUp() override { std::filesystem::create_directory(folder.path / "prog"); }
};

// ---- start-up and totals ----

TEST_F(MizerBrainTest, FirstStartShowsZeroTotals)
{
    Brain();
    // Start-up writes four figures. 1016 is files processed to date, 1019 is bytes saved to date,
    // 1018 is the batch saving and 1022 is the batch percentage. All are zero with empty prefs.
    EXPECT_EQ(events, (Events{"text 1016 0 Files processed to date.", "text 1019 0 bytes saved",
                              "text 1018 0 bytes saved", "text 1022 0.0%"}));
}

TEST_F(MizerBrainTest, TotalsSurviveARestart)
{
    const std::string a = MakeFile("a.gif", 1000);
    const std::string b = MakeFile("b.gif", 500);
    engine.results[a] = 873;
    // a saves 1000 - 873 = 127 bytes; b has no result, so it is unchanged. Two files are processed
    // and 127 bytes saved.
    Run({a, b});
    DestroyBrain();
    EXPECT_EQ(prefs.ReadNumberOr("BYTESSAVED", 0), 127u);
    EXPECT_EQ(prefs.ReadNumberOr("FILESPROCESSED", 0), 2u);

    events.clear();
    Brain();
    // After the restart the to-date figures (2 files, 127 bytes) come back from the prefs. The
    // batch figures 1018 and 1022 start again at zero: they are not kept.
    EXPECT_EQ(events, (Events{"text 1016 2 Files processed to date.", "text 1019 127 bytes saved",
                              "text 1018 0 bytes saved", "text 1022 0.0%"}));
}

TEST_F(MizerBrainTest, BatchFiguresCoverEveryRunSinceStartUp)
{
    const std::string a = MakeFile("a.gif", 1000);
    const std::string b = MakeFile("b.gif", 3000);
    engine.results = {{a, 900}, {b, 2400}};
    SetPref("BYTESSAVED", 50);
    Run({a});
    // Both runs use one driver, so the batch adds up. 100 + 600 = 700 saved over 1000 + 3000 =
    // 4000 unoptimized gives 17.5%. To date is the stored 50 plus 700, so 750.
    Run({b});
    EXPECT_EQ(Brain().GetBatchSaved(), 700u);
    EXPECT_EQ(Brain().GetBatchUnoptimized(), 4000u);
    EXPECT_EQ(Brain().GetBytesSavedToDate(), 750u);
    EXPECT_NE(std::find(events.begin(), events.end(), "text 1022 17.5%"), events.end());
}

// ---- one file ----

TEST_F(MizerBrainTest, SmallerFileWalksEveryStepInOrder)
{
    const std::string name = MakeFile("logo.gif", 1000);
    engine.results[name] = 873;
    Brain();
    events.clear();
    Brain().OptimizeFile(name.c_str());
    // The panel shows a name of 30 or more characters as "..." plus its last 28. This uses byte
    // length, which matches character length for these ASCII temporary paths.
    const std::string shown = name.size() >= 30 ? "..." + name.substr(name.size() - 28) : name;
    // Before the engine, the driver resets this file's figures (1017, 1020), counts the file
    // (1016), shows the name (1013) and old size (1015), then pumps so the panel can repaint.
    // After the engine it writes this file's, the batch's and the to-date savings, then pumps
    // again.
    EXPECT_EQ(events, (Events{
                          "text 1017 Processing File",
                          "text 1020 0.0%",
                          "text 1016 1 Files processed to date.",
                          "text 1013 " + shown,
                          "text 1015 1000 bytes unoptimized",
                          "pump",
                          "engine " + name + " 1000",
                          "text 1017 127 bytes saved",
                          "text 1020 12.7%",
                          "text 1018 127 bytes saved",
                          "text 1022 12.7%",
                          "text 1019 127 bytes saved",
                          "pump",
                      }));
    // The log is closed before it is read back.
    Brain().CloseLog();
    // 127 of 1000 bytes is 12.7%. A line holds the time in UTC without zero padding, the quoted
    // name followed by a space, then a second line indented five spaces.
    EXPECT_EQ(LogText(), "1/2/2024  3:4:5 File: \"" + name + "\" \n     127 bytes saved (1000 - 873) 12.7%\n");
}

TEST_F(MizerBrainTest, UnchangedFileIsLoggedAndLeavesTheFiguresAlone)
{
    const std::string name = MakeFile("same.gif", 1000);
    Brain();
    events.clear();
    Brain().OptimizeFile(name.c_str());
    Brain().CloseLog();
    EXPECT_EQ(events.back(), "pump");
    // No figures are written after an unchanged result. The engine call is followed only by the
    // closing pump.
    EXPECT_EQ(events[events.size() - 2], "engine " + name + " 1000");
    EXPECT_EQ(LogText(), "1/2/2024  3:4:5 File: \"" + name + "\" \n    File Unchanged.\n");
    EXPECT_EQ(Brain().GetThisFileSaved(), 0u);
    EXPECT_EQ(Brain().GetBatchSaved(), 0u);
    // An unchanged file adds nothing to the batch, not even its size. It is still counted as
    // processed.
    EXPECT_EQ(Brain().GetBatchUnoptimized(), 0u);
    EXPECT_EQ(Brain().GetBytesSavedToDate(), 0u);
    EXPECT_EQ(Brain().GetFilesProcessedToDate(), 1u);
}

TEST_F(MizerBrainTest, LogOptionsDecideWhichFilesLeaveALine)
{
    const struct {
        std::uint32_t log;
        std::uint32_t logAll;
        std::uint32_t newSize;
        bool logged;
    } cases[] = {
        {1, 1, 100, true}, {1, 1, 90, true}, {1, 0, 100, false}, {1, 0, 90, true}, {0, 1, 100, false}, {0, 1, 90, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "LOG " << c.log << " LOGALL " << c.logAll << " size " << c.newSize);
        // The log is removed for each case, so its existence reflects only this case.
        std::filesystem::remove(LogFile());
        SetPref("LOG", c.log);
        SetPref("LOGALL", c.logAll);
        // The same name is rewritten at 100 bytes and queued again each time. A processed name may
        // be queued again.
        const std::string name = MakeFile("x.gif", 100);
        engine.results[name] = c.newSize;
        Run({name});
        EXPECT_EQ(std::filesystem::exists(LogFile()), c.logged);
    }
    // The counters move with LOG off as with it on.
    EXPECT_EQ(Brain().GetFilesProcessedToDate(), 6u);
    // Three of the cases save 10 bytes each, whatever the log options are.
    EXPECT_EQ(Brain().GetBatchSaved(), 30u);
}

TEST_F(MizerBrainTest, PercentageHasOneDecimalOfSavedOverOldSize)
{
    const struct {
        std::size_t size;
        std::uint32_t newSize;
        const char* secondLine;
    } cases[] = {
        {1000, 873, "     127 bytes saved (1000 - 873) 12.7%\n"},
        {3, 1, "     2 bytes saved (3 - 1) 66.7%\n"},
        {7, 6, "     1 bytes saved (7 - 6) 14.3%\n"},
        {200000, 199999, "     1 bytes saved (200000 - 199999) 0.0%\n"},
        {20, 1, "     19 bytes saved (20 - 1) 95.0%\n"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(LogFile());
        const std::string name = MakeFile("p.gif", c.size);
        engine.results[name] = c.newSize;
        Run({name});
        EXPECT_EQ(LogText(), "1/2/2024  3:4:5 File: \"" + name + "\" \n" + c.secondLine);
    }
}

TEST_F(MizerBrainTest, LogTimesAreUtcWhateverTheLocalZone)
{
    // TZ is saved, along with whether it was set at all, so that it can be restored exactly or
    // unset.
    const char* oldZone = std::getenv("TZ");
    const std::string savedZone = oldZone ? oldZone : "";
    setenv("TZ", "Asia/Tokyo", 1);
    // tzset makes the C library reread TZ, so local-time calls would see the new zone.
    tzset();
    // 00:30 on March 1st in Tokyo is still February 29th in UTC.
    now = std::chrono::sys_days{std::chrono::year{2024} / 2 / 29} + std::chrono::hours{15} + std::chrono::minutes{30};
    const std::string name = MakeFile("late.gif", 10);
    Run({name});
    // The zone is restored before any expectation, so a failure cannot leave the process in a
    // different zone.
    oldZone ? setenv("TZ", savedZone.c_str(), 1) : unsetenv("TZ");
    tzset();
    // The UTC date and hour appear, not the local ones, and the zero seconds print as a single 0.
    EXPECT_EQ(LogText(), "2/29/2024  15:30:0 File: \"" + name + "\" \n    File Unchanged.\n");
}

TEST_F(MizerBrainTest, SuffixDecidesWhatIsWorkedOn)
{
    const struct {
        const char* name;
        Events expected;
        std::uint32_t counted;
    } cases[] = {
        {"notes.txt", {}, 0},
        {"picture.GIF.BAK", {"pump"}, 0},
        {"picture.gif.bak", {"pump"}, 0},
        {"missing.GIF", {"text 1013 missing.GIF"}, 1},
        {"missingxgif", {"text 1013 missingxgif"}, 1},
    };
    Brain();
    std::uint32_t counted = 0;
    for (const auto& c : cases) {
        events.clear();
        Brain().OptimizeFile(c.name);
        // Keep only what tells whether the file was skipped, counted and shown.
        std::erase_if(events, [](const std::string& e) { return e.rfind("text 1013", 0) != 0 && e != "pump"; });
        EXPECT_EQ(events, c.expected) << c.name;
        // The count accumulates, so each step checks the running total to date.
        counted += c.counted;
        EXPECT_EQ(Brain().GetFilesProcessedToDate(), counted) << c.name;
    }
}

TEST_F(MizerBrainTest, EmptyMissingOrIrregularFileIsCountedThenDroppedSilently)
{
    // Neither a FIFO nor a device is opened (a FIFO without a writer would hold the run for good),
    // and a folder is not read as a file.
    const std::string fifo = (work.path / "fifo.gif").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A link to a character device, which the driver must not open.
    std::filesystem::create_symlink("/dev/null", work.path / "null.gif");
    std::filesystem::create_directory(work.path / "folder.gif");
    for (const std::string& name : {MakeFile("empty.gif", 0), (work.path / "gone.gif").string(), fifo,
                                    (work.path / "null.gif").string(), (work.path / "folder.gif").string()}) {
        // Creates the driver only on the first pass.
        Brain();
        events.clear();
        Brain().OptimizeFile(name.c_str());
        // The file is counted and shown, then dropped before any pump or engine call.
        EXPECT_EQ(events.size(), 4u) << name;  // 1017, 1020, 1016, 1013 and nothing after them
        EXPECT_EQ(events[2].rfind("text 1016", 0), 0u);
    }
    EXPECT_EQ(Brain().GetFilesProcessedToDate(), 5u);
    // Nothing is logged for any of these files.
    EXPECT_FALSE(std::filesystem::exists(LogFile()));
}

TEST_F(MizerBrainTest, PanelShowsShortNamesWholeAndLongOnesByTheirEnd)
{
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {std::string(25, 'a') + ".gif", std::string(25, 'a') + ".gif"},                    // 29 characters
        {std::string(26, 'a') + ".gif", "..." + std::string(24, 'a') + ".gif"},            // 30 characters
        {std::string(23, 'b') + "\xC3\xA9t\xC3\xA9" + ".gif", "...bbbbbbbbbbbbbbbbbbbbb\xC3\xA9t\xC3\xA9.gif"},  // 30 characters, 32 bytes
    };
    Brain();
    for (const auto& c : cases) {
        events.clear();
        Brain().OptimizeFile(c.name.c_str());
        // The fourth entry is the name text, after 1017, 1020 and 1016.
        EXPECT_EQ(events.at(3), "text 1013 " + c.shown) << c.name;
    }
}

TEST_F(MizerBrainTest, WithoutAPanelNothingIsWrittenButEverythingIsCounted)
{
    shell.panelExists = false;
    const std::string name = MakeFile("quiet.gif", 1000);
    engine.results[name] = 500;
    Run({name});
    // Only the menu commands 40016 and 40015 are switched on around the run and off after it.
    // There are no panel texts or control switches.
    EXPECT_EQ(events, (Events{"menu 40016 on", "menu 40015 on", "pump", "engine " + name + " 1000", "pump",
                              "menu 40016 off", "menu 40015 off"}));
    EXPECT_EQ(Brain().GetFilesProcessedToDate(), 1u);
    EXPECT_EQ(Brain().GetBytesSavedToDate(), 500u);
}

TEST_F(MizerBrainTest, CancelBeforeTheEngineThrowsCancelledFromTheDriver)
{
    const std::string name = MakeFile("c.gif", 100);
    // The first pump comes before the engine call, so Cancel lands before the engine runs.
    shell.onPump = [this] { Brain().Cancel(); };
    // The driver throws errCancelled under its own name instead of calling the engine.
    ExpectOvError([&] { Brain().OptimizeFile(name.c_str()); }, errCancelled, "MizerBrain");
    EXPECT_EQ(std::count(events.begin(), events.end(), "engine " + name + " 100"), 0);
}

TEST_F(MizerBrainTest, EngineErrorsPassThroughUnchanged)
{
    const std::string name = MakeFile("bad.gif", 100);
    // The test checks that the engine's own code and name come through to the caller.
    engine.onCall = [](const char*) { throw OvErrorCode(errBadData, "OvGIFFile", 321); };
    ExpectOvError([&] { Brain().OptimizeFile(name.c_str()); }, errBadData, "OvGIFFile");
}

// ---- revert ----

TEST_F(MizerBrainTest, RevertPutsTheOriginalBackAndTakesTheSavingBack)
{
    const std::string a = MakeFile("a.gif", 1000);
    const std::string b = MakeFile("b.gif", 3000);
    engine.results = {{a, 900}, {b, 2400}};
    // With 50 already saved, a (100) and b (600) bring the to-date figure to 750.
    SetPref("BYTESSAVED", 50);
    // Backs up each file before the fake engine, as a real engine would.
    engine.onCall = [](const char* name) { MakeBackup(name); };
    Run({a, b});
    // Stands for the engine having rewritten b at its smaller size.
    WriteFileBytes(b, std::string(2400, 'S'));
    events.clear();

    // Copies the backup back over b. b's 600-byte saving leaves the batch and the to-date figure,
    // and its 3000 bytes leave the batch size. The files-processed count stays at 2.
    Brain().RevertFile(b.c_str(), (b + ".BAK").c_str(), 3000, 2400);
    EXPECT_EQ(ReadFileBytes(b), std::string(3000, 'G'));
    // What a's optimization added stays; b's saving and its size leave the batch.
    EXPECT_EQ(Brain().GetBatchSaved(), 100u);
    EXPECT_EQ(Brain().GetBatchUnoptimized(), 1000u);
    EXPECT_EQ(Brain().GetBytesSavedToDate(), 150u);
    EXPECT_EQ(Brain().GetFilesProcessedToDate(), 2u);
    // Only the batch figures and the to-date saving are rewritten: 100 of 1000 bytes is 10.0%.
    EXPECT_EQ(events, (Events{"text 1018 100 bytes saved", "text 1022 10.0%", "text 1019 150 bytes saved"}));
    // Outside a run the log is closed again at once.
    EXPECT_NE(LogText().find("1/2/2024  3:4:5 File: \"" + b + "\" \n     Reverted: 600 bytes saved taken back (3000 - 2400)\n"),
              std::string::npos);

    // The last saving taken back leaves nothing to divide.
    Brain().RevertFile(a.c_str(), (a + ".BAK").c_str(), 1000, 900);
    // The batch is back to 0 saved over 0 bytes. The percentage shows 0.0% rather than dividing by
    // zero, and the stored 50 remains to date.
    EXPECT_EQ(events.back(), "text 1019 50 bytes saved");
    EXPECT_EQ(events[events.size() - 2], "text 1022 0.0%");
}

TEST_F(MizerBrainTest, RevertThatCannotBeDoneChangesNothing)
{
    const std::string a = MakeFile("a.gif", 1000);
    engine.results = {{a, 900}};
    Run({a});
    WriteFileBytes(a, std::string(900, 'S'));
    const std::string missing = (work.path / "missing.gif").string();
    const std::pair<std::function<void()>, std::uint32_t> failures[] = {
        {[&] { Brain().RevertFile(a.c_str(), missing.c_str(), 1000, 900); }, errGeneral},
        {[&] { Brain().RevertFile(a.c_str(), work.path.c_str(), 1000, 900); }, errGeneral},
        {[&] { Brain().RevertFile(a.c_str(), a.c_str(), 900, 900); }, errBadArgument},
    };
    for (const auto& [revert, code] : failures) ExpectOvError(revert, code, "MizerBrain");
    // The optimized file, the batch saving and the log are left as they were.
    EXPECT_EQ(ReadFileBytes(a), std::string(900, 'S'));
    EXPECT_EQ(Brain().GetBatchSaved(), 100u);
    EXPECT_EQ(LogText().find("Reverted"), std::string::npos);
}

// ---- quality figures ----

// Waits for a measurement of the driver's; nothing waits for ever.
bool WaitUntilReady(const MizerQualityRequest& request)
{
    // Polls once a millisecond, up to 20000 times (about twenty seconds).
    for (int tries = 0; tries < 20000 && !request.Ready(); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return request.Ready();
}

TEST_F(MizerBrainTest, QualityIsMeasuredOnAThreadOfItsOwn)
{
    using gif_test::GifBuilder;
    // Pixel i of the original is (i, 2i, 3i), of the optimized one twice that: 196 over 12 samples.
    const gif_test::TempFile original(GifBuilder().Header(2, 2, 4).Image2x2().Trailer().bytes);
    // Packed 0x81 sets the local table flag with size field 1, which makes four entries. Table(4,
    // 2) gives (2i, 4i, 6i), so each channel differs by i, 2i or 3i. That is 14i², summed over i =
    // 0..3 to 196.
    const gif_test::TempFile optimized(GifBuilder().Header(2, 2, 0).Descriptor(0, 0, 2, 2, 0x81).Table(4, 2).Pixels0123().Trailer().bytes);
    // Returns at once with a handle. Quality and Error become meaningful once Ready.
    const auto measured = Brain().MeasureQuality(original.Path(), optimized.Path());
    ASSERT_TRUE(WaitUntilReady(*measured));
    ASSERT_TRUE(measured->Quality());
    // PSNR from the squared error: the mean over 4 pixels times 3 channels is 196/12, so
    // 10·log10(255²·12/196).
    EXPECT_NEAR(measured->Quality()->worstPSNR, 10 * std::log10(255.0 * 255.0 * 12 / 196), 1e-9);

    // An unreadable file ends with an error and no quality figure.
    const auto unreadable = Brain().MeasureQuality(original.Path(), (work.path / "missing.gif").string());
    ASSERT_TRUE(WaitUntilReady(*unreadable));
    EXPECT_FALSE(unreadable->Quality());
    EXPECT_TRUE(unreadable->Error());
}

TEST_F(MizerBrainTest, MeasurementsStillRunningWhenTheDriverEndsAreAbandoned)
{
    // A long animation, so that most measurements are still running when they are dropped.
    gif_test::GifBuilder longAnimation;
    longAnimation.Header(2, 2, 4);
    // 20000 two-by-two frames make a file long enough that measuring it takes a while.
    for (int frame = 0; frame < 20000; ++frame) longAnimation.Image2x2();
    const gif_test::TempFile file(longAnimation.Trailer().bytes);
    // Dropped by the asker at once, and kept past the driver's end.
    Brain().MeasureQuality(file.Path(), file.Path());
    const auto kept = Brain().MeasureQuality(file.Path(), file.Path());
    DestroyBrain();
    // Destroying the driver leaves no kept request unfinished. The request has either a quality
    // figure or a cancellation error.
    ASSERT_TRUE(kept->Ready());
    if (!kept->Quality()) {
        EXPECT_EQ(kept->Error()->GetCode(), errCancelled);
    }
}

// ---- backups ----

class MakeBackupTest : public MizerBrainTest {
protected:
    std::string gif;
    std::string bak;

    void SetUp() override
    {
        MizerBrainTest::SetUp();
        // The file is created empty and then given distinct contents, which a correct backup must
        // copy.
        gif = MakeFile("logo.gif", 0);
        WriteFileBytes(gif, "new bytes");
        bak = gif + ".BAK";
        // Creates and publishes the driver, so MakeBackup reads this fixture's BACKUP and OBACK
        // prefs.
        Brain();
    }
};

TEST_F(MakeBackupTest, OptionsDecideWhetherABackupIsWrittenOrKept)
{
    const struct {
        std::uint32_t backup;
        std::uint32_t overwrite;
        const char* existing;  // null: no backup yet
        std::optional<std::string> after;
    } cases[] = {
        {1, 0, nullptr, "new bytes"},
        {1, 0, "old backup", "old backup"},
        {1, 1, "old backup", "new bytes"},
        {0, 1, "old backup", "old backup"},
        {0, 0, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "BACKUP " << c.backup << " OBACK " << c.overwrite);
        // Each case starts with no backup, or only the one it plants.
        std::filesystem::remove(bak);
        if (c.existing) WriteFileBytes(bak, c.existing);
        SetPref("BACKUP", c.backup);
        SetPref("OBACK", c.overwrite);
        MakeBackup(gif.c_str());
        EXPECT_EQ(std::filesystem::exists(bak), c.after.has_value());
        if (c.after) {
            EXPECT_EQ(ReadFileBytes(bak), *c.after);
        }
    }
}

TEST_F(MakeBackupTest, WhatStandsAtTheBackupNameIsKeptOrReplacedButNeverFollowed)
{
    // Whoever can write the folder may have planted these, leading to files that are not theirs.
    const auto victim = work.path / "victim.txt";
    const auto victimFolder = work.path / "victim-folder";
    std::filesystem::create_directory(victimFolder);
    const struct {
        const char* planted;
        std::function<void()> plant;
    } cases[] = {
        {"link to a file", [&] { std::filesystem::create_symlink(victim, bak); }},
        {"link to a folder", [&] { std::filesystem::create_directory_symlink(victimFolder, bak); }},
        {"link that leads nowhere", [&] { std::filesystem::create_symlink(work.path / "absent", bak); }},
        {"hard link to a file", [&] { std::filesystem::create_hard_link(victim, bak); }},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(bak.c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        // BACKUP is left at its default, which writes backups, so OBACK alone decides between
        // keeping and replacing.
        for (const std::uint32_t overwrite : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << c.planted << ", OBACK " << overwrite);
            // Removes the planted entry itself, not what a link points to.
            std::filesystem::remove(bak);
            // Reset for every case, so a write through the hard link would show.
            WriteFileBytes(victim, "not yours");
            c.plant();
            // symlink_status does not follow links, so this records the planted entry's own type.
            const std::filesystem::file_type planted = std::filesystem::symlink_status(bak).type();
            SetPref("OBACK", overwrite);
            MakeBackup(gif.c_str());
            EXPECT_EQ(ReadFileBytes(victim), "not yours");
            EXPECT_TRUE(std::filesystem::is_empty(victimFolder));
            EXPECT_FALSE(std::filesystem::exists(work.path / "absent"));
            if (overwrite != 0) {
                // When replaced, the name becomes a plain file holding the copy, not a link and
                // not the hard-linked victim.
                EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(bak)));
                EXPECT_EQ(ReadFileBytes(bak), "new bytes");
            } else {
                // When kept, the planted entry stays as it was.
                EXPECT_EQ(std::filesystem::symlink_status(bak).type(), planted);
            }
        }
    }
}

// A backup is a second copy of the user's file: it must not be open to more people than the file,
// nor belong to whoever owned what stood at its name.
TEST_F(MakeBackupTest, BackupHasThePermissionBitsOfTheFile)
{
    const struct {
        mode_t original;
        std::optional<mode_t> oldBackup;  // an old backup replaced (OBACK on)
    } cases[] = {
        {0600, std::nullopt},
        {0640, std::nullopt},
        {0600, 0644},
        {04755, std::nullopt},  // set-id and execute bits are not copied
    };
    SetPref("OBACK", 1);
    // The umask can only be read by setting it, so it is set and put straight back.
    const mode_t umask = ::umask(022);
    ::umask(umask);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.original);
        std::filesystem::remove(bak);
        if (c.oldBackup) {
            WriteFileBytes(bak, "old backup");
            ASSERT_EQ(::chmod(bak.c_str(), *c.oldBackup), 0);
            // Someone else's old backup (only root can make one here) must not get the copy.
            if (::geteuid() == 0) {
                ASSERT_EQ(::chown(bak.c_str(), 12345, 12345), 0);
            }
        }
        ASSERT_EQ(::chmod(gif.c_str(), c.original), 0);
        MakeBackup(gif.c_str());
        struct stat status {};
        ASSERT_EQ(::stat(bak.c_str(), &status), 0);
        // Expected mode: read and write bits of the file, less the umask. With umask 022, 04755
        // becomes 0644, and an old backup at 0644 becomes 0600 for a file at 0600.
        EXPECT_EQ(status.st_mode & 07777, c.original & 0666 & ~umask);
        // The backup belongs to the running user, even where the old one belonged to someone else.
        EXPECT_EQ(status.st_uid, ::geteuid());
        EXPECT_EQ(ReadFileBytes(bak), "new bytes");
    }
}

TEST_F(MakeBackupTest, AFileOfSeveralCopyBlocksIsBackedUpWhole)
{
    // Two and a half blocks of the copy, with bytes that tell every position apart.
    std::string large(5 << 19, '\0');
    // The i/251 term moves the pattern step by step, so equal offsets in different blocks hold
    // different bytes.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 251);
    WriteFileBytes(gif, large);
    MakeBackup(gif.c_str());
    // EXPECT_TRUE keeps a failure from printing megabytes of bytes.
    EXPECT_TRUE(ReadFileBytes(bak) == large);
}

TEST_F(MakeBackupTest, FailuresAreGeneralErrorsOfTheDriver)
{
    // A source that cannot be read, and a backup that cannot be written (its name is a folder).
    std::filesystem::create_directory(bak);
    SetPref("OBACK", 1);
    // A missing source and a backup name that is a folder both fail as general errors.
    for (const std::string& source : {(work.path / "absent.gif").string(), gif}) {
        SCOPED_TRACE(source);
        ExpectOvError([&] { MakeBackup(source.c_str()); }, errGeneral, "MizerBrain");
    }
}

TEST_F(MakeBackupTest, FailedBackupStopsTheRewriteAndTheLogLine)
{
    std::filesystem::create_directory(bak);
    SetPref("OBACK", 1);
    // Like the engine: back up, then overwrite, and report the smaller size.
    engine.onCall = [](const char* name) {
        // Throws because the backup name is a folder, so the overwrite below never runs.
        MakeBackup(name);
        WriteFileBytes(name, "tiny");
    };
    engine.results[gif] = 4;
    Run({gif});
    // The run skips the failing file, so its contents, the log and the to-date saving are
    // untouched.
    EXPECT_EQ(ReadFileBytes(gif), "new bytes");
    EXPECT_FALSE(std::filesystem::exists(LogFile()));
    EXPECT_EQ(Brain().GetBytesSavedToDate(), 0u);
}

TEST(MakeBackupWithoutDriver, UsesTheDefaultsAndKeepsABackup)
{
    PrefSandbox sandbox;
    TempFolder work;
    const auto gif = work.path / "a.gif";
    WriteFileBytes(gif, "abc");
    // Works with no published driver and default prefs, and the default keeps a backup.
    MakeBackup(gif.c_str());
    EXPECT_EQ(ReadFileBytes(work.path / "a.gif.BAK"), "abc");
}

// ---- helpers of one file ----

TEST(MizerFiles, EndsWithNoCaseComparesTheLastCharacters)
{
    EXPECT_TRUE(EndsWithNoCase("x.gif", "GIF"));
    EXPECT_TRUE(EndsWithNoCase("X.GIF", "GIF"));
    // Only the last characters are compared, so no dot is needed.
    EXPECT_TRUE(EndsWithNoCase("xgif", "GIF"));
    EXPECT_TRUE(EndsWithNoCase("GIF", "GIF"));
    EXPECT_FALSE(EndsWithNoCase("IF", "GIF"));
    // An empty suffix never matches.
    EXPECT_FALSE(EndsWithNoCase("x.gif", ""));
    EXPECT_FALSE(EndsWithNoCase("x.gff", "GIF"));
}

TEST(MizerFiles, ReadFileSizeAndReadWholeFile)
{
    TempFolder work;
    const auto path = work.path / "f.gif";
    WriteFileBytes(path, std::string("\0\1\2", 3));
    EXPECT_EQ(ReadFileSize(path.c_str()), 3u);
    EXPECT_EQ(ReadWholeFile(path.c_str()), (std::vector<std::uint8_t>{0, 1, 2}));
    // A missing file reads as size 0, the same as an empty one.
    EXPECT_EQ(ReadFileSize((work.path / "none").c_str()), 0u);
    EXPECT_FALSE(ReadWholeFile((work.path / "none").c_str()));
    WriteFileBytes(path, "");
    EXPECT_EQ(ReadFileSize(path.c_str()), 0u);
    // Only regular files are read, and a FIFO is not waited for.
    const auto fifo = work.path / "fifo.gif";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::filesystem::path& irregular : {fifo, work.path}) {
        // A FIFO and a folder both read as size 0 with no contents, and neither is waited for.
        EXPECT_EQ(ReadFileSize(irregular.c_str()), 0u) << irregular;
        EXPECT_FALSE(ReadWholeFile(irregular.c_str())) << irregular;
    }
}

// ---- queue ----

TEST_F(MizerBrainTest, AddFileKeepsOneCopyOfEachWaitingName)
{
    Brain().AddFile("/p/a.gif");
    Brain().AddFile("/p/b.gif");
    // A name already waiting is not queued twice.
    Brain().AddFile("/p/a.gif");
#ifndef _WIN32
    // File names keep letter case apart here, so these are different files.
    Brain().AddFile("/p/A.GIF");
    // Names stay in the order they were first added.
    EXPECT_EQ(Brain().QueuedNames(), (std::vector<std::string>{"/p/a.gif", "/p/b.gif", "/p/A.GIF"}));
#endif
}

TEST_F(MizerBrainTest, ProcessedNameCanBeQueuedAgain)
{
    const std::string name = MakeFile("again.gif", 10);
    Run({name});
    Brain().AddFile(name.c_str());
    // The run empties the queue, so the duplicate check no longer sees the processed name.
    EXPECT_EQ(Brain().QueuedNames(), std::vector<std::string>{name});
}

class AddFolderTest : public MizerBrainTest {
protected:
    void SetUp() override
    {
        MizerBrainTest::SetUp();
        for (const char* name : {"b.txt", "a.gif", "C.GIF", "noext"}) MakeFile(name, 1);
        std::filesystem::create_directory(work.path / "sub");
        WriteFileBytes(work.path / "sub" / "inner.gif", "x");
        // A folder named like a GIF, to check that only plain files are taken.
        std::filesystem::create_directory(work.path / "dir.gif");
    }
};

TEST_F(AddFolderTest, FolderQueuesItsPlainFilesOnly)
{
    Brain().AddFolder(work.Prefix().c_str());
    const std::string p = work.Prefix();
    // Only plain files directly in the folder are queued, without going into sub. The listed order
    // is byte order, so "C" comes before "a".
    EXPECT_EQ(Brain().QueuedNames(), (std::vector<std::string>{p + "C.GIF", p + "a.gif", p + "b.txt", p + "noext"}));
}

TEST_F(AddFolderTest, PatternMatchesNamesWithoutLetterCase)
{
    Brain().AddFolder((work.Prefix() + "*.gif").c_str());
    const std::string p = work.Prefix();
    // "*.gif" also takes C.GIF, since matching ignores letter case.
    EXPECT_EQ(Brain().QueuedNames(), (std::vector<std::string>{p + "C.GIF", p + "a.gif"}));
}

TEST_F(AddFolderTest, NameWithoutFolderIsSearchedInTheCurrentFolder)
{
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(work.path);
    Brain().AddFolder("a.gif");
    // The current folder is restored before the check. A bare name is queued as "./" plus the
    // name.
    std::filesystem::current_path(previous);
    EXPECT_EQ(Brain().QueuedNames(), std::vector<std::string>{"./a.gif"});
}

TEST_F(AddFolderTest, NothingToFindQueuesNothing)
{
    Brain().AddFolder("");
    Brain().AddFolder((work.Prefix() + "*.png").c_str());
    // An empty name, a pattern with no match and a missing folder each add nothing, without an
    // error.
    Brain().AddFolder((work.Prefix() + "absent/").c_str());
    EXPECT_TRUE(Brain().QueuedNames().empty());
}

TEST_F(AddFolderTest, DroppedFileIsQueuedAndDroppedFolderIsSearched)
{
    const std::string p = work.Prefix();
    // A dropped file is queued as given.
    Brain().AddDroppedName((p + "b.txt").c_str());
    Brain().AddDroppedName((work.path / "sub").c_str());
    // A dropped folder always gets a separator appended, also when it ends in one.
    Brain().AddDroppedName((p + "dir.gif/").c_str());
    WriteFileBytes(work.path / "dir.gif" / "d.gif", "x");
    Brain().AddDroppedName((p + "dir.gif/").c_str());
    // The first drop of the empty dir.gif added nothing. The second, after d.gif was written,
    // gives "dir.gif//d.gif" because a separator is appended even after the existing one.
    EXPECT_EQ(Brain().QueuedNames(), (std::vector<std::string>{p + "b.txt", p + "sub/inner.gif", p + "dir.gif//d.gif"}));
}

TEST_F(AddFolderTest, CommandLineNamesAreFilesOrFolders)
{
    const std::string p = work.Prefix();
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(work.path);
    Brain().AddCommandLineName("a.gif");
    Brain().AddCommandLineName("sub");
    Brain().AddCommandLineName((p + "sub/").c_str());
    Brain().AddCommandLineName((p + "noext").c_str());
    Brain().AddCommandLineName("absent");
    std::filesystem::current_path(previous);
    // A bare file gets "./", a bare folder is searched as "sub/" without it, and a file is queued
    // whatever its suffix. These two forms of inner.gif are different strings, so both are kept. A
    // missing name adds nothing.
    EXPECT_EQ(Brain().QueuedNames(), (std::vector<std::string>{"./a.gif", "sub/inner.gif", p + "sub/inner.gif", p + "noext"}));
}

TEST_F(AddFolderTest, EntriesThatAreNotRegularFilesAreQueuedWithoutBeingOpened)
{
    // They are files to the queue (the run leaves them alone); only folders, also through a link,
    // are not.
    const std::string p = work.Prefix();
    for (const char* name : {"dropped.gif", "named.gif"}) ASSERT_EQ(::mkfifo((p + name).c_str(), 0600), 0);
    Brain().AddDroppedName((p + "dropped.gif").c_str());
    Brain().AddCommandLineName((p + "named.gif").c_str());
    std::filesystem::create_symlink(p + "absent", p + "dangling.gif");
    std::filesystem::create_directory_symlink(p + "sub", p + "linked-folder.gif");
    // This search meets dropped.gif and named.gif again. They are not added twice, and the folder
    // reached through a link is skipped.
    Brain().AddFolder((p + "*.gif").c_str());
    EXPECT_EQ(Brain().QueuedNames(),
              (std::vector<std::string>{p + "dropped.gif", p + "named.gif", p + "C.GIF", p + "a.gif", p + "dangling.gif"}));
}

TEST(FileSearch, PatternsMatchLikeTheOriginalPlatformsSearch)
{
    const struct {
        const char* name;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"a.gif", "*.GIF", true},       {"noext", "*.*", true},        {"abc", "a?c", true},
        {"abc", "a?", false},           {"a.gif.bak", "*.gif", false}, {"\xC3\x89T\xC3\x89.gif", "\xC3\xA9t\xC3\xA9.GIF", true},
        {"aXbXc", "a*b*c", true},       {"abcb", "*b", true},          {"abc", "*", true},
        {"ab", "a*b*c", false},
        // Bytes that are not UTF-8 are told apart, not all taken for one replacement character.
        {"a\xFF.gif", "a\xFE.gif", false}, {"a\xFF.gif", "A\xFF.GIF", true}, {"a\xFF.gif", "*.gif", true},
    };
    // Each case is reported with its name and pattern.
    for (const auto& c : cases) EXPECT_EQ(MatchesFilePattern(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
}

// ---- batch run ----

TEST_F(MizerBrainTest, EmptyQueueTickDoesNothing)
{
    Brain();
    events.clear();
    Brain().RunBatch();
    // An empty queue gives no menu or control switches at all.
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(Brain().IsRunning());
}

TEST_F(MizerBrainTest, RunEnablesPauseAndCancelOnlyWhileRunning)
{
    shell.panelExists = false;
    const std::string name = MakeFile("r.gif", 10);
    // Checked from inside the run, so it is running during pumps.
    shell.onPump = [this] { EXPECT_TRUE(Brain().IsRunning()); };
    Run({name});
    EXPECT_EQ(events.front(), "menu 40016 on");
    EXPECT_EQ(events.back(), "menu 40015 off");
    shell.panelExists = true;
    events.clear();
    Run({name});
    // With a panel, controls 1007 and 1008 are switched on before the menu commands, and off in
    // the same order at the end.
    EXPECT_EQ(Events(events.begin(), events.begin() + 4), (Events{"enable 1007 on", "enable 1008 on", "menu 40016 on", "menu 40015 on"}));
    EXPECT_EQ(Events(events.end() - 4, events.end()), (Events{"enable 1007 off", "enable 1008 off", "menu 40016 off", "menu 40015 off"}));
    EXPECT_FALSE(Brain().IsRunning());
}

TEST_F(MizerBrainTest, FailingFileIsSkippedAndTheRunGoesOn)
{
    const std::string bad = MakeFile("bad.gif", 10);
    const std::string good = MakeFile("good.gif", 10);
    engine.onCall = [&](const char* name) {
        // Only bad fails; good goes through the fake engine unchanged.
        if (name == bad) throw OvErrorCode(errBadData, "OvGIFFile", 1);
    };
    Run({bad, good});
    // The failing file leaves no line. The run goes on to the next name and empties the queue.
    EXPECT_EQ(LogText(), "1/2/2024  3:4:5 File: \"" + good + "\" \n    File Unchanged.\n");
    EXPECT_TRUE(Brain().QueuedNames().empty());
}

TEST_F(MizerBrainTest, CancelDuringAFileFinishesItAndDropsTheRest)
{
    const std::string a = MakeFile("a.gif", 10);
    const std::string b = MakeFile("b.gif", 10);
    // Cancel arrives while the first file is in the engine.
    engine.onCall = [this](const char*) { Brain().Cancel(); };
    Run({a, b});
    // a is finished and logged; b is dropped unprocessed.
    EXPECT_EQ(LogText(), "1/2/2024  3:4:5 File: \"" + a + "\" \n    File Unchanged.\n");
    EXPECT_TRUE(Brain().QueuedNames().empty());
    // The cancel request is cleared when the run ends, so it does not stop the next run.
    EXPECT_FALSE(Brain().IsCancelRequested());

    // The next drop starts a fresh run.
    engine.onCall = nullptr;
    Run({b});
    EXPECT_NE(LogText().find(b), std::string::npos);
}

TEST_F(MizerBrainTest, CancelBeforeTheEngineEndsTheRunWithoutALine)
{
    const std::string a = MakeFile("a.gif", 10);
    const std::string b = MakeFile("b.gif", 10);
    shell.onPump = [this] { Brain().Cancel(); };
    Run({a, b});
    // Cancel at the first pump, before any engine call, ends the whole run.
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("engine", 0) == 0; }), 0);
    EXPECT_TRUE(Brain().QueuedNames().empty());
    EXPECT_FALSE(std::filesystem::exists(LogFile()));
    EXPECT_FALSE(Brain().IsRunning());
}

TEST_F(MizerBrainTest, DropsDuringARunJoinItAndTicksDoNotStartASecondRun)
{
    const std::string a = MakeFile("a.gif", 10);
    const std::string b = MakeFile("b.gif", 10);
    const std::string late = MakeFile("late.gif", 10);
    bool dropped = false;
    shell.onPump = [&] {
        // A nested RunBatch while running must return without starting a second run.
        Brain().RunBatch();  // a timer tick inside the run's pumping
        // Only the first pump adds the late name; it joins the running batch.
        if (!dropped) Brain().AddFile(late.c_str());
        dropped = true;
    };
    Run({a, b});
    Events engineCalls;
    std::copy_if(events.begin(), events.end(), std::back_inserter(engineCalls),
                 [](const std::string& e) { return e.rfind("engine", 0) == 0; });
    // The late name is processed after the names already queued.
    EXPECT_EQ(engineCalls, (Events{"engine " + a + " 10", "engine " + b + " 10", "engine " + late + " 10"}));
    // The menu was switched on once, so there was one run.
    EXPECT_EQ(std::count(events.begin(), events.end(), "menu 40016 on"), 1);
}

TEST_F(MizerBrainTest, QuitWhileIdleEndsAtTheNextTick)
{
    Brain().AddFile("/never/processed.gif");
    // A quit request while idle waits for the next tick.
    Brain().RequestQuit();
    events.clear();
    Brain().RunBatch();
    // That tick only posts quit; the queued name is never processed and no menu is touched.
    EXPECT_EQ(events, Events{"quit"});
}

TEST_F(MizerBrainTest, QuitDuringARunEndsItAfterTheCurrentFile)
{
    const std::string a = MakeFile("a.gif", 10);
    const std::string b = MakeFile("b.gif", 10);
    // Quit is requested while the first file is in the engine.
    engine.onCall = [this](const char*) { Brain().RequestQuit(); };
    Run({a, b});
    // No quit is posted during the run. It ends after a, leaving b unlogged, and the flag stays
    // set.
    EXPECT_EQ(std::count(events.begin(), events.end(), "quit"), 0);
    EXPECT_TRUE(Brain().IsQuitRequested());
    EXPECT_NE(LogText().find(a), std::string::npos);
    EXPECT_EQ(LogText().find(b), std::string::npos);
    events.clear();
    Brain().RunBatch();
    // The next tick after the run posts the quit.
    EXPECT_EQ(events, Events{"quit"});
}

// ---- results log ----

TEST_F(MizerBrainTest, ClearLogLeavesAnEmptyFile)
{
    // Creates an empty log even when none exists.
    Brain().ClearLog();
    EXPECT_TRUE(std::filesystem::exists(LogFile()));
    EXPECT_EQ(std::filesystem::file_size(LogFile()), 0u);
    Brain().WriteLogLine("line\n");
    // Clearing a log that holds a line empties it again.
    Brain().ClearLog();
    EXPECT_EQ(std::filesystem::file_size(LogFile()), 0u);
}

TEST_F(MizerBrainTest, WhatIsPlantedAtTheLogsNameIsNeitherFollowedNorWaitedFor)
{
    const auto victim = work.path / "victim.txt";
    const struct {
        const char* planted;
        std::function<void()> plant;
    } cases[] = {
        {"link to a file", [&] { std::filesystem::create_symlink(victim, LogFile()); }},
        {"link that leads nowhere", [&] { std::filesystem::create_symlink(work.path / "absent", LogFile()); }},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(LogFile().c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.planted);
        std::filesystem::remove(LogFile());
        WriteFileBytes(victim, "not yours");
        c.plant();
        // The type of the planted entry itself, since symlink_status does not follow links.
        const std::filesystem::file_type planted = std::filesystem::symlink_status(LogFile()).type();
        // The line is lost rather than written through the link or into the FIFO, and nothing
        // waits on the FIFO.
        Brain().WriteLogLine("lost\n");
        Brain().CloseLog();
        Brain().ClearLog();
        EXPECT_EQ(ReadFileBytes(victim), "not yours");
        EXPECT_FALSE(std::filesystem::exists(work.path / "absent"));
        // Writing, closing and clearing all leave the planted entry and its target as they were.
        EXPECT_EQ(std::filesystem::symlink_status(LogFile()).type(), planted);
    }
}

TEST_F(MizerBrainTest, LogAppendsAcrossRunsAndUnopenableLogDropsLines)
{
    Brain().WriteLogLine("one\n");
    Brain().CloseLog();
    Brain().WriteLogLine("two\n");
    Brain().CloseLog();
    // Each write after a close reopens the log for appending, so lines from separate opens add up.
    EXPECT_EQ(LogText(), "one\ntwo\n");
    std::filesystem::remove(LogFile());
    std::filesystem::create_directory(LogFile());  // a log that cannot be opened
    // When the log cannot be opened, the line is dropped without an error.
    Brain().WriteLogLine("lost\n");
    Brain().CloseLog();
    EXPECT_TRUE(std::filesystem::is_directory(LogFile()));
}

TEST(MizerPaths, LogGoesBesideTheProgramOrToTheUsersDataFolder)
{
    TempFolder program;
    // An existing program folder is used as it is.
    EXPECT_EQ(ResultsLogDirectory(program.Prefix()), program.Prefix());
    TempFolder data;
    const char* oldData = std::getenv("XDG_DATA_HOME");
    const std::string savedData = oldData ? oldData : "";
    setenv("XDG_DATA_HOME", data.path.c_str(), 1);
    // A missing program folder makes the log go under XDG_DATA_HOME.
    const std::string fallback = ResultsLogDirectory((program.path / "absent/").string());
    // The variable is restored or unset before the checks.
    oldData ? setenv("XDG_DATA_HOME", savedData.c_str(), 1) : unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(fallback, (data.path / "Vevezu" / "Varivez").string() + "/");
    // The fallback is two fixed sub-folders under the data folder, created if needed and returned
    // with a trailing separator.
    EXPECT_TRUE(std::filesystem::is_directory(fallback));
}

} // namespace
