// KResults: every GIF file of the session with its outcome, the originals kept to compare with, and
// the results window that lists them (a sortable table, the session's totals, the before-and-after
// view and Revert).
#pragma once

#include <QAbstractTableModel>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdint>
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

// Where the original of a file made smaller can be found: its backup when the engine makes one for
// this run, otherwise a copy the session keeps on disk in a private temporary folder until exit.
class KOriginals {
public:
    KOriginals();
    // Called right before the engine works on name: copies it aside when no fresh backup will be made.
    void BeforeOptimizing(const std::string& name);
    // Called after: keeps the copy only when the file was rewritten.
    void AfterOptimizing(const std::string& name, bool rewritten);
    // The original of name, and whether it is the backup beside it; empty when none is known.
    std::string OriginalOf(const std::string& name) const;
    bool IsBackup(const std::string& name) const;

private:
    QTemporaryDir folder;
    int copies = 0;
    struct Kept {
        std::string path;
        bool backup;
    };
    std::map<std::string, Kept> pending;
    std::map<std::string, Kept> kept;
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
    // Puts the original back (through the same safe rewrite as the engine's) and marks the row.
    // Throws OvErrorCode when it cannot.
    void Revert(int row);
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
    KResultsWindow(KResultsModel& model, QWidget* parent);

    QTableView* Table() const { return table; }
    KCompareView* View() const { return view; }
    QLabel* TotalsLabel() const { return totals; }
    QPushButton* RevertButton() const { return revert; }
    // The model row of the table's current row, or -1.
    int CurrentRow() const;

private:
    void ShowCurrent();
    void RevertCurrent();
    void Refresh();

    KResultsModel& model;
    QSortFilterProxyModel* sorted;
    QTableView* table;
    QLabel* totals;
    QPushButton* revert;
    KCompareView* view;
};
