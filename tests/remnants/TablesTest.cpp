// The transcribed constant tables: sizes, spot values, and the texts whose wording is easy to get
// wrong (the include line's line feeds, the degree sign, repeated wordings, outer blanks).
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "remnants/tables/CodeGen.h"
#include "remnants/tables/Hwavail.h"
#include "remnants/tables/Hwgeneraldata.h"
#include "remnants/tables/Pm10_categorydata.h"
#include "remnants/tables/Pm10_customstrings.h"
#include "remnants/tables/Twndjoinai.h"
#include "remnants/tables/Twndjoinao.h"
#include "remnants/tables/Twndjoinbase.h"
#include "remnants/tables/Wndbaseexpert.h"
#include "remnants/tables/Wndethernetdata.h"
#include "remnants/tables/Wndexpertbye.h"
#include "remnants/tables/Wndexpertcontroller.h"
#include "remnants/tables/Wndexpertexpansion.h"
#include "remnants/tables/Wndexpertmbmnetwork.h"
#include "remnants/tables/Wndexpertnetworkcan.h"
#include "remnants/tables/Wndexpertpanel.h"
#include "remnants/tables/Wndexpertserialports.h"
#include "remnants/tables/Wndexpertwelcome.h"

namespace {

using Varnu::Str;
namespace r = remnants;

// The span refers to the table without copying it. The count is written by hand, so an entry lost
// or added in a table shows up as a mismatch.
struct Table {
  const char* name;
  std::span<const Str> texts;
  std::size_t count;
};

// Built on the first call and shared by the tests that loop over the tables. Single constants are
// wrapped as spans of one element so that they pass through the same loops as the arrays.
const std::vector<Table>& strTables() {
  static const std::vector<Table> tables = {
      {"codeGenFileNames", r::CodeGen::codeGenFileNames, 20},
      {"protocolNames", r::Hwavail::protocolNames, 10},
      {"processorFamilyNames", r::Hwgeneraldata::processorFamilyNames, 3},
      {"incompatibleSensorText", {&r::Twndjoinai::incompatibleSensorText, 1}, 1},
      {"incompatibleActuatorText", {&r::Twndjoinao::incompatibleActuatorText, 1}, 1},
      {"joinKeys", r::Twndjoinbase::joinKeys, 6},
      {"Wndbaseexpert", r::Wndbaseexpert::texts, 1},
      {"Wndexpertwelcome", r::Wndexpertwelcome::texts, 5},
      {"Wndexpertcontroller", r::Wndexpertcontroller::texts, 4},
      {"Wndexpertserialports", r::Wndexpertserialports::texts, 16},
      {"Wndexpertexpansion", r::Wndexpertexpansion::texts, 5},
      {"Wndexpertpanel", r::Wndexpertpanel::texts, 6},
      {"Wndexpertnetworkcan", r::Wndexpertnetworkcan::texts, 18},
      {"Wndexpertbye", r::Wndexpertbye::texts, 4},
      {"Wndethernetdata", r::Wndethernetdata::texts, 1},
      {"Wndexpertmbmnetwork", r::Wndexpertmbmnetwork::texts, 6},
  };
  return tables;
}

TEST(Tables, CountsPerTableAndUnit) {
  for (const Table& table : strTables()) EXPECT_EQ(table.texts.size(), table.count) << table.name;
  // These two tables hold elements read through view() rather than Str, so they cannot join the
  // list above and are counted on their own.
  EXPECT_EQ(std::size(r::Pm10_categorydata::categoryNames), 18u);
  EXPECT_EQ(std::size(r::Pm10_customstrings::customStringFiles), 3u);
  EXPECT_TRUE(r::CodeGen::codeGenMap.empty());
}

// Checking late positions as well as early ones catches a shift that a count alone would miss: if
// one entry were dropped and another appended, the size would still be 20, but index 19 of the
// file names would hold a different text.
TEST(Tables, SpotValues) {
  EXPECT_EQ(r::CodeGen::codeGenFileNames[0], u"StructJet.h");
  EXPECT_EQ(r::CodeGen::codeGenFileNames[8], u"GVars_");
  EXPECT_EQ(r::CodeGen::codeGenFileNames[19], u"GVars_BMS_Positions.c");
  EXPECT_EQ(r::Hwavail::protocolNames[1], u"ModbusSlave");
  EXPECT_EQ(r::Hwavail::protocolNames[8], u"Modbus TCP");
  EXPECT_EQ(r::Hwgeneraldata::processorFamilyNames[0], u"0");
  EXPECT_EQ(r::Hwgeneraldata::processorFamilyNames[2], u"MB96FX");
  EXPECT_EQ(r::Twndjoinbase::joinKeys[5], u"actuator");
  EXPECT_EQ(r::Twndjoinai::incompatibleSensorText, u"Incompatible Sensor Type!");
  EXPECT_EQ(r::Pm10_categorydata::categoryNames[0].view(), u"None");
  EXPECT_EQ(r::Pm10_categorydata::categoryNames[9].view(), u"Datalogging");
  EXPECT_EQ(r::Pm10_categorydata::categoryNames[17].view(), u"Label");
  EXPECT_EQ(r::Pm10_customstrings::customStringFiles[2].view(), u"mu.csv");
  EXPECT_EQ(r::Wndexpertserialports::texts[15], u"BACnet and WebServer protocols are alternative.");
  EXPECT_EQ(r::Wndexpertnetworkcan::texts[11], u"Nothing hardware selected");
}

TEST(Tables, IncludeLineEndsWithTwoLineFeeds) {
  const Str& line = r::CodeGen::codeGenFileNames[1];
  EXPECT_EQ(line, u"#include \"AlgoJet.h\"\n\n");
  // The directive takes 20 characters and the two line feeds make 22; an escape kept as backslash
  // and letter would make the text longer.
  EXPECT_EQ(line.size(), 22u);
}

TEST(Tables, DegreeSignIsOneCharacter) {
  const Str& text = r::Wndexpertmbmnetwork::texts[2];
  EXPECT_EQ(text, u"Modbus Slave Profile N\u00B0");
  // The 22 characters up to and including N plus one for the sign. Its two UTF-8 bytes taken as
  // separate characters would give 24.
  EXPECT_EQ(text.size(), 23u);
}

TEST(Tables, NoTextHasOuterBlanks) {
  for (const Table& table : strTables()) {
    for (const Str& text : table.texts) {
      // Emptiness needs its own check, because an empty text neither starts nor ends with a blank
      // and would pass the next line.
      EXPECT_FALSE(text.empty()) << table.name;
      // Only the space character counts as a blank here, so the include line with its closing line
      // feeds passes.
      EXPECT_FALSE(text.starts_with(u' ') || text.ends_with(u' ')) << table.name << " " << text.toUtf8();
    }
  }
}

TEST(Tables, RepeatedWordingsAreConstantsOfTheirOwn) {
  EXPECT_EQ(r::Hwavail::protocolNames[4], u"BACnet MS/TP");
  // The same wording fills two positions, and position matters: merging them would move "Modbus
  // TCP" from index 8 to 7.
  EXPECT_EQ(r::Hwavail::protocolNames[6], u"BACnet MS/TP");
  EXPECT_NE(&r::Hwavail::protocolNames[4], &r::Hwavail::protocolNames[6]);
  // Two separate tables share this wording, so changing it in one alone fails here.
  EXPECT_EQ(r::Wndexpertnetworkcan::texts[12], r::Wndexpertmbmnetwork::texts[3]);
}

TEST(Tables, SecondBrandingWelcomeNamesAnotherCompany) {
  const Str& kelm = r::Wndexpertwelcome::texts[1];
  const Str& other = r::Wndexpertwelcome::texts[3];
  EXPECT_NE(kelm, other);
  // Together with the inequality above, equal first 49 characters place the difference at the 50th
  // or later. The remaining checks then pin down what the second text leaves out and how it ends.
  EXPECT_EQ(other.substr(0, 49), kelm.substr(0, 49));
  EXPECT_EQ(other.find(u"Kelm"), Str::npos);
  EXPECT_TRUE(other.ends_with(u" hardware for your"));
}

}  // namespace
