/*
 * Publishes the GenX320 bias currents as tool parameters. The constructor builds paramList from a
 * fixed table of names, registers and descriptions, then enters the records into the tool, and
 * getToolInfo describes the tool from that same list.
 */
#include "Genx320Biases.h"

#include "BiasParameters.h"
#include "ParameterRecords.h"

namespace orvane {

namespace {

// Built on the first call, so it is ready whenever a constructor asks for it, even during static
// initialisation.
const std::vector<BiasRegister>& biases() {
    static const std::vector<BiasRegister> table{
        {"bias_pr", "bias/bias_pr_hv0", "Photoreceptor current"},
        {"bias_fo", "bias/bias_fo_hv0", "Source follower current: the photoreceptor's low-pass cut-off"},
        {"bias_hpf", "bias/bias_hpf_lv0", "High-pass filter current: the cut-off for slow changes"},
        {"bias_diff_on", "bias/bias_diff_on_lv0", "ON contrast threshold"},
        {"bias_diff", "bias/bias_diff_lv0", "Reference level of the contrast thresholds"},
        {"bias_diff_off", "bias/bias_diff_off_lv0", "OFF contrast threshold"},
        {"bias_refr", "bias/bias_refr_lv0", "Refractory period after an event"},
    };
    return table;
}

}  // namespace

Genx320Biases::Genx320Biases(std::shared_ptr<RegisterController> controller)
    : CameraToolRegister("bias/", std::move(controller)), paramList(biasParameters(*this, biases(), "bias_ctl")) {
    enterParameters(*this, paramList);
}

ToolInfo Genx320Biases::getToolInfo() { return biasToolInfo(paramList, "Biases of DVS cameras with GenX320 sensor"); }

}  // namespace orvane
