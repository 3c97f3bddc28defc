#pragma once

// The File menu's Excel export: the product table as it is shown at that moment
// (visible columns in model order, the rows that pass the filter in view order) to a
// workbook the user picks. The file is written on a worker thread while the window
// stays usable; the status bar shows the progress with a Cancel button meanwhile.
// Every role may export.

#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTableView;

namespace tarvik {

class CommandContext;
class ExcelExportJob;

class ExportCommands : public QObject {
    Q_OBJECT
public:
    ExportCommands(CommandContext &context, QObject *parent);

    QAction *export_excel_action() const { return export_excel_action_; }

    // The table that is exported (a view of a ProductTableModel through a proxy) and
    // the status bar that shows the progress: its widgets are added there, hidden until
    // an export runs. The window calls this once, when both exist.
    void attach(const QTableView *table, QStatusBar *status_bar);

    bool running() const { return job_ != nullptr; }

public Q_SLOTS:
    // Asks for the file, then starts writing it.
    void export_to_excel();
    // Stops a running export: nothing is left behind.
    void cancel();

Q_SIGNALS:
    // An export ended: written, failed or cancelled.
    void finished();

private:
    void _start(const QString &path);
    void _finish(const QString &path, const QString &error, bool cancelled);
    void _retranslate();

    CommandContext &context_;
    QAction *export_excel_action_ = nullptr;
    QPointer<const QTableView> table_;
    QPointer<QLabel> label_;
    QPointer<QProgressBar> progress_;
    QPointer<QPushButton> cancel_button_;
    ExcelExportJob *job_ = nullptr;
};

} // namespace tarvik
