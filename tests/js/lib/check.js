// Assertions for the script suites; each suite mounts this folder as /lib.
var passed = 0;
var failed = 0;

function fail(name, detail) {
  failed++;
  console.print(`FAIL ${name}${detail ? ": " + detail : ""}\n`);
}

var check = {};

check.ok = function ok(cond, name) {
  if (cond) passed++;
  else fail(name);
};

check.eq = function eq(got, want, name) {
  var g = JSON.stringify(got), w = JSON.stringify(want);
  if (g === w) passed++;
  else fail(name, `got ${g}, want ${w}`);
};

check.throws = function throws(fn, text, name) {
  try {
    fn();
  } catch (e) {
    if (String(e && e.message).includes(text)) passed++;
    else fail(name, `threw ${e && e.message}`);
    return;
  }
  fail(name, "did not throw");
};

check.done = function done() {
  console.print(`${passed} passed, ${failed} failed\n`);
  os.exit(failed ? 1 : 0);
};

// Ends the suite as failed when it has not finished in time.
check.deadline = function deadline(seconds) {
  $_.delay(function () {
    fail("suite finished in time");
    check.done();
  }, seconds);
};

return check;
