#pragma once

// Decoding single device messages on request. Every operation returns an
// empty optional when the message is of another kind, its payload is empty or
// fails verification; it never throws for bad input.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <velkin/tools/data_provider.h>
#include <velkin/tools/mps.h>

#include "zendel/message.h"

namespace zendel::oss {

class IFlatbufferOssConverter {
 public:
  virtual ~IFlatbufferOssConverter();

  // The device calibration (JSON text) that later conversions may refer to.
  virtual void setCalibration(const std::string& calibrationJson) = 0;

  virtual std::optional<std::pair<velkin::tools::data_provider::ImageData,
                                  velkin::tools::data_provider::ImageDataRecord>>
  toImageDataAndRecord(zendel::SharedMessage message) = 0;
  virtual std::optional<std::pair<velkin::tools::data_provider::AudioData,
                                  velkin::tools::data_provider::AudioDataRecord>>
  toAudio(const zendel::SharedMessage& message) = 0;
  virtual std::optional<velkin::tools::data_provider::BarometerData> toBarometer(
      const zendel::SharedMessage& message) = 0;
  virtual std::optional<std::vector<velkin::tools::data_provider::BluetoothBeaconData>> toBluetoothBeacon(
      const zendel::SharedMessage& message) = 0;
  virtual std::optional<velkin::tools::mps::EyeGaze> toEyeGaze(const zendel::SharedMessage& message) = 0;
  virtual std::optional<velkin::tools::data_provider::GpsData> toGnss(const zendel::SharedMessage& message) = 0;
  virtual std::optional<velkin::tools::mps::HandTrackingResult> toHandPose(
      const zendel::SharedMessage& message) = 0;
  virtual std::optional<std::vector<velkin::tools::data_provider::MotionData>> toImu(
      const zendel::SharedMessage& message) = 0;
  virtual std::optional<std::vector<velkin::tools::data_provider::MotionData>> toMagnetometer(
      const zendel::SharedMessage& message) = 0;
  virtual std::optional<velkin::tools::data_provider::GpsData> toPhoneLocation(
      const zendel::SharedMessage& message) = 0;
  virtual std::optional<velkin::tools::data_provider::PpgData> toPpg(const zendel::SharedMessage& message) = 0;
  virtual std::optional<velkin::tools::data_provider::FrontendOutput> toVioResult(
      const zendel::SharedMessage& message) = 0;
  virtual std::optional<std::vector<velkin::tools::mps::OpenLoopTrajectoryPose>> toVioHighFreqPose(
      const zendel::SharedMessage& message) = 0;
  virtual std::optional<std::vector<velkin::tools::data_provider::WifiBeaconData>> toWifiBeacon(
      const zendel::SharedMessage& message) = 0;

  // `enableImageDecoding` is accepted for compatibility; images are returned
  // as the device encoded them.
  static std::shared_ptr<IFlatbufferOssConverter> create(bool enableImageDecoding);
};

}  // namespace zendel::oss
