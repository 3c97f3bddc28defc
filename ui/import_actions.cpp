/*
 * Takes a spreadsheet to stored products in three stages: import_path() reads and plans it on
 * reader_, preview() lets the user settle the plan, and start() writes it on thread_. The workers
 * get copies of the store address and options and report through queued calls on this object, so
 * progress_ and the other plain members are touched on the window's thread; cancel_ is atomic
 * because the import polls it from its worker. running() is derived from reader_ and thread_, so
 * read_done() and done() must clear them before close_progress() works out the action's state
 * again.
 */
#include "ui/import_actions.h"

#include "store/database.h"
#include "store/sql.h"
#include "ui/command_context.h"
#include "ui/dialogs/import_preview_dialog.h"
#include "ui/prompts.h"
#include "ui/resource_icon.h"
#include "base/worker_thread.h"

#include <QAction>
#include <QFileInfo>
#include <QProgressDialog>
#include <QThread>

#include <exception>
#include <optional>

namespace tarvik {

ImportActions::ImportActions(CommandContext &context, QObject *parent) : QObject(parent), context_(context)
{
    setObjectName(QStringLiteral("ImportActions"));
    action_ = new QAction(ui::action_icon("excel.png"), context_.texts()[u"action.import"], this);
    action_->setObjectName(QStringLiteral("import_action"));
    connect(action_, &QAction::triggered, this, &ImportActions::import_file);
    connect(&context_, &CommandContext::language_changed, this, &ImportActions::retranslate);
    connect(&context_, &CommandContext::role_changed, this, &ImportActions::apply_role);
    apply_role();
}

// Both workers post to this object, so neither may outlive it. thread_ is a plain pointer and has
// to be waited for before the delete, since destroying a QThread that still runs aborts the
// program. Queued calls still pending are dropped with the object.
ImportActions::~ImportActions()
{
    if (reader_)
        reader_->request_stop(); // its result is not wanted any more; reader_ waits for it
    if (thread_) {
        cancel_ = true;
        thread_->wait();
        delete thread_;
    }
}

void ImportActions::retranslate() { action_->setText(context_.texts()[u"action.import"]); }

// Also runs when the role changes in the middle of a read or an import: running() then keeps the
// action off, and close_progress() comes back here at the end.
void ImportActions::apply_role() { action_->setEnabled(context_.may(Permission::EditProducts) && !running()); }

void ImportActions::import_file()
{
    if (running())
        return;
    const TextTable &T = context_.texts();
    const QString path = ui::Prompts::current().get_open_file_name(context_.window(), T[u"import.open_title"], QString(),
                                                                    T[u"import.file_filter"]);
    if (!path.isEmpty())
        import_path(path);
}

QProgressDialog *ImportActions::open_progress(const QString &label)
{
    progress_ = new QProgressDialog(label, context_.texts()[u"excel.cancel"], 0, 100, context_.window());
    progress_->setObjectName(QStringLiteral("ImportProgress"));
    progress_->setWindowModality(Qt::WindowModal);
    progress_->setMinimumDuration(0);
    // Reaching 100 percent must not hide the dialog: close_progress() takes it down once the
    // worker's final call has arrived.
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setValue(0);
    connect(progress_, &QProgressDialog::canceled, this, &ImportActions::cancel);
    // Set directly and not through apply_role(): the callers open the dialog before they create
    // reader_ or thread_, so running() is still false here and would leave the action enabled.
    action_->setEnabled(false);
    return progress_;
}

void ImportActions::close_progress()
{
    if (progress_) {
        progress_->hide();
        // Deferred, because setValue() on a modal progress dialog processes events: the worker's
        // final call can arrive inside it, while the dialog is still in use further up the stack.
        progress_->deleteLater();
        progress_ = nullptr;
    }
    apply_role();
}

void ImportActions::import_path(const QString &path)
{
    if (running())
        return;
    open_progress(context_.texts()[u"import.reading"]);
    const sql::Address store = context_.db().address();
    ImportOptions first;
    first.date_format = context_.texts()[u"import.date_format"];
    reader_ = std::make_unique<WorkerThread>();
    // The lambda needs the stop flag, not ownership. The raw pointer holds because reader_ is
    // reset in read_done(), after the work, or by the destructor, which waits.
    WorkerThread *worker = reader_.get();
    reader_->start([this, worker, path, store, first] {
        auto prepared = std::make_shared<Prepared>();
        bool cancelled = false;
        int shown = -1; // the percent last shown; posted only when it moves
        const auto tell = [this, &shown](int percent) {
            if (percent == shown)
                return;
            shown = percent;
            QMetaObject::invokeMethod(this, [this, percent] {
                if (progress_)
                    progress_->setValue(percent);
            }, Qt::QueuedConnection);
        };
        std::exception_ptr failure;
        try {
            // The window's connection belongs to its thread: the codes come through one of our own.
            prepared->catalogue = ImportCatalogue::read(store);
            tell(5);
            if (worker->stop_requested())
                throw ImportCancelled();
            // The file is read and planned in one pass, the rest of the way.
            prepared->plan = plan_import_file(path, prepared->catalogue, first, [&](qint64 done, qint64 total) {
                // Reading the codes took the first 5 percent, the file shares the other 95: 50 of
                // 200 gives 5 + 4750 / 200 = 28 in whole numbers. The max() keeps a total of 0
                // from dividing by zero.
                tell(5 + int(done * 95 / std::max<qint64>(1, total)));
                return !worker->stop_requested();
            });
            // Catches a Cancel that came after the last progress callback.
            if (worker->stop_requested())
                throw ImportCancelled();
            tell(100);
        } catch (const ImportCancelled &) {
            cancelled = true;
        } catch (...) {
            // Carried over as it is and turned into words in the queued call, because the texts
            // belong to the window's thread and its current language.
            failure = std::current_exception();
        }
        if (cancelled || failure)
            prepared.reset(); // here rather than on the window's thread
        QMetaObject::invokeMethod(this, [this, path, prepared, failure, cancelled] {
            QString why;
            if (failure) {
                const TextTable &T = context_.texts();
                try {
                    std::rethrow_exception(failure);
                } catch (const SheetReadError &e) {
                    // Indexed by e.kind(), so the keys must stay in the order of that enumeration
                    // and cover its values; a kind without a key here would read past the end.
                    static constexpr const char16_t *kWhy[] = {
                        u"import.why.cannot_open", u"import.why.not_workbook", u"import.why.missing_part",
                        u"import.why.bad_xml",     u"import.why.too_large",    u"import.why.encrypted",
                        u"import.why.old_excel",   u"import.why.open_document"};
                    why = T[QStringView(kWhy[int(e.kind())])];
                    if (!e.detail().isEmpty())
                        why += QStringLiteral(" (%1)").arg(e.detail());
                } catch (const std::exception &e) {
                    why = QString::fromUtf8(e.what());
                } catch (...) {
                    why = QStringLiteral("?");
                }
                why = T.format(u"import.read_error", {QFileInfo(path).fileName(), why});
            }
            read_done(path, prepared, why, cancelled);
        }, Qt::QueuedConnection);
    });
}

void ImportActions::read_done(const QString &path, const std::shared_ptr<Prepared> &prepared, const QString &why,
                              bool cancelled)
{
    // Cancel may have been pressed after the worker posted its result but before this call ran;
    // the stop request still counts then, and no preview opens.
    cancelled = cancelled || reader_->stop_requested();
    reader_.reset(); // the work has ended: this only joins the thread
    close_progress();
    const TextTable &T = context_.texts();
    if (cancelled) {
        context_.show_status(T[u"import.cancelled"], 6000);
        Q_EMIT read_finished(QString(), true);
        return;
    }
    if (!why.isEmpty()) {
        ui::Prompts::current().critical(context_.window(), T[u"title.error"], why);
        Q_EMIT read_finished(why, false);
        return;
    }
    Q_EMIT read_finished(QString(), false);
    preview(path, prepared);
}

// The inner scope ends the dialog, and with it the planner that points into `prepared`, before the
// contents are moved out below. Without an accepted plan nothing is imported, but what was read is
// still released.
void ImportActions::preview(const QString &path, const std::shared_ptr<Prepared> &prepared)
{
    std::optional<ImportPlan> plan;
    ImportRunOptions options;
    {
        // The dialog's planner reads the file again on its worker, with the codes read
        // before; they live as long as `prepared`, which outlives the dialog.
        const Prepared *data = prepared.get();
        ImportPreviewDialog dialog(
            context_.texts(), QFileInfo(path).fileName(), std::move(prepared->plan),
            [data, path, date_format = context_.texts()[u"import.date_format"]](ImportOptions o) {
                o.date_format = date_format;
                return plan_import_file(path, data->catalogue, o);
            },
            context_.window());
        const bool accepted = dialog.exec() == QDialog::Accepted;
        options.update_existing = dialog.options().update_existing;
        options.update_quantities = dialog.options().update_quantities;
        // A plan that was turned down goes back into `prepared`, so that release() frees it off
        // the window's thread together with the catalogue.
        if (accepted)
            plan = dialog.take_plan();
        else
            prepared->plan = dialog.take_plan();
    }
    // What was read is let go on a thread of its own: a large sheet takes a while to free.
    release(std::make_shared<Prepared>(std::move(*prepared)));
    if (!plan)
        return;
    options.username = context_.user();
    options.file_name = QFileInfo(path).fileName();
    start(std::move(*plan), options);
}

// Waits for an earlier release first, so one releaser runs at a time. preview() passes a new
// holder with the contents moved into it: its callers still hold their own reference, which would
// otherwise be the last one and free the sheet on the window's thread.
void ImportActions::release(std::shared_ptr<Prepared> prepared)
{
    if (releaser_)
        releaser_->wait();
    releaser_ = std::make_unique<WorkerThread>();
    releaser_->start([prepared = std::move(prepared)]() mutable { prepared.reset(); });
}

void ImportActions::start(ImportPlan plan, const ImportRunOptions &options)
{
    cancel_ = false;
    // Counted before the plan is moved away; the worker needs it for the percentage.
    const qsizetype total = qsizetype(plan.rows.size());
    open_progress(context_.texts()[u"import.progress"]);

    const sql::Address store = context_.db().address();
    auto shared_plan = std::make_shared<ImportPlan>(std::move(plan));
    thread_ = QThread::create([this, store, shared_plan = std::move(shared_plan), options, total]() mutable {
        ImportResult result;
        QString error;
        bool cancelled = false;
        try {
            // The window's connection belongs to its thread: the worker opens its own.
            const std::unique_ptr<Database> db = Database::open(store);
            // The plan is used up as its rows are written.
            result = run_import(*db, std::move(*shared_plan), options, [this, total](qsizetype rows) {
                // 50 of 200 rows give 25; an empty plan divides by 1 instead of 0.
                const int percent = int(rows * 100 / std::max<qsizetype>(1, total));
                QMetaObject::invokeMethod(this, [this, percent] {
                    if (progress_)
                        progress_->setValue(percent);
                }, Qt::QueuedConnection);
                return !cancel_.load();
            });
        } catch (const ImportCancelled &) {
            cancelled = true;
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
            // done() recognises a failure by a non-empty text, so an exception without a message
            // must not pass for success.
            if (error.isEmpty())
                error = QStringLiteral("?");
        }
        shared_plan.reset(); // the last reference: freed here, not on the window's thread
        QMetaObject::invokeMethod(this, [this, result, error, cancelled] { done(result, error, cancelled); },
                                  Qt::QueuedConnection);
    });
    thread_->start();
    Q_EMIT import_started();
}

void ImportActions::cancel()
{
    // Serves both stages: the import polls cancel_, the reader its stop request. Setting cancel_
    // during a read does no harm, as start() clears it. Nothing is torn down here; that waits for
    // the worker's final call.
    cancel_ = true;
    if (reader_)
        reader_->request_stop();
}

void ImportActions::done(const ImportResult &result, const QString &error, bool cancelled)
{
    // The final call is posted from inside the thread's function, which may not have returned yet,
    // so the thread is joined before it is deleted.
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    close_progress();
    const TextTable &T = context_.texts();
    // Unlike read_done(), this goes by the worker's own flag and not by cancel_: a Cancel that
    // came after the import had ended changes nothing, and the result is reported as done.
    if (cancelled) {
        context_.show_status(T[u"import.cancelled"], 6000);
    } else if (!error.isEmpty()) {
        ui::Prompts::current().critical(context_.window(), T[u"title.error"], T.format(u"import.failed", {error}));
    } else {
        Q_EMIT context_.products_changed();
        context_.show_status(T.format(u"import.done", {QString::number(result.added), QString::number(result.updated),
                                                       QString::number(result.skipped)}),
                             6000);
    }
    Q_EMIT finished(error, cancelled);
}

} // namespace tarvik
