// The catalogue's RelaxNG schema, checked with xmllint as a catalogue author would run it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "CatalogueTestSupport.h"

namespace {

bool schemaAccepts(const std::string& file) {
  const std::string command =
      "xmllint --noout --relaxng '" + cataloguetest::catalogueSchema + "' '" + file + "' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 127) << "xmllint is missing";
  return WEXITSTATUS(status) == 0;
}

TEST(CatalogueSchema, AcceptsTheShippedCatalogue) { EXPECT_TRUE(schemaAccepts(cataloguetest::shippedCatalogue)); }

// Everything the reader would let through with a silent default is a slip the schema reports.
TEST(CatalogueSchema, RefusesBrokenCatalogues) {
  const char* broken[] = {
      "version-missing.xml",  "version-empty.xml",     "version-14.xml",        "version-11.9.xml",
      "version-letters.xml",  "products-missing.xml",  "not-well-formed.xml",   "processor-missing.xml",
      "processor-empty.xml",  "bad-number.xml",        "empty-elements.xml",    "bad-compiler.xml",
      "bad-download-mode.xml", "unknown-block-node.xml", "block-without-id.xml", "chunk-too-large.xml",
  };
  for (const char* file : broken) EXPECT_FALSE(schemaAccepts(cataloguetest::fixturePath(file))) << file;
}

// Comments and processing instructions are no content to RelaxNG; duplicate and gapped Ids are
// beyond what it can check (the reader logs duplicates and keys the blocks by position).
TEST(CatalogueSchema, AcceptsWhatItCannotOrNeedNotRefuse) {
  for (const char* file : {"comments-in-products.xml", "duplicate-block-ids.xml", "gapped-block-ids.xml"})
    EXPECT_TRUE(schemaAccepts(cataloguetest::fixturePath(file))) << file;
}

}  // namespace
