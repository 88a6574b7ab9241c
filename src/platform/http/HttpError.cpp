/*
 * Names transfer failures. describe gives each UrlErrorCode a text. HttpError carries that text as
 * what(), together with the code and libcurl's detail. urlErrorFromCurl sorts a libcurl result
 * into one of the codes, and reads the socket errno only when the connect failed.
 */
#include "platform/http/HttpError.h"

#include <cerrno>
#include <curl/curl.h>

namespace parlane::platform {

std::string_view describe(UrlErrorCode code)
{
    // unknown, and any value outside the listed cases, falls through to the generic text after the
    // switch.
    switch (code) {
    case UrlErrorCode::cancelled: return "cancelled";
    case UrlErrorCode::badURL: return "bad URL";
    case UrlErrorCode::unsupportedURL: return "unsupported URL";
    case UrlErrorCode::insecureConnectionRefused:
        return "The resource could not be loaded because a secure connection is required.";
    case UrlErrorCode::cannotFindHost: return "A server with the specified hostname could not be found.";
    case UrlErrorCode::cannotConnectToHost: return "Could not connect to the server.";
    case UrlErrorCode::timedOut: return "The request timed out.";
    case UrlErrorCode::networkConnectionLost: return "The network connection was lost.";
    case UrlErrorCode::notConnectedToInternet: return "The Internet connection appears to be offline.";
    case UrlErrorCode::httpTooManyRedirects: return "too many HTTP redirects";
    case UrlErrorCode::secureConnectionFailed:
        return "An SSL error has occurred and a secure connection to the server cannot be made.";
    case UrlErrorCode::cannotWriteToFile: return "The file could not be written.";
    case UrlErrorCode::badServerResponse: return "bad server response";
    case UrlErrorCode::unknown: break;
    }
    return "An unknown error occurred.";
}

// what() always carries the fixed description of the code. libcurl's wording is kept apart in
// detail_ for logs.
HttpError::HttpError(UrlErrorCode code, std::string detail)
    : std::runtime_error(std::string(describe(code))), code_(code), detail_(std::move(detail))
{
}

UrlErrorCode urlErrorFromCurl(int curlCode, int osErrno)
{
    // The int is read as a CURLcode. Any code not listed here maps to unknown. No libcurl code
    // maps to insecureConnectionRefused.
    switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return UrlErrorCode::cannotFindHost;
    // Example: a refused connect with errno ECONNREFUSED gives cannotConnectToHost, while errno
    // ENETUNREACH or ENETDOWN gives notConnectedToInternet.
    case CURLE_COULDNT_CONNECT:
        // No route at all means the machine is offline rather than the server being down.
        if (osErrno == ENETUNREACH || osErrno == ENETDOWN)
            return UrlErrorCode::notConnectedToInternet;
        return UrlErrorCode::cannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT: return UrlErrorCode::timedOut;
    // A body cut short, a failed send or receive, an empty reply or an HTTP/2 stream failure all
    // count as a lost connection.
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return UrlErrorCode::networkConnectionLost;
    case CURLE_URL_MALFORMAT: return UrlErrorCode::badURL;
    case CURLE_UNSUPPORTED_PROTOCOL: return UrlErrorCode::unsupportedURL;
    case CURLE_TOO_MANY_REDIRECTS: return UrlErrorCode::httpTooManyRedirects;
    // TLS handshake, peer verification, certificate, cipher and CA-file failures all collapse into
    // one case.
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE: return UrlErrorCode::secureConnectionFailed;
    case CURLE_WEIRD_SERVER_REPLY: // such as a negative or unreadable Content-Length
        return UrlErrorCode::badServerResponse;
    case CURLE_WRITE_ERROR: return UrlErrorCode::cannotWriteToFile;
    // A progress or write callback that aborted the transfer is reported as a cancel.
    case CURLE_ABORTED_BY_CALLBACK: return UrlErrorCode::cancelled;
    default: return UrlErrorCode::unknown;
    }
}

} // namespace parlane::platform
