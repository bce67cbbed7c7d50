// The master's own texts: each construction gives every text what translateKey gives its key.
#include <gtest/gtest.h>

#include "links/modbus/ModbusTexts.h"
#include "links/modbus/TModbusMaster.h"
#include "links/modbus/support/EnglishTexts.h"

namespace {

TEST(ModbusTexts, TwentyTwoTextsInTableOrder) {
  const auto rows = MODBUS::textRows();
  ASSERT_EQ(rows.size(), 22u);
  EXPECT_STREQ(rows.front().key, "STR_MSG_CANNOT_CLOSE_COM_PORT");
  EXPECT_STREQ(rows[17].key, "STR_MSG_ERROR_ON_RESPONSE_LENGHT");
  EXPECT_STREQ(rows.back().key, "STR_MSG_ERROR_ON_OR_MASK");
}

TEST(ModbusTexts, AMasterBuiltWithoutTranslationsLeavesEachTextItsKey) {
  { MODBUS::TModbusMaster master; }
  for (const MODBUS::TextRow& row : MODBUS::textRows()) EXPECT_EQ(row.text->toUtf8(), row.key);
}

TEST(ModbusTexts, AMasterBuiltWithTheEnglishDatabaseHasTheEnglishTexts) {
  modbustest::EnglishTexts english;
  { MODBUS::TModbusMaster master; }
  EXPECT_EQ(MODBUS::STR_MSG_CANNOT_CLOSE_COM_PORT.toUtf8(), "Cannot close COM port!");
  EXPECT_EQ(MODBUS::STR_MSG_NULL_RESP_OR_TIMEOUT.toUtf8(), "Null response or timeout expired!");
  EXPECT_EQ(MODBUS::STR_MSG_ERROR_ON_OR_MASK.toUtf8(), "Error on OR mask");
}

}  // namespace
