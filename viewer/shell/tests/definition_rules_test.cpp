// The manager's and the definition dialog's decisions about definitions: kind fields, port checks,
// the single-instance rule, list texts and the list edits with the windows that point into it.
#include <gtest/gtest.h>

#include "viewer/shell/definition_rules.h"

using namespace orv::shell;

namespace {

ConnectionDefinition def(uint32_t kind, uint32_t port = 0, uint32_t address = 0,
                         std::string name = "d") {
    ConnectionDefinition d;
    d.kind = kind, d.port = port, d.address = address, d.name = std::move(name);
    return d;
}

TEST(DefinitionRules, KindFieldsEnableWhatTheKindNeeds) {
    struct Row {
        uint32_t kind;
        bool port, address;
        std::optional<uint32_t> usual;
    } rows[] = {
        {kKindIrda, false, false, {}},   {kKindSerial, true, false, 1u},
        {kKindUsb, false, false, {}},    {kKindActiveSync, false, false, {}},
        {kKindWan, false, true, {}},     {kKindLan, false, false, {}},
        {kKindProxy, true, true, 1900u}, {kKindInbound, true, false, {}},
        {kKindCount, false, false, {}}, // a stored kind past the table enables nothing
    };
    for (const Row& r : rows) {
        const KindFields f = kind_fields(r.kind);
        EXPECT_EQ(f.port, r.port) << r.kind;
        EXPECT_EQ(f.address, r.address) << r.kind;
        EXPECT_EQ(f.usual_port, r.usual) << r.kind;
    }
}

TEST(DefinitionRules, PortChecksRefuseWhatNoLinkCanUse) {
    const std::string com = "Please specify a valid COM port (1-9)";
    const std::string proxy = "Please specify a valid Proxy port (1000-65536)";
    const std::string inbound = "Please specify a valid port number (1-65536)";
    struct Row {
        uint32_t kind, port;
        std::string problem; // empty: accepted
    } rows[] = {
        {kKindSerial, 0, com},          {kKindSerial, 1, ""},       {kKindSerial, 9, ""},
        {kKindSerial, 10, com},         {kKindProxy, 999, proxy},   {kKindProxy, 1000, ""},
        {kKindProxy, 65535, ""},        {kKindProxy, 65536, proxy}, {kKindProxy, 0xFFFFFFFF, proxy},
        {kKindInbound, 0, inbound},     {kKindInbound, 1, ""},      {kKindInbound, 65535, ""},
        {kKindInbound, 65536, inbound}, {kKindWan, 0, ""},          {kKindUsb, 70000, ""},
    };
    for (const Row& r : rows) {
        const auto got = port_problem(r.kind, r.port);
        EXPECT_EQ(got ? std::string(*got) : std::string(), r.problem) << r.kind << " " << r.port;
    }
    EXPECT_EQ(definition_problem("", kKindSerial, 0),
              std::optional<std::string_view>("A name is required"));
    EXPECT_EQ(definition_problem("x", kKindSerial, 0), std::optional<std::string_view>(com));
    EXPECT_FALSE(definition_problem("x", kKindSerial, 3));
}

TEST(DefinitionRules, SingleInstanceRule) {
    const OpenLink open[] = {{kKindSerial, 1, 0},     {kKindWan, 0, 0x0A000001},
                             {kKindActiveSync, 0, 0}, {kKindInbound, 1901, 0},
                             {kKindLan, 0, 0},        {kKindProxy, 1900, 0x7F000001}};
    struct Row {
        ConnectionDefinition d;
        bool taken;
    } rows[] = {
        {def(kKindSerial, 1), true},
        {def(kKindSerial, 2), false},
        {def(kKindWan, 0, 0x0A000001), true},
        {def(kKindWan, 0, 0x0A000002), false},
        {def(kKindActiveSync), true},
        {def(kKindInbound, 1901), true},
        {def(kKindInbound, 1902), false},
        {def(kKindLan), false},
        {def(kKindProxy, 1900, 0x7F000001), false},
        {def(kKindUsb), false},
        {def(kKindIrda), false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(single_instance_taken(r.d, open), r.taken) << r.d.kind << " " << r.d.port;
    EXPECT_FALSE(single_instance_taken(def(kKindActiveSync), {}));
}

TEST(DefinitionRules, ListTexts) {
    EXPECT_EQ(port_text(def(kKindSerial, 3)), "3");
    EXPECT_EQ(port_text(def(kKindProxy, 1900)), "1900");
    EXPECT_EQ(port_text(def(kKindInbound, 1901)), "1901");
    EXPECT_EQ(port_text(def(kKindWan, 1899)), "N/A");
    EXPECT_EQ(address_text(def(kKindWan, 0, 0xC0A83765)), "192.168.55.101");
    EXPECT_EQ(address_text(def(kKindProxy, 1898, 0x0A000001)), "10.0.0.1");
    EXPECT_EQ(address_text(def(kKindLan)), "");
    EXPECT_EQ(address_text(def(kKindSerial, 3, 0x0A000001)), "N/A");
    EXPECT_EQ(status_text(def(kKindInbound), true, true), "In Use");
    EXPECT_EQ(status_text(def(kKindInbound), false, true), "Waiting");
    EXPECT_EQ(status_text(def(kKindWan), false, true), "Idle");
    EXPECT_EQ(status_text(def(kKindInbound), false, false), "Idle");
    EXPECT_EQ(scenario_status_text(true, 40010), "Running");
    EXPECT_EQ(scenario_status_text(true, 40094), "Paused");
    EXPECT_EQ(scenario_status_text(false, 40094), "Idle");
}

TEST(DefinitionRules, DeleteMovesLaterRowsAndTheirWindows) {
    std::vector<ConnectionDefinition> defs = {def(4, 0, 0, "a"), def(4, 0, 0, "b"),
                                              def(4, 0, 0, "c")};
    uint32_t w0 = 0, w1 = 1, w2 = 2, w2b = 2, gone = kNoDefinition;
    uint32_t* owners[] = {&w0, &w1, &w2, &w2b, &gone};
    ASSERT_TRUE(delete_definition(defs, 1, owners));
    ASSERT_EQ(defs.size(), 2u);
    EXPECT_EQ(defs[0].name, "a");
    EXPECT_EQ(defs[1].name, "c");
    EXPECT_EQ(w0, 0u);
    EXPECT_EQ(w1, kNoDefinition); // its definition is gone: it marks and closes no other row
    EXPECT_EQ(w2, 1u);
    EXPECT_EQ(w2b, 1u);
    EXPECT_EQ(gone, kNoDefinition);
    EXPECT_FALSE(delete_definition(defs, 2, owners));
    ASSERT_TRUE(delete_definition(defs, 1, owners));
    ASSERT_TRUE(delete_definition(defs, 0, owners));
    EXPECT_TRUE(defs.empty());
    EXPECT_FALSE(delete_definition(defs, 0, owners));
}

TEST(DefinitionRules, CloneAppendsACopyUpToTheLimit) {
    std::vector<ConnectionDefinition> defs = {def(kKindProxy, 1900, 0x7F000001, "relay")};
    defs[0].background = 0x00123456;
    ASSERT_TRUE(clone_definition(defs, 0));
    ASSERT_EQ(defs.size(), 2u);
    EXPECT_EQ(defs[1], defs[0]);
    EXPECT_FALSE(clone_definition(defs, 2));
    defs.resize(kMaxDefinitions - 1);
    EXPECT_TRUE(clone_definition(defs, 0));
    EXPECT_EQ(defs.size(), kMaxDefinitions);
    EXPECT_FALSE(clone_definition(defs, 0));
    EXPECT_EQ(defs.size(), kMaxDefinitions);
}

TEST(DefinitionRules, RenameKeepsSixtyThreeCharactersAndRefusesEmpty) {
    std::vector<ConnectionDefinition> defs = {def(4, 0, 0, "old")};
    EXPECT_FALSE(rename_definition(defs, 0, ""));
    EXPECT_EQ(defs[0].name, "old");
    EXPECT_FALSE(rename_definition(defs, 1, "x"));
    ASSERT_TRUE(rename_definition(defs, 0, std::string(63, 'n')));
    EXPECT_EQ(defs[0].name, std::string(63, 'n'));
    ASSERT_TRUE(rename_definition(defs, 0, std::string(80, 'm')));
    EXPECT_EQ(defs[0].name, std::string(63, 'm'));
}

} // namespace
