#pragma once
// A remote job whose thread body is the test's own, for the steps that run on the job thread, and
// the settings around it: the job log (the job's and the master's lines in one file), the
// program log, and a wall clock fixed for the log's timestamps.
#include <atomic>
#include <ctime>
#include <thread>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ctrlJet/remote/CurrentRemoteJet.h"
#include "ctrlJet/remote/RemoteDownloadJet.h"
#include "ctrlJet/remote/RemoteStatus.h"
#include "framework/ConvertError.h"
#include "links/modbus/ModbusJobLog.h"
#include "platform/Clock.h"
#include "platform/Utf8.h"
#include "support/FastIdleWaits.h"
#include "support/SkippedSleeps.h"
#include "support/TempFolder.h"
#include "support/TempProgramLog.h"

namespace remotetest {

using Varnu::Str;
using Varnu::CTRLJET::RemoteDownloadJet;

// What a job is built from, with the window's usual values.
struct JobSettings {
  int32_t connectionType = MODBUS::ConnectionTcp;
  std::string comPort = "COM7";
  int32_t address = 7;
  int32_t baudRate = 19200;
  int32_t parity = 2;
  int32_t stopBits = 0;
  std::string ipAddress = "127.0.0.1";
  int32_t tcpPort = 502;
  JobParameters params{{Str(u"numRegister"), Str(u"100")},
                       {Str(u"numRetry"), Str(u"3")},
                       {Str(u"saveLogFile"), Str(u"1")}};
  int32_t operation = 0;
  int32_t target = 0;
};

class TestJob : public RemoteDownloadJet {
 public:
  using Body = std::function<void(TestJob&)>;

  TestJob(const JobSettings& s, Body body, std::unique_ptr<MODBUS::TModbusMaster> master)
      : RemoteDownloadJet(s.connectionType, Str(s.comPort.c_str()), s.address, s.baudRate, s.parity, s.stopBits,
                          Str(s.ipAddress.c_str()), s.tcpPort, bVect(), bVect(), s.params, s.operation, s.target,
                          master ? std::move(master) : std::make_unique<MODBUS::TModbusMaster>()),
        body_(std::move(body)) {}

  using RemoteDownloadJet::master;
  using RemoteDownloadJet::numRegister;
  using RemoteDownloadJet::numRetry;
  using RemoteDownloadJet::automaticUnlockPar;
  using RemoteDownloadJet::saveLogFile;
  using RemoteDownloadJet::protectionMode;
  using RemoteDownloadJet::unitId;
  using RemoteDownloadJet::comPort;
  using RemoteDownloadJet::comPortNumber;

  // What the body raised, as the thread body's handlers would tell them apart.
  std::string raised;
  bool aborted = false;
  bool result = false;

 protected:
  void Execute() override {
    try {
      body_(*this);
    } catch (const RemoteDownloadJet::Abort&) {
      aborted = true;
    } catch (const std::exception& error) {
      raised = error.what();
    } catch (const Varnu::ConvertError&) {
      raised = "conversion error";
    }
  }

 private:
  Body body_;
};

// The system clock with the local time fixed, so that log lines compare with a golden file.
class FixedWallClock : public platform::Clock {
 public:
  FixedWallClock() : system_(platform::clock()) { platform::setClock(this); }
  ~FixedWallClock() override { platform::setClock(nullptr); }
  uint64_t monotonicMs() override { return system_.monotonicMs(); }
  void sleepMs(uint32_t ms) override { system_.sleepMs(ms); }
  std::tm localTime() override {
    std::tm at{};
    at.tm_year = 2026 - 1900;
    at.tm_mon = 11;
    at.tm_mday = 12;
    at.tm_hour = 9;
    at.tm_min = 30;
    return at;
  }
  bool waitFor(platform::Signal& signal, uint32_t ms, const std::function<bool()>& ready) override {
    return system_.waitFor(signal, ms, ready);
  }

 private:
  platform::Clock& system_;
};

using testsupport::SkippedSleeps;

// One file for the job log of the job and of its master, and a program log of the test's own.
class JobLogs {
 public:
  JobLogs() { MODBUS::setJobLogPath(path()); }
  ~JobLogs() { MODBUS::setJobLogPath(Str()); }
  Str path() const { return Str(platform::utf8ToUtf16((folder_ / "job.log").string())); }
  std::string contents() const { return testsupport::TempFolder::read(folder_ / "job.log"); }
  // The texts of the lines, without their timestamps.
  std::vector<std::string> lines() const {
    std::vector<std::string> found;
    const std::string text = contents();
    for (std::size_t at = text.find("\t\t"); at != std::string::npos; at = text.find("\t\t", at)) {
      at += 2;
      const std::size_t end = text.find_first_of("\r\n", at);
      found.push_back(text.substr(at, end - at));
    }
    return found;
  }
  const testsupport::TempProgramLog& programLog() const { return programLog_; }

 private:
  testsupport::TempFolder folder_;
  testsupport::TempProgramLog programLog_;
};

// Runs the body on a job thread of its own, as the window's start would, and waits for its end.
inline std::shared_ptr<TestJob> runJob(JobSettings settings, const JobLogs& logs, TestJob::Body body,
                                       std::unique_ptr<MODBUS::TModbusMaster> master = nullptr) {
  settings.params[Str(u"logFileName")] = logs.path();
  auto job = std::make_shared<TestJob>(settings, std::move(body), std::move(master));
  Varnu::CTRLJET::CurrentRemoteJet::start(job);
  job->waitEnded(120000);
  Varnu::CTRLJET::CurrentRemoteJet::release(1000);
  return job;
}

inline Varnu::CTRLJET::RemoteStatus status() { return Varnu::CTRLJET::remoteStatus().snapshot(); }

}  // namespace remotetest

namespace remotetest {

// The job as the window starts it, its own body included; its end flags cleared first, as the
// window clears them before a job. It runs on while the caller goes on.
inline std::shared_ptr<RemoteDownloadJet> startWholeJob(JobSettings s, const JobLogs& logs, const bVect& program = {},
                                                        const bVect& pages = {}) {
  Varnu::CTRLJET::remoteStatus().update([](Varnu::CTRLJET::RemoteStatus& status) {
    status.remoteUnlockEnabled = status.remoteRebootEnabled = status.remoteUnlockSent = false;
    status.remoteProjectInfoText = status.remoteDeviceStatusText = Str(u"---");
  });
  s.params[Str(u"logFileName")] = logs.path();
  auto job = std::make_shared<RemoteDownloadJet>(s.connectionType, Str(s.comPort.c_str()), s.address, s.baudRate,
                                                 s.parity, s.stopBits, Str(s.ipAddress.c_str()), s.tcpPort, program,
                                                 pages, s.params, s.operation, s.target);
  Varnu::CTRLJET::CurrentRemoteJet::start(job);
  return job;
}

// The whole job run to its end.
inline std::shared_ptr<RemoteDownloadJet> runWholeJob(const JobSettings& s, const JobLogs& logs,
                                                      const bVect& program = {}, const bVect& pages = {}) {
  auto job = startWholeJob(s, logs, program, pages);
  job->waitEnded(300000);
  Varnu::CTRLJET::CurrentRemoteJet::release(1000);
  return job;
}

}  // namespace remotetest
