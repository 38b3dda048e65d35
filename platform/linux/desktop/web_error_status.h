#pragma once
// Names of web errors, the way the service's other client reports a failed navigation.
#include <gio/gio.h>
#include <glib.h>

#include <string>

namespace platform::linux_web {

// The name for a failed load's error ("CannotConnect", "HostNameNotResolved" ...; "Unknown"
// for anything else).
std::string WebErrorStatusName(const GError* error);

// The name for a certificate the browser refused.
std::string CertificateErrorStatusName(GTlsCertificateFlags flags);

// The name for a page that arrived with an HTTP error status (400 to 599), which counts as a
// failed navigation: "ValidAuthenticationCredentialsRequired" for 401,
// "ValidProxyAuthenticationRequired" for 407, "Unknown" for the others. Empty for any other
// status (a page that loaded, or no HTTP answer at all).
std::string HttpErrorStatusName(unsigned status);

}  // namespace platform::linux_web
