#pragma once

#include <QDialog>
#include <QString>

class QLabel;

namespace tarvik {

// Shows one product picture as large as fits in 900 x 650 with its aspect ratio kept
// (small pictures are enlarged to that too), or says that there is none.
// The texts are Turkish in both interface languages.
class ImageViewerDialog : public QDialog {
    Q_OBJECT
public:
    explicit ImageViewerDialog(const QString &image_path, QWidget *parent = nullptr);

    QLabel *image_label = nullptr;
};

} // namespace tarvik
