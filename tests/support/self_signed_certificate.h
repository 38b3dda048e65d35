#pragma once
// A freshly made certificate that no one trusts, for HTTPS tests of certificate checks.
#include <filesystem>

#include "tests/support/test_http_server.h"

namespace test_support {

// Writes a self-signed certificate for 127.0.0.1 (valid for one day) and its private key as PEM
// files into `folder`, ready for an HTTPS TestHttpServer.
TestHttpServer::Tls WriteSelfSignedCertificate(const std::filesystem::path& folder);

}  // namespace test_support
