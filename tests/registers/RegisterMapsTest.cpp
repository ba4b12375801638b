/*
 * Checks the static register tables of the GenX320, the IMX636 and the APS against counts,
 * addresses and bit layouts written out here. The tables are flat lists of rows, in which the kind
 * of a row and its position say what it belongs to. They are first regrouped into registers, their
 * fields and the named values of those fields, and the tests then share these parsed maps
 * read-only. Some tests check rules that hold for a whole table, others look up single registers
 * by name. The parsed structures point into the tables and own no rows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "registers/RegisterMaps.h"

namespace orvane {
namespace {

enum class MapId { Genx320, Imx636, Aps };

// One row of kind 1 with the kind 2 rows that follow it. In the field row, values[0] is the lowest
// bit, values[1] the width and values[2] the default. A value row uses only values[0], the number
// that its name stands for.
struct Field {
    const RegisterInfo* row;
    std::vector<const RegisterInfo*> values;
};

// One row of kind 0, whose values[0] is the address, with its fields in table order. A register
// without fields is valid.
struct Register {
    const RegisterInfo* row;
    std::vector<Field> fields;
    std::string name() const { return row->name; }
    uint32_t address() const { return row->values[0]; }
    // The block part of the name with its slash: "erc/irq_status" gives "erc/", and "roi_ctrl"
    // gives an empty string because it has no slash.
    std::string prefix() const {
        const auto slash = name().find('/');
        return slash == std::string::npos ? "" : name().substr(0, slash + 1);
    }
    // Returns the first field of that name, or null. The pointer leads into the fields vector, so
    // it holds only while the register stays unchanged.
    const Field* field(const std::string& fieldName) const {
        for (const auto& f : fields) {
            if (fieldName == f.row->name) return &f;
        }
        return nullptr;
    }
};

struct Map {
    const char* label;
    const RegisterInfo* rows;
    unsigned int rowCount;
    std::vector<Register> registers;

    // Needs the full name with its block prefix, such as "ro/time_base_ctrl", and returns null if
    // there is none. Callers may keep the pointer because the maps from mapOf are constant and
    // live until the program ends.
    const Register* find(const std::string& name) const {
        for (const auto& r : registers) {
            if (r.name() == name) return &r;
        }
        return nullptr;
    }
};

// Splits a table into its register groups, reporting rows that belong to no group.
Map parse(const char* label, const RegisterInfo* rows, unsigned int rowCount) {
    Map map{label, rows, rowCount, {}};
    for (unsigned int i = 0; i < rowCount; ++i) {
        const RegisterInfo& row = rows[i];
        SCOPED_TRACE(std::string(label) + " row " + std::to_string(i));
        EXPECT_EQ(row.reserved0, 0u);
        EXPECT_EQ(row.reserved1, 0u);
        EXPECT_TRUE(row.name && row.name[0]) << "row without a name";
        // Only field rows carry three numbers. Register and value rows use the first one, and the
        // other two must be zero.
        if (row.kind != 1) {
            EXPECT_EQ(row.values[1], 0u);
            EXPECT_EQ(row.values[2], 0u);
        }
        // A row does not name its parent: a field joins the latest register, and a value joins the
        // latest field of that register. Row order is therefore part of the data. For example,
        // aps_ctrl followed by aps_en becomes one register with one field.
        if (row.kind == 0) {
            map.registers.push_back({&row, {}});
        } else if (row.kind == 1 && !map.registers.empty()) {
            map.registers.back().fields.push_back({&row, {}});
        } else if (row.kind == 2 && !map.registers.empty() && !map.registers.back().fields.empty()) {
            map.registers.back().fields.back().values.push_back(&row);
        } else {
            // Reached by a field before any register, by a value before any field of its register,
            // and by a kind above 2. The row is reported and left out of the parsed map.
            ADD_FAILURE() << "kind " << row.kind << " outside a register group";
        }
    }
    return map;
}

// The first call parses all three tables, whichever one was asked for, and later calls reuse them.
// Failures found while parsing are therefore reported once, under the test that happened to call
// first.
const Map& mapOf(MapId id) {
    static const Map genx320 = parse("GenX320", genx320RegisterMap, genx320RegisterMapRows);
    static const Map imx636 = parse("IMX636", imx636RegisterMap, imx636RegisterMapRows);
    static const Map aps = parse("APS", apsRegisterMap, apsRegisterMapRows);
    return id == MapId::Genx320 ? genx320 : id == MapId::Imx636 ? imx636 : aps;
}

const MapId kAllMaps[] = {MapId::Genx320, MapId::Imx636, MapId::Aps};

// Largest number that fits in a field: width 9 gives 511. The shift is done in 64 bits because a
// field may span the whole register, and shifting a 32-bit one by 32 is undefined; here width 32
// gives 0xFFFFFFFF.
uint64_t fieldMask(uint32_t width) { return (uint64_t{1} << width) - 1; }

// The name that a reserved field must carry, highest bit first: bit 8 with width 20 gives
// "Reserved_27_8", and bit 16 with width 1 gives "Reserved_16". The width must be at least 1.
std::string reservedFieldName(uint32_t lowestBit, uint32_t width) {
    const uint32_t highestBit = lowestBit + width - 1;
    return width == 1 ? "Reserved_" + std::to_string(lowestBit)
                      : "Reserved_" + std::to_string(highestBit) + "_" + std::to_string(lowestBit);
}

// The address is written in capital hex digits, padded to four: 0x14 without a prefix gives
// "Reserved_0014", and 0x6000 in "erc/" gives "erc/Reserved_6000". The buffer has room for six
// digits.
std::string reservedRegisterName(const std::string& prefix, uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "Reserved_%04X", address);
    return prefix + text;
}

// Builds the word that a register holds when its fields have their defaults, by moving each
// default up to its lowest bit. Bits that no field covers count as 0. The OR relies on fields that
// do not overlap, which FieldsAscendWithoutOverlapAndDefaultsFit checks.
uint32_t resetWord(const Register& r) {
    uint32_t word = 0;
    for (const auto& f : r.fields) word |= f.row->values[2] << f.row->values[0];
    return word;
}

TEST(RegisterMaps, RowCountsAndKindTotals) {
    struct Expected {
        MapId map;
        unsigned int rows, registers, fields, values;
    };
    // The three kinds add up to the rows, as in 742 + 2011 + 126 = 2879 for the IMX636. Adding or
    // removing a row therefore means changing two numbers here, and the counts of its block in
    // BlocksInOrderWithTheirCountsAndRanges.
    const Expected table[] = {
        {MapId::Genx320, 796, 226, 570, 0},
        {MapId::Imx636, 2879, 742, 2011, 126},
        {MapId::Aps, 17, 10, 7, 0},
    };
    for (const auto& e : table) {
        const Map& map = mapOf(e.map);
        SCOPED_TRACE(map.label);
        EXPECT_EQ(map.rowCount, e.rows);
        unsigned int kinds[3] = {0, 0, 0};
        // Counts the raw rows and not the parsed groups, so a row that parse left out is still
        // included. The kind is used as an index and must be 0, 1 or 2.
        for (unsigned int i = 0; i < map.rowCount; ++i) ++kinds[map.rows[i].kind];
        EXPECT_EQ(kinds[0], e.registers);
        EXPECT_EQ(kinds[1], e.fields);
        EXPECT_EQ(kinds[2], e.values);
    }
}

TEST(RegisterMaps, FieldsAscendWithoutOverlapAndDefaultsFit) {
    for (MapId id : kAllMaps) {
        const Map& map = mapOf(id);
        for (const auto& r : map.registers) {
            SCOPED_TRACE(std::string(map.label) + " " + r.name());
            // First bit after the previous field. Gaps are allowed, but going back is not: in
            // afk/filter_period, min_period covers bits 0 to 7, so max_period may start at 8 and
            // then moves this to 16.
            uint32_t nextFreeBit = 0;
            std::set<std::string> fieldNames;
            for (const auto& f : r.fields) {
                const uint32_t bit = f.row->values[0], width = f.row->values[1], defaultValue = f.row->values[2];
                SCOPED_TRACE(f.row->name);
                EXPECT_TRUE(fieldNames.insert(f.row->name).second) << "field name repeated";
                EXPECT_EQ(std::string(f.row->name).find('/'), std::string::npos);
                EXPECT_GE(bit, nextFreeBit) << "fields out of order or overlapping";
                EXPECT_GE(width, 1u);
                EXPECT_LE(bit + width, 32u);
                // For example, roi_win_end_x has 11 bits, so its default of 1279 has to be at most
                // 2047.
                EXPECT_LE(defaultValue, fieldMask(width));
                if (std::string(f.row->name).rfind("Reserved_", 0) == 0) {
                    EXPECT_EQ(f.row->name, reservedFieldName(bit, width)) << "reserved field not named by its bits";
                }
                // Names of values must be unique only within their field; many fields can use the
                // same "enable".
                std::set<std::string> valueNames;
                for (const RegisterInfo* v : f.values) {
                    EXPECT_TRUE(valueNames.insert(v->name).second) << "value name repeated";
                    EXPECT_LE(v->values[0], fieldMask(width)) << v->name;
                }
                nextFreeBit = bit + width;
            }
        }
    }
}

TEST(RegisterMaps, RegisterNamesAndAddressesAreUnique) {
    for (MapId id : kAllMaps) {
        const Map& map = mapOf(id);
        // The sets are made anew for each map, since names and addresses may repeat from one map
        // to another: afk/param is at 0xC004 in both sensor maps.
        std::set<std::string> names;
        std::set<uint32_t> addresses;
        for (const auto& r : map.registers) {
            SCOPED_TRACE(std::string(map.label) + " " + r.name());
            EXPECT_TRUE(names.insert(r.name()).second) << "register name repeated";
            EXPECT_TRUE(addresses.insert(r.address()).second) << "register address repeated";
            // APS registers are numbered one apart, as in 0x5000 and 0x5001, while those of the
            // two sensors lie on 4-byte boundaries.
            if (id != MapId::Aps) {
                EXPECT_EQ(r.address() % 4, 0u);
            }
            // What follows the block prefix. A second slash in it would mean nested blocks, which
            // prefix() does not handle since it cuts at the first one.
            const std::string local = r.name().substr(r.prefix().size());
            EXPECT_EQ(local.find('/'), std::string::npos);
            if (local.rfind("Reserved_", 0) == 0) {
                EXPECT_EQ(r.name(), reservedRegisterName(r.prefix(), r.address())) << "not named by its address";
            }
        }
    }
}

// Holds for this map alone. The GenX320 table opens with its bias block at 0x1000 and only then
// lists the registers from 0x0.
TEST(RegisterMaps, Imx636RegistersAscendByAddress) {
    const Map& map = mapOf(MapId::Imx636);
    for (size_t i = 1; i < map.registers.size(); ++i) {
        EXPECT_LT(map.registers[i - 1].address(), map.registers[i].address()) << map.registers[i].name();
    }
}

// Per-block counts and address ranges, blocks in table order, each block in one run.
TEST(RegisterMaps, BlocksInOrderWithTheirCountsAndRanges) {
    // The two addresses are the lowest and the highest in the block, which need not belong to its
    // first and last rows.
    struct Block {
        const char* prefix;
        unsigned int registers, fields, values;
        uint32_t firstAddress, lastAddress;
    };
    struct Layout {
        MapId map;
        std::vector<Block> blocks;
    };
    // The counts of the blocks add up to the totals in RowCountsAndKindTotals, such as 226
    // registers for the GenX320. An empty prefix stands for the registers that have no slash in
    // their name.
    const Layout layouts[] = {
        {MapId::Imx636,
         {{"", 22, 76, 0, 0x4, 0xC8},
          {"bias/", 7, 20, 0, 0x1004, 0x1100},
          {"roi/", 63, 69, 126, 0x2000, 0x4058},
          {"erc/", 511, 1509, 0, 0x6000, 0x6B94},
          {"edf/", 2, 7, 0, 0x7000, 0x7004},
          {"eoi/", 1, 1, 0, 0x8000, 0x8000},
          {"ro/", 100, 247, 0, 0x9000, 0x9244},
          {"mipi_csi/", 6, 16, 0, 0xB000, 0xB030},
          {"afk/", 11, 26, 0, 0xC000, 0xC0E8},
          {"stc/", 13, 29, 0, 0xD000, 0xD0EC},
          {"slvs/", 6, 11, 0, 0xE000, 0xE150}}},
        {MapId::Genx320,
         {{"bias/", 7, 14, 0, 0x1000, 0x1114},
          {"", 35, 124, 0, 0x0, 0x48C},
          {"roi/", 20, 20, 0, 0x2000, 0x3024},
          {"ro/", 29, 55, 0, 0x9000, 0x924C},
          {"nfl/", 9, 16, 0, 0xE000, 0xE020},
          {"afk/", 13, 30, 0, 0xC000, 0xC0EC},
          {"stc/", 13, 29, 0, 0xD000, 0xD0EC},
          {"ehc/", 11, 29, 0, 0x4000, 0x41C0},
          {"edf/", 6, 12, 0, 0x7000, 0x7100},
          {"erc/", 42, 119, 0, 0x6000, 0x60BC},
          {"cpi/", 9, 29, 0, 0x8000, 0x8020},
          {"mipi_csi/", 32, 93, 0, 0xB000, 0xB0C4}}},
    };
    for (const auto& layout : layouts) {
        const Map& map = mapOf(layout.map);
        // Carried over from one block to the next, so the blocks are matched strictly in table
        // order.
        size_t next = 0;
        for (const auto& block : layout.blocks) {
            SCOPED_TRACE(std::string(map.label) + " block \"" + block.prefix + "\"");
            ASSERT_LT(next, map.registers.size());
            unsigned int registers = 0, fields = 0, values = 0;
            // With these start values a run without registers cannot match by accident: low would
            // stay at UINT32_MAX and high at 0.
            uint32_t low = UINT32_MAX, high = 0;
            // The run ends at the first register with another prefix. If a block were split in
            // two, its second part would meet the next expected block, which would then count no
            // registers.
            for (; next < map.registers.size() && map.registers[next].prefix() == block.prefix; ++next) {
                const Register& r = map.registers[next];
                ++registers;
                fields += r.fields.size();
                for (const auto& f : r.fields) values += f.values.size();
                low = std::min(low, r.address());
                high = std::max(high, r.address());
            }
            EXPECT_EQ(registers, block.registers);
            EXPECT_EQ(fields, block.fields);
            EXPECT_EQ(values, block.values);
            EXPECT_EQ(low, block.firstAddress);
            EXPECT_EQ(high, block.lastAddress);
        }
        // Catches registers of a block that the layout does not list, since the cursor would stop
        // short of the end.
        EXPECT_EQ(next, map.registers.size()) << "registers after the last block of " << map.label;
    }
    EXPECT_EQ(mapOf(MapId::Imx636).registers.front().name(), "roi_ctrl");
    EXPECT_EQ(mapOf(MapId::Genx320).registers.front().name(), "bias/bias_pr_hv0");
}

// Compares the whole table row by row, so a change in order fails as well as a change in content.
// Any edit to the APS table has to be repeated here.
TEST(RegisterMaps, ApsMapInFull) {
    // Same meaning of the numbers as in the table: a register has its address first, and a field
    // has lowest bit, width and default. So {0, 10, 50} is a field in bits 0 to 9 with default 50.
    struct Row {
        uint32_t kind;
        const char* name;
        uint32_t values[3];
    };
    // clang-format off
    const Row expected[] = {
        {0, "aps_ctrl", {0x5000, 0, 0}},
        {1, "aps_en", {0, 1, 0}},
        {0, "aps_exposure", {0x5001, 0, 0}},
        {1, "aps_auto_exposure_en", {0, 1, 1}},
        {0, "aps_shutter", {0x5002, 0, 0}},
        {1, "aps_shutter_sweep_time", {0, 20, 0x66}},
        {0, "aps_white_balance", {0x5003, 0, 0}},
        {1, "aps_auto_white_balance_en", {0, 1, 1}},
        {0, "aps_blk_level", {0x5004, 0, 0}},
        {1, "aps_blk_level_offset", {0, 10, 50}},
        {0, "aps_auto_gain", {0x5005, 0, 0}},
        {1, "aps_auto_gain_en", {0, 1, 1}},
        {0, "aps_gain_control", {0x5006, 0, 0}},
        {1, "aps_gain_pgc", {0, 8, 0}},
        {0, "firmware_version", {0x6000, 0, 0}},
        {0, "usb_serialnumber", {0x6001, 0, 0}},
        {0, "camera_reset", {0x6002, 0, 0}},
    };
    // clang-format on
    ASSERT_EQ(apsRegisterMapRows, std::size(expected));
    // Indexes expected with the row count of the real table, which is in range only because the
    // assertion before it has shown the two sizes to be equal.
    for (unsigned int i = 0; i < apsRegisterMapRows; ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(apsRegisterMap[i].kind, expected[i].kind);
        EXPECT_STREQ(apsRegisterMap[i].name, expected[i].name);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(apsRegisterMap[i].values[k], expected[i].values[k]);
    }
}

// Rows the drivers, the chip check, the sequences and the camera tools rely on. A null field names
// the register only.
struct NamedRow {
    MapId map;
    const char* registerName;
    const char* fieldName;
    // With a null field only the address is compared; the last three numbers are then written as 0
    // and ignored.
    uint32_t address, lowestBit, width, defaultValue;
};

// A register is listed once for each field that is checked, so its address repeats. Do not copy a
// row from one sensor to the other unchanged: temp_buf_en is bit 1 and temp_buf_cal_en bit 0 on
// the IMX636, and on the GenX320 it is the other way round.
const NamedRow kNamedRows[] = {
    // IMX636 core: chip identity, bring-up and tool fields.
    {MapId::Imx636, "roi_ctrl", "td_enable", 0x4, 1, 1, 1},
    {MapId::Imx636, "roi_ctrl", "td_roi_mode", 0x4, 6, 1, 1},
    {MapId::Imx636, "roi_ctrl", "px_td_rstn", 0x4, 10, 1, 0},
    {MapId::Imx636, "lifo_ctrl", "lifo_en", 0xC, 0, 1, 0},
    {MapId::Imx636, "lifo_ctrl", "lifo_out_en", 0xC, 1, 1, 0},
    {MapId::Imx636, "lifo_ctrl", "lifo_cnt_en", 0xC, 2, 1, 0},
    {MapId::Imx636, "Reserved_0014", "Reserved_31_0", 0x14, 0, 32, 0xA0401806},
    {MapId::Imx636, "spare0", nullptr, 0x18, 0, 0, 0},
    {MapId::Imx636, "refractory_ctrl", "refr_en", 0x20, 31, 1, 0},
    {MapId::Imx636, "roi_win_ctrl", "roi_master_en", 0x24, 0, 1, 0},
    {MapId::Imx636, "roi_win_start_addr", "roi_win_start_x", 0x28, 0, 11, 0},
    {MapId::Imx636, "roi_win_start_addr", "roi_win_start_y", 0x28, 16, 10, 0},
    {MapId::Imx636, "roi_win_end_addr", "roi_win_end_x", 0x30, 0, 11, 1279},
    {MapId::Imx636, "roi_win_end_addr", "roi_win_end_y", 0x30, 16, 10, 719},
    {MapId::Imx636, "dig_pad2_ctrl", "pad_sync", 0x44, 16, 4, 0xF},
    {MapId::Imx636, "adc_control", "adc_en", 0x4C, 0, 1, 0},
    {MapId::Imx636, "adc_control", "adc_clk_en", 0x4C, 1, 1, 0},
    {MapId::Imx636, "adc_misc_ctrl", "adc_buf_cal_en", 0x54, 1, 1, 0},
    {MapId::Imx636, "temp_ctrl", "temp_buf_cal_en", 0x5C, 0, 1, 0},
    {MapId::Imx636, "temp_ctrl", "temp_buf_en", 0x5C, 1, 1, 0},
    {MapId::Imx636, "iph_mirr_ctrl", "iph_mirr_en", 0x74, 0, 1, 0},
    {MapId::Imx636, "iph_mirr_ctrl", "iph_mirr_amp_en", 0x74, 1, 1, 1},
    {MapId::Imx636, "stop_sequence_control", nullptr, 0xC8, 0, 0, 0},
    // IMX636 biases.
    {MapId::Imx636, "bias/bias_fo", "idac_ctl", 0x1004, 0, 8, 0x5A},
    {MapId::Imx636, "bias/bias_hpf", "idac_ctl", 0x100C, 0, 8, 0x00},
    {MapId::Imx636, "bias/bias_diff_on", "idac_ctl", 0x1010, 0, 8, 0x66},
    {MapId::Imx636, "bias/bias_diff", "idac_ctl", 0x1014, 0, 8, 0x4D},
    {MapId::Imx636, "bias/bias_diff", "Reserved_27_8", 0x1014, 8, 20, 0x1A150},
    {MapId::Imx636, "bias/bias_diff", "single_transfer", 0x1014, 28, 1, 0},
    {MapId::Imx636, "bias/bias_diff_off", "idac_ctl", 0x1018, 0, 8, 0x49},
    {MapId::Imx636, "bias/bias_refr", "idac_ctl", 0x1020, 0, 8, 0x14},
    {MapId::Imx636, "bias/bgen_ctrl", "burst_transfer", 0x1100, 0, 1, 0},
    // IMX636 event rate control.
    {MapId::Imx636, "erc/Reserved_6000", nullptr, 0x6000, 0, 0, 0},
    {MapId::Imx636, "erc/in_drop_rate_control", "drop_rate_en", 0x6004, 0, 1, 0},
    {MapId::Imx636, "erc/reference_period", "erc_reference_period", 0x6008, 0, 10, 200},
    {MapId::Imx636, "erc/td_target_event_rate", "target_event_rate", 0x600C, 0, 22, 10000},
    {MapId::Imx636, "erc/erc_enable", "erc_en", 0x6028, 0, 1, 0},
    {MapId::Imx636, "erc/t_dropping_control", "t_dropping_en", 0x6050, 0, 1, 0},
    {MapId::Imx636, "erc/h_dropping_control", "h_dropping_en", 0x6060, 0, 1, 0},
    {MapId::Imx636, "erc/v_dropping_control", "v_dropping_en", 0x6070, 0, 1, 0},
    {MapId::Imx636, "erc/h_drop_lut_00", "hlut_0", 0x6080, 0, 5, 0},
    {MapId::Imx636, "erc/h_drop_lut_07", "hlut_3", 0x609C, 24, 5, 0},
    {MapId::Imx636, "erc/v_drop_lut_00", "vlut_0", 0x60C0, 0, 5, 0},
    {MapId::Imx636, "erc/v_drop_lut_07", "vlut_3", 0x60DC, 24, 5, 0},
    // IMX636 formatter, readout, output and filters.
    {MapId::Imx636, "edf/pipeline_control", nullptr, 0x7000, 0, 0, 0},
    {MapId::Imx636, "edf/trigger_in", "enable", 0x7004, 0, 1, 0},
    {MapId::Imx636, "eoi/Reserved_8000", nullptr, 0x8000, 0, 0, 0},
    {MapId::Imx636, "ro/readout_ctrl", nullptr, 0x9000, 0, 0, 0},
    {MapId::Imx636, "ro/ro_fsm_ctrl", nullptr, 0x9004, 0, 0, 0},
    {MapId::Imx636, "ro/time_base_ctrl", "time_base_enable", 0x9008, 0, 1, 0},
    {MapId::Imx636, "ro/time_base_ctrl", "time_base_mode", 0x9008, 1, 1, 0},
    {MapId::Imx636, "ro/time_base_ctrl", "external_mode", 0x9008, 2, 1, 0},
    {MapId::Imx636, "ro/time_base_ctrl", "external_mode_enable", 0x9008, 3, 1, 0},
    {MapId::Imx636, "ro/time_base_ctrl", "Reserved_10_4", 0x9008, 4, 7, 0x64},
    {MapId::Imx636, "ro/ro_ctrl", nullptr, 0x9028, 0, 0, 0},
    {MapId::Imx636, "ro/area_x0_addr", nullptr, 0x9040, 0, 0, 0},
    {MapId::Imx636, "ro/area_x4_addr", nullptr, 0x9050, 0, 0, 0},
    {MapId::Imx636, "ro/area_y0_addr", nullptr, 0x9054, 0, 0, 0},
    {MapId::Imx636, "ro/area_y4_addr", nullptr, 0x9064, 0, 0, 0},
    {MapId::Imx636, "ro/digital_mask_pixel_00", nullptr, 0x9100, 0, 0, 0},
    {MapId::Imx636, "ro/digital_mask_pixel_63", nullptr, 0x91FC, 0, 0, 0},
    {MapId::Imx636, "ro/area_cnt00", nullptr, 0x9200, 0, 0, 0},
    {MapId::Imx636, "ro/area_cnt15", nullptr, 0x923C, 0, 0, 0},
    {MapId::Imx636, "mipi_csi/mipi_control", "mipi_csi_enable", 0xB000, 0, 1, 0},
    {MapId::Imx636, "afk/pipeline_control", "enable", 0xC000, 0, 1, 0},
    {MapId::Imx636, "afk/param", "filter_mode", 0xC004, 6, 1, 0},
    {MapId::Imx636, "afk/filter_period", "min_period", 0xC008, 0, 8, 0xF},
    {MapId::Imx636, "afk/filter_period", "max_period", 0xC008, 8, 8, 0x9C},
    {MapId::Imx636, "afk/filter_period", "duty_cycle", 0xC008, 16, 4, 0x8},
    {MapId::Imx636, "stc/pipeline_control", "enable", 0xD000, 0, 1, 0},
    {MapId::Imx636, "stc/stc_param", "stc_enable", 0xD004, 0, 1, 0},
    {MapId::Imx636, "stc/stc_param", "stc_threshold", 0xD004, 1, 19, 10000},
    {MapId::Imx636, "stc/stc_param", "keep_trail", 0xD004, 20, 1, 0},
    {MapId::Imx636, "stc/trail_param", "trail_enable", 0xD008, 0, 1, 0},
    {MapId::Imx636, "stc/trail_param", "trail_threshold", 0xD008, 1, 19, 10000},
    // GenX320 biases.
    {MapId::Genx320, "bias/bias_pr_hv0", "bias_ctl", 0x1000, 0, 7, 0x3D},
    {MapId::Genx320, "bias/bias_pr_hv0", "single", 0x1000, 28, 1, 0},
    {MapId::Genx320, "bias/bias_fo_hv0", "bias_ctl", 0x1004, 0, 7, 0x1D},
    {MapId::Genx320, "bias/bias_hpf_lv0", "bias_ctl", 0x1100, 0, 7, 0x00},
    {MapId::Genx320, "bias/bias_diff_on_lv0", "bias_ctl", 0x1104, 0, 7, 0x19},
    {MapId::Genx320, "bias/bias_diff_lv0", "bias_ctl", 0x1108, 0, 7, 0x33},
    {MapId::Genx320, "bias/bias_diff_off_lv0", "bias_ctl", 0x110C, 0, 7, 0x15},
    {MapId::Genx320, "bias/bias_refr_lv0", "bias_ctl", 0x1114, 0, 7, 0x0A},
    {MapId::Genx320, "bias/bias_refr_lv0", "single", 0x1114, 28, 1, 0},
    // GenX320 core.
    {MapId::Genx320, "roi_ctrl", "td_enable", 0x0, 1, 1, 0},
    {MapId::Genx320, "roi_ctrl", "td_roi_mode", 0x0, 6, 1, 0},
    {MapId::Genx320, "lifo_ctrl", "lifo_en", 0x8, 0, 1, 0},
    {MapId::Genx320, "refractory_ctrl", "refr_en", 0x18, 31, 1, 0},
    {MapId::Genx320, "roi_win_ctrl", "roi_master_en", 0x1C, 0, 1, 0},
    {MapId::Genx320, "adc_control", "adc_en", 0x4C, 0, 1, 0},
    {MapId::Genx320, "adc_control", "adc_clk_en", 0x4C, 1, 1, 0},
    {MapId::Genx320, "adc_misc_ctrl", "adc_buf_cal_en", 0x54, 0, 1, 0},
    {MapId::Genx320, "temp_ctrl", "temp_buf_en", 0x5C, 0, 1, 0},
    {MapId::Genx320, "temp_ctrl", "temp_buf_cal_en", 0x5C, 1, 1, 0},
    {MapId::Genx320, "iph_mirr_ctrl", "iph_mirr_en", 0x74, 0, 1, 0},
    {MapId::Genx320, "roi_win_x0", "roi_win_start_x", 0x400, 0, 9, 0},
    {MapId::Genx320, "roi_win_x0", "roi_win_end_p1_x", 0x400, 16, 9, 320},
    {MapId::Genx320, "roi_win_y0", "roi_win_start_y", 0x404, 0, 9, 0},
    {MapId::Genx320, "roi_win_y0", "roi_win_end_p1_y", 0x404, 16, 9, 320},
    {MapId::Genx320, "roi_win_x17", nullptr, 0x488, 0, 0, 0},
    {MapId::Genx320, "roi_win_y17", nullptr, 0x48C, 0, 0, 0},
    {MapId::Genx320, "sram_pd0", nullptr, 0x200, 0, 0, 0},
    {MapId::Genx320, "sram_pd1", nullptr, 0x204, 0, 0, 0},
    // GenX320 readout, formatter, output and filters.
    {MapId::Genx320, "ro/readout_ctrl", "ro_flip_x", 0x9000, 6, 1, 0},
    {MapId::Genx320, "ro/readout_ctrl", "ro_flip_y", 0x9000, 7, 1, 0},
    {MapId::Genx320, "ro/time_base_ctrl", "time_base_enable", 0x9008, 0, 1, 0},
    {MapId::Genx320, "ro/time_base_ctrl", "time_base_mode", 0x9008, 1, 1, 0},
    {MapId::Genx320, "ro/time_base_ctrl", "external_mode", 0x9008, 2, 1, 0},
    {MapId::Genx320, "ro/time_base_ctrl", "external_mode_enable", 0x9008, 3, 1, 0},
    {MapId::Genx320, "ro/time_base_ctrl", "us_counter_max", 0x9008, 4, 7, 0x32},
    {MapId::Genx320, "ro/time_base_ctrl", "th_every_64us_en", 0x9008, 11, 1, 0},
    {MapId::Genx320, "ro/ro_lp_ctrl", nullptr, 0x9028, 0, 0, 0},
    {MapId::Genx320, "edf/pipeline_control", nullptr, 0x7000, 0, 0, 0},
    {MapId::Genx320, "edf/trigger_in", "enable", 0x7004, 0, 1, 0},
    {MapId::Genx320, "edf/control", nullptr, 0x7044, 0, 0, 0},
    {MapId::Genx320, "edf/output_interface_control", nullptr, 0x704C, 0, 0, 0},
    {MapId::Genx320, "erc/pipeline_control", "enable", 0x6000, 0, 1, 0},
    {MapId::Genx320, "erc/reference_period", "val", 0x6004, 0, 10, 0x80},
    {MapId::Genx320, "erc/td_target_event_count", "val", 0x6008, 0, 21, 0x80},
    {MapId::Genx320, "mipi_csi/csi_ctrl", "enable", 0xB000, 0, 1, 0},
    {MapId::Genx320, "mipi_csi/frame_ctrl", nullptr, 0xB010, 0, 0, 0},
    {MapId::Genx320, "mipi_csi/frame_cfg", nullptr, 0xB014, 0, 0, 0},
    {MapId::Genx320, "afk/pipeline_control", "enable", 0xC000, 0, 1, 0},
    {MapId::Genx320, "afk/param", "filter_mode", 0xC004, 6, 1, 0},
    {MapId::Genx320, "afk/filter_period", "min_period", 0xC008, 0, 8, 0xF},
    {MapId::Genx320, "afk/filter_period", "max_period", 0xC008, 8, 8, 0x9C},
    {MapId::Genx320, "afk/filter_period", "duty_cycle", 0xC008, 16, 4, 0x8},
    {MapId::Genx320, "stc/pipeline_control", "enable", 0xD000, 0, 1, 0},
    {MapId::Genx320, "stc/stc_param", "stc_enable", 0xD004, 0, 1, 0},
    {MapId::Genx320, "stc/stc_param", "stc_threshold", 0xD004, 1, 19, 10000},
    {MapId::Genx320, "stc/stc_param", "keep_trail", 0xD004, 20, 1, 0},
    {MapId::Genx320, "stc/trail_param", "trail_enable", 0xD008, 0, 1, 0},
    {MapId::Genx320, "stc/trail_param", "trail_threshold", 0xD008, 1, 19, 10000},
};

TEST(RegisterMaps, NamedRowsHaveTheirAddressBitsWidthAndDefault) {
    for (const auto& e : kNamedRows) {
        const Map& map = mapOf(e.map);
        SCOPED_TRACE(std::string(map.label) + " " + e.registerName +
                     (e.fieldName ? std::string(".") + e.fieldName : ""));
        const Register* r = map.find(e.registerName);
        // A missing register or field ends the test at that entry, because the pointer is used
        // right after. Wrong numbers are only noted, and the loop goes on to the next entry.
        ASSERT_NE(r, nullptr) << "register missing";
        EXPECT_EQ(r->address(), e.address);
        // Must come before the lookup, which would build a std::string from the null name.
        if (!e.fieldName) continue;
        const Field* f = r->field(e.fieldName);
        ASSERT_NE(f, nullptr) << "field missing";
        EXPECT_EQ(f->row->values[0], e.lowestBit);
        EXPECT_EQ(f->row->values[1], e.width);
        EXPECT_EQ(f->row->values[2], e.defaultValue);
    }
}

TEST(RegisterMaps, RegistersWithoutFields) {
    // Registers that consist of a single row of kind 0. They must exist and have an empty field
    // list, so resetWord would give 0 for them.
    const std::pair<MapId, const char*> table[] = {
        {MapId::Aps, "firmware_version"},
        {MapId::Aps, "usb_serialnumber"},
        {MapId::Aps, "camera_reset"},
        {MapId::Genx320, "erc/irq_status"},
        {MapId::Genx320, "erc/irq_mask"},
        {MapId::Genx320, "mipi_csi/irq_pending"},
        {MapId::Genx320, "mipi_csi/irq_status"},
    };
    for (const auto& [id, name] : table) {
        const Register* r = mapOf(id).find(name);
        ASSERT_NE(r, nullptr) << name;
        EXPECT_TRUE(r->fields.empty()) << name;
    }
    ASSERT_NE(mapOf(MapId::Aps).find("aps_blk_level"), nullptr);
    EXPECT_EQ(mapOf(MapId::Aps).find("aps_blk_level")->fields.size(), 1u);
    // The IMX636 has a register of this name and the GenX320 must not, which guards against taking
    // rows over from one map into the other.
    EXPECT_EQ(mapOf(MapId::Genx320).find("dig_pad2_ctrl"), nullptr);
}

// Reset words where the bring-up sequences imply them: the stop and start sequences of the IMX636
// toggle only px_td_rstn of 0xF0005042, and set only time_base_enable of 0x644 once external_mode is on.
TEST(RegisterMaps, ResetWordsMatchTheSequences) {
    const Map& imx636 = mapOf(MapId::Imx636);
    ASSERT_NE(imx636.find("roi_ctrl"), nullptr);
    // The defaults of 1 for td_enable at bit 1 and td_roi_mode at bit 6 give 0x42, and other
    // fields supply 0xF0005000. px_td_rstn at bit 10 defaults to 0, so 0x400 is missing from the
    // word.
    EXPECT_EQ(resetWord(*imx636.find("roi_ctrl")), 0xF0005042u);
    ASSERT_NE(imx636.find("ro/time_base_ctrl"), nullptr);
    // The field in bits 4 to 10 has default 0x64, and 0x64 << 4 = 0x640. The four switches below
    // it default to 0; turning on external_mode at bit 2 gives the 0x644 named above.
    EXPECT_EQ(resetWord(*imx636.find("ro/time_base_ctrl")), 0x640u);
    ASSERT_NE(imx636.find("Reserved_0014"), nullptr);
    // A single field covers all 32 bits, so the word is simply its default.
    EXPECT_EQ(resetWord(*imx636.find("Reserved_0014")), 0xA0401806u);
}

// Addresses that the bring-up sequences write but that the maps do not describe.
TEST(RegisterMaps, SequenceOnlyAddressesAreNotMapRegisters) {
    // The lists apply per map: 0x0 must be absent from the IMX636, while the GenX320 has roi_ctrl
    // there. If one of these addresses is later added to a map, it has to be removed here.
    const std::pair<MapId, std::vector<uint32_t>> table[] = {
        {MapId::Imx636, {0x0,    0x1C,   0x2C,   0x6C,   0x70,   0xB8,   0xC0,   0x1104, 0x7008, 0xA000,  0xA004,
                         0xA008, 0xA00C, 0xA010, 0xA020, 0xB004, 0xB01C, 0xB020, 0xB028, 0xB02C, 0xB040,  0xB044,
                         0xB064, 0xB068, 0xB074, 0xB078, 0xB07C, 0xB0C8, 0xB0CC, 0xB120, 0xE120, 0x400004}},
        {MapId::Genx320, {0x2C, 0x1008, 0x1110, 0x1118, 0x111C, 0x1120, 0x1128, 0x1130, 0x1208}},
    };
    for (const auto& [id, addresses] : table) {
        const Map& map = mapOf(id);
        for (uint32_t address : addresses) {
            // Compares exact addresses and not ranges, since many of these lie between registers
            // that are in the map: 0x2C sits between 0x28 and 0x30 on the IMX636.
            for (const auto& r : map.registers) EXPECT_NE(r.address(), address) << map.label << " " << r.name();
        }
    }
}

TEST(RegisterMaps, RoiBlocksDescribeEveryColumnAndRow) {
    // A run of registers whose names end in a two-digit index and whose addresses go up by 4 from
    // the first one.
    struct Axis {
        MapId map;
        const char* stem;
        unsigned int count;
        uint32_t firstAddress;
    };
    const Axis axes[] = {
        {MapId::Imx636, "roi/td_roi_x", 40, 0x2000},
        {MapId::Imx636, "roi/td_roi_y", 23, 0x4000},
        {MapId::Genx320, "roi/td_roi_x", 10, 0x2000},
        {MapId::Genx320, "roi/td_roi_y", 10, 0x3000},
    };
    // With 32 bits to a register, 40 registers cover 1280 columns and 10 cover 320. The 23
    // registers for the IMX636 rows cover 720, because 22 * 32 + 16 = 720 and the last one is only
    // half used.
    for (const auto& axis : axes) {
        const Map& map = mapOf(axis.map);
        for (unsigned int i = 0; i < axis.count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%s%02u", axis.stem, i);
            SCOPED_TRACE(std::string(map.label) + " " + name);
            const Register* r = map.find(name);
            ASSERT_NE(r, nullptr);
            // For example, roi/td_roi_y22 lies at 0x4000 + 4 * 22 = 0x4058, which is also the last
            // address of the roi block in the layout table.
            EXPECT_EQ(r->address(), axis.firstAddress + 4 * i);
            // Fatal, because front() on an empty vector is undefined.
            ASSERT_FALSE(r->fields.empty());
            const Field& effective = r->fields.front();
            EXPECT_STREQ(effective.row->name, "effective");
            EXPECT_EQ(effective.row->values[0], 0u);
            // The GenX320 registers are plain: one field over all 32 bits, with every bit set by
            // default and no named values. The checks that follow the continue apply only to the
            // IMX636.
            if (axis.map == MapId::Genx320) {
                EXPECT_EQ(r->fields.size(), 1u);
                EXPECT_EQ(effective.row->values[1], 32u);
                EXPECT_EQ(effective.row->values[2], 0xFFFFFFFFu);
                EXPECT_TRUE(effective.values.empty());
                continue;
            }
            // Only this register has a 16-bit field and reserved fields above it.
            const bool lastRow = std::string(name) == "roi/td_roi_y22";
            EXPECT_EQ(effective.row->values[1], lastRow ? 16u : 32u);
            EXPECT_EQ(effective.row->values[2], 0u);
            // Fatal, because both entries are read by index below. Two values in each of 40 + 23
            // registers make up the 126 value rows of the IMX636 table.
            ASSERT_EQ(effective.values.size(), 2u);
            EXPECT_STREQ(effective.values[0]->name, "enable");
            EXPECT_EQ(effective.values[0]->values[0], 0u);
            EXPECT_STREQ(effective.values[1]->name, "disable");
            // "disable" is the number with all bits of the field set, so it depends on the width:
            // 0xFFFF for the half-used last register and 0xFFFFFFFF for the others.
            EXPECT_EQ(effective.values[1]->values[0], lastRow ? 0xFFFFu : 0xFFFFFFFFu);
            std::vector<std::string> rest;
            // Starts at 1 to skip "effective". In the last register the rest covers bits 16 to 23,
            // split into six fields; elsewhere it must be empty. That gives 63 + 6 = 69 fields for
            // the block.
            for (size_t k = 1; k < r->fields.size(); ++k) rest.push_back(r->fields[k].row->name);
            const std::vector<std::string> expectedRest =
                lastRow ? std::vector<std::string>{"Reserved_16",    "Reserved_17", "Reserved_19_18",
                                                   "Reserved_21_20", "Reserved_22", "Reserved_23"}
                        : std::vector<std::string>{};
            EXPECT_EQ(rest, expectedRest);
        }
    }
}

// The 256 registers hold two entries each, 512 in all, in bits 0 to 8 and bits 16 to 24. The last
// register lies at 0x6400 + 4 * 255 = 0x67FC.
TEST(RegisterMaps, Imx636TimeDropLutHoldsTwoNineBitEntries) {
    const Map& map = mapOf(MapId::Imx636);
    for (unsigned int i = 0; i < 256; ++i) {
        char name[32];
        // Two digits are a minimum and not a limit, so the names run from t_drop_lut_00 through
        // t_drop_lut_99 to t_drop_lut_255.
        std::snprintf(name, sizeof name, "erc/t_drop_lut_%02u", i);
        SCOPED_TRACE(name);
        const Register* r = map.find(name);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->address(), 0x6400 + 4 * i);
        for (const char* entry : {"tlut_0", "tlut_1"}) {
            const Field* f = r->field(entry);
            ASSERT_NE(f, nullptr) << entry;
            // Index 5 is the digit after "tlut_", which tells the lower entry from the upper one.
            EXPECT_EQ(f->row->values[0], entry[5] == '0' ? 0u : 16u);
            EXPECT_EQ(f->row->values[1], 9u);
        }
    }
}

}  // namespace
}  // namespace orvane
