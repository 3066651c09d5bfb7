// KResults: every GIF file of the session with its outcome, the originals kept to compare with, and
// the results window that lists them (a sortable table, the session's totals, the before-and-after
// view and Revert).
#pragma once

#include <QAbstractTableModel>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/MizerEngine.h"
#include "app/MizerShell.h"

class KCompareView;
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QTimer;
class MizerQualityRequest;

// Where the original of a file made smaller can be found: its backup when the engine makes one for
// this run, otherwise a copy the session keeps on disk in a private temporary folder. The copies kept
// take at most the copy limit together: the oldest are deleted to make room for the copy of a file
// just rewritten (while a file is worked on, its copy comes on top), and a file larger than the limit
// is not copied. The folder and every copy in it go when the session ends.
class KOriginals {
public:
    static constexpr std::uint64_t kDefaultCopyLimit = std::uint64_t(256) << 20;

    explicit KOriginals(std::uint64_t copyLimit = kDefaultCopyLimit);
    // Called right before the engine works on name: copies it aside when no fresh backup will be made.
    void BeforeOptimizing(const std::string& name);
    // Called after: keeps the copy only when the file was rewritten.
    void AfterOptimizing(const std::string& name, bool rewritten);
    // The original of name's last rewrite, and whether it is the backup beside it; empty when none
    // is known. A session copy may have been deleted since.
    std::string OriginalOf(const std::string& name) const;
    bool IsBackup(const std::string& name) const;

    std::uint64_t CopyLimit() const { return copyLimit; }
    QString Folder() const { return folder.path(); }

private:
    struct Kept {
        std::string path;
        bool backup;
    };
    struct Copy {
        std::string path;
        std::uint64_t bytes;
    };
    // Deletes the oldest copies until those left take at most bytes.
    void KeepWithin(std::uint64_t bytes);
    void DeleteCopy(const std::string& path);

    QTemporaryDir folder;
    std::uint64_t copyLimit;
    int copies = 0;
    std::map<std::string, Kept> pending;
    std::map<std::string, Kept> kept;
    // The session copies on disk, oldest first, and their bytes together.
    std::list<Copy> onDisk;
    std::uint64_t bytesOnDisk = 0;
};

// The engine with the session's originals kept around it.
class KKeepingEngine : public MizerEngine {
public:
    KKeepingEngine(std::unique_ptr<MizerEngine> engine, KOriginals& originals) : engine(std::move(engine)), originals(originals) {}
    std::uint32_t OptimizeGIFFile(const char* fileName, std::uint32_t fileSize) override;

private:
    std::unique_ptr<MizerEngine> engine;
    KOriginals& originals;
};

struct KResultRow {
    MizerFileOutcome outcome;
    std::string original;       // where the original is kept; empty when unchanged or unknown
    bool backup = false;        // the original is the backup beside the file
    bool reverted = false;
};

class KResultsModel : public QAbstractTableModel {
public:
    enum Column { name, folder, before, after, saved, percent, outcome, kColumnCount };

    void Add(KResultRow row);
    const KResultRow& Row(int row) const { return rows[std::size_t(row)]; }
    // Whether the row's backup can be put back: the file was made smaller and its backup is there.
    bool CanRevert(int row) const;
    // Marks the row as put back to its original: nothing saved.
    void MarkReverted(int row);
    // "12 files: 3 smaller; 4567 of 89012 bytes saved (5.1%)".
    QString Totals() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<KResultRow> rows;
};

class KResultsWindow : public QWidget {
public:
    // originals tells how much the session keeps of the originals.
    KResultsWindow(KResultsModel& model, const KOriginals& originals, QWidget* parent);
    ~KResultsWindow() override;

    QTableView* Table() const { return table; }
    KCompareView* View() const { return view; }
    QLabel* TotalsLabel() const { return totals; }
    QPushButton* RevertButton() const { return revert; }
    // The model row of the table's current row, or -1.
    int CurrentRow() const;

private:
    void ShowCurrent();
    void MeasureQuality(const KResultRow& row);
    void CollectQuality();
    void RevertCurrent();
    void Refresh();
    QString SourceText(const KResultRow& row) const;

    KResultsModel& model;
    const KOriginals& originals;
    // The quality figures being measured for the row shown, and the timer that looks for them.
    std::unique_ptr<MizerQualityRequest> measuring;
    QTimer* qualityPoll;
    QSortFilterProxyModel* sorted;
    QTableView* table;
    QLabel* totals;
    QPushButton* revert;
    KCompareView* view;
};
