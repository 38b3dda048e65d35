#pragma once
// Names of web errors, the way the service's other client reports a failed navigation.
#include <glib.h>
#include <gio/gio.h>

#include <string>

namespace platform::linux_web {

// The name for a failed load's error ("CannotConnect", "HostNameNotResolved" ...; "Unknown"
// for anything else).
std::string WebErrorStatusName(const GError* error);

// The name for a certificate the browser refused.
std::string CertificateErrorStatusName(GTlsCertificateFlags flags);

}  // namespace platform::linux_web
