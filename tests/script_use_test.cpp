// The console as scripts use it, run as the real program: the command-line
// options, the "help" and "show" commands, the --json event stream and
// --once, against the simulated home (veru-sim with its defaults, changes
// made only by the tests) or a loopback unit with replies of the test's own
// (127.0.0.61:3480); 127.0.0.62 is an address where nothing answers.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim_server.h"
#include "tests/console_process.h"
#include "tests/sim_process.h"
#include "tests/test_util.h"

namespace {

const char kFullData[] = "======================FULLDATA:\n";
const char kScenesEnd[] = "-----SCENE 3 Away room 0 active 1 state -1 comment \n";
const char kUsageHint[] = "Try 'veru-console --help' for more information.\n";

// A parsed JSON document, released at the end of the scope.
class Json {
 public:
  explicit Json(const std::string& sText)
      : m_p_json_object(json_tokener_parse(sText.c_str())) {}
  ~Json() {
    if (m_p_json_object != nullptr) json_object_put(m_p_json_object);
  }
  Json(const Json&) = delete;
  Json& operator=(const Json&) = delete;

  json_object* Get() const { return m_p_json_object; }
  json_object* Member(const char* sKey) const {
    json_object* p_json_value = nullptr;
    json_object_object_get_ex(m_p_json_object, sKey, &p_json_value);
    return p_json_value;
  }

 private:
  json_object* m_p_json_object;
};

json_object* MemberOf(json_object* p_json_object, const char* sKey) {
  json_object* p_json_value = nullptr;
  json_object_object_get_ex(p_json_object, sKey, &p_json_value);
  return p_json_value;
}

std::string TextOf(json_object* p_json_object, const char* sKey) {
  json_object* p_json_value = MemberOf(p_json_object, sKey);
  return p_json_value == nullptr ? "<missing>"
                                 : json_object_get_string(p_json_value);
}

// A device of the event stream as the simulator's dump writes a device:
// the DEVICE line, then "   name=value" per variable. Only integers and
// strings are accepted where the stream promises them.
std::string DeviceAsDump(json_object* p_json_device) {
  struct Field {
    const char* sKey;
    const char* sBefore;
    json_type iType;
  };
  const Field fields[] = {
      {"id", "---DEVICE ", json_type_int},
      {"name", " ", json_type_string},
      {"room", " room ", json_type_int},
      {"category", " category ", json_type_int},
      {"state", " state ", json_type_int},
      {"comment", " comment ", json_type_string},
  };
  std::string sDump;
  for (const Field& _Field : fields) {
    json_object* p_json_value = MemberOf(p_json_device, _Field.sKey);
    if (p_json_value == nullptr ||
        !json_object_is_type(p_json_value, _Field.iType)) {
      return std::string("<bad ") + _Field.sKey + ">";
    }
    sDump += _Field.sBefore;
    sDump += json_object_get_string(p_json_value);
  }
  sDump += "\n";
  json_object* p_json_variables = MemberOf(p_json_device, "variables");
  if (p_json_variables == nullptr) return "<no variables>";
  json_object_object_foreach(p_json_variables, sName, p_json_value) {
    if (!json_object_is_type(p_json_value, json_type_string)) {
      return "<bad variable>";
    }
    sDump += std::string("   ") + sName + "=" +
             json_object_get_string(p_json_value) + "\n";
  }
  return sDump;
}

// The complete lines of a text.
std::vector<std::string> Lines(const std::string& sText) {
  std::vector<std::string> vecLines;
  size_t iStart = 0;
  for (size_t iEnd; (iEnd = sText.find('\n', iStart)) != std::string::npos;
       iStart = iEnd + 1) {
    vecLines.push_back(sText.substr(iStart, iEnd - iStart));
  }
  return vecLines;
}

// The earliest time an event may carry: the test clock's start, before
// the real clock's now.
constexpr long long kEarliestEventTime = 1700000000;

// An event line without its time: {"event":"X","time":T,...} becomes
// {"event":"X",...}. A line without a plausible time (a whole number of
// seconds since the epoch, second member) comes back marked "<no time> ".
std::string Untimed(const std::string& sLine) {
  const std::string sMark = "\",\"time\":";
  size_t iMark = sLine.find(sMark);
  size_t iEventEnd = sLine.find('"', strlen("{\"event\":\""));
  if (sLine.compare(0, 10, "{\"event\":\"") != 0 || iMark != iEventEnd) {
    return "<no time> " + sLine;
  }
  size_t iDigits = iMark + sMark.size();
  size_t iEnd = iDigits;
  while (iEnd < sLine.size() && isdigit(static_cast<unsigned char>(sLine[iEnd]))) {
    ++iEnd;
  }
  if (iEnd == iDigits || iEnd - iDigits > 12 ||
      std::stoll(sLine.substr(iDigits, iEnd - iDigits)) < kEarliestEventTime) {
    return "<no time> " + sLine;
  }
  // The member and the comma after it (or the one before, when it is last).
  if (iEnd < sLine.size() && sLine[iEnd] == ',') {
    return sLine.substr(0, iMark + 2) + sLine.substr(iEnd + 1);
  }
  return sLine.substr(0, iMark + 1) + sLine.substr(iEnd);
}

// Waits for an event line of standard output at or after *pNext that
// contains sWanted once its time is taken out (Untimed); returns it so,
// and moves *pNext past it, or returns "" on timeout.
std::string WaitForLine(ConsoleProcess* pConsole, size_t* pNext,
                        const std::string& sWanted) {
  std::string sFound;
  WaitUntil([&] {
    std::vector<std::string> vecLines = Lines(pConsole->Output());
    for (size_t i = *pNext; i < vecLines.size(); ++i) {
      std::string sLine = Untimed(vecLines[i]);
      if (sLine.find(sWanted) == std::string::npos) continue;
      *pNext = i + 1;
      sFound = sLine;
      return true;
    }
    return false;
  });
  return sFound;
}

// The printed full report that starts at iStart: from its FULLDATA line
// to the end of its last SCENE line; empty when there is none.
std::string ReportAt(const std::string& sOutput, size_t iStart) {
  if (iStart == std::string::npos) return "";
  size_t iEnd = sOutput.find(kScenesEnd, iStart);
  if (iEnd == std::string::npos) return "";
  return sOutput.substr(iStart, iEnd + strlen(kScenesEnd) - iStart);
}

// The device blocks of a printed full report: from its first DEVICE line
// to its first SCENE line.
std::string DeviceBlocks(const std::string& sReport) {
  size_t iStart = sReport.find("---DEVICE ");
  size_t iEnd = sReport.find("-----SCENE ", iStart);
  if (iStart == std::string::npos || iEnd == std::string::npos) return "";
  return sReport.substr(iStart, iEnd - iStart);
}

// --- The command line --------------------------------------------------------

// Runs the program with arguments and its input closed; what it printed on
// each stream and its exit status.
TEST(CommandLineTest, HelpVersionAndUnknownOptions) {
  ScratchDir _Dir;
  ProgramRun _Help = RunProgram({"--help"}, VERU_CONSOLE_PATH);
  EXPECT_EQ(0, _Help.iStatus);
  EXPECT_EQ("", _Help.sErrors);
  EXPECT_EQ(0u, _Help.sOutput.find("Usage: veru-console [OPTION]...\n"))
      << _Help.sOutput;
  for (const char* sLine :
       {"\n  -j, --json ", "\n  -1, --once ", "\n  -h, --help ",
        "\n  -V, --version ", "\n  N on       switch device N on\n",
        "\n  N dim [X]  dim device N to X % (0-100; 50 without X)\n", "\n  N stream   ", "\n  show       ",
        "\n  show N     print device N\n", "\n  suspend    ", "\n  resume     ",
        "\n  connect    ", "\n  help, ?    ", "\n  quit       ", "arg_*",
        "working directory", "\n  VERU_CA_CERTIFICATE=FILE  ",
        "\n  VERU_INSECURE_TLS=1       ", "\n  -d, --do LINE  ",
        "\n  N call SERVICE ACTION [NAME=VALUE]...\n",
        "\nExit status:\n  0  ", "\n  1  ", "\n  2  "}) {
    EXPECT_NE(std::string::npos, _Help.sOutput.find(sLine)) << sLine;
  }

  const std::string sVersion = "veru-console " VERU_VERSION "\n";
  struct Case {
    std::vector<std::string> vecArguments;
    int iStatus;
    std::string sOutput;
    std::string sErrors;
  };
  const Case cases[] = {
      {{"-h"}, 0, _Help.sOutput, ""},
      {{"--version"}, 0, sVersion, ""},
      {{"-V"}, 0, sVersion, ""},
      {{"--json", "--version"}, 0, sVersion, ""},
      {{"--bogus"},
       2,
       "",
       std::string("veru-console: unrecognized option '--bogus'\n") +
           kUsageHint},
      {{"-x"}, 2, "", std::string("veru-console: unrecognized option '-x'\n") +
                          kUsageHint},
      {{"--once=1"},
       2,
       "",
       std::string("veru-console: unrecognized option '--once=1'\n") +
           kUsageHint},
      {{"--json", "serial"},
       2,
       "",
       std::string("veru-console: unexpected argument 'serial'\n") +
           kUsageHint},
      {{"--do"},
       2,
       "",
       std::string("veru-console: option requires an argument '--do'\n") +
           kUsageHint},
      {{"-d"}, 2, "",
       std::string("veru-console: option requires an argument '-d'\n") +
           kUsageHint},
      {{"--do", "1 on", "--once"},
       2,
       "",
       std::string("veru-console: options that do not go together '--do "
                   "--once'\n") +
           kUsageHint},
  };
  for (const Case& _Case : cases) {
    SCOPED_TRACE(_Case.vecArguments[0]);
    ProgramRun _Run = RunProgram(_Case.vecArguments, VERU_CONSOLE_PATH);
    EXPECT_EQ(_Case.iStatus, _Run.iStatus);
    EXPECT_EQ(_Case.sOutput, _Run.sOutput);
    EXPECT_EQ(_Case.sErrors, _Run.sErrors);
  }
  // Nothing was started: no wizard, no setting file, no fetch.
  EXPECT_FALSE(FileExists("arg_username"));
  EXPECT_FALSE(FileExists("wget.log"));
}

// --- Sessions against the simulated home ------------------------------------

class ScriptUseTest : public testing::Test {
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

  void Quit(ConsoleProcess* pConsole) {
    EXPECT_EQ(0, m_Sim.QuitConsole(pConsole)) << pConsole->Output();
  }

  ScratchDir m_Dir;
  SimProcess m_Sim;
  std::unique_ptr<ScopedEnv> m_pTrust;
};

TEST_F(ScriptUseTest, HelpAndShowInATextSession) {
  StoreUnit("127.0.0.5", "L");
  ConsoleProcess _Console;
  _Console.KeepErrorsApart();
  ASSERT_TRUE(_Console.Start(VERU_CONSOLE_PATH));
  ASSERT_TRUE(_Console.WaitFor(kScenesEnd)) << _Console.Output();
  std::string sFirst = ReportAt(_Console.Output(),
                                _Console.Output().find(kFullData));

  _Console.WriteLine("help");
  EXPECT_TRUE(_Console.WaitForError(
      "Commands (one per line):\n  N on       switch device N on\n"));
  EXPECT_TRUE(_Console.WaitForError("  quit       end the program\n"));
  _Console.WriteLine("?");
  EXPECT_TRUE(_Console.WaitForError("Commands (one per line):\n"));

  // The same report again, from memory: no request is sent for it.
  _Console.WriteLine("show");
  ASSERT_TRUE(_Console.WaitFor(kFullData));
  ASSERT_TRUE(_Console.WaitFor(kScenesEnd));
  std::string sOutput = _Console.Output();
  std::string sShown = ReportAt(sOutput, sOutput.rfind(kFullData));
  EXPECT_NE("", sShown);
  EXPECT_EQ(sFirst, sShown);
  EXPECT_EQ(m_Sim.Control("dump"), DeviceBlocks(sShown));
  // The status polls were the only requests.
  EXPECT_EQ(CountOf(sOutput, "GET:"),
            CountOf(sOutput,
                  "GET:http://127.0.0.5:3480/data_request?id=lu_sdata&"));

  _Console.WriteLine("1 on");
  ASSERT_TRUE(_Console.WaitFor("==========PARTIAL: "));
  _Console.WriteLine("show 1");
  EXPECT_TRUE(_Console.WaitFor(
      "---DEVICE 1 Living room lamp room 1 category 3 state 4 comment "
      "Switched on\n"
      "   Status=1\n"
      "   Target=1\n"));
  _Console.WriteLine("show 99");
  EXPECT_TRUE(_Console.WaitForError("No such device: 99\n"));
  _Console.WriteLine("show lamp");
  EXPECT_TRUE(_Console.WaitForError("No such device: lamp\n"));
  Quit(&_Console);

  // The standard output has the reports and results only.
  EXPECT_EQ(std::string::npos, _Console.Output().find("Commands"));
  EXPECT_EQ(std::string::npos, _Console.Output().find("No such device"));
}

TEST_F(ScriptUseTest, JsonSessionFollowsTheSimulatedHome) {
  StoreUnit("127.0.0.5", "L");
  ConsoleProcess _Console;
  _Console.KeepErrorsApart();
  ASSERT_TRUE(_Console.StartWithArguments(VERU_CONSOLE_PATH, {"--json"}));
  size_t iNext = 0;

  // The first report: the whole model, as the simulator has it.
  std::string sFull = WaitForLine(&_Console, &iNext, "{\"event\":\"full\",");
  ASSERT_NE("", sFull) << _Console.Output() << _Console.Errors();
  EXPECT_EQ(1u, iNext) << "nothing comes before the first report";
  std::map<int, std::string> mapModel;  // the model the events tell
  {
    Json _Full(sFull);
    ASSERT_NE(nullptr, _Full.Get());
    json_object* p_json_engine = _Full.Member("engine");
    EXPECT_EQ("{\"state\":2,\"comment\":\"Running\",\"loadtime\":" +
                  TextOf(p_json_engine, "loadtime") +
                  ",\"dataversion\":1,\"heal\":false}",
              json_object_to_json_string_ext(p_json_engine,
                                             JSON_C_TO_STRING_PLAIN));
    json_object* p_json_devices = _Full.Member("devices");
    ASSERT_EQ(20u, json_object_array_length(p_json_devices));
    std::string sDevices;
    for (size_t i = 0; i < 20u; ++i) {
      json_object* p_json_device = json_object_array_get_idx(p_json_devices, i);
      mapModel[json_object_get_int(MemberOf(p_json_device, "id"))] =
          DeviceAsDump(p_json_device);
      sDevices += DeviceAsDump(p_json_device);
    }
    EXPECT_EQ(m_Sim.Control("dump"), sDevices);
    EXPECT_STREQ(
        "[{\"id\":1,\"name\":\"Good morning\",\"room\":1,\"active\":false,"
        "\"state\":-1,\"comment\":\"\"},"
        "{\"id\":2,\"name\":\"Good night\",\"room\":3,\"active\":false,"
        "\"state\":-1,\"comment\":\"\"},"
        "{\"id\":3,\"name\":\"Away\",\"room\":0,\"active\":true,"
        "\"state\":-1,\"comment\":\"\"}]",
        json_object_to_json_string_ext(_Full.Member("scenes"),
                                       JSON_C_TO_STRING_PLAIN));
    // The names a script needs to read the devices' numbers.
    EXPECT_STREQ(
        "[{\"id\":1,\"name\":\"Ground floor\"},{\"id\":2,\"name\":\"Upstairs\"}]",
        json_object_to_json_string_ext(_Full.Member("sections"),
                                       JSON_C_TO_STRING_PLAIN));
    EXPECT_STREQ(
        "[{\"id\":1,\"name\":\"Living room\",\"section\":1},"
        "{\"id\":2,\"name\":\"Kitchen\",\"section\":1},"
        "{\"id\":3,\"name\":\"Bedroom\",\"section\":2},"
        "{\"id\":4,\"name\":\"Hall\",\"section\":1},"
        "{\"id\":5,\"name\":\"Garage\",\"section\":1},"
        "{\"id\":6,\"name\":\"Garden\",\"section\":1}]",
        json_object_to_json_string_ext(_Full.Member("rooms"),
                                       JSON_C_TO_STRING_PLAIN));
    EXPECT_STREQ(
        "[{\"id\":2,\"name\":\"Dimmable light\"},{\"id\":3,\"name\":\"Switch\"},"
        "{\"id\":4,\"name\":\"Security sensor\"},"
        "{\"id\":5,\"name\":\"Thermostat\"},{\"id\":6,\"name\":\"Camera\"},"
        "{\"id\":16,\"name\":\"Humidity sensor\"},"
        "{\"id\":17,\"name\":\"Temperature sensor\"},"
        "{\"id\":18,\"name\":\"Light sensor\"}]",
        json_object_to_json_string_ext(_Full.Member("categories"),
                                       JSON_C_TO_STRING_PLAIN));
    EXPECT_EQ(nullptr, _Full.Member("shown"));
  }

  // A command: its result, then the change it made.
  _Console.WriteLine("1 on");
  EXPECT_EQ(
      "{\"event\":\"result\",\"command\":\"1 on\",\"result\":0,\"message\":"
      "\"\"}",
      WaitForLine(&_Console, &iNext, "{\"event\":\"result\","));
  _Console.WriteLine("5 on");
  EXPECT_EQ(
      "{\"event\":\"result\",\"command\":\"5 on\",\"result\":-1,\"message\":"
      "\"No implementation of SetTarget in urn:upnp-org:serviceId:"
      "SwitchPower1 for device 5\"}",
      WaitForLine(&_Console, &iNext, "{\"event\":\"result\","));
  _Console.WriteLine("10 stream");
  EXPECT_EQ(
      "{\"event\":\"result\",\"command\":\"10 stream\",\"result\":0,"
      "\"message\":\"\",\"type\":\"\",\"url\":"
      "\"http://admin:secret@127.0.0.1:8081/video.mjpg\"}",
      WaitForLine(&_Console, &iNext, "{\"event\":\"result\","));
  // A camera command that finds no URL fails; with no text of the unit's,
  // the message is the reason.
  _Console.WriteLine("1 stream");
  EXPECT_EQ(
      "{\"event\":\"result\",\"command\":\"1 stream\",\"result\":-1,"
      "\"message\":\"no stream URL: not_supported\",\"type\":\"not_supported\","
      "\"url\":\"\"}",
      WaitForLine(&_Console, &iNext, "{\"event\":\"result\","));

  // A change made in the home while the console runs.
  ASSERT_EQ("ok\n", m_Sim.Control("change"));
  std::string sDump = m_Sim.Control("dump");
  // Every device event from the first report on, applied in order, gives
  // the simulator's model; the last one is the change just made.
  std::string sEvents;
  WaitUntil([&] {
    std::map<int, std::string> mapNow = mapModel;
    std::vector<std::string> vecLines = Lines(_Console.Output());
    for (size_t i = 1; i < vecLines.size(); ++i) {
      Json _Event(vecLines[i]);
      if (TextOf(_Event.Get(), "event") != "device") continue;
      mapNow[json_object_get_int(_Event.Member("id"))] =
          DeviceAsDump(_Event.Get());
    }
    sEvents.clear();
    for (const auto& device : mapNow) sEvents += device.second;
    return sEvents == sDump;
  });
  EXPECT_EQ(sDump, sEvents);
  EXPECT_NE(std::string::npos,
            sDump.find("---DEVICE 1 Living room lamp room 1 category 3 "
                       "state 4 comment Switched on\n"));

  // show and show N write events too; help only on standard error.
  _Console.WriteLine("help");
  EXPECT_TRUE(_Console.WaitForError("Commands (one per line):\n"));
  _Console.WriteLine("show 99");
  EXPECT_TRUE(_Console.WaitForError("No such device: 99\n"));
  EXPECT_EQ(
      "{\"event\":\"result\",\"command\":\"show 99\",\"result\":-1,"
      "\"message\":\"No such device: 99\"}",
      WaitForLine(&_Console, &iNext, "{\"event\":\"result\","));
  _Console.WriteLine("show 6");
  EXPECT_EQ(
      "{\"event\":\"device\",\"shown\":true,\"id\":6,\"name\":\"Front door\","
      "\"room\":4,"
      "\"category\":4,\"state\":-1,\"comment\":\"\",\"variables\":{"
      "\"Armed\":\"1\",\"Tripped\":\"0\"}}",
      WaitForLine(&_Console, &iNext, "{\"event\":\"device\",\"shown\":true,"));
  _Console.WriteLine("show");
  std::string sShown = WaitForLine(&_Console, &iNext, "{\"event\":\"full\",");
  EXPECT_EQ(0u, sShown.find("{\"event\":\"full\",\"shown\":true,\"engine\":"))
      << sShown;
  {
    Json _Shown(sShown);
    std::string sDevices;
    json_object* p_json_devices = _Shown.Member("devices");
    for (size_t i = 0; i < json_object_array_length(p_json_devices); ++i) {
      sDevices += DeviceAsDump(json_object_array_get_idx(p_json_devices, i));
    }
    EXPECT_EQ(sDump, sDevices);
  }

  // The unit's listener goes away: the engine state and the failed polls.
  ASSERT_EQ("ok\n", m_Sim.Control("stop_local"));
  EXPECT_EQ(0u, WaitForLine(&_Console, &iNext,
                            "{\"event\":\"engine\",\"state\":-2,")
                    .find("{\"event\":\"engine\",\"state\":-2,\"comment\":"
                          "\"Running\",\"loadtime\":"));
  EXPECT_EQ(
      "{\"event\":\"connection\",\"what\":\"no_response\",\"count\":1,"
      "\"seconds\":0}",
      WaitForLine(&_Console, &iNext, "{\"event\":\"connection\","));
  _Console.WriteLine("quit");
  EXPECT_EQ(0, _Console.WaitForExit());

  // Every line of the standard output is one JSON object naming its event.
  std::string sOutput = _Console.Output();
  ASSERT_FALSE(sOutput.empty());
  EXPECT_EQ('\n', sOutput.back());
  for (const std::string& sLine : Lines(sOutput)) {
    EXPECT_EQ(std::string::npos, Untimed(sLine).find("<no time>")) << sLine;
    Json _Event(sLine);
    ASSERT_NE(nullptr, _Event.Get()) << sLine;
    EXPECT_TRUE(json_object_is_type(_Event.Get(), json_type_object)) << sLine;
    json_object* p_json_event = _Event.Member("event");
    ASSERT_NE(nullptr, p_json_event) << sLine;
    EXPECT_TRUE(json_object_is_type(p_json_event, json_type_string)) << sLine;
  }
  // Everything else went to standard error.
  std::string sErrors = _Console.Errors();
  EXPECT_NE(std::string::npos, sErrors.find("Staring the main loop\n"));
  EXPECT_NE(std::string::npos,
            sErrors.find("GET:http://127.0.0.5:3480/data_request?id=lu_sdata"));
  EXPECT_NE(std::string::npos, sErrors.find("==========PARTIAL: "));
  EXPECT_EQ(std::string::npos, sErrors.find("{\"event\""));
}

// A long run of failed polls, on the test clock: the unit is found again
// through the locator (at the simulated unit's own address), or, for an
// account the locator does not know, the connection is lost.
TEST_F(ScriptUseTest, JsonConnectionEventsAfterFailedPolls) {
  struct Case {
    const char* sUsername;
    std::string sEnd;  // the event that ends the run of failures
  };
  const Case cases[] = {
      {"demo",
       "{\"event\":\"connection\",\"what\":\"retry\",\"remote\":false}"},
      {"nobody", "{\"event\":\"connection\",\"what\":\"lost\"}"},
  };
  for (const Case& _Case : cases) {
    SCOPED_TRACE(_Case.sUsername);
    ScratchDir _Dir;
    StoreUnit("127.0.0.62", "L");
    WriteFile("arg_username", _Case.sUsername);
    ConsoleProcess _Console;
    _Console.KeepErrorsApart();
    ASSERT_TRUE(_Console.StartWithArguments(VERU_CONSOLE_TESTCLOCK_PATH,
                                            {"--json"}));
    size_t iNext = 0;
    EXPECT_EQ(_Case.sEnd, WaitForLine(&_Console, &iNext, _Case.sEnd));
    std::vector<std::string> vecLines = Lines(_Console.Output());
    ASSERT_GE(vecLines.size(), 5u) << _Console.Output();
    // More than three failures, counted one by one, before it.
    for (size_t i = 0; i + 1 < iNext; ++i) {
      EXPECT_EQ(0u, Untimed(vecLines[i]).find(
                        "{\"event\":\"connection\",\"what\":\"no_response\","
                        "\"count\":" + std::to_string(i + 1) + ","))
          << vecLines[i];
    }
    if (_Case.sEnd.find("retry") != std::string::npos) {
      // Polling goes on at the unit's address from the locator.
      EXPECT_NE("", WaitForLine(&_Console, &iNext, "{\"event\":\"full\","));
      EXPECT_EQ("127.0.0.5", ReadFile("arg_ip"));
    }
    _Console.CloseInput();
    m_Sim.Control("change");
    EXPECT_NE(-1, _Console.WaitForExit());
  }
}

// --once with its input closed: the first report, then the end.
TEST_F(ScriptUseTest, OnceEndsAfterTheFirstReport) {
  StoreUnit("127.0.0.5", "L");
  const std::string sDump = m_Sim.Control("dump");

  // Standard output holds the report alone; the progress lines go to
  // standard error.
  ProgramRun _Text = RunProgram({"--once"}, VERU_CONSOLE_PATH);
  EXPECT_EQ(0, _Text.iStatus) << _Text.sOutput;
  EXPECT_EQ(0u, _Text.sOutput.find(kFullData)) << _Text.sOutput;
  EXPECT_EQ(1u, CountOf(_Text.sOutput, kFullData)) << _Text.sOutput;
  EXPECT_EQ(_Text.sOutput, ReportAt(_Text.sOutput, 0));
  EXPECT_EQ(sDump, DeviceBlocks(_Text.sOutput));
  EXPECT_EQ(std::string::npos, _Text.sOutput.find("PARTIAL"));
  EXPECT_EQ(1u, CountOf(_Text.sErrors, "GET:")) << _Text.sErrors;
  EXPECT_EQ(std::string::npos, _Text.sErrors.find(kFullData));

  for (const char* sJson : {"--json", "-j"}) {
    SCOPED_TRACE(sJson);
    ProgramRun _Json = RunProgram({"-1", sJson}, VERU_CONSOLE_PATH);
    EXPECT_EQ(0, _Json.iStatus) << _Json.sErrors;
    std::vector<std::string> vecLines = Lines(_Json.sOutput);
    ASSERT_EQ(1u, vecLines.size()) << _Json.sOutput;
    Json _Full(vecLines[0]);
    ASSERT_EQ("full", TextOf(_Full.Get(), "event"));
    std::string sDevices;
    json_object* p_json_devices = _Full.Member("devices");
    for (size_t i = 0; i < json_object_array_length(p_json_devices); ++i) {
      sDevices += DeviceAsDump(json_object_array_get_idx(p_json_devices, i));
    }
    EXPECT_EQ(sDump, sDevices);
    EXPECT_EQ(1u, CountOf(_Json.sErrors, "GET:")) << _Json.sErrors;
  }
  EXPECT_FALSE(FileExists("wget.0.tmp"));
}

// --once without a report: one line on standard error and status 1. The
// console on the test clock makes the failed polls' waits pass at once.
TEST_F(ScriptUseTest, OnceFailsWhenNoReportComes) {
  struct Case {
    const char* sName;
    std::string sIp;  // empty: no unit stored
    std::string sMode;
    std::string sPassword;
    bool bJson;
    // On standard output with --json (the time taken out); on standard
    // error in the text form, whose standard output stays empty.
    std::string sConnectionHas;
    std::string sLastError;  // the last line on standard error
  };
  const Case cases[] = {
      {"no unit", "", "", "", false, "",
       "veru-console: no unit saved in the setting files of this folder; run "
       "veru-console without --once to choose one\n"},
      {"nothing answers", "127.0.0.62", "L", "", false,
       "!!!!!!!!!! NO RESPONSE COUNT 3 time ",
       "veru-console: no report from the unit: the unit does not answer\n"},
      {"nothing answers, JSON", "127.0.0.62", "L", "", true,
       "{\"event\":\"connection\",\"what\":\"no_response\",\"count\":3,",
       "veru-console: no report from the unit: the unit does not answer\n"},
      {"no password", "127.0.0.5", "R", "", true,
       "{\"event\":\"connection\",\"what\":\"password_needed\"}\n",
       "veru-console: no report from the unit: the unit needs a password (run "
       "veru-console without --once to give it)\n"},
      {"refused password", "127.0.0.5", "R", "wrong", false,
       "USER/PASSWORD NEEDED:  PRESS ENTER\n",
       "veru-console: no report from the unit: the user name or password was "
       "refused\n"},
  };
  for (const Case& _Case : cases) {
    SCOPED_TRACE(_Case.sName);
    ScratchDir _Dir;
    if (!_Case.sIp.empty()) StoreUnit(_Case.sIp, _Case.sMode, _Case.sPassword);
    std::vector<std::string> vecArguments = {"--once"};
    if (_Case.bJson) vecArguments.push_back("--json");
    ProgramRun _Run = RunProgram(vecArguments, VERU_CONSOLE_TESTCLOCK_PATH);
    EXPECT_EQ(1, _Run.iStatus);
    std::string sEvents;
    for (const std::string& sLine : Lines(_Run.sOutput)) {
      sEvents += Untimed(sLine) + "\n";
    }
    if (!_Case.bJson) {
      EXPECT_EQ("", _Run.sOutput);
    }
    const std::string& sConnection = _Case.bJson ? sEvents : _Run.sErrors;
    EXPECT_NE(std::string::npos, sConnection.find(_Case.sConnectionHas))
        << sConnection;
    EXPECT_EQ(std::string::npos, _Run.sOutput.find("FULLDATA"));
    EXPECT_EQ(std::string::npos, _Run.sOutput.find("\"full\""));
    ASSERT_GE(_Run.sErrors.size(), _Case.sLastError.size()) << _Run.sErrors;
    EXPECT_EQ(_Case.sLastError, _Run.sErrors.substr(_Run.sErrors.size() -
                                                    _Case.sLastError.size()));
    if (!_Case.bJson) {
      // The reason is told once, at the end.
      EXPECT_EQ(1u, CountOf(_Run.sErrors, "veru-console: ")) << _Run.sErrors;
    } else {
      for (const std::string& sLine : Lines(_Run.sOutput)) {
        Json _Event(sLine);
        EXPECT_EQ("connection", TextOf(_Event.Get(), "event")) << sLine;
      }
    }
  }
}

// Texts reach the stream exactly as the unit sent them, escaped by JSON's
// rules: quotes, backslashes, control bytes, a NUL byte inside a name, bytes
// above 127 as they are; values that are not strings become their JSON text.
TEST(JsonTextTest, TextsAreWrittenAsTheUnitSentThem) {
  ScratchDir _Dir;
  Sim::SimServer _Unit;
  ASSERT_TRUE(_Unit.Start("127.0.0.61", 3480));
  _Unit.SetDefault(
      {200,
       "{\"full\":1,\"loadtime\":7,\"dataversion\":3,\"state\":2,"
       "\"comment\":\"Run \\\"fast\\\"\",\"devices\":[{\"id\":4,"
       "\"name\":\"Lamp\\u0000two\",\"room\":1,\"category\":3,\"state\":0,"
       "\"comment\":\"a/b\\\\c\\n\\t\\u0001\",\"Status\":\"1\",\"Level\":42,"
       "\"Blob\":{\"x\":[1,2]},\"Sp\\u00e4t\":\"\\u00e9\"}],"
       "\"scenes\":[{\"id\":2,\"name\":\"\\u00c9t\\u00e9\",\"room\":0,"
       "\"active\":1}]}",
       0, false, "application/json"});
  WriteFile("arg_serialnumber", "61");
  WriteFile("arg_ip", "127.0.0.61");
  WriteFile("arg_mode", "L");

  ProgramRun _Run = RunProgram({"--once", "--json"}, VERU_CONSOLE_PATH);
  EXPECT_EQ(0, _Run.iStatus) << _Run.sErrors;
  EXPECT_EQ(
      "{\"event\":\"full\",\"engine\":{\"state\":2,\"comment\":"
      "\"Run \\\"fast\\\"\",\"loadtime\":7,\"dataversion\":3,\"heal\":false},"
      "\"sections\":[],\"rooms\":[],\"categories\":[],"
      "\"devices\":[{\"id\":4,\"name\":\"Lamp\\u0000two\",\"room\":1,"
      "\"category\":3,\"state\":0,\"comment\":\"a/b\\\\c\\n\\t\\u0001\","
      "\"variables\":{\"Blob\":\"{ \\\"x\\\": [ 1, 2 ] }\",\"Level\":\"42\","
      "\"Sp\xc3\xa4t\":\"\xc3\xa9\",\"Status\":\"1\"}}],"
      "\"scenes\":[{\"id\":2,\"name\":\"\xc3\x89t\xc3\xa9\",\"room\":0,"
      "\"active\":true,\"state\":-1,\"comment\":\"\"}]}\n",
      Untimed(_Run.sOutput));
}

// A strict reader (json-c's strict tokener, validating UTF-8) takes every
// line, whatever bytes the unit sent: an ill-formed part of a text or a
// variable's name becomes U+FFFD, well-formed UTF-8 stays as it was. The
// text report keeps the bytes.
TEST(JsonTextTest, EveryLineIsValidUtf8) {
  ScratchDir _Dir;
  Sim::SimServer _Unit;
  ASSERT_TRUE(_Unit.Start("127.0.0.61", 3480));
  _Unit.SetDefault(
      {200,
       "{\"full\":1,\"loadtime\":7,\"dataversion\":3,\"state\":2,"
       "\"comment\":\"\xe2\x82\",\"rooms\":[{\"id\":1,\"name\":\"R\xc0\xaf\"}],"
       "\"devices\":[{\"id\":4,\"name\":\"Lamp\xff\xfe\",\"room\":1,"
       "\"category\":3,\"state\":0,\"comment\":\"\xe2\x82\xac \xf0\x9f\x92\xa1\","
       "\"K\xed\xa0\x80\":\"\xf4\x90\x80\x80\"}],"
       "\"scenes\":[{\"id\":2,\"name\":\"\xc3\x89t\xc3\",\"room\":0}]}",
       0, false, "application/json"});
  WriteFile("arg_serialnumber", "61");
  WriteFile("arg_ip", "127.0.0.61");
  WriteFile("arg_mode", "L");

  ProgramRun _Run = RunProgram({"--once", "--json"}, VERU_CONSOLE_PATH);
  EXPECT_EQ(0, _Run.iStatus) << _Run.sErrors;
  std::vector<std::string> vecLines = Lines(_Run.sOutput);
  ASSERT_EQ(1u, vecLines.size()) << _Run.sOutput;
  json_tokener* pTokener = json_tokener_new();
  json_tokener_set_flags(pTokener,
                         JSON_TOKENER_STRICT | JSON_TOKENER_VALIDATE_UTF8);
  json_object* p_json_full = json_tokener_parse_ex(
      pTokener, vecLines[0].c_str(), static_cast<int>(vecLines[0].size()));
  EXPECT_EQ(json_tokener_success, json_tokener_get_error(pTokener));
  json_tokener_free(pTokener);
  ASSERT_NE(nullptr, p_json_full) << vecLines[0];
  const std::string sBad = "\xef\xbf\xbd";  // U+FFFD
  EXPECT_EQ(sBad, TextOf(MemberOf(p_json_full, "engine"), "comment"));
  json_object* p_json_device =
      json_object_array_get_idx(MemberOf(p_json_full, "devices"), 0);
  EXPECT_EQ("Lamp" + sBad + sBad, TextOf(p_json_device, "name"));
  EXPECT_EQ("\xe2\x82\xac \xf0\x9f\x92\xa1", TextOf(p_json_device, "comment"));
  EXPECT_EQ(sBad + sBad + sBad + sBad,
            TextOf(MemberOf(p_json_device, "variables"),
                   ("K" + sBad + sBad + sBad).c_str()));
  EXPECT_EQ("R" + sBad + sBad,
            TextOf(json_object_array_get_idx(MemberOf(p_json_full, "rooms"), 0),
                   "name"));
  EXPECT_EQ("\xc3\x89t" + sBad,
            TextOf(json_object_array_get_idx(MemberOf(p_json_full, "scenes"), 0),
                   "name"));
  json_object_put(p_json_full);

  ProgramRun _Text = RunProgram({"--once"}, VERU_CONSOLE_PATH);
  EXPECT_EQ(0, _Text.iStatus) << _Text.sErrors;
  EXPECT_NE(std::string::npos,
            _Text.sOutput.find("---DEVICE 4 Lamp\xff\xfe room 1 category 3 "
                               "state 0 comment \xe2\x82\xac \xf0\x9f\x92\xa1\n"
                               "   K\xed\xa0\x80=\xf4\x90\x80\x80\n"))
      << _Text.sOutput;
}

}  // namespace
