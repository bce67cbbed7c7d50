// The catalogue the program ships with: every product's description and job parameters, and
// the files it names, as the stage tree lays them out beside bin/.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "CatalogueTestSupport.h"
#include "catalogue/Catalogue.h"
#include "catalogue/ProductChoice.h"
#include "platform/Paths.h"
#include "support/RecordingDialogs.h"
#include "support/TempFolder.h"

namespace {

using cataloguetest::str;
using testing::ElementsAre;
using Varnu::Str;

// The catalogue is loaded once, at the first call, and shared read-only by the tests here, so a
// failure while loading is reported in whichever test asks first. The dialogs object is needed
// only during the load: it records messages instead of showing them, and an intact catalogue must
// raise none.
const ProductList& shipped() {
  static const ProductList list = [] {
    testsupport::RecordingDialogs dialogs;
    ProductList loaded;
    EXPECT_TRUE(openHwConfig(str(cataloguetest::shippedCatalogue), loaded, {}));
    EXPECT_TRUE(dialogs.shown().empty());
    return loaded;
  }();
  return list;
}

// "Key=value Key=value ..." into a parameter map.
JobParameters parameters(const std::string& pairs) {
  // Pairs are split at white space, so neither a key nor a value can contain a blank. The order of
  // the pairs does not matter, and a key given twice keeps its last value.
  JobParameters map;
  std::istringstream in(pairs);
  for (std::string pair; in >> pair;) {
    const auto equals = pair.find('=');
    map[str(pair.substr(0, equals))] = str(pair.substr(equals + 1));
  }
  return map;
}

// The trailing blank separates this piece from the one appended after it. Both pieces must be
// defined above the table, as objects of one source file are initialised in order and the table is
// built from them.
const std::string noFlash = "MinFLASH=0 MaxFLASH=0 MinFLASH1=0 MaxFLASH1=0 MinFLASH2=0 MaxFLASH2=0 ";
// For processors that set none of these values. FlashBaseAddr and PrgModeNumLine are in here too,
// so a row that uses this piece must not repeat them.
const std::string noBootRom = "InitRam=0 UseEraseChip=0 EraseChipTimeout=0 BIROMRate=0 FlashBaseAddr=0 PrgModeNumLine=0 ";

// The separate fields hold what can be read from the product directly; jobParameters holds the
// complete map for the download job. DimRam, DimFlash, DimFlashORMA and IDSection_Mask appear only
// as fields, because they are not written to the map.
struct Expected {
  const char16_t* displayName;
  bool enableSw;
  bool ethernet;
  int32_t websiteDim;
  int32_t compiler;
  const char16_t* processorName;
  int32_t idSectionMask;
  int32_t dimFlashOrma;
  int32_t dimRam;
  int32_t dimFlash;
  const char16_t* kernel;
  std::vector<Processor::Block> blocks;
  std::string jobParameters;
};

// The rows stand in catalogue order and are compared by index. Blocks are written in hexadecimal
// here and appear in decimal in the parameters: the block at 0x2000 of length 0x400 becomes
// From1=8192 and Length1=1024. A change to the shipped catalogue has to be made in this table as
// well.
const Expected expected[] = {
    {u"ORVO-210", true, false, 2097152, 1, u"VX16", 388, 0, 0x2000, 0x20000, u"..\\Kernels\\vx16_kernel.bin",
     {{0, 0, 0x400}, {1, 0x2000, 0x400}, {2, 0x8000, 0x2000}},
     "HwName=ORVO-210 HwFamily=ORVO GenExeMode=1 InitRam=16384 DownloadMode=0 ProgramMode=0 ProtectionMode=0 "
     "VerifyingMode=0 SpecialChunkSize=0 PrgModeNumLine=0 UseEraseChip=1 EraseChipTimeout=8000 BIROMRate=9600 "
     "KernelRate=57600 " + noFlash + "FlashBaseAddr=524288 TimeActiveReset=1500 GeneralTimeOut=3000 "
     "Ethernet=0 FlashBlocks=3 From0=0 Length0=1024 From1=8192 Length1=1024 From2=32768 Length2=8192"},
    {u"ORVO-320", true, false, 2097152, 2, u"VX32", 388, 0, 0x1000, 0x10000, u"..\\Kernels\\vx32_kernel.bin", {},
     "HwName=ORVO-320 HwFamily=ORVO GenExeMode=2 InitRam=768 DownloadMode=1 ProgramMode=0 ProtectionMode=0 "
     "VerifyingMode=1 SpecialChunkSize=0 PrgModeNumLine=2 UseEraseChip=0 EraseChipTimeout=30000 BIROMRate=19200 "
     "KernelRate=115200 MinFLASH=16384 MaxFLASH=20480 MinFLASH1=32768 MaxFLASH1=40960 MinFLASH2=0 MaxFLASH2=0 "
     "Ethernet=0 FlashBaseAddr=16384 TimeActiveReset=500 GeneralTimeOut=5000 FlashBlocks=0"},
    {u"TESSA-5E", true, true, 1048576, 5, u"TX7", 512, 65536, 0, 0, u"", {},
     "HwName=TESSA-5E HwFamily=TESSA GenExeMode=3 DownloadMode=2 ProgramMode=1 ProtectionMode=1 VerifyingMode=0 "
     "SpecialChunkSize=1024 KernelRate=921600 " + noBootRom + noFlash +
     "Ethernet=1 TimeActiveReset=2000 GeneralTimeOut=10000 FlashBlocks=0"},
    {u"TESSA-3", true, false, 2097152, 0, u"TX5", 388, 32768, 0, 0, u"", {},
     "HwName=TESSA-3 HwFamily=TESSA GenExeMode=0 DownloadMode=2 ProgramMode=1 ProtectionMode=0 VerifyingMode=0 "
     "SpecialChunkSize=0 KernelRate=921600 " + noBootRom + noFlash +
     "Ethernet=0 TimeActiveReset=2000 GeneralTimeOut=5000 FlashBlocks=0"},
    {u"LUMEN-8", true, true, 524288, 4, u"LX4", 388, 0, 0, 0, u"", {},
     "HwName=LUMEN-8 HwFamily=LUMEN GenExeMode=0 DownloadMode=3 ProgramMode=0 ProtectionMode=0 VerifyingMode=1 "
     "SpecialChunkSize=4096 KernelRate=921600 " + noBootRom + noFlash +
     "Ethernet=1 TimeActiveReset=2000 GeneralTimeOut=20000 FlashBlocks=0"},
    {u"ORVO-200", false, false, 2097152, 1, u"VX16", 388, 0, 0, 0, u"..\\Kernels\\vx16_kernel.bin", {{0, 0, 0x4000}},
     "HwName=ORVO-200 HwFamily=ORVO GenExeMode=0 InitRam=16384 DownloadMode=0 ProgramMode=0 ProtectionMode=0 "
     "VerifyingMode=0 SpecialChunkSize=0 PrgModeNumLine=0 UseEraseChip=1 EraseChipTimeout=8000 BIROMRate=9600 "
     "KernelRate=38400 " + noFlash + "FlashBaseAddr=786432 TimeActiveReset=2000 GeneralTimeOut=5000 "
     "Ethernet=0 FlashBlocks=1 From0=0 Length0=16384"},
};

TEST(ShippedCatalogue, ProductsProcessorsAndJobParameters) {
  const ProductList& list = shipped();
  // An ASSERT, because the loop uses the index of the table for the products too.
  ASSERT_EQ(list.products.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const Expected& e = expected[i];
    const Product& p = list.products[i];
    SCOPED_TRACE(p.displayName.toUtf8());
    EXPECT_EQ(p.displayName, e.displayName);
    EXPECT_EQ(p.enableSw, e.enableSw);
    EXPECT_EQ(p.ethernet, e.ethernet);
    EXPECT_EQ(p.websiteDim, e.websiteDim);
    EXPECT_EQ(p.compiler, e.compiler);
    EXPECT_EQ(p.processor.name, e.processorName);
    EXPECT_EQ(p.processor.idSectionMask, e.idSectionMask);
    EXPECT_EQ(p.processor.dimFlashOrma, e.dimFlashOrma);
    EXPECT_EQ(p.processor.dimRam, e.dimRam);
    EXPECT_EQ(p.processor.dimFlash, e.dimFlash);
    EXPECT_EQ(p.processor.kernel, e.kernel);
    EXPECT_EQ(p.processor.blocks, e.blocks);
    JobParameters written;
    writeJobParameters(p, written);
    // Compares whole maps, so a key that is missing or extra fails just like a wrong value.
    // Without blocks a map has 25 keys, 21 from the processor and 4 from the product; each block
    // adds two, which makes 31 for ORVO-210.
    EXPECT_EQ(written, parameters(e.jobParameters));
  }
  // Five of the six products: ORVO-200 has enableSw off and is left out of the combo, though it
  // stays in the product list. The first item is selected after loading.
  EXPECT_THAT(list.comboItems, ElementsAre(Str(u"ORVO-210"), Str(u"ORVO-320"), Str(u"TESSA-5E"), Str(u"TESSA-3"),
                                           Str(u"LUMEN-8")));
  EXPECT_EQ(list.comboIndex, 0);
}

// Guards the variety of the shipped data, so that each mode and option can be tried with it. In
// the table above, TESSA-5E brings Ethernet on mode 2 and the password, ORVO-210 more than one
// block and ORVO-320 a second flash region. Removing such a product can fail this test even if the
// table is adjusted.
TEST(ShippedCatalogue, TogetherTheProductsCoverEveryDownloadModeAndOption) {
  std::set<int32_t> modes;
  bool web = false, remoteTcp = false, password = false, blocks = false, regions = false;
  for (const Product& p : shipped().products) {
    const Processor& cpu = p.processor;
    modes.insert(cpu.downloadMode);
    // The same rule by which productControls shows the web action: Ethernet and any mode but 3.
    web = web || (p.ethernet && cpu.downloadMode != 3);
    remoteTcp = remoteTcp || (p.ethernet && cpu.downloadMode == 2);
    password = password || cpu.protectionMode == 1;
    blocks = blocks || cpu.blocks.size() > 1;
    regions = regions || cpu.maxFlash1 != 0;
  }
  EXPECT_EQ(modes, (std::set<int32_t>{0, 1, 2, 3}));
  EXPECT_TRUE(web && remoteTcp && password && blocks && regions);
}

// The catalogue writes its paths with backslashes, so they have to be converted before the file
// system can find them. A folder of that name does not count as a file.
bool existsInStage(const Str& path) { return std::filesystem::is_regular_file(platform::toNativePath(path)); }

// What a product points at must be there when the program runs from the stage tree.
TEST(ShippedCatalogue, NamedFilesAreStagedBesideBin) {
  const Str exeDir = str(cataloguetest::stageBin);
  for (const Product& p : shipped().products) {
    SCOPED_TRACE(p.displayName.toUtf8());
    // Some products name no kernel. Without this check the path would be the executable folder
    // alone, which is no regular file, and the test would fail for them.
    if (!p.processor.kernel.empty()) {
      EXPECT_TRUE(existsInStage(exeDir + p.processor.kernel));
    }
    if (!p.imgFile.empty()) {
      EXPECT_TRUE(existsInStage(picturePath(exeDir, p)));
    }
    // Required of disabled products too, since there is no check of enableSw in this loop.
    EXPECT_TRUE(std::filesystem::is_directory(platform::toNativePath(productFolder(exeDir, p))));
  }
  EXPECT_TRUE(existsInStage(exeDir + Str(u"..\\Config\\hwconfig.xml")));
}

// Covers both layouts with real files: TESSA-5E keeps its programs in version folders, TESSA-3 has
// one file directly in the product folder.
TEST(ShippedCatalogue, StoredProgramFiles) {
  const Str exeDir = str(cataloguetest::stageBin);
  const Product tessa5 = findProduct(shipped().products, u"TESSA-5E");
  const Str folder = productFolder(exeDir, tessa5);
  const auto rows = listExistingBinaryFiles(folder, tessa5.displayName);
  // An ASSERT, as the rows are indexed below. The rows come sorted by version, so V2.3.0 is first.
  ASSERT_EQ(rows.size(), 2u) << "the web site folder holds no program file";
  EXPECT_EQ(rows[0].version, u"V2.3.0");
  EXPECT_EQ(rows[1].version, u"V2.4.0");
  EXPECT_EQ(rows[1].path, folder + Str(u"/V2.4.0/tessa5e_app.tvxb")) << "read as a Linux user reads a path";
  EXPECT_EQ(rows[1].controller, u"TESSA-5E");

  const Product tessa3 = findProduct(shipped().products, u"TESSA-3");
  const auto flat = listExistingBinaryFiles(productFolder(exeDir, tessa3), tessa3.displayName);
  ASSERT_EQ(flat.size(), 1u);
  EXPECT_EQ(flat[0].version, u"tessa3_app.tvxb") << "a file right in the product folder is its own version";
}

// "section.Key" -> value of a simulator profile.
std::map<std::string, std::string> profileValues(const std::filesystem::path& file) {
  // A file that cannot be opened gives an empty map, which the caller has to check.
  std::map<std::string, std::string> values;
  std::ifstream in(file);
  std::string section;
  for (std::string line; std::getline(in, line);) {
    // Takes the text between the brackets: in "[product]" the closing one is at 8, so 7 characters
    // are taken from position 1.
    if (line.starts_with('[')) section = line.substr(1, line.find(']') - 1);
    // The blanks around the sign are part of the pattern, so "Name=X" is not taken as a value. For
    // "Name = X" the sign is found at 4 and the value starts at 7.
    const auto equals = line.find(" = ");
    if (!line.starts_with('#') && equals != std::string::npos)
      values[section + "." + line.substr(0, equals)] = line.substr(equals + 3);
  }
  return values;
}

// Starts with the highest byte and shifts the value up for each lower one: the bytes 01 02 00 00
// give 0x0201 = 513. The cast to uint8_t keeps bytes above 127 from being extended with their
// sign. A position past the end makes at() throw instead of reading on.
int32_t littleEndianInt32(const std::string& bytes, std::size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes.at(at + i));
  return static_cast<int32_t>(value);
}

// The simulator plays each offered product from its profile; a sample program whose password
// differs from the simulated controller's would end every download in "Wrong Password".
TEST(ShippedCatalogue, SimulatorProfilesAndSampleProgramsAgree) {
  const Str exeDir = str(cataloguetest::stageBin);
  for (const Product& p : shipped().products) {
    // Disabled products are not offered, so they need no profile.
    if (!p.enableSw) continue;
    SCOPED_TRACE(p.displayName.toUtf8());
    // The profile is named after the firmware folder in lower case, not after the display name.
    const auto profile = profileValues(cataloguetest::sourcePath("tools/ctrlsim/profiles/") +
                                       p.fwDirName.toLower().toUtf8() + ".ini");
    ASSERT_FALSE(profile.empty()) << "no simulator profile";
    EXPECT_EQ(profile.at("product.Name"), p.displayName.toUtf8());
    EXPECT_EQ(profile.at("product.DownloadMode"), std::to_string(p.processor.downloadMode));
    // The password check applies only to processors with protection mode 1; for the others, name
    // and download mode are enough.
    if (p.processor.protectionMode != 1) continue;
    // Base 0 accepts decimal as well as 0x notation. Reading as long long leaves room for the
    // upper half of the 32-bit range: 0xFFFFFFFF is narrowed to -1, which is also what
    // littleEndianInt32 returns for four bytes FF.
    const int32_t password = static_cast<int32_t>(std::stoll(profile.at("identification.Password"), nullptr, 0));
    const auto programs = listExistingBinaryFiles(productFolder(exeDir, p), p.displayName);
    // Without this the loop below would run zero times and the password would go unchecked.
    ASSERT_FALSE(programs.empty());
    for (const ProgramFileRow& row : programs) {
      const std::string image = testsupport::TempFolder::read(platform::toNativePath(row.path));
      // The mask serves as the byte offset of the identification section in the image. With 512,
      // as for TESSA-5E, the password is read from bytes 616 to 619 and the flag that enables it
      // from byte 628.
      const std::size_t section = static_cast<std::size_t>(p.processor.idSectionMask);
      EXPECT_EQ(littleEndianInt32(image, section + 104), password) << row.version.toUtf8();
      EXPECT_EQ(image.at(section + 116), 1) << "password enabled in " << row.version.toUtf8();
    }
  }
}

}  // namespace
