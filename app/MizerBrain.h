// MizerBrain: the optimization driver. It queues the names the user hands over, works them off one
// at a time through the engine on the shell's timer, keeps backups, the results log, the counters
// of the progress panel and the two persistent totals.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OvCode/OvList.h"
#include "app/MizerQuality.h"

class MizerEngine;
class MizerShell;
class WnPref;

struct MizerFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using MizerFilePtr = std::unique_ptr<std::FILE, MizerFileCloser>;

class MizerBrain {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // logDirectory ends with a separator (see ResultsLogDirectory). Loads the persistent totals.
    MizerBrain(WnPref& prefs, MizerEngine& engine, MizerShell& shell, std::string logDirectory,
               Clock clock = std::chrono::system_clock::now);
    // Closes the log, releases the queue and saves the persistent totals.
    ~MizerBrain();
    MizerBrain(const MizerBrain&) = delete;
    MizerBrain& operator=(const MizerBrain&) = delete;

    // One queued name from its suffix test to its log line. Throws errCancelled when the user
    // cancelled before the engine started, and passes the engine's and MakeBackup's errors on.
    void OptimizeFile(const char* name);
    // Lets waiting events run; returns the cancel flag.
    bool PumpMessages();

    // Queues a copy of name unless an equal name is already waiting.
    void AddFile(const char* name);
    // Queues every plain file a folder (name ending in a separator) or a name pattern designates: every
    // entry that is not a folder (see FindPlainFiles).
    void AddFolder(const char* name);
    // A dropped path: a file is queued itself, anything else is searched as a folder (a separator
    // is always appended).
    void AddDroppedName(const char* name);
    // A command-line argument: a file goes to AddFolder as it stands (a bare name is searched in the
    // current folder), anything else is searched as a folder.
    void AddCommandLineName(const char* name);
    // The timer's work: works the queue off, or asks the event loop to end after a quit request.
    void RunBatch();
    void Cancel();
    void RequestQuit();
    void ResetRunFlags();

    void LoadTotals();
    void SaveTotals();
    // n is the size after optimization, or 0 when a file starts.
    void ShowThisFile(std::uint32_t n);
    void AddToBatchTotals();
    void AddToDateTotals();
    void CountFileProcessed();

    void OpenLog();
    void CloseLog();
    void WriteLogLine(const std::string& text);
    void ClearLog();
    std::string LogPath() const;

    // Puts the original (a backup or another copy of the file before it was rewritten) back in place of
    // name through the same safe rewrite as the engine's, and takes back what the file's optimization
    // added: its saved bytes (size - newSize) leave the batch and to-date savings, its size leaves the
    // batch's unoptimized bytes, as for a file that stayed unchanged; it still counts as processed.
    // The panel shows the new batch and to-date figures (This File is left as it was) and the log
    // gets a line "     Reverted: N bytes saved taken back (size - newSize)" under the usual head.
    // Throws errBadArgument when newSize is not below size, errGeneral when the original cannot be
    // put back; nothing is changed then.
    void RevertFile(const char* name, const char* original, std::uint32_t size, std::uint32_t newSize);
    // Starts measuring the quality figures of optimized against original on a thread of its own;
    // measurements still running when the driver ends are abandoned.
    std::unique_ptr<MizerQualityRequest> MeasureQuality(const std::string& original, const std::string& optimized);

    WnPref& Prefs() { return prefs; }
    // Off for a trial run that must leave no trace: no log lines are written and the totals are
    // not saved (the counters still change in memory). On by default.
    void KeepRecords(bool keep) { keepRecords = keep; }

    bool IsRunning() const { return running; }
    bool IsCancelRequested() const { return cancel; }
    bool IsQuitRequested() const { return quit; }
    std::vector<std::string> QueuedNames() const;
    std::uint32_t GetThisFileSize() const { return thisFileSize; }
    std::uint32_t GetThisFileSaved() const { return thisFileSaved; }
    std::uint32_t GetBatchUnoptimized() const { return batchUnoptimized; }
    std::uint32_t GetBatchSaved() const { return batchSaved; }
    std::uint32_t GetBytesSavedToDate() const { return bytesSavedToDate; }
    std::uint32_t GetFilesProcessedToDate() const { return filesProcessedToDate; }

private:
    // Runs OptimizeFile over the queue; true when the run ended because the user cancelled.
    bool WorkOffQueue();
    std::unique_ptr<std::string> TakeFirstQueued();
    void ReleaseQueue();
    void SetRunControlsEnabled(bool enable);
    void ShowFileName(const char* name);
    void LogResult(const char* name, std::uint32_t size, std::uint32_t newSize);
    void TakeBackSaving(std::uint32_t size, std::uint32_t newSize);
    void SetPanelText(int control, const std::string& text);

    WnPref& prefs;
    MizerEngine& engine;
    MizerShell& shell;
    std::string logDirectory;
    Clock clock;

    bool cancel = false;
    bool quit = false;
    MizerFilePtr logFile;
    // Items are std::string objects owned by the queue: created by AddFile, released when taken.
    OvList queue;
    bool running = false;
    bool keepRecords = true;
    std::uint32_t thisFileSize = 0;
    std::uint32_t batchUnoptimized = 0;
    std::uint32_t thisFileSaved = 0;
    std::uint32_t batchSaved = 0;
    std::uint32_t bytesSavedToDate = 0;
    std::uint32_t filesProcessedToDate = 0;
    MizerQualityMeter qualityMeter;
};

// The one driver of the process, reached by the shell and the engine; none until published.
MizerBrain* TheMizerBrain();
void PublishMizerBrain(MizerBrain* brain);

// A preference of the published driver's store, or defaultValue when it cannot be read (also when
// no driver is published, as for an engine used on its own).
std::uint32_t ReadPreference(const char* name, std::uint32_t defaultValue);

// Called by the engine right before it overwrites name: keeps name's old content in name + ".BAK"
// when "BACKUP" is on. Anything already at the backup name (a file, a folder, a symbolic link
// wherever it leads) is an old backup: kept when "OBACK" is off, replaced itself when it is on, and
// never followed. The backup gets the file's permission bits, so a private file's backup is private
// too. Throws errGeneral when the old content cannot be
// kept, which stops the overwrite.
void MakeBackup(const char* name);

// Makes a write beyond the process's file-size limit fail (EFBIG), so that the driver reports it for
// the file being written and goes on, instead of the process ending there with no word. Called once
// at start-up by each front end.
void IgnoreFileSizeLimitSignal();

// Size of the file in bytes; 0 when it is not a regular file, cannot be opened or measured, is
// empty, or is too large for a 32-bit size. Never waits for a FIFO or opens a device.
std::uint32_t ReadFileSize(const char* name);
// The whole regular file, or nothing on any failure; never throws and never waits, as ReadFileSize.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const char* name);
// Puts a copy of the regular file from at to: written completely beside it first, a block at a time,
// then put in the place of whatever stands at to, which is replaced itself (a symbolic link there is
// not followed). Never waits, as ReadFileSize. Throws errGeneral on failure, leaving to as it was.
void CopyWholeFile(const char* from, const char* to);
// Hands the regular file's bytes to take in order, a block at a time; never waits, as ReadFileSize.
// Throws errGeneral on failure.
using FileBlockTaker = std::function<void(const std::uint8_t* data, std::size_t size)>;
void ReadFileInBlocks(const char* name, const FileBlockTaker& take);
// True when name ends with suffix, letters A to Z compared without case; false for an empty suffix.
bool EndsWithNoCase(std::string_view name, std::string_view suffix);
// A status-text hook; nothing is shown.
void ShowStatus(const char* text);
