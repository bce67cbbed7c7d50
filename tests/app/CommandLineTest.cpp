// The command line of unattended runs: what it selects, when it is refused, how the run shows
// or files its result, and which old result files a start removes.
#include <gtest/gtest.h>

#include "app/AppTestSupport.h"
#include "app/CommandLine.h"
#include "platform/Utf8.h"
#include "support/PtyPair.h"
#include "support/RecordingDialogs.h"
#include "support/ScopedRegistry.h"

using Varnu::Str;
using apptest::str;

namespace {

// Checks how the words of an unattended start become a choice of product, port, action and file,
// or an exact refusal text. The word order is product, port, file, action, display switch, suffix;
// args builds such a list, and the fixture's parse runs parseCommandLine on it against a fixed
// catalogue and port list. DevicePort adds a pseudo-terminal, a link to it and a port map that has
// to be in force while parse runs. The later tests need no catalogue: they check what
// unattendedStart reads from the display words and which old result files a start deletes.
Arguments args(std::initializer_list<const char*> texts) {
  Arguments result;
  // As the program takes its words: the bytes given, kept whole.
  for (const char* text : texts) result.push_back(Str(platform::bytesToUtf16(text)));
  return result;
}

// Joins the words with blanks, to tell the table cases apart in failure messages.
std::string lineOf(const Arguments& arguments) {
  std::string line;
  for (const Str& argument : arguments) line += apptest::utf8(argument) + " ";
  return line;
}

class CommandLine : public ::testing::Test {
 protected:
  CommandLineChoice parse(const Arguments& arguments) { return parseCommandLine(arguments, products, ports); }

  // The order of these members matters, since they are initialised as declared: program is created
  // inside folder, and programPath is taken from program.
  apptest::Folder folder;
  Str program = folder.touch("app.tvxb");
  std::string programPath = apptest::utf8(program);
  // The indexes the tests expect follow this order: ALPHA is 0, BETA 1 and GAMMA 2. BETA and GAMMA
  // have download modes 2 and 3, the ones whose port word is not looked up, and HIDDEN is disabled
  // so that it can't be selected.
  ProductList products = apptest::productList({{"ALPHA", 0}, {"BETA", 2, true}, {"GAMMA", 3}, {"HIDDEN", 0, false, false}});
  // XCOM2 is in the list on purpose of the cases below: a port word has to look like a COM name
  // first, and being listed does not make up for that.
  std::vector<Str> ports{u"COM1", u"COM5", u"XCOM2"};
};

// A name the port map would never give is named as typed, not as "COM" put in front of it.
TEST_F(CommandLine, APortWordThatIsNoComNameIsRefusedAsTyped) {
  for (const char* port : {"", "ports/ctrl", "XCOM2", "COM", "com", "COM 5", "COM5a", "5a", "-5", "COM+5", "dev/ttyS0"}) {
    const CommandLineChoice choice = parse(args({"ALPHA", port, programPath.c_str(), "-d"}));
    EXPECT_FALSE(choice.accepted) << port;
    // portIndex is an optional, so this checks that none was set; index 0, which is COM1, would
    // count as set.
    EXPECT_FALSE(choice.portIndex) << port;
    EXPECT_EQ(apptest::utf8(choice.refusal), std::string("Port \"") + port + "\" is neither COMn nor a /dev/ path");
  }
}

// A port word that names no port of the list is echoed as typed, whatever name it was looked up by.
TEST_F(CommandLine, APortOutsideTheListIsEchoedAsTyped) {
  // COM5 is in the list, yet 05 and COM05 do not match it: the name is compared with its leading
  // zero, not by its number.
  for (const char* port : {"COM0", "05", "com7", "7", "COM05"}) {
    EXPECT_EQ(apptest::utf8(parse(args({"ALPHA", port, programPath.c_str(), "-d"})).refusal),
              std::string("Port \"") + port + "\" is not in the COM-port list");
  }
}

TEST_F(CommandLine, PortArgumentSelectsItsListEntry) {
  struct Case {
    const char* port;
    std::optional<int> item;
  };
  // A bare number is looked up with COM in front, so 5 finds COM5 at index 1. The 2 becomes COM2,
  // which is not listed, and XCOM2 does not stand in for it.
  for (const Case& c : {Case{"com5", 1}, Case{"5", 1}, Case{"COM5", 1}, Case{"cOm1", 0}, Case{"2", std::nullopt},
                        Case{"COM7", std::nullopt}}) {
    const CommandLineChoice choice = parse(args({"alpha", c.port, programPath.c_str(), "-d"}));
    EXPECT_EQ(choice.portIndex, c.item) << c.port;
    EXPECT_EQ(choice.accepted, c.item.has_value()) << c.port;
  }
}

TEST_F(CommandLine, TerminalProductsTakeAnyPortText) {
  // The port word would be refused for ALPHA; for download modes 2 and 3 it is accepted and leaves
  // portIndex unset. The lower-case gamma also shows that product names match in either case.
  for (const char* product : {"BETA", "gamma"}) {
    const CommandLineChoice choice = parse(args({product, "no port at all", programPath.c_str(), "-d"}));
    EXPECT_TRUE(choice.accepted) << product;
    EXPECT_FALSE(choice.portIndex) << product;
  }
}

TEST_F(CommandLine, ActionWordIgnoresLetterCase) {
  struct Case {
    const char* word;
    Action action;
  };
  for (const Case& c : {Case{"-d", Action::download}, Case{"-D", Action::download}, Case{"-De", Action::downloadPages},
                        Case{"-DW", Action::downloadWeb}}) {
    // The third word is a program file even for -DW, which takes a web folder, so only the action
    // and webAllFiles are checked and not whether the line is accepted.
    const CommandLineChoice choice = parse(args({"ALPHA", "COM1", programPath.c_str(), c.word}));
    EXPECT_EQ(choice.action, c.action) << c.word;
    EXPECT_EQ(choice.webAllFiles, c.action == Action::downloadWeb) << c.word;
  }
}

// Any of them would have programmed the controller.
TEST_F(CommandLine, AnyOtherActionWordIsRefused) {
  // Apart from letter case the word has to match exactly: a missing dash or a trailing blank is
  // enough for a refusal.
  for (const char* word : {"-upload", "-u", "-U", "-prod", "-v", "-x", "d", "-d ", ""}) {
    const CommandLineChoice choice = parse(args({"ALPHA", "COM1", programPath.c_str(), word, "-prod"}));
    // read and accepted are separate answers: read says the line had enough words to be taken as
    // an unattended run, accepted that the run may start. A refused line is therefore still read.
    EXPECT_TRUE(choice.read) << word;
    EXPECT_FALSE(choice.accepted) << word;
    EXPECT_EQ(choice.refusal, str(std::string("Action \"") + word + "\" is not -d, -de or -dw")) << word;
  }
}

// A script that mistyped its switch would wait for a result file the run never writes.
TEST_F(CommandLine, AFifthWordOtherThanTheDisplaySwitchesIsRefused) {
  // Unlike the action word, the display switch is compared with its letter case, so -PROD and -V
  // are refused.
  for (const char* word : {"-prd", "-PROD", "-Prod", "-V", "-VM", "-vmm", "-v ", "-sX", "x", ""}) {
    const CommandLineChoice choice = parse(args({"ALPHA", "COM1", programPath.c_str(), "-d", word}));
    EXPECT_TRUE(choice.read) << word;
    EXPECT_FALSE(choice.accepted) << word;
    EXPECT_EQ(choice.refusal, str(std::string("Display switch \"") + word + "\" is not -v, -vm or -prod")) << word;
  }
}

// A word the run would pass over was meant for something: a result file, a window, a suffix.
TEST_F(CommandLine, EveryWordPastTheLastTheLineMayHoldIsRefused) {
  const std::string tooMany = "\" is one too many: nothing follows -v or -vm, and only -s<suffix> follows -prod";
  struct Case {
    std::vector<const char*> tail;
    std::string refusal;
  };
  // The refusal names the first surplus word. In the line with -dw, -prod and -SX the suffix fills
  // the sixth and last place, so the second -prod is reported and the -v after it is not. An empty
  // surplus word is refused too and shows as a pair of quotes.
  const Case cases[] = {
      {{"-d", "-v", "extra"}, "Argument \"extra" + tooMany},
      {{"-d", "-vm", "-prod"}, "Argument \"-prod" + tooMany},
      {{"-d", "-v", "-sX"}, "Argument \"-sX" + tooMany},
      {{"-d", "-prod", "-sX", "extra"}, "Argument \"extra" + tooMany},
      {{"-d", "-prod", "-s", ""}, "Argument \"" + tooMany},
      {{"-dw", "-prod", "-SX", "-prod", "-v"}, "Argument \"-prod" + tooMany},
      {{"-d", "-prod", "extra"}, "Result-file suffix \"extra\" is not -s<suffix> or -S<suffix>"},
      {{"-d", "-prod", "-PROD"}, "Result-file suffix \"-PROD\" is not -s<suffix> or -S<suffix>"},
      {{"-d", "-prod", ""}, "Result-file suffix \"\" is not -s<suffix> or -S<suffix>"},
  };
  for (const Case& c : cases) {
    Arguments arguments = args({"ALPHA", "COM1", programPath.c_str()});
    for (const char* word : c.tail) arguments.push_back(str(word));
    const CommandLineChoice choice = parse(arguments);
    EXPECT_TRUE(choice.read) << lineOf(arguments);
    EXPECT_FALSE(choice.accepted) << lineOf(arguments);
    // ALPHA is in the catalogue, yet no product is set: the surplus words are refused before the
    // product is looked up.
    EXPECT_FALSE(choice.productIndex) << lineOf(arguments);
    EXPECT_EQ(apptest::utf8(choice.refusal), c.refusal) << lineOf(arguments);
  }
}

// The result file lies beside the executable under a name the file system takes and a script can
// read back; anything else is refused before the product is even looked up.
TEST_F(CommandLine, ASuffixThatNamesNoFileBesideTheProgramIsRefused) {
  const std::string elsewhere = "\" holds /, \\, .. or a control character: the result file lies beside the program";
  const std::string longer = "\" makes the result file's name longer than the 255 bytes a file name may have";
  // "progRep" + suffix + ".txt": 11 bytes besides the suffix.
  const std::string longest(244, 'x');
  std::string cyrillicLongest;
  // This letter takes two bytes in UTF-8, so 122 of them fill the same 244 bytes. The limit counts
  // bytes: by characters, the suffix with one more x would still look short.
  for (int letter = 0; letter < 122; ++letter) cyrillicLongest += "\u0416";
  struct Case {
    std::string word;
    std::string refusal;  // empty: accepted
  };
  // Two dots in a row are refused anywhere in the suffix, while single dots and blanks pass.
  // Refusals show control characters and bytes that are not valid UTF-8 as \x escapes, so a tab
  // reads \x09. A lone E9 byte counts as one byte: 243 x and E9 make 244 and pass, 244 x and E9 do
  // not.
  const Case cases[] = {
      {"-s/x", "Result-file suffix \"-s/x" + elsewhere},
      {"-s..", "Result-file suffix \"-s.." + elsewhere},
      {"-sA/../../Config/evil", "Result-file suffix \"-sA/../../Config/evil" + elsewhere},
      {"-sA\\B", "Result-file suffix \"-sA\\B" + elsewhere},
      {"-sLine..1", "Result-file suffix \"-sLine..1" + elsewhere},
      {"-sLine1\r", "Result-file suffix \"-sLine1\\x0D" + elsewhere},
      {"-sA\tB", "Result-file suffix \"-sA\\x09B" + elsewhere},
      {"-sA\u0085", "Result-file suffix \"-sA\\xC2\\x85" + elsewhere},
      {"-s\xE9/", "Result-file suffix \"-s\\xE9/" + elsewhere},
      {"-s" + longest + "x", "Result-file suffix \"-s" + longest + "x" + longer},
      {"-s" + cyrillicLongest + "x", "Result-file suffix \"-s" + cyrillicLongest + "x" + longer},
      {"-s" + std::string(300, 'y'), "Result-file suffix \"-s" + std::string(300, 'y') + longer},
      {"-s" + longest, ""},
      {"-s" + cyrillicLongest, ""},
      {"-s" + std::string(243, 'x') + "\xE9", ""},
      {"-s" + longest + "\xE9", "Result-file suffix \"-s" + longest + "\\xE9" + longer},
      {"-sLine 1", ""},
      {"-S.Line.1.", ""},
      {"-s\u0421\u0442\u0430\u043d\u0446\u0438\u044f", ""},
      {"-s", ""},
  };
  for (const Case& c : cases) {
    const Arguments arguments = args({"ALPHA", "COM1", programPath.c_str(), "-d", "-prod", c.word.c_str()});
    const CommandLineChoice choice = parse(arguments);
    EXPECT_EQ(choice.accepted, c.refusal.empty()) << c.word;
    EXPECT_EQ(apptest::utf8(choice.refusal), c.refusal);
    // prodResultSuffix has to agree with the parser, giving a suffix just for the lines accepted
    // here, the empty one after a bare -s included.
    EXPECT_EQ(prodResultSuffix(arguments).has_value(), c.refusal.empty()) << c.word;
  }
}

TEST_F(CommandLine, RefusalKeepsWhatWasReached) {
  const CommandLineChoice unknownProduct = parse(args({"DELTA", "COM1", programPath.c_str(), "-d"}));
  EXPECT_TRUE(unknownProduct.read);
  EXPECT_FALSE(unknownProduct.productIndex);
  EXPECT_FALSE(unknownProduct.accepted);

  const CommandLineChoice disabledProduct = parse(args({"HIDDEN", "COM1", programPath.c_str(), "-d"}));
  EXPECT_FALSE(disabledProduct.productIndex);

  // The refusal comes late enough that the product and the folder are already set: BETA is index 1
  // and the web folder is kept as typed.
  const CommandLineChoice missingWeb = parse(args({"BETA", "COM1", "/no/such/folder", "-dw"}));
  EXPECT_EQ(missingWeb.productIndex, 1);
  EXPECT_EQ(missingWeb.webSiteDir, Str(u"/no/such/folder"));
  EXPECT_FALSE(missingWeb.accepted);

  const CommandLineChoice web = parse(args({"BETA", "COM1", apptest::utf8(folder.path).c_str(), "-dw"}));
  EXPECT_TRUE(web.accepted);

  // Three words are too few for an unattended run, so the line is not read at all, which differs
  // from being read and refused.
  EXPECT_FALSE(parse(args({"ALPHA", "COM1", programPath.c_str()})).read);
}

TEST_F(CommandLine, ProgramFileNeedsAnExactExtension) {
  struct Case {
    const char* name;
    bool accepted;
  };
  for (const Case& c : {Case{"a.bin", true}, Case{"a.tvxb", true}, Case{"a.shr", true}, Case{"a.BIN", false},
                        Case{"a.tvxe", false}, Case{"bin", false}}) {
    // The file is created for each case, so a refusal here can come from the extension alone. The
    // last check below turns this round, with a good extension on a file that does not exist.
    const Str path = folder.touch(c.name);
    const CommandLineChoice choice = parse(args({"ALPHA", "COM1", apptest::utf8(path).c_str(), "-d"}));
    EXPECT_EQ(choice.accepted, c.accepted) << c.name;
    // programFile is filled in just for an accepted file, so the comparison has to come out the
    // same as accepted.
    EXPECT_EQ(choice.programFile == path, c.accepted) << c.name;
  }
  EXPECT_FALSE(parse(args({"ALPHA", "COM1", (programPath + ".missing.bin").c_str(), "-d"})).accepted);
}

TEST_F(CommandLine, SingleArgumentShowsTheRefusedFormatOnly) {
  testsupport::RecordingDialogs dialogs;
  // The quotes around the path are removed before the file is looked up; the expected result below
  // is the bare path.
  const Str quoted = Str(u"\"") + folder.touch("with blank.bin") + Str(u"\"");
  EXPECT_EQ(setBinaryFileFromPath(true, quoted), folder.file("with blank.bin"));
  EXPECT_FALSE(setBinaryFileFromPath(true, folder.file("missing.bin")));
  // Not missing: the start that reads it says what it is instead of "does not exist".
  std::filesystem::create_directory(folder.temp / "folder.bin");
  EXPECT_EQ(setBinaryFileFromPath(true, folder.file("folder.bin")), folder.file("folder.bin"));
  // Nothing has been shown up to here, so the missing file was turned down without a message. The
  // first box comes from the wrong extension below.
  EXPECT_TRUE(dialogs.shown().empty());
  EXPECT_FALSE(setBinaryFileFromPath(true, folder.touch("image.BIN")));
  EXPECT_EQ(dialogs.texts(testsupport::RecordingDialogs::Box::Error), std::vector<Str>{u"Unknown format file!"});
  EXPECT_FALSE(setBinaryFileFromPath(false, folder.touch("other.BIN")));
  // The count is still one: with false as the first argument the same wrong extension is refused
  // without a box.
  EXPECT_EQ(dialogs.shown().size(), 1u);
}

// A pseudo-terminal such as the simulator serves, and a by-id style link to it under /dev/.
class DevicePort : public CommandLine {
 protected:
  // The constructor body runs after all members are initialised, so the pseudo-terminal is open
  // and the folder for the link exists.
  DevicePort() { std::filesystem::create_symlink(pty, link); }

  CommandLineChoice parsePort(const std::string& port) {
    return parse(args({"ALPHA", port.c_str(), programPath.c_str(), "-d", "-prod"}));
  }
  static std::string portMap(const std::string& comName, const std::string& path) {
    return "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n" + comName + " = \"" + path + "\"\n";
  }

  testsupport::PtyPair ptyPair;
  std::string pty = ptyPair.path();
  // The link has to lie under /dev/ to be taken as a device path, and /dev/shm is a place there
  // where a test can create files.
  testsupport::TempFolder byId{"/dev/shm"};
  std::filesystem::path link = byId / "usb-Maker_Controller-if00";
};

TEST_F(DevicePort, TheDeviceOrALinkToItRunsOnTheNameThePortMapGivesIt) {
  // The map has to stay in force while the ports are parsed. It binds COM5 to the terminal itself,
  // and the link reaches the same name because it leads to that device; COM5 is index 1 of the
  // fixture's list.
  testsupport::ScopedRegistry registry(portMap("COM5", pty));
  for (const std::string& port : {pty, link.string()}) {
    const CommandLineChoice choice = parsePort(port);
    EXPECT_TRUE(choice.accepted) << port << ": " << apptest::utf8(choice.refusal);
    EXPECT_EQ(choice.portIndex, 1) << port;
  }
}

TEST_F(DevicePort, APathThePortMapCannotNameIsRefusedWithWhy) {
  // Here the map names the link, not the terminal. The path does get a name, COM9, but the port
  // list lacks it, so the refusal speaks of COM9 and not of the path typed.
  testsupport::ScopedRegistry registry(portMap("COM9", link.string()));
  const std::string missing = (byId / "gone").string();
  struct Case {
    std::string port;
    std::string refusal;
  };
  const Case cases[] = {
      {link.string(), "Port \"COM9\" is not in the COM-port list"},
      {"/dev/null", "Port \"/dev/null\" is no serial device"},
      {"/dev/shm", "Port \"/dev/shm\" is no serial device"},
      {missing, "Port \"" + missing + "\" does not exist"},
  };
  for (const Case& c : cases) {
    const CommandLineChoice choice = parsePort(c.port);
    EXPECT_FALSE(choice.accepted) << c.port;
    EXPECT_EQ(apptest::utf8(choice.refusal), c.refusal);
  }
  // With an empty port map the terminal that ran as COM5 in the test above has no name left, which
  // is refused in words of its own.
  testsupport::ScopedRegistry unbound("");
  EXPECT_EQ(apptest::utf8(parsePort(pty).refusal),
            "Port \"" + pty + "\" has no COM name: bind one to it in the port map of the registry file");
}

TEST(UnattendedStart, DisplaySwitchAndSuffix) {
  struct Case {
    Arguments arguments;
    bool hide, show, dialog, file;
    const char16_t* suffix;
  };
  // P, C and F are mere place holders: unattendedStart does not look up product, port or file.
  // Without a display switch the window is hidden, and each of the three switches shows it. A
  // suffix counts after -prod alone, so after -v it stays empty.
  const Case cases[] = {
      {args({"P", "C", "F", "-d"}), true, false, false, false, u""},
      {args({"P", "C", "F", "-d", "-v"}), false, true, false, false, u""},
      {args({"P", "C", "F", "-d", "-vm"}), false, true, true, false, u""},
      {args({"P", "C", "F", "-d", "-prod"}), false, true, false, true, u""},
      {args({"P", "C", "F", "-d", "-prod", "-sLine1"}), false, true, false, true, u"Line1"},
      {args({"P", "C", "F", "-d", "-prod", "-SLine1"}), false, true, false, true, u"Line1"},
      {args({"P", "C", "F", "-d", "-prod", "-s"}), false, true, false, true, u""},
      {args({"P", "C", "F", "-d", "-v", "-sLine1"}), false, true, false, false, u""},
  };
  for (const Case& c : cases) {
    const UnattendedStart start = unattendedStart(c.arguments, Action::download);
    const std::string label = apptest::utf8(c.arguments.back()) + " of " + std::to_string(c.arguments.size());
    EXPECT_EQ(start.hideWindow, c.hide) << label;
    EXPECT_EQ(start.showWindow, c.show) << label;
    // The compact layout goes with every shown window, so it has no column of its own in the
    // table.
    EXPECT_EQ(start.compactLayout, c.show) << label;
    EXPECT_EQ(start.resultDialog, c.dialog) << label;
    EXPECT_EQ(start.resultFile, c.file) << label;
    EXPECT_EQ(start.resultFileSuffix, Str(c.suffix)) << label;
  }
}

// Only a switch that is read and shows a window has nobody to close it without a display.
TEST(UnattendedStart, ShownWindowsAreRefusedWithoutADisplayWithWhatToUseInstead) {
  const std::string instead = ", and there is no display to show it on: use -prod for a result file, or no display "
                              "switch to run without a window";
  struct Case {
    Arguments arguments;
    std::string refusal;
  };
  // The fifth word alone decides. A -vm after -prod and a -v in the place of the action are passed
  // over here, and so is -VM, which is no display switch in capitals.
  const Case cases[] = {
      {args({"P", "C", "F", "-d", "-v"}), "\"-v\" shows the window with the result" + instead},
      {args({"P", "C", "F", "-d", "-vm"}), "\"-vm\" shows the result in a dialog" + instead},
      {args({"P", "C", "F", "-de", "-vm", "-prod"}), "\"-vm\" shows the result in a dialog" + instead},
      {args({"P", "C", "F", "-d", "-v", "-sX"}), "\"-v\" shows the window with the result" + instead},
      {args({"P", "C", "F", "-d"}), ""},
      {args({"P", "C", "F", "-d", "-prod"}), ""},
      {args({"P", "C", "F", "-d", "-VM"}), ""},
      {args({"P", "C", "F", "-d", "-prod", "-vm"}), ""},
      {args({"P", "C", "F", "-v"}), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(apptest::utf8(shownWindowWithoutDisplayRefusal(c.arguments)), c.refusal) << lineOf(c.arguments);
  }
}

TEST(UnattendedStart, OperationFollowsTheAction) {
  const Arguments arguments = args({"P", "C", "F", "-d"});
  // These are the operation numbers the local download button gives for the same actions: 0, 2 and
  // 3.
  EXPECT_EQ(unattendedStart(arguments, Action::download).operation, 0);
  EXPECT_EQ(unattendedStart(arguments, Action::downloadPages).operation, 2);
  EXPECT_EQ(unattendedStart(arguments, Action::downloadWeb).operation, 3);
}

TEST(StaleResultFiles, TheRunsOwnSuffixGoesToo) {
  struct Case {
    Arguments arguments;
    std::vector<std::string> deleted;
  };
  // The file with a suffix is deleted just when -prod comes before it. An unknown product makes no
  // difference, since the words are used without a catalogue.
  const Case cases[] = {
      {args({}), {"progRep.txt"}},
      {args({"P", "C", "F", "-d", "-prod", "-sA1"}), {"progRep.txt", "progRepA1.txt"}},
      {args({"unknown", "C", "F", "-d", "-prod", "-SA1"}), {"progRep.txt", "progRepA1.txt"}},
      {args({"P", "C", "F", "-d", "-prod", "-s"}), {"progRep.txt"}},
      {args({"P", "C", "F", "-d", "-v", "-sA1"}), {"progRep.txt"}},
      // Refused, and the run files why under the name its script reads.
      {args({"P", "C", "F", "-d", "-prod", "-sA1", "x"}), {"progRep.txt", "progRepA1.txt"}},
  };
  for (const Case& c : cases) {
    // Each case needs a new folder, because the case before it has deleted files. progRepB2.txt
    // stands for another run's result and has to survive each of them.
    apptest::Folder folder;
    for (const char* name : {"progRep.txt", "progRepA1.txt", "progRepB2.txt"}) folder.touch(name, "OK\r\n");
    deleteStaleResultFiles(folder.path, c.arguments);
    for (const char* name : {"progRep.txt", "progRepA1.txt", "progRepB2.txt"}) {
      const bool deleted = std::find(c.deleted.begin(), c.deleted.end(), name) != c.deleted.end();
      EXPECT_EQ(folder.has(name), !deleted) << name << " with " << c.arguments.size() << " arguments";
    }
  }
}

// A suffix that leads out of the folder deletes nothing there, nor anything at all but progRep.txt.
TEST(StaleResultFiles, ASuffixThatLeavesTheFolderDeletesNothingOutside) {
  apptest::Folder install;
  install.touch("outside.txt", "keep");
  // Without this directory the test would prove nothing. The suffix would make the path
  // bin/progRepA/../../outside.txt, which leads to outside.txt in the parent folder only if
  // bin/progRepA exists.
  std::filesystem::create_directories(install.temp / "bin" / "progRepA");
  const Str bin = install.path + Str(u"bin/");
  deleteStaleResultFiles(bin, args({"P", "C", "F", "-d", "-prod", "-sA/../../outside"}));
  EXPECT_TRUE(install.has("outside.txt"));
  // The refused suffix adds no name to the list, not even a shortened one.
  EXPECT_EQ(staleResultFileNames(args({"P", "C", "F", "-d", "-prod", "-sA/../../outside"})),
            std::vector<Str>{u"progRep.txt"});
}

}  // namespace
