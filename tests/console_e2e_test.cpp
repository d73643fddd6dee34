// The whole program, run as a child process in a scratch folder on pipes,
// against loopback controllers (127.0.0.42-47:3480), an HTTPS forward server
// (127.0.0.43:3482) and the locator servers at the compiled-in addresses,
// all reached through the real wget.
#include <gtest/gtest.h>
#include <unistd.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "sim/home.h"
#include "sim/sim_server.h"
#include "tests/console_process.h"
#include "tests/test_util.h"
#include "tests/wizard_texts.h"

namespace {

const char kFullData[] = "======================FULLDATA:\n";
const char kForward[] = "127.0.0.43:3482";

// One controller unit: the simulated home behind a loopback server, plain
// or, as a forward server, HTTPS under the path prefix "/USER/PASS/SERIAL"
// (other credentials are refused as a forward server refuses them). Its
// full replies name the forward servers the locator lists; its camera
// streams are served under the server's own URL.
class HomeUnit {
 public:
  explicit HomeUnit(int iSerialNumber)
      : m_Home(iSerialNumber, kForward, "127.0.0.48") {}
  // Long polls end first, so the server can stop.
  ~HomeUnit() {
    m_Home.Stop();
    m_Server.Stop();
  }

  bool Start(const std::string& sHost, int iPort,
             const std::string& sPrefix = "") {
    m_sPrefix = sPrefix;
    m_Server.SetHandler([this](const Sim::LoggedRequest& _Request,
                               Sim::Reply* pReply) {
      std::string sTarget = _Request.sTarget;
      if (!m_sPrefix.empty()) {
        if (sTarget.compare(0, m_sPrefix.size() + 1, m_sPrefix + "/") != 0) {
          pReply->sBody = "Invalid user/pass";
          return true;
        }
        sTarget = sTarget.substr(m_sPrefix.size());
      }
      int iWakeGeneration = m_Home.WakeGeneration();
      *pReply = m_Home.Answer(Sim::ParseQuery(sTarget), m_sStreamBase,
                              iWakeGeneration);
      return true;
    });
    if (sPrefix.empty()) {
      m_sStreamBase = "http://" + sHost + ":" + std::to_string(iPort) + "/";
      return m_Server.Start(sHost, iPort);
    }
    m_sStreamBase = "https://" + sHost + ":" + std::to_string(iPort) + "/";
    const TestCertificate& _Certificate = TestCertificate::Get();
    return _Certificate.Valid() &&
           m_Server.Start(sHost, iPort, _Certificate.CertFile(),
                          _Certificate.KeyFile());
  }

  int Count(const std::string& sPart) {
    int iCount = 0;
    for (const Sim::LoggedRequest& _Request : m_Server.Log()) {
      if (_Request.sTarget.find(sPart) != std::string::npos) ++iCount;
    }
    return iCount;
  }

  Sim::Home m_Home;
  Sim::SimServer m_Server;

 private:
  std::string m_sPrefix;
  std::string m_sStreamBase;
};

class ConsoleE2ETest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartLocators(
        &_Locator, &_Backup,
        "{\"units\": [{\"serialNumber\": 30001, \"name\": \"Home\", "
        "\"FirmwareVersion\": \"1.5.408\", \"ipAddress\": \"127.0.0.44\", "
        "\"active_server\": \"127.0.0.43:3482\", \"users\": [\"alice\"], "
        "\"forwardServers\": [{\"hostName\": \"127.0.0.43:3482\", "
        "\"primary\": 1}, {\"hostName\": \"127.0.0.48\", \"primary\": 0}]}]}"));
  }

  // The setting files of stored unit 30001 behind the forward server.
  void StoreUnit(const std::string& sIp, const std::string& sMode,
                 const std::string& sUsingRemote) {
    StoreUnitSettings(sIp, kForward, sMode, sUsingRemote);
  }

  // The console trusts the forward server's certificate.
  bool StartForward(HomeUnit* pForward, const std::string& sPrefix) {
    setenv("VERU_CA_CERTIFICATE", TestCertificate::Get().CertFile().c_str(),
           1);
    return pForward->Start("127.0.0.43", 3482, sPrefix);
  }

  ScopedEnv _CaFile{"VERU_CA_CERTIFICATE", nullptr};
  ScopedEnv _Insecure{"VERU_INSECURE_TLS", nullptr};
  ScratchDir _Dir;
  Sim::SimServer _Locator;
  Sim::SimServer _Backup;
  ConsoleProcess _Console;
};

TEST_F(ConsoleE2ETest, FirstRunByTypedAddress) {
  HomeUnit _Unit(0);
  ASSERT_TRUE(_Unit.Start("127.0.0.42", 3480));
  ASSERT_TRUE(_Console.Start(VERU_CONSOLE_PATH));
  // The prompt ends without a line end: it shows only if it is flushed.
  ASSERT_TRUE(_Console.WaitFor(std::string(kIntroduction) + kNamePrompt))
      << _Console.Output();
  _Console.WriteLine("127.0.0.42");
  ASSERT_TRUE(_Console.WaitFor("Staring the main loop\n")) << _Console.Output();
  ASSERT_TRUE(_Console.WaitFor(kFullData)) << _Console.Output();
  ASSERT_TRUE(_Console.WaitFor("---DEVICE 1 Living room lamp room 1 category 3 "
                               "state -1 comment \n"))
      << _Console.Output();
  _Console.WriteLine("quit");
  EXPECT_EQ(0, _Console.WaitForExit()) << _Console.Output();

  EXPECT_TRUE(_Locator.Log().empty());
  EXPECT_TRUE(_Backup.Log().empty());
  EXPECT_EQ("0", ReadFile("arg_serialnumber"));
  EXPECT_EQ("127.0.0.42", ReadFile("arg_ip"));
  EXPECT_EQ("L", ReadFile("arg_mode"));
  EXPECT_EQ("0", ReadFile("arg_usingremote"));
  EXPECT_TRUE(FileExists("arg_username"));
  EXPECT_EQ("", ReadFile("arg_username"));
  EXPECT_FALSE(FileExists("arg_pass"));
}

TEST_F(ConsoleE2ETest, FirstRunByUserNameRemoteThenRestored) {
  HomeUnit _Forward(30001);
  ASSERT_TRUE(StartForward(&_Forward, "/alice/pw/30001"));
  ASSERT_TRUE(_Console.Start(VERU_CONSOLE_PATH));
  ASSERT_TRUE(_Console.WaitFor(kNamePrompt)) << _Console.Output();
  _Console.WriteLine("alice");
  ASSERT_TRUE(_Console.WaitFor(
      "Here are the VERU engines you can connect to:\n"
      "30001 local ip: 127.0.0.44 Home can connect local: Y remote: Y\n"
      "Enter the serial number of the one you want to connect to:"))
      << _Console.Output();
  _Console.WriteLine("30001");
  ASSERT_TRUE(_Console.WaitFor(
      "\nYou can connect locally or remote.\nEnter A for automatic "
      "(recommended),\nL for local only,\nR for remote only:"))
      << _Console.Output();
  _Console.WriteLine("R");
  ASSERT_TRUE(_Console.WaitFor("\nWhat is your verunet password?"))
      << _Console.Output();
  _Console.WriteLine("pw");
  ASSERT_TRUE(_Console.WaitFor("\nDo you want to save this password? [Y/n]"))
      << _Console.Output();
  _Console.WriteLine("");
  ASSERT_TRUE(_Console.WaitFor("Staring the main loop\n")) << _Console.Output();
  ASSERT_TRUE(_Console.WaitFor(kFullData)) << _Console.Output();
  EXPECT_EQ(1u, _Locator.Log().size());
  EXPECT_EQ("/locator_json.php?username=alice", _Locator.Log()[0].sTarget);

  // Camera URLs through the forward server.
  _Console.WriteLine("10 stream");
  ASSERT_TRUE(_Console.WaitFor(
      "\n---URL type: OK for camera stream: "
      "https://127.0.0.43:3482/camera/10/stream.mjpg\n"
      "\n----COMMAND RESULT: -2 "))
      << _Console.Output();
  _Console.WriteLine("10 image");
  ASSERT_TRUE(_Console.WaitFor(
      "\n---URL for camera image: https://127.0.0.43:3482/alice/pw/30001/"
      "data_request?id=cam_image&Device_Num=10&time="))
      << _Console.Output();
  _Console.WriteLine("quit");
  EXPECT_EQ(0, _Console.WaitForExit()) << _Console.Output();

  EXPECT_EQ("30001", ReadFile("arg_serialnumber"));
  EXPECT_EQ("alice", ReadFile("arg_username"));
  EXPECT_EQ("127.0.0.44", ReadFile("arg_ip"));
  EXPECT_EQ(kForward, ReadFile("arg_fwd_main"));
  EXPECT_EQ("127.0.0.48", ReadFile("arg_fwd_back"));
  EXPECT_EQ(kForward, ReadFile("arg_fwd_active"));
  EXPECT_EQ("1.5.408", ReadFile("arg_firmware"));
  EXPECT_EQ("R", ReadFile("arg_mode"));
  EXPECT_EQ("1", ReadFile("arg_usingremote"));
  EXPECT_EQ("0", ReadFile("arg_usingbackup"));
  EXPECT_EQ("pw", ReadFile("arg_pass"));
  EXPECT_EQ(0600u, FileMode("arg_pass"));

  // The next start restores the unit: no wizard, no locator, polling
  // through the forward server with the saved password.
  ConsoleProcess _Again;
  int iPolls = _Forward.Count("/alice/pw/30001/data_request?id=lu_sdata");
  ASSERT_TRUE(_Again.Start(VERU_CONSOLE_PATH));
  ASSERT_TRUE(_Again.WaitFor("Staring the main loop\n")) << _Again.Output();
  ASSERT_TRUE(_Again.WaitFor(kFullData)) << _Again.Output();
  _Again.WriteLine("quit");
  EXPECT_EQ(0, _Again.WaitForExit()) << _Again.Output();
  EXPECT_EQ(0u, _Again.Output().find("Staring the main loop\n"))
      << _Again.Output();
  EXPECT_EQ(1u, _Locator.Log().size());
  EXPECT_LT(iPolls, _Forward.Count("/alice/pw/30001/data_request?id=lu_sdata"));
}

TEST_F(ConsoleE2ETest, InvalidSerialNumberEndsTheProgram) {
  ASSERT_TRUE(_Console.Start(VERU_CONSOLE_PATH));
  ASSERT_TRUE(_Console.WaitFor(kNamePrompt)) << _Console.Output();
  _Console.WriteLine("alice");
  ASSERT_TRUE(_Console.WaitFor("connect to:")) << _Console.Output();
  _Console.WriteLine("99999");
  ASSERT_TRUE(_Console.WaitFor(
      "\nThat is not a valid serial number.  Exiting\nNo engine to connect "
      "to\n"))
      << _Console.Output();
  EXPECT_EQ(1, _Console.WaitForExit()) << _Console.Output();
  EXPECT_EQ("", _Console.Unmatched());
  EXPECT_EQ("alice", ReadFile("arg_username"));
  EXPECT_FALSE(FileExists("arg_serialnumber"));
}

// A user name saved without a unit (the wizard was left after the name) is
// offered first at the next start; "n" asks for another, which replaces it.
TEST_F(ConsoleE2ETest, StoredUserNameIsOfferedAtStart) {
  struct Case {
    const char* cAnswer;
    const char* cTypedName;  // null: no name question
    const char* cAskedFor;
  };
  const Case cases[] = {
      {"", nullptr, "alice"},
      {"Y", nullptr, "alice"},
      {"n", "bob", "bob"},
  };
  for (const Case& _Case : cases) {
    SCOPED_TRACE(_Case.cAnswer);
    WriteFile("arg_username", "alice");
    _Locator.ClearLog();
    ConsoleProcess _Run;
    ASSERT_TRUE(_Run.Start(VERU_CONSOLE_PATH));
    ASSERT_TRUE(_Run.WaitFor("Is your verunet username alice [Y/n]:"))
        << _Run.Output();
    EXPECT_EQ(std::string(kIntroduction) +
                  "Is your verunet username alice [Y/n]:",
              _Run.Output());
    _Run.WriteLine(_Case.cAnswer);
    if (_Case.cTypedName != nullptr) {
      ASSERT_TRUE(_Run.WaitFor(std::string("\n") + kNamePrompt))
          << _Run.Output();
      _Run.WriteLine(_Case.cTypedName);
    }
    ASSERT_TRUE(_Run.WaitFor("connect to:")) << _Run.Output();
    _Run.WriteLine("99999");
    EXPECT_EQ(1, _Run.WaitForExit()) << _Run.Output();
    ASSERT_EQ(1u, _Locator.Log().size());
    EXPECT_EQ(std::string("/locator_json.php?username=") + _Case.cAskedFor,
              _Locator.Log()[0].sTarget);
    EXPECT_EQ(_Case.cAskedFor, ReadFile("arg_username"));
  }
}

// Closing the input while the wizard waits ends the program at once.
TEST_F(ConsoleE2ETest, EndOfInputAtStartUp) {
  ASSERT_TRUE(_Console.Start(VERU_CONSOLE_PATH));
  ASSERT_TRUE(_Console.WaitFor(kNamePrompt)) << _Console.Output();
  _Console.CloseInput();
  EXPECT_EQ(1, _Console.WaitForExit(5000)) << _Console.Output();
  EXPECT_EQ(std::string(kIntroduction) + kNamePrompt +
                "\nNo engine to connect to\n",
            _Console.Output());
  EXPECT_TRUE(_Locator.Log().empty());
  EXPECT_FALSE(FileExists("arg_serialnumber"));
}

// A restored local unit: device commands and their result lines, camera
// URLs, suspend and resume, "connect" to another unit while polling, and end
// of input ending the program.
TEST_F(ConsoleE2ETest, RestoredLocalSession) {
  HomeUnit _Unit(30001);
  time_t tFirstMade = time(nullptr);
  ASSERT_TRUE(_Unit.Start("127.0.0.45", 3480));
  // A home's load time is the second it was made: the other unit's must
  // differ, or the console's first poll there would not be a full one.
  ASSERT_TRUE(WaitUntil([&] { return time(nullptr) > tFirstMade; }, 3000));
  HomeUnit _Other(30002);
  ASSERT_TRUE(_Other.Start("127.0.0.46", 3480));
  StoreUnit("127.0.0.45", "L", "0");
  ASSERT_TRUE(_Console.Start(VERU_CONSOLE_PATH));
  ASSERT_TRUE(_Console.WaitFor("Staring the main loop\n")) << _Console.Output();
  ASSERT_TRUE(_Console.WaitFor(kFullData)) << _Console.Output();
  EXPECT_EQ(std::string::npos, _Console.Output().find(kIntroduction));

  // Switched on: the result line, then the controller's report of it.
  _Console.WriteLine("1 on");
  ASSERT_TRUE(_Console.WaitFor(
      "GET:http://127.0.0.45:3480/data_request?id=lu_action&DeviceNum=1&"
      "serviceId=urn:upnp-org:serviceId:SwitchPower1&action=SetTarget&"
      "output_format=json&newTargetValue=1"))
      << _Console.Output();
  ASSERT_TRUE(_Console.WaitFor("\n----COMMAND RESULT: 0 ")) << _Console.Output();
  ASSERT_TRUE(_Console.WaitFor("---DEVICE 1 Living room lamp room 1 category 3 "
                               "state 4 comment Switched on\n"))
      << _Console.Output();
  EXPECT_EQ(1, _Unit.Count("id=lu_action&DeviceNum=1&"));

  _Console.WriteLine("10 stream");
  ASSERT_TRUE(_Console.WaitFor(
      "\n---URL type:  for camera stream: "
      "http://admin:secret@127.0.0.1:8081/video.mjpg\n"
      "\n----COMMAND RESULT: -2 "))
      << _Console.Output();
  _Console.WriteLine("10 image");
  ASSERT_TRUE(_Console.WaitFor(
      "\n---URL for camera image: http://127.0.0.45:3480/data_request?id="
      "cam_image&Device_Num=10&time="))
      << _Console.Output();
  _Console.WriteLine("10");
  ASSERT_TRUE(_Console.WaitFor("\n----COMMAND RESULT: -2 ")) << _Console.Output();

  // Suspended: once the console has taken the line, a change brings the
  // poll in flight back, and no poll follows though the home changes again
  // (a change ends a long poll at its 2-second minimum delay, so 2.5 s
  // without a request shows the pause).
  _Console.WriteLine("suspend");
  ASSERT_TRUE(_Console.WaitFor("polling suspended")) << _Console.Output();
  _Unit.m_Home.ChangeSomething();
  ASSERT_TRUE(_Console.WaitFor("==========PARTIAL: ")) << _Console.Output();
  int iPolls = _Unit.Count("id=lu_sdata");
  _Unit.m_Home.ChangeSomething();
  EXPECT_FALSE(_Unit.m_Server.WaitForRequests(_Unit.m_Server.Log().size() + 1,
                                              2500));
  EXPECT_EQ(iPolls, _Unit.Count("id=lu_sdata"));
  _Console.WriteLine("resume");
  EXPECT_TRUE(_Unit.m_Server.WaitForRequests(_Unit.m_Server.Log().size() + 1,
                                             5000));

  // "connect" while polling: the wizard, then polls go to the new unit.
  // (A poll in flight may still print between the two; a change in the old
  // home ends it, which the unit would otherwise hold for its timeout.)
  _Console.WriteLine("connect");
  ASSERT_TRUE(_Console.WaitFor(kIntroduction)) << _Console.Output();
  ASSERT_TRUE(_Console.WaitFor(kNamePrompt)) << _Console.Output();
  _Console.WriteLine("127.0.0.46");
  _Unit.m_Home.ChangeSomething();
  ASSERT_TRUE(_Console.WaitFor(kFullData)) << _Console.Output();
  ASSERT_TRUE(_Console.WaitFor("---DEVICE 20 Water valve")) << _Console.Output();

  _Console.CloseInput();
  EXPECT_EQ(0, _Console.WaitForExit()) << _Console.Output();
  EXPECT_EQ("127.0.0.46", ReadFile("arg_ip"));
  EXPECT_EQ("30002", ReadFile("arg_serialnumber"));
}

// A command line is read whole up to 1,000 bytes; a longer one is refused
// whole with one line on standard error: nothing of it is sent and its tail
// is not read as a line of its own.
TEST_F(ConsoleE2ETest, CommandLinesAreReadWholeOrRefusedWhole) {
  HomeUnit _Unit(30001);
  ASSERT_TRUE(_Unit.Start("127.0.0.45", 3480));
  StoreUnit("127.0.0.45", "L", "0");
  // A call of iBytes bytes whose last word is its argument.
  auto fCall = [](size_t iBytes, const std::string& sValue) {
    std::string sHead = "1 call urn:upnp-org:serviceId:SwitchPower1 SetTarget";
    std::string sTail = "newTargetValue=" + sValue;
    return sHead + std::string(iBytes - sHead.size() - sTail.size(), ' ') +
           sTail;
  };
  _Console.KeepErrorsApart();
  ASSERT_TRUE(_Console.Start(VERU_CONSOLE_PATH));
  ASSERT_TRUE(_Console.WaitFor(kFullData)) << _Console.Output();

  _Console.WriteLine(fCall(1001, "1"));
  ASSERT_TRUE(_Console.WaitForError(
      "veru-console: a command line of 1001 bytes is longer than 1000; "
      "nothing of it is run\n"))
      << _Console.Errors();
  _Console.WriteLine(fCall(1000, "0"));
  ASSERT_TRUE(_Console.WaitFor("----COMMAND RESULT: ")) << _Console.Output();
  _Console.CloseInput();
  EXPECT_EQ(0, _Console.WaitForExit()) << _Console.Output();
  EXPECT_EQ(0, _Unit.Count("newTargetValue=1"));
  EXPECT_EQ(1, _Unit.Count("newTargetValue=0"));
  EXPECT_EQ(1u, CountOf(_Console.Errors(), "veru-console: "))
      << _Console.Errors();
}

// The engine's requests for credentials reach the user through the hooks:
// a missing password opens the password prompt at the next line; refused
// credentials open the wizard.
TEST_F(ConsoleE2ETest, CredentialsPromptsRoutedByTheHooks) {
  HomeUnit _Forward(30001);
  ASSERT_TRUE(StartForward(&_Forward, "/alice/pw/30001"));
  HomeUnit _Local(0);
  ASSERT_TRUE(_Local.Start("127.0.0.47", 3480));
  StoreUnit("127.0.0.44", "R", "1");
  ASSERT_TRUE(_Console.Start(VERU_CONSOLE_PATH));
  ASSERT_TRUE(_Console.WaitFor("PASSWORD NEEDED:  PRESS ENTER\n"))
      << _Console.Output();
  _Console.WriteLine("5 on");
  ASSERT_TRUE(_Console.WaitFor("What is your verunet password?"))
      << _Console.Output();
  _Console.WriteLine("wrong");
  ASSERT_TRUE(_Console.WaitFor("Do you want to save this password? [Y/n]"))
      << _Console.Output();
  _Console.WriteLine("n");
  ASSERT_TRUE(_Console.WaitFor("USER/PASSWORD NEEDED:  PRESS ENTER\n"))
      << _Console.Output();
  EXPECT_EQ(0, _Forward.Count("id=lu_action"));
  _Console.WriteLine("");
  ASSERT_TRUE(_Console.WaitFor(kIntroduction)) << _Console.Output();
  ASSERT_TRUE(_Console.WaitFor(kNamePrompt)) << _Console.Output();
  _Console.WriteLine("127.0.0.47");
  ASSERT_TRUE(_Console.WaitFor(kFullData)) << _Console.Output();
  ASSERT_TRUE(_Console.WaitFor("---DEVICE 1 Living room lamp"))
      << _Console.Output();
  // The credentials are settled: lines are commands again.
  _Console.WriteLine("1 off");
  ASSERT_TRUE(_Console.WaitFor("\n----COMMAND RESULT: 0 ")) << _Console.Output();
  _Console.WriteLine("quit");
  EXPECT_EQ(0, _Console.WaitForExit()) << _Console.Output();
  EXPECT_FALSE(FileExists("arg_pass"));
  EXPECT_EQ("127.0.0.47", ReadFile("arg_ip"));
  EXPECT_EQ(1, _Local.Count("newTargetValue=0"));
}

// Ctrl-C or a kill while the echo is off for the password ends the program
// as the signal would, with the user's terminal echoing again; also when
// the test run was started with SIGINT and SIGHUP ignored and SIGTERM
// blocked (from a background job or nohup), which the program it starts
// must not inherit.
TEST_F(ConsoleE2ETest, SignalAtThePasswordQuestionGivesTheEchoBack) {
  StoreUnit("127.0.0.44", "R", "1");
  for (bool bParentIgnores : {false, true}) {
    SCOPED_TRACE(bParentIgnores ? "parent ignoring SIGINT and SIGHUP"
                                : "plain parent");
    std::unique_ptr<ScopedSignalSettings> pParent;
    if (bParentIgnores) {
      pParent.reset(new ScopedSignalSettings({SIGINT, SIGHUP}, {SIGTERM}));
    }
    for (int iSignal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      SCOPED_TRACE(iSignal);
      ConsoleProcess _Terminal;
      ASSERT_TRUE(_Terminal.Start(VERU_CONSOLE_PATH, true));
      ASSERT_TRUE(_Terminal.InputEchoes());
      ASSERT_TRUE(_Terminal.WaitFor("PASSWORD NEEDED:  PRESS ENTER\n"))
          << _Terminal.Output();
      _Terminal.WriteLine("");
      ASSERT_TRUE(_Terminal.WaitFor("What is your verunet password?"))
          << _Terminal.Output();
      ASSERT_TRUE(WaitUntil([&] { return !_Terminal.InputEchoes(); }, 5000));
      _Terminal.Signal(iSignal);
      EXPECT_EQ(128 + iSignal, _Terminal.WaitForExit()) << _Terminal.Output();
      EXPECT_TRUE(_Terminal.InputEchoes());
    }
  }
}

// The signal set a /proc/PID/status line such as "SigIgn:" shows (one bit a
// signal, signal 1 lowest), without the C library's own signals between 31
// and SIGRTMIN, which its process start leaves ignored; ~0 when the line is
// missing.
uint64_t SignalSet(const std::string& sStatus, const std::string& sName) {
  size_t iAt = sStatus.find("\n" + sName + ":\t");
  if (iAt == std::string::npos) return ~0ull;
  uint64_t iSet = strtoull(sStatus.c_str() + iAt + sName.size() + 3, nullptr, 16);
  for (int iSignal = 32; iSignal < SIGRTMIN; ++iSignal) {
    iSet &= ~(1ull << (iSignal - 1));
  }
  return iSet;
}

// Every child a test starts gets the default action for every signal and
// an empty signal mask, whatever the test run inherited or set itself (it
// ignores SIGPIPE).
TEST(ConsoleProcessTest, ChildStartsWithDefaultSignalsAndNoneBlocked) {
  ScopedSignalSettings _Parent({SIGINT, SIGHUP, SIGQUIT, SIGPIPE},
                               {SIGTERM, SIGUSR1});
  ConsoleProcess _Child;
  ASSERT_TRUE(_Child.StartWithArguments("/bin/cat", {"/proc/self/status"}));
  ASSERT_EQ(0, _Child.WaitForExit());
  std::string sStatus = _Child.Output();
  EXPECT_EQ(0u, SignalSet(sStatus, "SigBlk")) << sStatus;
  EXPECT_EQ(0u, SignalSet(sStatus, "SigIgn")) << sStatus;
}

// A password the user chose not to save is in no file the program leaves,
// however it ends; the fetcher's log showed it while polling ran.
TEST_F(ConsoleE2ETest, ADeclinedPasswordIsInNoFileLeftBehind) {
  const std::string sPassword = "Declined-9pw";
  HomeUnit _Forward(30001);
  ASSERT_TRUE(StartForward(&_Forward, "/alice/" + sPassword + "/30001"));
  StoreUnit("127.0.0.44", "R", "1");
  struct Case {
    const char* sName;
    int iSignal;  // 0: the line "quit", -1: the end of input
    int iStatus;
  } vecCases[] = {
      {"quit", 0, 0}, {"end of input", -1, 0}, {"SIGTERM", SIGTERM, 143}};
  for (const Case& _Case : vecCases) {
    SCOPED_TRACE(_Case.sName);
    ConsoleProcess _Run;
    ASSERT_TRUE(_Run.Start(VERU_CONSOLE_PATH));
    ASSERT_TRUE(_Run.WaitFor("PASSWORD NEEDED:  PRESS ENTER\n")) << _Run.Output();
    _Run.WriteLine("");
    ASSERT_TRUE(_Run.WaitFor("What is your verunet password?")) << _Run.Output();
    _Run.WriteLine(sPassword);
    ASSERT_TRUE(_Run.WaitFor("Do you want to save this password? [Y/n]"))
        << _Run.Output();
    _Run.WriteLine("n");
    ASSERT_TRUE(_Run.WaitFor(kFullData)) << _Run.Output();
    // The long poll after the full reply is in flight, its URL in the log.
    ASSERT_TRUE(_Run.WaitFor("GET:https://127.0.0.43:3482/alice/***/30001/"
                             "data_request?id=lu_sdata&loadtime="))
        << _Run.Output();
    // Each fetch's log holds it until the fetch ends and the log is
    // masked, so it is seen at some moment, not at any given one.
    ASSERT_TRUE(WaitUntil(
        [&] { return FilesHolding(sPassword) == "wget.log\n"; }, 20000))
        << FilesHolding(sPassword);
    if (_Case.iSignal == 0) {
      _Run.WriteLine("quit");
    } else if (_Case.iSignal < 0) {
      _Run.CloseInput();
    } else {
      _Run.Signal(_Case.iSignal);
    }
    EXPECT_EQ(_Case.iStatus, _Run.WaitForExit()) << _Run.Output();
    EXPECT_EQ("", FilesHolding(sPassword));
    EXPECT_FALSE(FileExists("arg_pass"));
  }
}

}  // namespace
