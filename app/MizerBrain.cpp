#include "app/MizerBrain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <filesystem>
#include <new>

#include "OvCode/OvErrorCode.h"
#include "OvCode/OvFile.h"
#include "PTOptRewrite.h"
#include "WnAtom/WnPref.h"
#include "app/FileSearch.h"
#include "app/MizerEngine.h"
#include "app/MizerShell.h"
#include "app/PrintableName.h"

namespace {

MizerBrain* publishedBrain = nullptr;

// printf-style formatting keeps the panel texts and log lines in the exact shapes of their formats.
[[gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    va_end(arguments);
    return text;
}

// Sizes and counters are unsigned 32-bit and are printed unsigned, so that totals beyond 2 GiB do not
// show as negative numbers.
std::string FormatBytesSaved(std::uint32_t bytes)
{
    return Format("%u bytes saved", bytes);
}

std::string FormatFilesProcessed(std::uint32_t files)
{
    return Format("%u Files processed to date.", files);
}

std::string FormatPercent(std::uint32_t part, std::uint32_t whole)
{
    if (whole == 0) return "0.0%";
    return Format("%3.1f%c", static_cast<double>(part) * 100.0 / static_cast<double>(whole), '%');
}

// The panel's name field is narrow: long paths show their end, where the file name is. Counted in
// characters rather than bytes, so a cut never splits a multi-byte UTF-8 character.
std::string ShortenedForPanel(std::string_view name)
{
    constexpr std::size_t kShownWhole = 29;
    constexpr std::size_t kTailShown = 28;
    std::vector<std::size_t> characterStarts;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) characterStarts.push_back(i);
    }
    if (characterStarts.size() <= kShownWhole) return std::string(name);
    return Format("...%s", std::string(name.substr(characterStarts[characterStarts.size() - kTailShown])).c_str());
}

// First line of every log entry: the UTC date and time without leading zeros, and the path as queued.
std::string LogLineHead(std::chrono::system_clock::time_point now, const char* name)
{
    using namespace std::chrono;
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{floor<seconds>(now - day)};
    return Format("%u/%u/%d  %d:%d:%d File: \"%s\" \n", static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(date.year()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()), name);
}

bool IsPathSeparator(char c)
{
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

// Queued names are file names: they are the same file when the file system would say so, which
// ignores letter case on Windows only.
bool SameFileName(std::string_view a, std::string_view b)
{
#ifdef _WIN32
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return fold(x) == fold(y); });
#else
    return a == b;
#endif
}

struct FolderSearch {
    std::string prefix;   // put before every file name found
    std::string pattern;  // the names to keep inside prefix
};

FolderSearch SplitSearchPath(std::string_view name)
{
    if (IsPathSeparator(name.back())) return {std::string(name), "*.*"};
    const auto last = std::find_if(name.rbegin(), name.rend(), IsPathSeparator);
    if (last == name.rend()) return {"./", std::string(name)};
    const std::size_t prefixLength = static_cast<std::size_t>(name.rend() - last);
    return {std::string(name.substr(0, prefixLength)), std::string(name.substr(prefixLength))};
}

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// A file of the file layer opened for reading, closed when it leaves the scope. Only a regular file
// opens, and opening never waits (see OvFile::Open).
class ReadingFile {
public:
    explicit ReadingFile(const char* name)
    {
        file.SetPath(name);
        file.Open(OvFile::ModeRead, 1, 0);
    }
    ~ReadingFile()
    {
        try {
            file.Close();
        } catch (const OvErrorCode&) {
            // nothing was written, so a failing close loses nothing
        }
    }
    ReadingFile(const ReadingFile&) = delete;
    ReadingFile& operator=(const ReadingFile&) = delete;

    OvFile* operator->() { return &file; }
    OvFile& operator*() { return file; }

private:
    OvFile file;
};

bool OpensForReading(const char* name)
{
    try {
        const ReadingFile file(name);
        return true;
    } catch (const OvErrorCode&) {
        return false;
    }
}

// Whether a handed-over name is a file rather than a folder. Anything that exists and is not a
// folder counts as a file: one that is not a regular file (a FIFO, socket or device) is queued
// without being opened, so that the run reports it and leaves it alone. A regular file must also
// open for reading.
bool OpensAsFile(const char* name)
{
    std::error_code ignored;
    const std::filesystem::file_status status = std::filesystem::status(name, ignored);
    if (!std::filesystem::exists(status) || std::filesystem::is_directory(status)) return false;
    return !std::filesystem::is_regular_file(status) || OpensForReading(name);
}

// Whether anything stands at name itself: a file, a folder, or a symbolic link, wherever it leads.
bool NameIsTaken(const std::string& name)
{
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(name, ignored));
}

// The results log, opened for appending and created when missing. Its name is one the program makes
// up, in a folder that others may be able to write: a symbolic link planted at it is not followed
// (the open fails), and a FIFO or device there is refused without being opened or waited for.
MizerFilePtr OpenResultsLog(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) return nullptr;
    const int handle = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (handle < 0) return nullptr;
    if (::fstat(handle, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(handle);
        return nullptr;
    }
    MizerFilePtr file(::fdopen(handle, "a+"));
    if (!file) ::close(handle);
    return file;
}

} // namespace

MizerBrain* TheMizerBrain()
{
    return publishedBrain;
}

void PublishMizerBrain(MizerBrain* brain)
{
    publishedBrain = brain;
}

std::uint32_t ReadPreference(const char* name, std::uint32_t defaultValue)
{
    if (publishedBrain == nullptr) return defaultValue;
    return publishedBrain->Prefs().ReadNumberOr(name, defaultValue);
}

void ShowStatus(const char*) {}

bool EndsWithNoCase(std::string_view name, std::string_view suffix)
{
    if (suffix.empty() || suffix.size() > name.size()) return false;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::equal(tail.begin(), tail.end(), suffix.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

void IgnoreFileSizeLimitSignal()
{
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

std::uint32_t ReadFileSize(const char* name)
{
    try {
        // A size that does not fit the driver's 32-bit counters is refused by the file layer; such a
        // file is dropped like one that cannot be measured.
        return ReadingFile(name)->Size();
    } catch (const OvErrorCode&) {
        return 0;
    }
}

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const char* name)
{
    try {
        ReadingFile file(name);
        std::vector<std::uint8_t> data(file->Size());
        for (std::size_t done = 0; done < data.size();) {
            done += file->Read(data.data() + done, static_cast<std::uint32_t>(data.size() - done));
        }
        return data;
    } catch (const OvErrorCode&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

namespace {

// Hands the rest of source to take a block at a time, so that a large file is never held whole.
void ForEachBlock(OvFile& source, const FileBlockTaker& take)
{
    constexpr std::uint32_t kBlockBytes = 1 << 20;
    std::vector<std::uint8_t> block(kBlockBytes);
    for (std::uint32_t left = source.Size(); left > 0;) {
        const std::uint32_t read = source.Read(block.data(), std::min(left, kBlockBytes));
        if (read == 0) throw OV_ERROR(errEndOfFile);
        take(block.data(), read);
        left -= read;
    }
}

// Puts a copy of the rest of source at name: in place of name itself (see CopyWholeFile), the copy no
// more open to others than source; or of the file it leads to, as the engine rewrites it, keeping that
// file's permission bits.
void CopyRestTo(OvFile& source, const char* name, PTOptRewrite::Target target = PTOptRewrite::Target::name)
{
    PTOptRewrite copy(name, nullptr, target);
    if (target == PTOptRewrite::Target::name) copy.TakePermissionsOf(source.GetHandle());
    ForEachBlock(source, [&copy](const std::uint8_t* data, std::size_t size) { copy.Write(data, size); });
    copy.Commit();
}

}  // namespace

void ReadFileInBlocks(const char* name, const FileBlockTaker& take)
{
    try {
        ReadingFile source(name);
        ForEachBlock(*source, take);
    } catch (const OvErrorCode&) {
        throw OV_ERROR(errGeneral);
    }
}

void CopyWholeFile(const char* from, const char* to)
{
    try {
        ReadingFile source(from);
        CopyRestTo(*source, to);
    } catch (const OvErrorCode&) {
        throw OV_ERROR(errGeneral);
    }
}

void MakeBackup(const char* name)
{
    if (ReadPreference("BACKUP", 1) == 0) return;
    try {
        // A file that cannot be read cannot be backed up, whatever stands at the backup name.
        ReadingFile original(name);
        const std::string backupName = Format("%s.%s", name, "BAK");
        // Whatever stands at the backup name is an old backup: also a link, wherever it leads.
        if (ReadPreference("OBACK", 0) == 0 && NameIsTaken(backupName)) return;
        CopyRestTo(*original, backupName.c_str());
    } catch (const OvErrorCode&) {
        throw OV_ERROR(errGeneral);
    }
}

MizerBrain::MizerBrain(WnPref& prefs, MizerEngine& engine, MizerShell& shell, std::string logDirectory, Clock clock)
    : prefs(prefs), engine(engine), shell(shell), logDirectory(std::move(logDirectory)), clock(std::move(clock))
{
    LoadTotals();
}

MizerBrain::~MizerBrain()
{
    CloseLog();
    ReleaseQueue();
    SaveTotals();
}

// ---- one file ----

void MizerBrain::OptimizeFile(const char* name)
{
    if (EndsWithNoCase(name, "BAK")) {
        PumpMessages();
        return;
    }
    if (!EndsWithNoCase(name, "GIF")) return;
    // Counted before it is read, whatever happens to it later. The counters are kept also while
    // no panel exists, so a front end without a window still adds to the totals.
    ShowThisFile(0);
    CountFileProcessed();
    ShowFileName(name);
    ShowStatus("Reading file...");
    const std::uint32_t size = ReadFileSize(name);
    if (size == 0) {
        shell.FileDone({MizerFileOutcome::unreadable, name, 0, 0, std::nullopt});
        return;
    }
    thisFileSize = size;
    SetPanelText(idcFileSize, Format("%u bytes unoptimized", size));
    if (PumpMessages()) throw OV_ERROR(errCancelled);
    const std::uint32_t newSize = engine.OptimizeGIFFile(name, size);
    LogResult(name, size, newSize);
    PumpMessages();
}

void MizerBrain::LogResult(const char* name, std::uint32_t size, std::uint32_t newSize)
{
    const std::string head = LogLineHead(clock(), PrintableName(name).c_str());
    const bool smaller = newSize < size;
    shell.FileDone({smaller ? MizerFileOutcome::smaller : MizerFileOutcome::unchanged, name, size,
                    smaller ? newSize : size, std::nullopt});
    if (!smaller) {
        if (prefs.ReadNumberOr("LOGALL", 1) != 0) WriteLogLine(head + "    File Unchanged.\n");
        return;
    }
    ShowThisFile(newSize);
    AddToBatchTotals();
    AddToDateTotals();
    WriteLogLine(head + Format("     %u bytes saved (%u - %u) %s\n", size - newSize, size, newSize,
                               FormatPercent(size - newSize, size).c_str()));
}

void MizerBrain::RevertFile(const char* name, const char* original, std::uint32_t size, std::uint32_t newSize)
{
    if (newSize >= size) throw OV_ERROR(errBadArgument);
    try {
        ReadingFile source(original);
        CopyRestTo(*source, name, PTOptRewrite::Target::finalFile);
    } catch (const OvErrorCode&) {
        throw OV_ERROR(errGeneral);
    }
    TakeBackSaving(size, newSize);
    WriteLogLine(LogLineHead(clock(), PrintableName(name).c_str()) +
                 Format("     Reverted: %u bytes saved taken back (%u - %u)\n", size - newSize, size, newSize));
    // Outside a run nothing else would close the log.
    if (!running) CloseLog();
}

std::unique_ptr<MizerQualityRequest> MizerBrain::MeasureQuality(const std::string& original, const std::string& optimized)
{
    return qualityMeter.Measure(original, optimized);
}

void MizerBrain::ShowFileName(const char* name)
{
    SetPanelText(idcFileName, ShortenedForPanel(PrintableName(name)));
}

bool MizerBrain::PumpMessages()
{
    shell.ProcessPendingEvents();
    return cancel;
}

void MizerBrain::SetPanelText(int control, const std::string& text)
{
    if (shell.PanelExists()) shell.SetPanelText(control, text);
}

// ---- queue and run control ----

void MizerBrain::AddFile(const char* name)
{
    for (const OvListNode* node = queue.First(); node != nullptr; node = node->next) {
        if (SameFileName(*static_cast<const std::string*>(node->item), name)) return;
    }
    std::unique_ptr<std::string> copy;
    try {
        copy = std::make_unique<std::string>(name);
    } catch (const std::bad_alloc&) {
        throw OV_ERROR(errOutOfMemory);
    }
    queue.Append(copy.get());
    copy.release();
}

void MizerBrain::AddFolder(const char* name)
{
    const std::string_view path(name);
    if (path.empty()) return;
    const FolderSearch search = SplitSearchPath(path);
    for (const std::string& fileName : FindPlainFiles(search.prefix, search.pattern)) {
        AddFile((search.prefix + fileName).c_str());
    }
}

void MizerBrain::AddDroppedName(const char* name)
{
    if (OpensAsFile(name)) {
        AddFile(name);
        return;
    }
    AddFolder((std::string(name) + kPathSeparator).c_str());
}

void MizerBrain::AddCommandLineName(const char* name)
{
    const std::string_view path(name);
    if (path.empty() || OpensAsFile(name) || IsPathSeparator(path.back())) {
        AddFolder(name);
        return;
    }
    AddFolder((std::string(path) + kPathSeparator).c_str());
}

std::vector<std::string> MizerBrain::QueuedNames() const
{
    std::vector<std::string> names;
    for (const OvListNode* node = queue.First(); node != nullptr; node = node->next) {
        names.push_back(*static_cast<const std::string*>(node->item));
    }
    return names;
}

std::unique_ptr<std::string> MizerBrain::TakeFirstQueued()
{
    std::unique_ptr<std::string> name(static_cast<std::string*>(queue.ItemAt(0)));
    queue.RemoveAt(0);
    return name;
}

void MizerBrain::ReleaseQueue()
{
    while (queue.Count() != 0) TakeFirstQueued();
}

void MizerBrain::RunBatch()
{
    // A tick that arrives through the pumping of a run in progress must not start a second one.
    if (running) return;
    if (quit) {
        shell.PostQuit();
        return;
    }
    cancel = false;
    if (queue.Count() == 0) return;
    SetRunControlsEnabled(true);
    running = true;
    ResetRunFlags();
    if (WorkOffQueue()) ReleaseQueue();
    CloseLog();
    ShowStatus("All Operations Complete");
    running = false;
    SetRunControlsEnabled(false);
}

bool MizerBrain::WorkOffQueue()
{
    // Names queued during the run (drops handled inside PumpMessages) join it at the next test.
    while (queue.Count() != 0) {
        const std::unique_ptr<std::string> name = TakeFirstQueued();
        try {
            OptimizeFile(name->c_str());
        } catch (const OvErrorCode& error) {
            // Any other failure skips just this file.
            if (error.GetCode() == errCancelled) return true;
            shell.FileDone({MizerFileOutcome::failed, *name, thisFileSize, thisFileSize, error});
        }
        if (cancel) {
            cancel = false;
            return true;
        }
    }
    return false;
}

void MizerBrain::SetRunControlsEnabled(bool enable)
{
    if (shell.PanelExists()) {
        shell.EnablePanelControl(idcPause, enable);
        shell.EnablePanelControl(idcCancel, enable);
    }
    shell.SetMenuItemEnabled(cmdCancel, enable);
    shell.SetMenuItemEnabled(cmdPause, enable);
}

void MizerBrain::Cancel()
{
    cancel = true;
}

void MizerBrain::RequestQuit()
{
    quit = true;
    cancel = true;
}

void MizerBrain::ResetRunFlags()
{
    cancel = false;
    quit = false;
}

// ---- counters and totals ----

void MizerBrain::LoadTotals()
{
    bytesSavedToDate = prefs.ReadNumberOr("BYTESSAVED", 0);
    filesProcessedToDate = prefs.ReadNumberOr("FILESPROCESSED", 0);
    SetPanelText(idcFilesToDate, FormatFilesProcessed(filesProcessedToDate));
    SetPanelText(idcDateSaved, FormatBytesSaved(bytesSavedToDate));
    SetPanelText(idcBatchSaved, FormatBytesSaved(batchSaved));
    SetPanelText(idcBatchPercent, FormatPercent(0, 0));
}

void MizerBrain::SaveTotals()
{
    if (!keepRecords) return;
    prefs.WriteNumbers({{"BYTESSAVED", bytesSavedToDate}, {"FILESPROCESSED", filesProcessedToDate}});
}

void MizerBrain::ShowThisFile(std::uint32_t n)
{
    const std::uint32_t smaller = std::min(n, thisFileSize);
    thisFileSaved = smaller != 0 && thisFileSize != 0 ? thisFileSize - smaller : 0;
    SetPanelText(idcThisFileSaved, thisFileSaved != 0 ? FormatBytesSaved(thisFileSaved) : "Processing File");
    SetPanelText(idcThisFilePercent, FormatPercent(thisFileSaved, thisFileSize));
}

void MizerBrain::AddToBatchTotals()
{
    batchSaved += thisFileSaved;
    batchUnoptimized += thisFileSize;
    SetPanelText(idcBatchSaved, FormatBytesSaved(batchSaved));
    if (batchUnoptimized != 0) SetPanelText(idcBatchPercent, FormatPercent(batchSaved, batchUnoptimized));
}

void MizerBrain::AddToDateTotals()
{
    bytesSavedToDate += thisFileSaved;
    SetPanelText(idcDateSaved, FormatBytesSaved(bytesSavedToDate));
}

void MizerBrain::TakeBackSaving(std::uint32_t size, std::uint32_t newSize)
{
    // Never below 0, also when the to-date total was reset while the session ran.
    const auto takeBack = [](std::uint32_t& counter, std::uint32_t amount) { counter -= std::min(counter, amount); };
    takeBack(batchSaved, size - newSize);
    takeBack(batchUnoptimized, size);
    takeBack(bytesSavedToDate, size - newSize);
    SetPanelText(idcBatchSaved, FormatBytesSaved(batchSaved));
    SetPanelText(idcBatchPercent, FormatPercent(batchSaved, batchUnoptimized));
    SetPanelText(idcDateSaved, FormatBytesSaved(bytesSavedToDate));
}

void MizerBrain::CountFileProcessed()
{
    ++filesProcessedToDate;
    SetPanelText(idcFilesToDate, FormatFilesProcessed(filesProcessedToDate));
}

// ---- results log ----

std::string MizerBrain::LogPath() const
{
    return Format("%sPTRMLog.TXT", logDirectory.c_str());
}

void MizerBrain::OpenLog()
{
    if (!logFile) logFile = OpenResultsLog(LogPath());
}

void MizerBrain::CloseLog()
{
    logFile.reset();
}

void MizerBrain::WriteLogLine(const std::string& text)
{
    if (!keepRecords || prefs.ReadNumberOr("LOG", 1) == 0) return;
    OpenLog();
    if (logFile) std::fputs(text.c_str(), logFile.get());
}

void MizerBrain::ClearLog()
{
    CloseLog();
    if (const MizerFilePtr log = OpenResultsLog(LogPath())) {
        // A log that cannot be emptied stays as it is, like one that cannot be opened.
        [[maybe_unused]] const int emptied = ::ftruncate(::fileno(log.get()), 0);
    }
}
