/*
 * Translates load errors, certificate flags and HTTP statuses into fixed status names. The three
 * functions are independent and keep no state; only the HTTP one can return an empty name, which
 * means no failure.
 */
#include "platform/linux/desktop/web_error_status.h"

#include <webkit2/webkit2.h>

namespace platform::linux_web {

std::string WebErrorStatusName(const GError* error) {
    if (error == nullptr) return "Unknown";
    // Error codes are unique only within their domain, so the domain is compared before the code
    // is read. Domains not tested here, such as WebKit's policy errors, end as "Unknown".
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        return error->code == WEBKIT_NETWORK_ERROR_CANCELLED ? "OperationCanceled" : "Unknown";
    }
    if (error->domain == G_RESOLVER_ERROR) return "HostNameNotResolved";
    if (error->domain == G_TLS_ERROR) return "CertificateIsInvalid";
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_CONNECTION_REFUSED:
                return "CannotConnect";
            case G_IO_ERROR_TIMED_OUT:
                return "Timeout";
            case G_IO_ERROR_HOST_UNREACHABLE:
            case G_IO_ERROR_NETWORK_UNREACHABLE:
                return "ServerUnreachable";
            case G_IO_ERROR_CONNECTION_CLOSED:  // the same code as a broken pipe
                return "ConnectionAborted";
            case G_IO_ERROR_CANCELLED:
                return "OperationCanceled";
            case G_IO_ERROR_PROXY_AUTH_FAILED:
            case G_IO_ERROR_PROXY_NEED_AUTH:
                return "ValidProxyAuthenticationRequired";
            default:
                return "Unknown";
        }
    }
    return "Unknown";
}

std::string CertificateErrorStatusName(GTlsCertificateFlags flags) {
    // Several flags can be set at once and the first match wins: a wrong host on an expired
    // certificate reports the name. Flags without a test, such as an unknown issuer, get the
    // general name.
    if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) return "CertificateCommonNameIsIncorrect";
    if (flags & G_TLS_CERTIFICATE_EXPIRED) return "CertificateExpired";
    if (flags & G_TLS_CERTIFICATE_REVOKED) return "CertificateRevoked";
    return "CertificateIsInvalid";
}

std::string HttpErrorStatusName(unsigned status) {
    if (status < 400 || status > 599) return "";
    if (status == 401) return "ValidAuthenticationCredentialsRequired";
    if (status == 407) return "ValidProxyAuthenticationRequired";
    return "Unknown";
}

}  // namespace platform::linux_web
