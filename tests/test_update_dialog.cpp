/*
 * Tests the update dialog, its download and the update step at program start against a local HTTP
 * server. The first group builds the dialog from a made-up offer, reads its widgets, clicks them,
 * and watches the worker's progress, failure, retry and cancellation. The second group runs the
 * start-up check, in this process where it returns and in a child process where it may end the
 * program. Message boxes are recorded instead of shown, and wherever a download is made a recorder
 * takes the place of the installer launch. initTestCase() has to run first, since it sets the
 * temporary folder and starts the server that the slots share.
 */
#include "base/logging.h"
#include "base/errors.h"
#include "app/main_application.h"
#include "tests/local_http_server.h"
#include "tests/recording_prompts.h"
#include "tests/test_support.h"
#include "tests/update_test_support.h"
#include "ui/dialogs/update_dialog.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

using namespace tarvik;
using test::LocalHttpServer;
using test::LogWatch;
using test::ok;
using test::pattern_bytes;
using test::sha256_hex;

namespace {

// The argument vector lives at file level, in writable memory, so that it lasts as long as the
// MainApplication built from it.
char arg0[] = "tarvik";
char *argv_[] = {arg0, nullptr};
// Counts the one real entry; the null pointer that ends argv_ is not included.
int argc_ = 1;

// The defaults suit only tests that do not download: nothing useful answers at that URL, and "ab"
// is far shorter than the 64 hex digits of a SHA-256. Version 1.0.1 is newer than the running
// 1.0.0 that startup_check() expects.
UpdateInfo offer(const QString &url = QStringLiteral("http://127.0.0.1:1/setup.exe"), const QString &sha256 = QStringLiteral("ab"),
                 bool mandatory = false, const QString &notes = QString())
{
    UpdateInfo info;
    info.version = QStringLiteral("1.0.1");
    info.url = url;
    info.sha256 = sha256;
    info.mandatory = mandatory;
    info.notes = notes;
    return info;
}

using Calls = QList<QPair<qint64, qint64>>;

// Stands in for the installer launch and notes each request, with the path and the silent flag at
// the same index in both lists.
struct Launches {
    QStringList paths;
    QList<bool> silent;
    void attach(UpdateDialog &dialog)
    {
        // The lambda keeps a pointer to this object, so a Launches must outlive its dialog. The
        // tests declare it before the dialog for that reason.
        dialog.launch_installer = [this](const QString &path, bool s) {
            paths << path;
            silent << s;
        };
    }
};

} // namespace

class TestUpdateDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void dialog_shows_the_offer_data();
    void dialog_shows_the_offer();
    void refusing_rejects_data();
    void refusing_rejects();
    void progress_texts_data();
    void progress_texts();
    void download_reports_progress_then_starts_installer();
    void failed_download_reports_and_reenables_data();
    void failed_download_reports_and_reenables();
    void retry_downloads_again_with_new_worker();
    void installer_that_cannot_start_is_reported();
    void closing_during_download_cancels_and_waits_data();
    void closing_during_download_cancels_and_waits();
    void escape_during_stalled_download_closes_at_once();

    void startup_check_data();
    void startup_check();
    void startup_check_lets_non_object_manifest_reach_caller();
    void startup_with_refused_update_data();
    void startup_with_refused_update();
    void build_without_self_update_never_asks();
    void trickling_manifest_ends_at_the_deadline();

private:
    // Shared by all slots. Replies stay set between them, so each test serves its own path.
    std::unique_ptr<LocalHttpServer> server_;
    // Stays null until a start-up test first needs it and is then reused by the later rows and
    // slots.
    std::unique_ptr<MainApplication> app_;
};

void TestUpdateDialog::initTestCase()
{
    const QString tmp = QDir(test::TestEnvironment::instance()->root()).filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(tmp));
    // On Unix, QDir::tempPath() follows TMPDIR, so temporary files land inside the test's own
    // root. The folder is made first because Qt does not create it.
    qputenv("TMPDIR", tmp.toLocal8Bit());
    setup_logging();
    server_ = std::make_unique<LocalHttpServer>();
    // A failure in initTestCase() makes Qt Test skip all the other slots, so none of them runs
    // without a server.
    QVERIFY(server_->is_listening());
}

void TestUpdateDialog::cleanupTestCase() { app_.reset(); }

// ---------------------------------------------------------------- the dialog

void TestUpdateDialog::dialog_shows_the_offer_data()
{
    QTest::addColumn<bool>("mandatory");
    QTest::addColumn<QString>("notes");
    // The leading spaces, blank line and markup show that the notes are neither trimmed nor read
    // as rich text.
    QTest::newRow("optional, with notes") << false << "  Yenilikler:\n- daha hızlı arama\n\n<b>not bold</b>";
    QTest::newRow("mandatory, without notes") << true << "";
}

void TestUpdateDialog::dialog_shows_the_offer()
{
    QFETCH(bool, mandatory);
    QFETCH(QString, notes);

    UpdateDialog d(offer(QStringLiteral("http://127.0.0.1:1/s.exe"), QStringLiteral("ab"), mandatory, notes));
    d.show();
    QCOMPARE(d.windowTitle(), QStringLiteral("Güncelleme Mevcut"));
    QCOMPARE(d.minimumWidth(), 460);
    QVERIFY(!d.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    QVERIFY(d.styleSheet().isEmpty());

    auto *layout = qobject_cast<QVBoxLayout *>(d.layout());
    QVERIFY(layout);
    QCOMPARE(layout->contentsMargins(), QMargins(20, 20, 20, 20));
    QCOMPARE(layout->spacing(), 12);

    // The index walks the layout from top to bottom and moves past the notes and the warning only
    // when they are expected. Its final comparison with the layout's count then proves that there
    // is nothing extra.
    int i = 0;
    auto *heading = qobject_cast<QLabel *>(layout->itemAt(i++)->widget());
    QVERIFY(heading);
    QCOMPARE(heading->text(), QStringLiteral("<b>Yeni sürüm hazır: v1.0.1</b>"));
    QCOMPARE(heading->textFormat(), Qt::RichText);
    QCOMPARE(d.findChildren<QTextEdit *>().size(), notes.isEmpty() ? 0 : 1);
    if (!notes.isEmpty()) {
        auto *box = qobject_cast<QTextEdit *>(layout->itemAt(i++)->widget());
        QVERIFY(box);
        QVERIFY(box->isReadOnly());
        QCOMPARE(box->toPlainText(), notes); // plain text: the markup shows as written
        QCOMPARE(box->maximumHeight(), 140);
    }
    if (mandatory) {
        auto *warning = qobject_cast<QLabel *>(layout->itemAt(i++)->widget());
        QVERIFY(warning);
        QCOMPARE(warning->text(), QStringLiteral("Bu güncelleme zorunludur ve devam etmek için yüklenmelidir."));
        QVERIFY(warning->wordWrap());
    }
    QCOMPARE(layout->itemAt(i++)->widget(), d.progress);
    QCOMPARE(layout->itemAt(i++)->widget(), d.status);
    // isHidden() asks whether the widget itself was hidden. isVisible() would also be false merely
    // because a parent is not shown.
    QVERIFY(d.progress->isHidden());
    QVERIFY(d.status->isHidden());
    QVERIFY(d.status->text().isEmpty());

    auto *row = qobject_cast<QHBoxLayout *>(layout->itemAt(i++)->layout());
    QVERIFY(row);
    QCOMPARE(i, layout->count());
    // A stretching spacer comes first and pushes the buttons to the right, so the loop below
    // starts at 1.
    QVERIFY(row->itemAt(0)->spacerItem());
    QCOMPARE(row->stretch(0), 1);
    QList<QWidget *> buttons;
    for (int k = 1; k < row->count(); ++k)
        buttons << row->itemAt(k)->widget();
    // A mandatory dialog still has its later button, which the checks below read, but keeps it out
    // of the row and invisible.
    const QList<QWidget *> expected = mandatory ? QList<QWidget *>{d.update_btn} : QList<QWidget *>{d.later_btn, d.update_btn};
    QCOMPARE(buttons, expected);
    QCOMPARE(d.later_btn->isVisible(), !mandatory);
    QCOMPARE(d.later_btn->text(), QStringLiteral("Daha Sonra"));
    QCOMPARE(d.update_btn->text(), QStringLiteral("Şimdi Güncelle"));
    QVERIFY(d.update_btn->isDefault());
    QCOMPARE(d.update_btn->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(d.later_btn->cursor().shape(), Qt::PointingHandCursor);
    // A worker exists only after the update button has been clicked.
    QVERIFY(d.worker == nullptr);
}

// A mandatory offer can be turned down at the dialog as well. What follows from that is the
// caller's business and is tested in startup_with_refused_update().
void TestUpdateDialog::refusing_rejects_data()
{
    QTest::addColumn<bool>("mandatory");
    QTest::addColumn<QString>("how");
    QTest::newRow("optional, Daha Sonra") << false << "later";
    QTest::newRow("optional, Escape") << false << "escape";
    QTest::newRow("mandatory, Escape") << true << "escape";
    QTest::newRow("mandatory, window closed") << true << "close";
}

void TestUpdateDialog::refusing_rejects()
{
    QFETCH(bool, mandatory);
    QFETCH(QString, how);

    test::RecordingPrompts prompts;
    UpdateDialog d(offer(QStringLiteral("http://127.0.0.1:1/s.exe"), QStringLiteral("ab"), mandatory));
    // A new dialog's result is already 0, the value of Rejected. Starting from -1 makes the check
    // below prove that the dialog was really rejected.
    d.setResult(-1);
    d.show();
    if (how == QLatin1String("later"))
        QTest::mouseClick(d.later_btn, Qt::LeftButton);
    else if (how == QLatin1String("escape"))
        QTest::keyClick(&d, Qt::Key_Escape);
    else
        QVERIFY(d.close());
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QVERIFY(!d.isVisible());
    QVERIFY(d.worker == nullptr);
    QVERIFY(prompts.shown.isEmpty());
}

void TestUpdateDialog::progress_texts_data()
{
    QTest::addColumn<Calls>("calls");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value"); // read only when maximum > 0
    QTest::addColumn<QString>("text");
    // 1536 * 100 / 10240 gives 15 percent, and whole kilobytes are shown, so 1536 bytes count as 1
    // KB.
    QTest::newRow("1.5 of 10 KiB") << Calls{{1536, 10240}} << 100 << 15
                                   << "İndiriliyor... 1 / 10 KB";
    // Both figures round down: 1023 of 2047 is 49.98 percent and shows as 49, and 2047 bytes show
    // as 1 KB.
    QTest::newRow("rounded down") << Calls{{1023, 2047}} << 100 << 49
                                  << "İndiriliyor... 0 / 1 KB";
    // A total of 0 means that the length is unknown. The range 0 to 0 makes Qt show a busy bar,
    // and the text leaves out the total.
    QTest::newRow("no length: busy bar") << Calls{{5000, 0}} << 0 << 0 << "İndiriliyor... 4 KB";
    // Both counts exceed a 32-bit int, so the percentage and the kilobytes have to be worked out
    // in 64 bits.
    QTest::newRow("past 2 GiB") << Calls{{3LL << 30, 4LL << 30}} << 100 << 75
                                << "İndiriliyor... 3145728 / 4194304 KB";
    QTest::newRow("past 4 GiB without length") << Calls{{(5LL << 30) + 2048, 0}} << 0 << 0
                                               << "İndiriliyor... 5242882 KB";
    // The second call comes to 120 percent, beyond the maximum, so the bar stays at 100 while the
    // text gives the true 12 KB.
    QTest::newRow("more than announced") << Calls{{10240, 10240}, {12288, 10240}} << 100 << 100
                                         << "İndiriliyor... 12 / 10 KB";
    // The first call sets 50. The second comes to 4194304000 percent, too large for a 32-bit int,
    // and the bar must keep its last good value and not jump to some wrapped number.
    QTest::newRow("far more than announced")
        << Calls{{512, 1024}, {40LL << 30, 1024}} << 100 << 50 << "İndiriliyor... 41943040 / 1 KB";
}

void TestUpdateDialog::progress_texts()
{
    QFETCH(Calls, calls);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(QString, text);

    UpdateDialog d(offer());
    // The slot is called directly, without a worker or a visible window. Each row replays its
    // calls in order, and only the final state is checked.
    for (const auto &[downloaded, total] : calls)
        d._on_progress(downloaded, total);
    QCOMPARE(d.progress->minimum(), 0);
    QCOMPARE(d.progress->maximum(), maximum);
    if (maximum > 0)
        QCOMPARE(d.progress->value(), value);
    QCOMPARE(d.status->text(), text);
}

void TestUpdateDialog::download_reports_progress_then_starts_installer()
{
    // 1.5 KiB of an announced 10 KiB, then the server waits until released.
    const QByteArray body = pattern_bytes(10240);
    LocalHttpServer::Reply reply = ok(body);
    // Holding the reply at 1536 of 10240 bytes freezes the bar at 15 percent, so the test can look
    // at a half-finished download without racing it.
    reply.hold_after = 1536;
    server_->set("/g/setup.exe", reply);

    test::RecordingPrompts prompts;
    Launches launches;
    UpdateDialog d(offer(server_->url("/g/setup.exe"), sha256_hex(body)));
    launches.attach(d);
    d.show();
    d.update_btn->click();
    // These checks follow the click directly, before the event loop can deliver any progress, so
    // they see the state that the click itself sets up.
    QVERIFY(!d.update_btn->isEnabled());
    QVERIFY(!d.later_btn->isEnabled());
    QVERIFY(d.progress->isVisible());
    QCOMPARE(d.progress->maximum(), 100);
    QVERIFY(d.status->isVisible());
    QCOMPARE(d.status->text(), QStringLiteral("İndiriliyor..."));
    QVERIFY(d.worker != nullptr);

    QTRY_COMPARE(d.progress->value(), 15);
    QCOMPARE(d.status->text(), QStringLiteral("İndiriliyor... 1 / 10 KB"));
    QVERIFY(launches.paths.isEmpty());
    // The worker's signal and the dialog's connection carry counts past 2 GiB unharmed.
    Q_EMIT d.worker->progress(3LL << 30, 4LL << 30);
    // The signal was emitted from the dialog's own thread, so the connected slot has already run
    // and no waiting is needed.
    QCOMPARE(d.progress->value(), 75);
    QCOMPARE(d.status->text(), QStringLiteral("İndiriliyor... 3145728 / 4194304 KB"));

    server_->release();
    QTRY_COMPARE(launches.paths.size(), 1);
    // An update that the user starts from the dialog runs the installer with its windows, not
    // silently.
    QCOMPARE(launches.silent, QList<bool>{false});
    QCOMPARE(test::read_all(launches.paths.first()), body);
    QCOMPARE(d.status->text(), QStringLiteral("Kurulum başlatılıyor..."));
    QVERIFY(prompts.shown.isEmpty());
    // The launch can be recorded while the worker's thread is still ending. Waiting here lets it
    // finish before the dialog on the stack goes away.
    QVERIFY(d.worker->wait(10000));
}

void TestUpdateDialog::failed_download_reports_and_reenables_data()
{
    QTest::addColumn<bool>("mandatory");
    QTest::newRow("optional") << false;
    QTest::newRow("mandatory") << true;
}

void TestUpdateDialog::failed_download_reports_and_reenables()
{
    QFETCH(bool, mandatory);
    const QByteArray body = pattern_bytes(9000);
    server_->set("/f/setup.exe", ok(body));
    // This has the length and form of a SHA-256 but does not match the body, so the download
    // completes and only the integrity check fails.
    const QString wrong = QString(64, QLatin1Char('a'));

    test::RecordingPrompts prompts;
    Launches launches;
    UpdateDialog d(offer(server_->url("/f/setup.exe"), wrong, mandatory));
    launches.attach(d);
    d.show();
    d.update_btn->click();
    QTRY_COMPARE(prompts.shown.size(), 1);

    const test::RecordingPrompts::Shown &box = prompts.shown.first();
    QCOMPARE(box.kind, ui::Prompts::Kind::Warning);
    QCOMPARE(box.parent, &d);
    QCOMPARE(box.title, QStringLiteral("Güncelleme Hatası"));
    // The message names both hashes, the one the offer promised and the one computed from the
    // received bytes.
    QCOMPARE(box.text, QStringLiteral("Güncelleme tamamlanamadı:\n\n"
                                      "İndirilen dosya bütünlüğü doğrulanamadı (SHA-256 uyuşmadı).\n"
                                      "Beklenen: %1\nGelen: %2")
                           .arg(wrong, sha256_hex(body)));
    QVERIFY(d.progress->isHidden());
    QVERIFY(d.status->isHidden());
    QVERIFY(d.update_btn->isEnabled());
    // After a failure the later button comes back only for an optional offer. Enabling it for a
    // mandatory one would undo the way the dialog was built.
    QCOMPARE(d.later_btn->isEnabled(), !mandatory);
    QCOMPARE(d.later_btn->isVisible(), !mandatory);
    QVERIFY(launches.paths.isEmpty());
    QVERIFY(d.isVisible());
}

void TestUpdateDialog::retry_downloads_again_with_new_worker()
{
    // The same URL first answers 404 and then serves the file, so the dialog sees a failure
    // followed by a retry that succeeds.
    LocalHttpServer::Reply missing;
    missing.status = 404;
    server_->set("/y/setup.exe", missing);
    const QByteArray body = pattern_bytes(4000);

    test::RecordingPrompts prompts;
    Launches launches;
    UpdateDialog d(offer(server_->url("/y/setup.exe"), sha256_hex(body)));
    launches.attach(d);
    d.show();
    d.update_btn->click();
    QTRY_COMPARE(prompts.shown.size(), 1);
    QCOMPARE(prompts.shown.first().text, QStringLiteral("Güncelleme tamamlanamadı:\n\nThe requested URL returned error: 404"));
    DownloadWorker *first = d.worker;

    server_->set("/y/setup.exe", ok(body));
    d.update_btn->click();
    // The old pointer is only compared and never followed, because the first worker may be gone by
    // now.
    QVERIFY(d.worker != first);
    QTRY_COMPARE(launches.paths.size(), 1);
    QCOMPARE(test::read_all(launches.paths.first()), body);
    // The count is still 1, so the second attempt raised no message of its own.
    QCOMPARE(prompts.shown.size(), 1);
}

void TestUpdateDialog::installer_that_cannot_start_is_reported()
{
    // The real launcher: a file that is gone fails before anything is started.
    const QString gone = QDir::tempPath() + QStringLiteral("/Tarvik_Setup_gone.exe");
    test::RecordingPrompts prompts;
    UpdateDialog d(offer());
    d.show();
    // _on_done() is called without a click, so the buttons are put into their downloading state by
    // hand. Otherwise the checks that they are enabled again would pass without proving anything.
    d.update_btn->setEnabled(false);
    d.later_btn->setEnabled(false);
    d._on_done(gone);
    QCOMPARE(prompts.shown.size(), 1);
    QCOMPARE(prompts.shown.first().title, QStringLiteral("Güncelleme Hatası"));
    QCOMPARE(prompts.shown.first().text, QStringLiteral("Güncelleme tamamlanamadı:\n\n") + gone);
    QVERIFY(d.update_btn->isEnabled());
    QVERIFY(d.later_btn->isEnabled());
    QVERIFY(d.status->isHidden());
}

void TestUpdateDialog::closing_during_download_cancels_and_waits_data()
{
    QTest::addColumn<bool>("destroy_only");
    QTest::newRow("dialog closed") << false;
    QTest::newRow("dialog destroyed") << true;
}

void TestUpdateDialog::closing_during_download_cancels_and_waits()
{
    QFETCH(bool, destroy_only);
    // About three seconds of data, a kilobyte at a time.
    const QByteArray body = pattern_bytes(300 * 1024);
    LocalHttpServer::Reply reply = ok(body);
    reply.trickle_bytes = 1024;
    reply.trickle_interval_ms = 10;
    server_->set("/c/setup.exe", reply);

    test::RecordingPrompts prompts;
    Launches launches;
    // The dialog lives on the heap so that the test decides when it is destroyed.
    auto *d = new UpdateDialog(offer(server_->url("/c/setup.exe"), sha256_hex(body)));
    launches.attach(*d);
    d->show();
    d->update_btn->click();
    // A status ending in " KB" means that progress has arrived, so the transfer is under way when
    // the dialog is closed.
    QTRY_VERIFY(d->status->text().endsWith(QLatin1String(" KB")));

    // QPointer turns null when the worker is deleted, which lets the test check that the dialog
    // takes its worker with it.
    QPointer<DownloadWorker> worker = d->worker;
    // The spies are attached before closing, because the cancelled worker reports while the dialog
    // is still waiting for it.
    QSignalSpy failed(worker.data(), &DownloadWorker::failed);
    QSignalSpy succeeded(worker.data(), &DownloadWorker::finished_ok);
    if (!destroy_only) {
        d->reject();
        // No event loop runs between reject() and this check, so reject() itself must have waited
        // for the thread to end.
        QVERIFY(worker->isFinished());
        QCOMPARE(d->result(), int(QDialog::Rejected));
        QVERIFY(!d->isVisible());
        // Whatever the download queued must not reach the closed dialog.
        QTest::qWait(100);
    }
    // In the second row this is the first sign of closing, so the destructor has to cancel and
    // wait by itself. A thread still running when its QThread object is destroyed would bring the
    // program down.
    delete d;
    QVERIFY(worker.isNull());

    QCOMPARE(succeeded.count(), 0);
    // Cancelling counts as one failed download. The signal is sent, but the dialog must not turn
    // it into a message box, as the check on the prompts shows.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("İndirme iptal edildi."));
    // Gives any calls still queued for the deleted dialog a chance to run and show up as a box or
    // a launch.
    QTest::qWait(50);
    QVERIFY(prompts.shown.isEmpty());
    QVERIFY(launches.paths.isEmpty());
}

void TestUpdateDialog::escape_during_stalled_download_closes_at_once()
{
    // A kilobyte, then a server that sends nothing more.
    LocalHttpServer::Reply reply = ok(pattern_bytes(300 * 1024));
    reply.hold_after = 1024;
    server_->set("/c/stalled.exe", reply);

    test::RecordingPrompts prompts;
    Launches launches;
    UpdateDialog d(offer(server_->url("/c/stalled.exe"), QString(64, QLatin1Char('0'))));
    launches.attach(d);
    d.show();
    // Waits until the window is on screen, so that the key press goes to a dialog that is ready
    // for input.
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    d.update_btn->click();
    QTRY_VERIFY(d.status->text().endsWith(QLatin1String(" KB")));
    // Long enough for the transfer to sit in a wait for the silent server.
    QTest::qWait(300);

    QElapsedTimer timer;
    timer.start();
    // keyClick() returns only when the key has been handled, so the measured time includes any
    // waiting for the worker.
    QTest::keyClick(&d, Qt::Key_Escape);
    const qint64 took = timer.elapsed();
    // The server is released only after the time is taken; otherwise its sudden reply could be
    // what ended the transfer.
    server_->release();
    qInfo("Escape to dialog closed: %lld ms", took);
    QVERIFY(!d.isVisible());
    QCOMPARE(d.result(), int(QDialog::Rejected));
    // The worker may already be deleted or still be a child of the dialog. In the second case its
    // thread must have ended.
    QVERIFY(d.findChildren<DownloadWorker *>().isEmpty() || d.findChildren<DownloadWorker *>().first()->isFinished());
    // The goal is well under a second; CI machines are busy.
    QVERIFY2(took < 1000, qPrintable(QString::number(took)));
    QVERIFY(prompts.shown.isEmpty());
    QVERIFY(launches.paths.isEmpty());
}

// ---------------------------------------------------------------- the start-up step

void TestUpdateDialog::startup_check_data()
{
    QTest::addColumn<bool>("self_update");
    QTest::addColumn<bool>("check_on_start");
    QTest::addColumn<QString>("url"); // "offer:<manifest>" for one served here, "closed" for a dead port
    QTest::addColumn<bool>("dialog");
    QTest::addColumn<QString>("updater_line"); // the one expected, empty for none

    // The download address "u" is never used, because the dialog that this offer opens is always
    // answered with the later button.
    const QString optional = QStringLiteral(R"(offer:{"version": "1.0.1", "url": "u", "sha256": "ab", "notes": "n"})");
    QTest::newRow("self-update not in this build") << false << true << optional << false << "";
    QTest::newRow("check turned off") << true << false << optional << false << "";
    QTest::newRow("no manifest URL") << true << true << "" << false << "";
    // The line is compared only by its beginning, so the rest of the connection error may vary.
    QTest::newRow("server unreachable") << true << true << "closed" << false
                                        << "Güncelleme kontrolü başarısız (çevrimdışı olabilir): Failed to connect";
    // An offer of the version already running opens no dialog and leaves only a log line.
    QTest::newRow("running version offered")
        << true << true << R"(offer:{"version": "1.0.0", "url": "u", "sha256": "ab"})" << false
        << "Uygulama güncel (yerel=1.0.0, sunucu=1.0.0).";
    QTest::newRow("optional offer, Daha Sonra") << true << true << optional << true << "";
}

void TestUpdateDialog::startup_check()
{
    QFETCH(bool, self_update);
    QFETCH(bool, check_on_start);
    QFETCH(QString, url);
    QFETCH(bool, dialog);
    QFETCH(QString, updater_line);

    test::RecordingPrompts prompts;
    if (!app_)
        app_ = std::make_unique<MainApplication>(argc_, argv_);
    // Boxes recorded while the application object was being made are dropped, so only those of the
    // check count.
    prompts.shown.clear();

    AppConfig config;
    config.SELF_UPDATE = self_update;
    config.UPDATE_CHECK_ON_START = check_on_start;
    if (url.startsWith(QLatin1String("offer:"))) {
        // mid(6) cuts off the "offer:" prefix, and what remains is served as the manifest.
        server_->set("/st/latest.json", ok(url.mid(6).toUtf8()));
        config.UPDATE_MANIFEST_URL = server_->url("/st/latest.json");
    } else if (url == QLatin1String("closed")) {
        config.UPDATE_MANIFEST_URL = QStringLiteral("http://127.0.0.1:%1/latest.json").arg(test::unused_local_port());
    }
    // Drops the requests of earlier rows, so the final count belongs to this row alone.
    server_->clear_requests();

    QStringList shown_versions;
    QTimer closer;
    // The check does not return while its dialog is open, so a timer started beforehand has to
    // find the dialog and answer it from inside its event loop.
    connect(&closer, &QTimer::timeout, this, [&] {
        if (auto *d = qobject_cast<UpdateDialog *>(QApplication::activeModalWidget())) {
            shown_versions << d->info.version;
            QTest::mouseClick(d->later_btn, Qt::LeftButton);
        }
    });
    closer.start(10);

    LogWatch watch;
    app_->_check_for_updates(config);
    closer.stop();

    // Comparing the whole list shows that the dialog appeared exactly once and carried the offered
    // version.
    QCOMPARE(shown_versions, dialog ? QStringList{QStringLiteral("1.0.1")} : QStringList{});
    QVERIFY(prompts.shown.isEmpty());
    const QStringList found = watch.messages(QStringLiteral("INFO"), QStringLiteral("tarvik"));
    QCOMPARE(found, dialog ? QStringList{QStringLiteral("Yeni sürüm bulundu: 1.0.1 (zorunlu=False)")} : QStringList{});
    const QStringList updater = watch.messages(QStringLiteral("INFO"), QStringLiteral("tarvik.updater"));
    if (updater_line.isEmpty()) {
        QVERIFY2(updater.isEmpty(), qPrintable(updater.join('\n')));
    } else {
        QCOMPARE(updater.size(), 1);
        QVERIFY2(updater.first().startsWith(updater_line), qPrintable(updater.first()));
    }
    // With either switch off the check must not even contact the server; the absence of a dialog
    // alone would not show that.
    if (!check_on_start || !self_update)
        QCOMPARE(server_->requests().size(), 0);
}

// An unreachable server is merely logged, but valid JSON that is not an object raises an Error
// that the check passes on. The array holds a complete offer, so only its outer form is wrong.
void TestUpdateDialog::startup_check_lets_non_object_manifest_reach_caller()
{
    test::RecordingPrompts prompts;
    if (!app_)
        app_ = std::make_unique<MainApplication>(argc_, argv_);
    server_->set("/st/array.json", ok(R"([{"version": "1.0.1", "url": "u", "sha256": "ab"}])"));
    AppConfig config;
    // UPDATE_CHECK_ON_START is left at its default, and the test can pass only if that default
    // leaves the check on.
    config.SELF_UPDATE = true;
    config.UPDATE_MANIFEST_URL = server_->url("/st/array.json");
    QVERIFY_THROWS_EXCEPTION(Error, app_->_check_for_updates(config));
}

void TestUpdateDialog::startup_with_refused_update_data()
{
    QTest::addColumn<bool>("mandatory");
    QTest::newRow("mandatory: the program ends with 0") << true;
    QTest::newRow("optional: the start-up goes on") << false;
}

namespace {

// An exit code of -1 with empty texts means that the child did not run to a normal end. It matches
// neither 0 nor 7, so the tests that compare the code then fail.
struct ChildRun {
    int exit_code = -1;
    QString out;
    QString log;
};

// The start-up's update step in a process of its own, in a folder of its own.
ChildRun run_startup_child(const QString &name, const QStringList &arguments)
{
    ChildRun run;
    const QString dir = QDir(test::TestEnvironment::instance()->root()).filePath(name);
    if (!QDir().mkpath(dir + QStringLiteral("/home")))
        return run;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Settings, home and log folders all point into the child's own directory. This keeps the
    // user's files out of the test and makes the log at the end of this function belong to this
    // run.
    env.insert(QStringLiteral("APPDATA"), dir + QStringLiteral("/appdata"));
    env.insert(QStringLiteral("HOME"), dir + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/settings"));
    // The offscreen platform lets the child open its dialog on a machine without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(UPDATE_STARTUP_CHILD_PATH), arguments);
    // Waiting blocks this thread without running its event loop, so the server has to be able to
    // answer the child meanwhile. A child still running after 60 seconds is killed when the
    // QProcess is destroyed.
    if (!child.waitForStarted(10000) || !child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit)
        return run;
    run.exit_code = child.exitCode();
    run.out = QString::fromUtf8(child.readAllStandardOutput());
    run.log = QString::fromUtf8(test::read_all(dir + QStringLiteral("/appdata/Tarvik/logs/tarvik.log")));
    return run;
}

// Reads the number after "took:" up to the end of that line, so "took:1503" gives 1503. Without
// the marker it returns -1, and text that is not a number gives 0; both fall below the caller's
// lower bound.
qint64 reported_time(const QString &out)
{
    const qsizetype at = out.indexOf(QLatin1String("took:"));
    return at < 0 ? -1 : out.mid(at + 5).section(QLatin1Char('\n'), 0, 0).toLongLong();
}

} // namespace

void TestUpdateDialog::startup_with_refused_update()
{
    QFETCH(bool, mandatory);
    const QByteArray path = mandatory ? "/ch/mandatory.json" : "/ch/optional.json";
    server_->set(path, ok(QByteArray(R"({"version": "1.0.1", "url": "u", "sha256": "ab", "mandatory": )")
                          + (mandatory ? "true" : "false") + "}"));

    // A refused mandatory update ends the whole program, which would take the test down with it,
    // so the step runs in a child.
    const ChildRun run = run_startup_child(mandatory ? QStringLiteral("child_mandatory") : QStringLiteral("child_optional"),
                                           {server_->url(path)});
    const QString &out = run.out;
    QVERIFY2(out.contains(QLatin1String("dialog:1.0.1\n")), qPrintable(out));
    const QString required = QStringLiteral("box:critical|Güncelleme Gerekli|"
                                            "Bu sürüm artık desteklenmiyor. Devam etmek için güncellemeyi yüklemelisiniz.\n");
    const QString refusal = QStringLiteral("[WARNING] tarvik: Zorunlu güncelleme (1.0.1) yapılmadı, program kapanıyor.");
    if (mandatory) {
        // Exit code 0 without the "returned" line shows that the update step ended the program
        // itself and never came back to its caller.
        QCOMPARE(run.exit_code, 0);
        QVERIFY2(out.contains(required), qPrintable(out));
        QVERIFY2(!out.contains(QLatin1String("returned")), qPrintable(out));
        QCOMPARE(run.log.count(refusal), 1);
    } else {
        // The child ends with 7 when the update step returns to it, so this code and the
        // "returned" line both say that start-up went on.
        QCOMPARE(run.exit_code, 7);
        QVERIFY2(!out.contains(QLatin1String("box:")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("returned\n")), qPrintable(out));
        QVERIFY2(!run.log.contains(QStringLiteral("Zorunlu güncelleme")), qPrintable(run.log));
    }
}

void TestUpdateDialog::build_without_self_update_never_asks()
{
    // The test is about builds whose own defaults switch self-update off; in any other build the
    // offer below would rightly be shown.
    if (AppConfig::defaults().SELF_UPDATE)
        QSKIP("this build updates itself");
    // Were the check made, this offer would lock the user out.
    server_->set("/ch/windows.json", ok(R"({"version": "9.0.0", "url": "u", "sha256": "ab", "mandatory": true})"));
    server_->clear_requests();

    const ChildRun run = run_startup_child(QStringLiteral("child_as_built"), {server_->url("/ch/windows.json"),
                                                                              QStringLiteral("--as-built")});
    QCOMPARE(run.exit_code, 7);
    QVERIFY2(!run.out.contains(QLatin1String("dialog:")), qPrintable(run.out));
    QVERIFY2(!run.out.contains(QLatin1String("box:")), qPrintable(run.out));
    // No request at all shows that the check is skipped before it reaches the network, and not
    // merely that its answer is ignored.
    QCOMPARE(server_->requests().size(), 0);
}

void TestUpdateDialog::trickling_manifest_ends_at_the_deadline()
{
    // One byte every 100 ms: without a bound on the whole check this start would wait
    // about a minute, each single wait being short.
    LocalHttpServer::Reply reply = ok(QByteArray(R"({"version": "9.0.0", "url": "u", "sha256": "ab", "notes": ")")
                                      + QByteArray(500, 'x') + "\"}");
    reply.trickle_bytes = 1;
    reply.trickle_interval_ms = 100;
    server_->set("/ch/trickle.json", reply);

    const ChildRun run = run_startup_child(QStringLiteral("child_trickle"), {server_->url("/ch/trickle.json"),
                                                                            QStringLiteral("--deadline-ms"),
                                                                            QStringLiteral("1500")});
    // Running out of time must not stop the program: the child comes back from the check and ends
    // in its usual way.
    QCOMPARE(run.exit_code, 7);
    const qint64 took = reported_time(run.out);
    qInfo("start-up held %lld ms by a trickling manifest (deadline 1500 ms)", took);
    // The lower bound, 100 ms under the deadline for timer slack, shows that the deadline ended
    // the check and not some early failure.
    QVERIFY2(took >= 1400, qPrintable(run.out));
    // Generous: CI machines are busy, and a minute is what this guards against.
    QVERIFY2(took < 6000, qPrintable(run.out));
    QVERIFY2(!run.out.contains(QLatin1String("dialog:")), qPrintable(run.out));
    // The timeout is logged in the same words as an unreachable server, with only the cause after
    // the colon being different.
    QVERIFY2(run.log.contains(QStringLiteral("Güncelleme kontrolü başarısız (çevrimdışı olabilir): Zaman aşımı")),
             qPrintable(run.log));
}

TARVIK_GUI_TEST_MAIN(TestUpdateDialog)
#include "test_update_dialog.moc"
