/*
 * Shows what an import would do before it is accepted, and lets the user change the choices it
 * rests on. Sheet, column and existing-product choices are written to options_ and go through
 * replan(), which runs planner_ on a worker thread. The result comes back as a queued call to
 * replanned() on the dialog's thread, which swaps it into plan_ and has show_plan() refill the
 * labels and tables. The stock choice needs no new plan, only a redraw. One run is active at a
 * time; choices made meanwhile are gathered into the next.
 */
#include "ui/dialogs/import_preview_dialog.h"

#include "base/number_text.h"
#include "base/worker_thread.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tarvik {

// Starts from a plan already made, so the first display needs no worker. Each combo box is filled
// and preset before its signal is connected; otherwise the set-up itself would start replan().
ImportPreviewDialog::ImportPreviewDialog(const TextTable &table, const QString &file_name, ImportPlan plan,
                                         Planner planner, QWidget *parent)
    : QDialog(parent), T(table), planner_(std::move(planner)), plan_(std::move(plan))
{
    setObjectName(QStringLiteral("ImportPreviewDialog"));
    setWindowTitle(T.format(u"import.preview_title", {file_name}));
    resize(900, 640);

    auto *layout = new QVBoxLayout(this);
    counts_label = new QLabel(this);
    counts_label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    layout->addWidget(counts_label);
    // This label and the next two are shown only while plan_ gives cause for them; show_plan()
    // decides that on every redraw.
    stock_label = new QLabel(this);
    stock_label->setWordWrap(true);
    layout->addWidget(stock_label);
    refused_label = new QLabel(T[u"import.no_code_column"], this);
    refused_label->setStyleSheet(QStringLiteral("color: #c62828;"));
    refused_label->setWordWrap(true);
    layout->addWidget(refused_label);
    shortened_label = new QLabel(this);
    shortened_label->setStyleSheet(QStringLiteral("color: #b26a00;"));
    layout->addWidget(shortened_label);

    // A workbook with several visible worksheets: which one is imported. Above the
    // columns, which are that sheet's.
    if (plan_.sheet_names.size() > 1) {
        auto *sheet_row = new QFormLayout;
        sheet_combo = new QComboBox(this);
        sheet_combo->setObjectName(QStringLiteral("ImportSheetChoice"));
        sheet_combo->addItems(plan_.sheet_names);
        // A name that is not in the list gives index -1, which leaves the box without a selection.
        sheet_combo->setCurrentIndex(int(plan_.sheet_names.indexOf(plan_.sheet_name)));
        sheet_row->addRow(T[u"import.sheet"], sheet_combo);
        layout->addLayout(sheet_row);
        connect(sheet_combo, &QComboBox::currentTextChanged, this, [this](const QString &name) {
            options_.sheet_name = name;
            // Another sheet has columns of its own.
            options_.columns.clear();
            // Comparing sheet names would not be enough: going from sheet A to B and back to A
            // during one run ends with the same name, yet options_.columns was cleared, so the
            // column choices on screen must be rebuilt.
            sheet_changed_ = true;
            replan();
        });
    }
    // Keeps the place of the column choices in the window: build_mapping() can replace its box
    // later without disturbing the widgets below.
    mapping_holder_ = new QVBoxLayout;
    mapping_holder_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(mapping_holder_);
    build_mapping();

    auto *existing_row = new QFormLayout;

    existing_combo = new QComboBox(this);
    existing_combo->addItem(T[u"import.existing.update"], true);
    existing_combo->addItem(T[u"import.existing.skip"], false);
    existing_row->addRow(T[u"import.existing"], existing_combo);
    // Kept by default: the file's numbers may be older than the stock.
    stock_combo = new QComboBox(this);
    stock_combo->setObjectName(QStringLiteral("ImportStockChoice"));
    stock_combo->addItem(T[u"import.stock.keep"], false);
    stock_combo->addItem(T[u"import.stock.set"], true);
    // Selects the entry whose data equals the option's initial value, so the box and options_
    // agree from the start.
    stock_combo->setCurrentIndex(stock_combo->findData(options_.update_quantities));
    existing_row->addRow(T[u"import.stock"], stock_combo);
    layout->addLayout(existing_row);
    connect(existing_combo, &QComboBox::currentIndexChanged, this, [this] {
        options_.update_existing = existing_combo->currentData().toBool();
        // Stock numbers are only set on products that are updated, so the choice means nothing
        // when those are skipped. options_.update_quantities is left as it is and counts again
        // once updating is chosen.
        stock_combo->setEnabled(options_.update_existing);
        replan();
    });
    // The plan is the same for both: only what it shows changes.
    connect(stock_combo, &QComboBox::currentIndexChanged, this, [this] {
        // During a run the redraw is left to replanned(): show_plan() would replace the planning
        // text and could enable the run button for a plan about to be exchanged.
        options_.update_quantities = stock_combo->currentData().toBool();
        if (!planning())
            show_plan();
    });

    layout->addWidget(new QLabel(T[u"import.preview"], this));
    preview_table = new QTableWidget(this);
    preview_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    preview_table->verticalHeader()->hide();
    layout->addWidget(preview_table, 3);
    // Rows left out and rows imported with a warning, side by side.
    const auto line_table = [this](QBoxLayout *into, const QString &title, const QString &what) {
        auto *column = new QVBoxLayout;
        column->addWidget(new QLabel(title, this));
        auto *table = new QTableWidget(0, 2, this);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->verticalHeader()->hide();
        table->setHorizontalHeaderLabels({T[u"import.h.line"], what});
        table->horizontalHeader()->setStretchLastSection(true);
        column->addWidget(table);
        into->addLayout(column, 1);
        return table;
    };
    auto *lists = new QHBoxLayout;
    problem_table = line_table(lists, T[u"import.problems"], T[u"import.h.problem"]);
    mark_table = line_table(lists, T[u"import.marks"], T[u"import.h.mark"]);
    layout->addLayout(lists, 2);

    note_label = new QLabel(T[u"import.note"], this);
    note_label->setWordWrap(true);
    layout->addWidget(note_label);
    auto *buttons = new QDialogButtonBox(this);
    run_button = buttons->addButton(T[u"import.btn.run"], QDialogButtonBox::AcceptRole);
    cancel_button = buttons->addButton(QDialogButtonBox::Cancel);
    // Both buttons only end the dialog; nothing is imported here.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Comes last because it writes to nearly all the widgets made above.
    show_plan();
}

// The columns the headers did not name, each with a choice of field; made from the plan
// of a sheet once, so that the choices stay in place while they are made.
void ImportPreviewDialog::build_mapping()
{
    // The old boxes are cut off first, so that none of them can change options_ or start a run
    // while being taken down. mapping_combos holds plain pointers to children of mapping_box_ and
    // is therefore emptied before the box is deleted.
    for (auto &[column, combo] : mapping_combos)
        combo->disconnect(this);
    mapping_combos.clear();
    delete mapping_box_;
    mapping_box_ = nullptr;
    const std::vector<int> unmatched = plan_.unmatched_columns();
    if (unmatched.empty())
        return;
    mapping_box_ = new QGroupBox(T[u"import.mapping"], this);
    auto *form = new QFormLayout(mapping_box_);
    for (const int column : unmatched) {
        auto *combo = new QComboBox(mapping_box_);
        // The data is the field number, or -1 for a column that is not imported. Being added
        // first, this entry is the initial selection.
        combo->addItem(T[u"import.column_unused"], -1);
        for (int f = 0; f < IMPORT_FIELD_COUNT; ++f)
            combo->addItem(field_name(ImportField(f)), f);
        const QString header = plan_.headers.value(column);
        // A column without a header is shown by its number counted from 1: column index 2 reads
        // "(3)".
        form->addRow(header.isEmpty() ? QStringLiteral("(%1)").arg(column + 1) : header, combo);
        mapping_combos.emplace_back(column, combo);
        connect(combo, &QComboBox::currentIndexChanged, this, [this, column, combo] {
            const int f = combo->currentData().toInt();
            // Choosing "unused" stores an entry without a field instead of removing the entry, so
            // the planner can tell a column set aside by the user from one not chosen yet.
            options_.columns.insert(column, f < 0 ? std::nullopt : std::optional<ImportField>(ImportField(f)));
            replan();
        });
    }
    mapping_holder_->addWidget(mapping_box_);
}

QString ImportPreviewDialog::field_name(ImportField field) const
{
    if (field == ImportField::Currency)
        return T[u"import.column.currency"];
    // The header texts are shifted by one against ImportField: field 0 takes entry 1. A change to
    // either order must keep this in step. An index past the end gives an empty name.
    return T.headers().value(int(field) + 1);
}

// Gives the text for the problem table. A row without a problem falls out of the switch to the
// empty string; there is no default case, so a compiler can warn when a new ImportProblem is not
// handled.
QString ImportPreviewDialog::problem_text(const ImportRow &row) const
{
    switch (row.problem) {
    case ImportProblem::None:
        break;
    case ImportProblem::MissingName:
        return T[u"import.problem.missing_name"];
    case ImportProblem::MissingCode:
        return T[u"import.problem.missing_code"];
    case ImportProblem::BadQuantity:
        return T[u"import.problem.bad_quantity"];
    case ImportProblem::BadPrice:
        return T[u"import.problem.bad_price"];
    case ImportProblem::DuplicateCode:
        return T.format(u"import.problem.duplicate_code", {QString::number(row.other_line)});
    case ImportProblem::DuplicateBarcode:
        return T.format(u"import.problem.duplicate_barcode", {QString::number(row.other_line)});
    case ImportProblem::BarcodeTaken:
        return T[u"import.problem.barcode_taken"];
    case ImportProblem::TextTooLong:
        return T.format(u"import.problem.too_long",
                        {field_name(row.problem_field), QString::number(import_text_limit(row.problem_field))});
    case ImportProblem::ZeroCharacter:
        return T.format(u"import.problem.zero_character", {field_name(row.problem_field)});
    case ImportProblem::CodeIsNumber:
        // Any field other than the barcode gets the wording for the product code.
        return T[row.problem_field == ImportField::Barcode ? u"import.problem.number_barcode"
                                                           : u"import.problem.number_code"];
    }
    return {};
}

// Defined here because deleting the WorkerThread objects held by unique_ptr needs the complete
// type.
ImportPreviewDialog::~ImportPreviewDialog() = default;

// Asks for a plan that matches options_. If a run is active it only leaves a mark, so three
// choices made during one run cost one further run, not three.
void ImportPreviewDialog::replan()
{
    // Stays disabled until show_plan() has judged the new plan, so that a plan not matching the
    // choices on screen cannot be accepted.
    run_button->setEnabled(false);
    counts_label->setText(T[u"import.planning"]);
    if (worker_) {
        choices_changed_ = true;
        return;
    }
    worker_ = std::make_unique<WorkerThread>();
    // The options are copied for the run, since the user may go on changing options_ meanwhile.
    // planner_ is called on the worker thread and must not touch any widget.
    worker_->start([this, options = options_] {
        auto plan = std::make_shared<ImportPlan>();
        try {
            *plan = planner_(options);
        } catch (const std::exception &) {
            // Only memory can run out here: the plan shown stays.
            plan.reset();
        }
        // Queued, so that replanned() runs on the dialog's thread, where widgets may be changed;
        // an empty pointer reports failure.
        QMetaObject::invokeMethod(this, [this, plan] { replanned(plan); }, Qt::QueuedConnection);
    });
}

void ImportPreviewDialog::replanned(const std::shared_ptr<ImportPlan> &plan)
{
    worker_.reset(); // its work has ended: this waits for nothing more than its return
    // This result answers outdated choices and is dropped. worker_ is already empty, so replan()
    // starts a new run with the latest options_; sheet_changed_ stays set for that run.
    if (choices_changed_) {
        choices_changed_ = false;
        replan();
        return;
    }
    if (plan) {
        // Must be read before the swap, after which the two names have changed places.
        const bool new_sheet = plan->sheet_name != plan_.sheet_name;
        // The plan replaced can be large: it is freed on a thread of its own.
        std::swap(plan_, *plan);
        // Moved into an object of its own because the queued call still holds `plan`: sharing that
        // pointer could leave the last reference, and so the freeing, on this thread.
        auto old = std::make_shared<ImportPlan>(std::move(*plan));
        if (releaser_)
            releaser_->wait();
        releaser_ = std::make_unique<WorkerThread>();
        // The explicit reset() frees the plan while the thread runs, not whenever the stored
        // function is destroyed.
        releaser_->start([old = std::move(old)]() mutable { old.reset(); });
        if (new_sheet || sheet_changed_)
            build_mapping();
    }
    sheet_changed_ = false;
    show_plan();
    // Sent once the widgets show the outcome, also after a failed run, but not for a dropped
    // result.
    Q_EMIT planned();
}

// Redraws everything that depends on plan_ and the stock choice; it may be called repeatedly, as
// each part replaces what it showed before.
void ImportPreviewDialog::show_plan()
{
    counts_label->setText(T.format(u"import.counts", {QString::number(plan_.added), QString::number(plan_.updated),
                                                       QString::number(plan_.skipped), QString::number(plan_.problems)}));
    refused_label->setVisible(plan_.refused);
    shortened_label->setVisible(plan_.shortened > 0);
    shortened_label->setText(T.format(u"import.shortened", {QString::number(plan_.shortened)}));
    // There must be something to write: a plan with 0 added, 0 updated and 12 skipped keeps the
    // button disabled.
    run_button->setEnabled(!plan_.refused && plan_.added + plan_.updated > 0);
    const bool set_stock = options_.update_existing && options_.update_quantities;
    stock_label->setVisible(plan_.quantity_differences > 0);
    if (plan_.quantity_differences > 0) {
        // Only a positive sum needs its sign added: 5 reads "+5", while -5 brings its own and 0
        // has none.
        const std::int64_t sum = plan_.quantity_difference_sum;
        stock_label->setText(T.format(set_stock ? u"import.stock.set_summary" : u"import.stock.kept_summary",
                                      {QString::number(plan_.quantity_differences),
                                       sum > 0 ? QStringLiteral("+%1").arg(sum) : QString::number(sum)}));
        stock_label->setStyleSheet(set_stock ? QStringLiteral("color: #b26a00;") : QString());
    }

    // The first rows, in the fields the sheet gives.
    std::vector<ImportField> shown;
    for (int f = 0; f < IMPORT_FIELD_COUNT; ++f) {
        if (plan_.has(ImportField(f)))
            shown.push_back(ImportField(f));
    }
    QStringList headers = {T[u"import.h.line"], T[u"import.h.action"]};
    for (const ImportField f : shown)
        headers << field_name(f);
    // Large files are shown only up to PREVIEW_ROWS, which bounds the number of table items
    // created.
    const int rows = int(std::min<qsizetype>(ImportPlan::PREVIEW_ROWS, qsizetype(plan_.rows.size())));
    preview_table->clear();
    preview_table->setColumnCount(int(headers.size()));
    preview_table->setHorizontalHeaderLabels(headers);
    preview_table->setRowCount(rows);
    // Indexed by the value of ImportAction, so the texts must stay in the order of that enum.
    const QString actions[] = {T[u"import.action.add"], T[u"import.action.update"], T[u"import.action.skip"],
                               T[u"import.action.problem"]};
    for (int r = 0; r < rows; ++r) {
        const ImportRow &row = plan_.rows[std::size_t(r)];
        preview_table->setItem(r, 0, new QTableWidgetItem(QString::number(row.line)));
        preview_table->setItem(r, 1, new QTableWidgetItem(actions[int(row.action)]));
        for (std::size_t i = 0; i < shown.size(); ++i) {
            auto *item = new QTableWidgetItem;
            switch (shown[i]) {
            case ImportField::Quantity:
                // With 10 in stock and 12 in the file the cell shows the change from 10 to 12;
                // with equal numbers, or no current one, just the file's number; with none in the
                // file it stays empty.
                if (row.quantity && row.current_quantity && *row.quantity != *row.current_quantity) {
                    item->setText(T.format(u"import.quantity_change", {QString::number(*row.current_quantity),
                                                                       QString::number(*row.quantity)}));
                    // Greyed where the stock stays: the file's number is shown, not applied.
                    if (!(set_stock && row.action == ImportAction::Update)) {
                        item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
                        item->setToolTip(T.format(u"import.stock.kept_tip", {QString::number(*row.current_quantity)}));
                    }
                } else if (row.quantity) {
                    item->setText(QString::number(*row.quantity));
                }
                break;
            // A price of zero leaves the cell empty, just like a missing price.
            case ImportField::Price:
                if (row.price && *row.price != 0)
                    item->setText(money_text(*row.price, row.currency, T.language()));
                break;
            case ImportField::Currency:
                item->setText(row.currency);
                break;
            default:
                item->setText(row.text(shown[i]));
            }
            // Line and action take columns 0 and 1, so the first field shown goes to column 2. The
            // table owns the item from here on.
            preview_table->setItem(r, int(i) + 2, item);
        }
    }
    preview_table->resizeColumnsToContents();

    std::vector<std::pair<qsizetype, QString>> problems, marks;
    // Goes through the whole plan, not just the previewed rows, so that a problem far down is
    // listed too. No row lands in both lists, and each list ends at MAX_LISTED_PROBLEMS.
    for (const ImportRow &row : plan_.rows) {
        if (row.action == ImportAction::Problem && problems.size() < std::size_t(MAX_LISTED_PROBLEMS))
            problems.emplace_back(row.line, problem_text(row));
        else if (row.barcode_looks_shortened && marks.size() < std::size_t(MAX_LISTED_PROBLEMS))
            marks.emplace_back(row.line, T[u"import.mark.barcode_shortened"]);
    }
    for (const auto &[table, lines] : {std::pair{problem_table, &problems}, std::pair{mark_table, &marks}}) {
        // Going through zero rows discards the items of the previous plan before the new ones are
        // set.
        table->setRowCount(0);
        table->setRowCount(int(lines->size()));
        for (int r = 0; r < int(lines->size()); ++r) {
            table->setItem(r, 0, new QTableWidgetItem(QString::number((*lines)[std::size_t(r)].first)));
            table->setItem(r, 1, new QTableWidgetItem((*lines)[std::size_t(r)].second));
        }
    }
}

} // namespace tarvik
