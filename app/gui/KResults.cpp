#include "app/gui/KResults.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>

#include "OvCode/OvErrorCode.h"
#include "OvCode/OvGIFQuality.h"
#include "OvCode/OvGIFScreen.h"
#include "PTOptRewrite.h"
#include "app/MizerBrain.h"
#include "app/PrintableName.h"
#include "app/gui/KCompareView.h"

namespace {

std::string BackupNameOf(const std::string& name)
{
    return name + ".BAK";
}

bool NameTaken(const std::string& name)
{
    std::error_code ignored;
    return std::filesystem::symlink_status(name, ignored).type() != std::filesystem::file_type::not_found;
}

QString Percent(std::uint64_t part, std::uint64_t whole)
{
    return whole == 0 ? QStringLiteral("0.0%") : QString::number(double(part) * 100.0 / double(whole), 'f', 1) + '%';
}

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

std::uint32_t SavedBytes(const KResultRow& row)
{
    return row.outcome.size - row.outcome.newSize;
}

QString QualityText(const std::string& originalPath, const std::string& optimizedPath)
{
    try {
        OvGIFScreen before(originalPath);
        OvGIFScreen after(optimizedPath);
        const OvGIFQuality quality = CompareGIFScreens(before, after);
        if (!quality.comparable) return QStringLiteral("Quality: not comparable (screen size or frame count differs)");
        const QString psnr = std::isinf(quality.worstPSNR)
                                 ? QStringLiteral("identical pixels")
                                 : QStringLiteral("worst PSNR %1 dB (frame %2)").arg(quality.worstPSNR, 0, 'f', 1).arg(quality.worstFrame + 1);
        return QStringLiteral("Quality: %1; %2 pixels changed visibility").arg(psnr).arg(quality.visibilityChanges);
    } catch (const OvErrorCode& error) {
        return QStringLiteral("Quality: not measured (error %1)").arg(error.GetCode());
    }
}

} // namespace

// ---- originals ----

KOriginals::KOriginals() = default;

void KOriginals::BeforeOptimizing(const std::string& name)
{
    // A backup is made right before the file is rewritten unless backups are off, or an older backup
    // stands there and may not be overwritten; then it is not this file's original.
    const bool freshBackup = ReadPreference("BACKUP", 1) != 0 && (ReadPreference("OBACK", 0) != 0 || !NameTaken(BackupNameOf(name)));
    if (freshBackup) {
        pending[name] = {BackupNameOf(name), true};
        return;
    }
    if (!folder.isValid()) return;
    const std::string copy = folder.filePath(QString::number(++copies) + QStringLiteral(".gif")).toStdString();
    try {
        CopyWholeFile(name.c_str(), copy.c_str());
        pending[name] = {copy, false};
    } catch (const OvErrorCode&) {
        // Without a copy the row simply has no before-and-after view.
    }
}

void KOriginals::AfterOptimizing(const std::string& name, bool rewritten)
{
    const auto found = pending.find(name);
    if (found == pending.end()) return;
    Kept original = found->second;
    pending.erase(found);
    if (rewritten) {
        kept[name] = original;
    } else if (!original.backup) {
        std::error_code ignored;
        std::filesystem::remove(original.path, ignored);
    }
}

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
    beginInsertRows({}, at, at);
    rows.push_back(std::move(row));
    endInsertRows();
}

void KResultsModel::Revert(int rowIndex)
{
    KResultRow& row = rows[std::size_t(rowIndex)];
    if (!row.backup || row.reverted || row.outcome.kind != MizerFileOutcome::smaller) throw OV_ERROR(errBadArgument);
    const std::optional<std::vector<std::uint8_t>> content = ReadWholeFile(row.original.c_str());
    if (!content) throw OV_ERROR(errGeneral);
    PTOptRewrite rewrite(row.outcome.name.c_str());
    rewrite.Write(content->data(), content->size());
    rewrite.Commit();
    row.reverted = true;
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
    return parent.isValid() ? 0 : int(rows.size());
}

int KResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(kColumnCount);
}

QVariant KResultsModel::data(const QModelIndex& at, int role) const
{
    if (!at.isValid() || (role != Qt::DisplayRole && role != Qt::UserRole && role != Qt::TextAlignmentRole)) return {};
    const KResultRow& row = rows[std::size_t(at.row())];
    const bool number = at.column() >= before && at.column() <= percent;
    if (role == Qt::TextAlignmentRole) return number ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    const std::filesystem::path path(row.outcome.name);
    const std::uint32_t savedBytes = SavedBytes(row);
    const double share = row.outcome.size == 0 ? 0.0 : double(savedBytes) * 100.0 / row.outcome.size;
    switch (at.column()) {
    case name: return QString::fromStdString(PrintableName(path.filename().string()));
    case folder: return QString::fromStdString(PrintableName(path.parent_path().string()));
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
    static const char* const titles[] = {"Name", "Folder", "Before", "After", "Saved", "Saved %", "Outcome"};
    return QString::fromLatin1(titles[section]);
}

// ---- the window ----

KResultsWindow::KResultsWindow(KResultsModel& model, QWidget* parent) : QWidget(parent, Qt::Window), model(model)
{
    setObjectName(QStringLiteral("results"));
    setWindowTitle(QStringLiteral("Varivez 1.5 Results"));
    sorted = new QSortFilterProxyModel(this);
    sorted->setSourceModel(&model);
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
    table->horizontalHeader()->setStretchLastSection(true);
    table->sortByColumn(-1, Qt::AscendingOrder);
    totals = new QLabel(this);
    totals->setObjectName(QStringLiteral("totals"));
    revert = new QPushButton(QStringLiteral("Revert"), this);
    revert->setEnabled(false);
    view = new KCompareView(this);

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

    connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { ShowCurrent(); });
    connect(revert, &QPushButton::clicked, this, [this] { RevertCurrent(); });
    connect(&model, &QAbstractItemModel::rowsInserted, this, [this] { Refresh(); });
    connect(&model, &QAbstractItemModel::dataChanged, this, [this] { Refresh(); });
    Refresh();
}

int KResultsWindow::CurrentRow() const
{
    const QModelIndex current = table->currentIndex();
    return current.isValid() ? sorted->mapToSource(current).row() : -1;
}

void KResultsWindow::Refresh()
{
    totals->setText(model.Totals());
    const int row = CurrentRow();
    revert->setEnabled(row >= 0 && model.Row(row).backup && !model.Row(row).reverted && NameTaken(model.Row(row).original));
}

void KResultsWindow::ShowCurrent()
{
    Refresh();
    const int row = CurrentRow();
    if (row < 0 || model.Row(row).original.empty() || model.Row(row).reverted) {
        view->Clear();
        return;
    }
    const KResultRow& shown = model.Row(row);
    view->Show(shown.original, shown.outcome.name, QualityText(shown.original, shown.outcome.name));
}

void KResultsWindow::RevertCurrent()
{
    const int row = CurrentRow();
    if (row < 0) return;
    try {
        model.Revert(row);
    } catch (const OvErrorCode& error) {
        totals->setText(QStringLiteral("Revert failed (error %1). ").arg(error.GetCode()) + model.Totals());
        return;
    }
    ShowCurrent();
}
