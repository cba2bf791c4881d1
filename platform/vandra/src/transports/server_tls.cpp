#include "transports/server_tls.h"

#include <openssl/err.h>

#include <cstring>

namespace vandra::transports {
namespace {

// TLS 1.2 suites with ephemeral key exchange and authenticated encryption;
// TLS 1.3 suites all have both.
constexpr const char* kTls12Suites =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

struct PassPhrase {
  const std::string* text = nullptr;
  bool asked = false;
};

// Hands OpenSSL the configured pass phrase. An empty one gives nothing, so
// an encrypted key fails to load instead of prompting on the terminal.
int passPhraseCallback(char* buffer, int size, int /*rwflag*/, void* userdata) {
  auto* const phrase = static_cast<PassPhrase*>(userdata);
  phrase->asked = true;
  if (phrase->text == nullptr || phrase->text->empty() || size <= 0 ||
      phrase->text->size() > static_cast<std::size_t>(size)) {
    return 0;
  }
  std::memcpy(buffer, phrase->text->data(), phrase->text->size());
  return static_cast<int>(phrase->text->size());
}

}  // namespace

SslContextPtr makeServerTlsContext(const ServerTlsFiles& files, std::string& error) {
  if (files.cert.empty() || files.key.empty()) {
    error = "use_ssl is set but no certificate and key are configured";
    return nullptr;
  }
  const std::string cert = files.cert.string();
  const std::string key = files.key.string();
  const std::string caRoot = files.caRoot.string();
  const std::string password = files.keyPassword.string();
  ERR_clear_error();
  SslContextPtr context(SSL_CTX_new(TLS_server_method()));
  if (!context) {
    error = "cannot set up TLS";
    return nullptr;
  }
  SSL_CTX* const ctx = context.get();
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) != 1 ||
      SSL_CTX_set_cipher_list(ctx, kTls12Suites) != 1) {
    error = "cannot set up TLS";
    return nullptr;
  }
  SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE |
                               SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
  if (SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) != 1) {
    error = "cannot load server certificate " + cert;
    return nullptr;
  }
  PassPhrase phrase{&password, false};
  SSL_CTX_set_default_passwd_cb(ctx, passPhraseCallback);
  SSL_CTX_set_default_passwd_cb_userdata(ctx, &phrase);
  const bool keyLoaded = SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) == 1;
  // The callback's data lives on this stack only.
  SSL_CTX_set_default_passwd_cb_userdata(ctx, nullptr);
  if (!keyLoaded) {
    if (phrase.asked && password.empty()) {
      error = "server key " + key + " is encrypted and no key_password is set";
    } else if (phrase.asked) {
      error = "cannot decrypt server key " + key + ": wrong key_password";
    } else {
      error = "cannot load server key " + key;
    }
    return nullptr;
  }
  if (SSL_CTX_check_private_key(ctx) != 1) {
    error = "server key " + key + " does not match certificate " + cert;
    return nullptr;
  }
  if (!caRoot.empty()) {
    if (SSL_CTX_load_verify_locations(ctx, caRoot.c_str(), nullptr) != 1) {
      error = "cannot load CA root " + caRoot;
      return nullptr;
    }
    // Mutual TLS: every client must present a certificate that chains to
    // the CA root; one without is refused during the handshake.
    STACK_OF(X509_NAME)* const names = SSL_load_client_CA_file(caRoot.c_str());
    if (names != nullptr) {
      SSL_CTX_set_client_CA_list(ctx, names);
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  }
  ERR_clear_error();
  return context;
}

}  // namespace vandra::transports
