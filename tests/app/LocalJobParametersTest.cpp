// The local job's parameter map and duration estimate, as golden values.
#include <gtest/gtest.h>

#include "app/AppTestSupport.h"
#include "app/LocalJobParameters.h"

using Varnu::Str;

namespace {

Product product(int mode, const std::string& processor, const std::string& productElements = "") {
  return apptest::productList({{"ALPHA", mode, false, true, processor, productElements}}).products[0];
}

const Product kProtected = product(2, "<ProtectionMode>1</ProtectionMode>");

// A program image of the given size whose password bytes (492..495) and enable byte (504) are set.
bVect image(std::size_t size, std::initializer_list<unsigned char> password, unsigned char enable = 0x5A) {
  bVect bytes(size, 0);
  std::size_t at = 492;
  for (unsigned char byte : password)
    if (at < size) bytes[at++] = byte;
  if (size > 504) bytes[504] = enable;
  return bytes;
}

std::pair<std::string, std::string> password(const Product& p, const bVect& program, int operation = 0) {
  LocalJobOptions options;
  options.operation = operation;
  const JobParameters map = localJobParameters(p, program, options);
  return {map.at(u"ProgramPassword").toUtf8(), map.at(u"ProgramEnablePassword").toUtf8()};
}

TEST(LocalJobParameters, ProgramPassword) {
  using Result = std::pair<std::string, std::string>;
  EXPECT_EQ(password(kProtected, image(600, {0x39, 0x30, 0x00, 0x00})), Result("12345", "90"));
  EXPECT_EQ(password(kProtected, image(600, {0xFF, 0xFF, 0xFF, 0x7F})), Result("2147483647", "90"));
  EXPECT_EQ(password(kProtected, image(600, {0x00, 0x00, 0x00, 0x80})), Result("-2147483648", "90"));
  EXPECT_EQ(password(kProtected, image(495, {0x39, 0x30, 0x00, 0x00})), Result("-1", "0"));
  EXPECT_EQ(password(kProtected, image(496, {0x39, 0x30, 0x00, 0x00})), Result("12345", "0"));
  EXPECT_EQ(password(kProtected, image(500, {0x39, 0x30, 0x00, 0x00})), Result("12345", "0"));
  EXPECT_EQ(password(kProtected, image(504, {0x39, 0x30, 0x00, 0x00})), Result("12345", "0"));
  EXPECT_EQ(password(kProtected, image(505, {0x39, 0x30, 0x00, 0x00})), Result("12345", "90"));
  EXPECT_EQ(password(kProtected, image(600, {0x39, 0x30, 0x00, 0x00}), 2), Result("-1", "0"));
  EXPECT_EQ(password(kProtected, image(600, {0x39, 0x30, 0x00, 0x00}), 1), Result("-1", "0"));
  EXPECT_EQ(password(product(2, "<ProtectionMode>0</ProtectionMode>"), image(600, {1, 0, 0, 0})), Result("-1", "0"));
  EXPECT_EQ(password(product(1, "<ProtectionMode>1</ProtectionMode>"), image(600, {1, 0, 0, 0})), Result("-1", "0"));
  const Product shifted = product(2, "<ProtectionMode>1</ProtectionMode><IDSection_Mask>0</IDSection_Mask>");
  bVect small(117, 0);
  small[104] = 7;
  small[116] = 200;
  EXPECT_EQ(password(shifted, small), Result("7", "200"));
}

TEST(LocalJobParameters, GoldenMapOfADownload) {
  const Product p = product(1,
                            "<InitRam>0x8000</InitRam><KernelRate>115200</KernelRate><Blocks>"
                            "<Block><Id>2</Id><From>0x10000</From><Length>0x20000</Length></Block>"
                            "<Block><Id>1</Id><From>16384</From><Length>49152</Length></Block></Blocks>",
                            "<HW_FAMILY>VX</HW_FAMILY><BIN_OPTIONS><GEN_EXE_MODE>1</GEN_EXE_MODE></BIN_OPTIONS>");
  LocalJobOptions options;
  options.fullDownload = true;
  options.userProgramMode = 3;
  options.checkFlashShown = true;
  options.checkFlashChecked = true;
  options.selectedPath = u" /p/app.tvxb";
  const JobParameters expected{
      {u"BIROMRate", u"0"},          {u"CheckCRC_TVXE", u"1"},      {u"CheckHwCompatibility", u"1"},
      {u"DownloadMode", u"1"},       {u"EraseChipTimeout", u"0"},   {u"ExecFlashCheck", u"1"},
      {u"FlashBaseAddr", u"0"},      {u"FlashBlocks", u"2"},        {u"From0", u"16384"},
      {u"From1", u"65536"},          {u"FullDownload", u"1"},       {u"GenExeMode", u"1"},
      {u"GeneralTimeOut", u"5000"},  {u"HwFamily", u"VX"},          {u"HwName", u"ALPHA"},
      {u"InitRam", u"32768"},        {u"KernelRate", u"115200"},    {u"Length0", u"49152"},
      {u"Length1", u"131072"},       {u"MaxFLASH", u"0"},           {u"MaxFLASH1", u"0"},
      {u"MaxFLASH2", u"0"},          {u"MinFLASH", u"0"},           {u"MinFLASH1", u"0"},
      {u"MinFLASH2", u"0"},          {u"PrgModeNumLine", u"0"},     {u"ProgramEnablePassword", u"0"},
      {u"ProgramMode", u"0"},        {u"ProgramPassword", u"-1"},   {u"ProtectionMode", u"0"},
      {u"SpecialChunkSize", u"0"},   {u"TimeActiveReset", u"2000"}, {u"UseEraseChip", u"0"},
      {u"UserProgramMode", u"3"},    {u"VerifyingMode", u"0"},      {u"prgPath", u" /p/app.tvxb"},
      {u"Ethernet", u"0"},
  };
  EXPECT_EQ(localJobParameters(p, {}, options), expected);
}

TEST(LocalJobParameters, OptionFlags) {
  const Product p = product(0, "");
  struct Case {
    LocalJobOptions options;
    const char* check;
    const char* full;
    const char* flash;
    const char* mode;
  };
  LocalJobOptions unattended;
  unattended.unattendedRun = true;
  LocalJobOptions skip;
  skip.skipHwComp = true;
  LocalJobOptions hiddenFlash;
  hiddenFlash.checkFlashChecked = true;
  const Case cases[] = {
      {unattended, "0", "0", "0", "0"},
      {skip, "0", "0", "0", "0"},
      {hiddenFlash, "1", "0", "0", "0"},
      {LocalJobOptions{}, "1", "0", "0", "0"},
  };
  for (const Case& c : cases) {
    const JobParameters map = localJobParameters(p, {}, c.options);
    EXPECT_EQ(map.at(u"CheckHwCompatibility"), Str(apptest::str(c.check)));
    EXPECT_EQ(map.at(u"FullDownload"), Str(apptest::str(c.full)));
    EXPECT_EQ(map.at(u"ExecFlashCheck"), Str(apptest::str(c.flash)));
    EXPECT_EQ(map.at(u"UserProgramMode"), Str(apptest::str(c.mode)));
    EXPECT_FALSE(map.count(u"OnlyFormat_WEB"));
  }
}

TEST(LocalJobParameters, WebRows) {
  const Product p = product(2, "");
  auto webKeys = [&](bool eraseOnly, bool single) {
    LocalJobOptions options;
    options.operation = 3;
    options.eraseOnly = eraseOnly;
    options.webSingleFile = single;
    JobParameters map = localJobParameters(p, {}, options);
    JobParameters web;
    for (const char16_t* key : {u"OnlyFormat_WEB", u"UseRemoteDwlFiles", u"DwlSingleFile_WEB"})
      if (map.count(key)) web[key] = map[key];
    return web;
  };
  EXPECT_EQ(webKeys(true, true), (JobParameters{{u"OnlyFormat_WEB", u"1"}}));
  EXPECT_EQ(webKeys(false, true), (JobParameters{{u"OnlyFormat_WEB", u"0"}, {u"UseRemoteDwlFiles", u"1"}, {u"DwlSingleFile_WEB", u"1"}}));
  EXPECT_EQ(webKeys(false, false), (JobParameters{{u"OnlyFormat_WEB", u"0"}, {u"UseRemoteDwlFiles", u"1"}, {u"DwlSingleFile_WEB", u"0"}}));
}

TEST(LocalJobParameters, Estimate) {
  EXPECT_EQ(jobEstimateSeconds(120000, product(0, "<KernelRate>115200</KernelRate>").processor), 22);
  EXPECT_EQ(jobEstimateSeconds(0, product(0, "<KernelRate>115200</KernelRate><TimeActiveReset>3999</TimeActiveReset>").processor), 11);
  EXPECT_EQ(jobEstimateSeconds(120000, product(0, "<KernelRate>0</KernelRate>").processor), 9);
  EXPECT_EQ(jobEstimateSeconds(120000, product(0, "<KernelRate>1</KernelRate>").processor), 9);
  EXPECT_EQ(jobEstimateSeconds(120000, product(0, "<KernelRate>-9600</KernelRate>").processor), 9);
}

}  // namespace
