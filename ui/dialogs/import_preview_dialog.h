#pragma once

// What an import will do, shown before it is done: counts of products added, updated,
// skipped and left out, the first rows, the rows left out and the rows imported with a
// warning, each by line; a choice of field for each column whose header was not
// recognised, of the worksheet of a workbook with several, of what to do with codes the
// store already has, and whether their stock is set to the file's quantity (where it
// differs, a row shows "stock → file"). Each choice of sheet, column or existing codes
// plans the import again on a worker thread: a large sheet takes longer to plan than
// the window may stand still; meanwhile the counts say so and the import cannot be
// started. The stock choice changes only what is shown, not the plan.

#include "exchange/import_plan.h"
#include "base/texts.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QGroupBox;
class QVBoxLayout;
class QLabel;
class QPushButton;
class QTableWidget;

namespace tarvik {

class WorkerThread;

class ImportPreviewDialog : public QDialog {
    Q_OBJECT
public:
    // Called on a worker thread, one call at a time: it must only read what outlives the dialog.
    using Planner = std::function<ImportPlan(const ImportOptions &)>;
    // Rows listed among the problems at most; the counts above them are complete.
    static constexpr int MAX_LISTED_PROBLEMS = 1000;

    // `plan` is the plan for the default options, made beforehand.
    ImportPreviewDialog(const TextTable &T, const QString &file_name, ImportPlan plan, Planner planner,
                        QWidget *parent = nullptr);
    ~ImportPreviewDialog() override;

    const ImportPlan &plan() const { return plan_; }
    // The plan shown, moved out: for the import once the dialog is accepted.
    ImportPlan take_plan() { return std::move(plan_); }
    const ImportOptions &options() const { return options_; }
    // A new plan for the latest choices is being made.
    bool planning() const { return worker_ != nullptr; }

Q_SIGNALS:
    // The plan for the latest choices is shown.
    void planned();

public:
    QLabel *counts_label = nullptr;
    QLabel *shortened_label = nullptr;
    QLabel *refused_label = nullptr;
    QLabel *note_label = nullptr;
    QComboBox *existing_combo = nullptr;
    QComboBox *stock_combo = nullptr;  // existing products' stock: kept (the default) or set from the file
    QLabel *stock_label = nullptr;     // how many existing products' stock differs, and by how much
    std::vector<std::pair<int, QComboBox *>> mapping_combos; // sheet column, its field choice
    QTableWidget *preview_table = nullptr;
    QTableWidget *problem_table = nullptr; // rows left out, and why
    QTableWidget *mark_table = nullptr;    // rows imported with a warning
    QComboBox *sheet_combo = nullptr;      // only for a workbook with several visible worksheets
    QPushButton *run_button = nullptr;
    QPushButton *cancel_button = nullptr;

private:
    void replan();
    void replanned(const std::shared_ptr<ImportPlan> &plan);
    void show_plan();
    void build_mapping();
    QString field_name(ImportField field) const;
    QString problem_text(const ImportRow &row) const;

    TextTable T;
    Planner planner_;
    ImportOptions options_;
    ImportPlan plan_;
    std::unique_ptr<WorkerThread> worker_; // after planner_, which it uses: ends first
    std::unique_ptr<WorkerThread> releaser_; // frees a plan that was replaced
    bool choices_changed_ = false;          // while planning: plan again when it is done
    bool sheet_changed_ = false;            // the column choices are made anew for the next plan
    QVBoxLayout *mapping_holder_ = nullptr;
    QGroupBox *mapping_box_ = nullptr;
};

} // namespace tarvik
