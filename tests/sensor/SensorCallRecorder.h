/*
 * Records driver calls by replacing the callbacks of a Sensor with lambdas that append to per-kind
 * lists. A shared order list keeps how the kinds interleave, which the separate lists can't show.
 * The lambdas hold pointers to the recorder and, for sequences and control writes, to the sensor,
 * so both must stay at the same address while the driver can call back. Bind before the driver
 * call under test; a callback left unbound lets a test check the driver's error path.
 */
#pragma once
// Binds recording fakes to a driver's callbacks, so tests see every call the driver makes
// and whether its stream was started at that moment.

#include <ostream>
#include <string>
#include <vector>

#include "sensor/Sensor.h"

namespace orvane::testing {

struct FieldWrite {
    std::string reg;
    std::string field;
    unsigned value;
    bool operator==(const FieldWrite& o) const { return reg == o.reg && field == o.field && value == o.value; }
};
// GoogleTest prints this in failure messages instead of raw bytes.
inline std::ostream& operator<<(std::ostream& os, const FieldWrite& w) {
    return os << w.reg << "." << w.field << "=" << w.value;
}

struct ControlWrite {
    std::string reg;
    unsigned value;
    bool streamStarted;  // at the time of the call
    bool operator==(const ControlWrite& o) const {
        return reg == o.reg && value == o.value && streamStarted == o.streamStarted;
    }
};
inline std::ostream& operator<<(std::ostream& os, const ControlWrite& w) {
    return os << w.reg << "=" << w.value << (w.streamStarted ? " (started)" : " (stopped)");
}

struct SequenceCall {
    const std::vector<RegisterOperation>* sequence;  // the very vector the driver passed
    size_t steps;
    bool streamStarted;
    // Compares addresses, not contents: an equal copy of a sequence does not match.
    bool operator==(const SequenceCall& o) const {
        return sequence == o.sequence && steps == o.steps && streamStarted == o.streamStarted;
    }
};
inline std::ostream& operator<<(std::ostream& os, const SequenceCall& c) {
    return os << c.steps << " steps" << (c.streamStarted ? " (started)" : " (stopped)");
}

class SensorCallRecorder {
public:
    enum Kind { Sequence, Field, Control };

    void bindSequence(Sensor& sensor) {
        sensor.sequenceCallback = [this, &sensor](const std::vector<RegisterOperation>& steps) {
            sequences.push_back({&steps, steps.size(), started(sensor)});
            order.push_back(Sequence);
        };
    }
    void bindFieldWrite(Sensor& sensor) {
        // Stores no stream state, unlike the other two, so field writes can be checked only for
        // content and order.
        sensor.writeRegisterCallback = [this](const std::string& reg, const std::string& field, unsigned value) {
            fields.push_back({reg, field, value});
            order.push_back(Field);
        };
    }
    void bindControlWrite(Sensor& sensor) {
        sensor.writeRegisterWithControlTransferCallback = [this, &sensor](const std::string& reg, unsigned value) {
            controls.push_back({reg, value, started(sensor)});
            order.push_back(Control);
        };
    }
    void bindAll(Sensor& sensor) {
        bindSequence(sensor);
        bindFieldWrite(sensor);
        bindControlWrite(sensor);
    }
    // Assigns in place, so the object keeps its address and callbacks bound earlier go on
    // recording into the emptied lists.
    void clear() { *this = SensorCallRecorder{}; }

    // A sensor without a stream, as before init, counts as not started.
    static bool started(const Sensor& sensor) { return sensor.eventStream && sensor.eventStream->isStarted(); }

    std::vector<SequenceCall> sequences;
    std::vector<FieldWrite> fields;
    std::vector<ControlWrite> controls;
    std::vector<Kind> order;
};

}  // namespace orvane::testing
