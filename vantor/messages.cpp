// Device messages: message-type codes, payload buffers and messages.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "registration.h"
#include "zendel/message.h"

namespace py = pybind11;

namespace {

// Exposes a shared buffer's bytes through the buffer protocol; a memoryview
// made from it keeps the buffer alive.
struct BufferExporter {
  // The shared pointer keeps the bytes alive as long as the exporter exists, and therefore as long
  // as any memoryview made from it.
  std::shared_ptr<zendel::IBuffer> buffer;
};

void exportBufferExporter() {
  // Registered once per interpreter inside a private module object, so the
  // class is not a name of tesri.vantor. Like every registered class it lives
  // as long as the interpreter: its reference is kept on purpose.
  py::module_ types = py::module_::import("types");
  py::object scope = types.attr("ModuleType")("tesri.vantor._buffers");
  py::class_<BufferExporter> cls(scope, "BufferExporter", py::buffer_protocol());
  cls
      .def_buffer([](BufferExporter& exporter) {
        const zendel::ByteView view = exporter.buffer->view();
        // Describes the bytes as a one-dimensional array of unsigned bytes with stride 1, marked
        // writable. The memoryview therefore spans view.size items starting at view.data.
        return py::buffer_info(const_cast<std::uint8_t*>(view.data), 1, py::format_descriptor<std::uint8_t>::format(),
                               1, {static_cast<py::ssize_t>(view.size)}, {static_cast<py::ssize_t>(1)},
                               /*readonly=*/false);
      });
  cls.inc_ref();
}

// Only the first byte is returned, as an int. An empty buffer or a null data pointer gives None.
py::object bufferFirstByte(const zendel::IBuffer& buffer) {
  const zendel::ByteView view = buffer.view();
  if (view.data == nullptr || view.size == 0) return py::none();
  return py::int_(view.data[0]);
}

// An empty buffer gives None rather than an empty memoryview. Otherwise the buffer is wrapped in a
// BufferExporter, PyMemoryView_FromObject requests its buffer, and reinterpret_steal adopts the
// new reference.
py::object bufferMemoryView(const std::shared_ptr<zendel::IBuffer>& buffer) {
  const zendel::ByteView view = buffer->view();
  if (view.data == nullptr || view.size == 0) return py::none();
  py::object exporter = py::cast(BufferExporter{buffer});
  return py::reinterpret_steal<py::object>(PyMemoryView_FromObject(exporter.ptr()));
}

// The search is linear and the first matching entry wins. An unlisted code gives a fixed name, not
// an error.
std::string messageTypeName(std::uint16_t code) {
  for (const auto& entry : zendel::kMessageTypeNames) {
    if (zendel::toCode(entry.type) == code) return entry.name;
  }
  return "UNKNOWN_MESSAGE_TYPE";
}

// Reverse lookup by exact, case-sensitive name. An unknown name gives None.
py::object messageTypeCode(const std::string& name) {
  for (const auto& entry : zendel::kMessageTypeNames) {
    if (name == entry.name) return py::int_(zendel::toCode(entry.type));
  }
  return py::none();
}

void exportMessageType(py::module_& m) {
  py::class_<zendel::sdk::MessageTypeConstants> cls(m, "MessageType");
  // Each table entry becomes an integer class attribute, so MessageType attributes agree with
  // to_string and from_string.
  for (const auto& entry : zendel::kMessageTypeNames) cls.attr(entry.name) = py::int_(zendel::toCode(entry.type));
  cls.def_static("to_string", &messageTypeName);
  cls.def_static("from_string", &messageTypeCode);
}

void exportBuffer(py::module_& m) {
  // The exporter class is registered first, because as_memoryview casts to it.
  exportBufferExporter();
  py::class_<zendel::IBuffer, std::shared_ptr<zendel::IBuffer>>(m, "IBuffer")
      .def("data", &bufferFirstByte)
      .def("as_memoryview", &bufferMemoryView);
}

void exportSharedMessage(py::module_& m) {
  py::class_<zendel::SharedMessage>(m, "SharedMessage")
      .def(py::init([](std::uint16_t id, std::vector<std::uint8_t> payload, std::int64_t timestampNs) {
             return zendel::SharedMessage(id, std::move(payload), timestampNs);
           }),
           py::arg("id"), py::arg("payload"), py::arg("timestampNs") = 0)
      .def("size",
           [](const zendel::SharedMessage& message) -> std::uint32_t {
             // A null payload reports 0. The byte count is narrowed to 32 bits.
             return message.payload ? static_cast<std::uint32_t>(message.payload->view().size) : 0U;
           })
      .def_readonly("id", &zendel::SharedMessage::id)
      .def_property_readonly("payload",
                             [](const zendel::SharedMessage& message) { return message.payload; })
      .def("arrival_timestamp_ns",
           [](const zendel::SharedMessage& message) -> std::int64_t {
             // A missing arrival timestamp is reported as -1.
             return message.arrivalTimestampNs.value_or(-1);
           })
      .def("timestamp", [](const zendel::SharedMessage& message) { return message.timestampNs; });
}

}  // namespace

void exportMessageTypes(py::module_& m) {
  exportMessageType(m);
  exportBuffer(m);
  exportSharedMessage(m);
}
