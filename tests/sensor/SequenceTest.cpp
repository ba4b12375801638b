// The constant register sequences: sizes, waits, step format, and the register states
// they are there to produce.

#include <gtest/gtest.h>

#include <set>

#include "RegisterFileModel.h"
#include "sensor/Genx320Sequences.h"
#include "sensor/Imx636Sequences.h"

namespace orvane::testing {
namespace {

// Pins the constant register sequences in two ways. A table-driven test checks each one's step
// count, summed wait time and per-step format, then two tests replay sequences on a
// RegisterFileModel and check the resulting bits and words. The kind of a step decides which
// fields count: 2 and 3 carry an address and value, 4 only a delay. The table refers to the
// sequences without copying them.
struct SequenceCase {
    const char* name;
    const std::vector<RegisterOperation>& steps;
    size_t count;
    uint64_t waitUs;
};

const SequenceCase kSequences[] = {
    {"imx636StopSequence", imx636StopSequence, 7, 1300},    {"imx636StartSequence", imx636StartSequence, 5, 0},
    {"imx636InitSequence1", imx636InitSequence1, 27, 2000}, {"imx636InitSequence2", imx636InitSequence2, 81, 2503610},
    {"genx320StopSequence", genx320StopSequence, 7, 1300},  {"genx320InitSequence", genx320InitSequence, 29, 0},
};

TEST(SequenceTest, SizesWaitsAndStepFormat) {
    for (const auto& c : kSequences) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.steps.size(), c.count);
        uint64_t waited = 0;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            // Steps are traced from 1, so a failure at index 0 is reported as step 1.
            SCOPED_TRACE(i + 1);
            const auto& s = c.steps[i];
            // An unknown kind ends the whole test here, because the checks below choose what to
            // expect by kind.
            ASSERT_TRUE(s.kind == 2 || s.kind == 3 || s.kind == 4);
            if (s.kind == 4) {
                EXPECT_EQ(s.address, 0u);
                EXPECT_EQ(s.value, 0u);
                EXPECT_EQ(s.mask, 0u);
                EXPECT_GT(s.delay, 0u);
            } else {
                EXPECT_EQ(s.delay, 0u);
                EXPECT_EQ(s.address % 4, 0u);
                // Holds in both directions: a masked write (3) needs a mask that is not zero, and
                // a plain write (2) must leave it at zero.
                EXPECT_EQ(s.mask != 0, s.kind == 3);
            }
            waited += s.delay;
        }
        EXPECT_EQ(waited, c.waitUs);
    }
}

// Waits are left out because their address field is 0, which would otherwise show up as a
// register.
std::set<uint32_t> addressesOf(const std::vector<RegisterOperation>& steps) {
    std::set<uint32_t> addresses;
    for (const auto& s : steps)
        if (s.kind != 4) addresses.insert(s.address);
    return addresses;
}

TEST(SequenceTest, Imx636StartUndoesStopOnTheSameFiveRegisters) {
    EXPECT_EQ(addressesOf(imx636StopSequence), (std::set<uint32_t>{0x4, 0x2C, 0x9028, 0x9008, 0xB000}));
    EXPECT_EQ(addressesOf(imx636StartSequence), addressesOf(imx636StopSequence));

    RegisterFileModel file;
    file.apply(imx636InitSequence1);
    file.apply(imx636InitSequence2);
    // A copy taken before stop and start run, so the later steps on the model cannot change it.
    const auto brought = file.words();

    file.apply(imx636StopSequence);
    EXPECT_FALSE(file.bit(0x4, 10));    // px_td_rstn
    EXPECT_FALSE(file.bit(0x9008, 0));  // time_base_enable
    EXPECT_FALSE(file.bit(0xB000, 0));  // mipi_csi_enable
    EXPECT_EQ(file.read(0x9028), 0x2u);
    EXPECT_EQ(file.read(0x2C), 0x22C324u);

    file.apply(imx636StartSequence);
    EXPECT_TRUE(file.bit(0x4, 10));
    EXPECT_TRUE(file.bit(0x9008, 0));
    EXPECT_TRUE(file.bit(0xB000, 0));
    EXPECT_EQ(file.read(0x9028), 0x0u);
    // Differs from the stopped value 0x22C324 in bit 10 (0x400) alone.
    EXPECT_EQ(file.read(0x2C), 0x22C724u);
    // Only the enable bits differ from the bring-up state; the rest of each word is kept.
    EXPECT_EQ(file.read(0x4), brought.at(0x4) | 0x400);
    EXPECT_EQ(file.read(0x9008), brought.at(0x9008) | 0x1);
    // Compared without OR-ing a bit in: with bit 0 required above, this also demands that bring-up
    // had already set it.
    EXPECT_EQ(file.read(0xB000), brought.at(0xB000));
}

TEST(SequenceTest, Genx320InitLeavesTheSensorStreamingWithFlippedReadout) {
    RegisterFileModel file;
    // Stop goes first so that both enable bits are known to be clear, and finding them set
    // afterwards is due to the init sequence.
    file.apply(genx320StopSequence);
    EXPECT_FALSE(file.bit(0xB000, 0));  // csi enable
    EXPECT_FALSE(file.bit(0x9008, 0));  // time_base_enable

    file.apply(genx320InitSequence);
    EXPECT_TRUE(file.bit(0xB000, 0));
    EXPECT_TRUE(file.bit(0x9008, 0));
    EXPECT_EQ(file.read(0x9028), 0x0u);
    EXPECT_EQ(file.read(0x2C), 0x22C724u);
    EXPECT_TRUE(file.bit(0x9000, 6));  // ro_flip_x
    EXPECT_TRUE(file.bit(0x9000, 7));  // ro_flip_y
}

}  // namespace
}  // namespace orvane::testing
