#pragma once

// The simulated WebRTC signalling: rooms in which a streaming device and
// WebRTC clients meet. A device that starts streaming with a WebRTC
// configuration joins its room; a client that starts with the same room name
// (and password) is linked to it and receives the device's messages; data and
// audio the client sends reach the device.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zendel/message.h"

namespace vandra::transports {

// What a linked client receives.
class RoomListener {
 public:
  virtual ~RoomListener() = default;
  // One device message; called with the rooms' lock held, so it must not
  // call back into the rooms.
  virtual void onDeviceMessage(const zendel::SharedMessage& message) = 0;
  // The device left the room (or the client was unlinked by it).
  virtual void onDeviceLeft() = 0;
};

// A device's membership; leaving the room when destroyed.
class RoomDeviceMembership {
 public:
  virtual ~RoomDeviceMembership() = default;
  // Hands one device message to every linked client.
  virtual void publish(const zendel::SharedMessage& message) = 0;
};

// A client's membership; leaving the room when destroyed.
class RoomClientMembership {
 public:
  virtual ~RoomClientMembership() = default;
  virtual bool linked() const = 0;
  // Data and audio towards the device; false when no device is linked.
  virtual bool sendData(const std::vector<std::uint8_t>& data) = 0;
  virtual bool sendAudio(const std::vector<float>& pcm, std::uint32_t sampleRate, std::uint8_t channels) = 0;
};

// What the simulator control reads back about a room.
struct RoomState {
  std::string room;
  std::string deviceSerial;  // empty when no device is in the room
  std::size_t clients = 0;
  std::size_t linkedClients = 0;
  std::uint64_t messagesPublished = 0;
  std::uint64_t dataMessagesReceived = 0;
  std::uint64_t dataBytesReceived = 0;
  std::vector<std::uint8_t> lastData;
  std::uint64_t audioSamplesReceived = 0;
  std::uint32_t lastAudioSampleRate = 0;
  std::uint8_t lastAudioChannels = 0;
};

std::unique_ptr<RoomDeviceMembership> joinRoomAsDevice(const std::string& room, const std::string& password,
                                                       const std::string& serial);
// The listener must outlive the membership (the client destroys the
// membership before the listener).
std::unique_ptr<RoomClientMembership> joinRoomAsClient(const std::string& room, const std::string& password,
                                                       RoomListener* listener);
std::vector<RoomState> roomStates();

}  // namespace vandra::transports
