/*
 * Lists the IMX636 bias registers and builds the parameters from that table. The constructor fills
 * paramList and enters it into the tool; getToolInfo reads the same list.
 */
#include "Imx636Biases.h"

#include "BiasParameters.h"
#include "ParameterRecords.h"

namespace orvane {

namespace {

// All Imx636Biases objects share this one table; the returned reference stays valid, as the static
// lives until the program ends.
const std::vector<BiasRegister>& biases() {
    static const std::vector<BiasRegister> table{
        {"bias_fo", "bias/bias_fo", "Source follower current: the photoreceptor's low-pass cut-off"},
        {"bias_hpf", "bias/bias_hpf", "High-pass filter current: the cut-off for slow changes"},
        {"bias_diff_on", "bias/bias_diff_on", "ON contrast threshold"},
        {"bias_diff", "bias/bias_diff", "Reference level of the contrast thresholds"},
        {"bias_diff_off", "bias/bias_diff_off", "OFF contrast threshold"},
        {"bias_refr", "bias/bias_refr", "Refractory period after an event"},
    };
    return table;
}

}  // namespace

Imx636Biases::Imx636Biases(std::shared_ptr<RegisterController> controller)
    : CameraToolRegister("bias/", std::move(controller)), paramList(biasParameters(*this, biases(), "idac_ctl")) {
    enterParameters(*this, paramList);
}

ToolInfo Imx636Biases::getToolInfo() { return biasToolInfo(paramList, "Biases of DVS cameras with IMX636 sensor"); }

}  // namespace orvane
