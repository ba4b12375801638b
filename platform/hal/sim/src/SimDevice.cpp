/*
 * Emulates a camera's registers, control transfers and data streams in memory. Link operations
 * that return a LinkResult check the plug state first, then work under mutex_ on the same maps and
 * logs that the test-side calls fill and read. Buffers from push() and from the generator's
 * callback meet in pushBuffer(), which decides whether they go on to a StreamChannel. Starting and
 * stopping the generator is serialized by a mutex of its own.
 */
#include "SimDevice.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "FusionSource.h"
#include "ReplaySource.h"
#include "SceneSource.h"
#include "orvane/base/EventUtils.h"
#include "orvane/hal/CtrlFrame.h"

namespace orvane::sim {

namespace {

constexpr size_t kQueuedEventBuffers = 64;
// Four queued frames already hold about 50 MB; setMaxQueued() can change both limits.
constexpr size_t kQueuedFrames = 4;  // a frame is 12.4 MB

// Sleeps the whole duration, resuming after signals.
void sleepFor(double seconds) {
    // Written as a negation so that NaN returns here too, along with zero and negative values.
    if (!(seconds > 0)) {
        return;
    }
    // 1.25 s becomes 1 s and 250,000,000 ns.
    timespec left{static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<double>(
                                                                       static_cast<time_t>(seconds))) * 1e9)};
    // nanosleep stores the unslept rest in left, so each retry sleeps only what remains; an error
    // other than EINTR ends the loop.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// The bytes 0x34, 0x12 give 0x1234: absent high bytes count as zero, and bytes after the fourth
// are ignored.
uint32_t littleEndianWord(const uint8_t* bytes, size_t length) {
    uint32_t word = 0;
    for (size_t i = 0; i < length && i < 4; ++i) {
        word |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    }
    return word;
}

std::vector<uint8_t> littleEndianBytes(uint32_t word) {
    return {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
            static_cast<uint8_t>(word >> 24)};
}

std::vector<uint32_t> payloadWords(const std::vector<uint8_t>& payload) {
    std::vector<uint32_t> words;
    // A payload of 6 bytes gives two words, the second made from the last two bytes alone.
    for (size_t at = 0; at < payload.size(); at += 4) {
        words.push_back(littleEndianWord(payload.data() + at, payload.size() - at));
    }
    return words;
}

}  // namespace

SimDevice::SimDevice(CameraDescription description, DeviceKind kind)
    : description_(std::move(description)),
      kind_(kind),
      events_(std::make_shared<StreamChannel>(kQueuedEventBuffers)),
      frames_(std::make_shared<StreamChannel>(kQueuedFrames)) {}

// The generator's callback calls pushBuffer() on this object, so the generator has to go while the
// members are still there.
SimDevice::~SimDevice() { stopGenerator(); }

void SimDevice::markDetached() {
    // Set before stopGenerator() takes the generator lock: a start that got the lock earlier is
    // stopped below, and one that gets it later sees the flag and creates nothing.
    detached_ = true;
    stopGenerator();
    setChannelsOpen(false);
}

void SimDevice::noteForceIp(const ForceIpRecord& record) {
    std::lock_guard<std::mutex> lock(mutex_);
    forceIpLog_.push_back(record);
}

// Registers, blobs and logs survive, and the generator is not stopped; pushBuffer() turns its
// buffers away until replug().
void SimDevice::unplug() {
    plugged_ = false;
    setChannelsOpen(false);
}

void SimDevice::replug() {
    if (detached_) {
        return;
    }
    plugged_ = true;
    setChannelsOpen(true);
}

// Unlike readWord(), this works on an unplugged device and leaves no entry in the register log.
uint32_t SimDevice::peekRegister(uint32_t address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return wordAt(address);
}

// Goes into the same map as writeWord(), so later reads see the value, but without a log entry or
// a plug check.
void SimDevice::pokeRegister(uint32_t address, uint32_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    registers_[address] = value;
}

std::vector<RegisterAccess> SimDevice::registerLog() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return registerLog_;
}

void SimDevice::clearRegisterLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    registerLog_.clear();
}

// Returns a copy. An address without a blob and one holding an empty blob look the same here.
std::vector<uint8_t> SimDevice::controlBlob(uint32_t address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = blobs_.find(address);
    return it == blobs_.end() ? std::vector<uint8_t>{} : it->second;
}

// Takes effect even while failControlWrites_ is set, and is not logged.
void SimDevice::setControlBlob(uint32_t address, std::vector<uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    blobs_[address] = std::move(bytes);
}

void SimDevice::failControlReads(bool fail) {
    std::lock_guard<std::mutex> lock(mutex_);
    failControlReads_ = fail;
}

void SimDevice::failControlWrites(bool fail) {
    std::lock_guard<std::mutex> lock(mutex_);
    failControlWrites_ = fail;
}

std::vector<ControlFrameRecord> SimDevice::controlFrameLog() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frameLog_;
}

void SimDevice::clearControlFrameLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    frameLog_.clear();
}

// The reply stays in force for every later transfer of this command until another replaces it.
void SimDevice::setControlReply(uint32_t command, ControlReply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[command] = std::move(reply);
}

// nullopt makes readCalibration() fail, whereas an empty vector is valid data and reads as Ok with
// no bytes.
void SimDevice::setCalibrationData(std::optional<std::vector<uint8_t>> bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    calibration_ = std::move(bytes);
}

std::vector<std::string> SimDevice::calibrationFilesWritten() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calibrationFiles_;
}

std::vector<bool> SimDevice::eventStreamSwitchLog() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return switchLog_;
}

std::vector<std::pair<std::string, uint32_t>> SimDevice::firmwareUpdateLog() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return firmwareLog_;
}

void SimDevice::setFirmwareUpdateResult(bool ok) {
    std::lock_guard<std::mutex> lock(mutex_);
    firmwareResult_ = ok;
}

std::vector<ForceIpRecord> SimDevice::forceIpLog() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return forceIpLog_;
}

// Buffers pushed by hand pass the same checks as generated ones, but have no cancel flag.
bool SimDevice::push(UsbDataTransferEndpoint endpoint, std::vector<uint8_t> bytes) {
    return pushBuffer(endpoint, std::make_shared<std::vector<uint8_t>>(std::move(bytes)), nullptr);
}

bool SimDevice::isStreamStarted(UsbDataTransferEndpoint endpoint) const {
    const auto& ch = endpoint == UsbDataTransferEndpoint::ApsFrames ? frames_ : events_;
    return ch->hasStarted();
}

// Waits without holding mutex_, so other threads can go on using the registers meanwhile.
void SimDevice::waitUntilDelivered(UsbDataTransferEndpoint endpoint) const {
    const auto& ch = endpoint == UsbDataTransferEndpoint::ApsFrames ? frames_ : events_;
    ch->waitDrained();
}

void SimDevice::setMaxQueued(UsbDataTransferEndpoint endpoint, size_t buffers) {
    if (const auto ch = channel(endpoint)) {
        ch->setMaxQueued(buffers);
    }
}

void SimDevice::setMaxQueued(size_t buffers) {
    events_->setMaxQueued(buffers);
    frames_->setMaxQueued(buffers);
}

std::vector<DataTransfer::Settings> SimDevice::transfersCreated() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return transfers_;
}

void SimDevice::startSceneGenerator(const SceneSettings& scene, double speed) {
    startGenerator(std::make_unique<SceneSource>(scene), speed, {events_});
}

bool SimDevice::startReplayGenerator(const std::string& rawFilePath, double speed, size_t chunkBytes, bool loop) {
    auto source = std::make_unique<ReplaySource>(rawFilePath, chunkBytes, loop);
    // Checked before startGenerator(), so a file that cannot be opened leaves a running generator
    // and its counts as they were.
    if (!source->isOpen()) {
        return false;
    }
    startGenerator(std::move(source), speed, {events_});
    return true;
}

void SimDevice::startFusionGenerator(const FusionSettings& settings, double speed) {
    // The source makes no frame buffer before the generator runs, after the counts are cleared.
    startGenerator(std::make_unique<FusionSource>(settings, events_, frames_, generated_.frameBuffers), speed,
                   {events_, frames_});
}

// Harmless when none is running. The counts stay readable until the next start clears them.
void SimDevice::stopGenerator() {
    std::lock_guard<std::mutex> lock(generatorMutex_);
    generator_.reset();
}

void SimDevice::addRegisterDefaults(const std::vector<RegisterDefault>& defaults) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& d : defaults) {
        // Written values are kept in registers_, so adding defaults late does not change what a
        // written address reads.
        known_.emplace(d.address, KnownRegister{d.value, d.name});
    }
}

LinkResult SimDevice::readWord(uint32_t address, uint32_t& value, RegisterNames names) {
    if (!isPlugged()) {
        return LinkResult::Disconnected;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // The caller's value is assigned only on this path; it keeps its old content when the device
    // is unplugged.
    value = wordAt(address);
    log(RegisterAccess::Read, address, value, 0, names);
    return LinkResult::Ok;
}

LinkResult SimDevice::writeWord(uint32_t address, uint32_t value, RegisterNames names) {
    if (!isPlugged()) {
        return LinkResult::Disconnected;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    registers_[address] = value;
    log(RegisterAccess::Write, address, value, 0, names);
    return LinkResult::Ok;
}

LinkResult SimDevice::writeMasked(uint32_t address, uint32_t value, uint32_t mask, RegisterNames names) {
    if (!isPlugged()) {
        return LinkResult::Disconnected;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // With 0x00FF stored, value 0x1234 and mask 0x0F0F give 0x00F0 | 0x0204 = 0x02F4.
    registers_[address] = (wordAt(address) & ~mask) | (value & mask);
    // The log gets the caller's value and mask, not the merged word.
    log(RegisterAccess::MaskedWrite, address, value, mask, names);
    return LinkResult::Ok;
}

LinkResult SimDevice::readField(uint32_t address, uint32_t mask, unsigned shift, uint32_t& value,
                                RegisterNames names) {
    if (!isPlugged()) {
        return LinkResult::Disconnected;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // The mask is in word position, so it applies before the shift: 0xAB40 with mask 0x0FF0 and
    // shift 4 gives 0xB4.
    value = (wordAt(address) & mask) >> shift;
    log(RegisterAccess::Read, address, value, mask, names);
    return LinkResult::Ok;
}

LinkResult SimDevice::writeField(uint32_t address, uint32_t mask, unsigned shift, uint32_t value,
                                 RegisterNames names) {
    if (!isPlugged()) {
        return LinkResult::Disconnected;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Masking after the shift keeps an oversized value out of neighbouring fields: 0x1F with mask
    // 0x70 and shift 4 stores 0x70. The log still shows 0x1F.
    registers_[address] = (wordAt(address) & ~mask) | ((value << shift) & mask);
    log(RegisterAccess::FieldWrite, address, value, mask, names);
    return LinkResult::Ok;
}

LinkResult SimDevice::wait(uint32_t delayUs) {
    if (!isPlugged()) {
        return LinkResult::Disconnected;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Filled in directly because log() takes no delay and would look up a register name for an
        // address that a wait does not have.
        RegisterAccess entry;
        entry.kind = RegisterAccess::Wait;
        entry.delayUs = delayUs;
        registerLog_.push_back(std::move(entry));
    }
    // The lock is released by now, so a long wait blocks no other access. A delay of 500 µs at
    // scale 0.1 sleeps 50 µs; scale 0 does not sleep at all.
    sleepFor(delayUs * 1e-6 * waitScale());
    return LinkResult::Ok;
}

LinkResult SimDevice::controlRead(uint32_t address, uint8_t* buffer, size_t length, RegisterNames names,
                                  std::optional<uint32_t> resetValue) {
    if (!isPlugged()) {
        return LinkResult::Disconnected;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // An injected failure leaves the buffer untouched and the log without an entry.
    if (failControlReads_) {
        return LinkResult::Failed;
    }
    const auto it = blobs_.find(address);
    // A named object, because blob below may refer to it. It stays empty, and so reads as zeros,
    // when there is no reset value.
    const std::vector<uint8_t> reset =
        it == blobs_.end() && resetValue ? littleEndianBytes(*resetValue) : std::vector<uint8_t>{};
    const std::vector<uint8_t>& blob = it == blobs_.end() ? reset : it->second;
    // A 2-byte blob read with length 4 gives its two bytes and then two zeros; a longer blob is
    // cut to length.
    const size_t stored = std::min(length, blob.size());
    // An empty vector's data() may be null, which memcpy must not be given.
    if (stored > 0) {
        std::memcpy(buffer, blob.data(), stored);
    }
    if (length > stored) {
        std::memset(buffer + stored, 0, length - stored);
    }
    // Only the first four bytes make it into the log entry, as one word.
    log(RegisterAccess::ControlRead, address, littleEndianWord(buffer, length), 0, names);
    return LinkResult::Ok;
}

LinkResult SimDevice::controlWrite(uint32_t address, const uint8_t* buffer, size_t length, RegisterNames names) {
    if (!isPlugged()) {
        return LinkResult::Disconnected;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (failControlWrites_) {
        return LinkResult::Failed;
    }
    // Replaces the whole blob, so a shorter write drops the old tail. Blobs are separate from
    // registers_: readWord() does not see them.
    blobs_[address].assign(buffer, buffer + length);
    log(RegisterAccess::ControlWrite, address, littleEndianWord(buffer, length), 0, names);
    return LinkResult::Ok;
}

LinkResult SimDevice::transferFrame(CtrlFrame& frame) {
    if (!isPlugged()) {
        return LinkResult::Disconnected;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the reply is applied, since that overwrites the payload; refused frames are
    // therefore logged as well.
    frameLog_.push_back({frame.command(), payloadWords(frame.payloadBytes())});
    const auto it = replies_.find(frame.command());
    // A command without a configured reply succeeds with an empty payload.
    const ControlReply reply = it == replies_.end() ? ControlReply::empty() : it->second;
    switch (reply.kind) {
        case ControlReply::Fail:
            // The frame keeps the payload it was sent with.
            return LinkResult::Failed;
        case ControlReply::Bytes:
            frame.payloadBytes() = reply.bytes;
            return LinkResult::Ok;
        case ControlReply::Empty:
            frame.payloadBytes().clear();
            return LinkResult::Ok;
    }
    return LinkResult::Failed;
}

LinkResult SimDevice::readCalibration(std::vector<uint8_t>& bytes) {
    if (!isPlugged()) {
        return LinkResult::Disconnected;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!calibration_) {
        return LinkResult::Failed;
    }
    bytes = *calibration_;
    return LinkResult::Ok;
}

void SimDevice::noteCalibrationFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    calibrationFiles_.push_back(path);
}

// Every kind of device records the switch, but only an Ethernet camera's events depend on it, in
// pushBuffer().
LinkResult SimDevice::setEventStream(bool enable) {
    if (!isPlugged()) {
        return LinkResult::Disconnected;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    switchLog_.push_back(enable);
    eventStreamOn_ = enable;
    return LinkResult::Ok;
}

LinkResult SimDevice::updateFirmware(const std::string& path, uint32_t value) {
    if (!isPlugged()) {
        return LinkResult::Disconnected;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // The attempt is logged whatever the result will be; the path is only recorded, not opened.
    firmwareLog_.emplace_back(path, value);
    return firmwareResult_ ? LinkResult::Ok : LinkResult::Failed;
}

std::shared_ptr<StreamChannel> SimDevice::channel(UsbDataTransferEndpoint endpoint) {
    switch (endpoint) {
        case UsbDataTransferEndpoint::DvsEvents:
            return events_;
        case UsbDataTransferEndpoint::ApsFrames:
            return frames_;
    }
    return nullptr;
}

void SimDevice::noteTransfer(const DataTransfer::Settings& settings) {
    std::lock_guard<std::mutex> lock(mutex_);
    transfers_.push_back(settings);
}

// A written value wins over the registered default, and an address in neither map reads 0.
uint32_t SimDevice::wordAt(uint32_t address) const {
    const auto written = registers_.find(address);
    if (written != registers_.end()) {
        return written->second;
    }
    const auto known = known_.find(address);
    return known == known_.end() ? 0 : known->second.defaultValue;
}

void SimDevice::log(RegisterAccess::Kind kind, uint32_t address, uint32_t value, uint32_t mask,
                    RegisterNames names) {
    RegisterAccess entry;
    entry.kind = kind;
    entry.address = address;
    entry.value = value;
    entry.mask = mask;
    // The caller's name comes first, then the one from known_. Field names come from the caller
    // alone.
    if (names.reg) {
        entry.registerName = names.reg;
    } else if (const auto known = known_.find(entry.address); known != known_.end()) {
        entry.registerName = known->second.name;
    }
    if (names.field) {
        entry.fieldName = names.field;
    }
    registerLog_.push_back(std::move(entry));
}

// Returns false for an endpoint without a channel, for an unplugged device and for events held
// back by the stream switch; otherwise the channel's own result.
bool SimDevice::pushBuffer(UsbDataTransferEndpoint endpoint, StreamChannel::Buffer bytes,
                           const std::atomic<bool>* cancel) {
    const auto ch = channel(endpoint);
    if (!ch || !isPlugged()) {
        return false;
    }
    const bool events = endpoint == UsbDataTransferEndpoint::DvsEvents;
    if (events && kind_ == DeviceKind::EthCamera && !eventStreamOn_) {
        return false;
    }
    if (events && kind_ == DeviceKind::UsbFusionCamera) {
        // Swaps the shared buffer in place, so a caller must not pass bytes that something else
        // still reads.
        convertEndian(*bytes);  // this device sends its event words in the other byte order
    }
    // mutex_ is not held here, so a push that has to wait does not hold up register access.
    return ch->push(std::move(bytes), cancel);
}

void SimDevice::startGenerator(std::unique_ptr<BufferSource> source, double speed,
                               std::vector<std::shared_ptr<StreamChannel>> channels) {
    std::lock_guard<std::mutex> lock(generatorMutex_);
    // The old generator goes before the counts are cleared, so it cannot add to the new run's
    // totals. This happens under generatorMutex_, which pushBuffer() must therefore not take: a
    // callback could block on it during the destruction.
    generator_.reset();
    generated_.clear();
    // Read under the lock to pair with markDetached(), which sets the flag before it asks for the
    // same lock.
    if (detached_) {
        return;
    }
    generator_ = std::make_unique<GeneratorThread>(
        std::move(source), speed, std::move(channels),
        [this](UsbDataTransferEndpoint endpoint, StreamChannel::Buffer bytes, const std::atomic<bool>* cancel) {
            return pushBuffer(endpoint, std::move(bytes), cancel);
        },
        generated_);
}

void SimDevice::setChannelsOpen(bool open) {
    events_->setOpen(open);
    frames_->setOpen(open);
}

}  // namespace orvane::sim
