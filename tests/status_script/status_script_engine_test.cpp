// Runs status scripts in JavaScriptCore against a stand-in for the loading
// page's document. Every access to the stand-in is recorded and the engine's
// own globals are taken away first, so a text that escaped its string
// literal would show up as an extra access, a new global or an exception.

#include <JavaScriptCore/JavaScript.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "server/status.h"

namespace {

// Builds the stand-in, strips the global object and returns the function
// that reads back what happened. Everything the traps and the read-back use
// is bound before the globals go.
constexpr std::string_view stand_in_script = R"js(
(function () {
  const log = [];
  const reflectGet = Reflect.get;
  const reflectSet = Reflect.set;
  const toText = String;
  const ownNames = Object.getOwnPropertyNames;
  const global = globalThis;
  function recorded(name, target) {
    const other = function (trap) {
      return function () { log.push(trap + ' ' + name); return false; };
    };
    return new Proxy(target, {
      get(object, key, receiver) {
        log.push('get ' + name + '.' + toText(key));
        return reflectGet(object, key, receiver);
      },
      set(object, key, value) {
        log.push('set ' + name + '.' + toText(key));
        return reflectSet(object, key, value);
      },
      has: other('has'), deleteProperty: other('delete'), defineProperty: other('define'),
      ownKeys() { log.push('keys ' + name); return []; },
      getPrototypeOf() { log.push('prototype ' + name); return null; },
    });
  }
  const style = { display: '' };
  const msg = { textContent: 'Starting Vorn\u2026', className: '' };
  const dot = { style: recorded('dot.style', style) };
  const elements = { msg: recorded('msg', msg), dot: recorded('dot', dot) };
  const document = recorded('document', {
    getElementById(id) {
      log.push('call getElementById ' + id);
      return reflectGet(elements, id) ?? null;
    },
  });
  for (const name of ownNames(global)) {
    try { delete global[name]; } catch (ignored) {}
  }
  const before = ownNames(global).join(',');
  global.document = document;
  return function () {
    delete global.document;
    const after = ownNames(global).join(',');
    return [log.join('\n'), msg.textContent, msg.className, style.display,
            after === before ? '' : after];
  };
})()
)js";

std::u16string utf16(std::string_view utf8) {
  std::u16string units;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) code = code << 6 | (utf8[i + k] & 0x3F);
    i += length;
    if (code < 0x10000) {
      units += static_cast<char16_t>(code);
    } else {
      code -= 0x10000;
      units += static_cast<char16_t>(0xD800 + (code >> 10));
      units += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    }
  }
  return units;
}

std::u16string text_of(JSContextRef context, JSValueRef value) {
  JSStringRef string = JSValueToStringCopy(context, value, nullptr);
  std::u16string text(reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(string)),
                      JSStringGetLength(string));
  JSStringRelease(string);
  return text;
}

struct PageAfter {
  std::u16string exception;
  std::u16string accesses;
  std::u16string message;
  std::u16string message_class;
  std::u16string dot_display;
  std::u16string changed_globals;
};

class Engine {
 public:
  Engine() : context_(JSGlobalContextCreate(nullptr)) {}
  ~Engine() { JSGlobalContextRelease(context_); }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  JSValueRef evaluate(std::string_view utf8, JSValueRef* exception) {
    const std::u16string source = utf16(utf8);
    JSStringRef script =
        JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(source.data()), source.size());
    JSValueRef result = JSEvaluateScript(context_, script, nullptr, nullptr, 1, exception);
    JSStringRelease(script);
    return result;
  }

  JSGlobalContextRef context() const { return context_; }

 private:
  JSGlobalContextRef context_;
};

PageAfter run_script(std::string_view script) {
  Engine engine;
  JSContextRef context = engine.context();
  JSValueRef exception = nullptr;
  JSValueRef read_back = engine.evaluate(stand_in_script, &exception);
  EXPECT_EQ(exception, nullptr) << "stand-in failed";
  PageAfter page;
  engine.evaluate(script, &exception);
  if (exception) page.exception = text_of(context, exception);
  JSObjectRef result = JSValueToObject(
      context,
      JSObjectCallAsFunction(context, JSValueToObject(context, read_back, nullptr), nullptr, 0,
                             nullptr, nullptr),
      nullptr);
  auto field = [&](unsigned index) {
    return text_of(context, JSObjectGetPropertyAtIndex(context, result, index, nullptr));
  };
  page.accesses = field(0);
  page.message = field(1);
  page.message_class = field(2);
  page.dot_display = field(3);
  page.changed_globals = field(4);
  return page;
}

std::string without_carriage_returns(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if (c != '\r') kept += c;
  }
  return kept;
}

constexpr std::u16string_view message_accesses =
    u"get document.getElementById\ncall getElementById msg\nset msg.textContent\n"
    u"get document.getElementById\ncall getElementById msg\nset msg.className";
constexpr std::u16string_view dot_accesses =
    u"\nget document.getElementById\ncall getElementById dot\nget dot.style\n"
    u"set dot.style.display";

void expect_shows_exactly(std::string_view text, bool error) {
  SCOPED_TRACE(testing::Message() << "text: " << testing::PrintToString(std::string(text))
                                  << (error ? " (error)" : ""));
  const PageAfter page = run_script(talvane::status_script(text, error));
  EXPECT_EQ(page.exception, u"");
  EXPECT_EQ(page.message, utf16(without_carriage_returns(text)));
  EXPECT_EQ(page.message_class, error ? u"err" : u"");
  EXPECT_EQ(page.dot_display, error ? u"none" : u"");
  std::u16string accesses(message_accesses);
  if (error) accesses += dot_accesses;
  EXPECT_EQ(page.accesses, accesses);
  EXPECT_EQ(page.changed_globals, u"");
}

// Pieces that mean something to a script tokenizer or an HTML parser, plus
// characters beyond ASCII in each UTF-8 length.
const std::vector<std::string> pieces = {
    "\"", "'", "`", "\\", "\\n", "\\u0022", "\r", "\n", "\r\n", "<", "</script>", "<!--",
    "-->", "*/", "//", "${x}", "\u2028", "\u2029", "\t", std::string(1, '\0'), "\x01",
    "\x1b", "\x7f", "\u00e9", "\u2026", "\U0001F600", "\uFEFF", ";alert(1);", "a", "Z", " ",
    "C:\\Users\\vorn\\AppData\\Local\\Temp\\vorn-desktop-main.log"};

std::string random_text(std::mt19937& random) {
  std::uniform_int_distribution<std::size_t> length(0, 24);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::string text;
  for (std::size_t n = length(random); n > 0; --n) text += pieces[pick(random)];
  return text;
}

TEST(StatusScriptInEngine, ShowsTheTextsThatMatterUnchangedAndRunsNothingElse) {
  for (const std::string_view text :
       {"", "Starting Vorn\u2026 (the first start can take a minute)",
        "C:\\Temp\\vorn-desktop-main.log", "line one\r\nline two", "lone\rreturn",
        "</script><script>alert(1)</script>", "\"; document.title = 'x'; \"",
        "\\\"; globalThis.escaped = 1; //"}) {
    expect_shows_exactly(text, false);
    expect_shows_exactly(text, true);
  }
}

TEST(StatusScriptInEngine, RandomTextsShowExactlyWithCarriageReturnsDropped) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 1500; ++round) {
    const std::string text = random_text(random);
    expect_shows_exactly(text, round % 2 == 1);
    if (testing::Test::HasFailure()) break;
  }
}

// The stand-in must be able to see a break-out, or the tests above prove
// nothing.
TEST(StatusScriptInEngine, StandInNoticesScriptsThatDoMore) {
  const std::string shown = talvane::status_script("x", false);
  EXPECT_NE(run_script(shown + "document.title = 'y';").accesses, message_accesses);
  EXPECT_NE(run_script("var leaked = 1;" + shown).changed_globals, u"");
  EXPECT_NE(run_script("Math.random();" + shown).exception, u"");
}

}  // namespace
