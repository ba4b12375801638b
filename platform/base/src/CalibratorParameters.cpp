/*
 * Converts calibration records to and from JSON text. Reading parses the bytes and fills a scratch
 * record through small readers that return false at the first missing or mistyped key; the
 * caller's record is replaced only once the whole document is accepted. Writing builds the same
 * keys from a record and dumps them to a file. Both directions reach the dvs and aps fields
 * through one struct of pointers, so the two sensor blocks share their code.
 */
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>

#include "orvane/base/Calibration.h"

// The calibration document:
//   {"camera_name": "...",
//    "dvs": {"width": W, "height": H, "calibration_time": T, "model": M, "intrinsics": [...], "distortion": [...]},
//    "aps": {... as "dvs" ...},
//    "transforms": {"<name>": {"from": F, "to": T, "matrix": [...]}, ...}}
// Every key is required; numbers must fit their fields.

namespace orvane {

namespace {

using Json = nlohmann::json;

// Accepts only a non-negative integer that fits T: for a uint16_t, 65535 is stored, while 65536,
// -1 and 1280.0 are refused and `out` keeps its value.
template <class T>
bool readUnsigned(const Json& object, const char* key, T& out) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_unsigned()) return false;
    const auto value = it->get<uint64_t>();
    if (value > std::numeric_limits<T>::max()) return false;
    out = static_cast<T>(value);
    return true;
}

bool readNumbers(const Json& object, const char* key, std::vector<double>& out) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return false;
    // Collected aside so that a non-number partway through the array leaves `out` as it was; an
    // empty array is accepted.
    std::vector<double> values;
    for (const Json& v : *it) {
        if (!v.is_number()) return false;
        values.push_back(v.get<double>());
    }
    out = std::move(values);
    return true;
}

// Points into one CalibratorParameters, which must outlive it.
struct SensorFields {
    uint16_t* width;
    uint16_t* height;
    uint64_t* calibrationTime;
    uint32_t* model;
    std::vector<double>* intrinsics;
    std::vector<double>* distortion;
};

SensorFields dvsFields(CalibratorParameters& p) {
    return {&p.dvsWidth, &p.dvsHeight, &p.dvsCalibrationTime, &p.dvsModel, &p.dvsIntrinsics, &p.dvsDistortion};
}

SensorFields apsFields(CalibratorParameters& p) {
    return {&p.apsWidth, &p.apsHeight, &p.apsCalibrationTime, &p.apsModel, &p.apsIntrinsics, &p.apsDistortion};
}

bool readSensor(const Json& document, const char* key, const SensorFields& f) {
    const auto it = document.find(key);
    if (it == document.end() || !it->is_object()) return false;
    const Json& s = *it;
    // A failure midway leaves the earlier fields already written, which is why jsonDataToParam
    // passes in a scratch record.
    return readUnsigned(s, "width", *f.width) && readUnsigned(s, "height", *f.height) &&
           readUnsigned(s, "calibration_time", *f.calibrationTime) && readUnsigned(s, "model", *f.model) &&
           readNumbers(s, "intrinsics", *f.intrinsics) && readNumbers(s, "distortion", *f.distortion);
}

Json sensorJson(const SensorFields& f) {
    return Json{{"width", *f.width}, {"height", *f.height},         {"calibration_time", *f.calibrationTime},
                {"model", *f.model}, {"intrinsics", *f.intrinsics}, {"distortion", *f.distortion}};
}

bool readTransforms(const Json& document, std::map<std::string, CalibrationTransform>& out) {
    const auto it = document.find("transforms");
    if (it == document.end() || !it->is_object()) return false;
    std::map<std::string, CalibrationTransform> transforms;
    // An empty object is valid and gives an empty map; one bad entry refuses them all.
    for (const auto& [name, value] : it->items()) {
        CalibrationTransform t;
        if (!value.is_object() || !readUnsigned(value, "from", t.fromSensor) ||
            !readUnsigned(value, "to", t.toSensor) || !readNumbers(value, "matrix", t.matrix)) {
            return false;
        }
        transforms.emplace(name, std::move(t));
    }
    out = std::move(transforms);
    return true;
}

bool readDocument(const Json& document, CalibratorParameters& p) {
    if (!document.is_object()) return false;
    const auto name = document.find("camera_name");
    if (name == document.end() || !name->is_string()) return false;
    p.cameraName = name->get<std::string>();
    return readSensor(document, "dvs", dvsFields(p)) && readSensor(document, "aps", apsFields(p)) &&
           readTransforms(document, p.transforms);
}

}  // namespace

bool jsonDataToParam(std::vector<unsigned char>& bytes, CalibratorParameters& params) {
    // Stored calibration may be followed by the NUL padding of its storage.
    size_t size = bytes.size();
    while (size > 0 && bytes[size - 1] == 0) --size;
    // The final false makes a syntax error yield a discarded value instead of an exception; empty
    // or all-NUL input arrives here with size 0 and is refused the same way.
    const Json document = Json::parse(bytes.begin(), bytes.begin() + static_cast<long>(size), nullptr, false);
    if (document.is_discarded()) return false;
    CalibratorParameters parsed;
    try {
        if (!readDocument(document, parsed)) return false;
    } catch (const Json::exception&) {
        return false;
    }
    params = std::move(parsed);
    return true;
}

bool paramToJsonFile(CalibratorParameters& params, const std::string& path) {
    // Made an object explicitly because a default Json is null: a record without transforms would
    // otherwise be written as null, which readTransforms refuses.
    Json transforms = Json::object();
    for (const auto& [name, t] : params.transforms) {
        transforms[name] = Json{{"from", t.fromSensor}, {"to", t.toSensor}, {"matrix", t.matrix}};
    }
    // Each inner list is a pair led by a string, so the library builds an object, not an array.
    const Json document{{"camera_name", params.cameraName},
                        {"dvs", sensorJson(dvsFields(params))},
                        {"aps", sensorJson(apsFields(params))},
                        {"transforms", transforms}};
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    // Invalid UTF-8 in a name is replaced rather than thrown on.
    out << document.dump(4, ' ', false, Json::error_handler_t::replace) << '\n';
    // Closing flushes the stream, so a write that fails only then, as on a full disk, still shows
    // in the returned state.
    out.close();
    return static_cast<bool>(out);
}

}  // namespace orvane
