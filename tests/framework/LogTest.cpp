/*
 * Checks the exact bytes of the program log and of job logs, and that both survive unwritable
 * paths and concurrent writers. The fixture installs a virtual clock and a temporary program log,
 * so time stamps are known in advance and whole files can be compared. The two formats differ in
 * their line breaks: a program log entry ends with one, whereas a job log entry starts with one.
 */
#include "framework/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include "platform/Clock.h"
#include "platform/Utf8.h"
#include "support/TempFolder.h"
#include "support/TempProgramLog.h"

namespace {

using testsupport::TempFolder;
using Varnu::Str;

// std::tm counts years from 1900 and months from 0, so December 2026 is stored as 126 and 11.
std::tm wallTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm time{};
  time.tm_year = year - 1900;
  time.tm_mon = month - 1;
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  return time;
}

Str pathText(const std::filesystem::path& path) { return platform::utf8ToUtf16(path.string()); }

// The header has two rows of 120 asterisks, the 240 that the concurrency test counts.
const std::string kHeader = "\r\n" + std::string(120, '*') + "\r\nTimestamp\t\tFile\t\tFunction:Line\t\t\tMessage\r\n" +
                            std::string(120, '*') + "\r\n\r\n";
const std::string kBanner = "\r\n" + std::string(72, '*') + "\r\n";

// The constructor body runs after the members are built and the destructor body before they are
// destroyed, so the installed clock pointer never outlives the clock.
class LogFiles : public testing::Test {
 protected:
  LogFiles() { platform::setClock(&clock); }
  ~LogFiles() override { platform::setClock(nullptr); }

  platform::VirtualClock clock{0, wallTime(2026, 12, 8, 22, 54, 10)};
  testsupport::TempProgramLog programLog;
};

// The arguments sit on the edges of the column padding. A file name of up to 8 characters is
// followed by two tabs and a longer one by one. For function and line, up to 8 characters take
// four tabs, 9 to 16 three, 17 to 24 two, and 25 one. Some messages name the length being tried:
// "24" belongs to "ModbusMaster::OpenCom:42".
TEST_F(LogFiles, ProgramLogGolden) {
  Varnu::logMessage("abcd.cpp", "f", 1, u"eight");
  // This call and the next two cover the ways a folder is cut off: a backslash, a bare drive colon
  // and a forward slash.
  Varnu::logMessage("C:\\src\\abcde.cpp", "abcd", 123, u"caf\u00E9");
  // The emoji is a surrogate pair, yet it gives a single question mark in the log.
  Varnu::logMessage("D:Main.cpp", "abcde", 123, u"\u0434a\U0001F600");
  // A line feed is written as CR LF, so the CR LF in this message comes out as CR CR LF.
  Varnu::logMessage("/home/u/kestra/framework/Log.cpp", "Cls::method", 1234, u"two\r\nlines");
  clock.setLocalTime(wallTime(2027, 1, 2, 3, 4, 5));
  Varnu::logMessage("Bus.cpp", "Cls::methodAb", -17, u"");
  Varnu::logMessage("jt.cpp", "DwlJet::checkPass", 123, u"6 and 21");
  Varnu::logMessage("Modbus.cpp", "ModbusMaster::OpenCom", 42, u"24");
  Varnu::logMessage("Remote.cpp", "RemoteDownloadJet::open", 1, u"25");
  Varnu::setProgramLogPath(pathText(programLog.path()));  // a new run appends below the old one
  Varnu::logMessage("a.cpp", "next", 9, u"run");

  const std::string t1 = "2026/12/08 22:54:10";
  const std::string t2 = "2027/01/02 03:04:05";
  EXPECT_EQ(programLog.contents(),
            kHeader +                                                                      //
                t1 + "\tabcd.cpp\t\tf:1\t\t\t\teight\r\n" +                                //
                t1 + "\tabcde.cpp\tabcd:123\t\t\t\tcaf\xE9\r\n" +                         //
                t1 + "\tMain.cpp\t\tabcde:123\t\t\t?a?\r\n" +                              //
                t1 + "\tLog.cpp\t\tCls::method:1234\t\t\ttwo\r\r\nlines\r\n" +             //
                t2 + "\tBus.cpp\t\tCls::methodAb:-17\t\t\r\n" +                            //
                t2 + "\tjt.cpp\t\tDwlJet::checkPass:123\t\t6 and 21\r\n" +                 //
                t2 + "\tModbus.cpp\tModbusMaster::OpenCom:42\t\t24\r\n" +                  //
                t2 + "\tRemote.cpp\tRemoteDownloadJet::open:1\t25\r\n" +                   //
                kHeader + t2 + "\ta.cpp\t\tnext:9\t\t\t\trun\r\n");
}

TEST_F(LogFiles, JobLogGolden) {
  // These are the UTF-8 bytes of the same Cyrillic name that is appended below in UTF-16. The
  // backslash there must act as a folder separator for the file to be found here.
  const std::filesystem::path file = programLog.folder() / "\xD0\xB6\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB.log";
  Str path = pathText(programLog.folder());
  path.append(u"\\\u0436\u0443\u0440\u043D\u0430\u043B.log");
  Varnu::logToFile(path, u"", false);
  ASSERT_TRUE(std::filesystem::exists(file)) << "a call without output still creates the file";
  EXPECT_EQ(TempFolder::read(file), "");

  // The last argument asks for the banner. With an empty text only the banner is written, without
  // a time stamp.
  Varnu::logToFile(path, u"", true);
  Varnu::logToFile(path, u"first", false);
  clock.setLocalTime(wallTime(2027, 1, 2, 3, 4, 5));
  Varnu::logToFile(path, u"second \u00E9\u0434\nline", false);
  // With neither text nor banner the file stays as it is, so nothing stands between "second" and
  // the last banner in the expected text.
  Varnu::logToFile(path, u"", false);
  Varnu::logToFile(path, u"third", true);

  EXPECT_EQ(TempFolder::read(file), kBanner + "\r\n2026/12/08 22:54:10\t\tfirst" +       //
                                        "\r\n2027/01/02 03:04:05\t\tsecond \xE9?\r\nline" +  //
                                        kBanner + "\r\n2027/01/02 03:04:05\t\tthird");
}

// A missing folder must neither raise an error nor be created, for either kind of log.
TEST_F(LogFiles, UnwritableFilesAreSilentlySkipped) {
  Varnu::logToFile(pathText(programLog.folder() / "missing" / "job.log"), u"lost", true);
  Varnu::setProgramLogPath(pathText(programLog.folder() / "missing" / "program.log"));
  Varnu::logMessage("a.cpp", "f", 1, u"lost");
  EXPECT_FALSE(std::filesystem::exists(programLog.folder() / "missing"));
}

// Every entry must reach the file whole, on a line of its own, however the threads race.
TEST_F(LogFiles, ConcurrentEntriesStayIntact) {
  constexpr int kThreads = 8;
  constexpr int kEntries = 200;
  const Str jobLog = pathText(programLog.folder() / "job.log");
  // Long entries make it more likely that two writers overlap, and a torn entry would no longer
  // match any expected one.
  const std::string padding(300, 'p');
  auto entryText = [&](int thread, int entry) {
    return "thread " + std::to_string(thread) + " entry " + std::to_string(entry) + " " + padding;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing it. The other
    // captures may be references, as the threads are joined before those objects go away.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEntries; ++i) {
        const Str message = platform::utf8ToUtf16(entryText(t, i));
        // Even threads write to the program log and odd ones to the job log, which makes 4 x 200 =
        // 800 entries in each file.
        if (t % 2 == 0) Varnu::logMessage("Stress.cpp", "worker", t, message);
        else Varnu::logToFile(jobLog, message, false);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  // The order between threads is not fixed, so the entries are compared without it. A multiset
  // still notices a lost or doubled entry.
  std::multiset<std::string> expectedProgramEntries;
  std::multiset<std::string> expectedJobEntries;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEntries; ++i) {
      if (t % 2 == 0)
        expectedProgramEntries.insert("2026/12/08 22:54:10\tStress.cpp\tworker:" + std::to_string(t) + "\t\t\t\t" + entryText(t, i));
      else
        expectedJobEntries.insert("2026/12/08 22:54:10\t\t" + entryText(t, i));
    }
  }
  const std::vector<std::string> programEntries = programLog.entries();
  EXPECT_EQ(std::multiset<std::string>(programEntries.begin(), programEntries.end()), expectedProgramEntries);
  const std::string program = programLog.contents();
  // Several threads may arrive with the first entry at once, but only one may write the header.
  // The entries contain no asterisks, so the count is that of the header alone.
  EXPECT_EQ(std::count(program.begin(), program.end(), '*'), 240) << "one header block";

  std::multiset<std::string> jobEntries;
  const std::string job = TempFolder::read(programLog.folder() / "job.log");
  ASSERT_EQ(job.rfind("\r\n", 0), 0u);
  // Starts behind the leading line break. The last entry has no break after it: find then returns
  // npos, min turns that into the file size, and the next start lies past the end and stops the
  // loop.
  for (std::size_t at = 2, next; at <= job.size(); at = next + 2) {
    next = std::min(job.find("\r\n", at), job.size());
    jobEntries.insert(job.substr(at, next - at));
  }
  EXPECT_EQ(jobEntries, expectedJobEntries);
}

}  // namespace
