// Calendar records, their inverse and the text formatter over the native
// clock (now, computer_dst, computer_zone). Time numbers are seconds since
// 1970-01-01 00:00:00 UTC.
var time = this;

time.second = 1;
time.minute = 60;
time.hour = 3600;
time.day = 86400;
time.week = 604800;
time.epoch = 1970;
time.weekdays = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];
time.monthstr = ["January", "February", "March", "April", "May", "June", "July", "August", "September",
  "October", "November", "December"];
time.monthdays = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
time.zones = {"-12": "IDLW"};
time.fmt = "vB mB d h:nn:ss TZz a y c";
time.strparse = {
  yyyy: "year", mm: "month", m: "month", eee: "yday", dd: "day", d: "day", v: "weekday",
  hh: "hour", h: "hour", nn: "minute", n: "minute", ss: "second", s: "second"
};

// Private copies: scripts may change the module's members.
var DAY = 86400;
var EPOCH = 1970;
var MONTH_DAYS = time.monthdays.slice();

// Every run of 400 years has the same number of days. Cycles are counted
// from 2000-01-01, day 10957 of the epoch, so the leap years in a cycle's
// first n years have a closed form.
var CYCLE_YEARS = 400;
var CYCLE_DAYS = 146097;
var CYCLE_YEAR = 2000;
var CYCLE_START = 10957;

time.hour2minute = function () { return time.hour / time.minute; };
time.day2hour = function () { return time.day / time.hour; };
time.minute2second = function () { return time.minute / time.second; };
time.week2day = function () { return time.week / time.day; };

time.yearsize = function (y) {
  return y % 4 === 0 && (y % 100 !== 0 || y % 400 === 0) ? 366 : 365;
};

time.isleap = function (year) { return time.yearsize(year) === 366; };

time.timecode = function (t, fps = 24) {
  var s = Math.trunc(t);
  return `${s}:${Math.trunc((t - s) * fps)}`;
};

function days_into_cycle(n) {
  return 365 * n + Math.ceil(n / 4) - Math.ceil(n / 100) + Math.ceil(n / 400);
}

// The whole years that fit in rest days of a cycle.
function years_into_cycle(rest) {
  var n = Math.floor(rest / 365.2425);
  while (n > 0 && days_into_cycle(n) > rest) n--;
  while (n < CYCLE_YEARS - 1 && days_into_cycle(n + 1) <= rest) n++;
  return n;
}

time.record = function (num, zone = time.computer_zone()) {
  if (typeof num === "object" && num !== null) return num;
  if (typeof num !== "number") return undefined;
  var rec = {second: 0, minute: 0, hour: 0, yday: 0, year: 0, zone: 0};
  rec.zone = zone;
  num += zone * 3600;
  if (!Number.isFinite(num)) return undefined;

  // Remainder and quotient taken together, so a time before 1970 borrows
  // exactly one day.
  var hms = num % DAY;
  var days = Math.round((num - hms) / DAY);
  if (hms < 0) {
    hms += DAY;
    days -= 1;
  }
  rec.second = hms % 60;
  var m = Math.floor(hms / 60);
  rec.minute = m % 60;
  rec.hour = Math.floor(m / 60);
  rec.weekday = ((days % 7) + 7 + 4) % 7;

  var rest = (days - CYCLE_START) % CYCLE_DAYS;
  if (rest < 0) rest += CYCLE_DAYS;
  var n = years_into_cycle(rest);
  var year = CYCLE_YEAR + CYCLE_YEARS * Math.round((days - CYCLE_START - rest) / CYCLE_DAYS) + n;
  rest -= days_into_cycle(n);
  rec.year = year;
  rec.yday = rest;
  rec.ce = year <= 0 ? "BC" : "AD";

  var february = time.isleap(year) ? 29 : 28;
  var month = 0;
  for (; month < 11; month++) {
    var length = month === 1 ? february : MONTH_DAYS[month];
    if (rest < length) break;
    rest -= length;
  }
  rec.day = rest + 1;
  rec.month = month;
  return rec;
};

// Days in the years from..to-1 (from <= to), whole cycles counted at once.
// At most one cycle is left to walk, even where huge years lose precision.
function days_between(from, to) {
  var cycles = Math.floor((to - from) / CYCLE_YEARS);
  var days = cycles * CYCLE_DAYS;
  var y = from + cycles * CYCLE_YEARS;
  for (var i = 0; i < CYCLE_YEARS && y < to; i++, y++) days += time.yearsize(y);
  return days;
}

time.number = function (rec) {
  if (typeof rec === "number") return rec;
  if (typeof rec !== "object" || rec === null) return undefined;
  var year = rec.year || 0, yday = rec.yday || 0, hour = rec.hour || 0;
  var minute = rec.minute || 0, second = rec.second || 0, zone = rec.zone || 0;
  if (!Number.isFinite(year)) return undefined;
  if (year >= EPOCH) {
    var sum = DAY * days_between(EPOCH, year);
    return sum + second + minute * 60 + hour * 3600 + yday * DAY - zone * 3600;
  }
  var back = DAY * days_between(year + 1, EPOCH);
  back += (time.yearsize(year) - yday - 1) * DAY;
  back += (24 - hour - 1) * 3600;
  back += (60 - minute - 1) * 60;
  back += 60 - second;
  back += zone * 3600;
  return -back;
};

// Most formats hold few of the tokens; testing first is cheaper than a pass.
function swap(fmt, token, text) {
  return fmt.includes(token) ? fmt.replaceAll(token, text) : fmt;
}

// Replaces the token wherever no b or B follows it (those are name tokens).
function swap_bare(fmt, token, text) {
  var at = fmt.indexOf(token);
  if (at < 0) return fmt;
  var out = "", from = 0;
  while (at >= 0) {
    var next = fmt[at + token.length];
    if (next === "b" || next === "B") {
      at = fmt.indexOf(token, at + 1);
    } else {
      out += fmt.slice(from, at) + text;
      from = at + token.length;
      at = fmt.indexOf(token, from);
    }
  }
  return out + fmt.slice(from);
}

function pad(n, width) {
  var digits = String(Math.abs(n)).padStart(width, "0");
  return n < 0 ? "-" + digits : digits;
}

time.text = function (num, fmt = time.fmt, zone) {
  var rec = time.record(num, zone);
  if (rec === undefined) return undefined;
  zone = rec.zone;

  // The 12-hour clock works on its own hour: the caller's record keeps its own.
  var hour = rec.hour;
  if (fmt.includes("a")) {
    var half = "AM";
    if (hour >= 13) {
      hour -= 12;
      half = "PM";
    } else if (hour === 12) {
      half = "PM";
    } else if (hour === 0) {
      hour = 12;
    }
    fmt = fmt.replaceAll("a", half);
  }

  var year = rec.year > 0 ? rec.year : rec.year - 1;
  if (fmt.includes("c")) {
    if (year < 0) {
      year = Math.abs(year);
      fmt = fmt.replaceAll("c", "BC");
    } else {
      fmt = fmt.replaceAll("c", "AD");
    }
  }

  fmt = swap(fmt, "yyyy", pad(year, 4));
  fmt = swap(fmt, "y", String(year));
  fmt = swap(fmt, "eee", String(rec.yday + 1));
  fmt = swap(fmt, "dd", pad(rec.day, 2));
  fmt = swap(fmt, "d", String(rec.day));
  fmt = swap(fmt, "hh", pad(hour, 2));
  fmt = swap(fmt, "h", String(hour));
  fmt = swap(fmt, "nn", pad(rec.minute, 2));
  fmt = swap(fmt, "n", String(rec.minute));
  fmt = swap(fmt, "ss", rec.second.toFixed(2).padStart(2, "0"));
  fmt = swap(fmt, "s", String(rec.second));
  fmt = swap(fmt, "z", (zone >= 0 ? "+" : "") + zone);

  fmt = swap_bare(fmt, "mm", String(rec.month + 1));
  fmt = swap_bare(fmt, "m", String(rec.month + 1));
  fmt = swap_bare(fmt, "v", String(rec.weekday));

  var month = time.monthstr[rec.month];
  var weekday = time.weekdays[rec.weekday];
  fmt = swap(fmt, "mb", month.slice(0, 3));
  fmt = swap(fmt, "mB", month);
  fmt = swap(fmt, "vB", weekday);
  fmt = swap(fmt, "vb", weekday.slice(0, 3));
  return fmt;
};

time[vantrel.DOC] = {
  doc: "The current time and calendar arithmetic. A time number counts seconds since 1970-01-01 00:00:00 UTC; a record breaks it into calendar fields for a zone in hours east of UTC.",
  now: "The current time number, to the microsecond.\n:return: seconds since the epoch",
  computer_dst: "Whether the local clock is in daylight-saving time now.\n:return: true or false",
  computer_zone: "The local clock's offset from UTC now, daylight saving included.\n:return: hours east of UTC, fractional for zones off the hour",
  second: "Seconds in a second: 1.",
  minute: "Seconds in a minute: 60.",
  hour: "Seconds in an hour: 3600.",
  day: "Seconds in a day: 86400.",
  week: "Seconds in a week: 604800.",
  epoch: "The year time numbers count from: 1970.",
  weekdays: "Weekday names, Sunday first.",
  monthstr: "Month names, January first.",
  monthdays: "Days in each month of a common year.",
  zones: "Names of zones by their offset in hours.",
  fmt: "The default format of text.",
  strparse: "Format tokens and the record field each stands for.",
  hour2minute: "Minutes in an hour.\n:return: 60",
  day2hour: "Hours in a day.\n:return: 24",
  minute2second: "Seconds in a minute.\n:return: 60",
  week2day: "Days in a week.\n:return: 7",
  yearsize: "Days in a year of the Gregorian calendar.\n:param y: the year\n:return: 366 for a leap year, else 365",
  isleap: "Whether a year is a leap year.\n:param year: the year\n:return: true or false",
  timecode: "Whole seconds and frames as text, such as 2:12.\n:param t: seconds\n:param fps: frames per second, 24 when left out\n:return: seconds, a colon and the frames of the fractional rest",
  record: "Breaks a time number into a calendar record {second, minute, hour, yday, year, zone, weekday, ce, day, month}; a record is returned as it is.\n:param num: a time number or a record\n:param zone: hours east of UTC, the computer's zone when left out\n:return: the record, or undefined for anything else and for times that are not finite",
  number: "The time number of a calendar record; a number is returned as it is.\n:param rec: a record (missing fields count as 0) or a number\n:return: seconds since the epoch, or undefined for anything else",
  text: "Formats a time. Tokens: yyyy and y (year), mm and m (month), mb and mB (month name, short and long), dd and d (day), eee (day of the year), v, vb and vB (weekday), hh and h (hour), nn and n (minute), ss and s (second), z (zone), a (AM or PM, with a 12-hour clock), c (AD or BC).\n:param num: a time number or a record; a record is not changed\n:param fmt: the format, time.fmt when left out\n:param zone: hours east of UTC for a time number\n:return: the text"
};

return time;
