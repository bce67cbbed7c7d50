// The simulator's product profiles and the shipped catalogue must tell the same story, or a job
// that follows the catalogue meets a simulator that answers as no real controller would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "catalogue/Catalogue.h"
#include "platform/Utf8.h"
#include "support/RecordingDialogs.h"
#include "tools/ctrlsim/sim/Profile.h"

namespace ctrlsim {
namespace {

namespace fs = std::filesystem;

const fs::path kData = KESTRA_SOURCE_DIR "/data";
// The kernel must fit the boot ROM's load frames.
constexpr size_t kMaxKernelSize = 4090;

std::string utf8(const Varnu::Str& text) { return text.toUtf8(); }

// A failed load is reported here but does not stop the test; the caller then goes on with whatever
// products were read.
std::vector<Product> shippedCatalogue() {
  testsupport::RecordingDialogs dialogs;
  ProductList list;
  EXPECT_TRUE(openHwConfig(Varnu::Str(platform::utf8ToUtf16((kData / "Config/hwconfig.xml").string())), list, {}));
  return list.products;
}

// The flash the catalogue gives the kernel: FlashBaseAddr plus each block in mode 0, the
// MinFLASH/MaxFLASH regions that are not empty in mode 1.
std::vector<Flash::Range> catalogueFlash(const Processor& cpu) {
  std::vector<Flash::Range> ranges;
  // Both ends stay 64-bit until the emptiness check, so an entry whose end is not above its start
  // is dropped before narrowing.
  auto add = [&](int64_t start, int64_t end) {
    if (end > start) ranges.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(end)});
  };
  // Block offsets count from the base: base 0x1000 with From 0x200 and Length 0x100 gives 0x1200
  // to 0x1300, the end being exclusive.
  if (cpu.downloadMode == 0) {
    for (const Processor::Block& block : cpu.blocks) add(cpu.flashBaseAddr + block.From, cpu.flashBaseAddr + block.From + block.Length);
    return ranges;
  }
  add(cpu.minFlash, cpu.maxFlash);
  add(cpu.minFlash1, cpu.maxFlash1);
  add(cpu.minFlash2, cpu.maxFlash2);
  return ranges;
}

// Compares position by position and also requires equal counts, so a profile must give its ranges
// in the order catalogueFlash() builds them.
bool sameRanges(const std::vector<Flash::Range>& a, const std::vector<Flash::Range>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const Flash::Range& x, const Flash::Range& y) { return x.start == y.start && x.end == y.end; });
}

// Takes the number before the first space, so "115200 8N1" gives 115200; text without a leading
// number throws.
int64_t rateOf(const std::string& lineSettings) { return std::stoll(lineSettings.substr(0, lineSettings.find(' '))); }

// The catalogue's kernel path is relative to the program's folder, beside the data folders.
uintmax_t kernelSize(const Processor& cpu) {
  std::string relative = utf8(cpu.kernel);
  std::replace(relative.begin(), relative.end(), '\\', '/');
  std::error_code error;
  // The error-code overload does not throw on a missing file. Returning 0 then makes the caller's
  // kernel > 0 check fail, just as an empty kernel would.
  uintmax_t size = fs::file_size(kData / "Config" / relative, error);
  return error ? 0 : size;
}

// Where the jobs read the program password from: a little-endian 32-bit value 104 bytes after
// the processor's IDSection_Mask in the program image.
std::optional<uint32_t> passwordIn(const fs::path& image, int32_t idSectionMask) {
  std::ifstream in(image, std::ios::binary);
  in.seekg(idSectionMask + 104);
  unsigned char bytes[4];
  // An image that cannot be opened, or that ends before the fourth byte, gives no password.
  if (!in.read(reinterpret_cast<char*>(bytes), 4)) return std::nullopt;
  // The top byte is widened to unsigned before its shift, since 0x80 or more would otherwise reach
  // the sign bit of an int. Bytes 78 56 34 12 give 0x12345678.
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t{bytes[3]} << 24;
}

// Collects every mismatch instead of stopping at the first, so a broken profile can be checked for
// its whole list. The texts are compared literally with the case table in
// ProfilesAgreeWithTheCatalogue and must change together with it.
std::vector<std::string> disagreements(const Profile& profile, const Product& product) {
  const Processor& cpu = product.processor;
  std::vector<std::string> found;
  auto expect = [&](bool agrees, const std::string& what) {
    if (!agrees) found.push_back(what);
  };
  expect(profile.downloadMode == cpu.downloadMode, "download mode");
  // Modes 0 and 1 load a kernel into the processor's RAM, so its size and both line rates count.
  // In the other modes the catalogue's kernelRate is compared with the terminal rate instead.
  if (cpu.downloadMode <= 1) {
    expect(sameRanges(profile.flash, catalogueFlash(cpu)), "flash ranges");
    uintmax_t kernel = kernelSize(cpu);
    expect(kernel > 0 && kernel <= kMaxKernelSize && kernel <= static_cast<uintmax_t>(cpu.dimRam), "kernel size");
    expect(profile.eraseMs < static_cast<uint32_t>(cpu.eraseChipTimeout), "erase time");
    expect(rateOf(profile.line.bootRom) == cpu.biromRate, "boot ROM rate");
    expect(rateOf(profile.line.kernel) == cpu.kernelRate, "kernel rate");
  } else {
    expect(rateOf(profile.line.terminal) == cpu.kernelRate, "terminal rate");
  }
  if (cpu.downloadMode == 2 && cpu.protectionMode == 1) {
    // Each program image under the product's folder is checked, and a mismatch is named after the
    // folder directly holding it, hence "password of V2.3.0". A product folder without images adds
    // no mismatch.
    for (const auto& entry : fs::recursive_directory_iterator(kData / "Products" / utf8(product.fwDirName)))
      if (entry.path().extension() == ".tvxb")
        expect(passwordIn(entry.path(), cpu.idSectionMask) == profile.id.password, "password of " + entry.path().parent_path().filename().string());
  }
  return found;
}

// The result points into the given catalogue, which must outlive it. Names must match exactly, and
// null means no product has the profile's name.
const Product* productOf(const Profile& profile, const std::vector<Product>& catalogue) {
  for (const Product& product : catalogue)
    if (utf8(product.displayName) == profile.name) return &product;
  return nullptr;
}

TEST(CatalogueAgreement, EveryOfferedProductHasAProfile) {
  std::vector<std::string> profiles;
  for (const auto& entry : fs::directory_iterator(KESTRA_SOURCE_DIR "/tools/ctrlsim/profiles")) profiles.push_back(loadProfile(entry.path()).name);
  for (const Product& product : shippedCatalogue()) {
    // A product that is not enabled may lack a profile.
    if (product.enableSw) {
      EXPECT_THAT(profiles, testing::Contains(utf8(product.displayName)));
    }
  }
}

TEST(CatalogueAgreement, ProfilesAgreeWithTheCatalogue) {
  struct Case {
    std::string profile;
    std::vector<std::string> disagreements;
  };
  const std::string shipped = KESTRA_SOURCE_DIR "/tools/ctrlsim/profiles/";
  // The broken fixtures show that the checks really notice a deviation, and the shipped profiles
  // that they stay silent otherwise.
  const std::string broken = KESTRA_SOURCE_DIR "/tests/ctrlsim/fixtures/";
  const Case cases[] = {
      {shipped + "orvo210.ini", {}},
      {shipped + "orvo320.ini", {}},
      {shipped + "tessa5e.ini", {}},
      {shipped + "tessa3.ini", {}},
      {shipped + "lumen8.ini", {}},
      {broken + "broken-orvo210.ini", {"flash ranges", "erase time", "boot ROM rate"}},
      {broken + "broken-tessa5e.ini", {"terminal rate", "password of V2.3.0", "password of V2.4.0"}},
  };
  std::vector<Product> catalogue = shippedCatalogue();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    Profile profile = loadProfile(c.profile);
    const Product* product = productOf(profile, catalogue);
    // Ends the whole test here, because the product is dereferenced next.
    ASSERT_NE(product, nullptr) << profile.name << " is no product of the catalogue";
    // Missing and surplus mismatches both fail. Order is left open because directory iteration
    // gives the images in no fixed order.
    EXPECT_THAT(disagreements(profile, *product), testing::UnorderedElementsAreArray(c.disagreements));
  }
}

}  // namespace
}  // namespace ctrlsim
