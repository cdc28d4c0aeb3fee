// Times a sound of one second on the shared mix and tells its overling.
var audio = use("sound");
var soloud = use_embed("soloud");
var boss = {__ACTORDATA__: {id: vantrel.args.overling}};
// Kept while its voice plays: a collected Wav stops its voices.
var wav = soloud.load_pwm(new Float32Array(44100).fill(0.1).buffer, 44100, 1);
$_.receiver(function (letter) {
  if (letter.op !== "time") return;
  var voice = soloud.play(wav);
  var started = os.now();
  function wait() {
    if (voice.volume !== 0) {
      $_.delay(wait, 0.01);
      return;
    }
    $_.send(boss, {seconds: os.now() - started});
  }
  wait();
});
