#pragma once
// The simulated bus behind the hardware layer. Tests, benchmarks and the example attach
// devices here; the library never includes this header and reaches the devices only
// through the interfaces of orvane/hal (discovery, Interface, RegisterController,
// EventStream, CtrlFrame).
//
// Every call is thread-safe. reset() between tests.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvane/base/Types.h"
#include "orvane/hal/CameraDescription.h"
#include "orvane/hal/EventStream.h"
#include "orvane/hal/RegisterInfo.h"

namespace orvane::sim {

enum class DeviceKind { UsbCamera, EthCamera, UsbFusionCamera };

// One entry of a device's ordered register log. Accesses the device refuses (unplugged,
// failing control transfers) leave no entry.
struct RegisterAccess {
    enum Kind { Write, MaskedWrite, Wait, FieldWrite, Read, ControlWrite, ControlRead };
    Kind kind;
    uint32_t address = 0;
    // Value written or read; field writes and field reads: the field's value; control
    // transfers: the blob's first four bytes as a little-endian word (zero-padded).
    uint32_t value = 0;
    uint32_t mask = 0;    // masked writes; field writes and reads: the field's mask within the register
    uint32_t delayUs = 0; // waits
    std::string registerName;  // without the controller prefix, when known (never for waits)
    std::string fieldName;     // field writes and reads
};

// One control frame as the device received it.
struct ControlFrameRecord {
    uint32_t command;
    std::vector<uint32_t> payloadWords;  // the frame's payload as little-endian words
};

// What the device answers to a control-frame command.
struct ControlReply {
    enum Kind { Bytes, Fail, Empty };
    Kind kind = Empty;
    std::vector<uint8_t> bytes;  // the reply payload for Bytes
    static ControlReply withBytes(std::vector<uint8_t> b) { return {Bytes, std::move(b)}; }
    // The text's bytes, NUL-padded to `padTo` bytes when shorter.
    static ControlReply withText(const std::string& text, size_t padTo = 0);
    static ControlReply failed() { return {Fail, {}}; }
    static ControlReply empty() { return {Empty, {}}; }
};

// One ethCameraForceIP request as the Ethernet device received it.
struct ForceIpRecord {
    uint32_t ip;
    uint32_t mask;
    uint32_t gateway;
};

// A synthetic scene for generators: moving bars with noise over a width x height sensor
// (each clamped to 1..2048).
struct SceneSettings {
    uint32_t width = 1280;
    uint32_t height = 720;
    uint64_t eventsPerSecond = 10'000'000;  // event rate in event time
    // Event time of the first buffer, microseconds. The stream states 24-bit times: a fresh
    // decoder reads it modulo 2^24 (setCurrentTimestamp gives it the full time).
    uint64_t startTimestamp = 0;
    uint32_t bufferDurationUs = 1000;  // event time per pushed buffer (at least 1)
    uint32_t triggerPeriodUs = 0;      // 0: no trigger events
    uint32_t seed = 1;
};

// The fusion camera's frames: NV12 of 3840 x 2160, one frame per frame-endpoint buffer.
inline constexpr uint32_t kFusionFrameWidth = 3840;
inline constexpr uint32_t kFusionFrameHeight = 2160;
inline constexpr size_t kFusionFrameBytes = size_t{kFusionFrameWidth} * kFusionFrameHeight * 3 / 2;  // 12,441,600
// A generated frame's event time lies this long after its exposure marker's.
inline constexpr uint64_t kMarkerToFrameUs = 25'720;

// The fusion generator: the scene's events, frames and their exposure markers, and sync pulses,
// all in the scene's event time.
struct FusionSettings {
    SceneSettings scene;               // the events; its triggerPeriodUs is ignored
    uint32_t framePeriodUs = 33'333;   // event time between markers (about 30 frames/s; at least 1)
    uint32_t syncPeriodUs = 0;         // sync pulses (EXT_TRIGGER polarity 0) from the scene's start; 0: none
};

class Device {
public:
    virtual ~Device() = default;

    virtual const CameraDescription& description() const = 0;
    virtual DeviceKind kind() const = 0;

    // Opening: when false, the create call of the interface returns an empty pointer.
    virtual void setOpenable(bool openable) = 0;
    // Unplugging: isConnected() of its interfaces turns false, its streams deliver
    // nothing and discovery stops reporting it until it is plugged in again.
    virtual void unplug() = 0;
    virtual void replug() = 0;
    virtual bool isPlugged() const = 0;

    // Register file: one 32-bit word per address. An address never written reads the
    // default its register map gives (from the maps of the register controllers made
    // over the device), else 0.
    virtual uint32_t peekRegister(uint32_t address) const = 0;
    virtual void pokeRegister(uint32_t address, uint32_t value) = 0;  // not logged
    virtual std::vector<RegisterAccess> registerLog() const = 0;
    virtual void clearRegisterLog() = 0;

    // Control-transfer registers: byte blobs by address, apart from the register file. A write
    // stores exactly the bytes written; a read of n bytes gets the blob's first n bytes,
    // zero-filled past its end. A register never written reads, through a register controller,
    // the reset value its row in the controller's map gives (its fields' defaults in place) as
    // four little-endian bytes, zero-filled past them; a never-written address read without a
    // map row (Interface::controlTransferRead) reads zeros. controlBlob gives the bytes stored
    // by writes and setControlBlob, empty for an address never written.
    virtual std::vector<uint8_t> controlBlob(uint32_t address) const = 0;
    virtual void setControlBlob(uint32_t address, std::vector<uint8_t> bytes) = 0;
    virtual void failControlReads(bool fail) = 0;
    virtual void failControlWrites(bool fail) = 0;

    // Control frames. A frame sent while the device is unplugged is refused and not logged.
    virtual std::vector<ControlFrameRecord> controlFrameLog() const = 0;
    virtual void clearControlFrameLog() = 0;
    // Scripted reply for every later frame with this command (default: Empty, which a
    // transfer reports as success with an empty payload).
    virtual void setControlReply(uint32_t command, ControlReply reply) = 0;

    // Calibration bytes (absent by default) and the calibration files written.
    virtual void setCalibrationData(std::optional<std::vector<uint8_t>> bytes) = 0;
    virtual std::vector<std::string> calibrationFilesWritten() const = 0;

    // Ethernet devices: event-stream switch calls, firmware updates and forced IP
    // addresses, in order (calls refused while unplugged are not logged). The event stream
    // starts switched off; while it is off, pushes to the event endpoint, a generator's too,
    // are dropped.
    virtual std::vector<bool> eventStreamSwitchLog() const = 0;
    virtual std::vector<std::pair<std::string, uint32_t>> firmwareUpdateLog() const = 0;
    virtual void setFirmwareUpdateResult(bool ok) = 0;  // default true
    virtual std::vector<ForceIpRecord> forceIpLog() const = 0;

    // Streams. Buffers pushed to an endpoint are delivered in order, none lost, none
    // duplicated, while a stream of that endpoint is started (with several started, to the
    // one started last); a push while no stream is started, or while the device is
    // unplugged, drops the buffer and returns false. A push blocks while the endpoint's
    // queue bound of buffers wait undelivered (back-pressure instead of loss); a stop or an
    // unplug while it waits drops the buffer and returns false.
    // The fusion camera's event endpoint delivers the words of event buffers byte-swapped; its
    // frame endpoint delivers each buffer (an NV12 frame of 12,441,600 bytes, or any bytes) as
    // pushed.
    virtual bool push(UsbDataTransferEndpoint endpoint, std::vector<uint8_t> bytes) = 0;
    // True while a stream of the endpoint is started and the device is plugged in.
    virtual bool isStreamStarted(UsbDataTransferEndpoint endpoint) const = 0;
    // Blocks, without a time limit, until every pushed buffer of the endpoint was taken, the
    // stream stopped or the device was unplugged.
    virtual void waitUntilDelivered(UsbDataTransferEndpoint endpoint) const = 0;
    // The endpoint's queue bound (at least 1): 64 buffers on the event endpoint and 4 on the
    // frame endpoint by default, so queued frames hold about 50 MB at most.
    virtual void setMaxQueued(UsbDataTransferEndpoint endpoint, size_t buffers) = 0;
    // Both endpoints' queue bounds at once.
    virtual void setMaxQueued(size_t buffers) = 0;
    // Settings of the transfers created for this device (the creating calls' arguments).
    virtual std::vector<DataTransfer::Settings> transfersCreated() const = 0;

    // Generators push to their endpoints on a thread of their own while a stream of one of them
    // is started (they pause while none is, and while the device is unplugged); starting one
    // replaces the running one, and stopGenerator, detach and reset end it (joining its thread).
    // A scene encoded as EVT3 at `speed` times real time (0: as fast as possible). Its time runs
    // on from where it was after a pause, and the first buffer after a pause or a dropped buffer
    // states the time again (TIME_HIGH first), so a reader that goes on decodes true times.
    virtual void startSceneGenerator(const SceneSettings& scene, double speed = 1.0) = 0;
    // The body of a raw event file (its '%' header skipped: it ends at "% end", also with a
    // carriage return before the line feed, or at the first line not starting with '%'), in
    // chunks of `chunkBytes` (rounded down to whole words, at least one); real time follows the
    // stream's own timestamps (speed 1), 0 means as fast as possible. With `loop` the body
    // starts over at its end, each pass paced anew. False when the file cannot be read.
    virtual bool startReplayGenerator(const std::string& rawFilePath, double speed = 1.0,
                                      size_t chunkBytes = 65536, bool loop = false) = 0;
    // The fusion camera's two streams, paced like the scene (whose events and sync pulses go to
    // the event endpoint). Exposure markers (EXT_TRIGGER polarity 1, channel 0) fall every
    // framePeriodUs from the scene's start. The frame of a marker at t has the event time
    // t + kMarkerToFrameUs; it goes to the frame endpoint once every event before that time has
    // been pushed, holds that time in its first eight bytes (little-endian) and otherwise shows
    // bands that move down from frame to frame. Markers and frames exist only while the frame
    // stream is started; while only it is, frames come without markers. While both streams are
    // started, each run (from a pause, a dropped buffer, or a stretch without one of the two)
    // begins with one leading marker that has no frame, then one marker per frame: a reader that
    // drops the first marker of a run pairs the rest with the frames one to one, in order.
    // Frames come from a pool of 4 buffers that return as the streams and their readers drop
    // them; while readers hold all 4, the generator (its events too) waits.
    virtual void startFusionGenerator(const FusionSettings& settings, double speed = 1.0) = 0;
    virtual void stopGenerator() = 0;
    // What the running or last generator pushed (reset when one starts), for loss checks: events,
    // frames, exposure markers (leading ones included), and the frame buffers the fusion
    // generator made (never more than 4).
    virtual uint64_t generatedEventCount() const = 0;
    virtual uint64_t generatedFrameCount() const = 0;
    virtual uint64_t generatedMarkerCount() const = 0;
    virtual uint64_t generatedFrameBuffers() const = 0;
};

// Attach devices; the description's serialNumber must be unique on the bus (else
// std::invalid_argument). Discovery reports the description with interfaceType 1 for
// Ethernet devices and 0 for the USB kinds.
std::shared_ptr<Device> attachUsbCamera(const CameraDescription& description);
std::shared_ptr<Device> attachEthCamera(const CameraDescription& description);
std::shared_ptr<Device> attachUsbFusionCamera(const CameraDescription& description);
// A detached device is unplugged for good; its interfaces and streams stay safe to use.
void detach(const std::string& serialNumber);
// The attached device with that serial number, or null.
std::shared_ptr<Device> findDevice(const std::string& serialNumber);

// Discovery queries made so far (USB: per kind and ids; Ethernet: vendor/product 0).
size_t discoveryQueryCount(DeviceKind kind, uint16_t vendorId = 0, uint16_t productId = 0);
// The next `count` discovery queries for these ids come back empty.
void scriptEmptyQueries(DeviceKind kind, uint16_t vendorId, uint16_t productId, size_t count);
// The next discovery query for these ids (Ethernet: any ids) returns exactly `result`, in
// place of the attached devices and whether or not they exist; each call scripts one more
// query, answered in call order after any scripted empty queries.
void scriptQueryResult(DeviceKind kind, uint16_t vendorId, uint16_t productId, std::vector<CameraDescription> result);

// Register-sequence waits sleep delay x scale (default 1; tests use 0; a negative scale is 0).
void setWaitScale(double scale);
double waitScale();

// Detaches every device, clears counters and scripts, restores the wait scale to 1.
void reset();

// A description with the usual fields filled, for tests and the example.
CameraDescription makeDescription(const std::string& serial, uint16_t vendorId, uint16_t productId,
                                  int32_t interfaceType = 0);

}  // namespace orvane::sim
