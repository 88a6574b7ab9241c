/*
 * Runs GET requests over libcurl. send registers a Task for tasks(), then for each hop checks the
 * address with UrlPolicy, borrows an easy/multi pair from the idle pool, and configures it around
 * an Exchange whose callbacks gather the head and pass body bytes to the caller's handlers;
 * perform then drives it to its end. libcurl follows no redirect itself: the Exchange keeps the
 * next address and send loops, so each hop is checked again. data and download are send with
 * handlers that fill a string or a temporary file. Impl's mutex guards the pool, the running map
 * and the identifier counter.
 */
#include "platform/http/HttpSession.h"

#include "platform/base/AsciiText.h"
#include "platform/files/FileDescriptor.h"
#include "platform/http/UrlPolicy.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>

namespace parlane::platform {
namespace {

// Handles past this many are closed by release, along with their cached connections.
constexpr std::size_t idleHandlesKept = 4;
constexpr long receiveBufferBytes = 256 * 1024;

void initialiseCurlOnce()
{
    static std::once_flag once;
    // curl_global_init is not thread-safe, so it runs a single time however many sessions are
    // built.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isRedirectStatus(long status)
{
    // Only these statuses become a hop; a 304 or any other 3xx comes back as the final response.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Header lines arrive with their CRLF, which is stripped along with the blanks; whitespace alone
// gives an empty string.
std::string trim(std::string_view text)
{
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// An easy handle with the multi handle that drives it; kept together so the connection cache survives.
struct Handle {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
};

struct Task {
    std::uint64_t identifier = 0;
    std::string url;
    // Atomic because the transfer thread writes it outside the mutex while tasks() reads it.
    std::atomic<std::uint64_t> bytesReceived{0};
};

// libcurl reads the header list during the transfer without copying it, so the list must outlive
// the handle's use.
struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void add(const std::string& line)
    {
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (grown == nullptr)
            throw std::bad_alloc();
        list = grown;
    }
};

// The state of one request (one hop of a redirect chain) that libcurl's callbacks see.
struct Exchange {
    CURL* easy = nullptr;
    const HttpTransferHandlers* handlers = nullptr;
    Task* task = nullptr;
    std::stop_token stop;
    std::string url;

    std::vector<std::pair<std::string, std::string>> fields;
    bool headDone = false;
    std::optional<std::string> redirectTo;
    HttpResponse response;
    std::optional<std::uint64_t> expected;
    std::uint64_t received = 0;
    std::exception_ptr failure;

    // Called at the first body byte or, for an empty body, by send afterwards. A redirect with a
    // Location only records the next address; any other response gets the fields and the parsed
    // length, and reaches onResponse before any of its body.
    void finishHead()
    {
        if (headDone)
            return;
        headDone = true;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        // With redirects not followed, libcurl still reports the absolute address a redirect would
        // go to.
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
        if (isRedirectStatus(status) && location != nullptr) {
            redirectTo = std::string(location);
            return;
        }
        response.status = static_cast<int>(status);
        response.url = url;
        response.headers = std::move(fields);
        expected = response.contentLength();
        if (handlers->onResponse)
            handlers->onResponse(response);
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* context)
    {
        auto* self = static_cast<Exchange*>(context);
        std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            self->fields.clear(); // a new response (an interim 1xx came before)
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            // The blank line ending the head has no colon and is skipped; for example,
            // "Content-Length: 42\r\n" is kept as ("content-length", "42").
            self->fields.emplace_back(asciiLowercased(trim(line.substr(0, colon))), trim(line.substr(colon + 1)));
        }
        return size * count;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* context)
    {
        auto* self = static_cast<Exchange*>(context);
        size_t bytes = size * count;
        // No exception may cross libcurl's C frames: one thrown here is kept in failure and 0 is
        // returned, which aborts the transfer with a write error; send then rethrows it.
        try {
            self->finishHead();
            // A redirect's body is read and dropped.
            if (self->redirectTo)
                return bytes;
            self->received += bytes;
            // The count restarts at zero on each hop.
            self->task->bytesReceived = self->received;
            if (self->handlers->onData)
                self->handlers->onData(std::span<const char>(data, bytes));
            if (self->handlers->onProgress)
                self->handlers->onProgress(self->received, self->expected);
        } catch (...) {
            self->failure = std::current_exception();
            return 0;
        }
        return bytes;
    }

    static int onTick(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        // Called periodically even when no bytes arrive; a nonzero return aborts the transfer with
        // CURLE_ABORTED_BY_CALLBACK.
        return static_cast<Exchange*>(context)->stop.stop_requested() ? 1 : 0;
    }
};

} // namespace

struct HttpSession::Impl {
    mutable std::mutex mutex;
    std::vector<Handle> idle;
    std::map<std::uint64_t, Task*> running;
    std::uint64_t nextIdentifier = 1;

    ~Impl()
    {
        for (auto& handle : idle)
            close(handle);
    }

    static void close(Handle& handle)
    {
        curl_easy_cleanup(handle.easy);
        curl_multi_cleanup(handle.multi);
    }

    // Only the pool pop is locked; if either half cannot be created, both are closed and bad_alloc
    // is thrown.
    Handle acquire()
    {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                Handle handle = idle.back();
                idle.pop_back();
                return handle;
            }
        }
        Handle handle{curl_multi_init(), curl_easy_init()};
        if (handle.multi == nullptr || handle.easy == nullptr) {
            close(handle);
            throw std::bad_alloc();
        }
        return handle;
    }

    void release(Handle handle)
    {
        // Reset drops the finished hop's options and callback pointers, while libcurl keeps the
        // handle's connections.
        curl_easy_reset(handle.easy);
        std::lock_guard lock(mutex);
        if (idle.size() < idleHandlesKept) {
            idle.push_back(handle);
            return;
        }
        close(handle);
    }
};

HttpSession::HttpSession(HttpProxySettings proxies) : proxies_(std::move(proxies)), impl_(std::make_unique<Impl>())
{
    initialiseCurlOnce();
}

HttpSession::~HttpSession() = default;

namespace {

std::string proxyText(const std::optional<HttpProxy>& proxy)
{
    if (!proxy)
        return {}; // an empty proxy turns proxies off, environment included
    bool ipv6 = proxy->host.find(':') != std::string::npos;
    return "http://" + (ipv6 ? "[" + proxy->host + "]" : proxy->host) + ":" + std::to_string(proxy->port);
}

void configure(CURL* easy, Exchange& exchange, const HttpRequest& request, const HttpProxySettings& proxies,
               const UrlParts& target, bool sendCredentials, HeaderList& headers)
{
    curl_easy_setopt(easy, CURLOPT_URL, exchange.url.c_str());
    // libcurl follows no redirect here, so send checks each hop with UrlPolicy and filters that
    // hop's headers.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, receiveBufferBytes);

    std::string proxy = proxyText(target.scheme == "https" ? proxies.https : proxies.http);
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
    // An empty no-proxy list exempts no host, overriding any no_proxy environment variable.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    // The proxy's CONNECT reply never reaches onHeader, so its fields do not mix with the
    // target's.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

    // One timeout bounds both connecting and stalling: a hop aborts when under 1 byte per second
    // flows for that many whole seconds, rounded up. For example, 1500 ms gives 2 s.
    long timeoutMs = std::max<long>(1, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max<long>(1, (timeoutMs + 999) / 1000));

    for (const auto& [name, value] : request.headers) {
        // sendCredentials is false away from the first URL's origin, and also when that URL did
        // not parse.
        if (!sendCredentials && HttpRequest::isCredentialHeader(name))
            continue;
        headers.add(name + ": " + value);
    }
    if (request.rangeStart)
        headers.add("Range: bytes=" + std::to_string(*request.rangeStart) + "-");
    if (request.ifRange)
        headers.add("If-Range: " + *request.ifRange);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Exchange::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Exchange::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Exchange::onTick);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &exchange);
}

// Drives one request to its end; returns libcurl's result and the socket errno it saw.
std::pair<CURLcode, long> perform(const Handle& handle, const std::stop_token& stop)
{
    curl_multi_add_handle(handle.multi, handle.easy);
    // Wakes curl_multi_poll at once on a stop request, rather than after its one-second wait.
    std::stop_callback wake(stop, [multi = handle.multi] { curl_multi_wakeup(multi); });
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done && !stop.stop_requested()) {
        int active = 0;
        // A multi-level failure has no transfer result of its own, so it is reported as
        // CURLE_FAILED_INIT.
        if (curl_multi_perform(handle.multi, &active) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(handle.multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                done = true;
            }
        }
        if (!done)
            curl_multi_poll(handle.multi, nullptr, 0, 1000, nullptr);
    }
    long osErrno = 0;
    // Read before the handle leaves the multi handle.
    curl_easy_getinfo(handle.easy, CURLINFO_OS_ERRNO, &osErrno);
    curl_multi_remove_handle(handle.multi, handle.easy);
    // No done message means the loop ended on a stop request.
    if (!done)
        result = CURLE_ABORTED_BY_CALLBACK;
    return {result, osErrno};
}

} // namespace

HttpResponse HttpSession::send(const HttpRequest& request, const HttpTransferHandlers& handlers, std::stop_token stop)
{
    auto origin = UrlPolicy::parse(request.url);
    Task task;
    {
        std::lock_guard lock(impl_->mutex);
        task.identifier = impl_->nextIdentifier++;
        task.url = request.url;
        impl_->running.emplace(task.identifier, &task);
    }
    // Declared after task, so it is destroyed first and running never holds a dangling pointer.
    struct Unregister {
        Impl& impl;
        std::uint64_t identifier;
        ~Unregister()
        {
            std::lock_guard lock(impl.mutex);
            impl.running.erase(identifier);
        }
    } unregister{*impl_, task.identifier};

    std::string url = request.url;
    // A redirect at hop 16 gives 17 > maxRedirects, so at most 16 redirects are followed.
    for (int hop = 0;; ++hop) {
        if (auto refusal = UrlPolicy::refusal(url))
            throw HttpError(*refusal, url);
        if (stop.stop_requested())
            throw HttpError(UrlErrorCode::cancelled);
        UrlParts target = *UrlPolicy::parse(url);

        Exchange exchange;
        exchange.handlers = &handlers;
        exchange.task = &task;
        exchange.stop = stop;
        exchange.url = url;
        // Freed at the end of the iteration, after release has reset the handle that pointed to
        // it.
        HeaderList headers;
        Handle handle = impl_->acquire();
        exchange.easy = handle.easy;
        try {
            configure(handle.easy, exchange, request, proxies_, target, origin && target.sameOrigin(*origin), headers);
            auto [result, osErrno] = perform(handle, stop);
            // A handler's exception comes out unchanged, ahead of the curl error it caused.
            if (exchange.failure)
                std::rethrow_exception(exchange.failure);
            // A stop that arrives as the transfer ends still counts as cancelled.
            if (result == CURLE_ABORTED_BY_CALLBACK || stop.stop_requested())
                throw HttpError(UrlErrorCode::cancelled);
            if (result != CURLE_OK)
                throw HttpError(urlErrorFromCurl(result, static_cast<int>(osErrno)), curl_easy_strerror(result));
            exchange.finishHead(); // an empty body never reached the body callback
        } catch (...) {
            impl_->release(handle);
            throw;
        }
        impl_->release(handle);
        if (!exchange.redirectTo)
            return exchange.response;
        if (hop + 1 > maxRedirects)
            throw HttpError(UrlErrorCode::httpTooManyRedirects, url);
        url = *exchange.redirectTo;
    }
}

HttpData HttpSession::data(const HttpRequest& request, std::stop_token stop)
{
    HttpData result;
    HttpTransferHandlers handlers;
    // Only the final response's body is gathered, because a redirect's body never reaches onData.
    handlers.onData = [&](std::span<const char> piece) { result.body.append(piece.data(), piece.size()); };
    result.response = send(request, handlers, std::move(stop));
    return result;
}

HttpDownload HttpSession::download(const HttpRequest& request, const std::filesystem::path& folder,
                                   const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& onProgress,
                                   std::stop_token stop)
{
    // mkostemp fills in the X's in place, so pattern becomes the file's path.
    std::string pattern = (folder / (std::string(temporaryFilePrefix) + "XXXXXX")).string();
    // Close-on-exec: a program started meanwhile (a browser, a settings pane) would keep a removed partial file's
    // space for its lifetime.
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        throw std::filesystem::filesystem_error("cannot create a download file", folder,
                                                std::error_code(errno, std::generic_category()));
    }
    const FileDescriptor closer(fd);
    HttpDownload result{HttpResponse{}, DownloadedFile(pattern)};
    fchmod(fd, 0644); // an ordinary file once moved into place, not mkstemp's private one

    HttpTransferHandlers handlers;
    handlers.onData = [&](std::span<const char> piece) {
        const char* at = piece.data();
        std::size_t left = piece.size();
        while (left > 0) {
            // Partial writes and EINTR are retried; any other failure throws, which aborts the
            // transfer through onBody.
            ssize_t written = ::write(fd, at, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                throw std::filesystem::filesystem_error("cannot write the download file", result.file.path(),
                                                        std::error_code(errno, std::generic_category()));
            }
            at += written;
            left -= static_cast<std::size_t>(written);
        }
    };
    handlers.onProgress = onProgress;
    result.response = send(request, handlers, std::move(stop));
    return result;
}

std::vector<HttpTaskInfo> HttpSession::tasks() const
{
    std::lock_guard lock(impl_->mutex);
    std::vector<HttpTaskInfo> list;
    for (const auto& [identifier, task] : impl_->running)
        list.push_back({identifier, true, task->bytesReceived.load(), task->url});
    return list;
}

} // namespace parlane::platform
