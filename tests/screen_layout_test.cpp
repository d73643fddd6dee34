// The full-screen view without a terminal: whole frames laid out from a
// small home and compared with the expected text in full, the roles the
// terminal colours by, the selection following its device, and the keys.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <functional>
#include <string>

#include "console/screen/screen_keys.h"
#include "console/screen/screen_layout.h"
#include "console/screen/screen_model.h"
#include "console/screen/screen_view.h"
#include "tests/test_util.h"

namespace {

constexpr int64_t kNowMs = 1000000;
constexpr int64_t kNow = 1700000000;

Veru::Device MakeDevice(int iID, const std::string& sName, int iRoom,
                        std::vector<std::pair<std::string, std::string>> vecVariables,
                        const std::string& sComment = "") {
  Veru::Device _Device(iID);
  _Device.m_sName = sName;
  _Device.m_iRoom = iRoom;
  _Device.m_iCategory = 3;
  _Device.m_iState = 4;
  _Device.m_sComment = sComment;
  for (const auto& variable : vecVariables) {
    _Device.m_mapVariables[variable.first] = variable.second;
  }
  return _Device;
}

Veru::Scene MakeScene(int iID, const std::string& sName, bool bActive) {
  Veru::Scene _Scene(iID);
  _Scene.m_sName = sName;
  _Scene.m_bActive = bActive;
  _Scene.m_iRoom = 1;
  return _Scene;
}

// A small home: two rooms with devices, an empty room, a device of a room
// nobody knows, a long name, names in UTF-8 (one of double-width
// characters), a camera and two scenes.
class ScreenLayoutTest : public ::testing::Test {
 public:
  void SetUp() override {
    // Display widths come from the C library, which needs a UTF-8 locale.
    m_sOldLocale = setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(nullptr, setlocale(LC_CTYPE, "C.UTF-8"));
    BuildHome();
  }
  void TearDown() override { setlocale(LC_CTYPE, m_sOldLocale.c_str()); }

  void BuildHome() {
    m_Model = ScreenModel();
    m_View = ScreenView();
    m_Model.SetRooms({{1, "Living room"}, {2, "K\xc3\xbc" "che"}, {3, "Attic"}});
    m_Model.SetCategories({{3, "Switch"}, {6, "Camera"}});
    m_Model.SetDevice(MakeDevice(1, "Living room lamp", 1, {{"Status", "1"}, {"Target", "1"}}), 0);
    m_Model.SetDevice(MakeDevice(2, "Ceiling light", 1,
                                 {{"LoadLevelStatus", "40"}, {"Status", "1"}}), 0);
    m_Model.SetDevice(MakeDevice(3, "K\xc3\xbc" "chenlicht \xe2\x98\x80", 2,
                                 {{"Status", "0"}}, "needs a bulb"), 0);
    m_Model.SetDevice(MakeDevice(4, "Motion sensor by the kitchen door in the back", 2,
                                 {{"Armed", "1"}, {"LastTrip", "1700000000"}, {"Tripped", "0"}}), 0);
    m_Model.SetDevice(MakeDevice(5, "\xe9\x9b\xbb\xe7\x81\xaf", 2, {{"Status", "1"}}), 0);
    m_Model.SetDevice(MakeDevice(12, "Shed pump", 9, {{"Status", "0"}}), 0);
    Veru::Device _Camera = MakeDevice(10, "Garage camera", 1,
                                      {{"ip", "127.0.0.1:8081"}, {"streaming", "/video.mjpg"}});
    _Camera.m_iCategory = 6;
    m_Model.SetDevice(_Camera, 0);
    m_Model.SetScene(MakeScene(1, "Good night", true), 0);
    m_Model.SetScene(MakeScene(2, "Morning", false), 0);
    m_Model.m_sUnitName = "Home";
    m_Model.m_iSerialNumber = 35000001;
    m_Model.m_sReachedBy = "local 127.0.0.1";
    m_Model.m_sConnection = "connected";
    m_Model.m_tLastReplyMs = kNowMs - 2500;
  }

  // Lays a frame out and keeps its first row, as the drawing thread does.
  ScreenFrame Layout(int iWidth, int iHeight, int64_t tNowMs = kNowMs) {
    ScreenFrame _Frame = ScreenLayout(m_Model, m_View, iWidth, iHeight, tNowMs, kNow);
    m_View.m_TopKey = _Frame.m_TopKey;
    m_iBodyRows = _Frame.m_iBodyRows;
    return _Frame;
  }

  ScreenRequest Key(int iKey) {
    return ScreenViewKey(m_Model, &m_View, iKey, m_iBodyRows);
  }

  // Keys arrive as characters (the terminal decodes UTF-8).
  void Type(const std::u32string& sText) {
    for (char32_t c : sText) Key(static_cast<int>(c));
  }

  // The text of the selected row, from the frame's cursor.
  static std::string CursorRow(const ScreenFrame& _Frame) {
    return _Frame.RowText(_Frame.m_iCursorRow);
  }

  std::string m_sOldLocale;
  ScreenModel m_Model;
  ScreenView m_View;
  int m_iBodyRows = 20;
};

struct FrameCase {
  const char* sName;
  int iWidth;
  int iHeight;
  std::function<void(ScreenLayoutTest*)> Prepare;
  const char* sExpected;
};

TEST_F(ScreenLayoutTest, FramesMatchTheirTextInFull) {
  const FrameCase kCases[] = {
      {"80x24, the whole home", 80, 24, [](ScreenLayoutTest*) {}, R"(
Home 35000001 | connected | last reply 2 s ago | local 127.0.0.1
Living room
>  1  Living room lamp       on
   2  Ceiling light          on 40%
  10  Garage camera          camera, 127.0.0.1:8081
Küche
   3  Küchenlicht ☀          off                           needs a bulb
   4  Motion sensor by the…  ok, armed, last trip 0 s ago
   5  電灯                   on
Attic
      (no devices)
No room
  12  Shed pump              off
Scenes
   1  Good night             active
   2  Morning







↑↓ move  Space on/off  +/- dim  Enter detail  / filter  : cmd  ? keys  q quit
)"},
      {"40x12, narrowed, fourth row selected", 40, 12,
       [](ScreenLayoutTest* pTest) {
         for (int i = 0; i < 3; ++i) pTest->Key(kKeyDown);
       }, R"(
Home 35000001 | connected | last reply …
Living room
   1 Living room lamp  on
   2 Ceiling light     on 40%
  10 Garage camera     camera
Küche
>  3 Küchenlicht ☀     off
   4 Motion sensor by… ok, armed
   5 電灯              on
                            [more below]

↑↓ move  Space on/off  +/- dim  Enter d…
)"},
      {"132x40, wide", 132, 40, [](ScreenLayoutTest*) {}, R"(
Home 35000001 | connected | last reply 2 s ago | local 127.0.0.1
Living room
>  1  Living room lamp                      on
   2  Ceiling light                         on 40%
  10  Garage camera                         camera, 127.0.0.1:8081
Küche
   3  Küchenlicht ☀                         off                                               needs a bulb
   4  Motion sensor by the kitchen door i…  ok, armed, last trip 0 s ago
   5  電灯                                  on
Attic
      (no devices)
No room
  12  Shed pump                             off
Scenes
   1  Good night                            active
   2  Morning























↑↓ move  Space on/off  +/- dim  Enter detail  / filter  : cmd  ? keys  q quit
)"},
      {"connection lost", 80, 24,
       [](ScreenLayoutTest* pTest) {
         pTest->m_Model.m_sConnection = "lost";
         pTest->m_Model.m_bNoAnswer = true;
         pTest->m_View.m_sMessage = "The connection was lost";
       }, R"(
Home 35000001 | OFFLINE | lost | last reply 2 s ago | local 127.0.0.1
Living room
>  1  Living room lamp       on
   2  Ceiling light          on 40%
  10  Garage camera          camera, 127.0.0.1:8081
Küche
   3  Küchenlicht ☀          off                           needs a bulb
   4  Motion sensor by the…  ok, armed, last trip 0 s ago
   5  電灯                   on
Attic
      (no devices)
No room
  12  Shed pump              off
Scenes
   1  Good night             active
   2  Morning






The connection was lost
↑↓ move  Space on/off  +/- dim  Enter detail  / filter  : cmd  ? keys  q quit
)"},
      {"filter, as typed, any case", 80, 24,
       [](ScreenLayoutTest* pTest) {
         pTest->Key('/');
         pTest->Type(U"GHT");
         pTest->Key('\n');
       }, R"(
Home 35000001 | connected | filter: GHT | last reply 2 s ago | local 127.0.0.1
Living room
>  2  Ceiling light          on 40%
Scenes
   1  Good night             active

















Filter: GHT  (Esc clears)
↑↓ move  Space on/off  +/- dim  Enter detail  / filter  : cmd  ? keys  q quit
)"},
      {"detail view of a camera", 80, 24,
       [](ScreenLayoutTest* pTest) {
         pTest->m_View.m_iSelectedID = 10;
         ScreenRequest _Request = pTest->Key('\n');
         EXPECT_EQ(ScreenRequest::kCameraURLs, _Request.m_eKind);
         EXPECT_EQ(10, _Request.m_iID);
         pTest->m_View.m_sImageURL =
             "http://127.0.0.1:3480/data_request?id=cam_image&Device_Num=10&time=5";
         pTest->m_View.m_sStreamURL = "http://127.0.0.1:8081/video.mjpg";
       }, R"(
Home 35000001 | connected | last reply 2 s ago | local 127.0.0.1
Device 10: Garage camera
Room        Living room (1)
Category    Camera (6)
State       camera, 127.0.0.1:8081
State code  4
Comment
Image URL   http://127.0.0.1:3480/data_request?id=cam_image&Device_Num=10&time=5
Stream URL  http://127.0.0.1:8081/video.mjpg
Variables
  ip=127.0.0.1:8081
  streaming=/video.mjpg











↑↓ scroll  Space on/off  +/- dim  p poll  Esc back  : cmd  q quit
)"},
      {"too small", 20, 5, [](ScreenLayoutTest*) {}, R"(
Terminal too small:
needs 30x6



)"},
  };
  for (const FrameCase& _Case : kCases) {
    SCOPED_TRACE(_Case.sName);
    BuildHome();
    _Case.Prepare(this);
    ScreenFrame _Frame = Layout(_Case.iWidth, _Case.iHeight);
    EXPECT_EQ(std::string(_Case.sExpected).substr(1), _Frame.Text());
  }
}

// The roles the terminal gives attributes to: the selected row, a device's
// on and off, an active scene, and a changed row for a few seconds only.
TEST_F(ScreenLayoutTest, RolesMarkSelectionStateAndChanges) {
  Veru::Device _Lamp = MakeDevice(3, "K\xc3\xbc" "chenlicht \xe2\x98\x80", 2,
                                  {{"Status", "1"}}, "needs a bulb");
  m_Model.SetDevice(_Lamp, kNowMs);
  ScreenFrame _Frame = Layout(80, 24);
  ASSERT_EQ(2, _Frame.m_iCursorRow);
  EXPECT_EQ(ScreenRole::kSelected, _Frame.At(2, 10).m_eRole);
  EXPECT_EQ(ScreenRole::kHeader, _Frame.At(0, 0).m_eRole);
  EXPECT_EQ(ScreenRole::kRoom, _Frame.At(1, 0).m_eRole);
  EXPECT_EQ(ScreenRole::kOn, _Frame.At(3, 29).m_eRole);     // "on 40%"
  EXPECT_EQ(ScreenRole::kActive, _Frame.At(14, 29).m_eRole);  // "active"
  EXPECT_EQ(ScreenRole::kKeys, _Frame.At(23, 0).m_eRole);
  // Device 3 changed just now: its row is marked, its state is on.
  EXPECT_EQ("* 3  K\xc3\xbc" "chenlicht \xe2\x98\x80          on"
            "                            needs a bulb",
            _Frame.RowText(6).substr(1));
  EXPECT_EQ(ScreenRole::kChanged, _Frame.At(6, 10).m_eRole);
  EXPECT_EQ(ScreenRole::kOn, _Frame.At(6, 29).m_eRole);
  ScreenFrame _Later = Layout(80, 24, kNowMs + kScreenChangedMs);
  EXPECT_EQ("   3  K\xc3\xbc" "chenlicht \xe2\x98\x80          on"
            "                            needs a bulb",
            _Later.RowText(6));
  EXPECT_EQ(ScreenRole::kPlain, _Later.At(6, 10).m_eRole);
  EXPECT_EQ(ScreenRole::kOff, _Later.At(12, 29).m_eRole);  // the shed pump
  // A tripped sensor: the alarm role for its word alone.
  m_Model.SetDevice(MakeDevice(4, "Motion", 2, {{"Armed", "1"}, {"Tripped", "1"},
                                                 {"LastTrip", "1699999820"}}), 0);
  ScreenFrame _Tripped = Layout(80, 24, kNowMs + kScreenChangedMs);
  EXPECT_EQ("   4  Motion                 TRIPPED 3 min ago, armed", _Tripped.RowText(7));
  EXPECT_EQ(ScreenRole::kAlarm, _Tripped.At(7, 29).m_eRole);
  EXPECT_EQ(ScreenRole::kAlarm, _Tripped.At(7, 45).m_eRole);  // "...ago"
  EXPECT_EQ(ScreenRole::kPlain, _Tripped.At(7, 46).m_eRole);  // ", armed"
  EXPECT_EQ(ScreenRole::kPlain, _Tripped.At(7, 50).m_eRole);
}

// A list longer than the body is marked at its ends, the marks in their
// own role; while the unit does not answer the list (not a page) is dim.
TEST_F(ScreenLayoutTest, ListEndsAreMarkedAndDimWhileTheUnitIsSilent) {
  ScreenFrame _Top = Layout(40, 12);
  EXPECT_EQ("Living room", _Top.RowText(1));
  EXPECT_EQ(std::string(27, ' ') + " [more below]", _Top.RowText(9));
  EXPECT_EQ(ScreenRole::kMore, _Top.At(9, 28).m_eRole);
  EXPECT_FALSE(_Top.m_bBodyDimmed);
  Key(kKeyEnd);
  ScreenFrame _End = Layout(40, 12);
  EXPECT_TRUE(EndsWith(_End.RowText(1), "  [more above]")) << _End.Text();
  EXPECT_EQ(ScreenRole::kMore, _End.At(1, 28).m_eRole);
  EXPECT_EQ(ScreenRole::kMore, _End.At(1, 39).m_eRole);
  EXPECT_EQ(ScreenRole::kRoom, _End.At(1, 0).m_eRole);
  EXPECT_EQ(std::string::npos, _End.Text().find("[more below]"));
  // A mark never leaves half a double-width character before it.
  m_Model.SetRooms({{1, "Living room"}, {2, std::string(26, 'x') + "\xe9\x9b\xbb\xe7\x81\xaf"},
                    {3, "Attic"}});
  Key(kKeyUp);
  Key(kKeyUp);
  ScreenFrame _Wide = Layout(40, 12);
  EXPECT_EQ(std::string(26, 'x') + "  [more above]",
            _Wide.RowText(1));
  m_Model.m_bNoAnswer = true;
  EXPECT_TRUE(Layout(40, 12).m_bBodyDimmed);
  Key('\n');
  ASSERT_EQ(ScreenPage::kDetail, m_View.m_ePage);
  EXPECT_FALSE(Layout(40, 12).m_bBodyDimmed);
}

// Text from the unit cannot drive the terminal: control bytes come out
// escaped, invalid UTF-8 as byte escapes, and nothing passes the row's end.
TEST_F(ScreenLayoutTest, TextFromTheUnitIsEscapedAndCut) {
  m_Model.SetDevice(MakeDevice(1, "\x1b[2Jlamp\r\nFAKE \xff", 1, {{"Status", "1"}},
                               "\x1b]0;title\x07"), 0);
  ScreenFrame _Frame = Layout(132, 24);
  std::string sRow = ">  1  \\x1b[2Jlamp\\r\\nFAKE \\xff";
  sRow.resize(44, ' ');  // the state column
  sRow += "on";
  sRow.resize(94, ' ');  // the comment column
  EXPECT_EQ(sRow + "\\x1b]0;title\\x07", _Frame.RowText(2));
  for (const ScreenCell& _Cell : _Frame.m_vecCells) {
    for (char c : _Cell.m_sText) {
      EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f);
    }
  }
}

// The selection belongs to the device, not to the screen line: it follows
// the device when it moves to another room, when rows appear above it and
// when the home is loaded anew; a device that is gone gives way to the
// first row.
TEST_F(ScreenLayoutTest, SelectionFollowsItsDevice) {
  m_View.m_iSelectedID = 4;
  EXPECT_EQ("  4  Motion sensor by the\xe2\x80\xa6  ok, armed, last trip 0 s ago",
            CursorRow(Layout(80, 24)).substr(1));
  m_Model.SetDevice(MakeDevice(4, "Motion sensor", 1, {{"Armed", "0"}}), kNowMs);
  ScreenFrame _Moved = Layout(80, 24);
  EXPECT_EQ(4, _Moved.m_iCursorRow);
  EXPECT_EQ(">* 4  Motion sensor          disarmed", CursorRow(_Moved));
  m_Model.SetDevice(MakeDevice(0, "Front lamp", 1, {{"Status", "0"}}), 0);
  m_Model.SetDevice(MakeDevice(-1, "Porch", 1, {{"Status", "0"}}), 0);
  EXPECT_EQ(6, Layout(80, 24).m_iCursorRow);
  // A full report: everything forgotten and merged again.
  m_Model.ClearRecords();
  m_Model.SetDevice(MakeDevice(7, "Hall", 2, {{"Status", "1"}}), 0);
  m_Model.SetDevice(MakeDevice(4, "Motion sensor", 2, {{"Armed", "1"}}), 0);
  EXPECT_EQ(">  4  Motion sensor          armed",
            CursorRow(Layout(80, 24)));
  Key(kKeyDown);
  EXPECT_EQ(">  7  Hall                   on", CursorRow(Layout(80, 24)));
  m_Model.ClearRecords();
  m_Model.SetDevice(MakeDevice(2, "Ceiling light", 1, {{"Status", "0"}}), 0);
  EXPECT_EQ(">  2  Ceiling light          off", CursorRow(Layout(80, 24)));
}

// A home longer than the screen: the selection stays in sight whatever
// the keys do, and nothing is drawn past the body.
TEST_F(ScreenLayoutTest, BodyScrollsToKeepTheSelectionInSight) {
  m_Model = ScreenModel();
  m_Model.SetRooms({{1, "Hall"}, {2, "Cellar"}});
  for (int i = 1; i <= 40; ++i) {
    m_Model.SetDevice(MakeDevice(i, "Lamp " + std::to_string(i), i <= 20 ? 1 : 2,
                                 {{"Status", i % 2 == 0 ? "1" : "0"}}), 0);
  }
  struct Step {
    int iKey;
    int iTimes;
    const char* sSelected;  // the start of the cursor's row
    const char* sFirstRow;  // the start of the row under the first heading
  };
  // Nine body lines: the heading of the first row is always shown.
  const Step kSteps[] = {
      {kKeyDown, 1, ">  2 Lamp 2 ", "   1 Lamp 1 "},
      {'j', 8, "> 10 Lamp 10 ", "   3 Lamp 3 "},
      {kKeyDown, 1, "> 11 Lamp 11 ", "   4 Lamp 4 "},
      {kKeyPageDown, 1, "> 19 Lamp 19 ", "  12 Lamp 12 "},
      {kKeyDown, 2, "> 21 Lamp 21 ", "  15 Lamp 15 "},
      {kKeyEnd, 1, "> 40 Lamp 40 ", "  33 Lamp 33 "},
      {kKeyPageUp, 1, "> 32 Lamp 32 ", "> 32 Lamp 32 "},
      {'k', 12, "> 20 Lamp 20 ", "> 20 Lamp 20 "},
      {kKeyHome, 1, ">  1 Lamp 1 ", ">  1 Lamp 1 "},
      {kKeyUp, 1, ">  1 Lamp 1 ", ">  1 Lamp 1 "},
  };
  for (const Step& _Step : kSteps) {
    for (int i = 0; i < _Step.iTimes; ++i) Key(_Step.iKey);
    ScreenFrame _Frame = Layout(40, 12);
    SCOPED_TRACE(_Frame.Text());
    ASSERT_GE(_Frame.m_iCursorRow, 2);
    ASSERT_LE(_Frame.m_iCursorRow, 9);
    EXPECT_EQ(_Step.sSelected, CursorRow(_Frame).substr(0, strlen(_Step.sSelected)));
    EXPECT_EQ(_Step.sFirstRow, _Frame.RowText(2).substr(0, strlen(_Step.sFirstRow)));
    EXPECT_EQ("", _Frame.RowText(10));  // the message line
  }
}

// The keys that stand for console commands give the command line, and say
// why when there is nothing to run.
TEST_F(ScreenLayoutTest, DeviceKeysGiveCommandLines) {
  struct Case {
    int iDevice;
    int iKey;
    const char* sCommand;  // empty: none, with sMessage on the message line
    const char* sMessage;
  };
  const Case kCases[] = {
      {1, ' ', "1 off", ""},
      {3, ' ', "3 on", ""},
      {2, '+', "2 dim 50", ""},
      {2, '-', "2 dim 30", ""},
      {1, '+', "", "Device 1 cannot dim"},
      {3, '-', "", "Device 3 cannot dim"},
      {12, 'p', "12 poll", ""},
      {4, ' ', "", "Device 4 shows no on/off state"},
      // A scene selected below: Space runs it, the device keys say why not.
      {0, ' ', "scene 1", ""},
      {0, '+', "", "Select a device first"},
  };
  for (const Case& _Case : kCases) {
    SCOPED_TRACE(std::string(_Case.sCommand) + _Case.sMessage);
    m_View = ScreenView();
    if (_Case.iDevice == 0) {
      m_View.m_iSelectedKind = ScreenRowKey::kScene;
      m_View.m_iSelectedID = 1;
    } else {
      m_View.m_iSelectedID = _Case.iDevice;
    }
    ScreenRequest _Request = Key(_Case.iKey);
    if (_Case.sCommand[0] != '\0') {
      EXPECT_EQ(ScreenRequest::kCommand, _Request.m_eKind);
      EXPECT_EQ(_Case.sCommand, _Request.m_sText);
    } else {
      EXPECT_EQ(ScreenRequest::kNothing, _Request.m_eKind);
      EXPECT_EQ(_Case.sMessage, m_View.m_sMessage);
    }
  }
}

// One answer to "is it on, and how bright": the state column shows what
// Space acts on, whatever the device reports.
TEST_F(ScreenLayoutTest, StateColumnAndSpaceAgree) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> vecVariables;
    const char* sShown;
    const char* sSpace;  // empty: nothing sent, "shows no on/off state"
  };
  const Case kCases[] = {
      {{{"Status", "1"}}, "on", "30 off"},
      {{{"Status", "0"}}, "off", "30 on"},
      {{{"Status", "2"}}, "Status=2", ""},
      {{{"Status", "2"}, {"LoadLevelStatus", "40"}}, "on 40%", "30 off"},
      {{{"Status", "1"}, {"LoadLevelStatus", "0"}}, "on 0%", "30 off"},
      {{{"LoadLevelStatus", "0"}}, "off 0%", "30 on"},
      {{{"LoadLevelStatus", "150"}, {"Status", "x"}}, "Status=x", ""},
      {{{"Armed", "1"}}, "armed", ""},
  };
  for (const Case& _Case : kCases) {
    SCOPED_TRACE(_Case.sShown);
    BuildHome();
    m_Model.SetDevice(MakeDevice(30, "Odd one", 3, _Case.vecVariables), 0);
    m_View.m_iSelectedID = 30;
    ScreenFrame _Frame = Layout(80, 24);
    std::string sRow = "> 30  Odd one";
    sRow.resize(29, ' ');  // the state column
    EXPECT_EQ(sRow + _Case.sShown, CursorRow(_Frame));
    ScreenRequest _Request = Key(' ');
    if (_Case.sSpace[0] != '\0') {
      EXPECT_EQ(ScreenRequest::kCommand, _Request.m_eKind);
      EXPECT_EQ(_Case.sSpace, _Request.m_sText);
    } else {
      EXPECT_EQ(ScreenRequest::kNothing, _Request.m_eKind);
      EXPECT_EQ("Device 30 shows no on/off state", m_View.m_sMessage);
    }
  }
}

// Quick presses of + and - add up: each steps from the level asked for
// last while the unit reports the levels on the way to it; a level the
// unit reports from elsewhere starts the steps anew.
TEST_F(ScreenLayoutTest, DimStepsFromTheLevelAskedFor) {
  m_View.m_iSelectedID = 2;  // the ceiling light, at 40 %
  auto Report = [&](const char* sLevel) {
    m_Model.SetDevice(MakeDevice(2, "Ceiling light", 1,
                                 {{"LoadLevelStatus", sLevel}, {"Status", "1"}}), kNowMs);
    ScreenRowKey _Key;
    ASSERT_TRUE(m_Model.FindRow(ScreenRowKey::kDevice, 2, &_Key));
    ScreenDeviceReported(&m_View, *m_Model.Device(_Key));
  };
  EXPECT_EQ("2 dim 50", Key('+').m_sText);
  EXPECT_EQ("2 dim 60", Key('+').m_sText);
  EXPECT_EQ("2 dim 70", Key('+').m_sText);
  Report("50");  // the first step arrives; two are on their way
  EXPECT_EQ("2 dim 80", Key('+').m_sText);
  EXPECT_EQ("2 dim 70", Key('-').m_sText);
  Report("70");  // all arrived
  Report("20");  // dimmed elsewhere
  EXPECT_EQ("2 dim 10", Key('-').m_sText);
  EXPECT_EQ("2 dim 0", Key('-').m_sText);
  EXPECT_EQ("2 dim 0", Key('-').m_sText);
  Report("0");
  EXPECT_EQ("2 dim 10", Key('+').m_sText);
}

// A variable whose name says it is a secret is never in the list; the
// detail page shows it masked.
TEST_F(ScreenLayoutTest, SecretsStayOffTheScreen) {
  Veru::Device _Camera = MakeDevice(10, "Garage camera", 1,
                                    {{"ip", "127.0.0.1:8081"},
                                     {"password", "hunter2"},
                                     {"UserPIN", "4711"},
                                     {"AuthToken", "tok-9"},
                                     {"api_KEY", "k-1"},
                                     {"PassCode", "1234"},
                                     {"streaming", "/video.mjpg"}});
  m_Model.SetDevice(_Camera, 0);
  std::string sList = Layout(200, 24).Text();
  for (const char* sSecret : {"hunter2", "4711", "tok-9", "k-1", "1234", "password",
                              "UserPIN", "AuthToken", "api_KEY", "PassCode"}) {
    EXPECT_EQ(std::string::npos, sList.find(sSecret)) << sSecret << "\n" << sList;
  }
  EXPECT_NE(std::string::npos, sList.find("camera, 127.0.0.1:8081"))
      << sList;
  m_View.m_iSelectedID = 10;
  Key('\n');
  m_View.m_sImageURL = "http://admin:hunter2@127.0.0.1:8081/snap?user=a@b";
  m_View.m_sStreamURL = "rtsp://admin:hunter2@127.0.0.1:554/live";
  std::string sDetail = Layout(80, 30).Text();
  EXPECT_NE(std::string::npos,
            sDetail.find("Image URL   http://admin:***@127.0.0.1:8081/snap?user=a@b\n"))
      << sDetail;
  EXPECT_NE(std::string::npos, sDetail.find("Stream URL  rtsp://admin:***@127.0.0.1:554/live\n"))
      << sDetail;
  for (const char* sSecret : {"hunter2", "4711", "tok-9", "k-1", "1234"}) {
    EXPECT_EQ(std::string::npos, sDetail.find(sSecret)) << sSecret << "\n" << sDetail;
  }
  for (const char* sMasked : {"  password=***\n", "  UserPIN=***\n", "  AuthToken=***\n",
                              "  api_KEY=***\n", "  PassCode=***\n", "  ip=127.0.0.1:8081\n"}) {
    EXPECT_NE(std::string::npos, sDetail.find(sMasked)) << sMasked << "\n" << sDetail;
  }
}

// A room whose last device moved to another room shows its placeholder
// again; the room it moved to loses its own.
TEST_F(ScreenLayoutTest, RoomLeftEmptyShowsItsPlaceholder) {
  auto Rows = [&]() {
    ScreenFrame _Frame = Layout(80, 24);
    std::string sRows;
    for (int i = 1; i < 17; ++i) {
      std::string sRow = _Frame.RowText(i).substr(0, 27);  // to the state
      sRows += sRow.substr(0, sRow.find_last_not_of(' ') + 1) + "\n";
    }
    return sRows;
  };
  m_Model.SetDevice(MakeDevice(12, "Shed pump", 3, {{"Status", "0"}}), 0);
  EXPECT_NE(std::string::npos, Rows().find("Attic\n  12  Shed pump")) << Rows();
  EXPECT_EQ(std::string::npos, Rows().find("(no devices)")) << Rows();
  m_Model.SetDevice(MakeDevice(12, "Shed pump", 1, {{"Status", "0"}}), 0);
  EXPECT_NE(std::string::npos, Rows().find("Attic\n      (no devices)\n")) << Rows();
  EXPECT_NE(std::string::npos, Rows().find("  10  Garage camera\n  12  Shed pump\nK")) << Rows();
}

// The typed line: Backspace takes one character, however many bytes it
// has; a line longer than the row keeps its end in sight, up to the column
// before the last, where the cursor stands.
TEST_F(ScreenLayoutTest, TypedLineEditsByCharacterAndEndsBeforeTheLastColumn) {
  Key(':');
  Type(U"a\u00e9\u2600\u00fc");
  Key(kKeyBackspace);
  EXPECT_EQ("a\xc3\xa9\xe2\x98\x80", m_View.m_sInput);
  Key(kKeyBackspace);
  EXPECT_EQ("a\xc3\xa9", m_View.m_sInput);
  Key(kKeyBackspace);
  EXPECT_EQ("a", m_View.m_sInput);
  Key(kKeyEscape);

  struct Case {
    int iLength;  // of the typed line, in characters
    const char* sShown;
  };
  // 40 columns: the prompt ':', at most 38 characters, the cursor after.
  const Case kCases[] = {
      {37, ":0123456789012345678901234567890123456"},
      {38, ":01234567890123456789012345678901234567"},
      {39, ":12345678901234567890123456789012345678"},
      {60, ":23456789012345678901234567890123456789"},
  };
  for (const Case& _Case : kCases) {
    SCOPED_TRACE(_Case.iLength);
    m_View = ScreenView();
    Key(':');
    for (int i = 0; i < _Case.iLength; ++i) Key('0' + i % 10);
    ScreenFrame _Frame = Layout(40, 12);
    EXPECT_EQ(_Case.sShown, _Frame.RowText(10));
    EXPECT_EQ(10, _Frame.m_iCursorRow);
    EXPECT_EQ(static_cast<int>(strlen(_Case.sShown)), _Frame.m_iCursorColumn);
    EXPECT_LT(_Frame.m_iCursorColumn, 40);
  }
}

// The wizard's question takes a line, as the plain console reads it: a
// key alone answers nothing, Enter answers; n or N is no, Esc too.
TEST_F(ScreenLayoutTest, WizardQuestionTakesALine) {
  struct Case {
    std::u32string sTyped;
    int iLastKey;
    bool bWizard;
  };
  const Case kCases[] = {
      {U"Y", '\n', true}, {U"", '\n', true}, {U"yes", '\n', true},
      {U"n", '\n', false}, {U"No", '\n', false}, {U"Y", kKeyEscape, false},
  };
  for (const Case& _Case : kCases) {
    SCOPED_TRACE(std::to_string(_Case.sTyped.size()) + " " + std::to_string(_Case.iLastKey));
    m_View = ScreenView();
    ScreenOfferWizard(&m_View);
    for (char32_t c : _Case.sTyped) {
      EXPECT_EQ(ScreenRequest::kNothing, Key(static_cast<int>(c)).m_eKind);
    }
    ScreenFrame _Frame = Layout(100, 24);
    std::string sAnswer;
    for (char32_t c : _Case.sTyped) sAnswer += static_cast<char>(c);
    std::string sLine = "User name or password refused. Run the connection wizard? [Y/n] " + sAnswer;
    if (sAnswer.empty()) sLine.pop_back();  // a row's text ends with no blank
    EXPECT_EQ(sLine, _Frame.RowText(22));
    ScreenRequest _Request = Key(_Case.iLastKey);
    EXPECT_EQ(_Case.bWizard ? ScreenRequest::kWizard : ScreenRequest::kNothing,
              _Request.m_eKind);
    EXPECT_EQ(ScreenInput::kNone, m_View.m_eInput);
    EXPECT_EQ(_Case.bWizard ? "" : "Type :connect to run the connection wizard later",
              m_View.m_sMessage);
  }
}

// The message line edits: ":" takes a command line, "/" filters as it is
// typed and Esc clears it, the password is typed without echo.
TEST_F(ScreenLayoutTest, MessageLineTakesCommandsFilterAndPassword) {
  Key(':');
  Type(U"5 dim 3");
  Key(kKeyBackspace);
  Type(U"40");
  ScreenFrame _Typing = Layout(80, 24);
  EXPECT_EQ(":5 dim 40", _Typing.RowText(22));
  EXPECT_EQ(22, _Typing.m_iCursorRow);
  EXPECT_EQ(9, _Typing.m_iCursorColumn);
  ScreenRequest _Request = Key('\n');
  EXPECT_EQ(ScreenRequest::kCommand, _Request.m_eKind);
  EXPECT_EQ("5 dim 40", _Request.m_sText);

  Key('/');
  Type(U"k\u00fc");
  ScreenFrame _Filtered = Layout(80, 24);
  EXPECT_EQ("/k\xc3\xbc", _Filtered.RowText(22));
  EXPECT_EQ("K\xc3\xbc" "che", _Filtered.RowText(1));
  EXPECT_EQ(">  3  K\xc3\xbc" "chenlicht \xe2\x98\x80          off"
            "                           needs a bulb", _Filtered.RowText(2));
  EXPECT_EQ("", _Filtered.RowText(3));
  Key(kKeyEscape);
  EXPECT_EQ("", m_View.m_sFilter);
  EXPECT_EQ("Living room", Layout(80, 24).RowText(1));
  Key('/');
  Type(U"nothing like it");
  EXPECT_EQ("  No name holds the filter's text", Layout(80, 24).RowText(1));
  Key('\n');
  Key(kKeyEscape);
  EXPECT_EQ("", m_View.m_sFilter);

  ScreenAskPassword(&m_View);
  Type(U"secret");
  EXPECT_EQ("Password (not shown):", Layout(80, 24).RowText(22));
  _Request = Key('\n');
  EXPECT_EQ(ScreenRequest::kPassword, _Request.m_eKind);
  EXPECT_EQ("secret", _Request.m_sText);
}

// The command line takes what the console reads, up to 1,000 bytes; a
// longer line is refused whole on Enter, with the reason on the message
// line. The answers keep at most 99 characters.
TEST_F(ScreenLayoutTest, MessageLineTakesACommandLineWhole) {
  const std::string sCall =
      "8 call urn:upnp-org:serviceId:TemperatureSetpoint1_Heat "
      "SetCurrentSetpoint    NewCurrentSetpoint=215";
  struct Case {
    std::string sTyped;
    bool bSent;
  };
  const Case kCases[] = {
      {sCall, true},
      {sCall + std::string(1000 - sCall.size(), ' '), true},
      {sCall + std::string(1001 - sCall.size(), ' '), false},
      {sCall + std::string(3000, ' '), false},
  };
  for (const Case& _Case : kCases) {
    SCOPED_TRACE(_Case.sTyped.size());
    m_View.m_sMessage.clear();
    Key(':');
    for (char c : _Case.sTyped) Key(c);
    ScreenRequest _Request = Key('\n');
    if (_Case.bSent) {
      EXPECT_EQ(ScreenRequest::kCommand, _Request.m_eKind);
      EXPECT_EQ(_Case.sTyped, _Request.m_sText);
    } else {
      EXPECT_NE(ScreenRequest::kCommand, _Request.m_eKind);
      EXPECT_EQ(0u, m_View.m_sMessage.find("a command line of 100"))
          << m_View.m_sMessage;
    }
  }
  ScreenAskPassword(&m_View);
  Type(std::u32string(150, U'p'));
  EXPECT_EQ(std::string(99, 'p'), Key('\n').m_sText);
}

// Every key of the table is on the "?" page, which the keys open and close;
// q quits and Ctrl-L redraws from every page.
TEST_F(ScreenLayoutTest, KeysPageListsTheWholeTable) {
  Key('?');
  ScreenFrame _Frame = Layout(80, 40);
  std::string sText = _Frame.Text();
  for (const ScreenKeyBinding& _Binding : ScreenKeyTable()) {
    EXPECT_NE(std::string::npos, sText.find(_Binding.sKeyName)) << _Binding.sKeyName;
    if (_Binding.sHelp != nullptr) {
      EXPECT_NE(std::string::npos, sText.find(_Binding.sHelp)) << _Binding.sHelp;
    }
  }
  EXPECT_EQ("  Up, k         select the row above", _Frame.RowText(2));
  EXPECT_EQ(ScreenRequest::kRedraw, Key(kKeyRedraw).m_eKind);
  Key(kKeyEscape);
  EXPECT_EQ(ScreenPage::kList, m_View.m_ePage);
  Key(kKeyRight);
  EXPECT_EQ(ScreenPage::kDetail, m_View.m_ePage);
  EXPECT_EQ("Device 1: Living room lamp", Layout(80, 24).RowText(1));
  EXPECT_EQ(ScreenRequest::kCommand, Key(' ').m_eKind);
  EXPECT_EQ(ScreenRequest::kQuit, Key('q').m_eKind);
  Key(kKeyLeft);
  EXPECT_EQ(ScreenPage::kList, m_View.m_ePage);
}

}  // namespace
