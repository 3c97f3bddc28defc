#pragma once

#include <QDialog>
#include <QString>

class QLabel;

namespace tarvik {

class TextTable;

// Shows one product picture as large as fits in 900 x 650 with its aspect ratio kept
// (small pictures are enlarged to that too), or says that there is none.
// Built in Turkish; retranslate_ui() puts it in another language.
class ImageViewerDialog : public QDialog {
    Q_OBJECT
public:
    explicit ImageViewerDialog(const QString &image_path, QWidget *parent = nullptr);

    void retranslate_ui(const TextTable &T);

    QLabel *image_label = nullptr;

private:
    bool found_ = false;
};

} // namespace tarvik
