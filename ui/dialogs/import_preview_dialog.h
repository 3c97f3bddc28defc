#pragma once

// What an import will do, shown before it is done: counts of products added, updated,
// skipped and left out, the first rows, the rows with problems by line, a choice of
// field for each column whose header was not recognised, and what to do with codes the
// store already has. Each choice plans the import again at once.

#include "exchange/import_plan.h"
#include "ui/texts.h"

#include <QDialog>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace tarvik {

class ImportPreviewDialog : public QDialog {
    Q_OBJECT
public:
    using Planner = std::function<ImportPlan(const ImportOptions &)>;
    // Rows listed among the problems at most; the counts above them are complete.
    static constexpr int MAX_LISTED_PROBLEMS = 1000;

    ImportPreviewDialog(const TextTable &T, const QString &file_name, Planner planner, QWidget *parent = nullptr);

    const ImportPlan &plan() const { return plan_; }
    const ImportOptions &options() const { return options_; }

    QLabel *counts_label = nullptr;
    QLabel *shortened_label = nullptr;
    QLabel *refused_label = nullptr;
    QLabel *note_label = nullptr;
    QComboBox *existing_combo = nullptr;
    std::vector<std::pair<int, QComboBox *>> mapping_combos; // sheet column, its field choice
    QTableWidget *preview_table = nullptr;
    QTableWidget *problem_table = nullptr;
    QPushButton *run_button = nullptr;
    QPushButton *cancel_button = nullptr;

private:
    void replan();
    void show_plan();
    QString field_name(ImportField field) const;
    QString problem_text(const ImportRow &row) const;

    TextTable T;
    Planner planner_;
    ImportOptions options_;
    ImportPlan plan_;
};

} // namespace tarvik
