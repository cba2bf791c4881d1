#pragma once

// The streaming server's TLS set-up: TLS 1.2 and 1.3 only, TLS 1.2 limited to
// forward-secret AEAD suites, no renegotiation, the key's pass phrase given
// through a password callback (so OpenSSL never prompts on a terminal), and
// mutual TLS when a CA root is configured.

#include <openssl/ssl.h>

#include <filesystem>
#include <memory>
#include <string>

namespace vandra::transports {

struct ServerTlsFiles {
  std::filesystem::path cert;
  std::filesystem::path key;
  std::filesystem::path keyPassword;  // empty: the key is not encrypted
  std::filesystem::path caRoot;       // empty: clients need no certificate
};

struct SslContextDeleter {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using SslContextPtr = std::unique_ptr<SSL_CTX, SslContextDeleter>;

// The server's TLS context; nullptr with `error` set when a file cannot be
// used.
SslContextPtr makeServerTlsContext(const ServerTlsFiles& files, std::string& error);

}  // namespace vandra::transports
