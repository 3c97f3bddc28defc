// Times the Excel export command on generated catalogues, beside openpyxl (write-only
// mode) writing the same workbook from the same rows in the same run, and lets openpyxl
// read the program's workbook back as a second reader.
//
//   bench_export [SIZE...]        (default: 10000 100000)
//
// Catalogues are made once with the catalogue generator and kept in the temporary folder.
// Wall times and CPU times are both printed: on a busy machine the CPU times are the
// steadier comparison.
// openpyxl comes from the Debian package python3-openpyxl; without it only the program's
// own figures are printed.

#include "bench/bench_environment.h"
#include "bench/catalogue_generator.h"
#include "store/database.h"
#include "tests/recording_prompts.h"
#include "ui/export_commands.h"
#include "tests/window_parts.h"
#include "ui/main_window.h"
#include "ui/product_table_model.h"

#include <QApplication>
#include <QEventLoop>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace tarvik;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A Python that has openpyxl: the Debian package installs it for the system's python3,
// which need not be the first python3 on the PATH.
QString python_with_openpyxl()
{
    QStringList candidates = {QStringLiteral("/usr/bin/python3")};
    const QString on_path = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (!on_path.isEmpty())
        candidates << on_path;
    for (const QString &python : candidates) {
        if (!QFileInfo(python).isExecutable())
            continue;
        QProcess p;
        p.start(python, {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
        if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return python;
    }
    return {};
}

QString run_python(const QString &python, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(python, QStringList{QStringLiteral(OPENPYXL_SCRIPT)} + args);
    if (!p.waitForFinished(30 * 60 * 1000))
        return QStringLiteral("(timed out)");
    return QString::fromUtf8(p.readAll()).trimmed();
}

// The rows the command exports, as it collects them, for the Python side.
void write_rows_json(MainWindow &w, const QString &path)
{
    const test::WindowParts ui(w);
    QJsonArray headers;
    std::vector<int> columns;
    for (int c = 1; c < ui.model->columnCount(); ++c) {
        if (ui.product_table->isColumnHidden(c))
            continue;
        columns.push_back(c);
        headers.append(ui.model->headerData(c, Qt::Horizontal).toString());
    }
    QJsonArray rows;
    for (int r = 0; r < ui.proxy_model->rowCount(); ++r) {
        const int source = ui.proxy_model->mapToSource(ui.proxy_model->index(r, 0)).row();
        QJsonArray row;
        for (int c : columns)
            row.append(ui.model->cell(source, c).toString());
        rows.append(row);
    }
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(QJsonDocument(QJsonObject{{QStringLiteral("headers"), headers}, {QStringLiteral("rows"), rows}})
                    .toJson(QJsonDocument::Compact));
}

} // namespace

int main(int argc, char *argv[])
{
    const bench::Environment environment;
    QApplication app(argc, argv);
    bench::Environment::use_build_resources();

    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(QString::fromLocal8Bit(argv[i]).toInt());
    if (sizes.empty())
        sizes = {10000, 100000};

    // Window settings go to a folder of the run, never to the user's own.
    QTemporaryDir scratch;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, scratch.path());
    const QString python = python_with_openpyxl();
    if (python.isEmpty())
        std::printf("openpyxl: not found (apt-get install python3-openpyxl); printing the program's figures only\n");

    for (const int size : sizes) {
        Database db(cached_catalogue_file(size));
        MainWindow window(db, QStringLiteral("zelvoran"));
        const test::WindowParts ui(window);
        auto *exports = window.findChild<ExportCommands *>(QStringLiteral("ExportCommands"));
        // The view as a user would have it: sorted by name, the notes column hidden.
        ui.product_table->sortByColumn(ProductTableModel::NAME_COLUMN, Qt::AscendingOrder);
        ui.product_table->setColumnHidden(13, true);
        const int rows = ui.proxy_model->rowCount();
        int columns = 0;
        for (int c = 1; c < ui.model->columnCount(); ++c)
            columns += !ui.product_table->isColumnHidden(c);

        test::RecordingPrompts prompts;
        const QString ours = QDir(scratch.path()).filePath(QStringLiteral("export-%1.xlsx").arg(size));
        const int runs = size <= 20000 ? 7 : 3;
        std::vector<double> wall, cpu;
        for (int run = 0; run < runs; ++run) {
            prompts.file_answers << ours;
            QElapsedTimer t;
            t.start();
            const std::clock_t cpu_start = std::clock();
            // The workbook is written on a worker thread; the command is done when it ends.
            QEventLoop until_written;
            QObject::connect(exports, &ExportCommands::finished, &until_written, &QEventLoop::quit);
            exports->export_to_excel();
            if (exports->running())
                until_written.exec();
            cpu.push_back(double(std::clock() - cpu_start) * 1000.0 / CLOCKS_PER_SEC);
            wall.push_back(double(t.nsecsElapsed()) / 1e6);
            if (!prompts.shown.isEmpty()) {
                std::printf("export failed: %s\n", qPrintable(prompts.shown.last().text));
                return 1;
            }
        }
        const double median_wall = median(wall), median_cpu = median(cpu);
        std::printf("export of %d rows x %d columns: median %.1f ms (CPU %.1f ms) of %d runs, %.1f MB file\n", rows,
                    columns, median_wall, median_cpu, runs, double(QFileInfo(ours).size()) / 1e6);

        if (python.isEmpty())
            continue;
        const QString rows_json = QDir(scratch.path()).filePath(QStringLiteral("rows-%1.json").arg(size));
        write_rows_json(window, rows_json);
        const QString theirs = QDir(scratch.path()).filePath(QStringLiteral("openpyxl-%1.xlsx").arg(size));
        const QString reply =
            run_python(python, {QStringLiteral("write"), rows_json, theirs, QString::number(size <= 20000 ? 3 : 1)});
        const QStringList figures = reply.split(QLatin1Char(' '));
        bool ok_wall = false, ok_cpu = false;
        const double openpyxl_wall = figures.value(1).toDouble(&ok_wall);
        const double openpyxl_cpu = figures.value(2).toDouble(&ok_cpu);
        if (figures.value(0) == u"ms" && ok_wall && ok_cpu && median_wall > 0 && median_cpu > 0)
            std::printf("  openpyxl write-only, same workbook: %.1f ms (CPU %.1f ms); openpyxl / export = %.1f "
                        "(CPU %.1f)\n",
                        openpyxl_wall, openpyxl_cpu, openpyxl_wall / median_wall, openpyxl_cpu / median_cpu);
        else
            std::printf("  openpyxl: %s\n", qPrintable(reply));
        // Reading a whole workbook with styles is slow in openpyxl: the smaller one serves.
        if (size <= 20000)
            std::printf("  openpyxl reading the export back: %s\n",
                        qPrintable(run_python(python, {QStringLiteral("check"), rows_json, ours})));
        std::fflush(stdout);
    }
    return 0;
}
