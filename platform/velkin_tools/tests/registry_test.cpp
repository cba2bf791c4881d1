// The compiled part registers the library's AudioDataRecord in the binding
// registry that every module of the process shares: a module that casts the
// native record (as the first-generation observer does) gets an instance of
// the package's class, and that instance casts back to the native record.

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>
#include <pybind11/embed.h>
#include <pybind11/stl.h>

#include <velkin/tools/data_provider/audio_data.h>

namespace py = pybind11;
using velkin::tools::data_provider::AudioDataRecord;

namespace {

TEST(Registry, AudioDataRecordConvertsBothWays) {
  const py::module_ sensorData = py::module_::import("velkin_tools.core.sensor_data");

  AudioDataRecord record;
  record.capture_timestamps_ns = {10, -20, 30};
  record.audio_muted = 1;
  const py::object converted = py::cast(record);

  EXPECT_TRUE(py::isinstance(converted, sensorData.attr("AudioDataRecord")));
  EXPECT_EQ(converted.attr("capture_timestamps_ns").cast<std::vector<std::int64_t>>(),
            record.capture_timestamps_ns);
  const py::object muted = converted.attr("audio_muted");
  EXPECT_TRUE(py::isinstance<py::int_>(muted) && !py::isinstance<py::bool_>(muted));
  EXPECT_EQ(muted.cast<int>(), 1);

  converted.attr("audio_muted") = 0;
  const auto back = converted.cast<AudioDataRecord>();
  EXPECT_EQ(back.audio_muted, 0);
  EXPECT_EQ(back.capture_timestamps_ns, record.capture_timestamps_ns);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const py::scoped_interpreter interpreter;
  py::module_::import("sys").attr("path").attr("insert")(0, VELKIN_PYTHON_TREE);
  // Importing data_provider is what registers the records, as the SDK modules do.
  py::module_::import("velkin_tools.core.data_provider");
  return RUN_ALL_TESTS();
}
