#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zendel/server/connection_registry.h"
#include "zendel/server/return_path.h"
#include "zendel/streaming/http_streamer_config.h"

namespace zendel {
class IZendelHandler;
}

namespace zendel::server {

// HTTP(S) server that second-generation devices push their streams to. It
// serves from construction until stop(). Each streaming session of a device is
// one connection: the handler factory is called once when a session starts,
// with that session's return path, and the handler it returns receives the
// session's messages in order and onConnectionClosed() when the session ends
// (the device closes it, it stays idle longer than idle_timeout_sec, or the
// server stops). A factory returning no handler makes the server refuse the
// session's data.
class ZendelHttpServer : public ConnectionRegistry {
 public:
  struct Certificate {
    std::filesystem::path cert;  // PEM certificate (chain) file
    std::filesystem::path key;   // PEM private key file
    // Pass phrase of an encrypted key, as text; empty for a plain key.
    std::filesystem::path key_password;
  };

  // Folder for session dumps. Kept for the configuration's layout; this
  // implementation writes no dumps.
  struct SessionDump {
    std::filesystem::path folder;
  };

  struct Config {
    std::string address = "0.0.0.0";
    // 0 binds an ephemeral port (see boundPort()).
    std::int32_t port = 6768;
    bool use_ssl = true;
    // No mDNS responder runs here; the flag and host name are kept as configured.
    bool announce_mdns = true;
    std::string mdns_hostname = zendel::streaming::kDefaultStreamingMdnsHost;
    std::optional<Certificate> certificate;
    // Trust store for client certificates. When set, every client must
    // present a certificate that chains to it; one without, or with another,
    // is refused during the TLS handshake.
    std::filesystem::path ca_root;
    // Threads that run the connections' I/O and the handling of whole
    // requests; at least 1. Reads and writes never wait on a client, so idle,
    // slow or half-open connections hold none.
    std::int32_t threads = 1;
    std::optional<SessionDump> session_dump;
    bool reuse_address = true;
    // A session without requests for this long ends; 0 or less: never.
    std::int32_t idle_timeout_sec = 60;
    // Largest accepted request body in bytes; 0 selects the built-in limit.
    std::int32_t max_body_bytes = 0;
    // Told of every session start (true) and end (false), on a server thread.
    std::function<void(const ConnectionInfo&, bool)> on_connection_event;
  };

  using HandlerFactory = std::function<std::shared_ptr<IZendelHandler>(IZendelReturnPath&)>;

  ZendelHttpServer(const Config& config, HandlerFactory factory);
  ~ZendelHttpServer() override;
  ZendelHttpServer(const ZendelHttpServer&) = delete;
  ZendelHttpServer& operator=(const ZendelHttpServer&) = delete;

  // Stops accepting and ends every session; returns without waiting for
  // requests in flight (join() waits for them).
  void stop();
  // Returns once the server has stopped serving. Called from the handler
  // factory (one of the server's own request threads), it stops the server and
  // returns without waiting for the request that called it; the destructor,
  // run there, likewise leaves the joining to a helper thread.
  void join();
  // join() that gives up after `timeout`: true once the server has stopped
  // and its threads have ended.
  bool joinFor(std::chrono::milliseconds timeout);

  std::vector<ConnectionInfo> connections() const override;

  // Port the server listens on (the configured one, or the ephemeral one for
  // port 0); -1 when it could not listen.
  int boundPort() const;
  // True while the server accepts requests.
  bool isServing() const;
  // Text of the start-up failure (bad certificate, port in use); empty when serving.
  std::string startupError() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace zendel::server
