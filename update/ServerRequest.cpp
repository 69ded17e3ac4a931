#include "update/ServerRequest.h"

#include "update/ReplyScanner.h"
#include "update/ServerRequestBody.h"
#include "update/ServerSettings.h"

#include <curl/curl.h>

#include <mutex>

namespace {
void initialiseCurlOnce()
{
    // Set up once per process and never torn down; doing it from whichever
    // worker asks first is safe only behind call_once.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

int goOnUnlessAbandoned(void *abandon, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const std::atomic<bool> *>(abandon)->load() ? 1 : 0;
}
} // namespace

int serverRequest(ControllerState &state, const std::string &request,
                  const std::string &productLine, const std::string &productRelease,
                  const std::string &firmwareName, const std::atomic<bool> *abandon)
{
    const ServerSettings settings = readServerSettings();
    ServerRequestFields fields;
    fields.user = settings.user;
    fields.password = settings.password;
    fields.request = request;
    fields.productLine = productLine;
    fields.productRelease = productRelease;
    fields.firmwareName = firmwareName;
    const std::string body = serverRequestBody(fields);
    startServerReply(state);
    if (body.size() > kMaxRequestBodyLength)
        return CURLE_BAD_FUNCTION_ARGUMENT;
    // No server set up: nothing is sent anywhere, not even a name lookup.
    if (settings.host.empty())
        return CURLE_URL_MALFORMAT;

    initialiseCurlOnce();
    CURL *curl = curl_easy_init();
    if (!curl)
        return CURLE_FAILED_INIT;

    const std::string url = "https://" + settings.host + firmwareServerPath();
    // The server has always been sent this bare entry; having no header
    // name, libcurl does not send it and the form content type stays.
    curl_slist *headers = curl_slist_append(nullptr, "text/plain");
    const StallLimits limits = stallLimits();

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.caFile.empty()) {
        // A private server's authority replaces the system's store; the
        // checks themselves stay on.
        curl_easy_setopt(curl, CURLOPT_CAINFO, settings.caFile.c_str());
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectServerReply);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void *>(&state));
    // Verbose output would show the body, password included.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                     request == "FIRMWARE" ? limits.imageLimitMs : limits.versionCheckLimitMs);
    // Worker threads must not take signals for DNS time-outs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (abandon) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, goOnUnlessAbandoned);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA,
                         const_cast<void *>(static_cast<const void *>(abandon)));
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }

    const CURLcode result = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return static_cast<int>(result);
}
