#pragma once

// Batches of wrist-band (Tendrel) samples and the band's stream configuration.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkin::tools::data_provider {

struct TendrelEmgSample {
  std::int64_t wristband_timestamp_ns = 0;
  // Absent when the band could not map the sample to device time.
  std::optional<std::int64_t> device_timestamp_ns;
  // One ADC reading per EMG channel.
  std::vector<std::uint16_t> channel_values;
};

struct TendrelAccelSample {
  std::int64_t wristband_timestamp_ns = 0;
  std::optional<std::int64_t> device_timestamp_ns;
  std::array<float, 3> accel_msec2{};  // x, y, z in m/s^2
};

struct TendrelGyroSample {
  std::int64_t wristband_timestamp_ns = 0;
  std::optional<std::int64_t> device_timestamp_ns;
  std::array<float, 3> gyro_radsec{};  // x, y, z in rad/s
};

struct TendrelBatch {
  std::int64_t arrival_timestamp_ns = 0;
  std::uint32_t batch_sequence_number = 0;
  std::uint32_t emg_channel_count = 0;
  std::uint32_t emg_bits_per_adc_reading = 0;
  std::vector<TendrelEmgSample> emg;
  std::vector<TendrelAccelSample> accel;
  std::vector<TendrelGyroSample> gyro;
};

// `emg_calibration_params_json` is one JSON object; both calibrations of
// the band are read from it (every key is optional):
//
//   {
//     "emg": {"gains": [float per channel], "offsets": [float per channel]},
//     "imu": {"accel_scale": [x, y, z], "accel_bias_msec2": [x, y, z],
//             "gyro_scale": [x, y, z], "gyro_bias_radsec": [x, y, z]}
//   }
//
// Missing keys mean unit gains and scales and zero offsets and biases.
struct TendrelBatchConfiguration {
  std::uint32_t stream_id = 0;
  std::string sensor_model;
  std::uint64_t device_id = 0;
  std::string emg_calibration_params_json;
};

}  // namespace velkin::tools::data_provider
