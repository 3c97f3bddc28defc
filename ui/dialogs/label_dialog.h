#pragma once

#include "labels/label_painter.h"
#include "base/texts.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QSpinBox;

namespace tarvik {

// Barcode labels for the products given: the user picks the layout and the copies per
// product, sees how many labels and pages that makes and which products get no label
// and why, then chooses a printer (or a PDF file) in Qt's print dialog.
class LabelDialog : public QDialog {
    Q_OBJECT
public:
    // Asks for the printer and sets it up; false when the user cancels. The default shows
    // QPrintDialog; tests choose a PDF file instead.
    using PrinterChooser = std::function<bool(QPrinter &printer, QWidget *parent)>;

    LabelDialog(std::vector<labels::LabelProduct> products, const TextTable &T, QWidget *parent = nullptr);
    ~LabelDialog() override;

    void set_printer_chooser(PrinterChooser chooser) { choose_printer_ = std::move(chooser); }

    // The layout by its id; an unknown id leaves the choice as it is.
    void select_layout(const QString &id);
    labels::LabelLayout selected_layout() const;
    int copies() const;
    // What would be printed with the current choices.
    const labels::LabelPlan &plan() const { return plan_; }
    // Labels printed by the last successful print, none before.
    std::optional<int> printed_labels() const { return printed_; }

    // One line per refused product: name (code): why.
    static QStringList refused_lines(const labels::LabelPlan &plan, const TextTable &T);

    QComboBox *layout_combo = nullptr;
    QSpinBox *copies_spin = nullptr;
    QLabel *summary_label = nullptr;
    QLabel *refused_title = nullptr;
    QPlainTextEdit *refused_list = nullptr;
    QPushButton *print_button = nullptr;

private:
    void update_plan();
    void print_and_close();

    TextTable T_;
    std::vector<labels::LabelLayout> layouts_;
    labels::LabelPlan plan_;
    PrinterChooser choose_printer_;
    std::optional<int> printed_;
};

} // namespace tarvik
