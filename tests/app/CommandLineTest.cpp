// The command line of unattended runs: what it selects, when it is refused, how the run shows
// or files its result, and which old result files a start removes.
#include <gtest/gtest.h>

#include "app/AppTestSupport.h"
#include "app/CommandLine.h"
#include "support/PtyPair.h"
#include "support/RecordingDialogs.h"
#include "support/ScopedRegistry.h"

using Varnu::Str;
using apptest::str;

namespace {

Arguments args(std::initializer_list<const char*> texts) {
  Arguments result;
  for (const char* text : texts) result.push_back(str(text));
  return result;
}

std::string lineOf(const Arguments& arguments) {
  std::string line;
  for (const Str& argument : arguments) line += apptest::utf8(argument) + " ";
  return line;
}

class CommandLine : public ::testing::Test {
 protected:
  CommandLineChoice parse(const Arguments& arguments) { return parseCommandLine(arguments, products, ports); }

  apptest::Folder folder;
  Str program = folder.touch("app.tvxb");
  std::string programPath = apptest::utf8(program);
  ProductList products = apptest::productList({{"ALPHA", 0}, {"BETA", 2, true}, {"GAMMA", 3}, {"HIDDEN", 0, false, false}});
  std::vector<Str> ports{u"COM1", u"COM5", u"XCOM2"};
};

TEST_F(CommandLine, PortArgumentSelectsItsListEntry) {
  struct Case {
    const char* port;
    std::optional<int> item;
  };
  for (const Case& c : {Case{"com5", 1}, Case{"5", 1}, Case{"COM5", 1}, Case{"XCOM2", 2}, Case{"xcom2", 2},
                        Case{"2", std::nullopt}, Case{"COM7", std::nullopt}}) {
    const CommandLineChoice choice = parse(args({"alpha", c.port, programPath.c_str(), "-d"}));
    EXPECT_EQ(choice.portIndex, c.item) << c.port;
    EXPECT_EQ(choice.accepted, c.item.has_value()) << c.port;
  }
}

TEST_F(CommandLine, TerminalProductsTakeAnyPortText) {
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
    const CommandLineChoice choice = parse(args({"ALPHA", "COM1", programPath.c_str(), c.word}));
    EXPECT_EQ(choice.action, c.action) << c.word;
    EXPECT_EQ(choice.webAllFiles, c.action == Action::downloadWeb) << c.word;
  }
}

// Any of them would have programmed the controller.
TEST_F(CommandLine, AnyOtherActionWordIsRefused) {
  for (const char* word : {"-upload", "-u", "-U", "-prod", "-v", "-x", "d", "-d ", ""}) {
    const CommandLineChoice choice = parse(args({"ALPHA", "COM1", programPath.c_str(), word, "-prod"}));
    EXPECT_TRUE(choice.read) << word;
    EXPECT_FALSE(choice.accepted) << word;
    EXPECT_EQ(choice.refusal, str(std::string("Action \"") + word + "\" is not -d, -de or -dw")) << word;
  }
}

// A script that mistyped its switch would wait for a result file the run never writes.
TEST_F(CommandLine, AFifthWordOtherThanTheDisplaySwitchesIsRefused) {
  for (const char* word : {"-prd", "-PROD", "-Prod", "-V", "-VM", "-vmm", "-v ", "-sX", "x", ""}) {
    const CommandLineChoice choice = parse(args({"ALPHA", "COM1", programPath.c_str(), "-d", word}));
    EXPECT_TRUE(choice.read) << word;
    EXPECT_FALSE(choice.accepted) << word;
    EXPECT_EQ(choice.refusal, str(std::string("Display switch \"") + word + "\" is not -v, -vm or -prod")) << word;
  }
  for (const char* word : {"-v", "-vm", "-prod"})
    EXPECT_TRUE(parse(args({"ALPHA", "COM1", programPath.c_str(), "-d", word, "-PROD"})).accepted) << word;
}

TEST_F(CommandLine, RefusalKeepsWhatWasReached) {
  const CommandLineChoice unknownProduct = parse(args({"DELTA", "COM1", programPath.c_str(), "-d"}));
  EXPECT_TRUE(unknownProduct.read);
  EXPECT_FALSE(unknownProduct.productIndex);
  EXPECT_FALSE(unknownProduct.accepted);

  const CommandLineChoice disabledProduct = parse(args({"HIDDEN", "COM1", programPath.c_str(), "-d"}));
  EXPECT_FALSE(disabledProduct.productIndex);

  const CommandLineChoice missingWeb = parse(args({"BETA", "COM1", "/no/such/folder", "-dw"}));
  EXPECT_EQ(missingWeb.productIndex, 1);
  EXPECT_EQ(missingWeb.webSiteDir, Str(u"/no/such/folder"));
  EXPECT_FALSE(missingWeb.accepted);

  const CommandLineChoice web = parse(args({"BETA", "COM1", apptest::utf8(folder.path).c_str(), "-dw"}));
  EXPECT_TRUE(web.accepted);

  EXPECT_FALSE(parse(args({"ALPHA", "COM1", programPath.c_str()})).read);
}

TEST_F(CommandLine, ProgramFileNeedsAnExactExtension) {
  struct Case {
    const char* name;
    bool accepted;
  };
  for (const Case& c : {Case{"a.bin", true}, Case{"a.tvxb", true}, Case{"a.shr", true}, Case{"a.BIN", false},
                        Case{"a.tvxe", false}, Case{"bin", false}}) {
    const Str path = folder.touch(c.name);
    const CommandLineChoice choice = parse(args({"ALPHA", "COM1", apptest::utf8(path).c_str(), "-d"}));
    EXPECT_EQ(choice.accepted, c.accepted) << c.name;
    EXPECT_EQ(choice.programFile == path, c.accepted) << c.name;
  }
  EXPECT_FALSE(parse(args({"ALPHA", "COM1", (programPath + ".missing.bin").c_str(), "-d"})).accepted);
}

TEST_F(CommandLine, SingleArgumentShowsTheRefusedFormatOnly) {
  testsupport::RecordingDialogs dialogs;
  const Str quoted = Str(u"\"") + folder.touch("with blank.bin") + Str(u"\"");
  EXPECT_EQ(setBinaryFileFromPath(true, quoted), folder.file("with blank.bin"));
  EXPECT_FALSE(setBinaryFileFromPath(true, folder.file("missing.bin")));
  EXPECT_TRUE(dialogs.shown().empty());
  EXPECT_FALSE(setBinaryFileFromPath(true, folder.touch("image.BIN")));
  EXPECT_EQ(dialogs.texts(testsupport::RecordingDialogs::Box::Error), std::vector<Str>{u"Unknown format file!"});
  EXPECT_FALSE(setBinaryFileFromPath(false, folder.touch("other.BIN")));
  EXPECT_EQ(dialogs.shown().size(), 1u);
}

// A pseudo-terminal such as the simulator serves, and a by-id style link to it under /dev/.
class DevicePort : public CommandLine {
 protected:
  DevicePort() { std::filesystem::create_symlink(pty, link); }

  CommandLineChoice parsePort(const std::string& port) {
    return parse(args({"ALPHA", port.c_str(), programPath.c_str(), "-d", "-prod"}));
  }
  static std::string portMap(const std::string& comName, const std::string& path) {
    return "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n" + comName + " = \"" + path + "\"\n";
  }

  testsupport::PtyPair ptyPair;
  std::string pty = ptyPair.path();
  testsupport::TempFolder byId{"/dev/shm"};
  std::filesystem::path link = byId / "usb-Maker_Controller-if00";
};

TEST_F(DevicePort, TheDeviceOrALinkToItRunsOnTheNameThePortMapGivesIt) {
  testsupport::ScopedRegistry registry(portMap("COM5", pty));
  for (const std::string& port : {pty, link.string()}) {
    const CommandLineChoice choice = parsePort(port);
    EXPECT_TRUE(choice.accepted) << port << ": " << apptest::utf8(choice.refusal);
    EXPECT_EQ(choice.portIndex, 1) << port;
  }
}

TEST_F(DevicePort, APathThePortMapCannotNameIsRefusedWithWhy) {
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
  const Case cases[] = {
      {args({"P", "C", "F", "-d"}), true, false, false, false, u""},
      {args({"P", "C", "F", "-d", "-v"}), false, true, false, false, u""},
      {args({"P", "C", "F", "-d", "-vm"}), false, true, true, false, u""},
      {args({"P", "C", "F", "-d", "-prod"}), false, true, false, true, u""},
      {args({"P", "C", "F", "-d", "-prod", "-sLine1"}), false, true, false, true, u"Line1"},
      {args({"P", "C", "F", "-d", "-prod", "-SLine1"}), false, true, false, true, u"Line1"},
      {args({"P", "C", "F", "-d", "-prod", "-s"}), false, true, false, true, u""},
      {args({"P", "C", "F", "-d", "-prod", "Line1"}), false, true, false, true, u""},
      {args({"P", "C", "F", "-d", "-prod", "-sLine1", "x"}), false, true, false, true, u""},
      {args({"P", "C", "F", "-d", "-v", "-sLine1"}), false, true, false, false, u""},
  };
  for (const Case& c : cases) {
    const UnattendedStart start = unattendedStart(c.arguments, Action::download);
    const std::string label = apptest::utf8(c.arguments.back()) + " of " + std::to_string(c.arguments.size());
    EXPECT_EQ(start.hideWindow, c.hide) << label;
    EXPECT_EQ(start.showWindow, c.show) << label;
    EXPECT_EQ(start.compactLayout, c.show) << label;
    EXPECT_EQ(start.resultDialog, c.dialog) << label;
    EXPECT_EQ(start.resultFile, c.file) << label;
    EXPECT_EQ(start.resultFileSuffix, Str(c.suffix)) << label;
  }
}

// The fifth and sixth arguments are read where they always were; what that passes over is told.
TEST(UnattendedStart, SwitchesWhereTheyAreNotReadAreTold) {
  const std::string prod = "\"-prod\" is ignored: -prod is read only as the fifth argument, in small letters";
  const std::string suffix = "is ignored: -s<suffix> is read only as the sixth and last argument, after -prod";
  struct Case {
    Arguments arguments;
    std::vector<std::string> told;
  };
  const Case cases[] = {
      {args({"P", "C", "F", "-d"}), {}},
      {args({"P", "C", "F", "-d", "-v"}), {}},
      {args({"P", "C", "F", "-d", "-prod", "-sX"}), {}},
      {args({"P", "C", "F", "-d", "-prod", "-SX"}), {}},
      {args({"P", "C", "F", "-d", "-prod", "y", "z"}), {}},
      {args({"P", "C", "F", "-d", "-v", "-PROD"}),
       {"\"-PROD\" is ignored: -prod is read only as the fifth argument, in small letters: no result file is written"}},
      {args({"P", "C", "F", "-d", "-prod", "-Vm"}),
       {"\"-Vm\" is ignored: -vm is read only as the fifth argument, in small letters"}},
      {args({"P", "C", "F", "-d", "-v", "-prod"}), {prod + ": no result file is written"}},
      {args({"P", "C", "F", "-d", "-prod", "-prod"}), {prod}},
      {args({"P", "C", "F", "-d", "-v", "-sX"}), {"\"-sX\" " + suffix}},
      {args({"P", "C", "F", "-d", "-prod", "-sX", "x"}), {"\"-sX\" " + suffix + ": the result file is progRep.txt"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> told;
    for (const Str& warning : unreadSwitches(c.arguments)) told.push_back(apptest::utf8(warning));
    EXPECT_EQ(told, c.told) << lineOf(c.arguments);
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
  EXPECT_EQ(unattendedStart(arguments, Action::download).operation, 0);
  EXPECT_EQ(unattendedStart(arguments, Action::downloadPages).operation, 2);
  EXPECT_EQ(unattendedStart(arguments, Action::downloadWeb).operation, 3);
}

TEST(StaleResultFiles, TheRunsOwnSuffixGoesToo) {
  struct Case {
    Arguments arguments;
    std::vector<std::string> deleted;
  };
  const Case cases[] = {
      {args({}), {"progRep.txt"}},
      {args({"P", "C", "F", "-d", "-prod", "-sA1"}), {"progRep.txt", "progRepA1.txt"}},
      {args({"unknown", "C", "F", "-d", "-prod", "-SA1"}), {"progRep.txt", "progRepA1.txt"}},
      {args({"P", "C", "F", "-d", "-prod", "-s"}), {"progRep.txt"}},
      {args({"P", "C", "F", "-d", "-v", "-sA1"}), {"progRep.txt"}},
      {args({"P", "C", "F", "-d", "-prod", "-sA1", "x"}), {"progRep.txt"}},
  };
  for (const Case& c : cases) {
    apptest::Folder folder;
    for (const char* name : {"progRep.txt", "progRepA1.txt", "progRepB2.txt"}) folder.touch(name, "OK\r\n");
    deleteStaleResultFiles(folder.path, c.arguments);
    for (const char* name : {"progRep.txt", "progRepA1.txt", "progRepB2.txt"}) {
      const bool deleted = std::find(c.deleted.begin(), c.deleted.end(), name) != c.deleted.end();
      EXPECT_EQ(folder.has(name), !deleted) << name << " with " << c.arguments.size() << " arguments";
    }
  }
}

}  // namespace
