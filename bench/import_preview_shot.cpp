// A picture of the import preview dialog over a small sheet of a workbook with two
// worksheets, with an unmatched column, an update, problems and a shortened barcode (never run by make bench: its name does
// not start with bench_).
//
//   import_preview_shot OUTPUT.png [EN]

#include "bench/bench_environment.h"
#include "exchange/import_plan.h"
#include "ui/dialogs/import_preview_dialog.h"

#include <QApplication>
#include <QFile>
#include <QPixmap>

#include <cstdio>

using namespace tarvik;

int main(int argc, char **argv)
{
    bench::Environment environment;
    QApplication app(argc, argv);
    bench::Environment::use_build_resources();
    if (argc < 2) {
        std::fprintf(stderr, "usage: import_preview_shot OUTPUT.png [EN]\n");
        return 2;
    }
    const TextTable &T = argc > 2 ? EN : TR;
    QFile style(QApplication::applicationDirPath() + QStringLiteral("/../bin/styles.qss"));
    if (style.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(style.readAll()));

    const QList<QStringList> rows = {
        {"Ürün Kodu", "Ürün Adı", "Kategori", "Barkod", "Stok Adedi", "Fiyat", "Renk"},
        {"M-1", "Matkap 18V", "Alet", "8690000000011", "12", "1.250,00", "mavi"},
        {"C-7", "Çekiç 500 g", "Alet", "8690000000028", "30", "185,50", "siyah"},
        {"K-3", "HDMI Kablo 2 m", "Kablo", "70703097010", "40", "99,90 TRY", ""},
        {"K-4", "", "Kablo", "8690000000042", "5", "45", ""},
        {"V-9", "Vida M4 (100 adet)", "Bağlantı", "8690000000059", "yüz", "12", ""},
        {"M-1", "Matkap 18V (yeni)", "Alet", "8690000000066", "3", "1.300", ""},
        {"T-2", "Tornavida seti", "Alet", "8690000000073", "18", "$24.90", "kırmızı"},
    };
    Sheet sheet;
    qsizetype line = 0;
    for (const QStringList &r : rows) {
        SheetRow row{++line, {}};
        for (const QString &t : r)
            row.cells.push_back(SheetCell{t, std::nullopt, -1});
        sheet.rows.push_back(row);
    }
    // A workbook of two visible worksheets: the preview offers the other one.
    sheet.sheet_names = QStringList{QStringLiteral("Ürünler"), QStringLiteral("Eski liste")};
    sheet.sheet_name = sheet.sheet_names[0];
    ImportCatalogue catalogue;
    catalogue.by_code.insert(QStringLiteral("C-7"), {1, 25, QStringLiteral("TRY")});

    ImportPreviewDialog dialog(T, QStringLiteral("urunler.xlsx"), plan_import(sheet, catalogue),
                               [&](const ImportOptions &o) { return plan_import(sheet, catalogue, o); });
    dialog.resize(960, 700);
    dialog.show();
    app.processEvents();
    if (!dialog.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s\n", argv[1]);
    return 0;
}
