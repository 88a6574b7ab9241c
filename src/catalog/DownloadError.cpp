/*
 * Produces the user text for any download failure. DownloadError stores its kind and optional
 * status and builds its what() text once, in the constructor, through textOf. message rethrows an
 * exception_ptr to find its type: our own errors give their what(), and anything else goes to
 * transferFailureText with the download's own wording. transferFailureText maps the HttpError
 * network codes to the caller's texts, lets other std::exceptions describe themselves, and falls
 * back to a generic sentence for anything else.
 */
#include "catalog/DownloadError.h"

#include "platform/http/HttpError.h"

namespace parlane {
namespace {

std::string textOf(DownloadError::Kind kind, std::optional<int> statusCode)
{
    switch (kind) {
    case DownloadError::Kind::httpError:
        // The status is set only through httpError(); a plain Kind::httpError built without one
        // reads "HTTP 0".
        return "The server refused the download (HTTP " + std::to_string(statusCode.value_or(0)) + ").";
    case DownloadError::Kind::sha256Mismatch:
        return "The downloaded file doesn't match the checksum in the manifest. The partial file was removed \u2014 "
               "try again.";
    case DownloadError::Kind::missingChecksum:
        return "This model has no checksum in the manifest, so the download can't be verified. It was removed "
               "rather than installed unchecked.";
    case DownloadError::Kind::fileNotFound: return "The downloaded file went missing before it could be installed.";
    case DownloadError::Kind::alreadyInstalled: return "This model is already installed.";
    case DownloadError::Kind::badURL: return "The manifest's download address for this model isn't a valid URL.";
    }
    // Reached only for a value outside the enum, which then gets an empty text.
    return {};
}

} // namespace

DownloadError::DownloadError(Kind kind) : DownloadError(kind, std::nullopt)
{
}

DownloadError::DownloadError(Kind kind, std::optional<int> statusCode)
    : std::runtime_error(textOf(kind, statusCode)), kind_(kind), statusCode_(statusCode)
{
}

DownloadError DownloadError::httpError(int statusCode)
{
    return DownloadError(Kind::httpError, statusCode);
}

std::string DownloadError::message(const std::exception_ptr& error)
{
    // The texts are string literals, so the string_views in this static stay valid for the whole
    // program.
    static constexpr TransferFailureTexts texts{
        "No internet connection. The download will pick up where it left off when you're back online.",
        "The connection dropped mid-download. Retry to pick up where it left off.",
        "Couldn't reach the download server. Check your connection and retry.",
        "Download cancelled.",
    };
    try {
        // Rethrowing is how the stored exception's type is found; `error` must hold an exception.
        std::rethrow_exception(error);
    } catch (const DownloadError& failure) {
        return failure.what();
    } catch (...) {
        return transferFailureText(error, texts);
    }
}

std::string transferFailureText(const std::exception_ptr& error, const TransferFailureTexts& texts)
{
    using platform::UrlErrorCode;
    try {
        std::rethrow_exception(error);
    } catch (const platform::HttpError& failure) {
        switch (failure.code()) {
        case UrlErrorCode::notConnectedToInternet: return std::string(texts.offline);
        case UrlErrorCode::networkConnectionLost:
        case UrlErrorCode::timedOut: return std::string(texts.dropped);
        // curl has no separate failed DNS lookup: it reports the host as not found.
        case UrlErrorCode::cannotFindHost:
        case UrlErrorCode::cannotConnectToHost: return std::string(texts.unreachable);
        // Without a cancelled text of its own, the caller gets the HttpError's own description.
        case UrlErrorCode::cancelled: return texts.cancelled ? std::string(*texts.cancelled) : failure.what();
        // Any other URL error code gives the error's own text.
        default: return failure.what();
        }
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "The download failed.";
    }
}

} // namespace parlane
