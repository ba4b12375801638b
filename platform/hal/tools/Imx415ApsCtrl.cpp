/*
 * Maps the IMX415 exposure, white balance, black level and gain settings onto one register field
 * each, all by control transfer. The field helpers supply the getters, setters, defaults and upper
 * limits; the constructor adds names, units and lower limits, then enters the finished list into
 * the tool.
 */
#include "Imx415ApsCtrl.h"

#include "FieldParameters.h"
#include "ParameterRecords.h"

namespace orvane {

namespace {

// The sensor's gain steps are 0.3 dB, up to 72 dB.
constexpr int32_t kMaxGainSteps = 240;

}  // namespace

Imx415ApsCtrl::Imx415ApsCtrl(std::shared_ptr<RegisterController> controller)
    : CameraToolRegisterWithCallback("", std::move(controller)) {
    constexpr FieldAccess control = FieldAccess::ControlTransfer;
    // Without an explicit max, intField takes the field's largest value as the limit; only gain
    // passes one. A gain of 10 means 10 steps of 0.3 dB, so 3 dB.
    paramList = {
        makeParameter("exposure_time", "Exposure time of a frame",
                      intField(*this, "aps_shutter", "aps_shutter_sweep_time", 1, "us", control)),
        makeParameter("auto_exposure", "Let the sensor choose the exposure time",
                      flagField(*this, "aps_exposure", "aps_auto_exposure_en", control)),
        makeParameter("auto_white_balance", "Let the sensor balance the colours",
                      flagField(*this, "aps_white_balance", "aps_auto_white_balance_en", control)),
        makeParameter("black_level", "Offset of the black level",
                      intField(*this, "aps_blk_level", "aps_blk_level_offset", 0, "", control)),
        makeParameter("auto_gain", "Let the sensor choose the gain",
                      flagField(*this, "aps_auto_gain", "aps_auto_gain_en", control)),
        makeParameter("gain", "Analog gain",
                      intField(*this, "aps_gain_control", "aps_gain_pgc", 0, "0.3 dB", control, kMaxGainSteps)),
    };
    enterParameters(*this, paramList);
}

}  // namespace orvane
