// libcurl implementation of http_download.h.
// Implemented: GET with redirects, TLS verification (curl's defaults), timeouts, cancel.
// Not implemented: resuming partial downloads.

#include "platform/http/http_download.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>

namespace zuvio {

namespace {
// fwrite counts items, so the result is multiplied by size to give bytes; any total short of
// size*count makes curl stop the transfer with a write error.
size_t WriteToFile(char* data, size_t size, size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

// A nonzero return makes curl abort the transfer; with no flag given (null) it never aborts.
int CheckCancel(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* flag = static_cast<const std::atomic<bool>*>(cancel);
    return flag && flag->load(std::memory_order_relaxed) ? 1 : 0;
}

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};
} // namespace

DownloadResult DownloadToFile(const std::string& url, const std::filesystem::path& target,
                              long timeoutSeconds, const std::atomic<bool>* cancel) {
    // A function-local static, so the global init runs once, on the first call.
    static CurlGlobal global; // thread-safe one-time init
    DownloadResult result;
    // Opened before any network traffic, so an unwritable target fails at once; the file is
    // truncated even when the download fails later.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(target.c_str(), "wb"), &std::fclose);
    if (!file) {
        result.error = "cannot write " + target.string();
        return result;
    }
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        result.error = "cannot start a transfer";
        return result;
    }
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    // Allowing only http and https, for the first request and for redirects, keeps a redirect from
    // reaching other schemes.
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, timeoutSeconds);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 10L);
    // Keeps curl from using signals for its timeouts, which would disturb other threads.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &WriteToFile);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, file.get());
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "Zuvio");
    // The transfer-info callback, and with it the cancel check, is called only while progress is
    // on.
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, &CheckCancel);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));

    CURLcode code = curl_easy_perform(curl.get());
    // Read even after a failure; it stays 0 when no answer arrived.
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &result.httpStatus);
    // Flushing reports write errors for data still held in the stdio buffer before success is
    // declared.
    bool flushed = std::fflush(file.get()) == 0;
    if (code != CURLE_OK) {
        // Curl's detailed message when it filled the buffer, else the generic text for the code.
        result.error = errorText[0] ? errorText : curl_easy_strerror(code);
    } else if (result.httpStatus < 200 || result.httpStatus > 299) {
        result.error = "the server answered " + std::to_string(result.httpStatus);
    } else if (!flushed) {
        result.error = "cannot write " + target.string();
    } else {
        result.ok = true;
    }
    return result;
}

} // namespace zuvio
