#pragma once
// One controller type of the catalogue: its names, description, picture, program folder,
// options and processor description. A plain value: copies are whole and independent.
#include <cstdint>

#include "catalogue/Processor.h"
#include "framework/Str.h"
#include "framework/XMLDoc.h"

class Product {
 public:
  // Reads the product element's children; lets the processor's "Processor not found!" through.
  explicit Product(Varnu::XMLNode element);

  // Sets `compiler` from the COMPILER text (0 for a text the table lacks).
  void readCompiler(const Varnu::XMLNode& element);
  // Sets the option fields from the children of BIN_OPTIONS; the last of a repeated name wins.
  void readBinOptions(Varnu::XMLNode element);

  Varnu::Str name;
  Varnu::Str displayName;
  Varnu::Str description;
  Varnu::Str fwDirName;
  Varnu::Str imgFile;
  Processor processor;
  bool bmsZizaz = false;
  bool ethernet = false;
  bool enableSw = true;
  Varnu::Str hwFamily;
  int32_t websiteDim = 2097152;
  int32_t compiler = 0;
  int32_t genExeMode = 0;
  bool useFileSys = false;
  bool genFileId = false;
  bool genFileHs = false;
  int32_t genFileOrma = 0;
  int32_t colorHw = 0;

 private:
  void readTexts(Varnu::XMLNode& element);
  void readNumbers(Varnu::XMLNode& element);
  void readDescription(Varnu::XMLNode& element);
};

// The catalogue's keys of the local job's parameter map: the product's HwName, HwFamily,
// GenExeMode and Ethernet (without it the job has no web area to write) and its processor's keys.
void writeJobParameters(const Product& product, JobParameters& parameters);
