#include "update/http.h"

#include "base/errors.h"

#include <curl/curl.h>

#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>

namespace tarvik::http {
namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_test_mutex;
QString g_test_ca_file;
std::atomic<bool> g_loopback_only{false};

constexpr long MAX_REDIRECTS = 10;

void global_init()
{
    // curl_global_init is not safe to race with itself; the download thread and the GUI
    // thread may both be first.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyHandle {
    CURL *handle = curl_easy_init();
    ~EasyHandle()
    {
        if (handle)
            curl_easy_cleanup(handle);
    }
    EasyHandle() = default;
    EasyHandle(const EasyHandle &) = delete;
    EasyHandle &operator=(const EasyHandle &) = delete;
};

struct HeaderList {
    curl_slist *list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    HeaderList() = default;
    HeaderList(const HeaderList &) = delete;
    HeaderList &operator=(const HeaderList &) = delete;
};

template <typename T> void set_option(CURL *curl, CURLoption option, T value)
{
    const CURLcode rc = curl_easy_setopt(curl, option, value);
    if (rc != CURLE_OK)
        throw Error(QStringLiteral("HTTP istemcisi ayarlanamadı: %1").arg(QString::fromUtf8(curl_easy_strerror(rc))));
}

// State shared with the callbacks of one transfer.
struct Transfer {
    CURL *curl = nullptr;
    const HeadHandler *on_head = nullptr;
    const ChunkHandler *on_chunk = nullptr;
    ResponseHead head;
    bool head_delivered = false;
    std::exception_ptr handler_error;

    std::chrono::seconds idle_limit{30};
    Clock::time_point last_activity = Clock::now();
    bool idle_expired = false;

    std::optional<Clock::time_point> deadline;
    const std::function<bool()> *cancelled = nullptr;
    bool deadline_passed = false;
    bool was_cancelled = false;

    // The "Location" of the last response, to name a refused redirect.
    QByteArray last_location;

    // Asked from the progress callback and between polls, so that neither a silent
    // server nor a slow look-up can hold a cancel or the deadline back.
    bool must_stop()
    {
        if (cancelled && *cancelled) {
            bool stop = false;
            try {
                stop = (*cancelled)();
            } catch (...) {
                stop = true;
            }
            if (stop) {
                was_cancelled = true;
                return true;
            }
        }
        if (deadline && Clock::now() >= *deadline) {
            deadline_passed = true;
            return true;
        }
        return false;
    }

    void deliver_head()
    {
        if (head_delivered)
            return;
        head_delivered = true;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        head.status = status;
        if (*on_head)
            (*on_head)(head);
    }
};

size_t on_header_line(char *buffer, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    t->last_activity = Clock::now();
    // Trailers of a chunked body come through here too; by then the head has been judged.
    if (t->head_delivered)
        return n;
    const QByteArray line = QByteArray(buffer, qsizetype(n)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new response begins (after a redirect or an interim 1xx): forget the last one.
        t->head.content_length.reset();
        return n;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return n;
    const QByteArray name = line.left(colon).trimmed().toLower();
    if (name == "content-length")
        t->head.content_length = line.mid(colon + 1).trimmed();
    else if (name == "location")
        t->last_location = line.mid(colon + 1).trimmed();
    return n;
}

size_t on_body_data(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    t->last_activity = Clock::now();
    try {
        t->deliver_head();
        for (size_t offset = 0; offset < n; offset += size_t(MAX_CHUNK)) {
            const size_t piece = std::min(n - offset, size_t(MAX_CHUNK));
            (*t->on_chunk)(data + offset, qsizetype(piece));
        }
        return n;
    } catch (...) {
        // Exceptions must not cross libcurl's C frames; carried over and rethrown after it.
        t->handler_error = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
}

int on_transfer_info(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *t = static_cast<Transfer *>(user);
    if (t->must_stop())
        return 1;
    const Clock::time_point now = Clock::now();
    curl_off_t connected_after = 0;
    curl_easy_getinfo(t->curl, CURLINFO_CONNECT_TIME_T, &connected_after);
    if (connected_after == 0) {
        // Still connecting: CURLOPT_CONNECTTIMEOUT bounds that phase.
        t->last_activity = now;
        return 0;
    }
    if (now - t->last_activity > t->idle_limit) {
        t->idle_expired = true;
        return 1;
    }
    return 0;
}

struct MultiHandle {
    CURLM *handle = curl_multi_init();
    ~MultiHandle()
    {
        if (handle)
            curl_multi_cleanup(handle);
    }
    MultiHandle() = default;
    MultiHandle(const MultiHandle &) = delete;
    MultiHandle &operator=(const MultiHandle &) = delete;
};

// How long one wait for the network may last before the cancel flag and the deadline
// are looked at again.
constexpr int POLL_MS = 50;

// Runs the transfer on a multi handle rather than curl_easy_perform, whose waits for a
// silent server last up to a second between progress callbacks. Gives the transfer's
// result, or nothing when it was stopped by Transfer::must_stop.
std::optional<CURLcode> perform(CURL *curl, Transfer &t)
{
    MultiHandle multi;
    if (!multi.handle || curl_multi_add_handle(multi.handle, curl) != CURLM_OK)
        throw Error(QStringLiteral("HTTP istemcisi başlatılamadı."));
    struct Detach {
        CURLM *multi;
        CURL *curl;
        ~Detach() { curl_multi_remove_handle(multi, curl); }
    } detach{multi.handle, curl};

    for (;;) {
        int running = 0;
        const CURLMcode rc = curl_multi_perform(multi.handle, &running);
        if (rc != CURLM_OK)
            throw Error(QString::fromUtf8(curl_multi_strerror(rc)));
        if (running == 0)
            break;
        if (t.must_stop())
            return std::nullopt;
        int wait_ms = POLL_MS;
        if (t.deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*t.deadline - Clock::now());
            wait_ms = int(std::clamp<qint64>(left.count() + 1, 0, POLL_MS));
        }
        const CURLMcode poll = curl_multi_poll(multi.handle, nullptr, 0, wait_ms, nullptr);
        if (poll != CURLM_OK)
            throw Error(QString::fromUtf8(curl_multi_strerror(poll)));
    }
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(multi.handle, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == curl)
            return message->data.result;
    }
    throw Error(QStringLiteral("HTTP aktarımı bilinmeyen bir nedenle bitti."));
}

bool is_https(const QByteArray &url) { return url.trimmed().toLower().startsWith("https:"); }

bool is_loopback_host(const QString &url)
{
    const QString host = QUrl(url).host().toLower();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
}

} // namespace

void get(const Request &request, const HeadHandler &on_head, const ChunkHandler &on_chunk)
{
    if (g_loopback_only.load() && !is_loopback_host(request.url))
        throw Error(QStringLiteral("Testlerde yalnızca bu makineye bağlanılabilir: %1").arg(request.url));

    global_init();
    EasyHandle easy;
    if (!easy.handle)
        throw Error(QStringLiteral("HTTP istemcisi başlatılamadı."));
    CURL *curl = easy.handle;

    const long timeout = std::max(1, request.timeout_seconds);
    Transfer transfer;
    transfer.curl = curl;
    transfer.on_head = &on_head;
    transfer.on_chunk = &on_chunk;
    transfer.idle_limit = std::chrono::seconds(timeout);
    transfer.deadline = request.deadline;
    transfer.cancelled = &request.cancelled;

    HeaderList headers;
    for (const auto &[name, value] : request.headers) {
        const QByteArray line = name + ": " + value;
        curl_slist *grown = curl_slist_append(headers.list, line.constData());
        if (!grown)
            throw Error(QStringLiteral("HTTP istemcisi ayarlanamadı: bellek yetersiz"));
        headers.list = grown;
    }

    char error_text[CURL_ERROR_SIZE] = {};
    const QByteArray url = request.url.toUtf8();
    QByteArray ca_file;
    {
        std::lock_guard lock(g_test_mutex);
        ca_file = g_test_ca_file.toLocal8Bit();
    }

    set_option(curl, CURLOPT_ERRORBUFFER, error_text);
    set_option(curl, CURLOPT_URL, url.constData());
    set_option(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    set_option(curl, CURLOPT_FOLLOWLOCATION, 1L);
    set_option(curl, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    // A redirect must never lead to file:, ftp: or the like, nor from https down to plain
    // http, where anyone on the way could answer in the server's place.
    const bool https_only = is_https(url);
    set_option(curl, CURLOPT_REDIR_PROTOCOLS_STR, https_only ? "https" : "http,https");
    set_option(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    set_option(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_file.isEmpty())
        set_option(curl, CURLOPT_CAINFO, ca_file.constData());
    if (g_loopback_only.load())
        set_option(curl, CURLOPT_NOPROXY, "*");
    set_option(curl, CURLOPT_CONNECTTIMEOUT, timeout);
    // Signals are no way to time out a look-up in a program with threads.
    set_option(curl, CURLOPT_NOSIGNAL, 1L);
    // Turns a status of 400 or above into an error before any of its body is delivered.
    set_option(curl, CURLOPT_FAILONERROR, 1L);
    set_option(curl, CURLOPT_BUFFERSIZE, long(MAX_CHUNK));
    if (headers.list)
        set_option(curl, CURLOPT_HTTPHEADER, headers.list);
    set_option(curl, CURLOPT_HEADERFUNCTION, &on_header_line);
    set_option(curl, CURLOPT_HEADERDATA, &transfer);
    set_option(curl, CURLOPT_WRITEFUNCTION, &on_body_data);
    set_option(curl, CURLOPT_WRITEDATA, &transfer);
    set_option(curl, CURLOPT_XFERINFOFUNCTION, &on_transfer_info);
    set_option(curl, CURLOPT_XFERINFODATA, &transfer);
    set_option(curl, CURLOPT_NOPROGRESS, 0L);

    if (request.deadline) {
        // curl's own bound as well, so that no phase of it can outlive ours.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*request.deadline - Clock::now());
        set_option(curl, CURLOPT_TIMEOUT_MS, long(std::max<qint64>(1, left.count() + 1000)));
    }

    const std::optional<CURLcode> result = perform(curl, transfer);
    if (transfer.handler_error)
        std::rethrow_exception(transfer.handler_error);
    if (transfer.was_cancelled)
        throw Cancelled();
    if (transfer.deadline_passed)
        throw Error(QStringLiteral("Zaman aşımı: sunucunun yanıtı verilen süre içinde tamamlanmadı."));
    if (transfer.idle_expired)
        throw Error(QStringLiteral("Zaman aşımı: sunucudan %1 saniye boyunca veri gelmedi.").arg(timeout));
    const CURLcode rc = result.value_or(CURLE_ABORTED_BY_CALLBACK);
    if (rc == CURLE_UNSUPPORTED_PROTOCOL && https_only && !is_https(transfer.last_location)
        && transfer.last_location.contains(':'))
        throw Error(QStringLiteral("Güvenli (https) adresten başka bir protokole yönlendirme reddedildi: %1")
                        .arg(QString::fromUtf8(transfer.last_location.left(200))));
    if (rc != CURLE_OK) {
        const QString text = error_text[0] ? QString::fromUtf8(error_text) : QString::fromUtf8(curl_easy_strerror(rc));
        throw Error(text.trimmed());
    }
    // An empty body never reached on_body_data.
    transfer.deliver_head();
}

QByteArray get_body(const Request &request, qsizetype max_bytes)
{
    QByteArray body;
    get(request, {}, [&](const char *data, qsizetype size) {
        if (body.size() + size > max_bytes)
            throw Error(QStringLiteral("Sunucunun yanıtı çok büyük (en fazla %1 bayt).").arg(max_bytes));
        body.append(data, size);
    });
    return body;
}

Cancelled::Cancelled() : Error(QStringLiteral("İndirme iptal edildi.")) {}

void set_test_ca_file(const QString &path)
{
    std::lock_guard lock(g_test_mutex);
    g_test_ca_file = path;
}

void set_test_loopback_only(bool on) { g_loopback_only.store(on); }

bool test_loopback_only() { return g_loopback_only.load(); }

} // namespace tarvik::http
