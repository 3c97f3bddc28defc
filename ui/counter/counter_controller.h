#pragma once

// The barcode scanner and counter mode: a scan anywhere in the window finds its product
// and, in counter mode, books it at once; the panel under the table lists the session's
// bookings and takes the last one back. MainWindow puts `panel()` under its table and the
// panel's mode switch in its menu bar.

#include "store/counter_session.h"
#include "ui/counter/scan_recognizer.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QSettings;

namespace tarvik {

class CommandContext;
struct ProductRow;
namespace ui {
class CounterPanel;
}

class CounterController : public QObject {
    Q_OBJECT
public:
    // Shows the product in the window's table. `fresh`, when given, is its row as the store
    // has it right now (a booking has just read it): the table takes it as it is, without
    // asking the store again. Without it the table's own row serves, read from the store
    // only when the table lacks it. `reveal`: the product is selected and brought into
    // sight, whatever filter hid it.
    using ShowProduct = std::function<void(qint64 id, const ProductRow *fresh, bool reveal)>;
    // The product form with the scanned code filled in.
    using AddProduct = std::function<void(const QString &code)>;

    // The recognizer watches the context's window; the panel is made over it too.
    CounterController(CommandContext &context, ui::ScanSettings scan, ShowProduct show_product,
                      AddProduct add_product, QObject *parent);
    ~CounterController() override;

    // The scanner's timing as the settings file gives it, kept within sane bounds.
    static ui::ScanSettings scan_settings(const QSettings &settings);

    ui::ScanRecognizer *recognizer() const { return recognizer_; }
    ui::CounterPanel *panel() const { return panel_; }
    const CounterSession &session() const { return *session_; }

public Q_SLOTS:
    void handle_scan(const QString &code);
    void set_mode(tarvik::CounterMode mode);
    void undo_last_booking();

private:
    void apply_role();
    // The scanned product shown and, in counter mode, booked.
    void show_and_book(qint64 id);
    void handle_unknown_code(const QString &code);
    void add_scanned_product(const QString &code);

    CommandContext &context_;
    ShowProduct show_product_;
    AddProduct add_product_;
    std::unique_ptr<CounterSession> session_;
    ui::CounterPanel *panel_ = nullptr;
    ui::ScanRecognizer *recognizer_ = nullptr;
};

} // namespace tarvik
