#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "zendel/sdk/config_records.h"

namespace zendel::sdk {

// Certificates of the streaming server found in the per-user default folder.
struct DefaultServerCerts {
  std::string ca_root;
  std::string cert;
  std::string key;
};

// Folder searched for the streaming server's certificates:
// $HOME/.tesri/streaming_certs (the current directory's .tesri when HOME is unset).
std::filesystem::path defaultServerCertsFolder();

// The server certificate ("server.pem"), its key ("server.key") and the CA root
// ("ca.pem") from options.localCertsRootPath, or from the default folder when
// that is empty, when the certificate and key exist (ca_root is empty when the
// folder holds no "ca.pem").
std::optional<DefaultServerCerts> getDefaultServerCerts(const StreamingSecurityOptions& options);

}  // namespace zendel::sdk
