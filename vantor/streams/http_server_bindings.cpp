// HTTP streaming server bindings: TimeSyncRef, Certificate, HttpServerConfig
// and TesriGen2HttpServer with its per-connection handler factory.

#include "streams/http_server_bindings.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "record_fields/record_fields.h"
#include "streams/port_property.h"
#include "registration.h"
#include "tesri/common/collectable.h"
#include "tesri/common/delivery.h"
#include "tesri/common/lock_release.h"
#include "tesri/common/path_caster.h"
#include "tesri/common/python_holders.h"
#include "zendel/oss/stream_data_interface.h"
#include "zendel/oss/zendel_handler.h"
#include "zendel/server/default_certs.h"
#include "zendel/server/zendel_http_server.h"

namespace py = pybind11;

namespace tesri::vantor {

// Replaces any earlier connection, so every method speaks of the latest one recorded.
// weak_from_this gives an empty reference when the return path is not owned by a shared_ptr, and
// then the methods report not connected.
void TimeSyncRef::record(zendel::IZendelReturnPath& returnPath) {
  const std::lock_guard<std::mutex> lock(mutex_);
  returnPath_ = returnPath.weak_from_this();
}

// Promotes the weak reference and also drops a path that still exists but reports itself closed,
// so a finished connection whose object lingers counts as gone.
std::shared_ptr<zendel::IZendelReturnPath> TimeSyncRef::liveLocked() const {
  auto path = returnPath_.lock();
  if (path && !path->isOpen()) {
    path.reset();
  }
  return path;
}

bool TimeSyncRef::isConnected() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return liveLocked() != nullptr;
}

// Being connected is not enough: the path's time sync must also report valid, so this can be false
// while isConnected is true.
bool TimeSyncRef::isValid() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto path = liveLocked();
  return path && path->timeSync().isValid();
}

std::int64_t TimeSyncRef::remoteTimestampNsFromLocal(std::int64_t localNs) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto path = liveLocked();
  if (!path) {
    throw std::runtime_error("Not connected");
  }
  return path->timeSync().remoteFromLocal(std::chrono::nanoseconds(localNs)).count();
}

// Returns -1.0 when there is no live connection or no valid time sync. Otherwise it maps the local
// steady-clock now to device time and subtracts the capture time: device now 5,000,000,000 ns and
// capture 4,985,000,000 ns give 15,000,000 ns, so 15.0 ms. A capture time ahead of the device
// clock gives a negative result.
double TimeSyncRef::computeLatencyMs(std::int64_t captureTimestampNs) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto path = liveLocked();
  if (!path || !path->timeSync().isValid()) {
    return -1.0;
  }
  const auto localNow = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  const std::int64_t deviceNow = path->timeSync().remoteFromLocal(localNow).count();
  // Signed 64-bit difference, wrapping rather than overflowing for capture
  // times far from the device clock.
  const auto difference = static_cast<std::int64_t>(static_cast<std::uint64_t>(deviceNow) -
                                                    static_cast<std::uint64_t>(captureTimestampNs));
  // Nanoseconds to milliseconds, keeping the fraction: 1,500,000 ns gives 1.5.
  return static_cast<double>(difference) / 1e6;
}

}  // namespace tesri::vantor

namespace {

using tesri::common::GilSafePythonObject;
using tesri::vantor::TimeSyncRef;
using zendel::server::ZendelHttpServer;

// Serves as HttpServerConfig's Python constructor. It always sets an empty certificate first, then
// fills cert, key and ca_root from the default server certificates when they are found. When none
// are found it only warns on stderr and keeps the empty certificate.
ZendelHttpServer::Config makeDefaultHttpServerConfig() {
  ZendelHttpServer::Config config;
  config.certificate = ZendelHttpServer::Certificate{};
  const zendel::sdk::StreamingSecurityOptions options{};
  if (const auto certs = zendel::sdk::getDefaultServerCerts(options)) {
    ZendelHttpServer::Certificate certificate;
    certificate.cert = certs->cert;
    certificate.key = certs->key;
    config.certificate = certificate;
    config.ca_root = certs->ca_root;
  } else {
    std::fputs("[WARNING] No streaming certificates found at default location. ", stderr);
    std::fputs("Set use_ssl=False for non-SSL mode, or manually configure certificates.\n", stderr);
  }
  return config;
}

void reportFactoryError(const char* prefix, const char* text) {
  std::cerr << prefix << text << std::endl;
}

// The per-connection handler factory: asks the Python handler for a stream
// data interface for each new device connection, on a server thread.
ZendelHttpServer::HandlerFactory makeConnectionHandler(std::shared_ptr<GilSafePythonObject> pyFactory,
                                                       std::shared_ptr<TimeSyncRef> timeSyncRef) {
  // Runs on a server thread once for each new device connection. The holder and the optional
  // TimeSyncRef are captured by value, so both outlive makeServer. Every failure yields a null
  // handler instead of an exception; forced unwinding is the only exception that passes through.
  return [pyFactory = std::move(pyFactory), timeSyncRef = std::move(timeSyncRef)](
             zendel::IZendelReturnPath& returnPath) -> std::shared_ptr<zendel::IZendelHandler> {
    // Recording happens before the Python call, so even a connection for which the factory returns
    // no handler becomes the latest one the reference reports.
    if (timeSyncRef) {
      timeSyncRef->record(returnPath);
    }
    std::shared_ptr<zendel::oss::IOssStreamDataInterface> streamData;
    try {
      // An engaged result is the text of a Python error raised in the body; it is reported, and
      // the connection gets no handler.
      const std::optional<std::string> pythonError = tesri::common::deliver([&] {
        // A reference of its own: the collector may drop the holder's
        // meanwhile, and from then on no connection gets a handler.
        const tesri::common::DeliveryReference factory(pyFactory->get());
        // A None factory leaves streamData null, so the connection gets no handler.
        if (factory.isNone()) return;
        // The factory is called with no arguments; a None result also leaves the connection
        // without a handler.
        const py::object result = tesri::common::callPython(factory.object().ptr(), nullptr, 0);
        if (!result.is_none()) {
          streamData = result.cast<std::shared_ptr<zendel::oss::IOssStreamDataInterface>>();
        }
      });
      if (pythonError) {
        reportFactoryError("[Python Error] pyFactory() failed: ", pythonError->c_str());
        return nullptr;
      }
    } catch (const abi::__forced_unwind&) {
      throw;
    } catch (const std::exception& error) {
      reportFactoryError("[C++ Error] Exception in factory: ", error.what());
      return nullptr;
    } catch (...) {
      std::cerr << "[Unknown Error] Exception in factory." << std::endl;
      return nullptr;
    }
    // The interface becomes the handler only if its dynamic type also derives from IZendelHandler;
    // otherwise, or when streamData is null, the result is nullptr.
    return std::dynamic_pointer_cast<zendel::IZendelHandler>(streamData);
  };
}

// Waits until the server has stopped serving and its threads have ended
// (a handler factory still running after stop() included). On the main
// thread the whole wait is made in slices, so that Ctrl-C interrupts it in
// every phase; elsewhere (a handler factory on one of the server's own
// threads, for one) the library's join decides alone.
void joinServer(ZendelHttpServer& server) {
  // Off the main thread the interpreter lock is dropped for one blocking join, so server threads
  // that need the lock can finish.
  if (!tesri::common::onMainThread()) {
    tesri::common::withoutLock([&server] { server.join(); });
    return;
  }
  // Each slice is one bounded joinFor made without the lock, and its result tells the waiter
  // whether the server has finished.
  tesri::common::waitWithoutLock([&server](std::chrono::milliseconds slice) { return server.joinFor(slice); });
}

// The configuration's address: text without NUL, which the socket layer
// would cut.
void setAddress(ZendelHttpServer::Config& config, const std::string& address) {
  // Checked before the assignment, so a rejected address leaves the previous one in place.
  if (address.find('\0') != std::string::npos) {
    throw py::value_error("address must not hold a NUL character");
  }
  config.address = address;
}

void setThreads(ZendelHttpServer::Config& config, std::int32_t threads) {
  // Zero or negative counts raise ValueError before the config changes; 0 gives "threads must be 1
  // or more, got 0".
  if (threads < 1) {
    throw py::value_error("threads must be 1 or more, got " + std::to_string(threads));
  }
  config.threads = threads;
}

std::shared_ptr<ZendelHttpServer> makeServer(const ZendelHttpServer::Config& config, const py::object& handler,
                                             std::shared_ptr<TimeSyncRef> timeSyncRef) {
  // Only its address matters: it is the key of the factory's slot among the server's Python
  // references, the same key for every server.
  static const char kFactorySlot = 0;
  // The holder is shared by the factory lambda and the reference slot, so the collector can drop
  // the Python handler while the server keeps running.
  auto holder = std::make_shared<GilSafePythonObject>(handler);
  auto server = std::make_shared<ZendelHttpServer>(config, makeConnectionHandler(holder, std::move(timeSyncRef)));
  auto owned = tesri::common::lockReleasingOwner(std::move(server), tesri::common::Owners::Python);
  // The server's Python owner shows the factory to the cycle collector.
  tesri::common::pythonReferencesOf(owned).put(&kFactorySlot, std::move(holder));
  // An empty text means the server started; otherwise the Python constructor raises RuntimeError
  // with the reason appended.
  const std::string error = owned->startupError();
  if (!error.empty()) {
    throw std::runtime_error("HTTP streaming server could not start: " + error);
  }
  // Only servers that started are tracked, and only weakly, so tracking never keeps a server
  // alive.
  tesri::common::liveObjects<ZendelHttpServer>().track(owned);
  return owned;
}

// Builds new Python dicts from the connection list as it is at the time of the call; later
// connects and disconnects do not change the returned list.
py::list connectionsOf(const ZendelHttpServer& server) {
  py::list out;
  for (const auto& connection : server.connections()) {
    py::dict entry;
    entry["device_serial"] = py::str(connection.device_serial);
    entry["connection_id"] = py::str(connection.connection_id);
    entry["client_ip"] = py::str(connection.client_ip);
    out.append(entry);
  }
  return out;
}

constexpr const char* kConnectionsDoc =
    "Snapshot of currently active device connections.\n"
    "Returns a list of dicts, each with keys: device_serial, connection_id, client_ip.\n"
    "Use this to detect connect/reconnect/disconnect events by polling.\n"
    "A new connection_id for the same device_serial indicates a reconnect.";

}  // namespace

// The return path and handler interfaces are bound without constructors, so Python can hold and
// pass their shared pointers but cannot create them.
void exportHttpServer(py::module_& m) {
  py::class_<zendel::IZendelReturnPath, std::shared_ptr<zendel::IZendelReturnPath>>(m, "ITesriGen2ReturnPath");
  py::class_<zendel::IZendelHandler, std::shared_ptr<zendel::IZendelHandler>>(m, "ITesriGen2Handler");

  // Held by shared_ptr, so one instance can be passed as time_sync_ref to several servers and kept
  // by each server's factory.
  py::class_<TimeSyncRef, std::shared_ptr<TimeSyncRef>>(m, "TimeSyncRef")
      .def(py::init<>())
      .def("is_connected", &TimeSyncRef::isConnected)
      .def("is_valid", &TimeSyncRef::isValid)
      .def("remote_timestamp_ns_from_local", &TimeSyncRef::remoteTimestampNsFromLocal)
      .def("compute_latency_ms", &TimeSyncRef::computeLatencyMs, py::arg("capture_timestamp_ns"));

  using Certificate = ZendelHttpServer::Certificate;
  py::class_<Certificate>(m, "Certificate")
      .def(py::init<>())
      .def_readwrite("cert", &Certificate::cert)
      .def_readwrite("key", &Certificate::key)
      .def_readwrite("key_password", &Certificate::key_password);

  using Config = ZendelHttpServer::Config;
  // address and threads go through the checking setters above, and port goes through the shared
  // port_property helpers.
  record_fields::fields(py::class_<Config>(m, "HttpServerConfig"))
      .def(py::init(&makeDefaultHttpServerConfig))
      .def_property("address", [](const Config& config) { return config.address; }, &setAddress)
      .def_property("port", tesri::vantor::portGetter(&Config::port), tesri::vantor::portSetter(&Config::port))
      .def_readwrite("use_ssl", &Config::use_ssl)
      .def_readwrite("mdns_hostname", &Config::mdns_hostname)
      .optionalView("certificate", &Config::certificate)
      .def_readwrite("ca_root", &Config::ca_root)
      .def_property("threads", [](const Config& config) { return config.threads; }, &setThreads)
      .def_readwrite("idle_timeout_sec", &Config::idle_timeout_sec);

  // time_sync_ref defaults to None, which arrives as an empty shared_ptr, so the factory skips
  // recording. stop runs with the interpreter lock released, and join goes through joinServer.
  py::class_<ZendelHttpServer, std::shared_ptr<ZendelHttpServer>>(m, "TesriGen2HttpServer",
                                                                  tesri::common::collectableOwner<ZendelHttpServer>())
      .def(py::init(&makeServer), py::arg("config"), py::arg("handler"), py::arg("time_sync_ref") = py::none())
      .def("stop", tesri::common::releasingLock(&ZendelHttpServer::stop))
      .def("join", &joinServer)
      .def("connections", &connectionsOf, kConnectionsDoc);
}

// Each server still alive is stopped before it is joined, so the join waits only for a server that
// has already been told to stop serving.
void stopLiveHttpServers() {
  tesri::common::liveObjects<ZendelHttpServer>().stopAll([](ZendelHttpServer& server) {
    server.stop();
    server.join();
  });
}
