/*
 * Tests AutomationObject, which creates COM objects by ProgID or CLSID and reads properties and
 * calls methods on them through Variant values. A fixture keeps COM initialised for each test. The
 * tests cover Variant conversions, which classes may be created, the rule that a failed call
 * yields an empty or zero value instead of an error, the script control running JScript within
 * time and memory limits, ADODB stream charset decoding, and VBScript RegExp positions. Text
 * crosses in the code page that ScopedTextCodePage sets, and SystemText turns the UTF-8 literals
 * into that page.
 */
#include "script/automation_object.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "platform/codepage.h"
#include "platform/com.h"
#include "platform/text_find.h"
#include "scratch_files.h"

namespace qp::script {
namespace {

// COM is initialised for the length of each test, as every caller does.
class AutomationTest : public ::testing::Test {
 protected:
  // An ASSERT here ends the test before its body runs when COM could not be initialised.
  void SetUp() override { ASSERT_TRUE(com_.ok()); }
  void TearDown() override {}

  // Uses EXPECT, not ASSERT, so a refused class records a failure but still hands back an empty
  // holder, on which later calls just give empty values.
  AutomationObject Make(const char* progId) {
    AutomationObject object;
    EXPECT_TRUE(object.Create(progId)) << progId;
    return object;
  }

 private:
  // Lives as long as the fixture, so COM stays initialised across every object a test makes and
  // ends only after they are gone.
  com::ScopedInitialize com_;
};

// Strings convert by their content: " 1.5 " gives 1.5 despite the spaces, "abc" gives 0, and
// "True" is true as a flag yet 0 as a number. true as a number is -1, -0.0 prints as "-0" and
// counts as false, and bytes give no text, number or flag.
TEST(VariantTest, ConvertsAsAutomationDoes) {
  static const struct {
    Variant value;
    const char* text;
    double number;
    bool flag;
  } cases[] = {
      {Variant(), "", 0, false},
      {Variant("12"), "12", 12, true},
      {Variant(" 1.5 "), " 1.5 ", 1.5, true},
      {Variant("abc"), "abc", 0, false},
      {Variant("True"), "True", 0, true},
      {Variant("0"), "0", 0, false},
      {Variant(5), "5", 5, true},
      {Variant(0.1), "0.1", 0.1, true},
      {Variant(1e21), "1e+21", 1e21, true},
      {Variant(-0.0), "-0", 0, false},
      {Variant(true), "True", -1, true},
      {Variant(false), "False", 0, false},
      {Variant(Bytes{1, 2}), "", 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.AsText(), c.text) << c.text;
    EXPECT_EQ(c.value.AsNumber(), c.number) << c.text;
    EXPECT_EQ(c.value.AsBool(), c.flag) << c.text;
  }
  // Bytes come back only through AsBytes, and a string never yields an object.
  EXPECT_EQ(Variant(Bytes{1, 2}).AsBytes(), (Bytes{1, 2}));
  EXPECT_TRUE(Variant("x").AsObject().IsEmpty());
}

TEST(AutomationObjectCreateTest, NeedsComAndAKnownClass) {
  const int before = com::InitializeCount();
  AutomationObject object;
  // Without COM initialised by anyone, creation must fail, so this check only runs when the count
  // starts at 0.
  if (before == 0) {
    EXPECT_FALSE(object.Create("VBScript.RegExp"));  // as CoCreateInstance refuses
  }
  {
    com::ScopedInitialize com;
    static const struct {
      const char* progId;
      // ProgIDs match regardless of case, the short name ScriptControl and a braced CLSID are
      // accepted, and classes outside the accepted set are refused just like unknown ones.
      bool known;
    } cases[] = {
        {"VBScript.RegExp", true},
        {"vbscript.regexp", true},
        {"MSScriptControl.ScriptControl", true},
        {"ScriptControl", true},
        {"Adodb.Stream", true},
        {"ADODB.Stream", true},
        {"{00000566-0000-0010-8000-00AA006D2EA4}", true},
        {"Scripting.FileSystemObject", false},
        {"WScript.Shell", false},
        {"", false},
    };
    for (const auto& c : cases) {
      AutomationObject created;
      EXPECT_EQ(created.Create(c.progId), c.known) << c.progId;
      EXPECT_EQ(created.IsEmpty(), !c.known) << c.progId;
    }
    // A failed Create keeps what the holder had.
    ASSERT_TRUE(object.Create("Adodb.Stream"));
    // Copy gives a second holder of the same object, which lets the next steps show that a failed
    // Create leaves the first holder pointing where it did and that Clear empties only the holder
    // it is called on.
    AutomationObject copy = object.Copy();
    EXPECT_FALSE(object.Create("No.Such"));
    EXPECT_TRUE(object.SameObject(copy));
    object.Clear();
    EXPECT_TRUE(object.IsEmpty());
    EXPECT_FALSE(copy.IsEmpty());
  }
  // The inner ScopedInitialize has ended, so the count must be back where it began.
  EXPECT_EQ(com::InitializeCount(), before);
}

TEST_F(AutomationTest, FailuresGiveEmptyValues) {
  AutomationObject empty;
  AutomationObject control = Make("ScriptControl");
  ASSERT_TRUE(control.WriteProperty("Language", "JavaScript"));
  // The same failing calls run on an empty holder and on a live control; each one must give false,
  // "", 0 or an empty value, whether the member is missing, the script throws or does not parse.
  for (AutomationObject* object : {&empty, &control}) {
    EXPECT_FALSE(object->WriteProperty("NoSuchMember", 1));
    EXPECT_TRUE(object->ReadProperty("NoSuchMember").IsEmpty());
    EXPECT_EQ(object->CallText("NoSuchMember"), "");
    EXPECT_EQ(object->CallNumber("Eval", {"throw new Error('x')"}), 0);
    EXPECT_FALSE(object->CallBool("Eval", {"("}));
    EXPECT_TRUE(object->CallObject("Eval", {"({})"}).IsEmpty());
    EXPECT_TRUE(object->CallMethod("Eval", {Bytes{1}}).IsEmpty());  // refused argument
  }
}

TEST_F(AutomationTest, ScriptControlRunsJavaScript) {
  for (const char* progId : {"MSScriptControl.ScriptControl", "ScriptControl"}) {
    AutomationObject control = Make(progId);
    // Before a language is set, Eval gives nothing; VBScript is then refused, while JScript is
    // accepted and read back as written.
    EXPECT_TRUE(control.CallMethod("Eval", {"1"}).IsEmpty());  // no language yet
    EXPECT_FALSE(control.WriteProperty("Language", "VBScript"));
    ASSERT_TRUE(control.WriteProperty("Language", "JScript"));
    EXPECT_EQ(control.ReadText("Language"), "JScript");
    control.CallMethod("AddCode", {"function add(a, b) { return a + b; } var g = 2;"});
    // g starts at 2 from AddCode and becomes 42; Run calls the named function with the remaining
    // arguments, and on strings add concatenates, giving "ab".
    control.CallMethod("ExecuteStatement", {"g = g * 21"});
    EXPECT_EQ(control.CallNumber("Eval", {"g"}), 42);
    EXPECT_EQ(control.CallNumber("Run", {"add", 1, 2}), 3);
    EXPECT_EQ(control.CallText("Run", {"add", "a", "b"}), "ab");
    EXPECT_TRUE(control.CallBool("Eval", {"var v = 1; v == 1"}));
    EXPECT_TRUE(control.CallMethod("Run", {"missing"}).IsEmpty());
  }
  // Every instance has an engine of its own.
  AutomationObject one = Make("ScriptControl");
  AutomationObject two = Make("ScriptControl");
  one.WriteProperty("Language", "JavaScript");
  two.WriteProperty("Language", "JavaScript");
  // A global set in one engine must stay undefined in the other.
  one.CallMethod("ExecuteStatement", {"var mine = 1"});
  EXPECT_EQ(one.CallText("Eval", {"typeof mine"}), "number");
  EXPECT_EQ(two.CallText("Eval", {"typeof mine"}), "undefined");
}

TEST_F(AutomationTest, TextsCrossInTheTextCodePage) {
  for (unsigned codePage : {codepage::kUtf8, codepage::kGbk}) {
    codepage::ScopedTextCodePage scoped(codePage);
    AutomationObject control = Make("ScriptControl");
    control.WriteProperty("Language", "JavaScript");
    // The two characters are one UTF-16 unit each, so the length is 2 in both code pages.
    EXPECT_EQ(control.CallNumber("Eval", {codepage::SystemText("'中文'.length")}), 2) << codePage;
    EXPECT_EQ(control.CallText("Eval", {"'\\u4e2d'"}), codepage::SystemText("中")) << codePage;
    // A character the code page lacks becomes '?'.
    EXPECT_EQ(control.CallText("Eval", {"'\\u0e01'"}),
              codepage::SystemText(codePage == codepage::kGbk ? "?" : "ก"))
        << codePage;
    // An embedded NUL survives the trip, so the expected Text is built with an explicit length of
    // 3.
    EXPECT_EQ(control.CallText("Eval", {"'a\\u0000b'"}), Text("a\0b", 3)) << codePage;
  }
  // Outside the BMP a character is two units, as in the script; UTF-8 Text
  // holds it whole.
  codepage::ScopedTextCodePage utf8(codepage::kUtf8);
  AutomationObject control = Make("ScriptControl");
  control.WriteProperty("Language", "JavaScript");
  // The emoji is a surrogate pair, two units in the script, yet comes back as one UTF-8 character.
  EXPECT_EQ(control.CallNumber("Eval", {"'😀'.length"}), 2);
  EXPECT_EQ(control.CallText("Eval", {"'\\ud83d\\ude00'"}), "😀");
  // A lone surrogate is no character: '?', or U+FFFD from the system's own
  // conversion.
  EXPECT_THAT(control.CallText("Eval", {"'\\ud83d'"}), ::testing::AnyOf("?", "\xEF\xBF\xBD"));
}

// Script the engine runs can't reach the machine, can't run forever and can't
// take all memory.
TEST_F(AutomationTest, ScriptControlIsContained) {
  AutomationObject control = Make("ScriptControl");
  control.WriteProperty("Language", "JavaScript");
  static const char* const kAbsent[] = {"require",        "process", "print",         "alert",
                                        "XMLHttpRequest", "File",    "ActiveXObject", "WScript",
                                        "load",           "module"};
  // Each name must be undefined, so the script has no host objects for files, processes, network
  // or loading code.
  for (const char* name : kAbsent)
    EXPECT_EQ(control.CallText("Eval", {Text("typeof ") + name}), "undefined") << name;

  EXPECT_FALSE(control.WriteProperty("Timeout", -1));  // no "never"
  ASSERT_TRUE(control.WriteProperty("Timeout", 200));
  EXPECT_EQ(control.ReadNumber("Timeout"), 200);
  // The last two scripts catch what they can and loop again, so the timeout must end them in a way
  // script cannot catch.
  static const char* const kEndless[] = {
      "while (true) {}",
      "for (;;) { try { while (true) {} } catch (e) {} }",
      "(function f() { try { f(); } catch (e) { while (true) {} } })()",
  };
  for (const char* script : kEndless) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(control.CallMethod("Eval", {script}).IsEmpty()) << script;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << script;
    // After each stopped script the same control must still evaluate.
    EXPECT_EQ(control.CallNumber("Eval", {"1 + 1"}), 2) << script;  // still usable
  }

  static const char* const kGreedy[] = {
      "(function () { var s = 'x'; while (true) s += s; })()",
      "(function () { var a = []; while (true) a.push({}); })()",
      "(function () { var d = []; for (var i = 0; i < 1e5; i++) d = [d]; return JSON.stringify(d); "
      "})()",
      "JSON.parse(new Array(100000).join('[') + new Array(100000).join(']'))",
  };
  for (const char* script : kGreedy) {
    // The short timeout set above is raised so that it is not what stops these scripts.
    control.WriteProperty("Timeout", 20000);
    EXPECT_TRUE(control.CallMethod("Eval", {script}).IsEmpty()) << script;
    EXPECT_EQ(control.CallNumber("Eval", {"1 + 1"}), 2) << script;
  }
  // Script text one character over kMaxScriptTextSize is refused outright.
  EXPECT_TRUE(control.CallMethod("Eval", {Text(kMaxScriptTextSize + 1, ' ')}).IsEmpty());
  // Memory a global keeps stays taken; the engine says no to more.
  EXPECT_TRUE(
      control.CallMethod("Eval", {"var keep = []; while (true) keep.push({}); 0"}).IsEmpty());
}

TEST_F(AutomationTest, StreamDecodesNamedCharsets) {
  static const struct {
    const char* charset;
    Bytes bytes;
    const char* text;  // UTF-8
  } cases[] = {
      {"utf-8", {0xE4, 0xB8, 0xAD, 0x61}, "中a"},
      {"UTF-8", {0xEF, 0xBB, 0xBF, 0x61}, "a"},
      {"gbk", {0xD6, 0xD0, 0x61}, "中a"},
      {"GB2312", {0xD6, 0xD0}, "中"},
      {"gb18030", {0xD6, 0xD0}, "中"},
      {"big5", {0xA4, 0xA4}, "中"},
      {"shift_jis", {0x92, 0x86}, "中"},
      {"euc-jp", {0xC3, 0xE6}, "中"},
      {"euc-kr", {0xB0, 0xA1}, "가"},
      {"iso-8859-1", {0xE9}, "é"},
      {"windows-1252", {0x80}, "€"},
      {"windows-1251", {0xC0}, "А"},
      {"us-ascii", {0x41}, "A"},
      {"unicode", {0x2D, 0x4E}, "中"},
      {"utf-16", {0xFF, 0xFE, 0x2D, 0x4E}, "中"},
      {"utf-8", {0x61, 0x00, 0x62}, "a\0b"},
  };
  for (unsigned codePage : {codepage::kUtf8, codepage::kGbk}) {
    codepage::ScopedTextCodePage scoped(codePage);
    for (const auto& c : cases) {
      // Wine's conversions lack GB18030, which Windows has.
      if (qp::testing::RunningUnderWine() && std::string_view(c.charset) == "gb18030")
        continue;
      // The bytes are written with Type 1, which takes bytes, then the position goes back to 0
      // before switching to Type 2 and setting the charset, since the next test shows Type can
      // only change at the start.
      AutomationObject stream = Make("Adodb.Stream");
      stream.WriteProperty("Type", 1);
      stream.WriteProperty("Mode", 3);
      stream.CallMethod("Open");
      stream.CallMethod("Write", {c.bytes});
      stream.WriteProperty("Position", 0);
      stream.WriteProperty("Type", 2);
      EXPECT_TRUE(stream.WriteProperty("Charset", c.charset));
      // The one three-byte case whose second byte is 0 is "a\0b"; its length is given as 3 because
      // strlen would stop at the NUL. A leading BOM, as in the second UTF-8 case and the utf-16
      // case, is not part of the text read.
      const Text expected = codepage::SystemText(std::string_view(
          c.text,
          c.bytes.size() == 3 && c.bytes[1] == 0 ? 3 : std::char_traits<char>::length(c.text)));
      const Text text = stream.CallText("ReadText");
      // A character the current code page lacks turns into '?', so such a case is not compared;
      // cases that convert whole must match exactly.
      if (codepage::Convert(expected, codePage, codepage::kUtf8).find('?') == std::string::npos) {
        EXPECT_EQ(text, expected) << codePage << " " << c.charset;
      }
      stream.CallMethod("Close");
    }
  }
}

TEST_F(AutomationTest, StreamRefusesWhatItCannotDo) {
  AutomationObject stream = Make("Adodb.Stream");
  // Write fails before Open, and CallBool reports that as false.
  EXPECT_FALSE(stream.CallBool("Write", {Bytes{0x61}}));  // not open
  stream.WriteProperty("Type", 1);
  stream.CallMethod("Open");
  EXPECT_TRUE(stream.CallMethod("Write", {"text"}).IsEmpty());  // bytes only in binary mode
  stream.CallMethod("Write", {Bytes{0x61, 0x62}});
  EXPECT_EQ(stream.ReadNumber("Size"), 2);
  EXPECT_FALSE(stream.WriteProperty("Type", 2));  // only at the start
  // After writing two bytes the position is 2 and Size is 2, so position 3 lies past the end and
  // is refused.
  EXPECT_FALSE(stream.WriteProperty("Position", 3));
  stream.WriteProperty("Position", 0);
  stream.WriteProperty("Type", 2);
  // An unknown, empty or unsupported charset makes ReadText give "" and nothing is consumed:
  // switching to us-ascii afterwards still reads "ab" from position 0.
  for (const char* charset : {"klingon", "", "utf-7"}) {
    stream.WriteProperty("Charset", charset);
    EXPECT_EQ(stream.CallText("ReadText"), "") << charset;
    EXPECT_TRUE(stream.CallMethod("ReadText").IsEmpty()) << charset;
  }
  stream.WriteProperty("Charset", "us-ascii");
  EXPECT_EQ(stream.CallText("ReadText"), "ab");
}

TEST_F(AutomationTest, RegExpCountsUtf16Units) {
  codepage::ScopedTextCodePage utf8(codepage::kUtf8);  // the subject holds an emoji
  AutomationObject regexp = Make("VBScript.RegExp");
  regexp.WriteProperty("Pattern", "(b)(x)?");
  regexp.WriteProperty("Global", true);
  // In UTF-16 the subject is 中 at 0, the emoji at 1 and 2, b at 3, a space at 4 and b at 5, so the
  // expected FirstIndex values 3 and 5 count UTF-16 units, not characters or bytes.
  AutomationObject matches = regexp.CallObject("Execute", {"中😀b b"});
  ASSERT_EQ(matches.ReadNumber("Count"), 2);
  AutomationObject first = matches.ReadObject("Item", {0});
  EXPECT_EQ(first.ReadNumber("FirstIndex"), 3);
  EXPECT_EQ(first.ReadText("Value"), "b");
  AutomationObject groups = first.ReadObject("SubMatches");
  // Both groups are counted; the unmatched (x)? reads as empty, as does index 2, which is past the
  // end.
  EXPECT_EQ(groups.ReadNumber("Count"), 2);
  EXPECT_EQ(groups.ReadText("Item", {0}), "b");
  EXPECT_TRUE(groups.ReadProperty("Item", {1}).IsEmpty());
  EXPECT_TRUE(groups.ReadProperty("Item", {2}).IsEmpty());
  EXPECT_EQ(matches.ReadObject("Item", {1}).ReadNumber("FirstIndex"), 5);
  EXPECT_TRUE(matches.ReadObject("Item", {2}).IsEmpty());
  EXPECT_TRUE(regexp.CallBool("Test", {"abc"}));
  EXPECT_FALSE(regexp.CallBool("Test", {"ac"}));
  // The pattern is a value: it is compiled, never run.
  regexp.WriteProperty("Pattern", "a/); while(true){}; (/");
  // The text is only a pattern for the regular expression engine, so the call returns and no match
  // of it is found in "a".
  EXPECT_TRUE(regexp.CallObject("Execute", {"a"}).ReadNumber("Count") == 0);
}

}  // namespace
}  // namespace qp::script
