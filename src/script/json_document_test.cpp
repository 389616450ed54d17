/*
 * Exercises JsonDocument against answers shaped like the service's: each test builds local
 * documents, parses or changes them, and reads the results back through paths. The fixture
 * compares COM's initialisation count before and after every test, so each document's
 * construction, Copy and destruction must stay balanced. Cases that depend on bytes run under both
 * the UTF-8 and the GBK text code page, with every literal converted by SystemText into the
 * current page. Further tests check that hostile answers are never run, that Copy shares one
 * engine until Parse, and that an engine reused from the spare pool or kept by Parse shows nothing
 * of an earlier document.
 */
#include "script/json_document.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/codepage.h"
#include "platform/com.h"
#include "platform/text_find.h"

namespace qp::script {
namespace {

// Every document must give back the COM initialisation it took.
class JsonDocumentTest : public ::testing::Test {
 protected:
  // The documents of a test are locals of its body, so all of them are destroyed before TearDown
  // compares the count again.
  void SetUp() override { comBefore_ = com::InitializeCount(); }
  // An engine kept in the spare pool holds no COM initialisation, because the destructor gives its
  // own back either way, so spare engines do not upset this equality.
  void TearDown() override { EXPECT_EQ(com::InitializeCount(), comBefore_); }

 private:
  int comBefore_ = 0;
};

TEST_F(JsonDocumentTest, ReadsWhatTheServiceAnswers) {
  static const struct {
    const char* json;
    const char* path;
    const char* text;
  } cases[] = {
      {R"({"zt":1,"info":"上传成功","text":[{"id":"123","f_id":"x"}]})", "text[0].id", "123"},
      {R"({"zt":1,"info":{"f_id":"abc","is_newd":"https://x"}})", "info['f_id']", "abc"},
      {R"({"info":{"f_id":"abc"}})", "da.info.f_id", "abc"},
      {"[\"a\",\"b\"]", "[1]", "b"},
      // Raw line breaks inside a string value still parse.
      {"{\"m\":\"one\r\ntwo\"}", "m", "one\r\ntwo"},
      {"{\"m\":\"tab\there\"}", "m", "tab\there"},
      // Pretty-printed answers parse too.
      {"{\r\n  \"info\": {\r\n    \"f_id\": \"abc\"\r\n  }\r\n}\n", "info.f_id", "abc"},
      {R"({"name":"中文\"q\" \\ \/"})", "name", "中文\"q\" \\ /"},
      {R"({"id":5})", "id", ""},  // a number is no text
      {R"({"id":5})", "missing", ""},
      {R"({"data":"d"})", "data", "d"},  // begins with the variable's name
  };
  // Under GBK, SystemText turns 上传成功 into other bytes than under UTF-8, so the same cases check
  // both byte layouts.
  for (unsigned codePage : {codepage::kUtf8, codepage::kGbk}) {
    codepage::ScopedTextCodePage scoped(codePage);
    for (const auto& c : cases) {
      JsonDocument document;
      EXPECT_TRUE(document.Parse(codepage::SystemText(c.json))) << codePage << " " << c.json;
      // For "data", the path starts with the name "da", but "data != null" does not come out true
      // in the engine, so ResolvePath reads it as "da.data".
      EXPECT_EQ(document.GetText(c.path), codepage::SystemText(c.text))
          << codePage << " " << c.json;
    }
  }
}

TEST_F(JsonDocumentTest, ParseResultAndKind) {
  static const struct {
    const char* json;
    bool parsed;
    int type;  // TypeOf of the whole document afterwards
  } cases[] = {
      {"{}", true, 4},
      {"[1,2]", true, 5},
      {"123", true, 2},
      {"\"abc\"", true, 6},  // a JSON string is a value, not a name to look up
      {"true", true, 1},
      {"null", false, 0},
      {"", false, 0},
      {"abc", false, 0},
      {"{'a':1}", false, 0},  // script, not JSON
      {"{\"a\":1", false, 0},
      {"{\"a\":1} trailing", false, 0},
  };
  for (const auto& c : cases) {
    JsonDocument document;
    // Parse sets the variable to null before it parses, so every rejected text leaves the type 0
    // (null).
    EXPECT_EQ(document.Parse(c.json), c.parsed) << c.json;
    EXPECT_EQ(document.TypeOf(), c.type) << c.json;
  }
}

// An answer is data: nothing in it runs, however it is written.
TEST_F(JsonDocumentTest, HostileAnswersNeitherRunNorHang) {
  // 100,000 nested brackets is far beyond the nesting depth of 1,000 that Parse accepts.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  // 50u << 20 is 52,428,800 x's; with the 8 characters around them, the text is 52,428,808 bytes
  // long.
  std::string huge = "{\"a\":\"" + std::string(50u << 20, 'x') + "\"}";
  // Small enough to be taken, too many values to fit the engine's memory.
  std::string crowded = "[";
  // With the "[" and the closing "{}]", this gives 3,000,001 empty objects in 9,000,004 bytes.
  for (int i = 0; i < 3000000; ++i)
    crowded += "{},";
  crowded += "{}]";
  static const char* const scripts[] = {
      R"({"id":(function(){while(true){}})()})",
      "(function(){while(true){}})()",
      "while(true){}",
      R"({"id":"1"}; da.x = 1)",
  };
  // The 20-second limit covers every case, so any loop in the scripts below that actually ran
  // would make the test fail.
  const auto start = std::chrono::steady_clock::now();
  for (const char* script : scripts) {
    JsonDocument document;
    EXPECT_FALSE(document.Parse(script)) << script;
    // "null" shows that the reset made before parsing is all that happened; the "da.x = 1" part
    // never ran.
    EXPECT_EQ(document.ToText(), "null") << script;
  }
  for (const std::string* text : {&deep, &huge, &crowded}) {
    JsonDocument document;
    EXPECT_FALSE(document.Parse(*text)) << text->size();
    // The failed Parse left the document null, so "da.a" has nothing to read and GetText gives "".
    EXPECT_EQ(document.GetText("a"), "");
    // The document is still usable afterwards.
    EXPECT_TRUE(document.Parse(R"({"a":"ok"})"));
    EXPECT_EQ(document.GetText("a"), "ok");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(JsonDocumentTest, NumbersAndJsonForms) {
  JsonDocument document;
  ASSERT_TRUE(document.Parse(R"({"id":5,"t":"7","f":1.5,"o":{"a":[1,"x",null]}})"));
  EXPECT_EQ(document.GetText("id"), "");
  EXPECT_EQ(document.GetText("id", true), "5");
  EXPECT_EQ(document.GetNumber("id"), 5);
  EXPECT_EQ(document.GetNumber("t"), 7);  // a text holding a number converts
  EXPECT_EQ(document.GetNumber("f"), 1.5);
  EXPECT_EQ(document.GetNumber("o"), 0);
  EXPECT_EQ(document.GetNumber("missing.x"), 0);
  EXPECT_EQ(document.GetJson("o"), R"({"a":[1,"x",null]})");
  EXPECT_EQ(document.GetElementText(1, "o.a"), "x");
  EXPECT_EQ(document.GetElementText(0, "o.a"), "");
  EXPECT_EQ(document.GetElementText(0, "o.a", true), "1");
  // Index 9 is past the end, so JSON.stringify gives undefined, calling replace on it fails, and
  // the failed Eval comes back as "".
  EXPECT_EQ(document.GetElementText(9, "o.a", true), "");
  EXPECT_EQ(document.ToText(), R"({"id":5,"t":"7","f":1.5,"o":{"a":[1,"x",null]}})");
}

TEST_F(JsonDocumentTest, ResolvePathRewritesRelativePaths) {
  static const struct {
    const char* path;
    const char* resolved;
    bool present;
  } cases[] = {
      {"", "da", true},
      {"info", "da.info", true},
      {"[0]", "da[0]", false},
      {"da.info", "da.info", true},
      {"info.f_id", "da.info.f_id", true},
      {"data", "da.data", false},
      {"nope.deeper", "da.nope.deeper", false},
      {"da.nope", "da.da.nope", false},
  };
  JsonDocument document;
  ASSERT_TRUE(document.Parse(R"({"info":{"f_id":"x"}})"));
  for (const auto& c : cases) {
    Text path = c.path;
    // "da.nope" starts with the name but is null, so it is rewritten as "da.da.nope", which is
    // missing too.
    EXPECT_EQ(document.ResolvePath(&path), c.present) << c.path;
    EXPECT_EQ(path, c.resolved) << c.path;
  }
  // A null pointer returns false before anything is evaluated.
  EXPECT_FALSE(document.ResolvePath(nullptr));
}

TEST_F(JsonDocumentTest, TypeOfAndCounts) {
  JsonDocument document;
  ASSERT_TRUE(document.Parse(R"({"s":"x","n":1,"b":false,"a":[1,2,3],"o":{},"z":null})"));
  static const struct {
    const char* path;
    int type;
    int count;
  } cases[] = {
      {"s", 6, 0}, {"n", 2, 0}, {"b", 1, 0},       {"a", 5, 3},
      {"o", 4, 0}, {"z", 0, 0}, {"missing", 0, 0}, {"missing.x", -1, 0},
  };
  for (const auto& c : cases) {
    // For "missing.x", the parent is missing, so the null check fails instead of answering true,
    // and the toString tag that fails as well matches no kind, which gives -1.
    EXPECT_EQ(document.TypeOf(c.path), c.type) << c.path;
    EXPECT_EQ(document.GetCount(c.path), c.count) << c.path;
  }
}

TEST_F(JsonDocumentTest, GetKeysListsMemberNames) {
  JsonDocument document;
  ASSERT_TRUE(document.Parse(codepage::SystemText(R"({"a":1,"b":{"c":2},"中":3})")));
  // The "stale" entry must go: GetKeys replaces the list instead of appending to it.
  std::vector<Text> names = {"stale"};
  EXPECT_EQ(document.GetKeys(&names), 3);
  EXPECT_EQ(names, (std::vector<Text>{"a", "b", codepage::SystemText("中")}));
  EXPECT_EQ(document.GetKeys(&names, "b"), 1);
  EXPECT_EQ(names, std::vector<Text>{"c"});
  ASSERT_TRUE(document.Parse("[1,2]"));
  // An array gives an empty name list, so the split loop never runs and the count is 0.
  EXPECT_EQ(document.GetKeys(&names), 0);
  EXPECT_TRUE(names.empty());
}

TEST_F(JsonDocumentTest, SetValueKeepsBackslashesAndQuotes) {
  for (unsigned codePage : {codepage::kUtf8, codepage::kGbk}) {
    codepage::ScopedTextCodePage scoped(codePage);
    static const struct {
      const char* value;
      const char* json;  // ToText of {p: value}
    } cases[] = {
        {"C:\\dir", R"({"p":"C:\dir"})"},
        {"It's", R"({"p":"It's"})"},
        {"say \"hi\"", R"({"p":"say \"hi\""})"},
        {"two\r\nlines", R"({"p":"two\r\nlines"})"},
        {"", R"({"p":""})"},
        // 表 ends in the byte of a backslash in GBK; it must stay one character.
        {"表\\中", R"({"p":"表\中"})"},
    };
    for (const auto& c : cases) {
      JsonDocument document;
      const Text value = codepage::SystemText(c.value);
      // SetValue stores each backslash as U+2400 and every text result turns it back, which is why
      // ToText shows "C:\dir" with a single backslash.
      EXPECT_TRUE(document.SetValue("p", value)) << c.value;
      EXPECT_EQ(document.GetText("p"), value) << c.value;
      EXPECT_EQ(document.ToText(), codepage::SystemText(c.json)) << c.value;
      // A copy made through GetObjectAt keeps the text intact.
      EXPECT_EQ(document.GetObjectAt().GetText("p"), value) << c.value;
    }
  }
}

TEST_F(JsonDocumentTest, SetValueNeedsTheParent) {
  JsonDocument document;
  // Assigning to "da.a.b" throws because "da.a" is undefined, so EvalDone never reaches its "true"
  // and the document stays {}.
  EXPECT_FALSE(document.SetValue("a.b", "x"));
  EXPECT_EQ(document.ToText(), "{}");
  EXPECT_TRUE(document.SetValue("a", "x"));
  EXPECT_EQ(document.ToText(), R"({"a":"x"})");
}

TEST_F(JsonDocumentTest, SetValueAsJsonAssignsOrMerges) {
  JsonDocument document;
  ASSERT_TRUE(document.Parse(R"({"o":{"a":1,"b":"x","c":{"d":1},"n":null},"l":[1]})"));
  // The expected result shows how get__extend merges: "c" gains "e" and keeps "d", and the null
  // "n" is replaced by the object.
  EXPECT_TRUE(document.SetValue("o", R"({"a":2,"b":"y","c":{"e":2},"n":{"k":1},"z":true})", true));
  EXPECT_EQ(document.GetJson("o"), R"({"a":2,"b":"y","c":{"d":1,"e":2},"n":{"k":1},"z":true})");
  // When both values are arrays, get__extend appends the new elements: [1] merged with [2,3] gives
  // [1,2,3].
  EXPECT_TRUE(document.SetValue("l", "[2,3]", true));
  EXPECT_EQ(document.GetJson("l"), "[1,2,3]");
  EXPECT_TRUE(document.SetValue("fresh", R"({"k":[1]})", true));
  EXPECT_EQ(document.GetJson("fresh"), R"({"k":[1]})");
  EXPECT_TRUE(document.AssignJson("o", "[true]"));
  EXPECT_EQ(document.GetJson("o"), "[true]");
  // "{" is not a complete expression, so eval throws and AssignJson reports false.
  EXPECT_FALSE(document.AssignJson("o", "{"));
}

TEST_F(JsonDocumentTest, ArrayOperations) {
  JsonDocument document;
  ASSERT_TRUE(document.Parse(R"({"a":[1,2,3]})"));
  EXPECT_TRUE(document.RemoveElement(0, "a"));
  EXPECT_EQ(document.GetJson("a"), "[2,3]");
  // Without asJson, PastedValue quotes the text through QuotedBody, which escapes the apostrophe,
  // so "It's" is pushed whole.
  EXPECT_TRUE(document.Append("It's", "a"));  // texts are quoted whole
  EXPECT_TRUE(document.Append("{\"k\":1}", "a", true));
  EXPECT_EQ(document.GetJson("a"), R"([2,3,"It's",{"k":1}])");
  EXPECT_TRUE(document.Append("x", "b"));  // no array yet: one is made
  EXPECT_EQ(document.GetJson("b"), R"(["x"])");
  // Unlike SetValue, SetElement stores the backslash itself and no U+2400 marker, so GetJson at
  // 950 shows it escaped as "C:\\d".
  EXPECT_TRUE(document.SetElement(0, "b", "C:\\d"));
  EXPECT_EQ(document.GetElementText(0, "b"), "C:\\d");
  EXPECT_TRUE(document.SetElement(1, "b", "7", true));
  EXPECT_EQ(document.GetJson("b"), R"(["C:\\d",7])");
  // After the two appends, element 3 of "a" is {"k":1}.
  EXPECT_EQ(document.GetElementObject(3, "a").GetNumber("k"), 1);
  EXPECT_FALSE(document.Append("x", "nope.deeper"));
}

TEST_F(JsonDocumentTest, ChangesAndDeletes) {
  JsonDocument document;
  // EvalDone appends "\n;true", so the result of the script is true whatever value the assignment
  // produced.
  EXPECT_TRUE(document.SetNumber("n", 0));  // a zero assigned is still a success
  EXPECT_TRUE(document.SetNumber("m", -2.5));
  EXPECT_EQ(document.ToText(), R"({"n":0,"m":-2.5})");
  EXPECT_TRUE(document.Delete("n"));
  // In JavaScript, delete of a member that does not exist is true; at 962 the parent is undefined,
  // so the delete throws and gives false.
  EXPECT_TRUE(document.Delete("never"));
  EXPECT_FALSE(document.Delete("never.deeper"));
  EXPECT_EQ(document.ToText(), R"({"m":-2.5})");
  EXPECT_TRUE(document.Clear());
  EXPECT_EQ(document.ToText(), "{}");
}

TEST_F(JsonDocumentTest, CopySharesTheEngineUntilParse) {
  JsonDocument document;
  JsonDocument copy = document.Copy();
  // GetEngine marks both documents as not clean, so neither engine is given back to the spare
  // pool.
  EXPECT_TRUE(copy.GetEngine().SameObject(document.GetEngine()));
  EXPECT_TRUE(document.SetValue("a", "1"));
  EXPECT_EQ(copy.GetText("a"), "1");
  // The copy was made not clean, so its Parse starts a new engine, which ends the sharing; the
  // original keeps "1".
  EXPECT_TRUE(copy.Parse(R"({"a":"2"})"));
  EXPECT_EQ(document.GetText("a"), "1");
  EXPECT_EQ(copy.GetText("a"), "2");
  EXPECT_FALSE(copy.GetEngine().SameObject(document.GetEngine()));
}

// A thread reuses the engine of a finished document, and Parse a document's
// own, when nothing but the document's own operations ran there: nothing of
// an earlier document may show through.
TEST_F(JsonDocumentTest, ReusedEnginesCarryNothingOver) {
  {
    JsonDocument first;
    ASSERT_TRUE(first.Parse(R"({"secret":"s"})"));
    EXPECT_TRUE(first.SetValue("more", "m"));
  }
  // The engine of `first` was cleared to {} and put back in the pool; StartEngine takes it as it
  // is, without running the setup script again.
  JsonDocument second;
  EXPECT_EQ(second.ToText(), "{}");
  ASSERT_TRUE(second.Parse(R"({"a":1})"));
  EXPECT_EQ(second.ToText(), R"({"a":1})");
  EXPECT_EQ(second.GetText("secret"), "");

  // Script handed in as a value may leave globals behind: its engine is
  // restarted by Parse and never handed on. (An array is what eval hands
  // back unevaluated.)
  JsonDocument scripted;
  // AssignJson marks the engine as not clean, so the Parse below starts a new engine instead of
  // resetting this one, and the global "leaked" is gone.
  EXPECT_TRUE(scripted.AssignJson("x", "(leaked = 5)"));
  ASSERT_TRUE(scripted.Parse("{}"));
  EXPECT_TRUE(scripted.AssignJson("y", "[typeof leaked]"));
  EXPECT_EQ(scripted.GetText("y[0]"), "undefined");
  {
    JsonDocument leaking;
    // A document that is not clean is never handed on, so `after` cannot get this engine with its
    // global.
    EXPECT_TRUE(leaking.AssignJson("x", "(leaked = 5)"));
  }
  JsonDocument after;
  EXPECT_TRUE(after.AssignJson("y", "[typeof leaked]"));
  EXPECT_EQ(after.GetText("y[0]"), "undefined");
}

TEST_F(JsonDocumentTest, SupportScriptMembersStayOutOfTheData) {
  JsonDocument document;
  ASSERT_TRUE(document.Parse(R"({"a":{"b":1}})"));
  AutomationObject engine = document.GetEngine();
  EXPECT_EQ(engine.CallText("Eval", {"da.a.toJSONString()"}), R"({"b":1})");
  EXPECT_EQ(engine.CallNumber("Eval", {"'{\"c\":3}'.parseJSON().c"}), 3);
  EXPECT_EQ(engine.CallText("Eval", {"Object.keys(da).join()"}), "a");
  std::vector<Text> names;
  // GetKeys leaves functions out, so the support members do not add to the count of "a".
  EXPECT_EQ(document.GetKeys(&names, "a"), 1);
}

}  // namespace
}  // namespace qp::script
