// The master's own texts: each construction gives every text what translateKey gives its key.
#include <gtest/gtest.h>

#include <utility>

#include "links/modbus/ModbusTexts.h"
#include "links/modbus/TModbusMaster.h"
#include "links/modbus/support/EnglishTexts.h"

namespace {

// Keys as the translation database spells them (misspellings included), English defaults, in
// table order.
const std::pair<const char*, const char*> expectedTexts[] = {
    {"STR_MSG_CANNOT_CLOSE_COM_PORT", "Cannot close COM port!"},
    {"STR_MSG_EXCEPTION_COM_OPEN", "Exception COM port open"},
    {"STR_MSG_COM_PORT_NOT_OPENED", "Port Not opened"},
    {"STR_MSG_CLEAR_BUFFER_ERROR", "Clear Buffers Error"},
    {"STR_MSG_WRITE_QUERY_ERROR", "Write Query Error"},
    {"STR_MSG_NULL_RESP_OR_TIMEOUT", "Null response or timeout expired!"},
    {"STR_MSG_CRC_WANTED", "CRC Wanted"},
    {"STR_MSG_ERROR_ON_DEVICE_ADDRESS_FIELD", "Error on device address field"},
    {"STR_MSG_ILLEGAL_FUNCTION", "Illegal function"},
    {"STR_MSG_ILLEGAL_DATA_ADDRESS", "Illegal data address"},
    {"STR_MSG_ILLEGAL_DATA_VALUE", "Illegal data value"},
    {"STR_MSG_SLAVE_DEVICE_FAILURE", "Slave device failure"},
    {"STR_MSG_ACKNOWLEDGE", "Acknowledge"},
    {"STR_MSG_SLAVE_DEVICE_BUSY", "Slave device busy"},
    {"STR_MSG_NEGATIVE_ACKNOWLEDGE", "Negative acknowledge"},
    {"STR_MSG_MEMORY_PARITY_ERROR", "Memory parity error"},
    {"STR_MSG_ERROR_ON_FUNCTION_FIELD", "Error on function field"},
    {"STR_MSG_ERROR_ON_RESPONSE_LENGHT", "Error on response length"},
    {"STR_MSG_ERROR_ON_RESPONSE_ADDRESS", "Error on response address"},
    {"STR_MSG_ERROR_ON_QUANTITY", "Error on quantity"},
    {"STR_MSG_ERROR_ON_AND_MASK", "Error on AND mask"},
    {"STR_MSG_ERROR_ON_OR_MASK", "Error on OR mask"},
};

// Each text against its row of the expected table: its English text, or its key untranslated.
void expectTexts(bool english) {
  // The master built by the calling test is already destroyed here, so the texts read through
  // these rows outlive it and keep what its construction gave them.
  const auto rows = MODBUS::textRows();
  // The sizes must match before the loop, because i also indexes expectedTexts and an extra row
  // would read past its end. A failed ASSERT leaves only this helper, not the calling test.
  ASSERT_EQ(rows.size(), std::size(expectedTexts));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& [key, text] = expectedTexts[i];
    // For i = 17 this expects "Error on response length" with english true, and the key
    // STR_MSG_ERROR_ON_RESPONSE_LENGHT with it false.
    EXPECT_EQ(rows[i].text->toUtf8(), english ? text : key);
  }
}

// Needs no master, since it compares only keys and not the texts a construction changes.
TEST(ModbusTexts, TwentyTwoTextsInTableOrder) {
  const auto rows = MODBUS::textRows();
  ASSERT_EQ(rows.size(), std::size(expectedTexts));
  // STREQ compares the characters; plain equality on two C strings would compare their addresses.
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_STREQ(rows[i].key, expectedTexts[i].first);
}

// Builds its own master so that texts left by an earlier test in the same process are overwritten.
TEST(ModbusTexts, AMasterBuiltWithoutTranslationsLeavesEachTextItsKey) {
  { MODBUS::TModbusMaster master; }
  expectTexts(false);
}

TEST(ModbusTexts, AMasterBuiltWithTheEnglishDatabaseHasTheEnglishTexts) {
  // Must come before the master, whose constructor does the translating. Its destructor closes the
  // database when the test ends.
  modbustest::EnglishTexts english;
  { MODBUS::TModbusMaster master; }
  expectTexts(true);
}

}  // namespace
