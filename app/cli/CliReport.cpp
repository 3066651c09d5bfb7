/*
 * Turns each finished GIF file into one report line, either a sentence, a compact JSON object, or
 * in quiet style only the lines of files left alone, and adds it to running totals. The caller is
 * expected to call Start first with the number of GIF files, then FileStarted and FileDone for
 * each file, Cancelled if the run is stopped, and PrintSummary and ExitStatus at the end. The
 * progress bar shares the out stream with the file lines, so every print clears it first and
 * redraws it afterwards. Notes about paths always go to standard error.
 */
#include "app/cli/CliReport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cmath>
#include <filesystem>

#include "OvCode/OvGIFFile.h"
#include "app/PrintableName.h"

namespace {

// Width of the progress bar in characters.
constexpr std::size_t kBarWidth = 30;

// Gives one decimal place and shows 0.0% when whole is zero, so an empty run never divides by
// zero; part 250 of whole 1000 gives "25.0%".
std::string Percent(std::uint64_t part, std::uint64_t whole)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", whole == 0 ? 0.0 : static_cast<double>(part) * 100.0 / static_cast<double>(whole));
    return text;
}

// 1 with "GIF file" gives "1 GIF file", and 3 gives "3 GIF files".
std::string Plural(std::size_t count, const char* noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// An empty file, a FIFO or device that is never opened, and a file that cannot be opened look alike
// to the driver (size 0); the user wants to know which.
std::string DescribeUnreadable(const std::string& name)
{
    // The error_code overloads keep status and file_size from throwing; a missing name fails
    // exists and so is described by the checks below.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(name, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return "not a regular file";
    // A regular file whose size cannot be read sets error and is reported as "unreadable", not
    // "empty file".
    const bool empty = std::filesystem::is_regular_file(status) && std::filesystem::file_size(name, error) == 0;
    return empty && !error ? "empty file" : "unreadable";
}

// Only these two kinds count as left alone, in the totals, in quiet output and in the exit status.
bool IsLeftAlone(const MizerFileOutcome& outcome)
{
    return outcome.kind == MizerFileOutcome::unreadable || outcome.kind == MizerFileOutcome::failed;
}

// Why a file was left alone.
std::string LeftAloneReason(const MizerFileOutcome& outcome)
{
    // A failed outcome is dereferenced here, so it must carry an error.
    return outcome.kind == MizerFileOutcome::unreadable ? DescribeUnreadable(outcome.name) : DescribeFailure(*outcome.error);
}

std::string WrittenNote(const std::optional<CliWritten>& written)
{
    // Nothing was written elsewhere, so the line gets no note.
    if (!written) return {};
    return std::string(written->optimized ? "; optimized stream" : "; original bytes") + " written to " +
           (written->target == kStandardStream ? "standard output" : PrintableName(written->target));
}

// Names go into JSON as they are printed, escaped: every name then makes a valid UTF-8 string, and
// an escape still tells which bytes the name holds.
QString JsonName(const std::string& name)
{
    return QString::fromStdString(PrintableName(name));
}

std::string JsonLine(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

QJsonObject FileObject(const MizerFileOutcome& outcome, const std::optional<CliWritten>& written)
{
    // Indexed by the kind's value, so the entries must follow the kinds' order; the last two both
    // read "left alone".
    static const char* const kResults[] = {"smaller", "unchanged", "left alone", "left alone"};
    QJsonObject file{{"name", JsonName(outcome.name)},
                     {"result", kResults[outcome.kind]},
                     {"bytes_before", qint64{outcome.size}},
                     {"bytes_after", qint64{outcome.kind == MizerFileOutcome::smaller ? outcome.newSize : outcome.size}}};
    if (IsLeftAlone(outcome)) file["reason"] = QString::fromStdString(LeftAloneReason(outcome));
    // The numeric code is added for any outcome that carries an error, not only failed ones.
    if (outcome.error) file["error"] = qint64{outcome.error->GetCode()};
    if (written) {
        file["output"] = JsonName(written->target);
        file["written"] = written->optimized ? "optimized stream" : "original bytes";
    }
    return file;
}

// The figures as members; a PSNR is null (and so its frame) when the visible pixels are identical,
// since JSON has no infinity.
QJsonObject QualityObject(const CliQuality& quality)
{
    // Without figures the object holds only measured: false; the other members appear only when
    // the run is comparable.
    if (!quality.figures) return QJsonObject{{"measured", false}};
    const OvGIFQuality& figures = *quality.figures;
    QJsonObject object{{"measured", true}, {"comparable", figures.comparable}};
    if (!figures.comparable) return object;
    // An infinite worst PSNR stands for identical visible pixels.
    const bool identical = std::isinf(figures.worstPSNR);
    object["worst_psnr_db"] = identical ? QJsonValue() : QJsonValue(figures.worstPSNR);
    // Frames are counted from one: a worstFrame of 0 is written as 1.
    object["worst_frame"] = identical ? QJsonValue() : QJsonValue(qint64{figures.worstFrame} + 1);
    object["visibility_changes"] = qint64(figures.visibilityChanges);
    return object;
}

} // namespace

// Several codes are told apart by the name the error records as its source, because the same code
// means different things depending on which part raised it.
std::string DescribeFailure(const OvErrorCode& error)
{
    switch (error.GetCode()) {
    case errNotGIF:
    case errBadGIFVersion:
        return "not a GIF";
    case errEndOfFile:
        return "truncated";
    case errBadData:
    case errBadValue:
    case errOutOfRange:
    case errBadDepth:
    case errNotImplemented:
        return "damaged or unsupported GIF data";
    case errOutOfMemory:
        // The reader refuses frames beyond its limit before it asks for their memory.
        if (error.GetFileName() == "OvGIFFile") {
            return "over the memory limit: a frame and the screen need more than " +
                   std::to_string(OvGIFFile::kDefaultMemoryLimit >> 20) + " MiB at once";
        }
        return "out of memory";
    case errWrongMode:
        // The file layer reads regular files only; this one became something else after it was
        // measured.
        return "not a regular file";
    case errDiskFull:
        return "write failed: disk full";
    case errGeneral:
        // The driver raises errGeneral only when the backup cannot be made, which stops the rewrite.
        if (error.GetFileName() == "MizerBrain") return "write failed: backup could not be made";
        return "write failed";
    case errFileExists:
        // Raised before any work when a file's output may not be written.
        if (error.GetFileName() == "CliOutput") return "the output exists (--force replaces it)";
        return "write failed";
    case errBadArgument:
        if (error.GetFileName() == "CliOutput") return "the output is the file itself";
        return "failed";
    case errAccessDenied:
    case errCrossDevice:
    case errTooManyOpen:
    case errNoEntry:
    case errFileNotFound:
        return "write failed";
    default:
        return "failed";
    }
}

// Quiet style writes to standard error whatever out is given, and only text style may draw the
// bar.
CliReport::CliReport(std::FILE* out, bool showProgress, bool dryRun, CliReportStyle style)
    : out(style == CliReportStyle::quiet ? stderr : out), showProgress(showProgress && style == CliReportStyle::text), dryRun(dryRun),
      style(style)
{
}

void CliReport::PathNotQueued(const std::string& path, const std::string& reason)
{
    // Counted even in quiet style, so a path that queued nothing always makes the exit status 1.
    ++pathsNotQueued;
    PrintPathLine(path, reason);
}

void CliReport::PathNote(const std::string& path, const std::string& note)
{
    if (style != CliReportStyle::quiet) PrintPathLine(path, note);
}

void CliReport::PrintPathLine(const std::string& path, const std::string& text)
{
    // The bar is cleared and redrawn around the note so the note never lands in the middle of the
    // bar.
    ClearProgress();
    std::fprintf(stderr, "varivez-cli: %s: %s\n", PrintableName(path).c_str(), text.c_str());
    DrawProgress();
}

void CliReport::Start(std::size_t files)
{
    // gifFiles is the denominator of the bar and the basis for counting files a cancel left
    // undone.
    gifFiles = files;
}

void CliReport::FileStarted(const std::string& shownName)
{
    currentName = shownName;
    DrawProgress();
}

void CliReport::FileDone(const MizerFileOutcome& outcome, const std::optional<CliWritten>& written,
                         const std::optional<CliQuality>& quality)
{
    // Counted before the style is chosen, so the summary and exit status are the same in every
    // style.
    Count(outcome);
    switch (style) {
    case CliReportStyle::text:
        PrintLine(OutcomeLine(outcome) + WrittenNote(written));
        if (quality) PrintLine("  " + DescribeQuality(quality->figures));
        break;
    case CliReportStyle::json: {
        QJsonObject file = FileObject(outcome, written);
        if (quality) file["quality"] = QualityObject(*quality);
        PrintLine(JsonLine(file));
        break;
    }
    case CliReportStyle::quiet:
        // Quiet style prints a line only for files left alone.
        if (IsLeftAlone(outcome)) PrintLine(OutcomeLine(outcome) + WrittenNote(written));
        break;
    }
}

void CliReport::Count(const MizerFileOutcome& outcome)
{
    ++done;
    switch (outcome.kind) {
    case MizerFileOutcome::smaller:
        ++smaller;
        bytesBefore += outcome.size;
        // For example, a 1000-byte file cut to 750 adds 1000 to bytesBefore and 250 to bytesSaved.
        bytesSaved += outcome.size - outcome.newSize;
        break;
    case MizerFileOutcome::unchanged:
        ++unchanged;
        bytesBefore += outcome.size;
        break;
    case MizerFileOutcome::unreadable:
        // An unreadable file has no measured size, so it adds nothing to bytesBefore.
        ++leftAlone;
        break;
    case MizerFileOutcome::failed:
        // Its bytes were looked at, even though none could be saved.
        ++leftAlone;
        bytesBefore += outcome.size;
        break;
    }
}

std::string CliReport::OutcomeLine(const MizerFileOutcome& outcome) const
{
    const std::string head = PrintableName(outcome.name) + ": ";
    switch (outcome.kind) {
    case MizerFileOutcome::smaller: {
        // Saving 250 of 1000 bytes gives "saved 250 bytes (25.0%), 1000 -> 750", with "would save"
        // on a dry run.
        const std::uint32_t saved = outcome.size - outcome.newSize;
        return head + (dryRun ? "would save " : "saved ") + std::to_string(saved) + " bytes (" + Percent(saved, outcome.size) +
               "), " + std::to_string(outcome.size) + " -> " + std::to_string(outcome.newSize);
    }
    case MizerFileOutcome::unchanged:
        return head + "unchanged (" + std::to_string(outcome.size) + " bytes)";
    case MizerFileOutcome::unreadable:
        return head + "left alone: " + LeftAloneReason(outcome);
    case MizerFileOutcome::failed:
        return head + "left alone: " + LeftAloneReason(outcome) + " (error " + std::to_string(outcome.error->GetCode()) + ")";
    }
    // Reached only if the kind holds a value none of the cases name.
    return head;
}

void CliReport::Cancelled()
{
    cancelled = true;
}

void CliReport::PrintSummary()
{
    ClearProgress();
    // The bar is cleared even in quiet style, so later output starts on a clean line.
    if (style == CliReportStyle::quiet) return;
    const std::string summary = style == CliReportStyle::json ? SummaryObject() : SummaryLine();
    std::fprintf(out, "%s\n", summary.c_str());
    std::fflush(out);
}

std::string CliReport::SummaryLine() const
{
    std::string summary = Plural(done, "GIF file") + ": " + std::to_string(smaller) + (dryRun ? " would be smaller, " : " smaller, ") +
                          std::to_string(unchanged) + " unchanged, " + std::to_string(leftAlone) + " left alone; " +
                          (dryRun ? "would save " : "saved ") + std::to_string(bytesSaved) + " of " + std::to_string(bytesBefore) +
                          " bytes (" + Percent(bytesSaved, bytesBefore) + ")";
    // For example, a cancel with 6 files undone adds "; cancelled, 6 files not done".
    if (NotDone() != 0) summary += "; cancelled, " + Plural(NotDone(), "file") + " not done";
    return summary;
}

std::string CliReport::SummaryObject() const
{
    const QJsonObject summary{{"gif_files", qint64(done)},
                              {"smaller", qint64(smaller)},
                              {"unchanged", qint64(unchanged)},
                              {"left_alone", qint64(leftAlone)},
                              {"bytes_before", qint64(bytesBefore)},
                              {"bytes_saved", qint64(bytesSaved)},
                              {"not_done", qint64(NotDone())},
                              {"paths_not_queued", qint64(pathsNotQueued)},
                              {"dry_run", dryRun}};
    return JsonLine(QJsonObject{{"summary", summary}});
}

// Files of the queue that a cancel left undone.
std::size_t CliReport::NotDone() const
{
    // This is nonzero only after Cancelled: with 10 GIF files and 4 done it is 6. Without a cancel
    // it stays 0 even when done is below gifFiles.
    return cancelled && done < gifFiles ? gifFiles - done : 0;
}

int CliReport::ExitStatus() const
{
    // Any file left alone, any path that queued nothing, or any file dropped by a cancel makes the
    // status 1.
    return leftAlone == 0 && pathsNotQueued == 0 && NotDone() == 0 ? 0 : 1;
}

void CliReport::PrintLine(const std::string& line)
{
    ClearProgress();
    std::fprintf(out, "%s\n", line.c_str());
    // One line per file as it is done, also when the output goes to a pipe or a log.
    std::fflush(out);
    DrawProgress();
}

void CliReport::DrawProgress()
{
    if (!showProgress || gifFiles == 0 || currentName.empty()) return;
    // done is capped at gifFiles so filled never exceeds the width; with 3 of 10 done, 30 * 3 / 10
    // gives 9 '#' characters.
    const std::size_t filled = kBarWidth * std::min(done, gifFiles) / gifFiles;
    const std::string bar = std::string(filled, '#') + std::string(kBarWidth - filled, '-');
    // \r returns to the start of the line and ESC[K clears what a longer previous bar left behind.
    std::fprintf(out, "\r[%s] %zu/%zu %s\033[K", bar.c_str(), std::min(done + 1, gifFiles), gifFiles, currentName.c_str());
    std::fflush(out);
    progressShown = true;
}

void CliReport::ClearProgress()
{
    // Nothing is erased unless a bar was drawn, so redirected output never gets escape codes.
    if (!progressShown) return;
    std::fputs("\r\033[K", out);
    progressShown = false;
}
