// StreamDataInterface: registration of one Python callable per stream, queue
// sizes, the device serial, and clear_callbacks.

#include "streams/stream_data_interface_bindings.h"

#include <memory>
#include <utility>

#include "registration.h"
#include "streams/adaptors.h"
#include "tesri/common/collectable.h"
#include "tesri/common/library_thread_lock.h"
#include "tesri/common/lock_release.h"
#include "tesri/common/python_holders.h"
#include "zendel/oss/delivery_hooks.h"

namespace py = pybind11;

namespace tesri::vantor {

namespace {

using Interface = zendel::oss::IOssStreamDataInterface;
using InterfacePtr = std::shared_ptr<Interface>;

// register_* methods: bind the callable with the stream's adaptor and hand the
// function object to the stream's library operation. The interface's Python
// owner keeps the callable's holder in the stream's slot of its set
// (collectable.h): the library replaced that stream's callable.
template <typename Callback>
using BindFunction = Callback (*)(const py::object&, const DeviceIdProvider&, MadeHolder);

// Makes the Python method for one register_* name. The key is a fresh one-byte allocation on each
// call of registration, so every method gets a distinct slot address. This holds even when two
// methods share a Callback type and bind function, as register_rgb_callback and
// register_slam_callback do. Calling the same method again puts a new holder under the same key.
template <typename Callback>
auto registration(BindFunction<Callback> bind, void (Interface::*slot)(Callback)) {
  // The address naming the stream's slot in the set: one per method.
  auto key = std::make_shared<const char>('\0');
  // The key is moved into the closure, so its address stays valid for as long as pybind11 keeps
  // the method object.
  return [bind, slot, key = std::move(key)](const InterfacePtr& self, const py::object& callable) {
    // The provider is built from self before binding and passed to bind together with the
    // callable.
    const DeviceIdProvider provider = makeDeviceIdProvider(self);
    // bind receives this holder's address and fills it in; the set stores whatever bind left
    // there.
    std::shared_ptr<tesri::common::PythonReferences> holder;
    ((*self).*slot)(bind(callable, provider, &holder));
    tesri::common::pythonReferencesOf(self).put(key.get(), std::move(holder));
  };
}

// clear_callbacks: the library drops every function object and stops its
// processor threads (without the lock: a callback may be running), and then
// the set lets go of the callables' holders.
void clearCallbacks(const InterfacePtr& self) {
  // The library call runs without the interpreter lock. dropAll runs only after it returns, so no
  // callable's holder is released while the library may still call into it.
  tesri::common::withoutLock([&self] { self->clearCallbacks(); });
  tesri::common::pythonReferencesOf(self).dropAll();
}

}  // namespace

}  // namespace tesri::vantor

// Installs the delivery run hooks process-wide before the class is defined. The methods are then
// added in the order Python lists them.
void exportStreamDataInterface(py::module_& m) {
  using namespace tesri::vantor;
  namespace oss = zendel::oss;

  // Processor threads take the interpreter lock once per run of records
  // rather than once per record; the adaptors' own lock scopes nest inside.
  zendel::oss::setDeliveryRunHooks({&tesri::common::beginDeliveryRun, &tesri::common::endDeliveryRun});

  // collectableOwner<Interface>() is passed as an extra class_ argument, so it applies before any
  // method is defined.
  StreamDataInterfaceClass cls(m, "StreamDataInterface", tesri::common::collectableOwner<Interface>());
  // The constructor is a py::init factory. The interface from Interface::create is wrapped by
  // lockReleasingOwner, marked Owners::Python, and that wrapper becomes the holder pybind11
  // stores.
  cls.def(py::init([](bool /*enable_image_decoding*/) {
            return tesri::common::lockReleasingOwner(Interface::create(false), tesri::common::Owners::Python);
          }),
          py::arg("enable_image_decoding"));
  // record_to_brell goes in here, between the constructor and device_serial, to keep the class's
  // member order.
  defRecordToBrell(cls);
  // The serial is turned into a std::string before returning, so pybind11 builds the str from an
  // owned copy.
  cls.def("device_serial", [](const Interface& self) { return std::string(self.deviceSerial()); });
  cls.def("register_raw_message_callback",
          registration<oss::RawMessageCallback>(&bindPythonCallback<oss::RawMessageCallback>,
                                                &Interface::registerRawMessageCallback));
  // register_imu_callback and register_magnetometer_callback share MotionCallback and
  // bindPythonMotionCallable but call different slots. They get separate keys because registration
  // runs once per def.
  cls.def("register_imu_callback", registration<oss::MotionCallback>(&bindPythonMotionCallable,
                                                                      &Interface::registerImuCallback));
  cls.def("register_imu_batch_callback",
          registration<oss::MotionBatchCallback>(&bindPythonMotionBatchCallable,
                                                 &Interface::registerImuBatchCallback));
  cls.def("register_eye_gaze_callback",
          registration<oss::EyeGazeCallback>(&bindPythonEyeGazeCallback, &Interface::registerEyeGazeCallback));
  cls.def("register_hand_pose_callback",
          registration<oss::HandPoseCallback>(&bindPythonHandPoseCallback, &Interface::registerHandPoseCallback));
  cls.def("register_time_domain_mapping_callback",
          registration<oss::TimeDomainMappingCallback>(&bindPythonCallback<oss::TimeDomainMappingCallback>,
                                                       &Interface::registerTimeDomainMappingCallback));
  cls.def("register_audio_callback",
          registration<oss::AudioCallback>(&bindPythonAudioCallable, &Interface::registerAudioCallback));
  // rgb, slam and et share one bind function. Each has its own key, so registering one stream's
  // callable leaves the other streams' holders in place.
  cls.def("register_rgb_callback",
          registration<oss::ImageCallback>(&bindPythonImageCallable, &Interface::registerRgbCallback));
  cls.def("register_slam_callback",
          registration<oss::ImageCallback>(&bindPythonImageCallable, &Interface::registerSlamCallback));
  cls.def("register_et_callback",
          registration<oss::ImageCallback>(&bindPythonImageCallable, &Interface::registerEtCallback));
  cls.def("register_barometer_callback", registration<oss::BarometerCallback>(
                                             &bindPythonBarometerCallable, &Interface::registerBarometerCallback));
  cls.def("register_magnetometer_callback",
          registration<oss::MotionCallback>(&bindPythonMotionCallable, &Interface::registerMagnetometerCallback));
  // GPS and phone location share GpsCallback and its bind function but fill different library
  // slots and different keys.
  cls.def("register_gps_callback",
          registration<oss::GpsCallback>(&bindPythonGpsCallback, &Interface::registerGpsCallback));
  cls.def("register_phone_location_callback",
          registration<oss::GpsCallback>(&bindPythonGpsCallback, &Interface::registerPhoneLocationCallback));
  cls.def("register_ppg_callback",
          registration<oss::PpgCallback>(&bindPythonPpgCallback, &Interface::registerPpgCallback));
  cls.def("register_tendrel_batch_callback",
          registration<oss::TendrelBatchCallback>(&bindPythonTendrelBatchCallback,
                                                  &Interface::registerTendrelBatchCallback));
  cls.def("register_bluetooth_beacon_callback",
          registration<oss::BluetoothBeaconCallback>(&bindPythonBluetoothBeaconCallback,
                                                     &Interface::registerBluetoothBeaconCallback));
  cls.def("register_wifi_beacon_callback",
          registration<oss::WifiBeaconCallback>(&bindPythonWifiBeaconCallback, &Interface::registerWifiBeaconCallback));
  cls.def("register_vio_callback", registration<oss::VioCallback>(&bindPythonVioCallback, &Interface::registerVioCallback));
  cls.def("register_vio_high_frequency_callback",
          registration<oss::VioHighFreqCallback>(&bindPythonVioHighFreqCallback,
                                                 &Interface::registerVioHighFreqCallback));
  cls.def("register_device_calib_callback",
          registration<oss::DeviceCalibrationCallback>(&bindPythonDeviceCalibCallback,
                                                       &Interface::registerDeviceCalibrationCallback));
  // No lock release is set on the binding itself; clearCallbacks releases the lock only around the
  // library call.
  cls.def("clear_callbacks", &clearCallbacks,
          "Clear all Python callbacks and stop processor threads");
  // The queue setters are bound directly to the interface's methods. They run with the interpreter
  // lock held and take the size as pybind11 converts it to the method's parameter type.
  cls.def("set_rgb_queue_size", &Interface::setRgbQueueSize, py::arg("size"));
  cls.def("set_slam_queue_size", &Interface::setSlamQueueSize, py::arg("size"));
  cls.def("set_et_queue_size", &Interface::setEtQueueSize, py::arg("size"));
  cls.def("set_imu_queue_size", &Interface::setImuQueueSize, py::arg("size"));
  cls.def("set_imu_batch_queue_size", &Interface::setImuBatchQueueSize, py::arg("size"));
  cls.def("set_vio_high_freq_queue_size", &Interface::setVioHighFreqQueueSize, py::arg("size"));
  cls.def("set_vio_high_freq_batch_queue_size", &Interface::setVioHighFreqBatchQueueSize, py::arg("size"));
  cls.def("set_eye_gaze_queue_size", &Interface::setEyeGazeQueueSize, py::arg("size"));
  cls.def("set_hand_pose_queue_size", &Interface::setHandPoseQueueSize, py::arg("size"));
  cls.def("set_vio_queue_size", &Interface::setVioQueueSize, py::arg("size"));
  // The getters are bound the same way, each returning the library's current value for its queue.
  cls.def("get_rgb_queue_size", &Interface::getRgbQueueSize);
  cls.def("get_slam_queue_size", &Interface::getSlamQueueSize);
  cls.def("get_et_queue_size", &Interface::getEtQueueSize);
  cls.def("get_imu_queue_size", &Interface::getImuQueueSize);
  cls.def("get_imu_batch_queue_size", &Interface::getImuBatchQueueSize);
  cls.def("get_vio_high_freq_queue_size", &Interface::getVioHighFreqQueueSize);
  cls.def("get_vio_high_freq_batch_queue_size", &Interface::getVioHighFreqBatchQueueSize);
  cls.def("get_eye_gaze_queue_size", &Interface::getEyeGazeQueueSize);
  cls.def("get_hand_pose_queue_size", &Interface::getHandPoseQueueSize);
  cls.def("get_vio_queue_size", &Interface::getVioQueueSize);
}
