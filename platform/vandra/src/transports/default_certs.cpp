/*
 * Finds the server's default TLS files: server.pem and server.key, plus an optional ca.pem, in the
 * folder named by the options or else a default folder.
 */
#include <cstdlib>
#include <system_error>

#include "zendel/server/default_certs.h"

namespace zendel::sdk {

std::filesystem::path defaultServerCertsFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') {
    return std::filesystem::path(home) / ".tesri" / "streaming_certs";
  }
  // Without HOME the current directory stands in; a current directory that is
  // gone leaves a relative folder, which simply holds no certificates.
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::current_path(ec);
  return (ec ? std::filesystem::path(".") : base) / ".tesri" / "streaming_certs";
}

std::optional<DefaultServerCerts> getDefaultServerCerts(const StreamingSecurityOptions& options) {
  // An empty root path in the options selects the default folder.
  const std::filesystem::path folder =
      options.localCertsRootPath.empty() ? defaultServerCertsFolder() : options.localCertsRootPath;
  const std::filesystem::path cert = folder / "server.pem";
  const std::filesystem::path key = folder / "server.key";
  const std::filesystem::path ca = folder / "ca.pem";
  std::error_code ec;
  // A failed filesystem check reports not-a-file through ec, so a missing or unreadable file means
  // no certificates rather than an exception.
  if (!std::filesystem::is_regular_file(cert, ec) || !std::filesystem::is_regular_file(key, ec)) {
    return std::nullopt;
  }
  DefaultServerCerts found;
  found.cert = cert.string();
  found.key = key.string();
  // Without ca.pem, ca_root keeps its default value.
  if (std::filesystem::is_regular_file(ca, ec)) {
    found.ca_root = ca.string();
  }
  return found;
}

}  // namespace zendel::sdk
