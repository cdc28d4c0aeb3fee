// The sound module under the real bootstrap and timers, in two actors.
var io = use_embed("io");
io.mount(io.realdir("main.js") + "/../lib", "/lib");
io.mount(os.env("VANTREL_BUILD") + "/tests/fixtures/sound/game", "/");
var check = use("lib/check.js");
check.deadline(20);

var audio = use("sound");

check.throws(() => audio.pcm("nosuch"), "Could not findfile nosuch", "an unknown sound throws");
check.ok(audio.pcm("snd") === audio.pcm("snd.wav"), "one Wav per found file");
check.throws(() => audio.pcm("chime"), "buffer data not wav data", "QOA files are found but not decoded");

// The pump pulls the mix in real time: a sound of 0.1 s ends about then,
// less the mix kept ahead of playback (three chunks and the device's
// buffer, about 85 ms), never within the pump's first tick.
var started = os.now();
var voice = audio.play("snd");
function wait_for_end() {
  if (voice.volume !== 0) {
    $_.delay(wait_for_end, 0.01);
    return;
  }
  var took = os.now() - started;
  check.ok(took > 0.01 && took < 2, `a 0.1 s sound ends after about 0.1 s (took ${took.toFixed(3)} s)`);
  start_child();
}
wait_for_end();

// A child that loads the module too times a sound of one second: with two
// pumps pulling one mix it would end in half the time.
function start_child() {
  $_.receiver(function (letter) {
    if (letter.seconds === undefined) return;
    check.ok(letter.seconds > 0.8 && letter.seconds < 4,
             `a second of sound lasts a second with two actors (took ${letter.seconds.toFixed(3)} s)`);
    check.done();
  });
  $_.start(function (m) {
    if (m.type === "actor_started") $_.send(m.actor, {op: "time"});
  }, "child.js");
}
