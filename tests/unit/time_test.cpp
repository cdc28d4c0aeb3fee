// The time module: the native clock and zone functions, and time.js loaded
// the way the bootstrap loads a module section, on a context without Date.
#include <gtest/gtest.h>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include "support/script_test.h"
#include "qjs_time.h"

namespace {

// Intrinsics without Date: the module must not rely on it.
JSContext *context_without_date(JSRuntime *rt) {
  // A raw context starts with no built-ins, so each group the scripts need is added by hand.
  // Without Eval the context could not compile source text at all.
  JSContext *ctx = JS_NewContextRaw(rt);
  JS_AddIntrinsicBaseObjects(ctx);
  JS_AddIntrinsicEval(ctx);
  JS_AddIntrinsicRegExp(ctx);
  JS_AddIntrinsicJSON(ctx);
  JS_AddIntrinsicMapSet(ctx);
  JS_AddIntrinsicTypedArrays(ctx);
  return ctx;
}

class TimeTest : public ScriptTest {
 protected:
  // The factory is set in the constructor because gtest calls SetUp afterwards, and SetUp uses ctx
  // as soon as the base class has run.
  TimeTest() { make_context = context_without_date; }

  void SetUp() override {
    ScriptTest::SetUp();
    // The module section needs its surroundings first: the native object to extend, and the
    // vantrel global whose DOC symbol keys the documentation table.
    set_global("native_time", js_time_use(ctx));
    ASSERT_EQ(run("globalThis.vantrel = {DOC: Symbol('+documentation+')}; 'ok'"), "ok");
    JSValue native = get_global("native_time");
    JSValue mod = run_module_section("scripts/modules/time.js", native);
    JS_FreeValue(ctx, native);
    // Checked before the value is stored, so a section that throws stops the test here and not at
    // the first use of time.
    ASSERT_FALSE(JS_IsException(mod));
    set_global("time", mod);
  }
};

TEST_F(TimeTest, ModuleIsTheNativeObjectWithConstants) {
  // Identity, not equality of contents: the section adds to the object it was given and returns
  // that same object.
  EXPECT_EQ(run("time === native_time"), "true");
  EXPECT_EQ(run("[time.second, time.minute, time.hour, time.day, time.week, time.epoch].join()"),
            "1,60,3600,86400,604800,1970");
  // Called without an argument, a converter gives the factor for one unit, such as 60 minutes in
  // an hour.
  EXPECT_EQ(run("[time.hour2minute(), time.day2hour(), time.minute2second(), time.week2day()].join()"),
            "60,24,60,7");
  EXPECT_EQ(run("JSON.stringify([time.weekdays, time.monthstr, time.monthdays, time.zones, time.fmt])"),
            R"([["Sunday","Monday","Tuesday","Wednesday","Thursday","Friday","Saturday"],)"
            R"(["January","February","March","April","May","June","July","August","September",)"
            R"("October","November","December"],[31,28,31,30,31,30,31,31,30,31,30,31],)"
            R"({"-12":"IDLW"},"vB mB d h:nn:ss TZz a y c"])");
  EXPECT_EQ(run("JSON.stringify(time.strparse)"),
            R"({"yyyy":"year","mm":"month","m":"month","eee":"yday","dd":"day","d":"day",)"
            R"("v":"weekday","hh":"hour","h":"hour","nn":"minute","n":"minute","ss":"second","s":"second"})");
}

TEST_F(TimeTest, EveryMemberIsDocumented) {
  // Object.keys skips symbol keys, so the table under DOC is not itself counted as a member. The
  // expected text is "string", a space and an empty list of missing names.
  EXPECT_EQ(run(R"(
    const doc = time[vantrel.DOC];
    const missing = Object.keys(time).filter(k => typeof doc[k] !== 'string' || doc[k].length === 0);
    (typeof doc.doc) + ' ' + missing.join())"),
            "string ");
}

TEST_F(TimeTest, RecordOfZero) {
  // Months, weekdays and days of the year count from 0 and days of the month from 1, so 1 January
  // is month 0, day 1, yday 0, and weekday 4 is Thursday. Comparing the JSON text also fixes the
  // order of the properties.
  EXPECT_EQ(run("JSON.stringify(time.record(0, 0))"),
            R"({"second":0,"minute":0,"hour":0,"yday":0,"year":1970,"zone":0,)"
            R"("weekday":4,"ce":"AD","day":1,"month":0})");
}

TEST_F(TimeTest, LeapYears) {
  // 29 February has yday 31 + 28 = 59. One day later, 86400 seconds on, is 1 March, which is month
  // 2.
  EXPECT_EQ(run("const r = time.record(951782400, 0); [r.year, r.month, r.day, r.yday].join()"), "2000,1,29,59");
  EXPECT_EQ(run("const s = time.record(951868800, 0); [s.month, s.day].join()"), "2,1");
  // 1900-03-01 follows 28 February.
  EXPECT_EQ(run("const u = time.record(-2203891200, 0); [u.year, u.month, u.day, u.yday].join()"), "1900,2,1,59");
  // A century year is leap when 400 divides it, so 1900 and 2100 have 365 days and 2000 has 366.
  // Year 0 and negative years follow the same rule.
  EXPECT_EQ(run("[1900, 2000, 2023, 2024, 2100, 2400, -4, 0].map(time.yearsize).join()"),
            "365,366,365,366,365,366,366,366");
  EXPECT_EQ(run("[time.isleap(1900), time.isleap(2000)].join()"), "false,true");
}

// A second before the epoch is the last second of 1969, not of the day before.
TEST_F(TimeTest, RecordBeforeTheEpoch) {
  EXPECT_EQ(run("const r = time.record(-1, 0); [r.year, r.month, r.day, r.hour, r.minute, r.second, r.weekday].join()"),
            "1969,11,31,23,59,59,3");
  // Exactly one day before the epoch is midnight at the start of 31 December. Rounding down must
  // not take a further day off an exact multiple.
  EXPECT_EQ(run("const d = time.record(-86400, 0); [d.day, d.hour, d.weekday].join()"), "31,0,3");
}

// Calendar fields against the C library for times across three millennia.
TEST_F(TimeTest, RecordAgreesWithGmtime) {
  std::mt19937_64 gen(7);
  // The range reaches about 3169 years to either side of 1970, so negative years are covered too.
  // The fixed seed makes a failure repeatable.
  std::uniform_int_distribution<int64_t> dist(-100000000000, 100000000000);
  for (int i = 0; i < 3000; i++) {
    time_t t = static_cast<time_t>(dist(gen));
    if (i == 0) t = 253402300799;  // 9999-12-31 23:59:59
    if (i == 1) t = -62135596800;  // 0001-01-01, a Monday
    struct tm tm;
    ASSERT_TRUE(gmtime_r(&t, &tm));
    std::string expected = std::to_string(tm.tm_year + 1900) + "," + std::to_string(tm.tm_mon) + "," +
                           std::to_string(tm.tm_mday) + "," + std::to_string(tm.tm_yday) + "," +
                           std::to_string(tm.tm_wday) + "," + std::to_string(tm.tm_hour) + "," +
                           std::to_string(tm.tm_min) + "," + std::to_string(tm.tm_sec);
    // The scripts share one global scope, where declaring the same const twice is an error, so
    // each round gets its own name: r0, r1 and so on.
    std::string code = "const r" + std::to_string(i) + " = time.record(" + std::to_string(t) + ", 0); [r" +
                       std::to_string(i) + ".year, r" + std::to_string(i) + ".month, r" + std::to_string(i) +
                       ".day, r" + std::to_string(i) + ".yday, r" + std::to_string(i) + ".weekday, r" +
                       std::to_string(i) + ".hour, r" + std::to_string(i) + ".minute, r" + std::to_string(i) +
                       ".second].join()";
    ASSERT_EQ(run(code), expected) << t;
  }
}

TEST_F(TimeTest, NumberInvertsRecord) {
  // The comparison is exact, fractions included. A record carries its zone, so number can take the
  // offset off again for 5.5 and -8 as well as 0. The generated times stay between -2e9 and 6e9
  // and end in quarters, which a double holds exactly. Each failure is listed by its time, so a
  // passing run yields an empty string.
  EXPECT_EQ(run(R"(
    const ts = [0, 1, 59.75, 86399.5, 951782400, 1e9 + 0.1, 1797649447, 4102444800, 253402300799,
                -1, -0.5, -86400, -86401, -2208988800, -62135596800, -1e11 + 0.25];
    const bad = [];
    for (const t of ts) for (const z of [0, 5.5, -8])
      if (time.number(time.record(t, z)) !== t) bad.push(t + '@' + z + '->' + time.number(time.record(t, z)));
    let x = 12345.678;
    for (let i = 0; i < 2000; i++) {
      x = (x * 7919 + 104729) % 8e9;
      const t = Math.floor(x) + (i % 4) / 4 - 2e9;
      if (time.number(time.record(t, 0)) !== t) bad.push(t);
    }
    bad.join(' '))"),
            "");
  // A number passes through, while a string or null gives undefined, which join prints as nothing.
  // An empty object counts its missing fields as zero and so means 1 January of year 0: the
  // -62135596800 of year 1 less 366 days.
  EXPECT_EQ(run("[time.number(42), time.number('x'), time.number(null), time.number({})].join()"), "42,,,-62167219200");
}

TEST_F(TimeTest, FarYearsRoundTripThroughWholeCycles) {
  // Day 59 of a leap year is 29 February, so this fails if 2400 is taken for a common year.
  EXPECT_EQ(run("const a = time.record(time.number({year: 2400, yday: 59}), 0); [a.year, a.month, a.day].join()"),
            "2400,1,29");
  EXPECT_EQ(run("const b = time.record(time.number({year: 1000000, yday: 3}), 0); [b.year, b.yday].join()"),
            "1000000,3");
  EXPECT_EQ(run("const c = time.record(time.number({year: -1000000, yday: 364}), 0); [c.year, c.yday, c.ce].join()"),
            "-1000000,364,BC");
}

// Such input used to walk year by year for ever.
TEST_F(TimeTest, NonFiniteAndHugeInput) {
  EXPECT_EQ(run("[time.record(Infinity), time.record(-Infinity, 0), time.record(NaN, 0), time.record(1, Infinity),"
                " time.text(Infinity), time.number({year: Infinity}), time.number({year: -Infinity})]"
                ".map(v => v === undefined).join()"),
            "true,true,true,true,true,true,true");
  // Finite input of this size must still return, but a double no longer resolves single days
  // there, so just the type is checked.
  EXPECT_EQ(run("typeof time.record(1e300, 0).year + ' ' + typeof time.record(-1e300, 0).year"), "number number");
  EXPECT_EQ(run("typeof time.number({year: 1e300}) + ' ' + typeof time.number({year: -1e300})"), "number number");
}

TEST_F(TimeTest, RecordPassesObjectsAndRejectsOthers) {
  // An object counts as a record already and comes back as the same object, not a copy. The string
  // '5' below is not converted to a number.
  EXPECT_EQ(run("const o = {year: 3}; time.record(o) === o"), "true");
  EXPECT_EQ(run("[time.record('5'), time.record(null), time.record(true)].map(v => v === undefined).join()"),
            "true,true,true");
}

TEST_F(TimeTest, TextFormats) {
  // 1797649447 falls on yday 352, 11047 seconds into the day, which is 3:04:07. The text forms mm
  // and eee count from 1, giving 12 and 353. The hour runs to 12 when the format contains a, and
  // to 23 otherwise, so midnight is 12:00 in the default format while zone -8 shows 16:00.
  struct {
    const char *code;
    const char *expected;
  } cases[] = {
      {"time.text(1797649447, 'mb d yyyy h:nn:ss', 0)", "Dec 19 2026 3:04:7.00"},
      {"time.text(0, undefined, 0)", "Thursday January 1 12:00:0.00 TZ+0 AM 1970 AD"},
      {"time.text(1797649447, 'vb vB v mB mm/dd eee hh:n s', 0)", "Sat Saturday 6 December 12/19 353 03:4 7"},
      {"time.text(1797649447, 'd/mm', 0)", "19/12"},
      {"time.text(0, 'h:nn z', 5.5)", "5:30 +5.5"},
      {"time.text(0, 'h:nn z', -8)", "16:00 -8"},
      {"time.text(time.record(0, 0), 'yyyy')", "1970"},
  };
  for (const auto &c : cases) EXPECT_EQ(run(c.code), c.expected) << c.code;
}

TEST_F(TimeTest, TextHalfDays) {
  struct {
    int hour;
    const char *expected;
  } cases[] = {{0, "12:05 AM"}, {11, "11:05 AM"}, {12, "12:05 PM"}, {13, "1:05 PM"}, {23, "11:05 PM"}};
  for (const auto &c : cases)
    EXPECT_EQ(run("time.text(" + std::to_string(c.hour * 3600 + 300) + ", 'h:nn a', 0)"), c.expected) << c.hour;
}

// The record given to text keeps its hour, so the same record prints the
// same half of the day every time.
TEST_F(TimeTest, TextLeavesTheRecordAlone) {
  // If text wrote the 12-hour value back, hour 13 would become 1 and the second call would print 1
  // AM.
  EXPECT_EQ(run(R"(
    const pm = time.record(13 * 3600, 0), am = time.record(0, 0);
    [time.text(pm, 'h a'), time.text(pm, 'h a'), pm.hour, time.text(am, 'h a'), time.text(am, 'h a'), am.hour].join())"),
            "1 PM,1 PM,13,12 AM,12 AM,0");
}

// With c in the format the year is printed as a positive count beside its era. Without it a minus
// sign marks the era, so year -2000 prints as -2001.
TEST_F(TimeTest, YearsBeforeTheCommonEra) {
  // Year 0 is 1 BC; year -5 is 6 BC.
  EXPECT_EQ(run(R"(
    const y0 = time.number({year: 0}), y5 = time.number({year: -5}), y2000 = time.number({year: -2000});
    [time.text(y0, 'yyyy c', 0), time.text(y0, 'yyyy', 0), time.text(y0, 'y', 0),
     time.text(y5, 'yyyy y c', 0), time.text(y5, 'yyyy', 0), time.text(y2000, 'yyyy', 0),
     time.record(y0, 0).ce].join('|'))"),
            "0001 BC|-0001|-1|0006 6 BC|-0006|-2001|BC");
}

TEST_F(TimeTest, Timecode) {
  // The part after the colon is a frame count, at 24 frames a second unless given: 0.5 * 24 = 12
  // and 0.5 * 30 = 15. Fractions of a frame are dropped, so 0.99 * 24 = 23.76 gives 23.
  EXPECT_EQ(run("[time.timecode(2.5), time.timecode(2.5, 30), time.timecode(10), time.timecode(0.99, 24)].join()"),
            "2:12,2:15,10:0,0:23");
}

TEST_F(TimeTest, NowFollowsTheClock) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // Dropping the nanoseconds makes this a lower bound even if time.now() were to count whole
  // seconds. The five seconds above it leave room for a slow machine.
  double before = static_cast<double>(ts.tv_sec);
  double now = std::stod(run("String(time.now())"));
  EXPECT_GE(now, before);
  EXPECT_LT(now, before + 5);
  EXPECT_EQ(run("const a = time.now(), b = time.now(); b >= a"), "true");
}

// Hours are positive east of Greenwich, the reverse of the sign in a TZ string: IST-5:30 means
// +5.5.
struct zone_case {
  const char *tz;
  double hours;
  bool dst;
};

// Zones set through TZ: a plain offset, one off the hour, and one whose
// daylight saving lasts the whole year.
TEST_F(TimeTest, ComputerZoneAndDst) {
  const char *saved = getenv("TZ");
  // Copied at once, because setenv may invalidate the pointer that getenv returned.
  std::string old = saved ? saved : "";
  // The rule 0/0,J365/25 starts daylight time at the first midnight of the year and ends it past
  // the last one, so EST5EDT stands at -5 + 1 = -4 whatever the date of the run.
  const zone_case cases[] = {
      {"UTC0", 0, false},
      {"IST-5:30", 5.5, false},
      {"EST5EDT,0/0,J365/25", -4, true},
      {"<-03>3", -3, false},
  };
  for (const auto &c : cases) {
    setenv("TZ", c.tz, 1);
    tzset();
    EXPECT_EQ(std::stod(run("String(time.computer_zone())")), c.hours) << c.tz;
    EXPECT_EQ(run("String(time.computer_dst())"), c.dst ? "true" : "false") << c.tz;
  }
  setenv("TZ", "IST-5:30", 1);
  tzset();
  // With no zone argument, text falls back to the computer's zone.
  EXPECT_EQ(run("time.text(0, 'h:nn z')"), "5:30 +5.5");
  // The environment belongs to the whole process, so later tests need the old value back. A
  // variable that was unset is removed again, since an empty TZ is not the same as none.
  if (saved)
    setenv("TZ", old.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
