/*
 * Keeps a process-wide set of named rooms behind one mutex, each room with at most one device and
 * any number of clients. Joining as a device or a client returns a membership whose destructor
 * undoes the join. A client is linked only while the room has a device and the client's password
 * equals the device's. Linked clients receive each published message, and a newly linked client
 * first gets the latest calibration. Listener callbacks run with the mutex held, so a listener
 * must not call back into these rooms. Rooms are created on first mention and never erased.
 */
#include "transports/webrtc_rooms.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

namespace vandra::transports {
namespace {

// publish() keeps any message whose id equals this code as the room's calibration.
constexpr std::uint16_t kCalibrationType = zendel::toCode(zendel::MessageType::FACTORY_CALIBRATION);

// Owned by its ClientMembership. The room holds only a raw pointer, which the membership's
// destructor removes.
struct ClientEntry {
  RoomListener* listener;
  std::string password;
  bool linked = false;
};

// password is the current device's, set when it joins, and clients compare theirs against it.
struct Room {
  bool hasDevice = false;
  // The device's calibration, handed first to every client that links later.
  std::optional<zendel::SharedMessage> calibration;
  std::string password;
  RoomState state;
  std::vector<ClientEntry*> clients;
};

struct Rooms {
  std::mutex mutex;
  std::map<std::string, Room> rooms;
};

Rooms& rooms() {
  // Never destroyed: streaming threads may still use it while the process exits.
  static auto* const instance = new Rooms();
  return *instance;
}

// Links the clients whose password matches the device's; with the lock held.
void linkClients(Room& room) {
  for (ClientEntry* client : room.clients) {
    const bool wasLinked = client->linked;
    client->linked = room.hasDevice && client->password == room.password;
    if (client->linked && !wasLinked && room.calibration) {
      client->listener->onDeviceMessage(*room.calibration);
    }
  }
}

// Recomputed after every change to the client list or the links.
void refreshCounts(Room& room) {
  room.state.clients = room.clients.size();
  room.state.linkedClients = static_cast<std::size_t>(
      std::count_if(room.clients.begin(), room.clients.end(), [](const ClientEntry* c) { return c->linked; }));
}

class DeviceMembership final : public RoomDeviceMembership {
 public:
  explicit DeviceMembership(std::string room) : room_(std::move(room)) {}

  // The room stays in the map. Its device, calibration and serial are cleared, and each linked
  // client is unlinked and told once that the device left. The old password stays but links
  // nothing without a device.
  ~DeviceMembership() override {
    auto& r = rooms();
    const std::lock_guard<std::mutex> lock(r.mutex);
    Room& room = r.rooms[room_];
    room.hasDevice = false;
    room.calibration.reset();
    room.state.deviceSerial.clear();
    for (ClientEntry* client : room.clients) {
      if (client->linked) {
        client->linked = false;
        client->listener->onDeviceLeft();
      }
    }
    refreshCounts(room);
  }

  // Every message is counted, even when no client is linked. A calibration message replaces the
  // stored one before delivery, so clients that link later get the newest.
  void publish(const zendel::SharedMessage& message) override {
    auto& r = rooms();
    const std::lock_guard<std::mutex> lock(r.mutex);
    Room& room = r.rooms[room_];
    ++room.state.messagesPublished;
    if (message.id == kCalibrationType) {
      room.calibration = message;
    }
    for (ClientEntry* client : room.clients) {
      if (client->linked) {
        client->listener->onDeviceMessage(message);
      }
    }
  }

 private:
  std::string room_;
};

class ClientMembership final : public RoomClientMembership {
 public:
  ClientMembership(std::string room, std::unique_ptr<ClientEntry> entry)
      : room_(std::move(room)), entry_(std::move(entry)) {}

  // Removes the entry so no further callback reaches its listener; the device is not told.
  ~ClientMembership() override {
    auto& r = rooms();
    const std::lock_guard<std::mutex> lock(r.mutex);
    Room& room = r.rooms[room_];
    room.clients.erase(std::remove(room.clients.begin(), room.clients.end(), entry_.get()), room.clients.end());
    refreshCounts(room);
  }

  bool linked() const override {
    auto& r = rooms();
    const std::lock_guard<std::mutex> lock(r.mutex);
    return entry_->linked;
  }

  // Records only statistics and the last payload in the room's state. Returns false when not
  // linked, and then nothing is recorded.
  bool sendData(const std::vector<std::uint8_t>& data) override {
    auto& r = rooms();
    const std::lock_guard<std::mutex> lock(r.mutex);
    if (!entry_->linked) {
      return false;
    }
    RoomState& state = r.rooms[room_].state;
    ++state.dataMessagesReceived;
    state.dataBytesReceived += data.size();
    state.lastData = data;
    return true;
  }

  bool sendAudio(const std::vector<float>& pcm, std::uint32_t sampleRate, std::uint8_t channels) override {
    auto& r = rooms();
    const std::lock_guard<std::mutex> lock(r.mutex);
    if (!entry_->linked) {
      return false;
    }
    RoomState& state = r.rooms[room_].state;
    state.audioSamplesReceived += pcm.size();
    state.lastAudioSampleRate = sampleRate;
    state.lastAudioChannels = channels;
    return true;
  }

 private:
  std::string room_;
  std::unique_ptr<ClientEntry> entry_;
};

}  // namespace

// Returns nullptr while the room has a device. Otherwise the device's password becomes the room's,
// and clients already waiting with that password link now, receiving nothing until the device
// publishes.
std::unique_ptr<RoomDeviceMembership> joinRoomAsDevice(const std::string& roomName, const std::string& password,
                                                       const std::string& serial) {
  auto& r = rooms();
  const std::lock_guard<std::mutex> lock(r.mutex);
  Room& room = r.rooms[roomName];
  if (room.hasDevice) {
    return nullptr;
  }
  room.hasDevice = true;
  room.password = password;
  room.state.room = roomName;
  room.state.deviceSerial = serial;
  linkClients(room);
  refreshCounts(room);
  return std::make_unique<DeviceMembership>(roomName);
}

// The entry is allocated before the lock is taken. If a device is present and the password
// matches, the client links during this call and may receive the stored calibration before it
// returns.
std::unique_ptr<RoomClientMembership> joinRoomAsClient(const std::string& roomName, const std::string& password,
                                                       RoomListener* listener) {
  auto entry = std::make_unique<ClientEntry>(ClientEntry{listener, password, false});
  auto& r = rooms();
  const std::lock_guard<std::mutex> lock(r.mutex);
  Room& room = r.rooms[roomName];
  room.state.room = roomName;
  room.clients.push_back(entry.get());
  linkClients(room);
  refreshCounts(room);
  return std::make_unique<ClientMembership>(roomName, std::move(entry));
}

// Rooms created only by a lookup, with no device, no client and nothing published, are left out.
std::vector<RoomState> roomStates() {
  auto& r = rooms();
  const std::lock_guard<std::mutex> lock(r.mutex);
  std::vector<RoomState> out;
  for (const auto& entry : r.rooms) {
    if (entry.second.hasDevice || !entry.second.clients.empty() || entry.second.state.messagesPublished > 0) {
      out.push_back(entry.second.state);
    }
  }
  return out;
}

}  // namespace vandra::transports
