/*
 * Lets the user pick a label layout and a number of copies for a set of products, and prints the
 * result. A change of either choice runs update_plan, which replaces plan_ and sets the summary,
 * the refused list and the print button from it. print_and_close paints that same plan_, so the
 * page count shown is the one the progress bar runs to. The painting happens on a worker thread
 * that reads plan_ while a local event loop keeps the progress bar moving, so nothing may change
 * plan_ until that thread has ended.
 */
#include "ui/dialogs/label_dialog.h"

#include "ui/command_errors.h"
#include "ui/prompts.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QLabel>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <memory>

namespace tarvik {

namespace {

constexpr int MAX_COPIES = 999;

bool ask_for_printer(QPrinter &printer, QWidget *parent)
{
    QPrintDialog dialog(&printer, parent);
    // Labels always print whole: every page, on the layout's own paper.
    dialog.setOptions(QAbstractPrintDialog::PrintToFile);
    return dialog.exec() == QDialog::Accepted;
}

QString why(const labels::RefusedProduct &refused, const TextTable &T)
{
    switch (refused.refusal) {
    case labels::Refusal::Empty:
        return T[u"labels.why.empty"];
    case labels::Refusal::NotTypeable:
        return T[u"labels.why.not_typeable"];
    case labels::Refusal::Encoder:
        return T.format(u"labels.why.encoder", {refused.detail});
    case labels::Refusal::TooWide:
        break;
    }
    return T[u"labels.why.too_wide"];
}

} // namespace

LabelDialog::LabelDialog(std::vector<labels::LabelProduct> products, const TextTable &T, QWidget *parent)
    : QDialog(parent), T_(T), layouts_(labels::label_layouts()), choose_printer_(ask_for_printer)
{
    plan_.products = std::move(products);
    setWindowTitle(T_[u"labels.t.dialog"]);
    setMinimumWidth(480);

    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout();
    layout_combo = new QComboBox(this);
    // Rows are added in the order of layouts_, so a row of the combo box is also an index into
    // layouts_; selected_layout relies on it.
    for (const labels::LabelLayout &l : layouts_)
        layout_combo->addItem(T_[QStringLiteral("labels.layout.") + l.id], l.id);
    copies_spin = new QSpinBox(this);
    copies_spin->setRange(1, MAX_COPIES);
    copies_spin->setValue(1);
    form->addRow(T_[u"labels.l.layout"], layout_combo);
    form->addRow(T_[u"labels.l.copies"], copies_spin);
    layout->addLayout(form);

    summary_label = new QLabel(this);
    layout->addWidget(summary_label);
    refused_title = new QLabel(T_[u"labels.refused"], this);
    refused_list = new QPlainTextEdit(this);
    refused_list->setReadOnly(true);
    refused_list->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    layout->addWidget(refused_title);
    layout->addWidget(refused_list);

    auto *buttons = new QDialogButtonBox(this);
    print_button = buttons->addButton(T_[u"labels.btn.print"], QDialogButtonBox::AcceptRole);
    QPushButton *cancel = buttons->addButton(T_[u"dlg.btn.cancel"], QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(print_button, &QPushButton::clicked, this, [this] {
        ui::run_guarded(this, T_, "print_labels", [this] { print_and_close(); });
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Connected only now, so filling the choices above plans nothing; the direct call below makes
    // the first plan, once the widgets that update_plan writes to exist.
    const auto replan = [this] { ui::run_guarded(this, T_, "label_plan", [this] { update_plan(); }); };
    connect(layout_combo, &QComboBox::currentIndexChanged, this, replan);
    connect(copies_spin, &QSpinBox::valueChanged, this, replan);
    update_plan();
}

LabelDialog::~LabelDialog() = default;

void LabelDialog::select_layout(const QString &id)
{
    const int index = layout_combo->findData(id);
    if (index >= 0)
        layout_combo->setCurrentIndex(index);
}

labels::LabelLayout LabelDialog::selected_layout() const
{
    // A combo box without a current row gives -1, which becomes 0 here; layouts_ must therefore
    // hold at least one layout.
    return layouts_[size_t(std::max(0, layout_combo->currentIndex()))];
}

int LabelDialog::copies() const { return copies_spin->value(); }

QStringList LabelDialog::refused_lines(const labels::LabelPlan &plan, const TextTable &T)
{
    QStringList lines;
    // refused.product is an index into the products of the same plan, so the two lists must not be
    // taken from different plans.
    for (const labels::RefusedProduct &refused : plan.refused) {
        lines << T.format(u"labels.refused.line",
                          {plan.products[size_t(refused.product)].name, refused.code, why(refused, T)});
    }
    return lines;
}

void LabelDialog::update_plan()
{
    // The products are kept only in plan_: they are moved through plan_labels and come back in the
    // new plan, where the next change of a choice finds them.
    std::vector<labels::LabelProduct> products = std::move(plan_.products);
    plan_ = labels::plan_labels(std::move(products), copies(), selected_layout());
    summary_label->setText(T_.format(u"labels.summary", {QString::number(plan_.products.size()),
                                                         QString::number(plan_.labels.size()),
                                                         QString::number(plan_.page_count())}));
    const QStringList refused = refused_lines(plan_, T_);
    refused_list->setPlainText(refused.join(u'\n'));
    refused_title->setVisible(!refused.isEmpty());
    refused_list->setVisible(!refused.isEmpty());
    print_button->setEnabled(!plan_.labels.empty());
}

void LabelDialog::print_and_close()
{
    if (plan_.labels.empty())
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(T_[u"labels.t.dialog"]);
    // The print dialog opens on the layout's paper; the painter starts at its corner.
    printer.setPageLayout(QPageLayout(QPageSize(plan_.layout.page_mm, QPageSize::Millimeter, QString(),
                                                QPageSize::ExactMatch),
                                      QPageLayout::Portrait, QMarginsF(), QPageLayout::Millimeter));
    printer.setFullPage(true);
    if (!choose_printer_(printer, this))
        return;

    // A long run of pages takes seconds: painted on a worker thread while a progress bar
    // shows how far it got. The dialog takes no input meanwhile.
    std::optional<int> printed;
    // Atomic because the worker writes it while the timer below reads it. printed needs no such
    // care: it is read only after wait() has returned.
    std::atomic<int> pages_done{0};
    // The lambda holds references to locals of this method, so the method must not return before
    // the thread has ended.
    std::unique_ptr<QThread> worker(QThread::create([this, &printer, &printed, &pages_done] {
        printed = labels::print_labels(printer, plan_, [&pages_done](int done, int) { pages_done = done; });
    }));
    QProgressDialog progress(T_[u"labels.printing"], QString(), 0, plan_.page_count(), this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    QTimer tick;
    connect(&tick, &QTimer::timeout, &progress, [&progress, &pages_done] { progress.setValue(pages_done); });
    QEventLoop until_done;
    // until_done belongs to this thread and finished comes from the worker, so quit is queued: a
    // worker that ends before exec() starts still ends the loop.
    connect(worker.get(), &QThread::finished, &until_done, &QEventLoop::quit);
    setEnabled(false);
    worker->start();
    tick.start(50);
    // Timer events still get through, so the bar moves; key presses and clicks are held back.
    until_done.exec(QEventLoop::ExcludeUserInputEvents);
    // finished is emitted just before the thread ends, and destroying a QThread that still runs
    // aborts the program.
    worker->wait();
    setEnabled(true);
    progress.reset();

    // No count means the painting failed; the dialog stays open with its choices, so the user can
    // print again.
    if (!printed) {
        ui::Prompts::current().critical(this, T_[u"title.error"], T_[u"labels.print_failed"]);
        return;
    }
    printed_ = int(plan_.labels.size());
    accept();
}

} // namespace tarvik
