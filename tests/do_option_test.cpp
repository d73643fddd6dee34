// --do LINE run as the real program with the real wget against the
// simulated home (veru-sim with its defaults, no changes of its own): what
// it sends, what it prints on each stream, and its exit status. The
// simulator's dump shows what reached the home; 127.0.0.62 is an address
// where nothing answers.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/console_process.h"
#include "tests/sim_process.h"
#include "tests/test_util.h"

namespace {

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const char kLampOff[] =
    "---DEVICE 1 Living room lamp room 1 category 3 state -1 comment \n"
    "   Status=0\n";
const char kLampOn[] =
    "---DEVICE 1 Living room lamp room 1 category 3 state 4 comment Switched "
    "on\n   Status=1\n";
const char kDone[] = "\n----COMMAND RESULT: 0 \n";

class DoOptionTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_Sim.Start());
    m_pTrust.reset(new ScopedEnv("VERU_CA_CERTIFICATE", m_Sim.CaFile().c_str()));
  }

  // Setting files for the demo unit at sIp, reached the way sMode says.
  void StoreUnit(const std::string& sIp, const std::string& sMode,
                 const std::string& sPassword = "") {
    StoreDemoUnitSettings(sIp, sMode == "R", sMode, sPassword);
  }

  // The console with one --do per line, and any other arguments first.
  ProgramRun Do(const std::vector<std::string>& vecLines,
                std::vector<std::string> vecArguments = {},
                const char* sProgram = VERU_CONSOLE_PATH) {
    for (const std::string& sLine : vecLines) {
      vecArguments.push_back("--do");
      vecArguments.push_back(sLine);
    }
    return RunProgram(vecArguments, sProgram);
  }

  bool DumpHas(const std::string& sText) {
    return m_Sim.Control("dump").find(sText) != std::string::npos;
  }

  ScratchDir m_Dir;
  SimProcess m_Sim;
  std::unique_ptr<ScopedEnv> m_pTrust;
};

// One round trip per line and no status poll; standard output holds the
// results alone.
TEST_F(DoOptionTest, SwitchesTheLampAndEnds) {
  StoreUnit("127.0.0.5", "L");
  ASSERT_TRUE(DumpHas(kLampOff));
  ProgramRun _Run = Do({"1 on"});
  EXPECT_EQ(0, _Run.iStatus) << _Run.sErrors;
  EXPECT_EQ(kDone, _Run.sOutput);
  EXPECT_EQ(1u, CountOf(_Run.sErrors, "GET:")) << _Run.sErrors;
  EXPECT_EQ(0u, CountOf(_Run.sErrors, "lu_sdata")) << _Run.sErrors;
  EXPECT_TRUE(DumpHas(kLampOn));
  EXPECT_EQ(std::string::npos, ListFolder().find(".tmp")) << ListFolder();
}

// Several lines run in order: by number, by name (which asks the unit for
// its devices once), and any action with call.
TEST_F(DoOptionTest, RunsEveryLineInOrder) {
  StoreUnit("127.0.0.5", "L");
  ProgramRun _Run = Do(
      {"1 on", "kitchen light on", "1 off", "4 call "
       "urn:lumenhollow-com:serviceId:SecuritySensor1 SetArmed newArmedValue=0",
       "8 call urn:upnp-org:serviceId:TemperatureSetpoint1_Heat "
       "SetCurrentSetpoint NewCurrentSetpoint=23.5",
       "13 poll"});
  EXPECT_EQ(0, _Run.iStatus) << _Run.sErrors;
  EXPECT_EQ(std::string(kDone) + kDone + kDone + kDone + kDone +
                "\n----COMMAND RESULT: 101 \n",
            _Run.sOutput);
  EXPECT_EQ(1u, CountOf(_Run.sErrors, "lu_sdata")) << _Run.sErrors;
  std::string sDump = m_Sim.Control("dump");
  EXPECT_NE(std::string::npos,
            sDump.find("---DEVICE 1 Living room lamp room 1 category 3 state "
                       "4 comment Switched off\n   Status=0\n"))
      << sDump;
  EXPECT_NE(std::string::npos,
            sDump.find("---DEVICE 3 Kitchen light room 2 category 3 state 4 "
                       "comment Switched on\n   Status=1\n"));
  EXPECT_NE(std::string::npos,
            sDump.find("comment Armed 0\n   Armed=0\n"));
  EXPECT_NE(std::string::npos,
            sDump.find("comment Heating setpoint 23.5\n   "
                       "CurrentSetpoint=23.5\n"));
}

// A command that fails: status 1, its result line, and the reason on
// standard error. The console on the test clock lets the retry window
// pass at once.
TEST_F(DoOptionTest, FailedCommandEndsWithStatusOneAndItsReason) {
  struct Case {
    const char* sName;
    std::string sIp;  // empty: no unit stored
    std::string sMode;
    std::string sPassword;
    std::string sLine;
    std::string sOutput;
    std::string sLastError;
  };
  const Case cases[] = {
      {"controller's error", "127.0.0.5", "L", "", "1 call urn:x:serviceId:Y1 Blink",
       "\n----COMMAND RESULT: -1  No implementation of Blink in "
       "urn:x:serviceId:Y1 for device 1\n",
       "veru-console: 1 call urn:x:serviceId:Y1 Blink: No implementation of "
       "Blink in urn:x:serviceId:Y1 for device 1\n"},
      {"missing argument", "127.0.0.5", "L", "",
       "8 call urn:upnp-org:serviceId:TemperatureSetpoint1_Heat "
       "SetCurrentSetpoint",
       "\n----COMMAND RESULT: -1  Missing argument NewCurrentSetpoint\n",
       "veru-console: 8 call urn:upnp-org:serviceId:TemperatureSetpoint1_Heat "
       "SetCurrentSetpoint: Missing argument NewCurrentSetpoint\n"},
      {"no such device", "127.0.0.5", "L", "", "99 on",
       "\n----COMMAND RESULT: -1  No such device: 99\n",
       "veru-console: 99 on: No such device: 99\n"},
      {"no answer", "127.0.0.62", "L", "", "1 on",
       "\n----COMMAND RESULT: -1 \n",
       "veru-console: 1 on: no answer from the unit; the time allowed ran out "
       "(--timeout 60 s)\n"},
      {"refused password", "127.0.0.5", "R", "wrong", "1 on",
       "\n----COMMAND RESULT: -1 \n",
       "veru-console: 1 on: the user name or password was refused\n"},
      {"no password", "127.0.0.5", "R", "", "1 on", "",
       "veru-console: the unit needs a password (run veru-console without "
       "--do to give it); nothing sent\n"},
      {"no camera", "127.0.0.5", "L", "", "1 stream",
       "\n---URL type: not_supported for camera stream: \n\n----COMMAND "
       "RESULT: -2 \n",
       "veru-console: 1 stream: no stream URL: not_supported\n"},
      {"no unit", "", "", "", "1 on", "",
       "veru-console: no unit saved in the setting files of this folder; run "
       "veru-console without --do to choose one\n"},
  };
  for (const Case& _Case : cases) {
    SCOPED_TRACE(_Case.sName);
    ScratchDir _Dir;
    if (!_Case.sIp.empty()) StoreUnit(_Case.sIp, _Case.sMode, _Case.sPassword);
    ProgramRun _Run = Do({_Case.sLine}, {}, VERU_CONSOLE_TESTCLOCK_PATH);
    EXPECT_EQ(1, _Run.iStatus);
    EXPECT_EQ(_Case.sOutput, _Run.sOutput);
    EXPECT_TRUE(EndsWith(_Run.sErrors, _Case.sLastError)) << _Run.sErrors;
    if (_Case.sOutput.empty()) {
      EXPECT_EQ(0u, CountOf(_Run.sErrors, "GET:")) << _Run.sErrors;
    }
  }
  EXPECT_TRUE(DumpHas(kLampOff));
}

// A line that is not a command --do runs: status 2, and nothing is sent for
// any line, also those before it.
TEST_F(DoOptionTest, LineThatIsNotACommandSendsNothing) {
  StoreUnit("127.0.0.5", "L");
  struct Case {
    std::vector<std::string> vecLines;
    std::string sError;
  };
  const Case cases[] = {
      {{"1 on", "1 blink"},
       "veru-console: --do \"1 blink\": Unknown command: 1 blink; type help\n"},
      {{"1 on", "lamp on"},
       "veru-console: --do \"lamp on\": No device named \"lamp\"; devices with "
       "that in their name: 1 Living room lamp, 7 Bedroom lamp\n"},
      {{"1 call S/1 A", "1 on"},
       "veru-console: --do \"1 call S/1 A\": Not a service: S/1 (letters, "
       "digits and : . _ - only)\n"},
      {{"1 on", "1 call urn:x:serviceId:Y1"},
       "veru-console: --do \"1 call urn:x:serviceId:Y1\": call needs a service "
       "and an action; usage: N call SERVICE ACTION [NAME=VALUE]...\n"},
      {{"1 on", ""}, "veru-console: --do \"\": an empty line is not a command\n"},
      {{"1 on", "7"},
       "veru-console: --do \"7\": no command word after the device number; type help\n"},
      {{"1 on", "2 dim 30%"},
       "veru-console: --do \"2 dim 30%\": Not a level: 30% (a whole number from 0 to 100; "
       "nothing sent)\n"},
      {{"show"},
       "veru-console: --do \"show\": show is not run by --do: the model is not "
       "fetched with --do (use --once for the report)\n"},
      {{"1 on", "connect"},
       "veru-console: --do \"connect\": connect is not run by --do: the wizard "
       "reads standard input (run veru-console without --do)\n"},
      {{"1 on", "1 on" + std::string(997, ' ')},
       "veru-console: a command line of 1001 bytes is longer than 1000; "
       "nothing of it is run\n"},
      {{"4294967297 on"},
       "veru-console: --do \"4294967297 on\": Not a device number: 4294967297 "
       "(out of the 32-bit range)\n"},
  };
  for (const Case& _Case : cases) {
    SCOPED_TRACE(_Case.vecLines.back().substr(0, 40));
    ProgramRun _Run = Do(_Case.vecLines);
    EXPECT_EQ(2, _Run.iStatus);
    EXPECT_EQ("", _Run.sOutput);
    EXPECT_TRUE(EndsWith(_Run.sErrors, _Case.sError)) << _Run.sErrors;
    EXPECT_EQ(0u, CountOf(_Run.sErrors, "lu_action")) << _Run.sErrors;
  }
  EXPECT_TRUE(DumpHas(kLampOff));
}

// A level that is not a whole number from 0 to 100 is refused with its
// reason, as a result event too with --json, and nothing is sent; a line
// with no command word asks the unit for nothing, not even its devices.
TEST_F(DoOptionTest, BadLevelsAndWordlessLinesSendNothing) {
  StoreUnit("127.0.0.5", "L");
  const std::string kWhole = " (a whole number from 0 to 100; nothing sent)";
  struct Case {
    const char* sLine;
    std::string sReason;
  };
  const Case cases[] = {
      {"2 dim abc", "Not a level: abc" + kWhole},
      {"1 dim 150", "Not a level: 150" + kWhole},
      {"1 dim -5", "Not a level: -5" + kWhole},
      {"2 dim +10", "Not a level: +10" + kWhole},
      {"2 dim 30%", "Not a level: 30%" + kWhole},
      {"hello there", "Unknown command: hello there; type help"},
  };
  for (const Case& _Case : cases) {
    SCOPED_TRACE(_Case.sLine);
    ProgramRun _Run = Do({_Case.sLine});
    EXPECT_EQ(2, _Run.iStatus);
    EXPECT_EQ("", _Run.sOutput);
    EXPECT_EQ(std::string("veru-console: --do \"") + _Case.sLine + "\": " +
                  _Case.sReason + "\n",
              _Run.sErrors);
    ProgramRun _Json = Do({_Case.sLine}, {"--json"});
    EXPECT_EQ(2, _Json.iStatus);
    EXPECT_EQ(0u, CountOf(_Json.sErrors, "GET:")) << _Json.sErrors;
    bool bLevel = _Case.sReason.compare(0, 11, "Not a level") == 0;
    EXPECT_EQ(bLevel ? 1u : 0u, CountOf(_Json.sOutput, "\"event\":\"result\"")) << _Json.sOutput;
    if (bLevel) {
      EXPECT_NE(std::string::npos,
                _Json.sOutput.find("\"result\":-1,\"message\":\"" + _Case.sReason + "\"}\n"))
          << _Json.sOutput;
    }
  }
  std::string sDump = m_Sim.Control("dump");
  EXPECT_TRUE(DumpHas(kLampOff));
  EXPECT_EQ(std::string::npos, sDump.find("LoadLevelTarget=1")) << sDump;
}

// A unit that ends its error text with CR LF: the reason line of --do and
// the result line hold no carriage return.
TEST_F(DoOptionTest, ErrorTextEndedByCarriageReturnAndLineFeed) {
  StoreUnit("127.0.0.5", "L");
  ASSERT_EQ("ok\n", m_Sim.Control("error_crlf&on=1"));
  ProgramRun _Run = Do({"99 on"});
  EXPECT_EQ(1, _Run.iStatus);
  EXPECT_EQ("\n----COMMAND RESULT: -1  No such device: 99\n", _Run.sOutput);
  EXPECT_TRUE(EndsWith(_Run.sErrors, "veru-console: 99 on: No such device: 99\n"))
      << _Run.sErrors;
  EXPECT_EQ(std::string::npos, _Run.sErrors.find('\r'));
  ProgramRun _Json = Do({"99 on"}, {"--json"});
  EXPECT_NE(std::string::npos, _Json.sOutput.find("\"message\":\"No such device: 99\"}\n"))
      << _Json.sOutput;
}

// --timeout bounds the whole run. A unit that holds its reply: the fetch
// is stopped when the time runs out, status 1 and one line saying so. A
// unit away: one "GET:" line and one line that it does not answer, not a
// line a second; with --json the result's message carries the reason.
TEST_F(DoOptionTest, TimeoutBoundsTheRun) {
  StoreUnit("127.0.0.5", "L");
  ASSERT_EQ("ok\n", m_Sim.Control("delay&ms=30000"));
  int64_t iStartMs = SteadyMs();
  ProgramRun _Run = Do({"1 on", "1 off"}, {"--timeout", "2"});
  EXPECT_LT(SteadyMs() - iStartMs, 15000);
  EXPECT_EQ(1, _Run.iStatus);
  EXPECT_EQ("\n----COMMAND RESULT: -1 \n", _Run.sOutput);
  EXPECT_TRUE(EndsWith(_Run.sErrors,
                       "veru-console: 1 on: no answer from the unit; the time allowed "
                       "ran out (--timeout 2 s); the lines after it were not sent\n"))
      << _Run.sErrors;
  EXPECT_EQ(1u, CountOf(_Run.sErrors, "the time allowed ran out")) << _Run.sErrors;

  StoreUnit("127.0.0.62", "L");
  ProgramRun _Away = Do({"1 on"}, {"--json", "--timeout", "20"}, VERU_CONSOLE_TESTCLOCK_PATH);
  EXPECT_EQ(1, _Away.iStatus);
  EXPECT_EQ(1u, CountOf(_Away.sErrors, "GET:")) << _Away.sErrors;
  EXPECT_EQ(1u, CountOf(_Away.sErrors, "no answer from the unit yet")) << _Away.sErrors;
  EXPECT_NE(std::string::npos,
            _Away.sOutput.find("\"result\":-1,\"message\":\"no answer from the unit; the "
                               "time allowed ran out (--timeout 20 s)\"}\n"))
      << _Away.sOutput;
}

// --timeout is whole seconds from 1 on, and only with --do or --once.
TEST_F(DoOptionTest, TimeoutTakesWholeSecondsWithDoOrOnce) {
  struct Case {
    std::vector<std::string> vecArguments;
    std::string sError;
  };
  const Case cases[] = {
      {{"--timeout", "0", "--do", "1 on"},
       "veru-console: not a number of seconds (1 to 86400) '0'\n"},
      {{"--timeout", "5s", "--do", "1 on"},
       "veru-console: not a number of seconds (1 to 86400) '5s'\n"},
      {{"--timeout", "+5", "--once"},
       "veru-console: not a number of seconds (1 to 86400) '+5'\n"},
      {{"--timeout", "5"}, "veru-console: option needs --do or --once '--timeout'\n"},
  };
  for (const Case& _Case : cases) {
    SCOPED_TRACE(_Case.sError);
    ProgramRun _Run = RunProgram(_Case.vecArguments, VERU_CONSOLE_PATH);
    EXPECT_EQ(2, _Run.iStatus);
    EXPECT_EQ("", _Run.sOutput);
    EXPECT_EQ(_Case.sError + "Try 'veru-console --help' for more information.\n",
              _Run.sErrors);
  }
}

// --once gives up when the time allowed runs out before the first report.
TEST_F(DoOptionTest, TimeoutBoundsOnce) {
  StoreUnit("127.0.0.5", "L");
  ASSERT_EQ("ok\n", m_Sim.Control("delay&ms=30000"));
  int64_t iStartMs = SteadyMs();
  ProgramRun _Run = RunProgram({"--once", "--timeout", "2"}, VERU_CONSOLE_PATH);
  EXPECT_LT(SteadyMs() - iStartMs, 15000);
  EXPECT_EQ(1, _Run.iStatus);
  EXPECT_EQ("", _Run.sOutput);
  EXPECT_TRUE(EndsWith(_Run.sErrors, "veru-console: no report from the unit: the time "
                                     "allowed ran out (--timeout 2 s)\n"))
      << _Run.sErrors;
  EXPECT_EQ(std::string::npos, _Run.sErrors.find("FAILED!")) << _Run.sErrors;
}

// With --json every line's result is one event on standard output.
TEST_F(DoOptionTest, JsonGivesOneResultEventPerLine) {
  StoreUnit("127.0.0.5", "L");
  ProgramRun _Run = Do({"1 on", "1 call urn:x:serviceId:Y1 Blink", "10 stream"},
                       {"--json"});
  EXPECT_EQ(1, _Run.iStatus) << _Run.sErrors;
  std::vector<std::string> vecEvents;
  size_t iStart = 0;
  for (size_t iEnd; (iEnd = _Run.sOutput.find('\n', iStart)) != std::string::npos;
       iStart = iEnd + 1) {
    vecEvents.push_back(_Run.sOutput.substr(iStart, iEnd - iStart));
  }
  ASSERT_EQ(3u, vecEvents.size()) << _Run.sOutput;
  struct Expected {
    const char* sCommand;
    int iResult;
    const char* sURL;  // null: no "url" member
  };
  const Expected expected[] = {
      {"1 on", 0, nullptr},
      {"1 call urn:x:serviceId:Y1 Blink", -1, nullptr},
      // A camera command's event: 0 when a URL was found.
      {"10 stream", 0, "http://admin:secret@127.0.0.1:8081/video.mjpg"},
  };
  for (size_t i = 0; i < vecEvents.size(); ++i) {
    SCOPED_TRACE(vecEvents[i]);
    json_object* p_json_event = json_tokener_parse(vecEvents[i].c_str());
    ASSERT_NE(nullptr, p_json_event);
    json_object* p_json_value = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(p_json_event, "event", &p_json_value));
    EXPECT_STREQ("result", json_object_get_string(p_json_value));
    ASSERT_TRUE(json_object_object_get_ex(p_json_event, "command", &p_json_value));
    EXPECT_STREQ(expected[i].sCommand, json_object_get_string(p_json_value));
    ASSERT_TRUE(json_object_object_get_ex(p_json_event, "result", &p_json_value));
    EXPECT_EQ(expected[i].iResult, json_object_get_int(p_json_value));
    bool bURL = json_object_object_get_ex(p_json_event, "url", &p_json_value);
    EXPECT_EQ(expected[i].sURL != nullptr, bURL);
    if (bURL && expected[i].sURL != nullptr) {
      EXPECT_STREQ(expected[i].sURL, json_object_get_string(p_json_value));
    }
    json_object_put(p_json_event);
  }
  EXPECT_TRUE(DumpHas(kLampOn));
}

}  // namespace
