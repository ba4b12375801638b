#include "sensor/Genx320Sequences.h"

#include "sensor/SequenceSteps.h"

namespace orvane {

using sequence::D;
using sequence::M;
using sequence::W;

const std::vector<RegisterOperation> genx320StopSequence = {
    M(0x0, 0x0, 0x402),  // roi_ctrl
    W(0x2C, 0x22C324),
    W(0x9028, 0x2),  // ro/ro_lp_ctrl
    D(1000),
    W(0x9008, 0x10320),   // ro/time_base_ctrl
    M(0xB000, 0x0, 0x1),  // mipi_csi/csi_ctrl: enable clear
    D(300),
};

// Biases, output interfaces and read-out; the last writes start the stream.
const std::vector<RegisterOperation> genx320InitSequence = {
    W(0x1208, 0x30),       W(0x1104, 0x1010019),  // bias/bias_diff_on_lv0
    W(0x1128, 0x1010019),  W(0x110C, 0x1010014),  // bias/bias_diff_off_lv0
    W(0x1130, 0x1010014),  W(0x1000, 0x310003D),  // bias/bias_pr_hv0
    W(0x1004, 0x310001D),                         // bias/bias_fo_hv0
    W(0x1008, 0x101003F),  W(0x1100, 0x3010000),  // bias/bias_hpf_lv0
    W(0x1104, 0x1010019),                         // bias/bias_diff_on_lv0
    W(0x1108, 0x1010033),                         // bias/bias_diff_lv0
    W(0x110C, 0x1010015),                         // bias/bias_diff_off_lv0
    W(0x1110, 0x1010039),  W(0x1114, 0x309000A),  // bias/bias_refr_lv0
    W(0x1118, 0x3010038),  W(0x111C, 0x3000074), W(0x1120, 0x10000A4),
    W(0x1208, 0x35),       W(0xB000, 0x400A801),  // mipi_csi/csi_ctrl
    W(0x7000, 0x1),                               // edf/pipeline_control
    W(0x7044, 0x1),                               // edf/control
    W(0x704C, 0x7D0),                             // edf/output_interface_control
    W(0xB010, 0x6),                               // mipi_csi/frame_ctrl
    W(0xB014, 0x7D0),                             // mipi_csi/frame_cfg
    M(0x9000, 0xC0, 0xC0),                        // ro/readout_ctrl: ro_flip_x, ro_flip_y
    W(0x9028, 0x0),                               // ro/ro_lp_ctrl
    W(0x9008, 0x191),                             // ro/time_base_ctrl
    W(0x2C, 0x22C724),     W(0x0, 0x0),           // roi_ctrl
};

}  // namespace orvane
