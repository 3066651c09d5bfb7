#include "app/MizerBrain.h"

#include <algorithm>
#include <cstdarg>
#include <filesystem>
#include <limits>
#include <new>
#include <stdexcept>

#include "OvCode/OvErrorCode.h"
#include "WnAtom/WnPref.h"
#include "app/FileSearch.h"
#include "app/MizerEngine.h"
#include "app/MizerShell.h"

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

MizerFilePtr OpenFile(const char* name, const char* mode)
{
    return MizerFilePtr(std::fopen(name, mode));
}

// Size of an open file, measured from its end; none when it cannot be positioned.
std::optional<std::uint64_t> MeasureOpenFile(std::FILE* file)
{
    if (std::fseek(file, 0, SEEK_END) != 0) return std::nullopt;
    const long end = std::ftell(file);
    if (end < 0) return std::nullopt;
    return static_cast<std::uint64_t>(end);
}

// Whether a handed-over name is a file rather than a folder. Opening alone does not tell: on
// POSIX systems a folder opens for reading too.
bool OpensAsFile(const char* name)
{
    std::error_code ignored;
    return OpenFile(name, "rb") && !std::filesystem::is_directory(name, ignored);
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

std::uint32_t ReadFileSize(const char* name)
{
    const MizerFilePtr file = OpenFile(name, "rb");
    if (!file) return 0;
    const std::optional<std::uint64_t> size = MeasureOpenFile(file.get());
    // A size that does not fit the driver's 32-bit counters would be cut short; such a file is
    // dropped like one that cannot be measured.
    if (!size || *size > std::numeric_limits<std::uint32_t>::max()) return 0;
    return static_cast<std::uint32_t>(*size);
}

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const char* name)
{
    const MizerFilePtr file = OpenFile(name, "rb");
    if (!file) return std::nullopt;
    const std::optional<std::uint64_t> size = MeasureOpenFile(file.get());
    if (!size || std::fseek(file.get(), 0, SEEK_SET) != 0) return std::nullopt;
    try {
        std::vector<std::uint8_t> data(*size);
        if (!data.empty() && std::fread(data.data(), data.size(), 1, file.get()) != 1) return std::nullopt;
        return data;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
}

void WriteWholeFile(const char* name, const std::uint8_t* data, std::size_t size)
{
    MizerFilePtr file = OpenFile(name, "wb");
    if (!file) throw OV_ERROR(errGeneral);
    if (std::fwrite(data, 1, size, file.get()) < size) throw OV_ERROR(errGeneral);
    // Buffered bytes reach the file only when it is closed: a close that fails means a short copy.
    if (std::fclose(file.release()) != 0) throw OV_ERROR(errGeneral);
}

void MakeBackup(const char* name)
{
    if (ReadPreference("BACKUP", 1) == 0) return;
    const std::optional<std::vector<std::uint8_t>> content = ReadWholeFile(name);
    if (!content) throw OV_ERROR(errGeneral);
    const std::string backupName = Format("%s.%s", name, "BAK");
    if (ReadPreference("OBACK", 0) == 0 && OpenFile(backupName.c_str(), "rb")) return;
    WriteWholeFile(backupName.c_str(), content->data(), content->size());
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
    const std::string head = LogLineHead(clock(), name);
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

void MizerBrain::ShowFileName(const char* name)
{
    SetPanelText(idcFileName, ShortenedForPanel(name));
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
    if (!logFile) logFile = OpenFile(LogPath().c_str(), "a+");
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
    OpenFile(LogPath().c_str(), "w");
}
