/*
 * Keeps the before-state of every optimized GIF and presents the results in a table with a compare
 * view. KKeepingEngine wraps an engine's OptimizeGIFFile between KOriginals::BeforeOptimizing and
 * AfterOptimizing, so for each rewritten name KOriginals records either its backup or a numbered
 * copy in a session folder, deleting copies oldest first to stay within a byte limit.
 * KResultsModel holds one row per file and serves display text plus sort keys. KResultsWindow
 * sorts it through a proxy, shows the current row's pair in KCompareView, polls a quality
 * measurement started on the driver, and reverts a file from its backup.
 */
#include "app/gui/KResults.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "OvCode/OvErrorCode.h"
#include "app/MizerBrain.h"
#include "app/PrintableName.h"
#include "app/gui/KCompareView.h"

namespace {

// The full name with .BAK appended: "a.gif" gives "a.gif.BAK".
std::string BackupNameOf(const std::string& name)
{
    return name + ".BAK";
}

// Links are not followed, so a dangling symbolic link also counts as taken; errors are swallowed.
bool NameTaken(const std::string& name)
{
    std::error_code ignored;
    return std::filesystem::symlink_status(name, ignored).type() != std::filesystem::file_type::not_found;
}

// Example: 25 of 200 gives "12.5%"; a zero whole gives "0.0%" rather than dividing by zero.
QString Percent(std::uint64_t part, std::uint64_t whole)
{
    return whole == 0 ? QStringLiteral("0.0%") : QString::number(double(part) * 100.0 / double(whole), 'f', 1) + '%';
}

// A reverted row reads "reverted" whatever its outcome; a failure without an error object shows
// code 0.
QString OutcomeText(const KResultRow& row)
{
    if (row.reverted) return QStringLiteral("reverted");
    switch (row.outcome.kind) {
    case MizerFileOutcome::smaller: return QStringLiteral("smaller");
    case MizerFileOutcome::unchanged: return QStringLiteral("unchanged");
    case MizerFileOutcome::unreadable: return QStringLiteral("left alone: unreadable or empty");
    case MizerFileOutcome::failed:
        return QStringLiteral("left alone: error %1").arg(row.outcome.error ? row.outcome.error->GetCode() : 0);
    }
    return {};
}

// Needs newSize not above size; MarkReverted sets them equal, so a reverted row saves 0.
std::uint32_t SavedBytes(const KResultRow& row)
{
    return row.outcome.size - row.outcome.newSize;
}

// An infinite worst PSNR means no pixel differs and is shown as identical pixels; the frame is
// shown counted from 1.
QString QualityText(const MizerQualityRequest& measured)
{
    if (!measured.Quality()) return QStringLiteral("Quality: not measured (error %1)").arg(measured.Error() ? measured.Error()->GetCode() : 0);
    const OvGIFQuality& quality = *measured.Quality();
    if (!quality.comparable) return QStringLiteral("Quality: not comparable (screen size or frame count differs)");
    const QString psnr = std::isinf(quality.worstPSNR)
                             ? QStringLiteral("identical pixels")
                             : QStringLiteral("worst PSNR %1 dB (frame %2)").arg(quality.worstPSNR, 0, 'f', 1).arg(quality.worstFrame + 1);
    return QStringLiteral("Quality: %1; %2 pixels changed visibility").arg(psnr).arg(quality.visibilityChanges);
}

QString Megabytes(std::uint64_t bytes)
{
    // Whole mebibytes, rounded down: 1,500,000 bytes shows as "1 MB".
    return QString::number(bytes >> 20) + QStringLiteral(" MB");
}

// How often the window looks whether the quality figures being measured are there.
constexpr int kQualityPollMs = 50;

} // namespace

// ---- originals ----

KOriginals::KOriginals(std::uint64_t copyLimit) : copyLimit(copyLimit) {}

void KOriginals::BeforeOptimizing(const std::string& name)
{
    // A backup is made right before the file is rewritten unless backups are off, or an older backup
    // stands there and may not be overwritten; then it is not this file's original.
    const bool freshBackup = ReadPreference("BACKUP", 1) != 0 && (ReadPreference("OBACK", 0) != 0 || !NameTaken(BackupNameOf(name)));
    if (freshBackup) {
        pending[name] = {BackupNameOf(name), true};
        return;
    }
    const std::uint64_t bytes = ReadFileSize(name.c_str());
    // No copy is made when the folder is unusable, the file is empty or it alone exceeds the
    // limit; with no pending entry, AfterOptimizing then keeps nothing for the name.
    if (!folder.isValid() || bytes == 0 || bytes > copyLimit) return;
    // Copies are named 1.gif, 2.gif and so on; the counter only rises, so names never repeat
    // within a session.
    const std::string copy = folder.filePath(QString::number(++copies) + QStringLiteral(".gif")).toStdString();
    try {
        CopyWholeFile(name.c_str(), copy.c_str());
    } catch (const OvErrorCode&) {
        // Without a copy the row simply has no before-and-after view.
        return;
    }
    // onDisk keeps copies in the order made, so its front is always the oldest.
    pending[name] = {copy, false};
    onDisk.push_back({copy, bytes});
    bytesOnDisk += bytes;
}

// A name with no pending entry is ignored. A copy of a file that was not rewritten is deleted at
// once, while a backup is never deleted here; a later run of the same name replaces its kept
// entry.
void KOriginals::AfterOptimizing(const std::string& name, bool rewritten)
{
    const auto found = pending.find(name);
    if (found == pending.end()) return;
    const Kept original = found->second;
    pending.erase(found);
    if (rewritten) {
        kept[name] = original;
        // Room is made only now, so that a file left as it was never costs an older copy.
        if (!original.backup) KeepWithin(copyLimit);
    } else if (!original.backup) {
        // Deleting by path also takes the copy's bytes off the running total.
        DeleteCopy(original.path);
    }
}

// Deletes from the front, oldest first. Example: limit 100 and copies of 60, 30 and 40 bytes (130)
// delete the 60, leaving 70; the newest copy is never above the limit, so pruning stops before it.
void KOriginals::KeepWithin(std::uint64_t bytes)
{
    while (bytesOnDisk > bytes) DeleteCopy(onDisk.front().path);
}

// A failed removal is ignored; the bookkeeping drops the copy either way, and kept entries still
// point at it, which the window detects with NameTaken.
void KOriginals::DeleteCopy(const std::string& path)
{
    const auto found = std::find_if(onDisk.begin(), onDisk.end(), [&path](const Copy& copy) { return copy.path == path; });
    if (found == onDisk.end()) return;
    std::error_code ignored;
    std::filesystem::remove(found->path, ignored);
    bytesOnDisk -= found->bytes;
    onDisk.erase(found);
}

// An empty string when nothing was kept for the name.
std::string KOriginals::OriginalOf(const std::string& name) const
{
    const auto found = kept.find(name);
    return found == kept.end() ? std::string() : found->second.path;
}

bool KOriginals::IsBackup(const std::string& name) const
{
    const auto found = kept.find(name);
    return found != kept.end() && found->second.backup;
}

// On a throw the pending copy is discarded before the error is rethrown; only a result smaller
// than the input counts as rewritten, so 1000 bytes in and 1000 out deletes the copy.
std::uint32_t KKeepingEngine::OptimizeGIFFile(const char* fileName, std::uint32_t fileSize)
{
    originals.BeforeOptimizing(fileName);
    std::uint32_t newSize = fileSize;
    try {
        newSize = engine->OptimizeGIFFile(fileName, fileSize);
    } catch (const OvErrorCode&) {
        originals.AfterOptimizing(fileName, false);
        throw;
    }
    originals.AfterOptimizing(fileName, newSize < fileSize);
    return newSize;
}

// ---- the table ----

void KResultsModel::Add(KResultRow row)
{
    const int at = int(rows.size());
    // The insert notifications let attached views and the window's rowsInserted handler see the
    // new row.
    beginInsertRows({}, at, at);
    rows.push_back(std::move(row));
    endInsertRows();
}

bool KResultsModel::CanRevert(int rowIndex) const
{
    const KResultRow& row = rows[std::size_t(rowIndex)];
    // Only a backup can be reverted, once, for a row that got smaller, and only while the backup
    // file still exists; rowIndex is a source-model row.
    return row.backup && !row.reverted && row.outcome.kind == MizerFileOutcome::smaller && NameTaken(row.original);
}

void KResultsModel::MarkReverted(int rowIndex)
{
    KResultRow& row = rows[std::size_t(rowIndex)];
    row.reverted = true;
    // Equal sizes make the row save 0 bytes in the columns and totals; the whole row is reported
    // as changed.
    row.outcome.newSize = row.outcome.size;
    emit dataChanged(index(rowIndex, 0), index(rowIndex, kColumnCount - 1));
}

QString KResultsModel::Totals() const
{
    std::uint64_t before = 0;
    std::uint64_t saved = 0;
    int smaller = 0;
    for (const KResultRow& row : rows) {
        before += row.outcome.size;
        saved += SavedBytes(row);
        // A file counts as smaller when it saved any bytes, so reverted rows drop out; sums are
        // 64-bit.
        if (SavedBytes(row) != 0) ++smaller;
    }
    return QStringLiteral("%1 files: %2 smaller; %3 of %4 bytes saved (%5)")
        .arg(rows.size())
        .arg(smaller)
        .arg(saved)
        .arg(before)
        .arg(Percent(saved, before));
}

int KResultsModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: a valid parent has no children.
    return parent.isValid() ? 0 : int(rows.size());
}

int KResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(kColumnCount);
}

QVariant KResultsModel::data(const QModelIndex& at, int role) const
{
    // Only display text, the sort key in Qt::UserRole and alignment are served.
    if (!at.isValid() || (role != Qt::DisplayRole && role != Qt::UserRole && role != Qt::TextAlignmentRole)) return {};
    const KResultRow& row = rows[std::size_t(at.row())];
    // Right alignment relies on before through percent being adjacent in the column order.
    const bool number = at.column() >= before && at.column() <= percent;
    if (role == Qt::TextAlignmentRole) return number ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    const std::filesystem::path path(row.outcome.name);
    const std::uint32_t savedBytes = SavedBytes(row);
    const double share = row.outcome.size == 0 ? 0.0 : double(savedBytes) * 100.0 / row.outcome.size;
    switch (at.column()) {
    case name: return QString::fromStdString(PrintableName(path.filename().string()));
    case folder: return QString::fromStdString(PrintableName(path.parent_path().string()));
    // Byte counts go out as numbers in both roles, so sorting on them is numeric.
    case before: return qulonglong(row.outcome.size);
    case after: return qulonglong(row.outcome.newSize);
    case saved: return qulonglong(savedBytes);
    // Sorted by the number, shown with one decimal.
    case percent: return role == Qt::UserRole ? QVariant(share) : QVariant(Percent(savedBytes, row.outcome.size));
    case outcome: return OutcomeText(row);
    }
    return {};
}

QVariant KResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    // Titles are listed in column order.
    static const char* const titles[] = {"Name", "Folder", "Before", "After", "Saved", "Saved %", "Outcome"};
    return QString::fromLatin1(titles[section]);
}

// ---- the window ----

KResultsWindow::KResultsWindow(KResultsModel& model, const KOriginals& originals, QWidget* parent)
    : QWidget(parent, Qt::Window), model(model), originals(originals)
{
    setObjectName(QStringLiteral("results"));
    setWindowTitle(QStringLiteral("Varivez 1.5 Results"));
    sorted = new QSortFilterProxyModel(this);
    sorted->setSourceModel(&model);
    // Sorting on Qt::UserRole sorts sizes as numbers and the percent column by its unrounded
    // share.
    sorted->setSortRole(Qt::UserRole);
    table = new QTableView(this);
    table->setModel(sorted);
    table->setSortingEnabled(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->hide();
    // Long folders lose their start, where paths differ least, rather than wrap.
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideLeft);
    // Names, figures and outcomes are shown whole; the folder takes the room left.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(KResultsModel::folder, QHeaderView::Stretch);
    // Column -1 keeps rows in the order added until a header is clicked.
    table->sortByColumn(-1, Qt::AscendingOrder);
    totals = new QLabel(this);
    totals->setObjectName(QStringLiteral("totals"));
    revert = new QPushButton(QStringLiteral("Revert"), this);
    revert->setEnabled(false);
    view = new KCompareView(this);
    qualityPoll = new QTimer(this);
    connect(qualityPoll, &QTimer::timeout, this, [this] { CollectQuality(); });

    auto* below = new QHBoxLayout;
    below->addWidget(totals, 1);
    below->addWidget(revert);
    auto* top = new QWidget(this);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(table);
    topLayout->addLayout(below);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(top);
    splitter->addWidget(view);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter);
    resize(860, 640);

    // The current row is a proxy row; CurrentRow maps it back to the model.
    connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { ShowCurrent(); });
    connect(revert, &QPushButton::clicked, this, [this] { RevertCurrent(); });
    // Adding or changing a row refreshes the totals and the Revert button.
    connect(&model, &QAbstractItemModel::rowsInserted, this, [this] { Refresh(); });
    connect(&model, &QAbstractItemModel::dataChanged, this, [this] { Refresh(); });
    Refresh();
}

int KResultsWindow::CurrentRow() const
{
    const QModelIndex current = table->currentIndex();
    // Maps the sorted view's row back to the model's row; -1 when nothing is current.
    return current.isValid() ? sorted->mapToSource(current).row() : -1;
}

KResultsWindow::~KResultsWindow() = default;

void KResultsWindow::Refresh()
{
    totals->setText(model.Totals());
    const int row = CurrentRow();
    // The button follows the same checks RevertCurrent makes before it acts.
    revert->setEnabled(row >= 0 && model.CanRevert(row));
}

QString KResultsWindow::SourceText(const KResultRow& row) const
{
    const QString kept = QStringLiteral(" Each side holds one decoded frame in memory.");
    if (row.backup) return QStringLiteral("Original: the backup %1.").arg(QString::fromStdString(PrintableName(row.original))) + kept;
    return QStringLiteral("Original: a copy this session keeps on disk until the program ends (at most %1 of copies, the oldest "
                          "deleted first).")
               .arg(Megabytes(originals.CopyLimit())) +
           kept;
}

void KResultsWindow::ShowCurrent()
{
    Refresh();
    // Dropping the running measurement first keeps a result for the previously selected row from
    // showing under this one.
    measuring.reset();
    qualityPoll->stop();
    const int rowIndex = CurrentRow();
    if (rowIndex < 0) {
        view->Clear();
        return;
    }
    const KResultRow& row = model.Row(rowIndex);
    if (row.reverted) {
        view->Clear(QStringLiteral("The file was put back to its original."));
    } else if (row.outcome.kind != MizerFileOutcome::smaller) {
        view->Clear(QStringLiteral("The file was not rewritten: nothing to compare."));
    } else if (row.original.empty()) {
        view->Clear(QStringLiteral("The original was not kept (a copy would exceed the %1 this session keeps).")
                        .arg(Megabytes(originals.CopyLimit())));
    } else if (!NameTaken(row.original)) {
        view->Clear(row.backup ? QStringLiteral("The backup is no longer there.")
                               : QStringLiteral("The original is no longer kept: this session keeps at most %1 of copies "
                                                "and deleted this one to make room for newer ones.")
                                     .arg(Megabytes(originals.CopyLimit())));
    } else {
        view->Show(row.original, row.outcome.name, SourceText(row));
        MeasureQuality(row);
    }
}

void KResultsWindow::MeasureQuality(const KResultRow& row)
{
    // Measured on a thread of the driver's: a long recording takes a while and the window stays alive.
    MizerBrain* brain = TheMizerBrain();
    if (brain == nullptr) return;
    measuring = brain->MeasureQuality(row.original, row.outcome.name);
    view->SetQuality(QStringLiteral("Quality: computing..."));
    // The request is polled every 50 ms by CollectQuality rather than waited on.
    qualityPoll->start(kQualityPollMs);
}

void KResultsWindow::CollectQuality()
{
    // Leaves the timer running until the figures are there.
    if (!measuring || !measuring->Ready()) return;
    qualityPoll->stop();
    view->SetQuality(QualityText(*measuring));
    measuring.reset();
}

void KResultsWindow::RevertCurrent()
{
    const int rowIndex = CurrentRow();
    MizerBrain* brain = TheMizerBrain();
    // The same checks as the button's enablement are repeated here because the backup may have
    // vanished since.
    if (rowIndex < 0 || brain == nullptr || !model.CanRevert(rowIndex)) return;
    const KResultRow& row = model.Row(rowIndex);
    try {
        brain->RevertFile(row.outcome.name.c_str(), row.original.c_str(), row.outcome.size, row.outcome.newSize);
    } catch (const OvErrorCode& error) {
        // A failed revert leaves the row unchanged and puts the error code ahead of the totals.
        totals->setText(QStringLiteral("Revert failed (error %1). ").arg(error.GetCode()) + model.Totals());
        return;
    }
    // MarkReverted emits dataChanged, which refreshes totals and the button; ShowCurrent then
    // replaces the comparison with the reverted message.
    model.MarkReverted(rowIndex);
    ShowCurrent();
}
