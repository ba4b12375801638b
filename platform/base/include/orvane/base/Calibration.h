#pragma once
// The fusion camera's calibration record and its JSON form.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orvane {

struct CalibrationTransform {
    uint64_t fromSensor = 0;
    uint64_t toSensor = 0;
    std::vector<double> matrix;
};

struct CalibratorParameters {
    std::string cameraName;
    uint16_t dvsWidth = 0;
    uint16_t dvsHeight = 0;
    uint16_t apsWidth = 0;
    uint16_t apsHeight = 0;
    uint64_t dvsCalibrationTime = 0;
    uint32_t dvsModel = 0;
    std::vector<double> dvsIntrinsics;
    uint64_t apsCalibrationTime = 0;
    uint32_t apsModel = 0;
    std::vector<double> apsIntrinsics;
    std::map<std::string, CalibrationTransform> transforms;
    std::vector<double> dvsDistortion;
    std::vector<double> apsDistortion;
};

// True when `bytes` hold a calibration JSON document that fills `params`; `params` is
// left unchanged otherwise.
bool jsonDataToParam(std::vector<unsigned char>& bytes, CalibratorParameters& params);
// Writes `params` as a JSON file that jsonDataToParam reads back; true when written.
bool paramToJsonFile(CalibratorParameters& params, const std::string& path);

}  // namespace orvane
