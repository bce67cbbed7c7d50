/*
 * Pins the wording the SQLite access layer gives to field type codes and result codes, and the
 * bytes an exception hands out through what(). The first two tests walk tables of code and text
 * pairs, so a new code needs a new row. The result code texts also appear inside the error
 * messages that the language database and start-up tests expect, so a changed wording must be
 * changed there as well.
 */
#include <gtest/gtest.h>

#include "texts/ELiteException.h"

namespace Varnu {
namespace {

struct CodeText {
  int code;
  const char16_t* text;
};

// 0 and 6 lie just outside the named range of 1 to 5, and -1 shows that the sign is kept in the
// quoted number.
TEST(LiteFieldType, NamesEveryFundamentalTypeAndQuotesAnyOtherCode) {
  const CodeText cases[] = {{1, u"Integer"},
                            {2, u"Float"},
                            {3, u"Text"},
                            {4, u"Blob"},
                            {5, u"Null"},
                            {0, u"Unknown SQLite Field Type Code \"0\""},
                            {6, u"Unknown SQLite Field Type Code \"6\""},
                            {-1, u"Unknown SQLite Field Type Code \"-1\""}};
  for (const CodeText& c : cases) EXPECT_EQ(LiteFieldType(c.code), Str(c.text)) << c.code;
}

// The named codes are 0 to 26, then 100 and 101; 27 and 99 probe both edges of the gap. Texts are
// compared character by character, spelling included.
TEST(LiteErrorStr, NamesEveryResultCodeAndQuotesAnyOtherCode) {
  const CodeText cases[] = {
      {0, u"Successful result"},
      {1, u"SQL error or missing database"},
      {2, u"An internal logic error in SQLite"},
      {3, u"Access permission denied"},
      {4, u"Callback routine requested an abort"},
      {5, u"The database file is locked"},
      {6, u"A table in the database is locked"},
      {7, u"A malloc() failed"},
      {8, u"Attempt to write a readonly database"},
      {9, u"Operation terminated by sqlite3_interrupt()"},
      {10, u"Some kind of disk I/O error occurred"},
      {11, u"The database disk image is malformed"},
      {12, u"(Internal Only) Table or record not found"},
      {13, u"Insertion failed because database is full"},
      {14, u"Unable to open the database file"},
      {15, u"Database lock protocol error"},
      {16, u"Database is empty"},
      {17, u"The database schema changed"},
      {18, u"Too much data for one row of a table"},
      {19, u"Abort due to contraint violation"},
      {20, u"Data type mismatch"},
      {21, u"Library used incorrectly"},
      {22, u"Uses OS features not supported on host"},
      {23, u"Authorization denied"},
      {24, u"Auxiliary database format error"},
      {25, u"2nd parameter to sqlite3_bind out of range"},
      {26, u"File opened that is not a database file"},
      {100, u"sqlite3_step() has another row ready"},
      {101, u"sqlite3_step() has finished executing"},
      {27, u"Unknown SQLite Error Code \"27\""},
      {99, u"Unknown SQLite Error Code \"99\""},
      {-5, u"Unknown SQLite Error Code \"-5\""},
  };
  for (const CodeText& c : cases) EXPECT_EQ(LiteErrorStr(c.code), Str(c.text)) << c.code;
}

// The single UTF-16 unit 00E9 must come out as the two bytes C3 A9.
TEST(ELiteException, WhatIsTheMessageInUtf8) {
  ELiteException error(Str(u"Failed to open database \"/tmp/\u00e9\" : x"));
  EXPECT_STREQ(error.what(), "Failed to open database \"/tmp/\xC3\xA9\" : x");
}

}  // namespace
}  // namespace Varnu
